// Datagrams through the controller's intake: answers applied to the server
// they belong to, LAN search replies and unknown servers taken only into LAN
// lists, the master report, plug-in notices, and forwarded log answers.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "ControllerTestSupport.h"
#include "engine/AnswerEngine.h"
#include "model/LanSearch.h"
#include "model/ServerChange.h"

namespace {

using controllertest::Host;
using namespace std::string_literals;

// Sends raw datagrams through controller.ReceiveData() and checks what they change: the lists, the
// server states, the tables of unfinished answers, and the calls made on the plug-in and master
// interfaces. The fixture joins the controller and an answer engine with recorders of those calls.
// A test first lists its servers or selects a LAN list, because the current list and the sender's
// endpoint decide what is accepted. Time comes from a clock the tests move by hand, so limits in
// milliseconds can be met exactly.
const std::string kQ3Status =
    "\xff\xff\xff\xffstatusResponse\n\\sv_hostname\\Arena\\mapname\\q3dm17\\sv_maxclients\\8\n"
    "3 50 \"Alice\"\n0 80 \"Bob\"\n"s;
const std::string kLogPrefix = "L 01/02/2006 - 10:11:12: ";

// Keeps the notice codes in order of arrival and drops the text, so a test can compare a whole
// sequence at once.
class RecordingPlugins : public IAnswerPlugins {
public:
    void Notify(int code, std::string_view) override { codes.push_back(code); }
    std::vector<int> codes;
};

// Stores the endpoint and not the entry, so a record stays valid when a list changes later.
class RecordingMaster : public IMasterReport {
public:
    void ReportServer(CServerEntry& entry) override { reported.push_back(entry.Address().endpoint); }
    void SendHello() override { ++hellos; }
    std::vector<CEndpoint> reported;
    int hellos = 0;
};

class IntakeTest : public controllertest::ControllerFixture {
protected:
    IntakeTest() {
        games.defs[GameKind::Q3].QuerySteps[0] = {GameQueryProtocol::Q3, QueryPortCondition::None};
        // The engine gets plain pointers to the fixture's own members. They are set in the
        // constructor body, when plugins and master, declared after the engine, exist too.
        engine.Services().plugins = &plugins;
        engine.Services().master = &master;
        // 10.x is this machine's network; 127.0.0.1 the loopback; the rest outside.
        engine.Services().classifyAddress = [](uint32_t ip) {
            const uint32_t h = ntohl(ip);
            if (h == 0x7F000001) return kAddressLoopback;
            return (h >> 24) == 10 ? kAddressLocal : kAddressRemote;
        };
    }
    CServerList& List() { return controller.GetCurrentServerList(); }
    // The entry is looked up again after AddServer() because the local e ends with this function;
    // the reference returned is to the list's own entry. Kind 0 leaves the game kind unset.
    CServerEntry& Listed(const char* dotted, uint16_t port, int kind = 0) {
        CServerEntry e(registry, Host(dotted, port), 0, CServerUserData());
        if (kind) e.State().SetGameKind(kind);
        List().AddServer(e);
        return *List().FindServer(Host(dotted, port).endpoint.ip, port);
    }
    void Receive(std::string_view bytes, const char* dotted, uint16_t port) {
        controller.ReceiveData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), Host(dotted, port).endpoint);
    }
    // The new list is selected at once, so from then on List() gives it too and its LAN settings
    // apply to what arrives.
    CServerList& MakeLanList(bool localOnly) {
        CServerList& lan = lists.Add();
        lan.listType = CServerList::kLanSearch;
        lan.lanSearch.localOnly = localOnly ? 1 : 0;
        controller.SelectServerList(int(lists.GetCount() - 1));
        return lan;
    }

    CAnswerEngine engine{controller, sender, context, clock};
    RecordingPlugins plugins;
    RecordingMaster master;
};

TEST_F(IntakeTest, AnswerOfAListedServerIsAppliedAndStrangersAreDropped) {
    CServerEntry& e = Listed("10.0.0.5", 27960, GameKind::Q3);
    Receive(kQ3Status, "10.0.0.5", 27960);
    const CServerState& s = e.State();
    EXPECT_EQ(s.info.name, "Arena");
    EXPECT_EQ(s.info.map, "q3dm17");
    ASSERT_EQ(s.players.size(), 2u);
    EXPECT_EQ(s.players[0].name, "Alice");
    EXPECT_GE(s.rules.Find("sv_maxclients"), 0);
    EXPECT_EQ(plugins.codes, std::vector<int>{IAnswerPlugins::kDatagramReceived});

    // Another port, another host, junk: the list stays as it was.
    plugins.codes.clear();
    Receive(kQ3Status, "10.0.0.5", 27961);
    Receive(kQ3Status, "10.0.0.6", 27960);
    Receive("\xff\xff\xff\xffnothing we know", "10.0.0.5", 27960);
    EXPECT_EQ(List().Size(), 1u);
    // Three datagrams give four notices; the 8 comes last, with the junk that the listed endpoint
    // sent.
    EXPECT_EQ(plugins.codes, (std::vector<int>{7, 7, 7, 8}));

    // Without query services the controller drops everything.
    controller.SetQueryServices(nullptr);
    // The name still holds Arena from the first answer. It is emptied so that an answer applied by
    // mistake would show.
    e.State().info.name.clear();
    Receive(kQ3Status, "10.0.0.5", 27960);
    EXPECT_EQ(e.State().info.name, "");
}

TEST_F(IntakeTest, UnknownServersJoinOnlyLanListsFromAllowedSenders) {
    struct Case {
        bool lanList;
        bool localOnly;
        const char* from;
        bool added;
    };
    const Case cases[] = {
        {false, false, "10.0.0.7", false},  // a normal list takes no stranger
        {true, true, "10.0.0.7", true},     // local subnet
        {true, true, "127.0.0.1", true},    // loopback counts as local
        {true, true, "192.0.2.7", false},   // outside, LAN addresses only
        {true, false, "192.0.2.7", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + (c.lanList ? " lan" : " normal") + (c.localOnly ? " local-only" : ""));
        // Each LAN case gets a fresh list, so a server added by an earlier case cannot pass for
        // one added now.
        CServerList& list = c.lanList ? MakeLanList(c.localOnly) : List();
        Receive(kQ3Status, c.from, 27960);
        CServerEntry* added = list.FindServer(Host(c.from, 0).endpoint.ip, 27960);
        EXPECT_EQ(added != nullptr, c.added);
        if (added) {
            EXPECT_EQ(added->State().info.name, "Arena");
        }
    }
}

TEST_F(IntakeTest, LanServerNamingItsGamePortIsAddedAtThatPortWithTheQueryPort) {
    CServerList& lan = MakeLanList(true);
    // A GameSpy answer from query port 27016 that names game port 27015.
    Receive("\\hostname\\Name\\hostport\\27015\\final\\\\queryid\\1.1", "10.0.0.8", 27016);
    ASSERT_EQ(lan.Size(), 1u);
    // The port in the hostport rule becomes the server's address, while the port the datagram came
    // from is kept as the query port.
    EXPECT_EQ(lan.At(0).Address().endpoint.port, 27015);
    EXPECT_EQ(lan.At(0).QueryPort(), 27016);
}

TEST_F(IntakeTest, LanRepliesByLengthListKindAndSender) {
    // Valid kinds lie below this count, so the count itself is the first value out of range; the
    // bad record further down uses it.
    const uint32_t games = uint32_t(CurrentGameTable().count);
    // Builds a reply and takes cut bytes off its end. An empty reply has 18 bytes and one record
    // makes it 28, so a record takes 10, and a cut of 1 leaves 27, which holds no whole record.
    auto reply = [](std::vector<LanServerRecord> records, size_t cut = 0) {
        std::string r = BuildLanSearchReply(records);
        return r.substr(0, r.size() - cut);
    };
    const LanServerRecord one{uint16_t(GameKind::HL), Host("10.0.0.20", 0).endpoint.ip, 27015, 0};

    // A normal list ignores replies.
    Receive(reply({one}), "10.0.0.1", kLanSearchPort);
    EXPECT_EQ(List().Size(), 0u);
    EXPECT_TRUE(plugins.codes.empty());  // replies never reach the parsers

    CServerList& lan = MakeLanList(true);
    // A pass has to be started first: the -1 checked below is meant to come from the empty reply
    // ending it.
    lan.lanSearch.Start(context.Now());
    Receive(reply({}), "10.0.0.1", kLanSearchPort);  // 18 bytes: ends the pass
    EXPECT_EQ(lan.Size(), 0u);
    EXPECT_EQ(lan.lanSearch.probePosition, -1);
    Receive(reply({one}, 1), "10.0.0.1", kLanSearchPort);  // 27 bytes
    EXPECT_EQ(lan.Size(), 0u);
    Receive(reply({one}), "192.0.2.1", kLanSearchPort);  // from outside
    EXPECT_EQ(lan.Size(), 0u);
    LanServerRecord bad = one;
    bad.kind = uint16_t(games);
    // A port of its own makes the bad record a different server. If it were taken, the size would
    // be 2; with the same port it could pass unnoticed as a duplicate.
    bad.port = 27016;
    Receive(reply({one, bad}), "10.0.0.1", kLanSearchPort);  // 28 bytes of use, then a kind out of range
    ASSERT_EQ(lan.Size(), 1u);
    EXPECT_EQ(lan.At(0).State().GetGameKind(), GameKind::HL);

    // A local sender naming a host elsewhere: a local-only list skips it.
    const LanServerRecord outside{uint16_t(GameKind::HL), Host("192.0.2.30", 0).endpoint.ip, 27015, 0};
    const LanServerRecord second{uint16_t(GameKind::HL), Host("10.0.0.21", 0).endpoint.ip, 27015, 0};
    // With the outside record in front, a size of 2 shows that skipping one record does not end
    // the reading of those after it.
    Receive(reply({outside, second}), "10.0.0.1", kLanSearchPort);
    ASSERT_EQ(lan.Size(), 2u);
    EXPECT_EQ(lan.At(1).Address().endpoint, Host("10.0.0.21", 27015).endpoint);
    lan.lanSearch.localOnly = 0;
    // Sender and record are the same as before; with localOnly off, the address named in the
    // record is no longer a reason to skip it.
    Receive(reply({outside}), "10.0.0.1", kLanSearchPort);
    EXPECT_EQ(lan.Size(), 3u);
}

TEST_F(IntakeTest, OnlyOutsideServersThatAnsweredLatelyAreReported) {
    CServerEntry& outside = Listed("192.0.2.9", 27960, GameKind::Q3);
    CServerEntry& inside = Listed("10.0.0.9", 27960, GameKind::Q3);
    CServerEntry& loop = Listed("127.0.0.1", 27960, GameKind::Q3);
    // A report needs a recent earlier answer, so all three get a fresh time. Otherwise the two
    // local servers might go unreported for their age and not for their address.
    for (CServerEntry* e : {&outside, &inside, &loop}) e->State().infoTime = context.Now();
    Receive(kQ3Status, "10.0.0.9", 27960);
    Receive(kQ3Status, "127.0.0.1", 27960);
    EXPECT_TRUE(master.reported.empty());
    EXPECT_EQ(master.hellos, 0);

    Receive(kQ3Status, "192.0.2.9", 27960);
    EXPECT_EQ(master.reported, std::vector<CEndpoint>{outside.Address().endpoint});
    EXPECT_EQ(master.hellos, 1);

    // Silent for more than five minutes before this answer: hello only.
    outside.State().infoTime = context.Now() - 300001;
    Receive(kQ3Status, "192.0.2.9", 27960);
    // The window is 5 * 60 * 1000 = 300000 ms, so 300001 falls just outside it. The report count
    // stays at 1, while the hello, sent for both outside answers, goes up to 2.
    EXPECT_EQ(master.reported.size(), 1u);
    EXPECT_EQ(master.hellos, 2);
}

TEST_F(IntakeTest, ForwardedLogIsTakenOnlyFromTheServersLogHost) {
    CServerEntry& server = Listed("10.0.0.30", 27015, GameKind::HL);
    server.State().rules.Add("lm_addr", "10.0.0.31:28000");
    auto log = [&](const std::string& said) {
        return "\xff\xff\xff\xff" "log "s + kLogPrefix + "\"A<2><STEAM_0:0:1><CT>\" say \"" + said + "\"\n";
    };
    // The wrapper names the server, then comes a zero byte, then the whole original datagram. The
    // s suffix keeps that zero byte; without it the text would end before it and nothing would
    // part the two.
    auto forwarded = [&](const std::string& said) { return "LOGFWD 10.0.0.30:27015\0"s + log(said); };
    const CServerRconData& lines = server.State().Rcon();

    Receive(log("own"), "10.0.0.30", 27015);
    ASSERT_EQ(lines.GetCount(), 1u);

    Receive(log("plain forgery"), "10.0.0.66", 27015);
    Receive(log("wrong port"), "10.0.0.30", 27016);
    Receive(forwarded("wrapped forgery"), "10.0.0.66", 27015);
    // Coming from this machine earns no exception: loopback is not the log host either.
    Receive(forwarded("loopback forgery"), "127.0.0.1", 27015);
    EXPECT_EQ(lines.GetCount(), 1u);

    Receive(forwarded("relayed"), "10.0.0.31", 28000);
    ASSERT_EQ(lines.GetCount(), 2u);
    EXPECT_NE(lines.ElementAt(1).text.find("relayed"), std::string::npos);

    // A forwarded answer never brings a stranger into a LAN list.
    CServerList& lan = MakeLanList(false);
    // The list accepts outside senders, and the same status sent directly by a stranger would add
    // it, so the refusal is due to the wrapper alone.
    Receive("LOGFWD 10.0.0.77:27960\0"s + kQ3Status, "10.0.0.31", 28000);
    EXPECT_EQ(lan.Size(), 0u);
}

TEST_F(IntakeTest, ForgedForwardedPartsTouchNoSharedTable) {
    // Answers that come in several datagrams, each wrapped by a host that is
    // not the server's log forwarder: none may be collected under the server,
    // so neither a later genuine part nor the sweep can apply them.
    CServerEntry& server = Listed("10.0.0.50", 7778, GameKind::HL);
    server.State().rules.Add("lm_addr", "10.0.0.31:28000");
    // The byte before each text is its length with the closing zero: 07 for forged, 02 for 1. The
    // literals are split there because f and 1 are hex digits and would be read as part of the
    // escape.
    const std::string ut2Rules = "\x80\0\0\0\x01\x07" "forged\0\x02" "1\0"s;
    const std::string ut2Players = "\x80\0\0\0\x02\x01\0\0\0\x07" "forged\0\x05\0\0\0\x03\0\0\0\0\0\0\0"s;
    // After the id 7 comes a byte with the part number in its upper half and the number of parts
    // in its lower: 12 is part 1 of 2, and the 02 sent later is part 0 of 2 under the same id. Had
    // this part been stored, the two would join into one console text ending in forged.
    const std::string hlSplit = "\xfe\xff\xff\xff\x07\0\0\0\x12" "forged\n\0"s;  // part 1 of 2
    const std::string gs3Part = "\0QVOXsplitnum\0\x81\x01player_\0\0forged\0\0\0"s;
    const std::string gs1Part = "\\hostname\\forged\\queryid\\5.2"s;  // part 2, no final
    CPendingAnswers& pending = engine.PendingAnswers();
    // Sums the five tables, so a part that was kept shows whichever parser took it.
    auto stored = [&] {
        return pending.ut2PendingRules.Size() + pending.ut2PendingPlayers.Size() + pending.splitAnswers.Size() +
               pending.gs3SplitAnswers.Size() + pending.gsAnswers.Size();
    };
    const std::pair<const char*, std::string> cases[] = {
        {"Unreal 2 rules", ut2Rules}, {"Unreal 2 players", ut2Players}, {"split part", hlSplit},
        {"GameSpy 3 part", gs3Part},  {"GameSpy 1 part", gs1Part},
    };
    for (const auto& [what, inner] : cases) {
        SCOPED_TRACE(what);
        const std::string wrapped = "LOGFWD 10.0.0.50:7778\0"s + inner;
        Receive(wrapped, "10.0.0.66", 27015);
        Receive(wrapped, "127.0.0.1", 27015);
        EXPECT_EQ(stored(), 0u);
        // The genuine rest of the split set arrives; the sweep runs.
        Receive("\xfe\xff\xff\xff\x07\0\0\0\x02\xff\xff\xff\xfflhello "s, "10.0.0.50", 7778);
        clock.Advance(5000);
        engine.CheckPendingAnswers();
        const CServerState& s = server.State();
        EXPECT_LT(s.rules.Find("forged"), 0);
        EXPECT_LT(s.infoRules.Find("forged"), 0);
        EXPECT_TRUE(s.players.empty());
        // RconIfAny() can give null for a state without console data, which counts here the same
        // as no lines.
        EXPECT_TRUE(s.RconIfAny() == nullptr || s.RconIfAny()->GetCount() == 0);

        // The server's log forwarder may hand over the same parts.
        Receive(wrapped, "10.0.0.31", 28000);
        // Exactly 1 means that the forwarded part was stored, and also that the sweep left nothing
        // of the genuine split part behind.
        EXPECT_EQ(stored(), 1u);
        // Emptied for the next case. A part left here would break its check for 0, and its sweep
        // could put forged into the server's state.
        pending.ut2PendingRules.Clear();
        pending.ut2PendingPlayers.Clear();
        pending.splitAnswers.Clear();
        pending.gs3SplitAnswers.Clear();
        pending.gsAnswers.Clear();
    }
}

TEST_F(IntakeTest, OtherPortsOfTheServersHostForwardNothingForIt) {
    // Two servers of one host, as at a hosting company; the second has a
    // query port of its own.
    CServerEntry& server = Listed("10.0.0.50", 27015, GameKind::HL);
    // Added directly because Listed() passes 0 as the query port, and this server needs 27116
    // beside its game port 27115.
    List().AddServer(CServerEntry(registry, Host("10.0.0.50", 27115), 27116, CServerUserData()));
    CServerEntry& second = *List().FindServer(Host("10.0.0.50", 0).endpoint.ip, 27115);
    second.State().SetGameKind(GameKind::HL);
    auto log = [&](const std::string& said) {
        return "\xff\xff\xff\xff" "log "s + kLogPrefix + "\"A<2><STEAM_0:0:1><CT>\" say \"" + said + "\"\n";
    };
    struct Case {
        const char* what;
        std::string wrapper;
        uint16_t from;
        const char* logHost;  // the server's "lm_addr"; null: none
        bool taken;
    } cases[] = {
        {"named, from a port never queried", "LOGFWD 10.0.0.50:27015", 27099, nullptr, false},
        {"port form, from a port never queried", "LOGFWD -:27015", 27099, nullptr, false},
        {"port form, from the other server", "LOGFWD -:27015", 27115, nullptr, false},
        {"port form, from the other server's query port", "LOGFWD -:27015", 27116, nullptr, false},
        {"port form, from the server itself", "LOGFWD -:27015", 27015, nullptr, true},
        {"named, from the log host", "LOGFWD 10.0.0.50:27015", 28000, "10.0.0.50:28000", true},
        {"named, from the log host's neighbour port", "LOGFWD 10.0.0.50:27015", 28001, "10.0.0.50:28000", false},
        {"port form, from the server beside its log host", "LOGFWD -:27015", 27015, "10.0.0.50:28000", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the log host of the case before, which would otherwise decide this one too.
        server.State().rules.clear();
        if (c.logHost) server.State().rules.Add("lm_addr", c.logHost);
        // Lines of accepted cases pile up over the loop, so each case compares with the count
        // taken just before it.
        const size_t before = server.State().Rcon().GetCount();
        Receive(c.wrapper + "\0"s + log(c.what), "10.0.0.50", c.from);
        EXPECT_EQ(server.State().Rcon().GetCount(), before + (c.taken ? 1 : 0));
    }
    // Nor does another server's port set the server's name.
    server.State().rules.clear();
    Receive("LOGFWD -:27015\0"s + kQ3Status, "10.0.0.50", 27115);
    EXPECT_NE(server.State().info.name, "Arena");
    // The second server's own query port speaks for it.
    Receive("LOGFWD -:27115\0"s + log("second"), "10.0.0.50", 27116);
    // Exactly one line: nothing that was sent for the first server has landed at its neighbour.
    EXPECT_EQ(second.State().Rcon().GetCount(), 1u);
}

TEST_F(IntakeTest, ParseFaultsAreLoggedForListedServersOnceAMinute) {
    std::vector<std::string> lines;
    engine.Services().log = [&](const std::string& line) { lines.push_back(line); };
    Listed("10.0.0.60", 27015, GameKind::HL);
    // The text begins with a zero byte, so the s suffix is needed; read as a C string it would be
    // empty.
    const std::string bad = "\0QVOXkey without its end"s;  // GameSpy 2 rules cut short
    for (uint32_t i = 0; i < 100000; ++i) {
        const std::string from = "192.0." + std::to_string(2 + i / 60000) + "." + std::to_string(i % 250);
        Receive(bad, from.c_str(), uint16_t(1024 + i % 60000));
    }
    EXPECT_TRUE(lines.empty());
    for (int i = 0; i < 1000; ++i) Receive(bad, "10.0.0.60", 27015);
    // The clock stands still during the 1000 faults, so they fall into one minute and give one
    // line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("10.0.0.60:27015 ")) << lines[0];
    clock.Advance(59999);
    Receive(bad, "10.0.0.60", 27015);
    EXPECT_EQ(lines.size(), 1u);
    // This makes 60000 ms since the logged line, when the next one is let through. The fault held
    // back at 59999 did not start the minute over.
    clock.Advance(1);
    Receive(bad, "10.0.0.60", 27015);
    EXPECT_EQ(lines.size(), 2u);
}

TEST_F(IntakeTest, ALanListFedByStrangersStaysAtItsCapAndItsStatesGoWithIt) {
    CServerList& lan = MakeLanList(false);
    const size_t cap = CServerList::kMaxLanServers;
    for (uint32_t i = 0; i < 100000; ++i) {
        const CEndpoint from(htonl(0xC6120000u + i), 27960);  // 198.18.0.0 on
        controller.ReceiveData(reinterpret_cast<const uint8_t*>(kQ3Status.data()), kQ3Status.size(), from);
    }
    EXPECT_EQ(lan.Size(), cap);
    // Replies of other programs' LAN lists stop there too.
    const LanServerRecord record{uint16_t(GameKind::Q3), htonl(0x0A000063), 27960, 0};
    Receive(BuildLanSearchReply({record}), "10.0.0.1", kLanSearchPort);
    EXPECT_EQ(lan.Size(), cap);
    registry.ReleaseUnreferenced();
    // At most one state per listed server may remain after the release; otherwise the registry
    // would grow with senders the full list has turned away.
    EXPECT_LE(registry.Size(), cap);

    // A state no entry refers to any more goes; a listed one stays.
    CServerList& normal = *lists.lists[0];
    normal.AddServer(CServerEntry(registry, Host("10.0.0.70", 27960), 0, CServerUserData()));
    CServerEntry& kept = normal.At(0);
    lan.RemoveAll();
    // RemoveAll() drops the entries but leaves their states registered. This call releases them
    // and gives their number, here the cap, one for each LAN server.
    EXPECT_EQ(registry.ReleaseUnreferenced(), cap);
    EXPECT_EQ(registry.Size(), 1u);
    EXPECT_EQ(registry.Find(kept.Address().endpoint), &kept.State());
    {
        // The reference kept points into the list and must not be used once RemoveAll() has run.
        // The copy holds on to the state by itself.
        CServerEntry copy = kept;
        normal.RemoveAll();
        EXPECT_EQ(registry.ReleaseUnreferenced(), 0u);  // the copy still refers to it
    }
    // The copy ended with the block, yet its state stays registered until this call releases it.
    EXPECT_EQ(registry.ReleaseUnreferenced(), 1u);
    EXPECT_EQ(registry.Size(), 0u);
}

TEST_F(IntakeTest, ConsoleAnswersReachTheRemoteConsoleEngine) {
    CServerEntry& server = Listed("10.0.0.40", 27015, GameKind::HL);
    // The literal is split because the c of challenge is a hex digit and would be read as part of
    // the escape before it.
    Receive("\xff\xff\xff\xff" "challenge rcon 12345\n"s, "10.0.0.40", 27015);
    EXPECT_EQ(server.State().Rcon().challenge, 12345u);
    // The engine's query objects come from the controller's servers.
    std::unique_ptr<IRconQuery> q = engine.CreateQuery(server.Address().endpoint);
    ASSERT_NE(q, nullptr);
    // The query is bound to the list's own entry, not to a copy. For an endpoint that is not
    // listed CreateQuery() gives null, so its result has to be checked before use.
    EXPECT_EQ(q->BoundEntry(), &server);
    EXPECT_EQ(engine.CreateQuery(Host("10.0.0.41", 27015).endpoint), nullptr);
}

}  // namespace
