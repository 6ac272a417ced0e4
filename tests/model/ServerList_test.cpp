/*
 * Exercises a server list in memory: adding and merging, address changes, moves, copies, automatic
 * deletion, display texts and refreshing. The list reaches the outside through the services
 * object, where tests plant callbacks and fakes and then check what the list called and what
 * became of its rows. Time comes from a manual clock that moves only when a test advances it, so
 * waiting periods are checked to the millisecond. The web list test alone uses real downloads,
 * from a local peer process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "model/ServerList.h"
#include "model/ServerState.h"
#include "model/UserInterface.h"
#include "foundation/http/DownloadThread.h"
#include "foundation/text/Translator.h"
#include "support/FakeUserInterface.h"
#include "support/HostAddress.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

namespace {

using testsupport::Host;

CEndpoint At(const char* dotted, uint16_t port) { return Host(dotted, port).endpoint; }

class ListTest : public ::testing::Test {
protected:
    CServerEntry Entry(const char* dotted, uint16_t port, uint16_t queryPort = 0, const char* comment = "") {
        CServerUserData data;
        data.comment = comment;
        return CServerEntry(registry, Host(dotted, port), queryPort, data);
    }
    // The ports of the entries in order.
    std::vector<int> Ports(const CServerList& l) const {
        std::vector<int> out;
        for (const auto& e : l) out.push_back(e->Address().endpoint.port);
        return out;
    }
    void Fill(CServerList& l, int count) {
        for (int i = 0; i < count; ++i) l.AddServer(Entry("10.0.0.1", uint16_t(i)));
    }

    platform::ManualClock clock;
    core::ServerModelContext context{clock};
    CServerStateRegistry registry{context};
    ServerListServices services{registry};
    CServerList list{services};
};

// The return value tells whether the list gained an entry or an entry changed its address, not
// whether data was taken: "second" merges and returns true because the port changes, "third"
// returns false although its comment replaces the old one.
TEST_F(ListTest, AddMergesByAddressAndQueryPort) {
    EXPECT_TRUE(list.AddServer(Entry("10.0.0.1", 27015, 27016, "first")));
    EXPECT_EQ(list.FindServer(At("10.0.0.1", 0).ip, 27016), &list.At(0));  // indexed under the query port too
    // An entry at the other's query port merges into it.
    EXPECT_TRUE(list.AddServer(Entry("10.0.0.1", 27016, 0, "second")));
    ASSERT_EQ(list.Size(), 1u);
    EXPECT_EQ(list.At(0).comment, "second");
    EXPECT_EQ(list.At(0).Address().endpoint.port, 27016);
    EXPECT_EQ(list.FindServer(At("10.0.0.1", 0).ip, 27015), nullptr);  // its old keys went
    // The same address again changes nothing.
    EXPECT_FALSE(list.AddServer(Entry("10.0.0.1", 27016, 0, "third")));
    EXPECT_EQ(list.At(0).comment, "third");

    // A query port of 0 or equal to the port is one key: removing finds one entry.
    EXPECT_TRUE(list.AddServer(Entry("10.0.0.2", 27015, 27015)));
    // The equal query port was stored as 0. Indexed twice under the same key, the entry could be
    // counted twice on removal.
    EXPECT_EQ(list.At(1).QueryPort(), 0);
    EXPECT_EQ(list.FindServerIndex(At("10.0.0.2", 0).ip, 27015), 1);
    EXPECT_EQ(list.FindServerIndex(At("10.0.0.2", 0).ip, 1), -1);
    EXPECT_EQ(list.RemoveServer(At("10.0.0.2", 27015), 0), 1);
    EXPECT_EQ(list.Size(), 1u);

    // An owned entry is taken, or deleted when merged.
    auto* owned = new CServerEntry(Entry("10.0.0.3", 1));
    EXPECT_TRUE(list.Add(owned, true));
    EXPECT_EQ(&list.At(1), owned);
    // Here the list deletes the new object after taking its comment, so the pointer must not be
    // used afterwards; owned stays valid.
    EXPECT_FALSE(list.Add(new CServerEntry(Entry("10.0.0.3", 1, 0, "merged")), true));
    EXPECT_EQ(owned->comment, "merged");

    // Selection.
    EXPECT_TRUE(list.SetSelected(At("10.0.0.3", 0).ip, 1, 0, true));
    EXPECT_FALSE(list.SetSelected(At("10.0.0.9", 0).ip, 1, 0, true));
    EXPECT_EQ(owned->selected, 1);
    list.SetAllSelected(false);
    EXPECT_EQ(owned->selected, 0);
}

TEST_F(ListTest, ChangeAddressMergesStateAndDropsOthers) {
    list.AddServer(Entry("10.0.0.1", 1, 0, "moving"));
    list.AddServer(Entry("10.0.0.2", 2, 0, "in the way"));
    list.At(0).State().info.name = "Known";
    // Gives the moving entry's state an information time, while the state at the target address
    // has never received any.
    list.At(0).State().infoTime = 5;
    EXPECT_FALSE(list.ChangeServerAddr(At("10.0.0.9", 1), Host("10.0.0.3", 3), 0));
    // The target address is occupied. The entry there is dropped, the moving one keeps its comment
    // and place, and what it knew passes to the state of the new address.
    EXPECT_TRUE(list.ChangeServerAddr(At("10.0.0.1", 1), Host("10.0.0.2", 2), 0));
    ASSERT_EQ(list.Size(), 1u);
    EXPECT_EQ(list.At(0).comment, "moving");
    EXPECT_EQ(list.At(0).State().info.name, "Known");
    EXPECT_EQ(list.FindServer(At("10.0.0.2", 0).ip, 2), &list.At(0));
    EXPECT_EQ(list.FindServer(At("10.0.0.1", 0).ip, 1), nullptr);
}

TEST_F(ListTest, MovesRelativeAndAbsolute) {
    struct Case {
        std::vector<int> ports;
        int amount;
        bool relative;
        bool result;
        std::vector<int> order;
    };
    // Relative moves shift the chosen rows together and fail as a whole if one would leave the
    // list. An absolute position counts in the old order: moving 3 and 0 to 2 leaves 1 ahead, then
    // 3, 0, then the old rows from 2 on.
    const Case cases[] = {
        {{1}, 1, true, true, {0, 2, 1, 3, 4}},
        {{1, 2}, 1, true, true, {0, 3, 1, 2, 4}},
        {{1, 2}, -1, true, true, {1, 2, 0, 3, 4}},
        {{0}, -1, true, false, {0, 1, 2, 3, 4}},   // would leave the list
        {{4, 3}, 2, true, false, {0, 1, 2, 3, 4}},
        {{9}, 1, true, false, {0, 1, 2, 3, 4}},    // no such server
        {{3, 0}, 2, false, true, {1, 3, 0, 2, 4}}, // to position 2, in the order given
        {{4}, 0, false, true, {4, 0, 1, 2, 3}},
        {{1}, 5, false, true, {0, 2, 3, 4, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "amount " << c.amount << (c.relative ? " relative" : " absolute"));
        CServerList l(services);
        Fill(l, 5);
        std::vector<CEndpoint> addresses;
        for (int p : c.ports) addresses.push_back(At("10.0.0.1", uint16_t(p)));
        EXPECT_EQ(l.MoveServers(addresses, c.amount, c.relative), c.result);
        EXPECT_EQ(Ports(l), c.order);
        EXPECT_EQ(l.FindServerIndex(At("10.0.0.1", 0).ip, uint16_t(c.order[0])), 0);
    }
}

TEST_F(ListTest, CopyAndMoveToAnotherList) {
    Fill(list, 3);
    CServerList other(services);
    // Port 7 is not in the list and is skipped without disturbing the other two.
    list.CopyServersTo({At("10.0.0.1", 0), At("10.0.0.1", 2), At("10.0.0.1", 7)}, false, other);
    EXPECT_EQ(Ports(other), (std::vector<int>{0, 2}));
    EXPECT_EQ(list.Size(), 3u);
    list.CopyServersTo({At("10.0.0.1", 1)}, true, other);
    EXPECT_EQ(Ports(other), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(Ports(list), (std::vector<int>{0, 2}));
    EXPECT_EQ(&list.At(0).State(), &other.At(0).State());  // one state per address
    std::vector<CEndpoint> addresses;
    other.GetAddressList(addresses);
    EXPECT_EQ(addresses, (std::vector<CEndpoint>{At("10.0.0.1", 0), At("10.0.0.1", 2), At("10.0.0.1", 1)}));
}

TEST_F(ListTest, AutoDeleteOnTheClock) {
    constexpr int64_t kDay = 86400000;
    const int64_t start = clock.NowMs1601();
    auto silentSince = [&](CServerEntry& e, int64_t ms) {
        e.State().infoTime = start - ms;
        e.State().failingSince = start - ms;
    };
    std::vector<CEndpoint> deleted;
    // Deletion is handed to this callback, which shortens the list while AutoDeleteServers is
    // still working through it.
    services.deleteServer = [&](CServerList& l, const CEndpoint& a) {
        deleted.push_back(a);
        l.RemoveServer(a, 0);
    };
    struct Case {
        const char* what;
        bool autoDelete;
        uint8_t days;
        bool lan;
        std::vector<int> kept;
    };
    // With 2 days only server 2 goes, silent for 3. The LAN rule also takes server 1, silent for
    // 150 s, and it takes server 2 even where the 30 days would have kept it. Server 3 survives
    // every case because it is selected, server 4 because its failingSince is 0.
    const Case cases[] = {
        {"both off", false, 1, false, {0, 1, 2, 3, 4}},
        {"2 days", true, 2, false, {0, 1, 3, 4}},
        {"LAN rule, days ignored", true, 30, true, {0, 3, 4}},
        {"LAN rule alone", false, 1, true, {0, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CServerList l(services);
        Fill(l, 5);
        // 0 answers; 1 silent 150 s; 2 silent 3 days; 3 silent 3 days but
        // selected; 4 never failed.
        silentSince(l.At(0), 0);
        silentSince(l.At(1), 150000);
        silentSince(l.At(2), 3 * kDay);
        silentSince(l.At(3), 3 * kDay);
        l.At(3).selected = 1;
        l.At(4).State().infoTime = 0;
        l.At(4).State().failingSince = 0;
        l.autoDelete = c.autoDelete;
        l.autoDeleteDays = c.days;
        if (c.lan) {
            l.listType = CServerList::kLanSearch;
            l.lanSearch.autoDeleteSilent = 1;
        }
        deleted.clear();
        l.AutoDeleteServers();
        EXPECT_EQ(Ports(l), c.kept);
        EXPECT_EQ(deleted.size(), 5 - c.kept.size());
    }
    // LAN servers go about 120 s after they fell silent.
    CServerList lan(services);
    lan.listType = CServerList::kLanSearch;
    lan.lanSearch.autoDeleteSilent = 1;
    Fill(lan, 1);
    silentSince(lan.At(0), 119000);
    lan.AutoDeleteServers();
    EXPECT_EQ(lan.Size(), 1u);
    // 119 s plus 2 s makes 121 s of silence, just over the limit that the first call stayed below.
    clock.Advance(2000);
    lan.AutoDeleteServers();
    EXPECT_EQ(lan.Size(), 0u);
}

TEST_F(ListTest, TextsAndColours) {
    CTranslator translator;
    translator.LoadLanguage(CTranslator::kDefaultLanguage);
    ScopedTranslator useTranslator{translator};
    list.displayName = "Favourites";
    list.captionFile = "fav.sl28";
    EXPECT_EQ(list.GetCountText(), "0 servers");
    list.AddServer(Entry("10.0.0.2", 27015));
    EXPECT_EQ(list.GetCountText(), "1 server");
    list.RemoveAll();
    Fill(list, 2);
    EXPECT_EQ(list.GetCountText(), "2 servers");
    EXPECT_EQ(list.GetTypeText(), "");
    EXPECT_EQ(list.GetCaption(), "Favourites (fav.sl28) (2 servers)");
    EXPECT_EQ(list.GetTypeColor(), -1);
    EXPECT_EQ(list.GetTextIntensity(), 100);
    list.temporary = true;
    EXPECT_EQ(list.GetTypeText(), "Temporary");
    EXPECT_EQ(list.GetTextIntensity(), 50);
    list.listType = CServerList::kLanSearch;
    EXPECT_EQ(list.GetTypeText(), "LAN Search, Temporary");
    // The type text is put in brackets between file and count, and left out with its brackets when
    // empty, as in the caption above.
    EXPECT_EQ(list.GetCaption(), "Favourites (fav.sl28) (LAN Search, Temporary) (2 servers)");
    EXPECT_EQ(list.GetTypeColor(), 0x0000FF);
    list.listType = CServerList::kVantor;
    EXPECT_EQ(list.GetTypeColor(), 0x00FF00);
    list.listType = CServerList::kWebList;
    list.temporary = false;
    EXPECT_EQ(list.GetTypeText(), "Web List");
    EXPECT_EQ(list.GetTypeColor(), 0x00FFFF);
}

// Keeps the mod of each search it is asked to start and lets a test set whether it looks busy.
class FakeSearch : public IMasterSearchDownload {
public:
    bool IsIdle() const override { return idle; }
    bool StartDownload(const CMasterSearchParams& p) override {
        started.push_back(p.mod);
        return true;
    }
    bool idle = true;
    std::vector<std::string> started;
};

TEST_F(ListTest, RefreshByType) {
    FakeSearch search;
    // The fixture built the list before these fields are filled in, so the list has to look them
    // up in services at the time of the call.
    services.masterSearch = &search;
    EXPECT_FALSE(list.CanRefresh());  // normal
    list.StartRefresh();

    int broadcasts = 0;
    services.lanBroadcast = [&](CServerList&) { ++broadcasts; };
    list.listType = CServerList::kLanSearch;
    EXPECT_TRUE(list.CanRefresh());
    list.StartRefresh();
    EXPECT_EQ(list.lanSearch.probePosition, 0);
    EXPECT_EQ(list.lanSearch.broadcastTime, clock.NowMs1601());
    EXPECT_EQ(broadcasts, 1);
    list.lanSearch.sendBroadcast = 0;
    list.StartRefresh();
    EXPECT_EQ(list.lanSearch.broadcastTime, 0);
    EXPECT_EQ(broadcasts, 1);

    list.listType = CServerList::kVantor;
    list.searchParams.mod = "tfc";
    // Exactly 60000 ms ago is still too soon. One more millisecond on the clock makes it 60001 and
    // allows the refresh.
    list.searchParams.lastTime = clock.NowMs1601() - 60000;
    EXPECT_FALSE(list.CanRefresh());  // a minute has not passed yet
    clock.Advance(1);
    EXPECT_TRUE(list.CanRefresh());
    search.idle = false;
    EXPECT_FALSE(list.CanRefresh());
    // StartRefresh does not ask CanRefresh itself: the busy fake still receives the search. The
    // single "tfc" also shows that the earlier calls started none.
    list.StartRefresh();
    EXPECT_EQ(search.started, std::vector<std::string>{"tfc"});

    CDownloadThread download;
    services.webDownload = &download;
    list.listType = CServerList::kWebList;
    EXPECT_FALSE(list.CanRefresh());  // no URL
    list.webUrl = "http://127.0.0.1:1/list.txt";
    EXPECT_TRUE(list.CanRefresh());
}

// Reads the peer's "file:<path>" bodies as a list of one server per path
// word: "file:a" gives 10.0.0.1:1, "file:ab" 10.0.0.1:1 and :2...
class FakeFormats : public IForeignListFormats {
public:
    explicit FakeFormats(CServerStateRegistry& r) : registry(r) {}
    std::string Read(CServerList& list, uint32_t type, std::string_view bytes) override {
        // A web list's body is passed on as this one type, whatever the address looks like.
        EXPECT_EQ(type, CServerList::kSSLF);
        if (bytes.find("bad") != std::string_view::npos) return "Parse error";
        // Index 5 is the first character after "file:", and i - 4 turns it into port 1, so only
        // the length of the word matters.
        for (size_t i = 5; i < bytes.size(); ++i)
            list.AddServer(CServerEntry(registry, Host("10.0.0.1", uint16_t(i - 4)), 0, CServerUserData()));
        return {};
    }
    std::string Export(const CServerList&, uint32_t) override { return {}; }
    CServerStateRegistry& registry;
};

TEST_F(ListTest, WebListUpdateFromALoopbackServer) {
    // Set in both spellings, so that a proxy configured in the environment does not get in the way
    // of loopback requests.
    setenv("no_proxy", "127.0.0.1", 1);
    setenv("NO_PROXY", "127.0.0.1", 1);
    testsupport::PythonPeer peer("http_peer.py");
    ASSERT_NE(peer.Port(), 0);
    auto url = [&](const char* path) { return "http://127.0.0.1:" + std::to_string(peer.Port()) + path; };
    CDownloadThread download;
    FakeFormats formats(registry);
    testsupport::FakeUserInterface ui;
    int changed = 0;
    services.webDownload = &download;
    services.foreign = &formats;
    services.ui = &ui;
    services.serversChanged = [&](CServerList&) { ++changed; };
    list.listType = CServerList::kWebList;
    list.webUrl = url("/files/abc");
    list.AddServer(Entry("10.0.0.1", 2, 0, "my note"));
    list.AddServer(Entry("10.0.0.1", 9, 0, "gone"));
    // Runs a download behind the list's back and waits for it, for roughly ten seconds at least
    // before giving up. A failed ASSERT leaves only this lambda, not the test.
    auto finish = [&](const std::string& from) {
        ASSERT_TRUE(download.StartDownload(from));
        for (int i = 0; i < 10000 && download.IsRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(download.IsFinished());
    };

    // Another list's download is dropped without touching this list.
    finish(url("/files/other"));
    int progress = -1;
    // The finished download came from another address than webUrl, which is how the list can tell
    // that it is not its own. It resets the shared downloader so that it is free again.
    list.UpdateWebList(progress);
    EXPECT_FALSE(download.IsFinished());  // reset
    EXPECT_EQ(list.Size(), 2u);
    EXPECT_EQ(changed, 0);

    // A reader error is shown and changes nothing.
    list.webUrl = url("/files/bad");
    finish(list.webUrl);
    list.UpdateWebList(progress);
    EXPECT_EQ(ui.statusTexts.back(), "SSLF Error: Parse error");
    EXPECT_EQ(list.Size(), 2u);

    // Its own download replaces the servers; one still listed keeps the note.
    list.webUrl = url("/files/abc");
    finish(list.webUrl);
    list.UpdateWebList(progress);
    // The body "file:abc" yields ports 1, 2 and 3. Port 2 was there before and keeps its comment,
    // port 9 is no longer named and goes, and the change is announced once.
    EXPECT_EQ(Ports(list), (std::vector<int>{1, 2, 3}));
    ASSERT_EQ(changed, 1);
    const int at = list.FindServerIndex(At("10.0.0.1", 0).ip, 2);
    ASSERT_GE(at, 0);
    EXPECT_EQ(list.At(size_t(at)).comment, "my note");
    EXPECT_EQ(list.FindServerIndex(At("10.0.0.1", 0).ip, 9), -1);
    EXPECT_EQ(list.webLastUpdate, clock.NowMs1601());

    // Then nothing until the interval has passed; a failed attempt waits 5 minutes.
    list.webUpdateInterval = 1;
    list.UpdateWebList(progress);
    EXPECT_FALSE(download.IsRunning());
    clock.Advance(86400000);
    list.webUrl = url("/missing/list");
    list.UpdateWebList(progress);
    // Either state will do, since the peer may have answered before this line runs.
    EXPECT_TRUE(download.IsRunning() || download.IsFinished());
    EXPECT_EQ(list.webLastAttempt, clock.NowMs1601());
    for (int i = 0; i < 10000 && download.IsRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // This call collects the failed download and shows its error. The next one finds the
    // downloader free but the last attempt too recent.
    list.UpdateWebList(progress);
    EXPECT_NE(ui.statusTexts.back().find("404"), std::string::npos) << ui.statusTexts.back();
    list.UpdateWebList(progress);
    EXPECT_FALSE(download.IsRunning());
    // One millisecond more than five minutes after the failed attempt, so a new one starts and
    // webLastAttempt moves to the present.
    clock.Advance(300001);
    list.UpdateWebList(progress);
    EXPECT_EQ(list.webLastAttempt, clock.NowMs1601());
    // The attempt just started may still be running, so it is stopped before the peer and the
    // downloader go out of scope.
    download.CancelDownload();
}

}  // namespace
