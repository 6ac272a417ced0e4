#pragma once
// An account connection driven against the fake master of tests/peers:
// connecting, and waiting until the bytes the master wrote have all been
// read. "Timer100" is fired by hand, so each Poll is one the test chose.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "master/MasterConnection.h"
#include "MasterPeerLines.h"
#include "platform/PollEventLoop.h"
#include "support/ManualTimerLoop.h"
#include "support/TestSupport.h"

namespace mastertest {

class PeerConnectionDriver {
public:
    template <class Loop>  // platform::PollEventLoop or testsupport::ManualTimerLoop
    PeerConnectionDriver(master::CMasterServerConnectionNew& connection, Loop& loop, CEventSource& timer100,
                         MasterPeerLines& lines)
        : connection_(connection),
          runOnce_([&loop](int ms) { loop.RunOnce(ms); }),
          timer100_(timer100),
          lines_(lines) {}

    void Tick() { timer100_.Fire(nullptr, 0, 0); }

    // Connects to the peer on 127.0.0.1:port and waits until it has taken the
    // connection (its keep-alive arrived).
    void Connect(int port) {
        ASSERT_TRUE(connection_.Init());
        std::optional<std::string> result;
        connection_.Connect(CEndpoint(htonl(INADDR_LOOPBACK), uint16_t(port)), 10'000,
                            [&](bool ok, const std::string& error) { result = ok ? "" : error; });
        for (int i = 0; i < 400 && !result; ++i) runOnce_(50);
        ASSERT_EQ(result, "");
        connection_.SendKeepAlive();
        Tick();
        ASSERT_TRUE(lines_.NextReport().ends_with(" 0909"));
    }

    size_t Readable() const {
        int available = 0;
        return ioctl(connection_.SocketHandle(), FIONREAD, &available) == 0 ? size_t(available) : 0;
    }
    // Waits until count bytes are readable on the connection, then one Poll.
    void TickWhenArrived(size_t count) {
        for (int i = 0; i < 200 && Readable() < count; ++i) {
            pollfd p{connection_.SocketHandle(), POLLIN, 0};
            poll(&p, 1, 50);
        }
        Tick();
    }
    // The master writes bytes in one go; polls until all are read (a Poll
    // reads at most kIoBytes) and handled.
    void ReceiveAll(const std::string& bytes) {
        lines_.Command(R"({"tcp_raw": ")" + testsupport::ToHex(bytes) + R"("})");
        TickWhenArrived(bytes.size());
        for (int i = 0; i < 1000 && connection_.IsOpen() && (Readable() > 0 || !connection_.ReceiveBuffer().empty());
             ++i)
            Tick();
    }

private:
    master::CMasterServerConnectionNew& connection_;
    std::function<void(int timeoutMs)> runOnce_;
    CEventSource& timer100_;
    MasterPeerLines& lines_;
};

}  // namespace mastertest
