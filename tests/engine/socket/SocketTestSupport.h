#pragma once
// What the socket tests share: an isolated socket on its own poll loop with a
// manual clock, a hand-fired "Timer1000", isolated settings, the datagrams it
// received, and the console trace (error log and traces) written to memory.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine/QVOXSocket.h"
#include "model/ErrorLog.h"
#include "foundation/events/DebugLog.h"
#include "foundation/settings/RegistrySettings.h"
#include "platform/Clock.h"
#include "platform/PollEventLoop.h"
#include "support/ConsoleCapture.h"
#include "support/IsolatedSettings.h"

namespace sockettest {

inline CEndpoint Loopback(int port) { return CEndpoint(htonl(INADDR_LOOPBACK), static_cast<uint16_t>(port)); }

using testsupport::ConsoleCapture;

struct Datagram {
    std::string data;
    CEndpoint sender;
};

class SocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        socket.SetReceiver([this](const uint8_t* data, size_t length, const CEndpoint& sender) {
            received.push_back({std::string(reinterpret_cast<const char*>(data), length), sender});
        });
        ASSERT_TRUE(socket.Init(0)) << strerror(errno);
    }

    // Runs the loop until done() or timeoutMs of real time passed.
    bool RunUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            loop.RunOnce(10);
        }
        return true;
    }
    // Runs the loop for about ms of real time.
    void RunFor(int ms) {
        RunUntil([] { return false; }, ms);
    }
    bool WaitForDatagrams(size_t count, int timeoutMs = 5000) {
        return RunUntil([&] { return received.size() >= count; }, timeoutMs);
    }
    void Send(const std::string& data, const CEndpoint& to) { socket.SendTo(data.data(), data.size(), to); }
    void SetDword(const char* name, uint32_t value) { CRegistrySettings::WriteDword("Settings", name, value); }
    void SetString(const char* name, const std::string& value) {
        CRegistrySettings::WriteString("Settings", name, value);
    }
    void Tick() { timer1000.Fire(nullptr, 0, 0); }

    testsupport::IsolatedSettings settings;
    ConsoleCapture console;
    platform::PollEventLoop loop;
    platform::ManualClock clock;
    CEventSource timer1000{kEventTimer1000};
    core::CErrorLog errors{clock};
    CQVOXSocket socket{loop, clock, timer1000, errors};
    std::vector<Datagram> received;
};

}  // namespace sockettest
