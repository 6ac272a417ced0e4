// What reaches the master's client from outside, with the requests that
// make answers owed registered as the program does. Each record is a
// choice, a length and the bytes; by the choice's low three bits:
//   0      a datagram from an address server (which one: the choice's rest);
//   1-3, 7 a datagram from the master, scrambled here as it arrives;
//   4      a message on the account connection, framed and scrambled here;
//   5      a request, named by the choice's rest: a buddy-list, add, delete
//          or search request on the account connection (each owes its
//          management answer, the first also the buddy query's pages), the
//          hello (owes the version notice), a paced range lookup of the
//          address in the bytes, one without a request, or the login dialog
//          starting or ending its wait;
//   6      time passing: the first byte in seconds.
// Version notices reach the notice (settings unset, so every one is
// announced); authorisation questions are answered at once.
// Afterwards: the buddy-query list holds each id once, within its caps;
// every range kept is plausible and answers for its first address; every
// buddy is found by its id.
#include <arpa/inet.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "master/MasterConnection.h"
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

struct AnsweringWindows : master::IBuddyWindows {
    void ChatLineArrived(uint32_t, bool) override {}
    void FlashChatWindow(uint32_t) override {}
    void AskAuthorisation(const master::CBuddy& requester, std::function<void(bool)> done) override {
        done(requester.id % 2 == 0);
    }
};

uint8_t FixedRandom() { return 0x5A; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using master::CMasterServerUDP;
    platform::PollEventLoop loop;
    platform::ManualClock clock;
    NullSender sender;
    core::CNoUserInterface ui(loop);
    NullDialog dialog;
    master::CUpdateNotice notice(loop, clock);
    notice.SetDialog(&dialog);
    bool loginWaiting = false;
    CMasterServerUDP::Services services(loop, clock, sender, ui);
    services.updateNotice = [&notice](std::string version, std::string detail) {
        notice.OnNotice(std::move(version), std::move(detail));
    };
    services.loginWaiting = [&loginWaiting] { return loginWaiting; };
    services.findGame = [](std::string_view name) { return int(name.size() % 5); };
    services.randomByte = FixedRandom;
    static const master::CpuIdentity cpu{0, 0x906EA, "fuzz"};
    services.cpu = &cpu;
    services.classifyAddress = [](uint32_t) { return kAddressRemote; };
    CMasterServerUDP udp(services);
    const CEndpoint master(htonl(0x7F000001), 12400);
    const std::array<CEndpoint, 3> echoes = {CEndpoint(htonl(0x7F000002), 63719), CEndpoint(htonl(0x7F000003), 63719),
                                             CEndpoint(htonl(0x7F000004), 63719)};
    udp.SetEndpoints(master, echoes);

    CEventSource timer100(kEventTimer100);
    AnsweringWindows windows;
    master::CMasterServerConnectionNew::Services link(loop, clock, timer100, udp.Management());
    link.windows = &windows;
    link.randomByte = FixedRandom;
    link.expectAnswer = [&udp](master::ManagementCommand answer) { udp.ExpectManagement(answer); };
    master::CMasterServerConnectionNew connection(link);

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    core::IPSpaceRange found;
    while (at + 2 <= input.size()) {
        const uint8_t choice = uint8_t(input[at]);
        const size_t length = uint8_t(input[at + 1]) * 2;
        at += 2;
        std::string bytes(input.substr(at, length));
        at += bytes.size();
        const unsigned rest = choice >> 3;
        switch (choice & 7) {
        case 0:
            if (!udp.ReceiveData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), echoes[rest % 3]))
                __builtin_trap();
            break;
        case 4:
            master::ScrambleMessage(bytes, FixedRandom);
            if (!connection.ReceiveBytes(master::FrameMessage(bytes))) connection.CloseAndEmpty();
            break;
        case 5:
            switch (rest % 8) {
            case 0: connection.SendBuddyListRequest(); break;
            case 1: connection.SendAddBuddy(rest); break;
            case 2: connection.SendDeleteBuddy(rest); break;
            case 3: connection.SendSearch("x", 1); break;
            case 4: udp.SendHello(); break;
            case 5:
            case 6: {
                uint32_t address = 0;
                for (size_t i = 0; i < std::min<size_t>(bytes.size(), 4); ++i) address = address << 8 | uint8_t(bytes[i]);
                clock.Advance(master::CIPSpaceCache::kAnyRequestPauseMs);
                udp.LookupIPSpace(address, found, rest % 8 == 6);
                break;
            }
            default: loginWaiting = !loginWaiting; break;
            }
            break;
        case 6: clock.Advance(1000 * int64_t(bytes.empty() ? 1 : uint8_t(bytes[0]))); break;
        default:
            master::ScrambleMessage(bytes, FixedRandom);
            if (!udp.ReceiveData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), master))
                __builtin_trap();
            break;
        }
    }
    loop.RunOnce(0);

    const std::vector<master::BuddyQueryEntry>& list = udp.BuddyQuery();
    if (list.size() > CMasterServerUDP::kMaxQueryEntries) __builtin_trap();
    for (size_t i = 0; i < list.size(); ++i) {
        for (const std::string* text : {&list[i].name, &list[i].serverText, &list[i].detailText})
            if (text->size() > CMasterServerUDP::kMaxQueryText) __builtin_trap();
        for (size_t j = i + 1; j < list.size(); ++j)
            if (list[i].id == list[j].id) __builtin_trap();
    }
    for (const master::IPSpaceRange& range : udp.IPSpace().Ranges())
        if (!master::CIPSpaceCache::Plausible(range) || !udp.LookupIPSpace(range.first, found, true)) __builtin_trap();
    const std::vector<master::CBuddy>& buddies = connection.Buddies();
    for (const master::CBuddy& buddy : buddies) {
        const int index = connection.FindBuddy(buddy.id);
        if (index < 0 || buddies[size_t(index)].id != buddy.id) __builtin_trap();
    }
    return 0;
}
