// Datagrams as the datagram part receives them: each record is a sender
// choice, a length and the bytes. The master's records are scrambled before
// they arrive (a record of fewer than two bytes goes as it is), so the
// message handlers see them; the address servers' go as they are. Login
// results are taken; version notices reach the notice (settings unset, so
// every one is announced). Every datagram of a known sender is taken, the
// buddy-query list holds each id once, and every provider range that holds
// an address answers for its first address.
#include <arpa/inet.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "master/MasterUdp.h"
#include "master/UpdateCheck.h"
#include "model/UserInterface.h"
#include "platform/Clock.h"
#include "platform/PollEventLoop.h"

namespace {

struct NullSender : master::IDatagramSender {
    void SendDatagram(std::string_view, const CEndpoint&) override {}
};

// Never installs: the notice's texts go no further than the window.
struct NullDialog : master::INewVersionDialog {
    void ShowNewVersion(const std::string&, const std::string&, std::function<void(bool)> done) override {
        done(false);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::PollEventLoop loop;
    platform::ManualClock clock;
    NullSender sender;
    core::CNoUserInterface ui(loop);
    NullDialog dialog;
    master::CUpdateNotice notice(loop, clock);
    notice.SetDialog(&dialog);
    master::CMasterServerUDP::Services services(loop, clock, sender, ui);
    services.updateNotice = [&notice](std::string version, std::string detail) {
        notice.OnNotice(std::move(version), std::move(detail));
    };
    services.loginWaiting = [] { return true; };
    services.findGame = [](std::string_view name) { return int(name.size() % 5); };
    services.randomByte = [] { return uint8_t(0x5A); };
    static const master::CpuIdentity cpu{0, 0x906EA, "fuzz"};
    services.cpu = &cpu;
    services.classifyAddress = [](uint32_t) { return kAddressRemote; };
    master::CMasterServerUDP udp(services);
    const CEndpoint master(htonl(0x7F000001), 12400);
    const std::array<CEndpoint, 3> echoes = {CEndpoint(htonl(0x7F000002), 63719), CEndpoint(htonl(0x7F000003), 63719),
                                             CEndpoint(htonl(0x7F000004), 63719)};
    udp.SetEndpoints(master, echoes);

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    while (at + 2 <= input.size()) {
        const uint8_t choice = uint8_t(input[at]);
        const size_t length = uint8_t(input[at + 1]) * 2;
        at += 2;
        std::string bytes(input.substr(at, length));
        at += bytes.size();
        const CEndpoint& from = choice % 4 == 0 ? echoes[choice / 4 % 3] : master;
        if (&from == &master) master::ScrambleMessage(bytes, [] { return uint8_t(0x5A); });
        if (!udp.ReceiveData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), from)) __builtin_trap();
    }
    loop.RunOnce(0);

    const std::vector<master::BuddyQueryEntry>& list = udp.BuddyQuery();
    for (size_t i = 0; i < list.size(); ++i)
        for (size_t j = i + 1; j < list.size(); ++j)
            if (list[i].id == list[j].id) __builtin_trap();
    core::IPSpaceRange found;
    for (const master::IPSpaceRange& range : udp.IPSpace().Ranges())
        if (range.first <= range.last && !udp.LookupIPSpace(range.first, found, true)) __builtin_trap();
    return 0;
}
