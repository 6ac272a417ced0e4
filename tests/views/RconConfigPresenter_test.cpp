// The rules of the "Rcon Config" page over a controller on a manual clock:
// the status and enable tables, storing the password, Try All, and the log
// procedure with its probes, its time-outs and its refusal of endpoints it
// never probed.
#include "views/RconConfigPresenter.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/controller/ControllerTestSupport.h"
#include "model/LogLine.h"
#include "program/AppPorts.h"
#include "rcon/log/LogStream.h"
#include "views/ManualEventLoop.h"

namespace {

using controllertest::EventRecorder;

constexpr uint16_t kUdpPort = 27960;

// A text that does not parse fails the test but does not stop it, so the caller goes on with
// whatever value is left in ip.
uint32_t Ip(const char* dotted) {
    uint32_t ip = 0;
    EXPECT_TRUE(ParseDottedIp(dotted, ip));
    return ip;
}

class FakeMaster : public core::IMasterServerPort {
public:
    bool ReceiveData(const uint8_t*, size_t, const CEndpoint&) override { return false; }
    bool IsConnectionOpen() const override { return false; }
    void SendKeepAlive() override {}
    CEndpoint GetDatagramEndpoint() const override { return {}; }
    uint32_t GetUsersOnline() const override { return 0; }
    bool LookupIPSpace(uint32_t, core::IPSpaceRange&, bool) override { return false; }
    void RequestExternalAddress() override { ++requests; }
    CEndpoint GetExternalAddress() const override { return external; }
    // Counts the requests for the external address; the answer is whatever the test puts into
    // external, which starts out empty.
    int requests = 0;
    CEndpoint external;
};

class RconConfigTest : public controllertest::ControllerFixture {
protected:
    RconConfigTest() {
        // Hands RCON lines on to the controller. Reply and RconLogLine count on this path for
        // their lines to reach the page.
        context.rcvRconData = [this](CServerState& s, CServerLogLine& l) { controller.OnRconData(s, l); };
        hl.RconProtocol = RconProtocol::HL;
        source.RconProtocol = RconProtocol::HL2;
        q3.RconProtocol = RconProtocol::Q3;
        // The definitions are members of the fixture, and the game table holds plain pointers to
        // them. Both Half-Life kinds share one; the test's UT row relies on that game having none.
        games.defs[GameKind::HL].RconData = &hl;
        games.defs[GameKind::HLWON].RconData = &hl;
        games.defs[GameKind::HL2].RconData = &source;
        games.defs[GameKind::Q3].RconData = &q3;
        // Posted work waits for RunPosted, which lets a test look at the moment between a line's
        // arrival and the page's reaction to it.
        loop.queuePosts = true;
        controller.serverSource.Connect(&events, "test");
    }
    // Ends the page first, while the loop, the timer source and the vectors its callbacks write to
    // still exist.
    ~RconConfigTest() override { presenter.reset(); }

    CServerEntry& MakeCurrent(int kind, const char* ip = "10.0.0.1", std::string password = "secret") {
        CServerEntry e(registry, testsupport::Host(ip, 27015), 0, CServerUserData());
        e.State().SetGameKind(kind);
        e.State().infoTime = context.Now();
        // The password is set before the entry is added and made current, so the page's first look
        // at the server already finds access. Pass an empty password for a server without access.
        e.rconPassword = std::move(password);
        e.rconOldProtocol = 1;  // access without a challenge
        controller.GetCurrentServerList().AddServer(e);
        controller.SetCurrentServer(e, kServerChangeAll, nullptr);
        // Returns the controller's entry; changes to the local one would be lost from here on.
        return controller.GetCurrentServer();
    }
    CServerEntry& Current() { return controller.GetCurrentServer(); }
    CServerRconData& Rcon() { return Current().State().Rcon(); }

    RconConfigPresenter& Start() {
        RconConfigPresenter::Services s(controller, ui, loop, clock, timer100);
        // Without a master emplaced by the test the page gets a null pointer and has no source for
        // an external address.
        s.master = master ? &*master : nullptr;
        s.udpPort = [] { return kUdpPort; };
        s.sendLogMod = [this](std::string_view command) {
            logMod.emplace_back(command);
            return true;
        };
        s.localAddresses = [this] { return localAddresses; };
        s.send = [this](std::string_view command) { sent.emplace_back(command); };
        s.pin = [this]() -> CTimedCommandSequence::Send {
            return [this, server = Current().Address().Format()](std::string_view command) {
                pinned.push_back(server + " " + std::string(command));
            };
        };
        // The new page is built before the assignment destroys the old one, so for a moment both
        // exist. References from an earlier Start are dangling afterwards.
        presenter = std::make_unique<RconConfigPresenter>(std::move(s));
        presenter->Start();
        return *presenter;
    }
    // A console line of the current server, as the RCON flow adds it.
    void Reply(int kind, std::string text) {
        Rcon().AddLine(CServerLogLine(context.Now(), kind, std::move(text), kStateNone, 0), false);
    }
    // An RCON command line of the server's log: command is the text after
    // "rcon", first its name.
    void RconLogLine(std::string command, std::string name, bool fromStream = true, bool runPosted = true) {
        // The text is put together before command is moved into the event below; the other way
        // round it would lose the command.
        CServerLogLine line(context.Now(), RLK_LOG, "Rcon: \"rcon 1 \"***\" " + command + "\"", kStateNone, 0);
        line.event = std::make_unique<CLogEvent>();
        line.event->kind = LOGEVENT_RCON;
        // The flag marks a line that came in over the log stream. Without it the same text stands
        // for a line seen by another way, which the probe must not accept.
        line.event->flags = fromStream ? kEventFromLogStream : 0;
        line.event->args[0] = std::move(command);
        line.event->args[2] = std::move(name);
        Rcon().AddLine(line, false);
        // With runPosted false the page has seen the line but its posted reaction is still queued,
        // so a test can switch servers in between.
        if (runPosted) loop.RunPosted();
    }
    // Lets ms pass in ticks of the section's timers.
    void Pass(uint32_t ms) {
        // The clock moves before the timers fire, so they see the new time. The 100 ms source
        // fires after every tenth step of one call: Pass(200) fires it at 100 and 200 ms. The
        // count starts anew with each call, so Pass(40), Pass(10) and Pass(50) in a row do not
        // fire it at all.
        for (uint32_t t = 0; t < ms; t += 10) {
            clock.Advance(10);
            loop.FireTimers();
            if (t % 100 == 90) timer100.Fire(nullptr, 0, 0);
        }
        loop.RunPosted();
    }
    void Tick() {
        // Fires the 100 ms source without moving the clock, so a test can step the page on without
        // bringing a time-out closer.
        timer100.Fire(nullptr, 0, 0);
        loop.RunPosted();
    }
    std::vector<std::string> Boxes() {
        std::vector<std::string> out;
        // Takes ui.messages alone; boxes reported as errors are kept in ui.errors and have to be
        // checked there.
        for (const auto& m : ui.messages) out.push_back(m.text);
        return out;
    }
    // Empties the record as it returns it, so the next check sees just what was sent since.
    std::vector<std::string> TakeSent() { return std::exchange(sent, {}); }
    static std::string Str(unsigned id) { return CStringEx::LoadTranslated(id); }

    RconDataDef hl{};
    RconDataDef source{};
    RconDataDef q3{};
    viewtest::ManualEventLoop loop;
    CEventSource timer100{kEventTimer100};
    std::optional<FakeMaster> master;
    std::vector<uint32_t> localAddresses;
    std::vector<std::string> sent;
    std::vector<std::string> pinned;  // "server command" through the pinned send
    std::vector<std::string> logMod;
    EventRecorder events;
    std::unique_ptr<RconConfigPresenter> presenter;
};

TEST_F(RconConfigTest, StatusTextAndColourFollowTheStatusAndLeaveUnknownValues) {
    MakeCurrent(GameKind::HL);
    RconConfigPresenter& p = Start();
    const ColorRef black = MakeColorRef(0, 0, 0), green = MakeColorRef(0, 128, 0), red = MakeColorRef(128, 0, 0);
    const struct {
        int32_t status;
        int32_t count;
        std::string text;
        ColorRef color;
    } cases[] = {
        {kRconStatusUnknown, 0, "Unknown", black},   {kRconStatusOk, 1, "OK", green},
        {kRconStatusBadPassword, 3, "Bad Rcon (3)", red}, {kRconStatusBadChallenge, 2, "Bad Chal. (2)", red},
        {kRconStatusConnecting, 1, "Connecting", black}, {kRconStatusFailed, 1, "Failed", red},
        {7, 1, "Failed", red},  // unknown values leave the field
    };
    // The rows build on one another: the value 7 must come straight after the Failed row, because
    // its expected text and colour are the ones that row left in the form. The count appears in
    // brackets for the two refusals, so a bad password counted 3 times reads "Bad Rcon (3)", while
    // OK with a count of 1 stays "OK".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        Rcon().rconStatus = c.status;
        Rcon().rconStatusCount = c.count;
        controller.RefreshCurrentServer(kServerChangeRconStatus);
        EXPECT_EQ(p.Form().status, c.text);
        EXPECT_EQ(p.Form().statusColor, c.color);
    }
    // Changes of other parts leave the form alone.
    Rcon().rconStatus = kRconStatusOk;
    // The status is now OK but is announced as a change of the players, so the form keeps the
    // "Failed" of the last row.
    controller.RefreshCurrentServer(kServerChangePlayers);
    EXPECT_EQ(p.Form().status, "Failed");
}

TEST_F(RconConfigTest, EnabledButtonsFollowProtocolAccessAndMultiRcon) {
    // Read against each other, the rows show what each button depends on. Without a password map
    // change and properties remain; with one, Test comes on, and Try All needs multi RCON too.
    // Source loses the map change box but keeps Get Log, Quake 3 loses both, and a game without
    // RCON has nothing even with a password.
    const struct {
        int kind;
        const char* password;
        bool multi;
        bool test, tryAll, getLog, mapChange, properties;
    } cases[] = {
        {GameKind::HL, "", true, false, false, false, true, true},          // no access
        {GameKind::HL, "pw", false, true, false, true, true, true},         // Half-Life
        {GameKind::HL, "pw", true, true, true, true, true, true},           // with multi RCON
        {GameKind::HL2, "pw", false, true, false, true, false, true},       // Source
        {GameKind::Q3, "pw", false, true, false, false, false, true},       // other protocols
        {GameKind::UT, "pw", true, false, false, false, false, false},      // no RCON at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " '" << c.password << "'");
        CServerEntry& e = MakeCurrent(c.kind, "10.0.0.1", c.password);
        // Set on the controller's entry before Start, because the form is read right after it with
        // no change announced in between.
        e.multiRconEnabled = c.multi ? 1 : 0;
        RconConfigPresenter& p = Start();
        const RconConfigForm& f = p.Form();
        EXPECT_EQ(f.testEnabled, c.test);
        EXPECT_EQ(f.tryAllEnabled, c.tryAll);
        EXPECT_EQ(f.getLogEnabled, c.getLog);
        EXPECT_EQ(f.mapChangeEnabled, c.mapChange);
        EXPECT_EQ(f.propertiesEnabled, c.properties);
        EXPECT_EQ(f.logCaption, "Get Log (Internet)");
        EXPECT_EQ(f.lanCaption, "Get Log (LAN)");
    }
    // The current server is still the last row's, the game without RCON. Its captions change all
    // the same: they follow the lm_port rule and not the enabled state of the buttons.
    Current().State().rules.Add("lm_port", "27999");
    controller.RefreshCurrentServer(kServerChangeRules | kServerChangeInfo);
    EXPECT_EQ(presenter->Form().logCaption, "Get Log (LM)");
    EXPECT_EQ(presenter->Form().lanCaption, "Get Log (LM II)");
}

TEST_F(RconConfigTest, EveryKeystrokeStoresThePasswordAndHideOffEmptiesIt) {
    CServerEntry& e = MakeCurrent(GameKind::HL, "10.0.0.1", "");
    e.rconHide = 1;
    RconConfigPresenter& p = Start();
    // Drops the events of making the server current, so the counts below start from the first
    // keystroke.
    events.events.clear();
    for (const char* text : {"s", "se", "sec"}) {
        p.PasswordEdited(text);
        EXPECT_EQ(Current().rconPassword, text);
    }
    const EventRecorder::Event stored{kEventServer, kServerChangeRconSettings | kServerChangeRconText};
    // Three keystrokes give three events: each one stores and announces at once, with no gathering
    // of changes.
    EXPECT_EQ(events.events, std::vector<EventRecorder::Event>(3, stored));

    p.SaveClicked(true);
    EXPECT_EQ(Current().rconSave, 1);
    // Switching hide off clears the password both in the form and in the server's entry, so a
    // hidden password cannot be made readable by unticking the box.
    p.HideClicked(false);
    EXPECT_EQ(p.Form().password, "");
    EXPECT_EQ(Current().rconPassword, "");
    EXPECT_EQ(Current().rconHide, 0);
    // Three keystrokes, one save and one hide: 3 + 1 + 1 = 5.
    EXPECT_EQ(events.events.size(), 5u);

    events.events.clear();
    p.AutoUpdateClicked(true);
    EXPECT_EQ(Current().rconAutoUpdateStatus, 1);
    EXPECT_EQ(events.events, (std::vector<EventRecorder::Event>{{kEventServer, kServerChangeRconSettings}}));
    p.MapChangeClicked(false);
    // The read falls back to 1, so a 0 proves that the setting was really written.
    EXPECT_EQ(CRegistrySettings::ReadDword("Settings", "RconLogaddressMapchange", 1), 0u);
    p.Test();
    EXPECT_EQ(TakeSent(), std::vector<std::string>{"/test"});
}

class TryAllTest : public RconConfigTest {
protected:
    RconConfigPresenter& StartWithPairs() {
        CServerEntry& e = MakeCurrent(GameKind::HL);
        e.multiRconEnabled = 1;
        // The first of each pair is the password tried. The server's own, "secret", is in none of
        // them, so a test can tell a restored password from a tried one.
        e.multiRcon = {{"one", "a"}, {"two", "b"}, {"three", "c"}};
        return Start();
    }
};

// One tick does two things: it judges the answer to the pair in hand and, if that was refused,
// stores and tests the next. Pair "one" is refused, the following tick sends "two", and the tick
// after its OK ends the run. The third pair is not tried.
TEST_F(TryAllTest, TestsPairsInTurnAndKeepsTheRightOne) {
    RconConfigPresenter& p = StartWithPairs();
    p.TryAll();
    Tick();
    EXPECT_EQ(Current().rconPassword, "one");
    EXPECT_EQ(TakeSent(), std::vector<std::string>{"/test"});
    Rcon().SetAnswerType(kRconStatusBadPassword);
    Tick();
    EXPECT_EQ(Current().rconPassword, "two");
    EXPECT_EQ(TakeSent(), std::vector<std::string>{"/test"});
    Rcon().SetAnswerType(kRconStatusOk);
    Tick();
    EXPECT_FALSE(p.IsTryingAll());
    // The right password stays in the entry; "secret" is not put back after a success.
    EXPECT_EQ(Current().rconPassword, "two");
    EXPECT_EQ(Boxes(), std::vector<std::string>{"OK"});
    EXPECT_TRUE(TakeSent().empty());
    // Idle: the next tick lets go of the timer.
    EXPECT_FALSE(timer100.IsConnected(presenter.get()));
}

TEST_F(TryAllTest, NoneRightRestoresThePasswordEvenWhenTheStatusOnlyRepeats) {
    RconConfigPresenter& p = StartWithPairs();
    // Already refused: each wrong pair only counts the status up.
    Rcon().SetAnswerType(kRconStatusBadPassword);
    // The status is a refusal before the first pair goes out, so it has the same value after each
    // answer. Waiting for the status to change would end in a time-out here; the run has to notice
    // the rising count.
    p.TryAll();
    for (const char* pair : {"one", "two", "three"}) {
        Tick();
        EXPECT_EQ(Current().rconPassword, pair);
        Rcon().SetAnswerType(kRconStatusBadPassword);
    }
    // The three ticks above each sent a pair. This fourth one finds the last refused and no pair
    // left, so it restores "secret" and reports.
    Tick();
    // Nothing was taken from the record during the run, so this is the total: one test for each
    // pair.
    EXPECT_EQ(sent.size(), 3u);
    EXPECT_FALSE(p.IsTryingAll());
    EXPECT_EQ(Current().rconPassword, "secret");
    EXPECT_EQ(Boxes(), std::vector<std::string>{Str(61320)});
}

TEST_F(TryAllTest, NoAnswerWithinTwoSecondsTimesOut) {
    RconConfigPresenter& p = StartWithPairs();
    p.TryAll();
    Tick();
    // The last 100 ms tick in here comes exactly 2000 ms after the pair went out, and that still
    // counts as in time. The ticks at 2100 and 2200 ms are past the limit.
    Pass(2000);
    EXPECT_TRUE(p.IsTryingAll());
    Pass(200);
    EXPECT_FALSE(p.IsTryingAll());
    EXPECT_EQ(Current().rconPassword, "secret");
    EXPECT_EQ(Boxes(), std::vector<std::string>{"ERROR: Timeout"});
}

// Try All belongs to the server it started on: once another one is current
// it stops without a word, the first gets its own password back, and the
// other keeps its own.
TEST_F(TryAllTest, AnotherServerMadeCurrentStopsItAndEachKeepsItsPassword) {
    RconConfigPresenter& p = StartWithPairs();
    p.TryAll();
    Tick();
    ASSERT_EQ(Current().rconPassword, "one");
    ASSERT_EQ(TakeSent(), std::vector<std::string>{"/test"});

    // Made current with no sender named, so the page hears of the switch and stops at once,
    // without waiting for a tick.
    MakeCurrent(GameKind::HL, "10.0.0.2", "bpass");
    EXPECT_FALSE(p.IsTryingAll());
    // Looked up after the second server was added to the list, and read through again further down
    // to see later changes of the entry.
    const CServerEntry* first = controller.GetCurrentServerList().FindServer(Ip("10.0.0.1"), 27015);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->rconPassword, "secret");
    // Giving the password back must not cost the entry its list of pairs.
    EXPECT_EQ(first->multiRcon.size(), 3u);
    // Well past the two seconds, so a run that had merely gone quiet would show its time-out box
    // here.
    Pass(3000);
    EXPECT_EQ(Current().rconPassword, "bpass");
    EXPECT_EQ(first->rconPassword, "secret");
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_FALSE(timer100.IsConnected(presenter.get()));

    // Started again on the second server, it tries that one's pairs.
    Current().multiRconEnabled = 1;
    // A single pair with a name of its own: had the page kept the first server's pairs, "one"
    // would be tried instead.
    Current().multiRcon = {{"b1", "x"}};
    p.TryAll();
    Tick();
    EXPECT_EQ(Current().rconPassword, "b1");
    Rcon().SetAnswerType(kRconStatusOk);
    Tick();
    EXPECT_EQ(Boxes(), std::vector<std::string>{"OK"});
    EXPECT_EQ(Current().rconPassword, "b1");
    EXPECT_EQ(first->rconPassword, "secret");
}

// Once Try All's server is no longer current, its password goes back only
// while its list entry still holds the pair tried: a password set there
// since is the user's and stays.
TEST_F(TryAllTest, APasswordSetSinceOnTheServerTriedIsKept) {
    RconConfigPresenter& p = StartWithPairs();
    p.TryAll();
    Tick();
    ASSERT_EQ(Current().rconPassword, "one");
    TakeSent();
    // Another server made current by the page itself: it hears nothing of it.
    CServerEntry other(registry, testsupport::Host("10.0.0.2", 27015), 0, CServerUserData());
    controller.GetCurrentServerList().AddServer(other);
    // The page is passed as the sender of the change, which keeps it from being told. The run thus
    // still believes in its server until the next tick.
    controller.SetCurrentServer(other, kServerChangeAll, presenter.get());
    ASSERT_TRUE(p.IsTryingAll());

    const CServerEntry* first = controller.GetCurrentServerList().FindServer(Ip("10.0.0.1"), 27015);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->rconPassword, "one");
    // A copy is edited and handed to UpdateServer, as a change made elsewhere in the program would
    // be. The pointer first then shows the list's entry with the new password.
    CServerEntry edited = *first;
    edited.rconPassword = "mine";
    controller.UpdateServer(edited, kServerChangeEntry, nullptr);
    // The next tick finds the other server current and stops.
    Tick();
    EXPECT_FALSE(p.IsTryingAll());
    // The entry holds "mine" and no longer the pair "one", so "secret" is not written over it.
    EXPECT_EQ(first->rconPassword, "mine");
    // The other server was made without a password, and neither "one" nor "secret" may end up
    // there.
    EXPECT_EQ(Current().rconPassword, "");
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(TakeSent().empty());
}

// Follows one whole probe: ask for the log state, add this machine's address, echo a marked line
// into the log, remove the address again, then wait for that line to come in over the log stream.
// Only its arrival proves the address reachable, and the address is then added for good.
TEST_F(RconConfigTest, HalfLifeLanLogProbesLoopbackAndTakesOnlyTheProbedEndpoint) {
    MakeCurrent(GameKind::HL, "127.0.0.1");
    RconConfigPresenter& p = Start();
    p.GetLog(true);
    EXPECT_EQ(TakeSent(), std::vector<std::string>{"log"});
    Reply(RLK_LOG_STATE, "Server logging data to file logs/L0101000.log\n");
    // Nothing goes out while the server's line is being announced.
    EXPECT_TRUE(sent.empty());
    loop.RunPosted();
    // The server has not been marked as logging, so logging is switched on first; without a
    // running log the echo would not be sent anywhere.
    EXPECT_EQ(TakeSent(), (std::vector<std::string>{"log on", "logaddress_add 127.0.0.1 27960"}));
    // The steps of the probe are 50 ms apart. At 40 ms nothing is due, at 50 the echo goes out,
    // and at 100 the address is removed.
    Pass(40);
    EXPECT_TRUE(sent.empty());
    Pass(10);
    EXPECT_EQ(TakeSent(), std::vector<std::string>{"echo QVOX: logaddress 127.0.0.1:27960"});
    Pass(50);
    EXPECT_EQ(TakeSent(), std::vector<std::string>{"logaddress_del 127.0.0.1 27960"});
    // All commands are out, but the procedure is still waiting: the removal does not end the
    // probe.
    EXPECT_EQ(p.GetLogState(), RconConfigPresenter::kLogProbe);

    // Another endpoint, or the right one outside the log stream: ignored.
    RconLogLine("echo QVOX: logaddress 10.9.9.9:27960", "echo");
    RconLogLine("echo QVOX: logaddress 127.0.0.1:27960", "echo", false);
    EXPECT_EQ(p.GetLogState(), RconConfigPresenter::kLogProbe);
    EXPECT_TRUE(sent.empty());

    // The endpoint is one that was probed and the line came from the log stream. Both are needed;
    // each line above failed one of the two.
    RconLogLine("echo QVOX: logaddress 127.0.0.1:27960", "echo");
    EXPECT_EQ(p.GetLogState(), RconConfigPresenter::kLogIdle);
    EXPECT_EQ(TakeSent(), std::vector<std::string>{"logaddress_add 127.0.0.1 27960"});
    // Stored on the server as well, with the port this program listens on.
    EXPECT_EQ(Rcon().logAddress, CEndpoint(Ip("127.0.0.1"), kUdpPort));
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Successful receiving server log!"});
}

// The log procedure belongs to the server it started on: made current,
// another server gets nothing of it and no box says anything about the server
// left, wherever the procedure stood; a log address the probe gave that
// server is still taken back there.
TEST_F(RconConfigTest, AServerSwitchEndsTheLogProcedureQuietlyAndTakesTheProbeBackOnTheServerProbed) {
    // The order matters: the set-up below compares points with >=, so a later point must have run
    // through the earlier ones.
    enum Point { kAwaitingLogState, kProbeAboutToStart, kMidProbe, kProbeSeen };
    const struct {
        const char* name;
        Point at;
        std::vector<std::string> takenBack;
    } cases[] = {
        {"waiting for the answer to log", kAwaitingLogState, {}},
        {"the answer handled, the probe not yet sent", kProbeAboutToStart, {}},
        {"between the probe's add and its echo", kMidProbe, {"127.0.0.1:27015 logaddress_del 127.0.0.1 27960"}},
        {"the probe seen, the address not yet stored", kProbeSeen, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All rounds share one controller and one set of records, so whatever an earlier round
        // left is cleared first.
        ui.messages.clear();
        pinned.clear();
        MakeCurrent(GameKind::HL, "127.0.0.1");
        Rcon().logAddress = {};
        RconConfigPresenter& p = Start();
        p.GetLog(true);
        if (c.at != kAwaitingLogState) Reply(RLK_LOG_STATE, "Server logging data to file logs/L0101000.log\n");
        if (c.at >= kMidProbe) loop.RunPosted();
        if (c.at == kProbeSeen) {
            Pass(100);
            // The reaction to the echo stays queued, so the switch below falls between seeing the
            // probe and storing its address.
            RconLogLine("echo QVOX: logaddress 127.0.0.1:27960", "echo", true, false);
        }
        // Drops what went to the first server while it was current; the later check is about the
        // second server alone.
        TakeSent();

        MakeCurrent(GameKind::HL, "10.0.0.2", "bpass");
        // Work posted before the switch runs now and has to notice that its server is no longer
        // the current one.
        loop.RunPosted();
        EXPECT_EQ(p.GetLogState(), RconConfigPresenter::kLogIdle);
        Pass(10);
        EXPECT_EQ(pinned, c.takenBack);
        // Long enough for any state's time-out, which would show as a box, and for a second
        // removal, which would show in pinned.
        Pass(RconConfigPresenter::kLogTimeoutMs + 500);
        EXPECT_TRUE(TakeSent().empty()) << "nothing went to the new current server";
        EXPECT_EQ(pinned, c.takenBack) << "taken back once";
        EXPECT_TRUE(Boxes().empty());
        EXPECT_FALSE(timer100.IsConnected(presenter.get()));
        const CServerEntry* probed = controller.GetCurrentServerList().FindServer(Ip("127.0.0.1"), 27015);
        ASSERT_NE(probed, nullptr);
        EXPECT_FALSE(probed->State().Rcon().logAddress.IsValid());
        // The second server must not be given the address that was proved for the first.
        EXPECT_FALSE(Rcon().logAddress.IsValid());
    }
}

TEST_F(RconConfigTest, SourceProbesTheQuotedFormWithoutPauses) {
    MakeCurrent(GameKind::HL2, "127.0.0.1");
    RconConfigPresenter& p = Start();
    // Marked as logging already, so "log on" is missing from the commands below, unlike in the
    // Half-Life test.
    Rcon().logging = 1;
    p.GetLog(true);
    Reply(RLK_LOG_STATE, "Server logging enabled.\n");
    loop.RunPosted();
    // The clock has not moved since GetLog: add and remove go out together, with no echo between
    // them.
    EXPECT_EQ(TakeSent(), (std::vector<std::string>{"log", "logaddress_add \"127.0.0.1:27960\"",
                                                    "logaddress_del \"127.0.0.1:27960\""}));
    // Here the server's own log line about the logaddress_add command serves as the proof, so
    // there is no need for an echo. As before, another endpoint does not count.
    RconLogLine("rcon logaddress_add \"10.9.9.9:27960\"", "logaddress_add");
    EXPECT_EQ(p.GetLogState(), RconConfigPresenter::kLogProbe);
    RconLogLine("rcon logaddress_add \"127.0.0.1:27960\"", "logaddress_add");
    EXPECT_EQ(TakeSent(), std::vector<std::string>{"logaddress_add \"127.0.0.1:27960\""});
    EXPECT_EQ(Boxes(), std::vector<std::string>{Str(162)});
}

TEST_F(RconConfigTest, CandidatesOfTheLanAndOfTheInternet) {
    // A server elsewhere on the network: every address of this machine.
    localAddresses = {Ip("192.168.1.5"), Ip("10.1.2.3")};
    MakeCurrent(GameKind::HL, "192.168.1.20");
    RconConfigPresenter& p = Start();
    p.GetLog(true);
    Reply(RLK_LOG_STATE, "Server logging data to file x\n");
    loop.RunPosted();
    // The order is that of the local addresses, each joined with this program's UDP port.
    EXPECT_EQ(p.Candidates(),
              (std::vector<CEndpoint>{{Ip("192.168.1.5"), kUdpPort}, {Ip("10.1.2.3"), kUdpPort}}));

    // The Internet: the external address, and its own port when it differs.
    for (const uint16_t externalPort : {kUdpPort, uint16_t(30000)}) {
        // A fresh master for each round: its request count starts at 0 and it does not know the
        // external address yet.
        master.emplace();
        Start().GetLog(false);
        EXPECT_EQ(master->requests, 1);
        TakeSent();
        Pass(1000);
        EXPECT_EQ(master->requests, 2);  // asked again after a second
        master->external = {Ip("203.0.113.7"), externalPort};
        // The address is known now, so this tick moves on to asking for the log state.
        Tick();
        EXPECT_EQ(sent.back(), "log");
        Reply(RLK_LOG_STATE, "Server logging data to file x\n");
        loop.RunPosted();
        std::vector<CEndpoint> expected{{Ip("203.0.113.7"), kUdpPort}};
        if (externalPort != kUdpPort) expected.emplace_back(Ip("203.0.113.7"), externalPort);
        EXPECT_EQ(presenter->Candidates(), expected);
    }
}

TEST_F(RconConfigTest, EachStateEndsWithItsOwnTimeoutText) {
    const struct {
        const char* name;
        bool lan;
        bool answerLog;
        bool logMod;
        unsigned text;
    } cases[] = {
        {"no answer to log", true, false, false, 61315},
        {"no external address", false, false, false, 61316},
        {"no probe came back", true, true, false, 61317},
        {"no LogMod key", true, false, true, 61317},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui.messages.clear();
        MakeCurrent(GameKind::HL, "127.0.0.1");
        // The rule must be there before GetLog, which then takes the LogMod way and waits for a
        // key instead of a log state.
        if (c.logMod) Current().State().rules.Add("lm_port", "27999");
        RconConfigPresenter& p = Start();
        p.GetLog(c.lan);
        if (c.answerLog) {
            Reply(RLK_LOG_STATE, "Server logging data to file x\n");
            loop.RunPosted();
        }
        // No time has passed since the state under test began, so the same two steps fit every
        // row: still running at 3000 ms, over by 3200.
        Pass(3000);
        EXPECT_NE(p.GetLogState(), RconConfigPresenter::kLogIdle);
        Pass(200);
        EXPECT_EQ(p.GetLogState(), RconConfigPresenter::kLogIdle);
        EXPECT_EQ(Boxes(), std::vector<std::string>{Str(c.text)});
    }
}

TEST_F(RconConfigTest, RefusedPasswordAndMissingAddressesEndTheLog) {
    MakeCurrent(GameKind::HL, "127.0.0.1");
    RconConfigPresenter& p = Start();
    p.GetLog(true);
    Reply(RLK_BAD_PASSWORD, "Bad rcon_password.\n");
    // The procedure ends inside the handling of the answer; the box follows once posted work runs,
    // so no dialog opens while the line is still being announced.
    EXPECT_EQ(p.GetLogState(), RconConfigPresenter::kLogIdle);
    EXPECT_TRUE(ui.messages.empty());  // not from inside the answer
    loop.RunPosted();
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Bad Rcon Password"});

    MakeCurrent(GameKind::HL, "192.168.1.20");
    Start().GetLog(true);
    Reply(RLK_LOG_STATE, "Server logging data to file x\n");
    loop.RunPosted();
    // The fixture has no local addresses unless a test sets some, and this server is not on
    // loopback. No candidate is left, which is reported as an error box, not as a message.
    EXPECT_EQ(ui.errors, std::vector<std::string>{Str(165)});
    EXPECT_EQ(presenter->GetLogState(), RconConfigPresenter::kLogIdle);

    // Other games never start.
    MakeCurrent(GameKind::Q3, "127.0.0.1");
    // Clears the earlier commands so that the empty record below speaks for the Quake 3 server
    // alone.
    TakeSent();
    Start().GetLog(true);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(presenter->GetLogState(), RconConfigPresenter::kLogIdle);
}

TEST_F(RconConfigTest, LogModKeyReachesThePluginsPort) {
    // The plug-in's port: a UDP socket of the test on 127.0.0.1.
    const int peer = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(peer, 0);
    // The port stays 0, so the system picks a free one at bind; getsockname then reads it back
    // into the same structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(peer, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // A datagram that gets lost then fails the test after ten seconds instead of blocking it for
    // good.
    timeval wait{10, 0};
    setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

    MakeCurrent(GameKind::HL, "127.0.0.1");
    // The socket address holds the port in network byte order, while the rule is plain decimal
    // text.
    Current().State().rules.Add("lm_port", std::to_string(ntohs(address.sin_port)));
    RconConfigPresenter& p = Start();
    p.GetLog(true);
    // The number at the end is this program's UDP port, where the plug-in is to send the log.
    EXPECT_EQ(TakeSent(), std::vector<std::string>{"logmod addtmp 1 logfwd 27960"});
    Reply(RLK_REPLY, "[LogMod] EnableLog: 42\n");
    EXPECT_TRUE(logMod.empty());
    loop.RunPosted();
    ASSERT_EQ(logMod, std::vector<std::string>{"Key 42"});
    // The key is out, but the procedure ends only with the plug-in's confirmation, which has to
    // come as a console line.
    EXPECT_EQ(p.GetLogState(), RconConfigPresenter::kLogModConfirm);

    // The command as the application's LogMod send puts it on the wire.
    const std::optional<CEndpoint> target = LogModTarget(Current().State(), true);
    // The target comes from the server's address and its lm_port rule, so the datagram below
    // arrives at the test's own socket only if both were read correctly.
    ASSERT_TRUE(target);
    const std::string datagram = LogModDatagram(logMod[0]);
    const int out = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in to = target->ToSockAddr();
    ASSERT_EQ(sendto(out, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
              ssize_t(datagram.size()));
    char buffer[64];
    const ssize_t got = recv(peer, buffer, sizeof buffer, 0);
    close(out);
    close(peer);
    // A failed recv returns -1; the max turns that into an empty string, so the comparison fails
    // instead of reading with a huge length. The last hex escape ends before the L because L is no
    // hex digit.
    EXPECT_EQ(std::string(buffer, size_t(std::max<ssize_t>(got, 0))), "\xff\xff\xff\xffLogMod: Key 42");

    Reply(RLK_REPLY, "[LogMod] Successful receiving log\n");
    loop.RunPosted();
    EXPECT_EQ(p.GetLogState(), RconConfigPresenter::kLogIdle);
    EXPECT_EQ(Boxes(), std::vector<std::string>{Str(162)});
}

}  // namespace
