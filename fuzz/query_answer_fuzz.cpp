// Answer datagrams through the query object's recognition and parsers, in an
// unbound object and in one bound to a server's records that also collects
// split answers. An input may hold
// several datagrams separated by "\n||\n", the form of the captured answers,
// so those files serve as seeds as they stand.
#include <string>
#include <string_view>

#include "foundation/net/Endpoint.h"
#include "platform/Clock.h"
#include "query/DiscardingQuery.h"
#include "query/PendingAnswers.h"

namespace {

const CEndpoint kSender(0x0500000a, 27015);

struct Records {
    CRuleList rules;
    CRuleList infoValues;
    CPlayerStore players;
    CServerLimits limits;
    CServerInfo info;
};

void ParseBoth(std::string_view datagram) {
    // An exact copy, so that a read past its end is a read past the allocation.
    const std::string copy(datagram);
    CDiscardingQuery unbound(kSender);
    (void)unbound.ParseAnswer(copy);

    static Records records;
    static platform::ManualClock clock;
    static CPendingAnswers pending(clock);
    CDiscardingQuery bound(kSender, &pending);
    bound.stateRules = &records.rules;
    bound.stateInfoValues = &records.infoValues;
    bound.statePlayers = &records.players;
    bound.stateLimits = &records.limits;
    bound.stateInfo = &records.info;
    bound.stateGame = 1;
    if (bound.ParseAnswer(copy) && (bound.flags & QF_NEEDS_BINDING)) (void)bound.ParseAnswer(copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A datagram never makes us look a name up.
    static ScopedHostResolver noLookup([](std::string_view) -> uint32_t { __builtin_trap(); });
    std::string_view input(reinterpret_cast<const char*>(data), size);
    static constexpr std::string_view kSeparator = "\n||\n";
    for (;;) {
        size_t at = input.find(kSeparator);
        ParseBoth(input.substr(0, at));
        if (at == std::string_view::npos) break;
        input.remove_prefix(at + kSeparator.size());
    }
    return 0;
}
