// The master's TCP stream as the account connection receives it: the input
// is cut into pieces of at most one read each (a length byte, then the
// piece) and fed to the receive path; authorisation questions are answered
// at once. The receive buffer never holds more than one frame and one read,
// and a broken stream leaves both buffers empty.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/events/Events.h"
#include "master/MasterConnection.h"
#include "platform/Clock.h"
#include "platform/PollEventLoop.h"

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
    platform::PollEventLoop loop;
    platform::ManualClock clock;
    CEventSource timer100(kEventTimer100);
    CEventSource management(kEventManagement);
    AnsweringWindows windows;
    Connection::Services services(loop, clock, timer100, management);
    services.windows = &windows;
    services.randomByte = [] { return uint8_t(0x5A); };
    Connection connection(services);

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    while (at < input.size()) {
        // 1 to 1021 bytes, less than one read.
        const size_t piece = size_t(uint8_t(input[at++])) * 4 + 1;
        const std::string_view bytes = input.substr(at, piece);
        at += bytes.size();
        if (!connection.ReceiveBytes(bytes)) {
            connection.CloseAndEmpty();
            if (!connection.ReceiveBuffer().empty() || !connection.SendBuffer().empty()) __builtin_trap();
        }
        if (connection.ReceiveBuffer().size() > Connection::kMaxFrameBytes + Connection::kReadBytes) __builtin_trap();
    }
    for (const master::CBuddy& buddy : connection.Buddies())
        if (connection.FindBuddy(buddy.id) < 0) __builtin_trap();
    return 0;
}
