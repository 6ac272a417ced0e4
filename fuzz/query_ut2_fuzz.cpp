// The Unreal Engine 2 answers: the header is fixed, the input gives the
// answer type and the body. The whole datagram, its second half as another
// part, and the whole again come from one address to a bound and an unbound
// object; then the sweep completes the collections and the rule
// interpretation runs on every result.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "query/DiscardingQuery.h"
#include "query/PendingAnswers.h"

namespace {

struct Records {
    CRuleList rules;
    CRuleList infoValues;
    CPlayerStore players;
    CServerLimits limits;
    CServerInfo info;
};

class BoundQuery : public CDiscardingQuery {
public:
    BoundQuery(const CEndpoint& from, CPendingAnswers* pending, Records& records, int game)
        : CDiscardingQuery(from, pending), records_(records) {
        stateRules = &records.rules;
        stateInfoValues = &records.infoValues;
        statePlayers = &records.players;
        stateLimits = &records.limits;
        stateInfo = &records.info;
        stateGame = game;
    }
    void OnQueryFinished() override {
        Apply_Parse();
        if (flags & QF_INFO) records_.info = info;
        if (flags & QF_INFO_VALUES) records_.infoValues = infoValues;
        if (flags & QF_LIMITS) records_.limits = limits;
    }

private:
    Records& records_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const CEndpoint sender(0x0500000a, 7778);
    platform::ManualClock clock;
    CPendingAnswers pending(clock);
    Records records;
    const int game = size % 2 ? 15 : 0;

    const std::string whole = std::string("\x80\0\0\0", 4) + std::string(input);
    const std::string half = whole.substr(0, 5) + std::string(input.substr(std::min<size_t>(size, 1 + size / 2)));
    for (const std::string& datagram : {whole, half, whole}) {
        // Exact copies, so that a read past the end is a read past the allocation.
        const std::string bytes(datagram);
        CDiscardingQuery unbound(sender);
        if (unbound.ParseAnswer(bytes)) unbound.Apply_Parse();
        BoundQuery bound(sender, &pending, records, game);
        if (bound.ParseAnswer(bytes) && bound.flags) bound.OnQueryFinished();
        clock.Advance(100);
    }
    clock.Advance(250);
    pending.CheckPendingAnswers([&](const CEndpoint& from, uint16_t) {
        return std::make_unique<BoundQuery>(from, &pending, records, game);
    });
    return 0;
}
