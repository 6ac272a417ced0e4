// The application object driven in-process: a poll loop, a manual clock, the
// timer service, a real socket and fakes for the controller, the master
// server, the login dialog and the user interface.
#include "program/QVOXApp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>
#include <thread>

#include "engine/QVOXSocket.h"
#include "model/ErrorLog.h"
#include "foundation/events/TimerService.h"
#include "foundation/settings/RegistrySettings.h"
#include "platform/PollEventLoop.h"
#include "support/ConsoleCapture.h"
#include "support/FakeUserInterface.h"
#include "support/IsolatedSettings.h"
#include "support/TestSupport.h"

namespace {

using core::WindowState;

// The address is in network byte order while the port stays a plain number, as GetUDPPort returns
// it.
CEndpoint Loopback(uint16_t port) { return CEndpoint(htonl(INADDR_LOOPBACK), port); }

// In the shared log "who" names the receiver, but in peerReceived it names the sender.
struct Arrival {
    std::string who;
    std::string data;
};

// Writes to the same log as the master fake, so the order between the two can be checked. The log
// pointer must be set before the first datagram arrives.
struct FakeController final : core::IAppController {
    std::vector<Arrival>* log = nullptr;
    std::vector<std::pair<uint32_t, uint32_t>> queries;  // tick, mask
    void ReceiveData(const uint8_t* data, size_t length, const CEndpoint&) override {
        log->push_back({"controller", std::string(reinterpret_cast<const char*>(data), length)});
    }
    void QueryCurrentServer(uint32_t tick, uint32_t mask) override { queries.emplace_back(tick, mask); }
};

// "takes" is the answer that decides whether a datagram goes on to the controller, and "open"
// stands for a live connection.
struct FakeMaster final : core::IMasterServerPort {
    std::vector<Arrival>* log = nullptr;
    bool takes = false;
    bool open = false;
    int keepAlives = 0;
    CEndpoint endpoint;
    bool ReceiveData(const uint8_t* data, size_t length, const CEndpoint&) override {
        log->push_back({"master", std::string(reinterpret_cast<const char*>(data), length)});
        return takes;
    }
    bool IsConnectionOpen() const override { return open; }
    void SendKeepAlive() override { ++keepAlives; }
    CEndpoint GetDatagramEndpoint() const override { return endpoint; }
    uint32_t GetUsersOnline() const override { return 0; }
    bool LookupIPSpace(uint32_t, core::IPSpaceRange&, bool) override { return false; }
    void RequestExternalAddress() override {}
    CEndpoint GetExternalAddress() const override { return CEndpoint(); }
};

// Calls the callback before Open returns, so a test sees the outcome of the dialog right after the
// call that opened it.
struct FakeLogin final : core::ILoginDialog {
    bool open = false;
    Result result{true, kLoggedIn};
    int runs = 0;
    bool IsOpen() const override { return open; }
    void Open(std::function<void(Result)> done) override {
        ++runs;
        done(result);
    }
};

// Datagrams take a real path over loopback: the peer sends to the socket, the socket's receiver
// hands them to the application, and the application answers through the same socket. Timers run
// on the manual clock instead and move only when a test advances it and calls OnTimer.
class AppTest : public ::testing::Test {
protected:
    AppTest() {
        controller.log = &log;
        master.log = &log;
        app.SetController(&controller);
        app.ConnectTimers(timers);
        socket.SetReceiver([this](const uint8_t* d, size_t n, const CEndpoint& s) { app.ReceiveData(d, n, s); });
        // Sorts what the peer gets by source port, so a stray datagram from another process is
        // marked "other" and not taken for an answer of the application.
        peer.SetReceiver([this](const uint8_t* d, size_t n, const CEndpoint& s) {
            peerReceived.push_back({s.port == socket.GetUDPPort() ? "app" : "other", std::string((const char*)d, n)});
        });
        // Port 0 lets the system choose a free port; the tests ask GetUDPPort for the real one.
        EXPECT_TRUE(socket.Init(0));
        EXPECT_TRUE(peer.Init(0));
    }

    // The timeout is measured in real time, because the manual clock stands still while the loop
    // waits for sockets. The condition is checked before each pass of up to 10 ms, so one that
    // already holds returns true without running the loop.
    bool RunUntil(const std::function<bool()>& done, int timeoutMs = 3000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            loop.RunOnce(10);
        }
        return true;
    }
    // The condition is never true, so the loop runs for the whole time; the false result is
    // expected and dropped.
    void RunFor(int ms) { RunUntil([] { return false; }, ms); }
    void PeerSends(const std::string& data) { peer.SendTo(data.data(), data.size(), Loopback(socket.GetUDPPort())); }
    // One "Timer100" period on the manual clock.
    void Tick100() {
        clock.Advance(100);
        timers.OnTimer();
    }
    // Calls the application directly, without the socket, because the sizes tested here are larger
    // than a UDP datagram can be.
    void Deliver(size_t length) {
        std::string data(length, 'x');
        app.ReceiveData(reinterpret_cast<const uint8_t*>(data.data()), data.size(), Loopback(1));
    }

    testsupport::IsolatedSettings settings;
    testsupport::ConsoleCapture console;
    platform::PollEventLoop loop;
    platform::ManualClock clock;
    CTimerService timers{clock};
    testsupport::FakeUserInterface ui;
    core::CErrorLog errors{clock, &ui};
    CQVOXSocket socket{loop, clock, timers.timer1000, errors};
    CQVOXSocket peer{loop, clock, timers.timer1000, errors};
    std::vector<Arrival> log;
    std::vector<Arrival> peerReceived;
    FakeController controller;
    FakeMaster master;
    FakeLogin login;
    // Declared last, so everything its context refers to is built before it and destroyed after
    // it. The lambda runs at once, since the master and login fields are set after the context's
    // constructor.
    core::CQVOXApp app{[this] {
        core::AppContext context(clock, loop, ui, errors, socket);
        context.master = &master;
        context.login = &login;
        return context;
    }()};
};

TEST_F(AppTest, ProbeIsEchoedOtherDatagramsGoToMasterThenController) {
    PeerSends("QVOX");
    ASSERT_TRUE(RunUntil([&] { return !peerReceived.empty(); }));
    EXPECT_EQ(peerReceived[0].who, "app");
    EXPECT_EQ(peerReceived[0].data, "QVOX");

    PeerSends("QVOY");  // four bytes, not the probe: a short master message
    PeerSends("QVOX!");
    // Two datagrams that the master does not take make four entries, as each is then passed on to
    // the controller.
    ASSERT_TRUE(RunUntil([&] { return log.size() >= 4; }));
    // Keeps the loop going a little longer, so an extra entry or an unwanted answer would have
    // time to show up.
    RunFor(50);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].who, "master");
    EXPECT_EQ(log[0].data, "QVOY");
    EXPECT_EQ(log[1].who, "controller");
    EXPECT_EQ(log[2].who, "master");
    EXPECT_EQ(log[2].data, "QVOX!");
    EXPECT_EQ(log[3].who, "controller");
    EXPECT_EQ(peerReceived.size(), 1u);  // nothing answers "QVOY"

    // A datagram the master-server part takes stops there.
    master.takes = true;
    log.clear();
    Deliver(5);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].who, "master");
}

TEST_F(AppTest, AForgedProbeBetweenTwoProgramsDiesOut) {
    // The peer socket is a second program; a probe that claims to come from
    // it makes the two answer each other.
    core::CQVOXApp other{core::AppContext(clock, loop, ui, errors, peer)};
    // Only what the two programs send each other counts: other tests of the
    // suite run beside this one and may reach these loopback ports too.
    int arrivals = 0;
    // Replaces the fixture's receivers, so each program still gets its datagrams while those from
    // the other's port are counted.
    socket.SetReceiver([&](const uint8_t* d, size_t n, const CEndpoint& s) {
        if (s == Loopback(peer.GetUDPPort())) ++arrivals;
        app.ReceiveData(d, n, s);
    });
    peer.SetReceiver([&](const uint8_t* d, size_t n, const CEndpoint& s) {
        if (s == Loopback(socket.GetUDPPort())) ++arrivals;
        other.ReceiveData(d, n, s);
    });
    const std::string probe = "QVOX";
    // Hands the probe straight to the application with the peer's address as its sender, so the
    // first real datagram is the application's answer to the peer.
    auto forge = [&] { app.ReceiveData(reinterpret_cast<const uint8_t*>(probe.data()), 4, Loopback(peer.GetUDPPort())); };
    forge();
    RunFor(300);
    // One datagram goes to the peer and one comes back. The application does not answer that
    // second one, because no time has passed on the clock since its last answer; otherwise the
    // exchange would never end.
    EXPECT_LE(arrivals, 2);
    // A second later each answers once more.
    clock.Advance(1000);
    arrivals = 0;
    forge();
    RunFor(300);
    EXPECT_EQ(arrivals, 2);
}

TEST_F(AppTest, SizeRule) {
    // 102399 bytes is the largest size accepted. One byte more is refused, and so is a null
    // pointer with a non-zero length, each with one console line and no call to master or
    // controller.
    Deliver(102399);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].data.size(), 102399u);
    EXPECT_FALSE(console.Contains("Invalid Parameter"));

    log.clear();
    Deliver(102400);
    app.ReceiveData(nullptr, 10, Loopback(1));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(console.Text(), "ERROR (CQVOXApp::ReceiveData): Invalid Parameter\n"
                              "ERROR (CQVOXApp::ReceiveData): Invalid Parameter\n");
}

TEST_F(AppTest, ActivityMaskByWindowState) {
    // Minimized and in the tray with traffic lose just the bit 0x20 of the full 0x7F; without a
    // window or without traffic in the tray nothing is left.
    const std::pair<WindowState, uint32_t> table[] = {
        {WindowState::NoWindow, 0},          {WindowState::Normal, 0x7F}, {WindowState::Minimized, 0x5F},
        {WindowState::InTrayWithTraffic, 0x5F}, {WindowState::InTray, 0},
    };
    for (auto [state, mask] : table) {
        ui.windowState = state;
        EXPECT_EQ(app.GetActivityMask(), mask) << int(state);
    }
}

TEST_F(AppTest, Timer100OffersCurrentServerWithTickAndMask) {
    ui.windowState = WindowState::InTray;
    for (int i = 0; i < 3; ++i) Tick100();
    ui.windowState = WindowState::Normal;
    Tick100();
    app.ResetQueryTick();  // a new current server
    Tick100();
    // The tick goes on counting while the mask is 0, so the first tick in the normal window is 3
    // and not 0.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{0, 0}, {1, 0}, {2, 0}, {3, 0x7F}, {0, 0x7F}};
    EXPECT_EQ(controller.queries, expected);
    // The tick returned is the next one to be offered: after the reset, tick 0 has been used.
    EXPECT_EQ(app.GetQueryTick(), 1u);
}

// At rest the timers tick once a second: each tick runs the current
// server's sub-steps of that second, and after a pause only a second's worth.
TEST_F(AppTest, ASlowTickRunsTheSubStepsDueSinceTheLast) {
    ui.windowState = WindowState::Normal;
    app.ResetQueryTick();
    const struct {
        int advanceMs;
        // Each "first" is the sum of the counts before it: 0, 1, 11, 21, 31. A step of 950 ms
        // still gives ten sub-steps, so a tick that comes slightly early loses none, and 5000 ms
        // gives ten and not fifty.
        uint32_t first, count;  // the query ticks offered
    } steps[] = {{100, 0, 1}, {1000, 1, 10}, {950, 11, 10}, {5000, 21, 10}, {100, 31, 1}};
    for (const auto& step : steps) {
        controller.queries.clear();
        clock.Advance(step.advanceMs);
        timers.OnTimer();
        ASSERT_EQ(controller.queries.size(), step.count) << step.advanceMs;
        for (uint32_t i = 0; i < step.count; ++i) EXPECT_EQ(controller.queries[i].first, step.first + i);
    }
    EXPECT_FALSE(timers.timer100.IsAsked());
}

TEST_F(AppTest, Timer1000OpensLoginOnlyWhenOnlineClosedAndNoneOpen) {
    // Without a host the application goes offline without opening the dialog, so the checks below
    // would prove nothing.
    CRegistrySettings::WriteString("Master Server", "MasterHost", "master.invalid");
    master.open = true;
    clock.Advance(1000);
    timers.OnTimer();
    // The first tick was held back by the open connection; this one is held back only by the
    // dialog that is already open.
    login.open = true;
    master.open = false;
    clock.Advance(1000);
    timers.OnTimer();
    EXPECT_EQ(login.runs, 0);

    // Choosing offline keeps the dialog away from then on.
    login.open = false;
    login.result = {true, core::ILoginDialog::kWorkOffline};
    clock.Advance(1000);
    timers.OnTimer();
    EXPECT_EQ(login.runs, 1);
    EXPECT_TRUE(app.IsOffline());
    clock.Advance(1000);
    timers.OnTimer();
    EXPECT_EQ(login.runs, 1);

    // Choice 1 goes back online; another choice leaves the state.
    app.SetOffline(false);
    // 7 is neither of the known choices, so the dialog runs but the online state set just before
    // stays.
    login.result = {true, 7};
    EXPECT_FALSE(app.ShowLogin());
    EXPECT_FALSE(app.IsOffline());
    EXPECT_EQ(login.runs, 2);
}

TEST_F(AppTest, WithoutAMasterHostTheRunIsOfflineWithoutTheDialog) {
    CRegistrySettings::WriteDword("Managment", "Offline", 0);
    // Hides the fixture's member of the same name for the rest of this test.
    testsupport::ConsoleCapture console;
    EXPECT_FALSE(app.ShowLogin());
    clock.Advance(1000);
    timers.OnTimer();
    EXPECT_EQ(login.runs, 0);
    EXPECT_TRUE(app.IsOffline());
    EXPECT_NE(console.Text().find("No master server set"), std::string::npos);
    // The default of 7 tells a stored 0 from a missing value: being offline for this run does not
    // change the saved setting.
    EXPECT_EQ(CRegistrySettings::ReadDword("Managment", "Offline", 7), 0u);
}

TEST_F(AppTest, CancelledLoginQuitsWithMinusOne) {
    CRegistrySettings::WriteString("Master Server", "MasterHost", "master.invalid");
    login.result = {false, 0};
    app.ShowLogin();
    // The quit is requested before the loop runs, so Run has to remember it and return its code;
    // otherwise the test would hang here.
    EXPECT_EQ(loop.Run(), -1);
}

TEST_F(AppTest, KeepAliveEveryMinute) {
    // 120 ticks of one second cover two minutes, so two keep-alives are due.
    for (int i = 0; i < 120; ++i) {
        clock.Advance(1000);
        timers.OnTimer();
    }
    EXPECT_EQ(master.keepAlives, 2);
}

TEST_F(AppTest, SendToMasterServerFromAnotherThreadGoesOutOnTheLoop) {
    master.endpoint = Loopback(peer.GetUDPPort());
    std::thread([&] { app.SendToMasterServer("hello", 5); }).join();
    // The thread has already ended here, yet its "hello" arrives second: a send from another
    // thread waits for the loop to run, while SendText on the loop's own thread goes out at once.
    app.SendText("text", Loopback(peer.GetUDPPort()));
    ASSERT_TRUE(RunUntil([&] { return peerReceived.size() >= 2; }));
    EXPECT_EQ(peerReceived[0].data, "text");
    EXPECT_EQ(peerReceived[1].data, "hello");
}

TEST_F(AppTest, StatusAndProgressOnlyWithMainWindow) {
    ui.windowState = WindowState::NoWindow;
    app.SetStatusText("a");
    app.SetProgress(5, "b");
    EXPECT_TRUE(ui.statusTexts.empty());
    EXPECT_TRUE(ui.progress.empty());
    ui.windowState = WindowState::Minimized;
    app.SetStatusText("a");
    app.SetProgress(5, "b");
    // Exactly one text shows that what was set without a window is dropped and not kept for later.
    EXPECT_EQ(ui.statusTexts, std::vector<std::string>{"a"});
    EXPECT_EQ(ui.progress.size(), 1u);
}

TEST_F(AppTest, LogErrorLineForm) {
    app.LogError("CQVOXSocket::SendTo", "code %d", 5);
    EXPECT_TRUE(std::regex_match(console.Text(), std::regex("\\d\\d:\\d\\d:\\d\\d ERROR in CQVOXSocket::SendTo: code 5\n")))
        << console.Text();
    ASSERT_EQ(ui.statusTexts.size(), 1u);
    // The status bar gets the same line as the console, without the line end.
    EXPECT_EQ(ui.statusTexts[0] + "\n", console.Text());
}

TEST_F(AppTest, ErrorBoxCutsLongTextAtCharacterBoundary) {
    std::string longText;
    for (int i = 0; i < 300; ++i) longText += "\xC3\xA9";  // é
    app.ShowErrorBox(false, "%s", longText.c_str());
    app.ShowErrorBox(true, "Failed (%d,%X)", 5, 255);
    ASSERT_EQ(ui.errors.size(), 2u);
    // The text is 600 bytes long; 510 bytes are 255 whole two-byte characters, and a cut at 511
    // would leave half of one.
    EXPECT_EQ(ui.errors[0].size(), 510u);
    EXPECT_EQ(ui.errors[0], longText.substr(0, 510));
    EXPECT_EQ(ui.errors[1], "Failed (5,FF)");
}

TEST_F(AppTest, ProgramDirAndNames) {
    app.SetProgramDir("/some/dir");
    // The folder is set without a trailing separator, so joining it with the file name has to add
    // one.
    EXPECT_EQ(app.ProgramFile("debug.log"), std::filesystem::path("/some/dir/debug.log"));
    EXPECT_STREQ(app.GetProductName(), "QVOX");
    EXPECT_EQ(app.GetConfigDir(), std::filesystem::path("cfg"));
}

}  // namespace

TEST(OfflineMasterServer, AnswersNothingKnown) {
    core::COfflineMasterServer offline;
    core::IPSpaceRange range;
    // The request has no effect that can be seen: the external address is still invalid
    // afterwards.
    offline.RequestExternalAddress();
    EXPECT_EQ(offline.GetUsersOnline(), 0u);
    EXPECT_FALSE(offline.LookupIPSpace(0x7F000001, range, false));
    EXPECT_FALSE(offline.GetExternalAddress().IsValid());
    EXPECT_FALSE(offline.IsConnectionOpen());
}
