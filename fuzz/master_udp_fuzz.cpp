// What reaches the master's client from outside, with the requests that
// make answers owed registered as the program does. The input is records
// (SizedRecords), each no larger than its kind can be on the wire, so lines
// and texts reach their caps and pass them while an input stays quick; by
// the choice's low three bits:
//   0      a datagram from an address server (which one: the choice's rest);
//   1-3, 7 a datagram from the master, scrambled here as it arrives;
//   4      a message on the account connection, framed and scrambled here,
//          whole, or with an odd rest only its first half (the rest comes
//          before the next message, unless the connection gave up on it);
//   5      a request, named by the choice's rest: a buddy-list, add, delete
//          or search request on the account connection (each owes its
//          management answer, the first also the buddy query's pages), the
//          hello (owes the version notice), a paced range lookup of the
//          address in the bytes, one without a request, the login dialog
//          starting or ending its wait, or a run made here from the bytes:
//          ranges looked up one after another, each answered at once or all
//          answered after the last lookup (MasterSide::RangeRun), or one
//          buddy-query page of many entries (MasterSide::QueryPage), so a
//          range answer's and the query's entry caps are reached;
//   6      time passing: the first two bytes in seconds; the timers due run
//          (a frame's silence among them).
// Version notices reach the notice (settings unset, so every one is
// announced); authorisation questions are answered at once.
// Afterwards: the buddy-query list holds each id once, within its caps;
// every range kept is plausible, within its caps and answers for its first
// address; every buddy is found by its id and keeps texts within their
// caps; every chat keeps its lines and bytes within theirs.
#include <arpa/inet.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "MasterSide.h"
#include "SizedRecords.h"
#include "master/MasterConnection.h"
#include "master/MasterUdp.h"
#include "master/UpdateCheck.h"
#include "model/UserInterface.h"
#include "platform/Clock.h"
#include "support/ManualTimerLoop.h"

namespace {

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

// The runs of one input answer at most this many ranges in all: enough for
// a range answer's caps and for ranges that replace and outlive one another.
// The list's trim is master_range_list's, whose inputs are slow by need.
constexpr size_t kRunRanges = 254;

size_t MaxFill(uint8_t choice) {
    switch (choice & 7) {
    case 4: return kMaxAccountMessage;
    case 5: return kMaxRunTemplate;
    case 6: return 16;
    default: return kMaxDatagram;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using master::CMasterServerUDP;
    platform::ManualClock clock;
    testsupport::ManualTimerLoop loop(clock);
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

    MasterSide side{udp, master, kRunRanges};
    SizedRecords records(data, size);
    uint8_t choice = 0;
    std::string bytes;
    std::string pending;  // the rest of a frame sent in part
    core::IPSpaceRange found;
    while (records.Next(choice, bytes, MaxFill)) {
        const unsigned rest = choice >> 3;
        switch (choice & 7) {
        case 0:
            if (!udp.ReceiveData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), echoes[rest % 3]))
                __builtin_trap();
            break;
        case 4: {
            // A connection that gave up on a frame half received has dropped it.
            if (connection.ReceiveBuffer().empty()) pending.clear();
            master::ScrambleMessage(bytes, FixedRandom);
            std::string frame = std::exchange(pending, {}) + master::FrameMessage(bytes);
            if (rest % 2 == 1) {
                pending = frame.substr(frame.size() / 2);
                frame.resize(frame.size() / 2);
            }
            if (!connection.ReceiveBytes(frame)) {
                connection.CloseAndEmpty();
                pending.clear();
            }
            break;
        }
        case 5:
            switch (rest % 16) {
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
            case 8:
            case 9: side.RangeRun(bytes, rest % 16 == 8, clock); break;
            case 10: side.QueryPage(bytes); break;
            default: loginWaiting = !loginWaiting; break;
            }
            break;
        case 6: {
            int64_t seconds = bytes.empty() ? 1 : uint8_t(bytes[0]);
            if (bytes.size() > 1) seconds |= int64_t(uint8_t(bytes[1])) << 8;
            clock.Advance(1000 * seconds);
            loop.RunDueTimers();
            break;
        }
        default: side.Send(std::move(bytes)); break;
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
    CheckRanges(udp);
    using master::CBuddy;
    const std::vector<CBuddy>& buddies = connection.Buddies();
    for (const CBuddy& buddy : buddies) {
        const int index = connection.FindBuddy(buddy.id);
        if (index < 0 || buddies[size_t(index)].id != buddy.id) __builtin_trap();
        for (const std::string* text : {&buddy.name, &buddy.game, &buddy.mod})
            if (text->size() > CBuddy::kMaxNameBytes) __builtin_trap();
        for (const std::string* text : {&buddy.awayText, &buddy.detailText})
            if (text->size() > CBuddy::kMaxAwayTextBytes) __builtin_trap();
        const master::ChatHistory& chat = connection.Chat(buddy.id);
        if (chat.Lines().size() > master::ChatHistory::kMaxLines || chat.Bytes() > master::ChatHistory::kMaxBytes)
            __builtin_trap();
    }
    return 0;
}
