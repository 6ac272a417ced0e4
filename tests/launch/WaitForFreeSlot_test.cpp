// The wait before joining: fresh data, the connect password over RCON or
// from the user, and a free slot, on a manual clock and a real controller.
#include "launch/WaitForFreeSlot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/controller/ControllerTestSupport.h"
#include "model/ServerChange.h"

namespace {

using controllertest::EventRecorder;
using testsupport::Host;

// The fixture is the machine's window as well as its host: it passes itself to CWaitForFreeSlot,
// so Show, AskPassword and CloseWithOk record what the machine wants. A test fills the current
// entry with Answer, builds and starts the machine with Start, then drives it with Tick,
// ServerEvent or SetCurrentServer and checks the state and counters. Answer writes the entry
// without firing anything, so the machine notices it at the next event or at Start. Time stands
// still until a test advances the clock.
class WaitForFreeSlotTest : public controllertest::ControllerFixture, public IWaitForFreeSlotWindow {
protected:
    WaitForFreeSlotTest() {
        // Q3 has an rcon dialect in all these tests, so it is the entry's rconPassword that
        // decides whether the connect password is asked for over RCON.
        games.defs[GameKind::Q3].RconData = &rconDialect;
        CServerEntry entry(registry, Host("127.0.0.1", 27960), 0, CServerUserData());
        entry.State().SetGameKind(GameKind::Q3);
        controller.SetCurrentServer(entry, kServerChangeAll, nullptr);
    }

    CServerEntry& Current() { return controller.GetCurrentServer(); }
    // An answer that arrived now.
    void Answer(uint16_t players, uint16_t maxPlayers, bool password = false, uint16_t reserved = 0) {
        CServerState& state = Current().State();
        state.info.name = "Arena <b>";
        state.info.map = "q3dm17";
        state.info.players = players;
        state.info.maxPlayers = maxPlayers;
        state.info.reservedSlots = reserved;
        state.info.password = password ? 1 : 0;
        // Freshness is measured from this stamp, so a test that advances the clock far enough has
        // to answer again before the data counts.
        state.infoTime = clock.NowMs1601();
    }
    void Start() {
        WaitForFreeSlotServices services(clock, controller, timer100);
        services.sendRcon = [this](CServerEntry& entry, std::string_view command) {
            // The address is recorded with the command, so a test also sees which server was
            // asked.
            sent.push_back(entry.GetAddressText(false, true) + " " + std::string(command));
            return sendResult;
        };
        // When a test calls Start again, the new machine is built first and the assignment then
        // destroys the old one, so a single machine is left before Start runs.
        machine = std::make_unique<CWaitForFreeSlot>(services, *this);
        machine->Start();
    }
    void Tick() { timer100.Fire(nullptr, 0, 0); }
    void ServerEvent(uint32_t mask) { controller.serverSource.Fire(nullptr, intptr_t(mask), 0); }
    int State() const { return machine->GetState(); }

    void Show(const WaitForFreeSlotTexts& texts) override {
        shown = texts;
        ++shows;
    }
    void AskPassword() override { ++asks; }
    void CloseWithOk() override { ++closes; }

    const RconDataDef rconDialect{"Q", RconProtocol::Q3, 0, nullptr, 0, {}};
    CEventSource timer100{kEventTimer100};
    // Declared after timer100, so it is destroyed first, while the event source it connects to
    // still exists.
    std::unique_ptr<CWaitForFreeSlot> machine;
    std::vector<std::string> sent;
    RconSendResult sendResult = RCON_SENT;
    WaitForFreeSlotTexts shown;
    int shows = 0;
    int asks = 0;
    int closes = 0;
};

TEST_F(WaitForFreeSlotTest, FullServerWaitsUntilAnAnswerShowsAFreeSlot) {
    Start();
    EXPECT_EQ(State(), CWaitForFreeSlot::kStateWaitingForData);
    EXPECT_FALSE(shown.connectEnabled);
    EXPECT_EQ(shown.name, "-");
    EXPECT_EQ(shown.map, "-");
    EXPECT_EQ(shown.players, "-");
    EXPECT_EQ(shown.status, "Waiting for server data");

    // 61,000 ms is one minute and one second, hence "01:01" below. The answer comes after the
    // advance so that its stamp is current.
    clock.Advance(61'000);
    Answer(16, 16);
    Tick();
    EXPECT_EQ(State(), CWaitForFreeSlot::kStateWaitingForSlot);
    EXPECT_TRUE(shown.connectEnabled);
    EXPECT_EQ(shown.time, "01:01");
    EXPECT_EQ(shown.name, "Arena <b>");
    EXPECT_EQ(shown.map, "q3dm17");
    EXPECT_EQ(shown.players, Current().GetPlayersText());
    EXPECT_EQ(shown.status, "Waiting for free slot");
    EXPECT_TRUE(sent.empty());
    // With 16 of 16 players no slot is free, and repeated ticks over the same data must not close
    // the window.
    for (int i = 0; i < 3; ++i) Tick();
    EXPECT_EQ(closes, 0);

    Answer(15, 16);
    // No tick follows the new answer: the controller's event alone must be enough to find the free
    // slot (16 - 15 = 1).
    ServerEvent(kServerChangeInfo);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(machine->IsClosed());
    // Closed: neither the timer nor the controller reaches it any more.
    const int showsAtClose = shows;
    Tick();
    ServerEvent(kServerChangeAll);
    EXPECT_EQ(shows, showsAtClose);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(machine->IsConnectedTo(timer100));
    EXPECT_FALSE(machine->IsConnectedTo(controller.serverSource));
}

TEST_F(WaitForFreeSlotTest, AnotherCurrentServerStartsTheWaitOver) {
    Start();
    clock.Advance(30'000);
    Answer(16, 16);
    Tick();
    EXPECT_EQ(State(), CWaitForFreeSlot::kStateWaitingForSlot);
    EXPECT_EQ(shown.time, "00:30");

    // A link handed over meanwhile makes another server current.
    CServerEntry other(registry, Host("127.0.0.2", 27961), 0, CServerUserData());
    other.State().SetGameKind(GameKind::Q3);
    // This call fires the server event itself, so the state, the clock text and the name are back
    // at their start values without a tick.
    controller.SetCurrentServer(other, kServerChangeAll, nullptr);
    EXPECT_EQ(State(), CWaitForFreeSlot::kStateWaitingForData);
    EXPECT_EQ(shown.time, "00:00");
    EXPECT_EQ(shown.name, "-");
    // Its own checks: the password the first one did not need.
    Answer(3, 16, true);
    Tick();
    EXPECT_EQ(State(), CWaitForFreeSlot::kStateAskingPassword);
    EXPECT_EQ(asks, 1);
    EXPECT_EQ(closes, 0);
}

TEST_F(WaitForFreeSlotTest, StaleDataDoesNotCount) {
    Answer(1, 16);
    // One millisecond past the limit, so data that would otherwise offer 15 free slots must not
    // close the window.
    clock.Advance(CWaitForFreeSlot::kFreshDataMs + 1);
    Start();
    EXPECT_EQ(State(), CWaitForFreeSlot::kStateWaitingForData);
    EXPECT_TRUE(shown.connectEnabled);  // it did answer once
    EXPECT_EQ(closes, 0);
    Answer(1, 16);
    Tick();
    EXPECT_EQ(closes, 1);
}

TEST_F(WaitForFreeSlotTest, FreeSlotsCountPlayersAndReservedSlotsSigned) {
    struct Case {
        // The free count is maxPlayers - players - reserved, and it must be computed signed. For
        // {-1, 3, 1, 2} it is 2 - 1 - 3 = -2, which unsigned arithmetic would turn into a huge
        // number of free slots. An override of -1 means none is set; 70000 does not fit in 16 bits
        // and must not wrap to a small value.
        int32_t override;
        uint16_t serverReserved;
        uint16_t players;
        uint16_t maxPlayers;
        bool closes;
    };
    const Case cases[] = {
        {2, 0, 14, 16, false},      // the override takes the last two slots
        {-1, 0, 14, 16, true},      // the server's own value
        {-1, 2, 14, 16, false},
        {-1, 3, 1, 2, false},       // more reserved than slots
        {-1, 0, 20, 16, false},     // more players than slots
        {70000, 0, 0, 16, false},   // an override beyond any count
        {0, 5, 15, 16, true},       // override 0 beats the server's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.override << " " << c.serverReserved << " " << c.players << "/"
                                        << c.maxPlayers);
        Current().reservedSlots = c.override;
        Answer(c.players, c.maxPlayers, false, c.serverReserved);
        // Reset before Start, because Start already runs the checks and may close the window at
        // once.
        closes = 0;
        Start();
        // The state is the same in both outcomes: closing happens from the slot wait, so closes is
        // what tells the cases apart.
        EXPECT_EQ(State(), CWaitForFreeSlot::kStateWaitingForSlot);
        EXPECT_EQ(closes, c.closes ? 1 : 0);
    }
}

TEST_F(WaitForFreeSlotTest, MissingPasswordWithoutRconAsksTheUserOnce) {
    Start();
    Answer(3, 16, true);
    Tick();
    // 1, 2 and 3 within the one event that first saw fresh data.
    EXPECT_EQ(State(), CWaitForFreeSlot::kStateAskingPassword);
    EXPECT_EQ(asks, 1);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(shown.status, "No password specified. Enter password and press connect.");
    // Later ticks, even five seconds on, must not open the question a second time.
    Tick();
    clock.Advance(5000);
    Tick();
    EXPECT_EQ(asks, 1);

    // A password that arrives while the user is asked leaves the choice to
    // the user.
    CServerEntry withPassword = Current();
    withPassword.password = "late";
    controller.SetCurrentServer(withPassword, kServerChangeEntry, nullptr);
    EXPECT_EQ(State(), CWaitForFreeSlot::kStateAskingPassword);
    EXPECT_EQ(shown.password, "late");
    EXPECT_EQ(closes, 0);

    EventRecorder others;
    // Connected this late so that the recorder sees just the event that SetPassword causes, not
    // those of the setup above.
    controller.serverSource.Connect(&others, "test");
    const int showsBefore = shows;
    machine->SetPassword("typed");
    EXPECT_EQ(Current().password, "typed");
    EXPECT_EQ(others.events, (std::vector<EventRecorder::Event>{{kEventServer, kServerChangeEntry}}));
    // The machine does not redraw on the change it made itself; the typed password is shown with
    // the next tick.
    EXPECT_EQ(shows, showsBefore);
    Tick();
    EXPECT_EQ(shown.password, "typed");
    EXPECT_EQ(closes, 0);
}

TEST_F(WaitForFreeSlotTest, KnownPasswordSkipsTheQuestion) {
    Current().password = "known";
    Answer(3, 16, true);
    // Start alone runs through every check here: fresh data, a password already known and 16 - 3 =
    // 13 free slots.
    Start();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(asks, 0);
    EXPECT_EQ(closes, 1);
}

TEST_F(WaitForFreeSlotTest, RconDetectsThePasswordOrGivesUpAfterASecond) {
    Current().rconPassword = "secret";
    Answer(3, 16, true);
    Start();
    EXPECT_EQ(sent, (std::vector<std::string>{"127.0.0.1:27960 /connectpassword"}));
    EXPECT_EQ(State(), CWaitForFreeSlot::kStateDetectingPassword);
    EXPECT_EQ(shown.status, "Trying to detect connect password via rcon");
    clock.Advance(CWaitForFreeSlot::kRconAnswerMs - 1);
    // Answered again so that the data stays fresh and the RCON time limit is the one thing under
    // test.
    Answer(3, 16, true);
    Tick();
    EXPECT_EQ(State(), CWaitForFreeSlot::kStateDetectingPassword);
    // Brings the wait to exactly kRconAnswerMs, which already counts as expired.
    clock.Advance(1);
    Tick();
    EXPECT_EQ(State(), CWaitForFreeSlot::kStateAskingPassword);
    EXPECT_EQ(asks, 1);
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(WaitForFreeSlotTest, RconAnswerWithThePasswordGoesOnToTheSlot) {
    Current().rconPassword = "secret";
    Answer(3, 16, true);
    Start();
    ASSERT_EQ(State(), CWaitForFreeSlot::kStateDetectingPassword);
    // A copy keeps the fresh info of the current entry, so the password is the only difference
    // when it is set back. The change event then carries the machine past the slot check without a
    // tick.
    CServerEntry answered = Current();
    answered.password = "fromrcon";
    controller.SetCurrentServer(answered, kServerChangeEntry, nullptr);
    EXPECT_EQ(asks, 0);
    EXPECT_EQ(closes, 1);
}

TEST_F(WaitForFreeSlotTest, RefusedRconSendAsksAtOnce) {
    for (const RconSendResult result : {RCON_NOT_SENT, RCON_FAILED}) {
        SCOPED_TRACE(result);
        Current().rconPassword = "secret";
        Answer(3, 16, true);
        sendResult = result;
        // The record and the counter are cleared for each result, since both rounds share the
        // fixture.
        sent.clear();
        asks = 0;
        Start();
        EXPECT_EQ(sent.size(), 1u);
        // The clock has not moved, so a refused send must not wait for the RCON time limit.
        EXPECT_EQ(State(), CWaitForFreeSlot::kStateAskingPassword);
        EXPECT_EQ(asks, 1);
    }
}

// A send whose refusal fires "Server" again (the console note) while the
// step runs: the step finishes first, and the entry change is taken after.
TEST_F(WaitForFreeSlotTest, EventsFiredByItsOwnSendWaitForTheStep) {
    Current().rconPassword = "secret";
    Answer(3, 16, true);
    WaitForFreeSlotServices services(clock, controller, timer100);
    services.sendRcon = [this](CServerEntry&, std::string_view) {
        CServerEntry answered = Current();
        answered.password = "sync";
        // Fires the server event while Start is still inside sendRcon. Handled on the spot, it
        // would re-enter a step that has yet to take the send's result; asks == 0 and closes == 1
        // show that the password is picked up afterwards, once.
        controller.SetCurrentServer(answered, kServerChangeEntry, nullptr);
        return RCON_SENT;
    };
    // A local machine with its own sendRcon; the fixture's machine stays null, so State() cannot
    // be used in this test.
    CWaitForFreeSlot wait(services, *this);
    wait.Start();
    EXPECT_EQ(asks, 0);
    EXPECT_EQ(closes, 1);
}

TEST(WaitForFreeSlotText, TimeAndStatus) {
    EXPECT_EQ(CWaitForFreeSlot::TimeText(0), "00:00");
    // Parts of a second are dropped, not rounded: 1999 ms is still one second.
    EXPECT_EQ(CWaitForFreeSlot::TimeText(1999), "00:01");
    // Minutes run on past 59, as there is no hours field.
    EXPECT_EQ(CWaitForFreeSlot::TimeText(3'600'000), "60:00");
    EXPECT_EQ(CWaitForFreeSlot::StatusTextId(0), 61361u);
    EXPECT_EQ(CWaitForFreeSlot::StatusTextId(7), 61361u);
}

}  // namespace
