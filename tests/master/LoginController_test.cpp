// The login's rules against the fake master of tests/peers on 127.0.0.1, a
// hand-driven clock and a window that records what it is told.
#include "master/LoginController.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "foundation/events/DebugLog.h"
#include "foundation/settings/RegistrySettings.h"
#include "master/MasterCodec.h"
#include "master/MasterConnection.h"
#include "master/MasterMessage.h"
#include "master/MasterUdp.h"
#include "platform/Clock.h"
#include "platform/PollEventLoop.h"
#include "MasterPeerLines.h"
#include "support/FakeUserInterface.h"
#include "support/IsolatedSettings.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

using namespace std::string_literals;
using namespace master;
using testsupport::ToHex;

namespace {

// Stands in for the real window. GetFields hands out a copy of what the test put in fields.
// Messages and results are appended rather than overwritten, so a text shown twice or a second End
// shows up in a comparison.
class RecordingWindow final : public ILoginWindow {
public:
    void EnableControls(bool on) override { enabled = on; }
    LoginFields GetFields() const override { return fields; }
    void SetFields(const LoginFields& f) override { fields = f; }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void End(int result) override { ended.push_back(result); }

    LoginFields fields;
    bool enabled = true;
    std::vector<std::string> messages;
    std::vector<int> ended;
};

// Outgoing datagrams vanish here. Datagrams from the master are fed in by FromMaster, so these
// tests need no UDP socket.
struct NoSender : IDatagramSender {
    void SendDatagram(std::string_view, const CEndpoint&) override {}
};

class LoginControllerTest : public testing::Test {
protected:
    // The settings must be in place before Controller() first builds the controller, which is why
    // nothing here calls it. The peer's first line begins with the TCP port it listens on.
    // SetEndpoints gets the same kMaster that FromMaster later gives as the sender.
    void SetUp() override {
        ASSERT_TRUE(g_DebugLog.Open((settings_.Dir() / "debug.log").string()));
        ASSERT_NE(peer_.Port(), 0) << "master_peer.py did not start";
        std::istringstream ports(peer_.FirstLine());
        ports >> tcpPort_;
        CRegistrySettings::WriteString("Master Server", "MasterHost", "127.0.0.1");
        CRegistrySettings::WriteDword("Master Server", "TcpPort", uint32_t(tcpPort_));
        window_.fields.email = "me@example.org";
        window_.fields.password = "s3cret";
        udp_.SetEndpoints(kMaster, {});
    }
    void TearDown() override { g_DebugLog.Close(); }

    // Built on first use, so a test can write its settings beforehand. After controller_.reset()
    // the next call makes a fresh controller on the same loop, connection and window, which is how
    // the tests play a restart.
    CLoginController& Controller() {
        if (!controller_) {
            CLoginController::Services services(loop_, connection_, timer1000_, udp_.Management());
            // A download that hangs must not hold up a test for long: 1500 ms bounds the update
            // step before the login goes on.
            services.workingDir = settings_.Dir();
            services.updateTotalMs = 1500;
            controller_ = std::make_unique<CLoginController>(services, window_);
        }
        return *controller_;
    }
    // Runs the loop and polls the connection until done holds.
    bool Pump(const std::function<bool()>& done) {
        // At most 1000 rounds of up to 20 ms, so about 20 seconds before a test gives up. The 100
        // ms timer source is fired by hand in each round, because no real timer drives the
        // connection here.
        for (int i = 0; i < 1000; ++i) {
            if (done()) return true;
            loop_.RunOnce(20);
            timer100_.Fire(nullptr, 0, 0);
        }
        // Asked once more, since the last round may have been the one that fulfilled it.
        return done();
    }
    // The login went out and the peer has it.
    void LoginSent() {
        // Waiting alone is not enough: the login may still be held back for its checksum or sit in
        // the send buffer. Once all three hold, the bytes have left and the peer's next report
        // must be the login.
        ASSERT_TRUE(Pump([&] {
            return Controller().IsWaiting() && !connection_.LoginWaitsForChecksum() && connection_.SendBuffer().empty();
        }));
        const std::string report = lines_.NextReport();
        ASSERT_TRUE(report.starts_with("tcp ")) << report;
        // Expected is 05, the e-mail, a zero byte and the 16 digest bytes of the password. The
        // last eight hex digits, four bytes, are copied from the report itself, so their value is
        // not checked here. The fields are read from the window now, so they must not change
        // between Login and this call.
        EXPECT_TRUE(report.ends_with(" 05" + ToHex(window_.fields.email) + "00" + ToHex(Md5(window_.fields.password)) +
                                     report.substr(report.size() - 8)))
            << report;
    }
    // Gives the 16 raw bytes, not hex text. The length is passed explicitly because a digest may
    // contain zero bytes.
    static std::string Md5(std::string_view text) {
        CMD5Digest digest;
        digest.Compute(text);
        return std::string(reinterpret_cast<const char*>(digest.Bytes().data()), 16);
    }
    // Needs a login that is waiting: otherwise the condition holds at once and the test goes on
    // before the answer has arrived. The extra pass at the end lets work that is still queued in
    // the loop run.
    void Answer(const std::string& message) {
        lines_.Command(R"({"tcp": ")" + ToHex(message) + R"("})");
        ASSERT_TRUE(Pump([&] { return !Controller().IsWaiting(); }));
        loop_.RunOnce(0);
    }
    // One tick of the one-second timer, without any real second passing. Tests of the timeout
    // count these calls.
    void Tick1000() {
        timer1000_.Fire(nullptr, 0, 0);
        loop_.RunOnce(0);
    }
    // Taken by value because ScrambleMessage changes the string in place. The expected true means
    // only that the datagram was taken, not that the login acted on it.
    void FromMaster(std::string message) {
        ASSERT_TRUE(ScrambleMessage(message));
        EXPECT_TRUE(udp_.ReceiveData(reinterpret_cast<const uint8_t*>(message.data()), message.size(), kMaster));
        loop_.RunOnce(0);
    }
    std::string DebugLog() const { return testsupport::ReadFile(settings_.Dir() / "debug.log"); }

    const CEndpoint kMaster{htonl(0x7F000001), 12400};
    // The order of these members matters. Each is built after those it refers to and destroyed
    // before them: connection_ needs udp_ for Management(), and controller_ comes last so that it
    // goes before the window, the connection and the loop it uses.
    testsupport::IsolatedSettings settings_;
    testsupport::PythonPeer peer_{"master_peer.py"};
    mastertest::MasterPeerLines lines_{peer_};
    int tcpPort_ = 0;
    platform::PollEventLoop loop_;
    platform::ManualClock clock_;
    CEventSource timer100_{kEventTimer100};
    CEventSource timer1000_{kEventTimer1000};
    NoSender sender_;
    testsupport::FakeUserInterface ui_;
    // The lambda is called on the spot, because loginWaiting has to be set before the constructor
    // sees the services. IsLoginPending is how the UDP side learns whether a login answer is
    // wanted.
    CMasterServerUDP udp_{[this] {
        CMasterServerUDP::Services s(loop_, clock_, sender_, ui_);
        s.loginWaiting = IsLoginPending;
        return s;
    }()};
    CMasterServerConnectionNew connection_{
        CMasterServerConnectionNew::Services(loop_, clock_, timer100_, udp_.Management())};
    RecordingWindow window_;
    std::unique_ptr<CLoginController> controller_;
};

TEST_F(LoginControllerTest, AutoLoginOfflineEndsAtOnceAndOtherwiseLogsIn) {
    CRegistrySettings::WriteDword("Managment", "AutoLogin", 1);
    CRegistrySettings::WriteDword("Managment", "Offline", 1);
    CRegistrySettings::WriteString("Managment", "UserEMail", "saved@example.org");
    // True means the login is already over, so no window needs to stay open. With both AutoLogin
    // and Offline set, the end comes from inside Open.
    EXPECT_TRUE(Controller().Open());
    EXPECT_EQ(window_.ended, std::vector<int>{CLoginController::kOffline});
    EXPECT_EQ(Controller().GetResult(), CLoginController::kOffline);
    EXPECT_TRUE(window_.fields.autoLogin);
    EXPECT_EQ(window_.fields.email, "saved@example.org");
    // A few passes give a connection the chance to start, so that the check below means something.
    for (int i = 0; i < 5; ++i) loop_.RunOnce(10);
    EXPECT_FALSE(connection_.IsOpen());

    controller_.reset();
    window_.ended.clear();
    CRegistrySettings::WriteDword("Managment", "Offline", 0);
    // With Offline at 0 the same AutoLogin starts a real login: Open returns false, the controls
    // are locked and the attempt is running. LoginSent then compares with the saved address that
    // Open put into the window.
    EXPECT_FALSE(Controller().Open());
    EXPECT_FALSE(window_.enabled);
    EXPECT_TRUE(Controller().IsRunning());
    ASSERT_NO_FATAL_FAILURE(LoginSent());
}

TEST_F(LoginControllerTest, AnEmptyEMailConnectsAndSendsNothing) {
    window_.fields.email.clear();
    Controller().Login();
    ASSERT_TRUE(Pump([&] { return !Controller().IsRunning(); }));
    EXPECT_TRUE(connection_.IsOpen());
    EXPECT_FALSE(Controller().IsWaiting());
    EXPECT_TRUE(window_.enabled);
    EXPECT_TRUE(connection_.SendBuffer().empty());
    const std::string log = DebugLog();
    // The position found is the starting point of the next search, so the test checks the order of
    // the two lines as well as their presence.
    const size_t init = log.find("Masterserver Init successfull\n");
    EXPECT_NE(init, std::string::npos) << log;
    EXPECT_NE(log.find("Masterserver connected to 127.0.0.1:" + std::to_string(tcpPort_) + " ()\n", init),
              std::string::npos)
        << log;
    // The first thing the peer hears is a keep-alive sent now.
    connection_.SendKeepAlive();
    // The keep-alive acts as a marker. Had a login gone out earlier, its report would come first
    // and the comparison with 09 09 would fail.
    ASSERT_TRUE(Pump([&] { return connection_.SendBuffer().empty(); }));
    EXPECT_TRUE(lines_.NextReport().ends_with(" 0909"));
}

TEST_F(LoginControllerTest, RefusedLoginStaysOpenAndTheNextGoesOverTheOpenConnection) {
    // An old password is stored first, otherwise its deletion could not be told from there never
    // having been one.
    CRegistrySettings::WriteLoginPassword("old");
    Controller().Login();
    EXPECT_FALSE(window_.enabled);
    ASSERT_NO_FATAL_FAILURE(LoginSent());
    EXPECT_FALSE(window_.enabled);
    // The address is saved when the login is sent, before the master has answered, so a refused
    // login keeps it too.
    EXPECT_EQ(CRegistrySettings::ReadString("Managment", "UserEmail"), "me@example.org");
    // Unticked, the saved password is deleted.
    std::string saved = "x";
    CRegistrySettings::ReadLoginPassword(saved);
    EXPECT_EQ(saved, "");

    // 06 marks a login answer and 08 is the code for wrong login data. The refusal unlocks the
    // controls but does not call End, so the user can try again.
    ASSERT_NO_FATAL_FAILURE(Answer("\x06\x08"s));
    EXPECT_EQ(window_.messages, std::vector<std::string>{"Your Login information are incorrect"});
    EXPECT_TRUE(window_.enabled);
    EXPECT_TRUE(window_.ended.empty());

    // Ticked, the password is stored (protected) for the next start.
    window_.fields.savePassword = true;
    Controller().Login();
    ASSERT_NO_FATAL_FAILURE(LoginSent());
    CRegistrySettings::ReadLoginPassword(saved);
    EXPECT_EQ(saved, "s3cret");
    const std::string log = DebugLog();
    // These lines are expected although LoginSent has just seen the login arrive: with the
    // connection still open from the first attempt, the failed init does not stop the second one.
    const size_t failed = log.find("Masterserver Init failed\n");
    EXPECT_NE(failed, std::string::npos) << log;
    EXPECT_NE(log.find("Masterserver connection failed\n", failed), std::string::npos) << log;
    // No second login while one waits (the window's Login is disabled then).
    Controller().Login();
    // The extra Login started nothing, and the first one is still waiting: the Answer below is for
    // that one.
    EXPECT_FALSE(Controller().IsRunning());
    ASSERT_NO_FATAL_FAILURE(Answer("\x06\x08"s));
    // This log was read after two logins had gone out. Neither the password nor its digest in hex
    // may appear in it.
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
    EXPECT_EQ(log.find(ToHex(Md5("s3cret"))), std::string::npos);

    // The other refusals, each with its text; an unknown code only logged.
    CRegistrySettings::WriteString("Settings", "UrlHomePage", "https://example.invalid/");
    // A null text means that no message may be shown. The text for code 9 ends with the address
    // from the UrlHomePage setting written above.
    const std::pair<char, const char*> answers[] = {
        {5, "You are already logged in"},
        {7, "Your Account is blocked"},
        {9, "Your QVOX version is outdated. Please download new version from https://example.invalid/"},
        {4, nullptr},
    };
    for (const auto& [code, text] : answers) {
        window_.messages.clear();
        // Each round is a full login, since a refusal ends the waiting. Without a new Login the
        // next answer would meet nobody waiting.
        Controller().Login();
        ASSERT_NO_FATAL_FAILURE(LoginSent());
        ASSERT_NO_FATAL_FAILURE(Answer("\x06"s + code));
        EXPECT_EQ(window_.messages, text ? std::vector<std::string>{text} : std::vector<std::string>{}) << int(code);
        EXPECT_TRUE(window_.enabled);
    }
    EXPECT_NE(DebugLog().find("QVOX Unknown Login Answer: 4\n"), std::string::npos);
}

TEST_F(LoginControllerTest, NoAnswerTimesOutOnTheThirdTickOnce) {
    Controller().Login();
    ASSERT_NO_FATAL_FAILURE(LoginSent());
    Tick1000();
    Tick1000();
    // Two ticks are still within the limit; the third ends the attempt.
    EXPECT_TRUE(window_.messages.empty());
    EXPECT_TRUE(Controller().IsWaiting());
    Tick1000();
    EXPECT_EQ(window_.messages, std::vector<std::string>{"Login timed out! Please try again later"});
    EXPECT_FALSE(Controller().IsWaiting());
    EXPECT_TRUE(window_.enabled);
    // The attempt is over: its connection closes, and an OK that still
    // comes (here straight on "Management") logs nobody in behind the text.
    EXPECT_FALSE(connection_.IsOpen());
    // Fired directly at the event source, because the closed connection could no longer deliver
    // it. The controller itself has to ignore an answer it is not waiting for.
    udp_.Management().Fire(nullptr, LoginAnswerReceived, LOGIN_OK);
    loop_.RunOnce(0);
    EXPECT_TRUE(window_.ended.empty());
    EXPECT_EQ(Controller().GetResult(), CLoginController::kNone);
    // More ticks than a timeout needs, to show that the finished attempt does not time out a
    // second time.
    for (int i = 0; i < 5; ++i) Tick1000();
    EXPECT_EQ(window_.messages.size(), 1u);
    EXPECT_NE(DebugLog().find("Login timed out\n"), std::string::npos);
    EXPECT_TRUE(lines_.NextReport().ends_with(" closed"));

    // The next attempt connects anew and is answered as usual.
    Controller().Login();
    ASSERT_NO_FATAL_FAILURE(LoginSent());
    ASSERT_NO_FATAL_FAILURE(Answer("\x06\x01"s + MasterWriter().U32(1).Text("me").U32(0).U32(1).Text("").Take()));
    EXPECT_EQ(window_.ended, std::vector<int>{CLoginController::kLoggedIn});
}

TEST_F(LoginControllerTest, AcceptedLoginAsksForTheBuddiesAndEnds) {
    // Set to 1 beforehand so that the accepted login has something to clear. The read further down
    // uses 7 as its default, so a missing value would not pass for the 0 that must have been
    // written.
    CRegistrySettings::WriteDword("Managment", "Offline", 1);
    Controller().Login();
    ASSERT_NO_FATAL_FAILURE(LoginSent());
    MasterWriter own;
    own.U32(1).Text("me").U32(0).U32(1).Text("");
    ASSERT_NO_FATAL_FAILURE(Answer("\x06\x01"s + own.Take()));
    EXPECT_EQ(window_.ended, std::vector<int>{CLoginController::kLoggedIn});
    EXPECT_EQ(Controller().GetResult(), CLoginController::kLoggedIn);
    EXPECT_EQ(CRegistrySettings::ReadDword("Managment", "Offline", 7), 0u);
    ASSERT_TRUE(Pump([&] { return connection_.SendBuffer().empty(); }));
    // The order counts: the keep-alive 09 09 goes out first, then the request 0a 0a for the
    // buddies.
    EXPECT_TRUE(lines_.NextReport().ends_with(" 0909"));
    EXPECT_TRUE(lines_.NextReport().ends_with(" 0a0a"));
}

// Offline with a login waiting ends the attempt: an OK that comes after it,
// with the buddies and the user count, finds the connection closed.
TEST_F(LoginControllerTest, OfflineWithALoginWaitingClosesTheConnection) {
    Controller().Login();
    ASSERT_NO_FATAL_FAILURE(LoginSent());
    // The login is still unanswered here. Offline must both report its result to the window and
    // drop the connection, or the late answer would log the user in after all.
    Controller().Offline();
    EXPECT_EQ(window_.ended, std::vector<int>{CLoginController::kOffline});
    EXPECT_FALSE(connection_.IsOpen());
    EXPECT_TRUE(lines_.NextReport().ends_with(" closed"));

    // Late: the peer writes to the connection that is gone (it may say so).
    const std::string ok = "\x06\x01"s + MasterWriter().U32(1).Text("me").U32(0).U32(1).Text("").Take();
    const std::string buddies = "\x0b\x00"s + MasterWriter().U32(1).U32(3).Text("carol").U32(0).U32(1).Text("").Take();
    const std::string users = "\x09"s + MasterWriter().U32(42).Take();
    const std::string late =
        R"({"tcp": [")" + ToHex(ok) + R"(", ")" + ToHex(buddies) + R"(", ")" + ToHex(users) + R"("]})";
    ASSERT_TRUE(peer_.WriteLine(late));
    // Reports such as a closed connection may come before the reply to the command, so lines are
    // skipped until ok or error. An empty line fails the test instead of looping on.
    for (std::string line = peer_.ReadLine(); line != "ok" && !line.starts_with("error"); line = peer_.ReadLine())
        ASSERT_FALSE(line.empty());
    // Twenty passes with the polling timer give late bytes every chance to be handled. If they
    // were, carol would be in the buddies, the user count would be 42 and End would have been
    // called twice.
    for (int i = 0; i < 20; ++i) {
        loop_.RunOnce(10);
        timer100_.Fire(nullptr, 0, 0);
    }
    EXPECT_FALSE(connection_.IsOpen());
    EXPECT_TRUE(connection_.Buddies().empty());
    EXPECT_EQ(connection_.GetUsersOnline(), 0u);
    EXPECT_EQ(window_.ended.size(), 1u);
}

TEST_F(LoginControllerTest, ADatagramAnswerCountsOnlyWhileWaiting) {
    // Builds the login result as a management datagram, still unscrambled; FromMaster scrambles
    // it.
    const auto result = [](uint8_t code) {
        MasterWriter m(static_cast<uint8_t>(MasterUdpReply::MSG_UDP_MANAGEMENT));
        m.Byte(uint8_t(ManagementCommand::MGMT_LOGIN_RESULT)).Byte(2).Byte(code);
        return m.Take();
    };
    // Builds the controller without starting a login, so it is there to hear the datagram and must
    // still ignore it.
    Controller();
    ASSERT_NO_FATAL_FAILURE(FromMaster(result(8)));
    EXPECT_TRUE(window_.messages.empty());
    EXPECT_TRUE(window_.enabled);

    Controller().Login();
    ASSERT_NO_FATAL_FAILURE(LoginSent());
    // The same datagram now counts, as the pending flag is set. Code 8 gives the same text as over
    // TCP, and the flag drops as soon as the answer is handled.
    EXPECT_TRUE(IsLoginPending());
    ASSERT_NO_FATAL_FAILURE(FromMaster(result(8)));
    EXPECT_EQ(window_.messages, std::vector<std::string>{"Your Login information are incorrect"});
    EXPECT_FALSE(IsLoginPending());
    controller_.reset();
    EXPECT_FALSE(IsLoginPending());
}

TEST_F(LoginControllerTest, AStalledUpdateListKeepsTheLoopRunning) {
    testsupport::PythonPeer http("http_peer.py");
    ASSERT_NE(http.Port(), 0);
    CRegistrySettings::WriteString("Master Server", "UpdateListUrl",
                                   "http://127.0.0.1:" + std::to_string(http.Port()) + "/stall");
    // The timer shows that the loop still turns while the download hangs: if Login blocked, fired
    // would stay 0. At that moment the attempt is running but not yet waiting for an answer.
    int fired = 0;
    const auto timer = loop_.AddTimer(50, [&] { ++fired; });
    Controller().Login();
    EXPECT_FALSE(window_.enabled);
    ASSERT_TRUE(Pump([&] { return fired > 0; }));
    EXPECT_TRUE(Controller().IsRunning());
    EXPECT_FALSE(Controller().IsWaiting());
    // The stalled download is given up after updateTotalMs and the login goes out regardless.
    ASSERT_NO_FATAL_FAILURE(LoginSent());
    // The callback refers to the local fired, while the loop lives on in the fixture, so the timer
    // must go before the test returns.
    loop_.RemoveTimer(timer);
}

TEST_F(LoginControllerTest, CheckBoxesAndOfflineWriteTheirValues) {
    Controller().AutoLoginClicked(true);
    Controller().SavePasswordClicked(true);
    // The default is the opposite of the expected value here and below, so a value that was never
    // written fails the check.
    EXPECT_EQ(CRegistrySettings::ReadDword("Managment", "AutoLogin", 0), 1u);
    EXPECT_EQ(CRegistrySettings::ReadDword("Managment", "SavePassword", 0), 1u);
    CRegistrySettings::WriteLoginPassword("kept");
    controller_.reset();
    // A new controller has to load the stored password into the window, since SavePassword was
    // ticked above.
    Controller().Open();
    EXPECT_EQ(window_.fields.password, "kept");
    controller_.reset();
    // Drops whatever the earlier controller reported, so that only the End from Offline is
    // compared.
    window_.ended.clear();
    Controller().AutoLoginClicked(false);
    Controller().Offline();
    EXPECT_EQ(CRegistrySettings::ReadDword("Managment", "AutoLogin", 1), 0u);
    EXPECT_EQ(CRegistrySettings::ReadDword("Managment", "Offline", 0), 1u);
    EXPECT_EQ(window_.ended, std::vector<int>{CLoginController::kOffline});
}

}  // namespace
