// LAN search replies over arbitrary bytes: the records read equal what a
// reply built from them reads back, and taking the reply into a LAN search
// list adds at most one entry per record, each of a kind in the table.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/games/GameDef.h"
#include "model/LanSearch.h"
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "platform/Clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every datagram is tried as it came and behind the reply head.
    const std::string raw(reinterpret_cast<const char*>(data), size);
    for (const std::string& datagram : {raw, std::string(kLanSearchRequest) + raw}) {
        const size_t games = size_t(CurrentGameTable().count);
        const std::vector<LanServerRecord> records = ReadLanSearchReply(datagram, games);
        if (records.size() > datagram.size() / 10) __builtin_trap();
        if (ReadLanSearchReply(BuildLanSearchReply(records), games) != records) __builtin_trap();

        static platform::ManualClock clock;
        core::ServerModelContext context(clock);
        CServerStateRegistry registry(context);
        ServerListServices services(registry);
        CServerList list(services);
        list.listType = CServerList::kLanSearch;
        if (TakeLanSearchReply(list, datagram, nullptr) != IsLanSearchReply(datagram)) __builtin_trap();
        if (list.Size() > records.size()) __builtin_trap();
        for (const auto& e : list)
            if (e->State().GetGameKind() >= int(games)) __builtin_trap();
    }
    return 0;
}
