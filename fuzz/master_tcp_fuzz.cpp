// The master's TCP stream as the account connection receives it. The input
// is records (SizedRecords); by the choice's low bit:
//   0  bytes of the stream, up to a frame past the largest taken, fed to the
//      receive path in reads of at most kReadBytes, as the socket gives them;
//   1  time passing: the choice's rest in seconds; the timers due run (a
//      frame that stopped half-way ends the connection); its bytes are not
//      used, so none are made.
// Authorisation questions are answered at once. The receive buffer never
// holds more than one frame and one read, a broken stream leaves both
// buffers empty, and a frame half received is always timed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "SizedRecords.h"
#include "foundation/events/Events.h"
#include "master/MasterConnection.h"
#include "platform/Clock.h"
#include "support/ManualTimerLoop.h"

namespace {

struct AnsweringWindows : master::IBuddyWindows {
    void ChatLineArrived(uint32_t, bool) override {}
    void FlashChatWindow(uint32_t) override {}
    void AskAuthorisation(const master::CBuddy& requester, std::function<void(bool)> done) override {
        done(requester.id % 2 == 0);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using Connection = master::CMasterServerConnectionNew;
    platform::ManualClock clock;
    testsupport::ManualTimerLoop loop(clock);
    CEventSource timer100(kEventTimer100);
    CEventSource management(kEventManagement);
    AnsweringWindows windows;
    Connection::Services services(loop, clock, timer100, management);
    services.windows = &windows;
    services.randomByte = [] { return uint8_t(0x5A); };
    Connection connection(services);

    SizedRecords records(data, size);
    uint8_t choice = 0;
    std::string bytes;
    const auto maxFill = [](uint8_t choice) -> size_t {
        return choice & 1 ? 0 : Connection::kMaxFrameBytes + 2 * Connection::kReadBytes;
    };
    while (records.Next(choice, bytes, maxFill)) {
        if (choice & 1) {
            clock.Advance(1000 * int64_t(choice >> 1));
            loop.RunDueTimers();
            continue;
        }
        for (size_t at = 0; at < bytes.size(); at += Connection::kReadBytes) {
            if (!connection.ReceiveBytes(std::string_view(bytes).substr(at, Connection::kReadBytes))) {
                connection.CloseAndEmpty();
                if (!connection.ReceiveBuffer().empty() || !connection.SendBuffer().empty()) __builtin_trap();
                break;
            }
            if (connection.ReceiveBuffer().size() > Connection::kMaxFrameBytes + Connection::kReadBytes)
                __builtin_trap();
        }
        // A frame half received is timed.
        if (!connection.ReceiveBuffer().empty() && loop.TimerCount() == 0) __builtin_trap();
    }
    for (const master::CBuddy& buddy : connection.Buddies())
        if (connection.FindBuddy(buddy.id) < 0) __builtin_trap();
    return 0;
}
