/*
 * Drives CServerController by hand and checks what it sends, announces, stores and asks. Time
 * moves through the manual clock and the timer calls, datagrams are read and cleared by Take() and
 * PerPort(), and questions wait in the fake user interface until AnswerLater() replies. State
 * carries over between the steps of a test, so events and datagrams are cleared before a step
 * whose exact output matters.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "ControllerTestSupport.h"
#include "model/LogLine.h"
#include "support/TestSupport.h"

namespace controllertest {
namespace {

class ServerControllerTest : public ControllerFixture {
protected:
    ServerControllerTest() {
        // Both sources feed one recorder, so comparing its vector also checks the order between
        // list events and server events.
        controller.serverSource.Connect(&events, "test");
        controller.serverListSource.Connect(&events, "test");
    }
    CServerList& Fill(int count, uint16_t firstPort = 27015, int list = 0) {
        CServerList& l = *lists.lists[size_t(list)];
        for (int i = 0; i < count; ++i) {
            // 10.0.1.1 from firstPort on, then the next address once the ports run out.
            const int port = firstPort + i % 30000;
            const std::string ip = "10.0." + std::to_string(1 + i / 30000) + ".1";
            l.AddServer(Answering(ip.c_str(), uint16_t(port), GameKind::HL));
        }
        return l;
    }
    // Runs "Timer10" every 10 ms for ms milliseconds.
    void Run(int ms) {
        // The clock moves before the tick, so each tick sees 10 ms gone. OnTimer100 is not called
        // here; tests of its duties call it themselves.
        for (int t = 0; t < ms; t += 10) {
            clock.Advance(10);
            controller.OnTimer10();
        }
    }
    // How many datagrams went to each port since the last call.
    std::map<int, int> PerPort() {
        // Counts by port alone, so servers on different addresses with the same port would be
        // added together.
        std::map<int, int> out;
        for (const auto& d : Take()) ++out[d.second];
        return out;
    }
    EventRecorder events;
};

// The position is in milliseconds since the pass began, while from and to count sub-steps, ten to
// a server.
TEST(RefreshPace, ArithmeticOfAPass) {
    // The steps come as often as a sub-step falls due, every 50 to 100 ms;
    // a gap of three steps is a pause and adds nothing.
    const struct {
        // For rate 200 and 5 servers, 60000 / 200 is 300 ms a server, but 5 * 300 = 1500 ms is
        // under the 2 s minimum, so it becomes 2000 / 5 = 400 ms. A tenth of that is 40 ms, raised
        // to the lowest step of 50. At rate 100 with 100 servers, 600 ms gives a step of 60.
        uint32_t rate;
        uint64_t count;
        uint64_t msPerServer;
        uint32_t stepMs;
    } cases[] = {
        {200, 5, 400, 50},       // 300 ms a server would make the pass shorter than 2 s
        {200, 100, 300, 50},
        {100, 100, 600, 60},
        {0, 3, 6000, 100},       // below the range: 10 a minute
        {100000, 20, 100, 50},   // above: 60000 a minute, then held to a 2 s pass
        {60000, 5000, 1, 50},
    };
    for (const auto& c : cases) {
        const RefreshPace pace = ComputeRefreshPace(0, 10, c.rate, c.count);
        EXPECT_EQ(pace.msPerServer, c.msPerServer) << c.rate;
        EXPECT_EQ(pace.stepMs, c.stepMs) << c.rate;
        // With a step of 60 ms, a gap of 179 ms counts in full and one of 180 ms counts as
        // nothing.
        const uint32_t pause = 3 * c.stepMs;
        EXPECT_EQ(ComputeRefreshPace(1000, pause - 1, c.rate, c.count).position, int64_t(1000 + pause - 1)) << c.rate;
        EXPECT_EQ(ComputeRefreshPace(1000, pause, c.rate, c.count).position, 1000) << c.rate;
    }

    RefreshPace p = ComputeRefreshPace(-1, 150, 200, 5);
    EXPECT_EQ(p.position, 0) << "a gap of three steps or more adds nothing";
    EXPECT_EQ(p.to, 0u);
    // 1990 + 10 reaches 5 * 400 = 2000 ms, the end of the pass: to stops at 5 * 10 = 50 sub-steps
    // and the position returns to 0 for the next pass.
    p = ComputeRefreshPace(1990, 10, 200, 5);
    EXPECT_TRUE(p.passDone);
    EXPECT_EQ(p.to, 50u);
    EXPECT_EQ(p.position, 0);
    // An empty list has no pass to be in, which is what position -1 stands for.
    EXPECT_EQ(ComputeRefreshPace(0, 10, 200, 0).position, -1);

    // A pass of 72,000 servers at 10 a minute lasts 432,000,000 ms: ten times
    // its position no longer fits 32 bits, and the pass still ends.
    const uint64_t n = 72000;
    int64_t pos = 0;
    uint64_t reached = 0;
    bool done = false;
    // 432,000,000 / 49 is about 8.82 million calls, so the bound lets a proper pass finish and
    // keeps a stuck one from looping forever.
    for (int64_t step = 0; step < 9'000'000 && !done; ++step) {
        const RefreshPace q = ComputeRefreshPace(pos, 49, 10, n);
        // Each range must begin where the last one ended. A gap would skip a sub-step and an
        // overlap would send it twice, even though 49 ms steps do not line up with sub-steps of
        // 600 ms.
        EXPECT_EQ(q.from, reached);
        reached = q.to;
        pos = q.position;
        done = q.passDone;
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(reached, n * 10);

    // The due sub-steps a server at a time, partial servers at both ends,
    // none past the list's end.
    using DueRun = std::tuple<size_t, int, int>;
    const struct {
        uint64_t from, to, count;
        std::vector<DueRun> runs;
    } dueCases[] = {
        {3, 27, 5, {{0, 3, 9}, {1, 0, 9}, {2, 0, 6}}},
        {20, 30, 5, {{2, 0, 9}}},
        {7, 8, 5, {{0, 7, 7}}},
        {15, 40, 3, {{1, 5, 9}, {2, 0, 9}}},
        {10, 10, 5, {}},
    };
    for (const auto& c : dueCases) {
        RefreshPace due;
        due.from = c.from;
        due.to = c.to;
        std::vector<DueRun> runs;
        // The range excludes to, while the callback's last is included: 3..27 means sub-steps 3 to
        // 26, ending at server 2, sub-step 6. With three servers, 15..40 is cut off at sub-step
        // 29.
        ForEachDueServer(due, c.count, [&](size_t server, int first, int last) { runs.emplace_back(server, first, last); });
        EXPECT_EQ(runs, c.runs) << c.from << ".." << c.to;
    }
}

TEST_F(ServerControllerTest, PacingQueriesEveryServerOncePerPassButNotTheCurrentOne) {
    Fill(5);
    lists.lists[0]->refreshRequested = true;
    controller.OnTimer10();  // the first tick only takes the time
    Take();
    // Five servers get 400 ms each, or 40 ms a sub-step, so this covers sub-steps 0 to 9 of the
    // first server and none of the second.
    Run(400);
    EXPECT_EQ(PerPort(), (std::map<int, int>{{27015, 3}})) << "details, players and rules of the first server";
    // 400 + 1600 = 2000 ms completes the pass over the other four servers.
    Run(1600);
    EXPECT_EQ(PerPort(), (std::map<int, int>{{27016, 3}, {27017, 3}, {27018, 3}, {27019, 3}}));
    EXPECT_FALSE(lists.lists[0]->refreshRequested) << "a manual pass ends";
    EXPECT_EQ(ui.progress.back(), (std::pair<int, std::string>{-1, "Refreshing server list: "}));
    EXPECT_EQ(ui.progress.front().second, "Refreshing server list: ");

    // An automatic refresh: the current server is left to the application.
    ASSERT_TRUE(CRegistrySettings::WriteDword("Settings", "ServerAutoUpdate", 1));
    controller.SetCurrentServer(lists.lists[0]->At(2), 0, nullptr);
    // Selecting a server queries it at once; that datagram must be dropped or port 27017 would
    // show up in the count below.
    Take();
    Run(2000);
    std::map<int, int> sent = PerPort();
    EXPECT_EQ(sent.count(27017), 0u);
    EXPECT_EQ(sent.size(), 4u);

    // A stall of three steps between ticks adds nothing.
    const int64_t before = lists.lists[0]->refreshPosition;
    // Five servers run at the lowest step, so three times the minimum is exactly the gap that
    // counts as a pause.
    clock.Advance(3 * kMinRefreshStepMs);
    controller.OnTimer10();
    EXPECT_EQ(lists.lists[0]->refreshPosition, before);

    // Hidden main window: no pass runs.
    app.mask = 0x0F;
    Run(50);
    EXPECT_EQ(lists.lists[0]->refreshPosition, -1);
    EXPECT_TRUE(Take().empty());
}

TEST_F(ServerControllerTest, LongPassAtTheLowestRateEnds) {
    CServerList& l = Fill(72000, 1);
    ASSERT_TRUE(CRegistrySettings::WriteDword("Settings", "ServerAutoUpdateRate", 10));
    ASSERT_TRUE(CRegistrySettings::WriteDword("Settings", "ServerAutoUpdate", 1));
    l.refreshRequested = true;
    // This tick takes the time, so the position set by hand below advances by the 10 ms of each
    // later tick.
    controller.OnTimer10();
    // The whole pass is 432,000,000 ms. At 4000 ms before its end the last server is 2000 ms into
    // its 6000, and 2000 / 600 gives sub-step 3. Its details and players requests belong to
    // sub-steps 0 and 2, so the rules at 5 are what remains to be sent.
    l.refreshPosition = 72000LL * 6000 - 4000;  // sub-step 3 of the last server
    Take();
    // 400 ticks finish the pass and the 401st puts the next one at 10 ms. That next pass comes
    // from the automatic update, as the manual request is cleared at the end.
    Run(4010);
    EXPECT_EQ(l.refreshPosition, 10) << "the pass ended and the next began";
    EXPECT_FALSE(l.refreshRequested);
    EXPECT_EQ(Take(), (std::vector<std::pair<std::string, int>>{Row(QP_HL_RULES, 1 + 71999 % 30000)}))
        << "the last server got its last sub-steps";
}

TEST_F(ServerControllerTest, SetCurrentServer) {
    CServerList& l = Fill(3);
    controller.SetCurrentServer(l.At(1), 0, nullptr);
    EXPECT_EQ(events.events, (std::vector<EventRecorder::Event>{{kEventServerList, kSelectionChanged},
                                                                  {kEventServer, 0xFFFF}}));
    EXPECT_EQ(Take(), (std::vector<std::pair<std::string, int>>{Row(QP_HL_DETAILS, 27016)})) << "queried at once";
    EXPECT_EQ(app.queryTickResets, 1);
    EXPECT_TRUE(l.At(1).selected);
    // The selection is not written to the settings right away, so it has to be flushed before
    // LastServer can be read back.
    controller.FlushState();
    EXPECT_EQ(CRegistrySettings::ReadString("Settings", "LastServer"), "10.0.1.1:27016");
    events.events.clear();

    // The same server with mask 0 announces nothing; with a mask, that mask.
    controller.SetCurrentServer(l.At(1), 0, nullptr);
    EXPECT_TRUE(events.events.empty());
    // The edit is made on a copy; UpdateServer carries it into the list and announces the given
    // mask.
    CServerEntry edited(l.At(1));
    edited.comment = "edited";
    controller.UpdateServer(edited, 1, nullptr);
    EXPECT_EQ(events.events, (std::vector<EventRecorder::Event>{{kEventServer, 1}}));
    EXPECT_EQ(l.At(1).comment, "edited") << "written back into the list";
    // For the current server's address the result is the controller's own current entry, not the
    // one in the list.
    EXPECT_EQ(controller.FindServer(l.At(1).Address().endpoint.ip, 27016), &controller.GetCurrentServer());

    // A listener's exception stays in the controller.
    struct Throwing : CEventListener {
        void OnEvent(int, intptr_t, intptr_t) override { throw std::runtime_error("listener"); }
    } throwing;
    controller.serverSource.Connect(&throwing, "test");
    EXPECT_NO_THROW(controller.SetCurrentServer(l.At(0), 0, nullptr));
    controller.serverSource.Disconnect(&throwing);

    // Selecting another list clears the current server.
    events.events.clear();
    controller.SelectServerList(1);
    EXPECT_FALSE(controller.GetCurrentServer().IsValid());
    EXPECT_EQ(events.events.back(), (EventRecorder::Event{kEventServerList, kListSwitched}));
    // The fixture has two lists, so 2 is the first bad index. The throw must leave the selection
    // where it was.
    EXPECT_THROW(controller.SelectServerList(2), std::invalid_argument);
    EXPECT_EQ(controller.GetCurrentListIndex(), 1);
}

TEST_F(ServerControllerTest, SelectingServerAfterServerWritesTheSettingsOnceTheyRest) {
    // Arrow keys down a list: each selection would otherwise rewrite the
    // settings file, with its waits for the disk, on the loop.
    CServerList& l = Fill(100);
    const uint64_t before = CRegistrySettings::Version();
    // These selections span 100 * 50 ms = 5 s, longer than the 3 s of rest that bring the write
    // below. Nothing is written meanwhile, so the wait has to restart with each selection and not
    // run from the first.
    for (size_t i = 0; i < 100; ++i) {
        controller.SetCurrentServer(l.At(i), 0, nullptr);
        clock.Advance(50);
        controller.OnTimer100();
    }
    EXPECT_EQ(CRegistrySettings::Version(), before);
    clock.Advance(3000);
    controller.OnTimer100();
    EXPECT_EQ(CRegistrySettings::ReadString("Settings", "LastServer"), "10.0.1.1:27114");
    const uint64_t written = CRegistrySettings::Version();
    EXPECT_NE(written, before);
    // With nothing new waiting, further ticks must leave the settings version alone.
    clock.Advance(10000);
    controller.OnTimer100();
    EXPECT_EQ(CRegistrySettings::Version(), written);

    // At exit what waits is written at once.
    controller.SetCurrentServer(l.At(0), 0, nullptr);
    controller.FlushState();
    EXPECT_EQ(CRegistrySettings::ReadString("Settings", "LastServer"), "10.0.1.1:27015");
}

TEST_F(ServerControllerTest, ServerAwaitingItsLookupShowsWhatItsListHolds) {
    CServerList& l = *lists.lists[0];
    CHostAddress named;
    ASSERT_TRUE(named.SetHost("waiting.example", true));
    named.endpoint.port = 27015;
    CServerEntry imported(registry, named, 0, CServerUserData());
    imported.State().SetGameKind(GameKind::HL);
    imported.State().info.name = "Imported";
    l.AddServer(imported);

    controller.SetCurrentServer(l.At(0), 0, nullptr);
    EXPECT_EQ(controller.GetCurrentServer().State().info.name, "Imported");
    EXPECT_TRUE(Take().empty()) << "a name awaiting its lookup is never queried";

    // The lookup gives the entry a real endpoint, and with it the registry's shared state. What
    // was known under the name has to be carried over, or the server's name and game would be
    // lost.
    controller.ResolvedServerAddr(l, l.At(0), Host("10.0.2.1", 27015), 0);
    // Port 1 is a filler here: just the ip of this address is used, and the real port is passed
    // beside it.
    const CServerEntry* resolved = l.FindServer(Host("10.0.2.1", 1).endpoint.ip, 27015);
    ASSERT_NE(resolved, nullptr);
    EXPECT_EQ(&resolved->State(), registry.Find(resolved->Address().endpoint));
    EXPECT_EQ(resolved->State().info.name, "Imported");
    EXPECT_EQ(resolved->State().GetGameKind(), GameKind::HL);
}

TEST_F(ServerControllerTest, DeletingServersAsksWithTheFirstTen) {
    CServerList& l = Fill(12);
    l.At(0).State().info.name = "First";
    std::vector<CEndpoint> all;
    l.GetAddressList(all);
    controller.DeleteServers(all, true);
    ASSERT_EQ(ui.questions.size(), 1u);
    const std::string& q = ui.questions[0].text;
    // rfind with position 0 tests for a prefix. An unnamed server shows its address and a space
    // before the question mark, as in the tenth row below.
    EXPECT_EQ(q.rfind("Delete 12 server?\r\n\r\n1: 10.0.1.1:27015 First?\r\n", 0), 0u) << q;
    EXPECT_NE(q.find("10: 10.0.1.1:27024 ?\r\n... (2 more)"), std::string::npos) << q;
    EXPECT_EQ(q.find("11:"), std::string::npos);
    EXPECT_EQ(ui.questions[0].caption, "Delete");
    EXPECT_TRUE(ui.AnswerLater(core::MessageAnswer::Cancel));
    EXPECT_EQ(l.Size(), 12u) << "cancelled";

    controller.SetCurrentServer(l.At(0), 0, nullptr);
    events.events.clear();
    controller.DeleteServers(all, true);
    EXPECT_EQ(l.Size(), 12u) << "nothing goes before the answer";
    EXPECT_TRUE(events.events.empty());
    EXPECT_TRUE(ui.AnswerLater(core::MessageAnswer::Ok));
    EXPECT_EQ(l.Size(), 0u);
    EXPECT_FALSE(controller.GetCurrentServer().IsValid());
    EXPECT_EQ(events.events.back(), (EventRecorder::Event{kEventServerList, kServersChanged}));

    // A missing server among the first ten: nothing is asked or deleted.
    Fill(1);
    ui.questions.clear();
    controller.DeleteServers({all[0], all[5]}, true);
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_EQ(l.Size(), 1u);
}

TEST_F(ServerControllerTest, DeleteAnswersFindTheirListOrNothing) {
    // The second list's servers are asked about, then the first other list
    // goes while the box is open: the answer still finds the right list.
    lists.Add().displayName = "Third";
    CServerList& third = *lists.lists[2];
    Fill(2, 27015, 2);
    std::vector<CEndpoint> all;
    third.GetAddressList(all);
    controller.DeleteServers(all, true, 2);
    // Two questions are open now. AnswerLater replies to the oldest first, so the order of these
    // calls decides which question gets Ok and which gets Yes.
    controller.DeleteServerList(1);
    EXPECT_TRUE(ui.AnswerLater(core::MessageAnswer::Ok));  // the servers, not yet the list
    EXPECT_EQ(third.Size(), 0u);
    Fill(2, 27015, 2);
    controller.DeleteServers(all, true, 2);
    EXPECT_TRUE(ui.AnswerLater(core::MessageAnswer::Yes));  // the list "Second" goes
    ASSERT_EQ(lists.GetCount(), 2u);
    EXPECT_EQ(&lists.GetAt(1), &third);
    EXPECT_TRUE(ui.AnswerLater(core::MessageAnswer::Ok));
    EXPECT_EQ(third.Size(), 0u) << "found at its new index";

    // A list deleted while a question about its servers is open: the answer
    // finds no list, and no other list loses the same addresses.
    Fill(2, 27015, 0);
    Fill(2, 27015, 1);
    bool deleted = false;
    controller.DeleteServerList(1, [&](bool gone) { deleted = gone; });
    controller.DeleteServers(all, true, 1);
    EXPECT_TRUE(ui.AnswerLater(core::MessageAnswer::Yes));
    EXPECT_TRUE(deleted);
    ASSERT_EQ(lists.GetCount(), 1u);
    EXPECT_TRUE(ui.AnswerLater(core::MessageAnswer::Ok));
    EXPECT_EQ(lists.GetAt(0).Size(), 2u);

    // A controller gone before the answer does nothing with it.
    auto early = std::make_unique<CServerController>(services);
    early->DeleteServers(all, true, 0);
    early.reset();
    // The question outlives its controller and can still be answered, so its callback has to
    // notice that the controller is gone before touching it.
    EXPECT_TRUE(ui.AnswerLater(core::MessageAnswer::Ok));
    EXPECT_EQ(lists.GetAt(0).Size(), 2u);
}

TEST_F(ServerControllerTest, CopyAndMove) {
    CServerList& l = Fill(3);
    std::vector<CEndpoint> two = {l.At(0).Address().endpoint, l.At(1).Address().endpoint};
    // The flag true means move, false copy. List 0 is both source and target here, and a move onto
    // itself must not lose the servers.
    controller.CopyServers(two, true, 0);
    EXPECT_EQ(l.Size(), 3u) << "into the current list: nothing";
    controller.SetCurrentServer(l.At(0), 0, nullptr);
    controller.CopyServers(two, true, 1);
    EXPECT_EQ(l.Size(), 1u);
    EXPECT_EQ(lists.lists[1]->Size(), 2u);
    EXPECT_FALSE(controller.GetCurrentServer().IsValid()) << "moved away";
    EXPECT_THROW(controller.CopyServers(two, false, 5), std::invalid_argument);
    // SetCurrentServer marked the first server as selected in its old list; the mark must not
    // travel with the move.
    EXPECT_EQ(controller.GetSelectedCount(1), 0u);
}

TEST_F(ServerControllerTest, DeletingAListKeepsForeignFiles) {
    std::vector<bool> results;
    auto record = [&](bool deleted) { results.push_back(deleted); };
    // The first list is refused without a question, and the callback still runs, at once, with
    // false.
    controller.DeleteServerList(0, record);
    EXPECT_EQ(results, std::vector<bool>{false});
    EXPECT_EQ(ui.errors, (std::vector<std::string>{"You cannot delete the custom server list!"}));
    EXPECT_EQ(lists.GetCount(), 2u);

    // An imported favourites file, even when named as the save file.
    const std::string favourites = "// favourites of another program\nserver { \"address\" \"10.0.0.1:27015\" }\n";
    {
        std::ofstream(settings.Dir() / "favsvrs.dat", std::ios::binary) << favourites;
    }
    CServerList& imported = *lists.lists[1];
    imported.loadType = CServerList::kFavsvrs;
    // Load and save name the same file, but the load type is foreign. Saving or moving it aside on
    // deletion would destroy the other program's data.
    imported.loadFile = imported.saveFile = "favsvrs.dat";
    imported.saveType = CServerList::kNative;
    imported.filesExist = true;
    Fill(2, 27015, 1);
    controller.DeleteServerList(1, record);
    EXPECT_TRUE(ui.AnswerLater(core::MessageAnswer::No));
    EXPECT_EQ(ui.questions[0].text, "Do you really want to delete this server list \"Second (favsvrs.dat)\"?");
    controller.DeleteServerList(1, record);
    EXPECT_EQ(lists.GetCount(), 2u) << "not before the answer";
    EXPECT_TRUE(ui.AnswerLater(core::MessageAnswer::Yes));
    EXPECT_EQ(results, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(lists.GetCount(), 1u);
    EXPECT_EQ(testsupport::ReadFile(settings.Dir() / "favsvrs.dat"), favourites);

    // A list of our own is saved once more and moved aside.
    CServerList& own = lists.Add();
    own.loadType = own.saveType = CServerList::kNative;
    own.loadFile = own.saveFile = "mine.lst";
    own.filesExist = true;
    Fill(2, 27015, 1);
    controller.DeleteServerList(1);
    EXPECT_TRUE(ui.AnswerLater(core::MessageAnswer::Yes));
    EXPECT_TRUE(std::filesystem::exists(settings.Dir() / "mine.lst.deleted"));
}

// Starts out busy and not done, like a running search. A test fills result and sets done to let
// the next OnTimer100 merge it.
class FakeMasterSearch : public IMasterSearchResult {
public:
    bool IsBusy() const override { return busy; }
    bool IsDone() const override { return done; }
    int GetProgress() const override { return 40; }
    void ClearBusy() override { busy = false; }
    std::string GetError() const override { return error; }
    const std::vector<MasterServerListEntry>& GetResult() const override { return result; }
    size_t GetLeftOut() const override { return leftOut; }
    void Cancel() override { ++cancels; }
    bool busy = true;
    size_t leftOut = 0;
    bool done = false;
    std::string error;
    std::vector<MasterServerListEntry> result;
    int cancels = 0;
};

TEST_F(ServerControllerTest, MasterSearchMergeKeepsUserDataAndOlderKnowledge) {
    FakeMasterSearch search;
    services.masterSearch = &search;
    // Built after the search is put into the services, since the rig's own controller was
    // constructed without one.
    CServerController c(services);
    CServerList& l = Fill(2);
    l.At(0).comment = "mine";
    l.At(0).State().infoTime = context.Now() - 60000;  // older than its record
    const CEndpoint kept = l.At(0).Address().endpoint;
    c.OnTimer100();
    EXPECT_EQ(ui.progress.back(), (std::pair<int, std::string>{40, "Downloading Server List: "}));

    // A state that answered later than the record keeps its own information.
    CServerEntry fresh = Answering("10.0.2.1", 27015, GameKind::HL);
    fresh.State().info.name = "fresh";
    auto record = [](const CEndpoint& at, int16_t age, const char* name) {
        MasterServerListEntry r;
        r.ip = at.ip;
        r.port = at.port;
        r.age = age;
        r.game = "HL";
        r.name = name;
        r.extra1 = "cstrike";
        r.extra2 = "Counter-Strike";
        return r;
    };
    // This entry is not in the list. Its state is shared through the registry, so the merge
    // becomes visible through it.
    CServerEntry never(registry, Host("10.0.2.2", 27015), 0, CServerUserData());
    // Age is in seconds, so 5 gives an infoTime 5000 ms back, newer than the 60000 set above, and
    // the record wins. Age -1 has no time to offer: it loses to the fresh state, and gives the
    // unanswered one an infoTime of 1. The last record has ip 0 and is skipped.
    search.result = {record(kept, 5, "kept"), record(fresh.Address().endpoint, -1, "old"),
                     record(never.Address().endpoint, -1, "never answered"), record(CEndpoint(0, 1), 0, "bad")};
    search.done = true;
    c.OnTimer100();
    ASSERT_EQ(l.Size(), 3u) << "the invalid record is skipped, the server not found is gone";
    EXPECT_EQ(l.At(0).comment, "mine");
    EXPECT_EQ(l.At(0).State().info.name, "kept");
    EXPECT_EQ(l.At(0).State().info.gameDir, "cstrike");
    EXPECT_EQ(l.At(0).State().infoTime, context.Now() - 5000);
    EXPECT_EQ(fresh.State().info.name, "fresh");
    EXPECT_EQ(never.State().info.name, "never answered");
    EXPECT_EQ(never.State().infoTime, 1);
    EXPECT_EQ(never.State().masterReportTime, context.Now());
    EXPECT_FALSE(search.busy);
    EXPECT_EQ(ui.progress.back().first, -1);
}

TEST_F(ServerControllerTest, AMasterSearchCutShortSaysSoInTheStatus) {
    FakeMasterSearch search;
    services.masterSearch = &search;
    CServerController c(services);
    Fill(0);
    MasterServerListEntry record;
    record.ip = Host("10.0.3.1", 27015).endpoint.ip;
    record.port = 27015;
    search.result = {record};
    // The total in the message is what was listed plus what was left out: 1 + 1,599,999 =
    // 1,600,000.
    search.leftOut = 1'599'999;
    search.done = true;
    c.OnTimer100();
    ASSERT_FALSE(ui.statusTexts.empty());
    EXPECT_EQ(ui.statusTexts.back(), "The master server sent 1600000 servers; only the first 1 are listed.");
}

TEST_F(ServerControllerTest, TimerDutiesAndCurrentServerNotices) {
    CServerList& l = Fill(1);
    controller.SetCurrentServer(l.At(0), 0, nullptr);
    CServerState& s = controller.GetCurrentServer().State();
    // Sets the starting point from which the player and rules notices below are measured.
    s.rulesTime = s.playersTime = context.Now();
    controller.OnTimer100();  // the first check passes every old threshold
    events.events.clear();
    clock.Advance(10001);
    controller.OnTimer100();
    EXPECT_EQ(events.events, (std::vector<EventRecorder::Event>{{kEventServer, 8}, {kEventServer, 4}}));
    events.events.clear();
    // 10001 + 20000 = 30001 ms since rulesTime, just past the 30 s threshold.
    clock.Advance(20000);
    controller.OnTimer100();
    EXPECT_EQ(events.events, (std::vector<EventRecorder::Event>{{kEventServer, 2}})) << "rules after 30 s, once";
    // One run for each of the three OnTimer100 calls above.
    EXPECT_EQ(app.rconRuns, 3);

    // A lost ping of the current server is announced with 0x40.
    controller.QueryCurrentServer(0, 15);
    // Drops whatever the first query announced, so the vector below holds the notices of the
    // second query alone.
    events.events.clear();
    clock.Advance(3000);
    s.infoTime = context.Now();
    controller.QueryCurrentServer(10, 15);
    EXPECT_EQ(s.ping, -1);
    EXPECT_EQ(events.events, (std::vector<EventRecorder::Event>{{kEventServer, 0x40}}));

    // Console text of the current server goes out on "RcvRconData".
    EventRecorder rcon;
    controller.rconDataSource.Connect(&rcon, "test");
    CServerLogLine line;
    controller.OnRconData(s, line);
    // Its state is not the current server's, so its console line must not reach the listener: two
    // calls, one event.
    CServerEntry other = Answering("10.0.3.1", 27015, GameKind::HL);
    controller.OnRconData(other.State(), line);
    EXPECT_EQ(rcon.events.size(), 1u);
}

}  // namespace
}  // namespace controllertest
