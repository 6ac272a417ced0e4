// The log stream of a listed Half-Life server on a manual clock: heartbeats,
// the joining of split datagrams, the split of console text into replies and
// log lines, duplicates, the pattern table with its mod rows, the RCON forms
// with their passwords removed, and the Source form; then real datagrams of
// fake servers on loopback.
#include "rcon/log/LogStream.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

#include "config/games/GameDef.h"
#include "model/ServerChange.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "query/ServerQuery.h"
#include "LogTestServer.h"
#include "LoopbackSocket.h"
#include "rcon/BoundRconQuery.h"
#include "support/IsolatedSettings.h"
#include "support/PeerProcess.h"

namespace {

using logtest::kPrefix;
using logtest::kStart;

// Keeps outgoing datagrams with their targets instead of sending them, so tests can check both;
// the loopback test sends them itself afterwards.
class RecordingQuery : public CBoundRconQuery {
public:
    using CBoundRconQuery::CBoundRconQuery;
    void SendDatagram(std::string bytes, const CEndpoint& to) override { sent.emplace_back(std::move(bytes), to); }
    std::vector<std::pair<std::string, CEndpoint>> sent;
};

struct Server : logtest::BasicServer<RecordingQuery> {
    // The port can be chosen because the loopback test must give the entry the peer's real port,
    // or its datagrams would not match the server's address.
    explicit Server(const char* gameDir = "cstrike", uint16_t port = 27015)
        : BasicServer(gameDir, CEndpoint(0x0100007F, port)) {}
    size_t Count() { return Rcon().GetCount(); }
    // Valid only when the newest line has an event; a plain reply line may have none.
    const CLogEvent& Event() { return *Last().event; }
    // A Half-Life log datagram's text after its type byte.
    bool Datagram(std::string_view text) { return OnLogAnswer(query, pending, text, false); }
    // What the periodic step does with held text.
    void Tick() {
        // TakeExpired goes by the tick, not by the time of day, and hands back each text with the
        // address of the server it was held for.
        for (auto& [address, text] : pending.TakeExpired(context.Tick())) {
            EXPECT_EQ(address, State().Address());
            ProcessConsoleText(query, text);
        }
    }

    // Text held between datagrams, kept by server address. Datagram adds to it and Tick takes out
    // what has waited long enough.
    CPendingLogText pending;
};

// A log datagram of exactly size bytes: one "Server say" line.
std::string LongDatagram(size_t size, char fill = 'x') {
    // For 1400 bytes the opening takes 40: "og ", the 25-character prefix and 12 for the words
    // with their quote. Then 1359 fill characters and the closing quote follow. A size below 41
    // would cut into the opening.
    std::string text = "og " + kPrefix + "Server say \"";
    text.resize(size - 1, fill);
    return text + "\"";
}

TEST(LogStream, LinePrefix) {
    // The length includes a leading "og ", so 28 is 3 + 25. The flag tells only whether "og " was
    // there and is set even when the date that follows is malformed, as with the one-digit month.
    const struct {
        std::string text;
        size_t length;
        bool logDatagram;
    } cases[] = {
        {kPrefix + "x", 25, false},
        {"og " + kPrefix, 28, true},
        {"og L 1/02/2006 - 10:11:12: ", 0, true},
        {"L 01/02/2006 - 10:11:12 : x", 0, false},
        {"L 01/02/2006 - 10:11:1", 0, false},
        {"og ", 0, true},
        {"", 0, false},
        {"l 01/02/2006 - 10:11:12: ", 0, false},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so that a true from the row before cannot pass for a result of
        // this one.
        bool logDatagram = false;
        EXPECT_EQ(MatchLogLinePrefix(c.text, logDatagram), c.length) << c.text;
        EXPECT_EQ(logDatagram, c.logDatagram) << c.text;
    }
}

TEST(LogStream, HeartbeatIsAnsweredAtTheServerOnly) {
    Server s;
    // The address in this rule must not be used. The answer goes to the server's own address, and
    // only the port comes from the rules, from lm_port and not from the 27500 written here.
    s.State().rules.Add("lm_addr", "127.0.0.2:27500");
    s.State().rules.Add("lm_port", "27501");
    EXPECT_TRUE(s.Datagram("og " + kPrefix + "[LogMod] Heartbeat?"));
    ASSERT_EQ(s.query.sent.size(), 1u);
    EXPECT_EQ(s.query.sent[0].first, "\xff\xff\xff\xffLogMod: Heartbeat");
    EXPECT_EQ(s.query.sent[0].second, CEndpoint(0x0100007F, 27501));
    // A heartbeat is consumed and leaves no console line.
    EXPECT_EQ(s.Count(), 0u);

    // With a line feed it is an ordinary line of no known kind.
    EXPECT_TRUE(s.Datagram("og " + kPrefix + "[LogMod] Heartbeat?\n"));
    EXPECT_EQ(s.query.sent.size(), 1u);
    ASSERT_EQ(s.Count(), 1u);
    EXPECT_EQ(s.Event().kind, LOGEVENT_NONE);
    EXPECT_EQ(s.Last().relayState, 1);

    // No usable port: nothing goes out.
    Server bare;
    // Port 0 counts as no port, yet the datagram is still taken as handled and Datagram returns
    // true.
    bare.State().rules.Add("lm_port", "0");
    EXPECT_TRUE(bare.Datagram("og " + kPrefix + "[LogMod] Heartbeat?"));
    EXPECT_TRUE(bare.query.sent.empty());
}

TEST(LogStream, SplitDatagramsAreJoined) {
    Server s;
    const std::string first = LongDatagram(1400);
    // A datagram of this length may be the first piece of a longer text, so it is held and false
    // tells that nothing was shown yet.
    EXPECT_FALSE(s.Datagram(first));
    EXPECT_EQ(s.Count(), 0u);
    // A short piece completes the text: 1400 + 301 bytes make 1701, and 1700 remain once the line
    // feed is dropped.
    EXPECT_TRUE(s.Datagram(std::string(300, 'y') + "\n"));
    ASSERT_EQ(s.Count(), 1u);
    EXPECT_EQ(s.Last().text.size(), 1700u);  // "og " and the line, without its line feed
    EXPECT_EQ(s.Event().kind, LOGEVENT_SERVER_SAY);
    EXPECT_EQ(s.pending.Size(), 0u);

    // A lone long datagram waits for the periodic step after 500 ms.
    EXPECT_FALSE(s.Datagram(LongDatagram(1400, 'z')));
    // At exactly 500 ms the text still waits; the single millisecond added below releases it.
    s.clock.Advance(500);
    s.Tick();
    EXPECT_EQ(s.Count(), 1u);
    s.clock.Advance(1);
    s.Tick();
    ASSERT_EQ(s.Count(), 2u);
    EXPECT_EQ(s.Last().text.size(), 1400u);
    // The held text keeps its "og ", so it is still recognised as log stream text when the
    // periodic step processes it.
    EXPECT_TRUE(s.Event().flags & kEventFromLogStream);
}

TEST(LogStream, AClockSetBackDoesNotHoldLogText) {
    Server s;
    EXPECT_FALSE(s.Datagram(LongDatagram(1400)));
    // The time of day goes back an hour while the tick moves on by 501 ms. If the wait were
    // measured by the time of day, the text would be held for another hour.
    s.clock.SetNow(s.clock.NowMs1601() - 3600 * 1000);
    s.clock.SetTick(s.clock.TickMs() + 501);
    s.Tick();
    EXPECT_EQ(s.Count(), 1u);
}

TEST(LogStream, SteadyLongDatagramsAreShownInTime) {
    // Every 100 ms: the first text is shown within 600 ms of its first piece.
    Server s;
    const int64_t first = s.context.Now();
    // Each datagram is long enough to be a first piece, so none of them completes the text. The
    // wait has to run from the first piece; restarted by each new one, it would not end within
    // these eight rounds.
    for (int i = 0; i < 8 && s.Count() == 0; ++i) {
        s.Datagram(LongDatagram(1400));
        s.clock.Advance(100);
        s.Tick();
    }
    ASSERT_GE(s.Count(), 1u);
    EXPECT_LE(s.Last().time - first, 600);

    // Faster than any step: the held text never reaches 64 KiB.
    Server fast;
    for (int i = 0; i < 100; ++i) {
        // The fill letter changes so that the two texts released differ. Equal ones would arrive
        // less than 250 ms apart and the second would be dropped as a duplicate.
        fast.Datagram(LongDatagram(1400, char('a' + i % 26)));
        const std::string* held = fast.pending.Held(fast.State().Address());
        EXPECT_LT(held ? held->size() : 0, CPendingLogText::kMaxHeld);
        fast.clock.Advance(1);
    }
    // No periodic step runs here, so size alone releases the text. 46 pieces make 64,400 bytes and
    // a 47th would make 65,800, above 65,536, so 100 pieces fill the store twice.
    EXPECT_EQ(fast.Count(), 2u);
}

TEST(LogStream, ReplyTextBeforeALogLine) {
    Server s;
    // The text in front of the log line is stored first as a reply with its line feed; the log
    // line follows as a line of its own without one.
    EXPECT_TRUE(ProcessConsoleText(s.query, "status reply\n" + kPrefix + "World triggered \"Round_Start\"\n"));
    ASSERT_EQ(s.Count(), 2u);
    const CServerLogLine& reply = s.Rcon().ElementAt(0);
    EXPECT_EQ(reply.kind, RLK_REPLY);
    EXPECT_EQ(reply.text, "status reply\n");
    EXPECT_EQ(s.Last().kind, RLK_LOG);
    EXPECT_EQ(s.Last().text, kPrefix + "World triggered \"Round_Start\"");
    EXPECT_EQ(s.Event().kind, LOGEVENT_WORLD_TRIGGERED);
    EXPECT_EQ(s.Event().args[0], "Round_Start");
    EXPECT_EQ(s.Event().prefixLength, 25);
    // The same kind of line without "og " is part of a console reply and so lacks the log stream
    // flag.
    EXPECT_FALSE(s.Event().flags & kEventFromLogStream);
    EXPECT_TRUE(s.Last().flags & kLineSingle);

    // Plain text only: one reply; lines after a log line are replies again.
    Server plain;
    ProcessConsoleText(plain.query, "a\nb\n");
    ProcessConsoleText(plain.query, kPrefix + "Log file started\nc\nd");
    ASSERT_EQ(plain.Count(), 3u);
    EXPECT_EQ(plain.Rcon().ElementAt(0).text, "a\nb\n");
    EXPECT_EQ(plain.Rcon().ElementAt(1).event->kind, LOGEVENT_LOG_STARTED);
    EXPECT_EQ(plain.Rcon().ElementAt(2).text, "c\nd");

    // Runs of empty lines, LF and CR LF, around a log line; a log line after a
    // lone CR is none.
    Server runs;
    // Empty lines before the log line stay in the reply. Behind it, the first CR LF ends the log
    // line itself and the remaining "\n\r\n" becomes a reply of its own.
    ProcessConsoleText(runs.query, "a\n\n\r\n\n" + kPrefix + "Log file started\r\n\n\r\n");
    // A line starts only after a line feed. The CR stands between it and the prefix, so the whole
    // text is one reply.
    ProcessConsoleText(runs.query, "\n\r" + kPrefix + "Log file closed\n");
    ASSERT_EQ(runs.Count(), 4u);
    EXPECT_EQ(runs.Rcon().ElementAt(0).text, "a\n\n\r\n\n");
    EXPECT_EQ(runs.Rcon().ElementAt(1).event->kind, LOGEVENT_LOG_STARTED);
    EXPECT_EQ(runs.Rcon().ElementAt(2).text, "\n\r\n");
    EXPECT_EQ(runs.Last().kind, RLK_REPLY);
}

TEST(LogStream, DuplicatesWithin250ms) {
    Server s;
    const std::string line = "og " + kPrefix + "Server cvars start\n";
    s.Datagram(line);
    // At 250 ms the repeat is still dropped. One millisecond later it is stored, although the
    // dropped copy is only 1 ms old, so the wait is measured from the stored line.
    s.clock.Advance(250);
    s.Datagram(line);
    EXPECT_EQ(s.Count(), 1u);
    s.clock.Advance(1);
    s.Datagram(line);
    EXPECT_EQ(s.Count(), 2u);
    // The same line in an RCON reply is another line.
    ProcessConsoleText(s.query, line.substr(3));
    EXPECT_EQ(s.Count(), 3u);
    EXPECT_EQ(s.Rcon().lastLogTime, s.context.Now());
}

// Fields left out of a row are empty and are still compared, so a row also states what the event
// must not contain.
struct PatternCase {
    const char* gameDir;
    std::string text;
    int kind;
    std::string player1 = {}, player2 = {}, arg0 = {}, arg1 = {};
    CRuleList properties = {};
};

TEST(LogStream, PatternTable) {
    // The game directory selects extra rows: "killed self" is a suicide for frontline and no known
    // kind for cstrike. A property without a value, such as (headshot), reads as "1". A missing
    // team is accepted for "disconnected" but not for "entered the game", where the whole token
    // becomes the name.
    const PatternCase cases[] = {
        {"cstrike", R"("Bob<12><STEAM_0:1:42><CT>" killed "Al<3><STEAM_0:0:7><TERRORIST>" with "ak47" (headshot) (damage "100"))",
         LOGEVENT_KILLED, "Bob", "Al", "ak47", "", {{"headshot", "1"}, {"damage", "100"}}},
        // A plain word after the groups rejects every row; what they read stays.
        {"cstrike", R"("Bob<12><STEAM_0:1:42><CT>" killed "Al<3><STEAM_0:0:7><TERRORIST>" with "ak47" (damage "100") foo)",
         LOGEVENT_NONE, "Bob", "Al", "ak47", "", {{"damage", "100"}}},
        {"cstrike", R"("Bob<12><STEAM_0:1:42><>" disconnected)", LOGEVENT_DISCONNECTED, "Bob"},
        {"cstrike", R"("Bob<12><STEAM_0:1:42>" disconnected)", LOGEVENT_DISCONNECTED, "Bob"},
        {"cstrike", R"("Bob<12><STEAM_0:1:42>" entered the game)", LOGEVENT_NONE, "Bob<12><STEAM_0:1:42>"},
        {"frontline", R"("Bob<1><STEAM_0:0:1><Rebels>" killed self with "grenade")", LOGEVENT_SUICIDE, "Bob", "self", "grenade"},
        {"cstrike", R"("Bob<1><STEAM_0:0:1><Rebels>" killed self with "grenade")", LOGEVENT_NONE, "Bob", "self"},
        {"frontline", R"("Bob<1><STEAM_0:0:1>" has entered the game)", LOGEVENT_ENTERED_GAME, "Bob"},
        {"frontline", R"(Rebels Win - 3 points were NOT Captured)", LOGEVENT_POINTS_NOT_CAPTURED, "Rebels", "", "Rebels", "3"},
        {"dod", R"("Allies" scored "5" with "4" players)", LOGEVENT_TEAM_SCORED, "Allies", "", "Allies", "5"},
        {"tfc", R"("A<1><ID><Blue>" triggered "Sentry_Destroyed" against "B<2><ID><Red>" with "rocket")",
         LOGEVENT_TRIGGERED_AGAINST_WITH, "A", "B", "Sentry_Destroyed", "rocket"},
        {"cstrike", R"(Server cvar "mp_timelimit" = "20")", LOGEVENT_CVAR, "", "", "mp_timelimit", "20"},
        {"cstrike", R"("Bob<12><STEAM_0:1:42><CT>" triggered "amx_say" (text "hello all"))", LOGEVENT_PLAYER_TRIGGERED,
         "Bob", "", "amx_say", "", {{"text", "hello all"}}},
        {"cstrike", "[CM] (cm_say) \"hi there\"  ", LOGEVENT_CLANMOD_SAY, "", "", "\"hi there\""},
        {"cstrike", "[CLANMOD] (other) x", LOGEVENT_CLANMOD},
        {"cstrike", "[ADMIN] (typesay) hello", LOGEVENT_ADMINMOD_TYPESAY, "", "", "hello"},
        {"cstrike", "[ADMIN] ADMIN Command: Admin used command kick Bob", LOGEVENT_ADMINMOD_COMMAND, "", "", "kick Bob"},
        {"cstrike", "[ADMIN] something else", LOGEVENT_ADMINMOD},
        {"cstrike", "[META] loaded 3 plugins", LOGEVENT_META},
    };
    for (const auto& c : cases) {
        // A new server for each row gives it the mod rows of its own directory and keeps the
        // duplicate test out of play.
        Server s(c.gameDir);
        ProcessConsoleText(s.query, kPrefix + c.text);
        ASSERT_EQ(s.Count(), 1u) << c.text;
        const CLogEvent& e = s.Event();
        EXPECT_EQ(e.kind, c.kind) << c.text;
        EXPECT_EQ(e.player1.name, c.player1) << c.text;
        EXPECT_EQ(e.player2.name, c.player2) << c.text;
        EXPECT_EQ(e.args[0], c.arg0) << c.text;
        EXPECT_EQ(e.args[1], c.arg1) << c.text;
        EXPECT_EQ(e.properties, c.properties) << c.text;
        // Lines of no known kind are marked 1 and recognised ones 0.
        EXPECT_EQ(s.Last().relayState, c.kind == LOGEVENT_NONE ? 1 : 0) << c.text;
    }
}

TEST(LogStream, SpansOfTheKillLine) {
    Server s;
    ProcessConsoleText(s.query, kPrefix + R"("Bob<12><STEAM_0:1:42><CT>" killed "Al<3><STEAM_0:0:7><TERRORIST>" with "ak47")");
    // Start and end count from the text behind the prefix, with the end excluded. Bob's token has
    // 25 characters from 1 to 26, Al's has 29 from 36 to 65, and the weapon fills 73 to 77. The
    // third number is 1 or 2 for the player and 0 for an argument.
    const std::vector<LogSpan> expected = {{1, 26, 1}, {36, 65, 2}, {73, 77, 0}};
    EXPECT_EQ(s.Last().ranges, expected);
    const std::string_view text = s.Last().GetText();
    EXPECT_EQ(text.substr(73, 4), "ak47");

    ProcessConsoleText(s.query, kPrefix + "World triggered \"Restart_Round_(3_seconds)\"");
    EXPECT_EQ(s.Event().GetRestartRoundSeconds(), 3);
}

TEST(LogStream, RconLinesLoseTheirPasswords) {
    // The name is the first word of the command, as "say" is of "say hi". Where the command is
    // rcon_password, its argument is masked as well, both in the event and in the stored text.
    const struct {
        std::string text;
        int kind;
        std::string command, from, name, stored;
    } cases[] = {
        {R"(Rcon: "rcon 12345 "secret" status" from "1.2.3.4:27005")", LOGEVENT_RCON, "status", "1.2.3.4:27005", "status",
         R"(Rcon: "rcon 12345 "***" status" from "1.2.3.4:27005")"},
        {R"(Rcon: "rcon 12345 secret say hi" from "1.2.3.4:27005")", LOGEVENT_RCON, "say hi", "1.2.3.4:27005", "say",
         R"(Rcon: "rcon 12345 *** say hi" from "1.2.3.4:27005")"},
        {R"(Bad Rcon: "rcon 12345 "guess" logaddress 1.2.3.4 27015" from "1.2.3.4:27005")", LOGEVENT_BAD_RCON,
         "logaddress 1.2.3.4 27015", "1.2.3.4:27005", "logaddress",
         R"(Bad Rcon: "rcon 12345 "***" logaddress 1.2.3.4 27015" from "1.2.3.4:27005")"},
        {R"(Rcon: "rcon 12345 "secret" rcon_password newsecret" from "1.2.3.4:27005")", LOGEVENT_RCON,
         "rcon_password ***", "1.2.3.4:27005", "rcon_password",
         R"(Rcon: "rcon 12345 "***" rcon_password ***" from "1.2.3.4:27005")"},
        // Unreadable: no event, and nothing of the command is kept.
        {R"(Rcon: "rcon 12345"secret" status" from "1.2.3.4:27005")", LOGEVENT_NONE, "", "", "",
         R"(Rcon: "rcon ***" from "1.2.3.4:27005")"},
        {R"(Rcon: "rcon 12345 "secret status" from "1.2.3.4:27005)", LOGEVENT_NONE, "", "", "",
         R"(Rcon: "rcon ***" from "1.2.3.4:27005)"},
        {R"(rcon from "1.2.3.4:27005": command "say hi")", LOGEVENT_RCON, "rcon say hi", "1.2.3.4:27005", "say",
         R"(rcon from "1.2.3.4:27005": command "say hi")"},
        {R"(rcon from "1.2.3.4:27005": command "rcon_password newsecret")", LOGEVENT_RCON, "rcon rcon_password ***",
         "1.2.3.4:27005", "rcon_password", R"(rcon from "1.2.3.4:27005": command "rcon_password ***")"},
        {R"(rcon from "1.2.3.4:27005": connected "x")", LOGEVENT_NONE, "", "", "",
         R"(rcon from "1.2.3.4:27005": connected "x")"},
    };
    for (const auto& c : cases) {
        Server s;
        ProcessConsoleText(s.query, "og " + kPrefix + c.text + "\n");
        ASSERT_EQ(s.Count(), 1u) << c.text;
        EXPECT_EQ(s.Last().text, "og " + kPrefix + c.stored) << c.text;
        // 28 is the 25-character prefix plus the three characters of "og ", which stay in the
        // stored text.
        EXPECT_EQ(s.Event().prefixLength, 28);
        EXPECT_EQ(s.Event().kind, c.kind) << c.text;
        EXPECT_EQ(s.Event().args[0], c.command) << c.text;
        EXPECT_EQ(s.Event().args[1], c.from) << c.text;
        EXPECT_EQ(s.Event().args[2], c.name) << c.text;
        // Re-addressing the log restarts the wait for the stream.
        EXPECT_EQ(int64_t(s.Rcon().lastLogTime), c.name == "logaddress" && c.kind == LOGEVENT_RCON ? 0 : kStart);
    }

    // Guesses of different passwords are one line to the duplicate test.
    Server s;
    // Passwords are masked before lines are compared, so both texts are equal by then and the
    // second falls within the 250 ms.
    s.Datagram("og " + kPrefix + R"(Bad Rcon: "rcon 1 "a" status" from "1.2.3.4:27005")");
    s.Datagram("og " + kPrefix + R"(Bad Rcon: "rcon 1 "b" status" from "1.2.3.4:27005")");
    EXPECT_EQ(s.Count(), 1u);
}

TEST(LogStream, SourceFormKeepsItsBytes) {
    Server s;
    const std::string line = kPrefix + "\"J\xc3\xb6rg<2><STEAM_0:0:1><Red>\" say \"\xe2\x82\xac\"";
    // The Source form has no "og " in front and is processed at once, without being held for a
    // further piece.
    EXPECT_TRUE(OnLogAnswer(s.query, s.pending, line, true));
    ASSERT_EQ(s.Count(), 1u);
    EXPECT_EQ(s.Last().text, line);
    EXPECT_EQ(s.Event().kind, LOGEVENT_SAY);
    // Name and message come out byte for byte, with the multi-byte characters neither converted
    // nor cut.
    EXPECT_EQ(s.Event().player1.name, "J\xc3\xb6rg");
    EXPECT_EQ(s.Event().args[0], "\xe2\x82\xac");
    EXPECT_TRUE(s.Event().flags & kEventFromLogStream);
    EXPECT_EQ(s.pending.Size(), 0u);
    EXPECT_TRUE(s.query.ChangeMask() & kServerChangeRconText);
    // An empty line stores nothing.
    EXPECT_FALSE(ProcessLogLine(s.query, "", 0, true));
    EXPECT_EQ(s.Count(), 1u);
}

// The query object of one received datagram. The program's intake takes log
// answers of a listed server only from its own address, and never from a
// "LOGFWD " wrapper that another host sent; this stand-in does the same.
class LogIntake : public CServerQuery {
public:
    LogIntake(const CEndpoint& from, Server& server) : CServerQuery(from), server_(server) {}
    // True tells the caller that text was processed; a refused datagram gives false and reaches
    // neither the pending store nor the server.
    bool OnLogAnswer(const std::string& text, bool sourceForm) override {
        // Both conditions are needed: a wrapper can name the listed server as the source, in which
        // case only forwardedBy shows that another host sent it.
        if (address != server_.State().Address() || forwardedBy.ip != kIpNone) return false;
        // The leading colons are needed, because the plain name would find this member function,
        // which takes two arguments.
        return ::OnLogAnswer(server_.query, server_.pending, text, sourceForm);
    }
    void OnQueryFinished() override {}
    void SendPacket(std::string, const CEndpoint&) override {}
    void WriteLog(const std::string&) override {}

private:
    Server& server_;
};

TEST(LogStream, FakeServersOnLoopback) {
    LoopbackSocket program;
    ASSERT_NE(program.Port(), 0);
    // The peer gets this port as its target and reports its own ports, so no port number is fixed
    // in advance.
    testsupport::PythonPeer peer("log_peer.py", {std::to_string(program.Port())});
    if (peer.Port() == 0) GTEST_SKIP() << "the log peer did not start";
    const std::string other = peer.ReadLine();
    ASSERT_TRUE(other.starts_with("other ")) << other;
    // Six is the length of "other ", and the rest of the line is the port of the peer's second
    // socket.
    const uint16_t otherPort = uint16_t(std::stoi(other.substr(6)));

    Server s("cstrike", uint16_t(peer.Port()));
    // The LogMod rules name another host: the heartbeat must not go there.
    s.State().rules.Add("lm_addr", "127.0.0.2:" + std::to_string(otherPort));
    s.State().rules.Add("lm_port", std::to_string(peer.Port()));
    // The peer waits for this datagram, so the entry and its rules are complete before the first
    // log text arrives.
    program.Send("go", s.State().Address());

    // All seven datagrams must be read, including those the intake refuses; the checks below
    // expect just three stored lines and one heartbeat answer.
    for (int received = 0; received < 7;) {
        auto datagram = program.Receive(3000);
        ASSERT_TRUE(datagram) << "after " << received << " datagrams";
        ++received;
        LogIntake intake(datagram->second, s);
        intake.ParseAnswer(datagram->first);
    }
    // The recorded answers go out through the real socket only now, so that the peer can report
    // which of its sockets received them.
    for (auto& [bytes, to] : s.query.sent) program.Send(bytes, to);

    std::vector<std::string> got;
    // An empty line also ends the loop, so a peer that stops before "done" does not keep the test
    // waiting for more lines.
    for (std::string line = peer.ReadLine(); line != "done" && !line.empty(); line = peer.ReadLine())
        got.push_back(line);
    const std::string heartbeat = "ffffffff" + std::string("4c6f674d6f643a20486561727462656174");  // "LogMod: Heartbeat"
    EXPECT_EQ(got, std::vector<std::string>{"got server " + heartbeat});

    ASSERT_EQ(s.Count(), 3u);
    // The empty place in the middle stands for the line joined from two datagrams, which is
    // checked by its length instead of its words.
    const char* says[] = {"single", nullptr, "source"};
    for (size_t i = 0; i < 3; ++i) {
        const CServerLogLine& line = s.Rcon().ElementAt(i);
        ASSERT_TRUE(line.event);
        EXPECT_TRUE(line.event->flags & kEventFromLogStream) << line.text;
        if (says[i]) {
            EXPECT_EQ(line.event->kind, LOGEVENT_SAY) << line.text;
            EXPECT_EQ(line.event->args[0], says[i]);
        } else {
            EXPECT_EQ(line.event->kind, LOGEVENT_SERVER_SAY);
            // The pieces have 1400 and 302 bytes, and the line feed at the end is not stored,
            // which leaves 1701.
            EXPECT_EQ(line.text.size(), 1400u + 302 - 1);
        }
    }
}

}  // namespace
