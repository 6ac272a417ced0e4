// Sequences of datagrams through the controller's intake, as the program's
// socket would hand them over: each record is a sender choice, a length and
// the datagram. The senders are a listed Half-Life server, its log
// forwarder, a listed Quake 3 server on loopback, and a stranger outside the
// local network. Whatever arrives, a normal list never gains a server, and a
// LAN list with "LAN addresses only" never gains one from the stranger.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "FuzzController.h"
#include "config/games/GameDef.h"
#include "engine/AnswerEngine.h"
#include "model/ServerState.h"
#include "platform/Clock.h"
#include "support/FakeUserInterface.h"

namespace {

CEndpoint At(const char* dotted, uint16_t port) { return CEndpoint(inet_addr(dotted), port); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    platform::ManualClock clock;
    clock.SetTick(1'000'000);
    core::ServerModelContext context(clock);
    CServerStateRegistry registry(context);
    ServerListServices listServices(registry);
    fuzzsupport::Lists lists(listServices, 2);
    lists.lists[1]->listType = CServerList::kLanSearch;
    fuzzsupport::NullSender sender;
    testsupport::FakeUserInterface ui;
    fuzzsupport::App app;
    ServerControllerServices services(context, registry, lists, sender, ui, app);
    CServerController controller(services);
    CAnswerEngine engine(controller, sender, context, clock);
    engine.Services().classifyAddress = [](uint32_t ip) {
        const uint32_t h = ntohl(ip);
        if (h == 0x7F000001) return kAddressLoopback;
        return (h >> 24) == 10 ? kAddressLocal : kAddressRemote;
    };

    const CEndpoint senders[] = {At("10.0.0.1", 27015), At("10.0.0.2", 27500), At("127.0.0.1", 27960),
                                 At("192.0.2.1", 27015)};
    const bool lan = data[0] & 1;
    CServerList& list = *lists.lists[lan ? 1 : 0];
    list.lanSearch.localOnly = (data[0] & 2) ? 1 : 0;
    for (int i = 0; i < 3; ++i) {
        CHostAddress address;
        address.SetEndpoint(senders[i == 1 ? 2 : 0]);
        if (i == 2) address.SetEndpoint(At("10.0.0.3", 27016));
        CServerEntry entry(registry, address, i == 2 ? 27017 : 0, CServerUserData());
        entry.State().SetGameKind(i == 1 ? GameKind::Q3 : GameKind::HL);
        entry.State().rules.Add("lm_addr", "10.0.0.2:27500");
        entry.State().rules.Add("logmod_version", "0.4 (MM)");
        list.AddServer(entry);
    }
    controller.SelectServerList(lan ? 1 : 0);

    size_t at = 1;
    while (at + 3 <= size) {
        const CEndpoint& from = senders[data[at] % 4];
        clock.Advance(data[at] >> 2);
        const size_t length = std::min<size_t>(size_t(data[at + 1]) | size_t(data[at + 2]) << 8, size - at - 3);
        const size_t before = list.Size();
        controller.ReceiveData(data + at + 3, length, from);
        if (!lan && list.Size() > before) __builtin_trap();
        if (lan && list.lanSearch.localOnly && from == senders[3] && list.Size() > before) __builtin_trap();
        CServerListQuery::RegisterFactory(engine.Services());
        at += 3 + length;
    }
    return 0;
}
