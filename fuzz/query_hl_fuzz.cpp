// The Half-Life and Source answers with the type byte taken from the input:
// 'm', 'I', 'E', 'D' go to their parser, 'L' to the LogMod status parser
// with the bytes after it, anything else through the connectionless
// recognition. Each runs unbound and bound to a server's records, and a used
// answer goes through the rule interpretation.
#include <string>
#include <string_view>

#include "query/ServerQuery.h"

namespace {

class FuzzQuery : public CServerQuery {
public:
    FuzzQuery() : CServerQuery(CEndpoint(0x0500000a, 27015)) {}
    void OnQueryFinished() override {}
    void SendPacket(std::string, const CEndpoint&) override {}
    void WriteLog(const std::string&) override {}
};

struct Records {
    CRuleList rules;
    CRuleList infoValues;
    CPlayerStore players;
    CServerLimits limits;
    CServerInfo info;
};

bool Parse(CServerQuery& q, std::string_view input) {
    const std::string_view rest = input.substr(1);
    switch (input[0]) {
        case 'm': return q.Query_HLInfo(rest);
        case 'I': return q.Query_HL2Info(rest);
        case 'E': return q.Query_HLRules(rest);
        case 'D': return q.Query_HLPlayers(rest);
        case 'L': return q.Query_LogModStatus(rest);
        default: return q.ParseConnectionless(input);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // An exact copy, so that a read past its end is a read past the allocation.
    const std::string input(reinterpret_cast<const char*>(data), size);
    FuzzQuery unbound;
    if (Parse(unbound, input)) unbound.Apply_Parse();

    static Records records;
    FuzzQuery bound;
    bound.stateRules = &records.rules;
    bound.stateInfoValues = &records.infoValues;
    bound.statePlayers = &records.players;
    bound.stateLimits = &records.limits;
    bound.stateInfo = &records.info;
    bound.stateGame = size % 2 ? 1 : 40;
    // Stands for a listed server; never read.
    bound.entry = reinterpret_cast<CServerEntry*>(&records);
    records.rules.Add("logmod_version", size % 3 ? "0.4 (MM)" : "1.0");
    if (Parse(bound, input)) {
        bound.Apply_Parse();
        if (bound.flags & QF_RULES) records.rules = bound.rules;
        if (bound.flags & QF_INFO) records.info = bound.info;
        if (bound.flags & QF_INFO_VALUES) records.infoValues = bound.infoValues;
    }
    return 0;
}
