// The RCON command flow and the UDP dialects with a manual clock and a
// recording sender: the datagram of every dialect byte for byte, the refusals,
// the slash rule, the queues and the periodic step, the classification, the
// challenge and rejection answers, and the joining of print answers.
#include "rcon/RconFlow.h"

#include <gtest/gtest.h>

#include <map>

#include "config/games/GameDef.h"
#include "model/ServerChange.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "rcon/RconQuery.h"
#include "support/IsolatedSettings.h"

namespace {

// Milliseconds. A start other than 0 lets a test tell a stamped time from one never set, as
// Classification does with statusCommandTime.
constexpr int64_t kStart = 13'000'000'000'000;
const std::string kFF("\xff\xff\xff\xff", 4);

// One datagram as handed to the sender, with its destination, so that tests can compare both.
struct Sent {
    std::string bytes;
    CEndpoint to;
};

// A query object bound to one entry that records what it sends.
class RecordingQuery : public IRconQuery {
public:
    // The logs are held by reference and belong to the rig. Queries the flow creates for itself in
    // the periodic step therefore write to the same logs as the query a test passes in.
    RecordingQuery(CServerEntry& entry, std::vector<Sent>& sent, std::vector<uint32_t>& updates)
        : entry_(entry), sent_(sent), updates_(updates) {}
    CServerEntry* BoundEntry() override { return &entry_; }
    CServerState& BoundState() override { return entry_.State(); }
    // The mask belongs to this one query object, unlike the shared logs. A test sees bits raised
    // on the query it passed in, while finished updates arrive through UpdateServer.
    uint32_t& ChangeMask() override { return mask_; }
    CServerEntry* FindServer(const CEndpoint&) override { return nullptr; }
    void UpdateServer(CServerEntry&, uint32_t changeMask) override { updates_.push_back(changeMask); }
    void SendDatagram(std::string bytes, const CEndpoint& destination) override {
        sent_.push_back({std::move(bytes), destination});
    }

private:
    CServerEntry& entry_;
    std::vector<Sent>& sent_;
    std::vector<uint32_t>& updates_;
    uint32_t mask_ = 0;
};

const CEndpoint kAddress(0x0100007F, 27960);

// One listed server (whose game the test chooses) and the fake engine.
struct Rig : IRconFlowHost {
    // Gives the listed games their RCON data, then sets up the one entry with address, password
    // and game. A game that is not in the table, such as UT, keeps no RCON data, which is
    // different from BF1942, whose data names no protocol. Refusals relies on both.
    explicit Rig(int kind, uint32_t options = 0) {
        clock.SetNow(kStart);
        const std::pair<int, RconProtocol> dialectOf[] = {
            {GameKind::HL, RconProtocol::HL},       {GameKind::HLWON, RconProtocol::HL},
            {GameKind::HL2, RconProtocol::HL2},     {GameKind::Q3, RconProtocol::Q3},
            {GameKind::MoHAA, RconProtocol::MoHAA}, {GameKind::D3, RconProtocol::D3},
            {GameKind::BF1942, RconProtocol::None},
        };
        for (size_t i = 0; i < std::size(dialectOf); ++i) {
            // The options apply to every dialect of the rig, so a test can switch on queueing or
            // the second port for whichever game it picks.
            dialects[i] = {"X", dialectOf[i].second, options, nullptr, 0, {}};
            // The game table points into this rig's own array, so the rig must outlive any use of
            // the table.
            games.defs[dialectOf[i].first].RconData = &dialects[i];
        }
        context.gameTable = &games;
        CHostAddress address;
        address.SetEndpoint(kAddress);
        entry.SetAddress(address, 0, false);
        entry.rconPassword = "pw";
        State().SetGameKind(int(kind));
    }

    // Returns null for an address that is not listed, which the flow has to cope with. Clearing
    // the listed flag makes the server vanish in the middle of a test. The caller owns the result,
    // and the entry behind it stays with the rig.
    std::unique_ptr<IRconQuery> CreateQuery(const CEndpoint& address) override {
        if (!listed || !(address == kAddress)) return nullptr;
        return std::make_unique<RecordingQuery>(entry, sent, updates);
    }
    std::unique_ptr<IRconQuery> CreateCurrentServerQuery() override { return CreateQuery(kAddress); }
    // Stands in for the console reader: it keeps the text and claims success, so tests see exactly
    // when and how joined a print answer is handed on.
    bool ProcessConsoleText(IRconQuery&, std::string_view text) override {
        delivered.emplace_back(text);
        return true;
    }
    void OnQueryFinished(IRconQuery&) override { ++finished; }
    // Nothing goes over a connection. The text is noted and the result is whatever the test put
    // into tcpResult, which is how pending and failed connections are played.
    RconSendResult SendRconTcp(IRconQuery&, int, std::string_view text, int, bool) override {
        tcp.emplace_back(text);
        return tcpResult;
    }

    CServerState& State() { return entry.State(); }
    CServerRconData& Rcon() { return State().Rcon(); }
    // Sends through the rig's own query. The origin matters to the flow: QueueOrderLimitAndForce
    // shows a full queue refusing origin 0 and still taking origin 1.
    RconSendResult Send(std::string_view text, int origin = 0, bool force = false) {
        return flow.SendRcon(query, text, origin, force);
    }
    // The command part of each datagram sent (after the password).
    std::vector<std::string> Commands() const {
        // Cuts the command out from behind the quoted password. The quoted password and its blank
        // take 5 characters, and one more is taken off for the closing zero byte. With 21 bytes
        // for "status" and the quote found at 9, the length is 21 - 9 - 6 = 6. Datagrams without
        // that pattern are returned whole.
        std::vector<std::string> out;
        for (const Sent& s : sent) {
            const size_t at = s.bytes.find("\"pw\" ");
            out.push_back(at == std::string::npos ? s.bytes : s.bytes.substr(at + 5, s.bytes.size() - at - 6));
        }
        return out;
    }
    // Counts the notes on the console, which is how tests tell a refusal that is explained to the
    // user from a silent one.
    size_t Notes() const {
        size_t n = 0;
        for (const CServerLogLine& l : entry.State().Rcon().Lines()) n += l.kind == RLK_NOTE;
        return n;
    }
    // Needs at least one line on the console, since the index is the count less one.
    const CServerLogLine& Last() { return Rcon().ElementAt(Rcon().GetCount() - 1); }
    // Moves the clock first and then runs the periodic step, so the step sees the time after the
    // advance.
    void Tick(int64_t ms = 100) {
        clock.Advance(ms);
        flow.ProcessPending();
    }

    // Members are built in this order and destroyed in reverse, and several hold references to
    // earlier ones: the context to the clock, the registry to the context, the entry to the
    // registry, the query to the entry and logs. Reordering them would hand out references to
    // objects not yet built.
    testsupport::IsolatedSettings settings;
    platform::ManualClock clock;
    RconDataDef dialects[7]{};
    GameTable games;
    core::ServerModelContext context{clock};
    CServerStateRegistry registry{context};
    CServerEntry entry{registry};
    std::vector<Sent> sent;
    std::vector<uint32_t> updates;
    std::vector<std::string> delivered, tcp;
    RconSendResult tcpResult = RCON_SENT;
    int finished = 0;
    bool listed = true;
    // Gets the rig itself as its host, so whatever the flow asks of the engine ends up in the
    // overrides above.
    CRconFlow flow{*this, clock};
    RecordingQuery query{entry, sent, updates};
};

// Covers the layout of each UDP dialect and the rewriting of a trailing tab into a request for
// matching commands, which is cmdlist for Quake 3 and listcmds for Doom 3.
TEST(RconUdp, DatagramsByteForByte) {
    struct Case {
        int kind;
        uint32_t challenge;
        int oldProtocol;
        std::string command;
        std::string datagram;
    };
    // The Doom 3 texts contain zero bytes, so their lengths are given: 2 + 4 + 1 + 2 + 1 + 6 + 1 =
    // 17 for "status". Without the length the string would end at the first zero. The challenge
    // 4000000000 lies above the signed 32-bit range and must be printed unsigned.
    const Case cases[] = {
        {GameKind::HL, 123456, 0, "status", kFF + "rcon 123456 \"pw\" status" + '\0'},
        {GameKind::HLWON, 4000000000u, 0, "status", kFF + "rcon 4000000000 \"pw\" status" + '\0'},
        {GameKind::HL, 0, 1, "status", kFF + "rcon \"pw\" status" + '\0'},
        // Challenges are written for Half-Life only.
        {GameKind::Q3, 99, 0, "status", kFF + "rcon \"pw\" status" + '\0'},
        {GameKind::MoHAA, 0, 0, "status", kFF + "\x02rcon \"pw\" status" + '\0'},
        {GameKind::D3, 0, 0, "status", std::string("\xff\xffrcon\0pw\0status\0", 17)},
        {GameKind::Q3, 0, 0, "map_\t", kFF + "rcon \"pw\" cmdlist map_" + '\0'},
        {GameKind::D3, 0, 0, "map_\t", std::string("\xff\xffrcon\0pw\0listcmds map_\0", 24)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.datagram);
        Rig rig(c.kind);
        rig.Rcon().challenge = c.challenge;
        // With the old protocol set, Half-Life goes out without a number even though no challenge
        // is stored. Without it the command would be refused, as Refusals shows.
        rig.entry.rconOldProtocol = c.oldProtocol;
        EXPECT_EQ(rig.Send(c.command), RCON_SENT);
        ASSERT_EQ(rig.sent.size(), 1u);
        EXPECT_EQ(rig.sent[0].bytes, c.datagram);
        EXPECT_EQ(rig.sent[0].to, kAddress);
        // The echo shows what was typed, tab included, waiting for its reply.
        EXPECT_EQ(rig.Last().text, c.command);
        EXPECT_EQ(rig.Last().GetState(), kStateWaiting);
        EXPECT_EQ(rig.Last().kind, c.command == "status" ? RLK_STATUS : RLK_REPLY);
        // The last update announces the new console line, so a view can draw the echo.
        EXPECT_EQ(rig.updates.back(), kServerChangeRconText);
    }
}

// The old form without a number is used until a challenge is known. From then on the flag is
// cleared and the number is written.
TEST(RconUdp, OldProtocolGivesWayToTheChallenge) {
    Rig rig(GameKind::HL);
    rig.entry.rconOldProtocol = 1;
    EXPECT_EQ(rig.Send("status"), RCON_SENT);
    EXPECT_EQ(rig.sent.back().bytes, kFF + "rcon \"pw\" status" + '\0');
    EXPECT_TRUE(rig.flow.OnRconChallenge(rig.query, "77\n"));
    EXPECT_EQ(rig.entry.rconOldProtocol, 0);
    // Both the new challenge and the cleared flag have to be reported, as the flag is part of the
    // entry's settings.
    EXPECT_EQ(rig.query.ChangeMask(), uint32_t(kServerChangeChallenge | kServerChangeRconSettings));
    rig.clock.Advance(100);
    EXPECT_EQ(rig.Send("status"), RCON_SENT);
    EXPECT_EQ(rig.sent.back().bytes, kFF + "rcon 77 \"pw\" status" + '\0');

    // A stored challenge with the flag still set clears it on the way out.
    Rig other(GameKind::HL);
    other.entry.rconOldProtocol = 1;
    other.Rcon().challenge = 5;
    EXPECT_EQ(other.Send("users"), RCON_SENT);
    EXPECT_EQ(other.entry.rconOldProtocol, 0);
    // The cleared setting is announced first, before the update for the echo line.
    EXPECT_EQ(other.updates.front(), kServerChangeRconSettings);
}

// The address itself carries port 27960, so the port seen in the datagram tells which of the two
// was chosen.
TEST(RconUdp, Destination) {
    struct Case {
        uint16_t queryPort;
        uint32_t options;
        uint16_t port;
    };
    // A query port of its own is preferred, giving 27961. The second-port option turns back to the
    // address's 27960, and so does a query port of 0, which means there is none.
    for (const Case& c : {Case{27961, 0, 27961}, Case{27961, kRconSecondPort, 27960}, Case{0, 0, 27960}}) {
        Rig rig(GameKind::Q3, c.options);
        CHostAddress address;
        address.SetEndpoint(kAddress);
        rig.entry.SetAddress(address, c.queryPort, false);
        EXPECT_EQ(rig.Send("status"), RCON_SENT);
        ASSERT_EQ(rig.sent.size(), 1u);
        EXPECT_EQ(rig.sent[0].to.port, c.port);
    }
}

TEST(RconFlow, Refusals) {
    // No RCON data for the game: refused without a note.
    Rig none(GameKind::UT);
    EXPECT_EQ(none.Send("status"), RCON_FAILED);
    EXPECT_EQ(none.Notes(), 0u);

    Rig unknown(GameKind::Q3);
    unknown.State().SetGameKind(0);
    // The unknown game gets the Quake 3 data on purpose. The refusal must then come from the game
    // kind, and with a note, not from missing RCON data as in the first case.
    unknown.games.defs[GameKind::Unknown].RconData = &unknown.dialects[3];
    EXPECT_EQ(unknown.Send("status"), RCON_FAILED);
    EXPECT_EQ(unknown.Notes(), 1u);

    Rig nopw(GameKind::Q3);
    nopw.entry.rconPassword.clear();
    EXPECT_EQ(nopw.Send("status"), RCON_FAILED);
    EXPECT_EQ(nopw.Notes(), 1u);
    // Exactly one update for the note, and none for a command that was never sent.
    EXPECT_EQ(nopw.updates, std::vector<uint32_t>{kServerChangeRconText});

    Rig unsupported(GameKind::BF1942);
    EXPECT_EQ(unsupported.Send("status"), RCON_FAILED);
    EXPECT_EQ(unsupported.Notes(), 1u);

    // Half-Life without a challenge: a note, nothing queued, and a challenge
    // request, at most one a second.
    Rig hl(GameKind::HL);
    EXPECT_EQ(hl.Send("status"), RCON_FAILED);
    EXPECT_EQ(hl.Send("status"), RCON_FAILED);
    EXPECT_EQ(hl.Notes(), 2u);
    // Commands refused for want of a challenge are not kept for later, so the user has to repeat
    // them.
    EXPECT_EQ(hl.flow.GetRconQueueLength(kAddress), 0);
    ASSERT_EQ(hl.sent.size(), 1u);
    EXPECT_EQ(hl.sent[0].bytes, kFF + "challenge rcon");
    // Four leading bytes and 14 letters make 18: unlike a command, the request has no closing zero
    // byte.
    EXPECT_EQ(hl.sent[0].bytes.size(), 18u);
    // Once the interval has passed, the next refused command may ask again.
    hl.clock.Advance(CRconFlow::kChallengeIntervalMs);
    EXPECT_EQ(hl.Send("status"), RCON_FAILED);
    EXPECT_EQ(hl.sent.size(), 2u);
}

// One slash in front calls the built-in interpreter, two send the rest to the server as it stands.
TEST(RconFlow, SlashRule) {
    Rig rig(GameKind::Q3);
    // The pseudo-command interpreter gets «say hi» (which this dialect lacks)
    // and "" (the help listing).
    EXPECT_EQ(rig.Send("/say hi"), RCON_NOT_SENT);
    EXPECT_EQ(rig.Last().kind, RLK_NOTE);
    EXPECT_EQ(rig.Send("/"), RCON_SENT);
    EXPECT_NE(rig.Last().text.find("\n/say <TEXT>\n"), std::string::npos) << rig.Last().text;
    // Neither pseudo-command may put anything on the wire.
    EXPECT_TRUE(rig.sent.empty());
    const size_t lines = rig.Rcon().GetCount();
    EXPECT_EQ(rig.Send("//say hi"), RCON_SENT);
    EXPECT_EQ(rig.Commands(), std::vector<std::string>{"say hi"});

    // A queued «///x» goes out as «/x», not as the pseudo-command «x».
    rig.flow.QueueRcon(rig.query, "first", 1);
    EXPECT_EQ(rig.Send("///x"), RCON_PENDING);
    rig.Tick();
    rig.Tick();
    EXPECT_EQ(rig.Commands(), (std::vector<std::string>{"say hi", "first", "/x"}));
    EXPECT_EQ(rig.Rcon().GetCount(), lines + 3);  // the three echoes, nothing more
    EXPECT_EQ(rig.flow.QueueCount(), 0u);
}

// Follows one queue from its first command through its limit to empty, with the order of the
// datagrams as the proof.
TEST(RconFlow, QueueOrderLimitAndForce) {
    Rig rig(GameKind::Q3);
    rig.flow.QueueRcon(rig.query, "a", 1);
    EXPECT_EQ(rig.Send("b"), RCON_PENDING);  // behind "a", though it could go at once
    // A forced command passes the waiting ones and leaves the queue as it is.
    EXPECT_EQ(rig.Send("now", 0, true), RCON_SENT);
    EXPECT_EQ(rig.Commands(), std::vector<std::string>{"now"});
    // With "a" and "b" this makes 2 + 8 = 10 waiting commands, the limit for origin 0. The next
    // one from there fails with a note, while origin 1 may go beyond it.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rig.Send("c" + std::to_string(i)), RCON_PENDING);
    EXPECT_EQ(rig.flow.GetRconQueueLength(kAddress), 10);
    EXPECT_EQ(rig.Send("eleventh"), RCON_FAILED);
    EXPECT_EQ(rig.Notes(), 1u);
    EXPECT_EQ(rig.Send("eleventh", 1), RCON_PENDING);
    EXPECT_EQ(rig.flow.GetRconQueueLength(kAddress), 11);

    // Not listed: the queue waits untouched.
    rig.listed = false;
    rig.Tick();
    EXPECT_EQ(rig.flow.GetRconQueueLength(kAddress), 11);
    rig.listed = true;
    // One command leaves per step here, so eleven steps drain eleven commands.
    for (int i = 0; i < 11; ++i) rig.Tick();
    const std::vector<std::string> expected{"now", "a",  "b",  "c0", "c1", "c2",
                                            "c3",  "c4", "c5", "c6", "c7", "eleventh"};
    EXPECT_EQ(rig.Commands(), expected);
    // An emptied queue must be gone altogether, not remain with length 0.
    EXPECT_FALSE(rig.flow.HasQueue(kAddress));
}

// A pending connection keeps the command at the head of the queue, and every step tries that one
// again.
TEST(RconFlow, PeriodicStepKeepsPendingAndDropsFailed) {
    Rig rig(GameKind::HL2);
    rig.tcpResult = RCON_PENDING;
    EXPECT_EQ(rig.Send("status"), RCON_PENDING);
    EXPECT_EQ(rig.Send("users"), RCON_PENDING);
    rig.Tick();
    rig.Tick();
    // The first send and two steps give three tries of "status". "users" does not reach the
    // connection, since it waits behind an unfinished command.
    EXPECT_EQ(rig.tcp, (std::vector<std::string>{"status", "status", "status"}));
    EXPECT_EQ(rig.flow.GetRconQueueLength(kAddress), 2);
    rig.tcpResult = RCON_FAILED;  // the connection closed: the whole queue goes, without a note
    rig.Tick();
    EXPECT_EQ(rig.flow.GetRconQueueLength(kAddress), 0);
    EXPECT_EQ(rig.Notes(), 0u);
}

// With the queue option a second command has to wait until enough time has passed since the first.
TEST(RconUdp, SpacingAgainstTheNewestCommand) {
    Rig rig(GameKind::Q3, kRconQueue);
    EXPECT_EQ(rig.Send("echo one"), RCON_SENT);
    rig.clock.Advance(600);
    // Only 600 ms have passed, so the command is queued though nothing else is waiting.
    EXPECT_EQ(rig.Send("echo two"), RCON_PENDING);
    // Log lines every 300 ms do not hold the queue back.
    for (int i = 0; i < 6; ++i) {
        // A fresh line goes in before every step, so the newest line on the console is never older
        // than 100 ms. Measured from that line the command would never leave; it has to be
        // measured from the newest command.
        rig.Rcon().AddLine(CServerLogLine(rig.context.Now(), RLK_LOG, "log", kStateNone, 0), false);
        rig.Tick(100);
        // 900 ms after the first command it is still held. The remaining three steps reach 1200
        // ms, by which time it must have gone.
        if (i == 2) {
            EXPECT_EQ(rig.Commands().size(), 1u);
        }
    }
    EXPECT_EQ(rig.Commands(), (std::vector<std::string>{"echo one", "echo two"}));
    EXPECT_EQ(rig.sent.size(), 2u);
}

// The kind is read from the leading words without regard to case, so that a later reply can be
// paired with its command. "meta" needs its second word to count: alone it is a plain command.
TEST(RconFlow, Classification) {
    struct Case {
        const char* command;
        int kind;
        bool probe;
    };
    const Case cases[] = {
        {"STATUS", RLK_STATUS, false},      {"Status foo", RLK_STATUS, false},
        {"meta LIST", RLK_META_LIST, false}, {"meta", RLK_REPLY, false},
        {"meta force_unload 3", RLK_META_FORCE_UNLOAD, false},
        {"meta require x", RLK_META_REQUIRE, false},
        {"logaddress_add 1.2.3.4", RLK_LOGADDRESS_ADD, false},
        {"fdir *.BSP", RLK_MAPS, false},     {"echo qvox: 5", RLK_PROBE, false},
        {"qvox: hello", RLK_PROBE, true},    {"qvox_test", RLK_PROBE, false},
        {"rcon status", RLK_REPLY, false},   {"say hi", RLK_REPLY, false},
        {"", RLK_REPLY, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Rig rig(GameKind::Q3);
        std::string command = c.command;
        // The echo starts as a plain reply, so any other kind found afterwards was set by the
        // classification.
        CServerLogLine echo(rig.context.Now(), RLK_REPLY, command, kStateWaiting, 0);
        CRconFlow::ClassifyRconCommand(rig.query, command, echo);
        EXPECT_EQ(echo.kind, c.kind);
        // The flag is narrower than the kind: of the three commands classed as probes, just the
        // one that begins with "qvox:" carries it.
        EXPECT_EQ((echo.flags & kLineProbe) != 0, c.probe);
        // Classification must leave the command text as typed, because this text is what gets
        // sent.
        EXPECT_EQ(command, c.command);
        // Only "rcon" in front adds a note; "status" stamps its time.
        EXPECT_EQ(rig.Notes(), std::string_view(c.command).starts_with("rcon") ? 1u : 0u);
        EXPECT_EQ(rig.Rcon().statusCommandTime != 0, c.kind == RLK_STATUS);
    }
}

// The prefix is added when three things hold: the game is Half-Life, the setting is on, and the
// server has no rule named like the command. Each further case breaks one of them.
TEST(RconFlow, AdminCommandRule) {
    struct Case {
        int kind;
        uint32_t setting;
        bool hasRule;
        std::string sent;
    };
    const Case cases[] = {
        {GameKind::HL, 1, false, "admin_command admin_kick bob"},
        {GameKind::HL, 0, false, "admin_kick bob"},
        {GameKind::HL, 1, true, "admin_kick bob"},
        {GameKind::Q3, 1, false, "admin_kick bob"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        Rig rig(c.kind);
        // Needed by the Half-Life cases, which would be refused without a challenge. The Quake 3
        // case ignores it.
        rig.Rcon().challenge = 9;
        CRegistrySettings::WriteDword("Settings", "RconAutoAdminCommand", c.setting);
        // The rule is in capitals while the command is not, so the lookup must disregard case.
        if (c.hasRule) rig.State().rules.Add("ADMIN_KICK", "1");
        EXPECT_EQ(rig.Send("admin_kick bob"), RCON_SENT);
        EXPECT_EQ(rig.Commands(), std::vector<std::string>{c.sent});
        // The echo shows the command as sent, prefix included, unlike the tab rewriting, whose
        // echo keeps what was typed.
        EXPECT_EQ(rig.Last().text, c.sent);
    }
}

// Leading blanks and a plus sign are accepted and text after the digits is ignored, so "+12x"
// gives 12. Zero, a negative number, no digits, or a value from 4294967296 up, which no longer
// fits 32 bits, leaves the stored challenge alone.
TEST(RconUdp, ChallengeAnswers) {
    struct Case {
        const char* text;
        uint32_t stored;
    };
    const Case cases[] = {
        {"77\n", 77},  {"  3000000000", 3000000000u}, {"+12x", 12},   {"0", 5},
        {"abc", 5},    {"-7", 5},                     {"4294967296", 5}, {"", 5},
        {"99999999999999999999999", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Rig rig(GameKind::HL);
        // A known value beforehand shows whether an unusable answer wiped it.
        rig.Rcon().challenge = 5;
        // The answer counts as handled even when its number is unusable.
        EXPECT_TRUE(rig.flow.OnRconChallenge(rig.query, c.text));
        EXPECT_EQ(rig.Rcon().challenge, c.stored);
        // No change bit may be raised when the old challenge stays.
        EXPECT_EQ(rig.query.ChangeMask(), c.stored == 5 ? 0u : uint32_t(kServerChangeChallenge));
    }
}

TEST(RconUdp, RejectionsAndTheirFlood) {
    Rig rig(GameKind::HL);
    rig.Rcon().challenge = 42;
    // The length of 16 takes in the line feed and the zero byte at the end, both of which must be
    // gone from the console line.
    EXPECT_TRUE(rig.flow.OnRejectAnswer(rig.query, std::string_view("Bad challenge.\n\0", 16)));
    // The refused challenge is dropped at once, so no further command can go out with it.
    EXPECT_EQ(rig.Rcon().challenge, 0u);
    EXPECT_EQ(rig.Rcon().rconStatus, kRconStatusBadChallenge);
    EXPECT_EQ(rig.Last().kind, RLK_REJECTED);
    EXPECT_EQ(rig.Last().text, "Bad challenge.");
    EXPECT_EQ(rig.Rcon().lastAnswerTime, rig.context.Now());
    EXPECT_EQ(rig.query.ChangeMask(), 0xa0u);
    ASSERT_EQ(rig.sent.size(), 1u);
    EXPECT_EQ(rig.sent[0].bytes, kFF + "challenge rcon");

    // A flood of forged rejections: one challenge request a second.
    for (int i = 0; i < 1000; ++i) {
        rig.clock.Advance(5);
        EXPECT_TRUE(rig.flow.OnRejectAnswer(rig.query, i % 2 ? "x" : ""));
    }
    // The loop covers 1000 * 5 = 5000 ms. With the request before it that allows 1 + 5 = 6,
    // however many rejections arrive.
    EXPECT_EQ(rig.sent.size(), 6u);
    // Every rejection is still counted, 1 + 1000, although few lead to a request.
    EXPECT_EQ(rig.Rcon().rconStatusCount, 1001);

    // A rejection within the interval is not left without a challenge: the
    // periodic step asks once the interval has passed, and only once.
    rig.clock.Advance(500);
    EXPECT_TRUE(rig.flow.OnRejectAnswer(rig.query, "Bad challenge.\n\n"));
    EXPECT_EQ(rig.sent.size(), 6u);
    // Two seconds of steps, long enough for a second request to show itself if the first did not
    // clear the need for it.
    for (int i = 0; i < 20; ++i) rig.Tick(100);
    EXPECT_EQ(rig.sent.size(), 7u);
    EXPECT_EQ(rig.sent.back().bytes, kFF + "challenge rcon");
}

// A rejected command is settled by its rejection: it must not take the reply
// of a later command of its kind, nor may the rejection settle an older
// command whose reply simply does not pair (kind 0).
TEST(RconUdp, RejectionSettlesTheRefusedCommand) {
    Rig rig(GameKind::HL);
    // Sends a command and returns the index of its echo. The challenge is put back each time
    // because a rejection clears it, and Half-Life sends nothing without one.
    auto command = [&](const char* text, int origin) {
        rig.Rcon().challenge = 42;
        EXPECT_EQ(rig.Send(text, origin), RCON_SENT);
        return rig.Rcon().GetCount() - 1;
    };
    // Returns the index of the rejection line, so its origin can be compared with that of the
    // command it settled.
    auto reject = [&] {
        rig.clock.Advance(50);
        EXPECT_TRUE(rig.flow.OnRejectAnswer(rig.query, "Bad challenge.\n\n"));
        return rig.Rcon().GetCount() - 1;
    };
    const size_t gravity = command("sv_gravity 800", 1);
    rig.clock.Advance(100);
    const size_t refused = command("status", 0);
    EXPECT_EQ(rig.Last().kind, RLK_STATUS);
    const size_t rejection = reject();
    EXPECT_EQ(rig.Rcon().ElementAt(refused).GetState(), kStateAnswered);
    EXPECT_EQ(rig.Rcon().ElementAt(gravity).GetState(), kStateWaiting);
    // The rejection takes over the origin of the refused "status", 0, not that of the older
    // command, which is 1.
    EXPECT_EQ(rig.Rcon().ElementAt(rejection).GetOrigin(), 0);

    // Two commands out with one stale challenge: two rejections, newest first.
    const size_t burst = command("maps *", 1);
    command("listid", 1);
    reject();
    reject();
    EXPECT_EQ(rig.Rcon().ElementAt(burst).GetState(), kStateAnswered);
    EXPECT_EQ(rig.Rcon().ElementAt(burst + 1).GetState(), kStateAnswered);
    EXPECT_EQ(rig.Last().GetOrigin(), 1);

    // With a fresh challenge a view asks for the status; its reply is its own.
    rig.clock.Advance(500);
    const size_t asked = command("status", 1);
    rig.clock.Advance(50);
    // The status line must settle the new request. Had the refused "status" still been waiting,
    // this reply could have gone to it and taken its origin.
    rig.Rcon().AddLine(CServerLogLine(rig.context.Now(), RLK_STATUS, "hostname: x", kStateNone, 0), true);
    EXPECT_EQ(rig.Rcon().ElementAt(asked).GetState(), kStateAnswered);
    EXPECT_EQ(rig.Last().GetOrigin(), 1);

    // A rejection with nothing waiting in the answer window settles nothing.
    rig.clock.Advance(CServerRconData::kAnswerWindowMs);
    reject();
    EXPECT_EQ(rig.Rcon().ElementAt(gravity).GetState(), kStateWaiting);
    EXPECT_EQ(rig.Last().GetOrigin(), 0);
}

// A print answer is either handed on at once or held for more pieces, depending on printMode, its
// length and its line feeds.
TEST(RconUdp, PrintAnswers) {
    const std::string ok = "ok\n";
    const std::string oneLf = std::string(20, 'a') + "\n" + std::string(19, 'b');  // 40, one line feed
    // As long as oneLf, 20 + 1 + 10 + 1 + 8 = 40, so between the two texts the number of line
    // feeds makes the difference.
    const std::string twoLf = std::string(20, 'a') + "\n" + std::string(10, 'b') + "\n" + std::string(8, 'c');
    const std::string longTwo = std::string(150, 'a') + "\n" + std::string(148, 'b') + "\n";
    struct Case {
        uint8_t mode;
        std::string text;
        bool atOnce;
        uint8_t modeAfter;
    };
    // In modes 1 and 2 the text with one line feed is held, and the one with two is delivered and
    // sets the mode back to 0. In mode 0 one line feed is enough at 40 characters, but the text of
    // 300 characters is held despite its two.
    const Case cases[] = {
        {0, ok, false, 0},      {0, oneLf, true, 0},   {1, oneLf, false, 1}, {2, oneLf, false, 2},
        {1, twoLf, true, 0},    {2, twoLf, true, 0},   {0, longTwo, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Rig rig(GameKind::Q3);
        rig.Rcon().printMode = c.mode;
        EXPECT_EQ(rig.flow.OnPrintAnswer(rig.query, c.text), c.atOnce);
        EXPECT_EQ(rig.Rcon().printMode, c.modeAfter);
        EXPECT_EQ(rig.delivered.size(), c.atOnce ? 1u : 0u);
        if (c.atOnce) continue;
        // Exactly 500 ms is still too early; the next step, at 501 ms, delivers.
        rig.Tick(500);  // not yet: more than 500 ms
        EXPECT_TRUE(rig.delivered.empty());
        rig.Tick(1);
        EXPECT_EQ(rig.delivered, std::vector<std::string>{c.text});
        // A reply delivered by the periodic step also ends its query, once.
        EXPECT_EQ(rig.finished, 1);
    }
}

TEST(RconUdp, AClockSetBackDoesNotHoldAReply) {
    // The user sets the clock back an hour while a reply is held: it still
    // comes after half a second of real time.
    Rig rig(GameKind::Q3);
    EXPECT_FALSE(rig.flow.OnPrintAnswer(rig.query, "held reply"));
    // An age worked out from this time would be negative for an hour, and the reply would be stuck
    // that long. It must come from a measure that setting the clock does not move.
    rig.clock.SetNow(rig.clock.NowMs1601() - 3600 * 1000);
    rig.Tick(501);
    EXPECT_EQ(rig.delivered, std::vector<std::string>{"held reply"});
}

// Covers the ways a held text is released: by the age of its first piece, by an empty answer and
// by its size.
TEST(RconUdp, PrintJoiningAgesFromTheFirstPiece) {
    Rig rig(GameKind::Q3);
    EXPECT_FALSE(rig.flow.OnPrintAnswer(rig.query, "part one "));
    for (int i = 0; i < 4; ++i) {
        rig.Tick(120);  // pieces keep coming every 120 ms
        if (rig.delivered.empty()) rig.flow.OnPrintAnswer(rig.query, "more ");
    }
    // The steps add up to 4 * 120 + 100 = 580 ms since the first piece, over the limit, while the
    // last piece is only 100 ms old. Counting from the last piece would let a steady stream hold
    // the reply back.
    rig.Tick(100);
    ASSERT_EQ(rig.delivered.size(), 1u);
    EXPECT_EQ(rig.delivered[0], "part one more more more more ");

    // An empty print answer delivers what is held at once.
    EXPECT_FALSE(rig.flow.OnPrintAnswer(rig.query, "held"));
    EXPECT_TRUE(rig.flow.OnPrintAnswer(rig.query, ""));
    EXPECT_EQ(rig.delivered.back(), "held");
    // Delivery must also remove the held text, or the periodic step would hand it on again.
    EXPECT_EQ(rig.flow.HeldPrintText(kAddress), nullptr);

    // A stream that never pauses is delivered at 64 KiB.
    const std::string piece(1000, 'x');
    size_t pieces = 0;
    // Two deliveries came before, so the loop ends with the third. The clock stands still here,
    // which leaves size as the reason, and the bound of 100 keeps a failure from looping forever.
    while (rig.delivered.size() == 2 && pieces < 100) {
        rig.flow.OnPrintAnswer(rig.query, piece);
        ++pieces;
    }
    // 65536 / 1000 is 65 in whole numbers, so the 66th piece crosses the limit. It is delivered
    // with the rest, 66000 bytes in all, not cut off.
    EXPECT_EQ(pieces, CRconFlow::kMaxHeld / 1000 + 1);
    EXPECT_EQ(rig.delivered.back().size(), pieces * 1000);
}

// Five recent log lines marked as single prints show that the server streams its log this way, so
// one line feed no longer proves a complete reply.
TEST(RconUdp, LogStreamedAsPrintsTurnsBatchMode) {
    Rig rig(GameKind::Q3);
    rig.Rcon().printMode = 0;
    for (int i = 0; i < 5; ++i) {
        CServerLogLine line(rig.context.Now(), RLK_LOG, "log line", kStateNone, 0);
        line.flags |= kLineSingle;
        rig.Rcon().AddLine(line, false);
    }
    // In mode 0 the 40-character text with one line feed was delivered at once; this one is held
    // because the mode is changed before the decision.
    EXPECT_FALSE(rig.flow.OnPrintAnswer(rig.query, std::string(20, 'a') + "\nxyz"));
    EXPECT_EQ(rig.Rcon().printMode, 1);
}

// The host supplies the query for the current server. When it has none to give, the send must fail
// without touching a null query.
TEST(RconFlow, CurrentServer) {
    Rig rig(GameKind::Q3);
    EXPECT_EQ(rig.flow.SendRconToCurrentServer("status", 0, false), RCON_SENT);
    rig.listed = false;
    EXPECT_EQ(rig.flow.SendRconToCurrentServer("status", 0, false), RCON_FAILED);
}

}  // namespace
