// The mIRC bot on a real controller and a manual clock: log events in, the
// IRC lines of a recording connection and the lines' relay marks out.
#include "launch/bot/MIRCBot.h"
#include "launch/bot/BotStatusRows.h"
#include "launch/bot/BotViewRules.h"
#include "launch/bot/MIRCBotList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakeIrc.h"
#include "engine/controller/ControllerTestSupport.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Str.h"
#include "model/ServerChange.h"
#include "model/ServerEntry.h"
#include "support/PlayerEdit.h"
#include "support/TestSupport.h"

using controllertest::EventRecorder;
using namespace std::string_literals;

namespace {

// The options and Wire both use this name, so an expected line is addressed to the channel the bot
// was told to join.
constexpr const char* kChannel = "#clan";

// What the recording connection gets for a line the bot sends.
std::string Wire(const std::string& line) {
    // The expected text takes the same conversion as the bot's own, so cases can be written with
    // the bot's colour codes; they compare the text the bot chose, not the conversion itself.
    return "PRIVMSG "s + kChannel + " :" + IrcWireText(ConvertBotLine(line, "").irc);
}
// A player as style 0 shows it without statistics and extra spaces.
std::string Shown(const std::string& name, int colour) {
    // The colour always has two digits, so a name that starts with a digit is not read as part of
    // the code. The first \x0F ends the name, the second the whole player text, between which
    // statistics would stand. The cases use 12 for CT, 4 for T and 14 for a player without a known
    // team.
    return StrFormat("\x03%02d", colour) + name + "\x0F\x0F";
}
std::string Stars(int n) { return std::string(size_t(n), '*'); }

struct Player {
    std::string name;
    std::string team;
};

// Joins a real controller and a hand-moved clock to a recorded IRC connection. A test sets the
// options, takes a state from Server, calls Start, then pushes events through Feed or fires
// timer1000 and reads the outcome from Sent, rcon or the returned relay mark. Nothing happens
// between these calls by itself, so each test decides when time passes.
class MIRCBotTest : public controllertest::ControllerFixture {
protected:
    MIRCBotTest() {
        // A global that outlives the test, which is why the destructor sets it back.
        g_WriteDefaultSkinFile = false;
        CRegistrySettings::WriteString("Settings", "UrlHomePage", "https://qvox.example/");
        // The clock counts milliseconds from 1601, so the Unix seconds are multiplied by 1000 and
        // moved by the distance between the two epochs. The result is the moment, in UTC, that the
        // line text in Feed names.
        clock.SetNow(platform::kUnixEpochMs1601 + int64_t(1768478400) * 1000);
        options.channel = kChannel;
        options.extraSpaces = false;
        // With the statistics off and no extra spaces a player's text is just what Shown builds;
        // the tests on columns turn them on again.
        options.showFrags = options.showDeaths = options.showEfficiency = false;
        options.showChat = true;
    }
    ~MIRCBotTest() override {
        // The bot has to go here and not with the members: its context's callbacks use rcon,
        // logDir and logDirAsked, which are declared after it and so would be destroyed before it.
        // Its stop also still runs with the default skin file turned off.
        bot.reset();
        g_WriteDefaultSkinFile = true;
    }

    // A listed Half-Life server of the mod, current, with three players.
    // (A mod is detected once per state: each case takes a port of its own.)
    CServerState& Server(const char* gameDir, uint16_t port = 27015) {
        games.defs[GameKind::HL].RconData = &rconDialect;
        CServerEntry entry = Answering("127.0.0.1", port, GameKind::HL);
        entry.rconPassword = "secret";
        entry.rconOldProtocol = 1;
        CServerState& state = entry.State();
        state.info.gameDir = gameDir;
        state.info.map = "de_dust";
        // The order is relied on: tests edit Alice as player 0 and Carl as player 2.
        for (const auto& [name, team] : {Player{"Alice", "CT"}, Player{"Bob", "CT"}, Player{"Carl", "T"}}) {
            CPlayerInfo p;
            p.name = name;
            p.team = team;
            state.players.Add(p);
        }
        controller.SetCurrentServer(entry, kServerChangeAll, nullptr);
        // The local entry ends here while the tests go on using the state, so the reference
        // depends on the state being held beyond this entry.
        return entry.State();
    }
    // A bot still held here would be destroyed only after the new one is built, and its stop line
    // would follow the new start lines. Tests that start several in turn therefore reset the old
    // one first.
    void Start(CServerState& state) { bot = std::make_unique<CMIRCBot>(Context(), &state, CMIRCWindow(1), options); }
    MIRCBotContext Context() {
        MIRCBotContext context(clock, controller, sender, timer1000, ui, settings.Dir());
        context.botEvents = &botEvents;
        // Keeps the address the bot asked for, so a test can check which server's log folder was
        // wanted.
        context.serverLogDir = [this](const CHostAddress& address) {
            logDirAsked = address.endpoint.Format();
            return logDir;
        };
        // RCON commands are recorded as "address:port command" in place of being sent.
        context.sendRcon = [this](CServerEntry& entry, std::string_view command) {
            rcon.push_back(entry.GetAddressText(false, true) + " " + std::string(command));
        };
        return context;
    }
    void WriteSkin(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(settings.Dir() / "BotSkins");
        testsupport::WriteFile(settings.Dir() / "BotSkins" / (name + ".cfg"), text);
    }
    // A line of the log stream through the server's line cache; its relay mark.
    int Feed(CServerState& state, int kind, const Player& first, const Player& second,
             const std::vector<std::string>& args, std::function<void(CLogEvent&)> more = {}) {
        // The text is only filler: the event below is filled by hand and holds what the bot
        // relays.
        CServerLogLine line(clock.NowMs1601(), RLK_LOG, "L 01/15/2026 - 12:00:00: text", kStateNone, 0);
        line.event = std::make_unique<CLogEvent>();
        CLogEvent& e = *line.event;
        e.kind = kind;
        e.flags = kEventFromLogStream;
        e.player1.name = first.name;
        e.player1.team = first.team;
        e.player2.name = second.name;
        e.player2.team = second.team;
        size_t i = 0;
        for (const std::string& a : args) e.args[i++] = a;
        if (more) more(e);
        // The bot handles the line during this call, so the mark can be read from the newest line
        // right after it. In these tests 0 stands on lines the bot knows, even if it sends nothing
        // for them, and 2 on events it has no text for.
        state.Rcon().AddLine(line, false);
        return state.Rcon().Lines().back().relayState;
    }
    // Taking the lines also empties the record, so tests call this and drop the result to get rid
    // of start lines before the part they check.
    std::vector<std::string> Sent() { return directory.endpoints[0].Take(); }

    const RconDataDef rconDialect{"HL", RconProtocol::HL, 0, nullptr, 0, {}};
    testsupport::FakeDirectory directory;
    // Declared after the directory it refers to, so it is undone before that directory is
    // destroyed.
    ScopedIrcDirectory scoped{directory};
    CEventSource timer1000{kEventTimer1000};
    CEventSource botEvents{kEventMIRCBot};
    MIRCBotOptions options;
    std::unique_ptr<CMIRCBot> bot;
    std::vector<std::string> rcon;
    std::filesystem::path logDir;  // empty: no IRC logs
    std::string logDirAsked;
};

TEST_F(MIRCBotTest, StartJoinsTheChannelAndSendsTheStartLinesStopTheStopLine) {
    CServerState& state = Server("cstrike");
    // A "-" ends the start texts: StartInfo1 is sent, StartInfo2 stops the list and StartInfo3
    // behind it is not reached. The banner with the program's name comes first and does not depend
    // on these entries.
    WriteSkin("short", "StartInfo1 \"Map <MAP>\"\r\nStartInfo2 \"-\"\r\nStartInfo3 \"never\"\r\n");
    options.skin = "short";
    CRegistrySettings::WriteDword("Settings", "RconSaveLogBot", 1);
    logDir = settings.Dir() / "logs";
    std::filesystem::create_directories(logDir);
    Start(state);
    EXPECT_EQ(logDirAsked, "127.0.0.1:27015");
    // The literals are split after \x03 because a hex escape swallows every hex digit that
    // follows; written in one piece, \x03 and 09 would become a single escape. The same split is
    // used throughout these tests.
    const std::string prefix1 = "\x02\x03" "09,00\xE6\x03" "00,09\xE6\x03" "03,09\xE6\x03" "09,03\xE6\x03"
                                "01,03\xE6\x03" "03,01\xE6\x03" "09,01 ";
    const std::string suffix1 = " \x03" "03,01\xE6\x03" "01,03\xE6\x03" "09,03\xE6\x03" "03,09\xE6\x03"
                                "00,09\xE6\x03" "09,00\xE6";
    EXPECT_EQ(Sent(), (std::vector<std::string>{
                          "JOIN #clan",
                          Wire(prefix1 + "QVOX mIRC Bot started! (https://qvox.example/)" + suffix1),
                          Wire("\x02\x03" "03,00 Map de_dust "),
                      }));
    // The bot listens in two places, the one-second timer and the lines of its server. Destroying
    // it must undo both; the listener count further down checks the server's side, which can
    // outlive the bot.
    EXPECT_TRUE(bot->IsConnectedTo(timer1000));
    EXPECT_TRUE(bot->IsConnectedTo(state.PreRcvRconData()));

    // Without a home page the parentheses go too.
    CRegistrySettings::WriteString("Settings", "UrlHomePage", "");
    // Destroying the bot is what sends the stop line and finishes the logs, so the files can be
    // read only after this.
    bot.reset();
    EXPECT_EQ(Sent(), std::vector<std::string>{Wire(prefix1 + "QVOX mIRC Bot stopped!" + suffix1)});
    EXPECT_EQ(state.PreRcvRconData().GetListenerCount(), 0u);
    // Both logs hold the three lines; the HTML one is closed by its footer.
    std::vector<std::filesystem::path> logs;
    for (const auto& file : std::filesystem::directory_iterator(logDir)) logs.push_back(file.path());
    ASSERT_EQ(logs.size(), 2u);
    for (const auto& file : logs) {
        const std::string text = testsupport::ReadFile(file);
        EXPECT_NE(text.find("QVOX mIRC Bot started!"), std::string::npos) << file;
        EXPECT_NE(text.find("Map de_dust"), std::string::npos) << file;
        EXPECT_NE(text.find("QVOX mIRC Bot stopped!"), std::string::npos) << file;
        if (file.extension() == ".html") {
            EXPECT_TRUE(text.ends_with("</html>\r\n")) << file;
        }
    }
}

// One event each: what the channel gets and how the line is marked.
TEST_F(MIRCBotTest, EventsPickTheirSkinTextAndMarkLinesWithoutOne) {
    // The skin covers two rules: "-" as a text silences a known event, and a placeholder whose
    // index is out of range is left as written while the valid <ARG(0)> next to it is replaced.
    WriteSkin("test", "MapLoad \"-\"\r\nConnection \"<ARG(5)> <SPECIAL(0)> <PLAYER(2,0)> <PLAYER(0)> <ARG(0)>\"\r\n");
    const std::string name40(40, 'n');
    // setup changes the options and the server before the bot starts; more changes the event just
    // before it is fed.
    struct Case {
        const char* what;
        const char* gameDir;
        int kind;
        Player first, second;
        std::vector<std::string> args;
        std::optional<std::string> sent;  // nullopt: nothing
        int relayState;
        std::function<void(CLogEvent&)> more = {};
        std::function<void(MIRCBotOptions&, CServerState&)> setup = {};
    };
    // Asterisks fill a centred line to 62 characters. "Restart Round in 3s" has 19 and two blanks
    // make 21, which leaves 41: 20 on the left and the odd one on the right. Codes starting with
    // \x03 take no width but \x0F counts as one: the bomb line has 39 visible characters, one \x0F
    // and two blanks, so 10 asterisks remain on each side.
    const Case cases[] = {
        {"kill between two CT players", "cstrike", LOGEVENT_KILLED, {"Alice", "CT"}, {"Bob", "CT"}, {"ak47"},
         Shown("Alice", 12) + " \x03" "04killed " + Shown("Bob", 12) + " with \x03" "03ak47", 0},
        {"kill with both teams empty", "cstrike", LOGEVENT_KILLED, {"Dave", ""}, {"Eve", ""}, {"knife"},
         Shown("Dave", 14) + " killed " + Shown("Eve", 14) + " with \x03" "03knife", 0},
        {"kill by a CT of a T", "cstrike", LOGEVENT_KILLED, {"Alice", "CT"}, {"Carl", "T"}, {"m4"},
         Shown("Alice", 12) + " killed " + Shown("Carl", 4) + " with \x03" "03m4", 0},
        {"restart round", "cstrike", LOGEVENT_WORLD_TRIGGERED, {}, {}, {"Restart_Round_(3_seconds)"},
         Stars(20) + " Restart Round in 3s " + Stars(21), 0},
        {"round end", "cstrike", LOGEVENT_WORLD_TRIGGERED, {}, {}, {"Round_End"}, std::nullopt, 0},
        {"unknown world event", "cstrike", LOGEVENT_WORLD_TRIGGERED, {}, {}, {"Something_Else"}, std::nullopt, 2},
        {"chat loses its run of blanks, a colour code becomes a blank", "cstrike", LOGEVENT_SAY, {"Alice", "CT"},
         {}, {"hi\x03" "04there caf\xC3\xA9"}, Shown("Alice", 12) + " : \x03" "03hi 04there caf\xC3\xA9", 0},
        {"chat while chat is off", "cstrike", LOGEVENT_SAY, {"Alice", "CT"}, {}, {"hi"}, std::nullopt, 0, {},
         [](MIRCBotOptions& o, CServerState&) { o.showChat = false; }},
        {"name change", "cstrike", LOGEVENT_CHANGED_NAME, {"Ally", "CT"}, {}, {"Alice"},
         Shown("Alice", 14) + " \x03" "14changed name to " + Shown("Ally", 14), 0},
        {"team score", "cstrike", LOGEVENT_TEAM_SCORED, {}, {}, {"CT", "5"},
         "\x03" "12CT\x0F End-Score: \x03" "12 5", 0},
        {"round end with score", "cstrike", LOGEVENT_TEAM_TRIGGERED, {}, {}, {"CT", "CTs_Win"},
         Stars(14) + " Round End: \x03" "12CTs WIN\x03 (\x03" "12CT: 3\x03, \x03" "04T: 1\x03) " + Stars(14), 0,
         [](CLogEvent& e) {
             // The scores travel as properties of the event, apart from its arguments, and the
             // round end text shows them in brackets.
             e.properties.Add("CT", "3");
             e.properties.Add("T", "1");
         }},
        {"round start with the bomb", "cstrike", LOGEVENT_WORLD_TRIGGERED, {}, {}, {"Round_Start"},
         Stars(10) + " de_dust Round Start (\x03" "05Carl\x0F has the bomb) " + Stars(10), 0, {},
         [](MIRCBotOptions&, CServerState& s) { testsupport::EditPlayer(s.players, 2)->role = 1; }},
        {"bomb dropped by a dead player", "cstrike", LOGEVENT_PLAYER_TRIGGERED, {"Carl", "T"}, {},
         {"Dropped_The_Bomb"}, std::nullopt, 0, {}, [](MIRCBotOptions&, CServerState& s) { testsupport::EditPlayer(s.players, 2)->aliveState = 2; }},
        {"TFC score", "tfc", LOGEVENT_TEAM_SCORED, {}, {}, {"Red", "7"},
         "\x03" "04Red \x0F End-Score: \x03" "0407 (12 kills)", 0, [](CLogEvent& e) { e.properties.Add("kills", "12"); }},
        {"DoD score", "dod", LOGEVENT_TEAM_SCORED, {}, {}, {"Axis", "2"},
         Stars(19) + " \x03" "04Axis  \x0F End-Score: \x03" "0402 " + Stars(20), 0},
        {"Firearms trigger", "firearms", LOGEVENT_PLAYER_TRIGGERED, {"Bob", ""}, {}, {"bandage"},
         Shown("Bob", 14) + " used bandage", 0},
        {"a mod event on another mod", "valve", LOGEVENT_PLAYER_TRIGGERED, {"Bob", ""}, {}, {"bandage"},
         std::nullopt, 2},
        {"map load text \"-\"", "cstrike", LOGEVENT_LOADING_MAP, {}, {}, {"de_dust2"}, std::nullopt, 0, {},
         [](MIRCBotOptions& o, CServerState&) { o.skin = "test"; }},
        {"indexes outside the values stay as written", "cstrike", LOGEVENT_CONNECTED, {"Bob", "CT"}, {},
         {"1.2.3.4\r\nQUIT"}, "<ARG(5)> <SPECIAL(0)> <PLAYER(2,0)> <PLAYER(0)> 1.2.3.4  QUIT", 0, {},
         [](MIRCBotOptions& o, CServerState&) { o.skin = "test"; }},
        {"a long name is cut to the option", "cstrike", LOGEVENT_SUICIDE, {name40, ""}, {}, {"world"},
         "\x03" "12" + name40.substr(0, 15) + "\x03" "14\xBB\x0F\x0F committed suicide", 0, {},
         [&](MIRCBotOptions& o, CServerState& s) {
             // A limit of 16 gives 15 characters of the name and the cut mark \xBB in colour 14 as
             // the sixteenth.
             o.maxNameLength = 16;
             // The event carries no team, yet the expected colour is 12: the listed player now has
             // this name, and his team CT decides.
             testsupport::EditPlayer(s.players, 0)->name = name40;
         }},
        {"an empty player list cuts nothing", "cstrike", LOGEVENT_SUICIDE, {name40, ""}, {}, {"world"},
         Shown(name40, 14) + " committed suicide", 0, {},
         [](MIRCBotOptions& o, CServerState& s) {
             o.maxNameLength = 16;
             // Without a listed player the same limit cuts nothing, so all 40 characters stay, and
             // with no team to be found the colour is 14.
             s.players.clear();
         }},
    };
    uint16_t port = 27015;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CServerState& state = Server(c.gameDir, ++port);
        // The options belong to the fixture, so whatever a case's setup may have changed is put
        // back before the next one.
        options.showChat = true;
        options.skin.clear();
        options.maxNameLength = 32;
        if (c.setup) c.setup(options, state);
        Start(state);
        // Drops the start lines of this bot and also the stop line of the previous case's bot,
        // which was sent after that case's last check.
        Sent();
        const int relayState = Feed(state, c.kind, c.first, c.second, c.args, c.more);
        EXPECT_EQ(Sent(), c.sent ? std::vector<std::string>{Wire(*c.sent)} : std::vector<std::string>{});
        EXPECT_EQ(relayState, c.relayState);
        bot.reset();
    }
}

// The 62 characters include a blank on each side of the text. Ten characters make 12 and leave 50,
// so 25 asterisks on each side; seventy exceed the width, and the minimum of 5 applies. The
// coloured text shows ten characters as well, since a code with two colours, a bare \x03 and a
// one-digit colour are all skipped, and so it gets 25 too.
TEST_F(MIRCBotTest, CentredTextsKeepAtLeastFiveAsterisksAndSkipColourCodes) {
    const std::string seventy(70, 'x'), ten(10, 'x');
    EXPECT_EQ(CenterBotLine(seventy), Stars(5) + " " + seventy + " " + Stars(5));
    EXPECT_EQ(CenterBotLine(ten), Stars(25) + " " + ten + " " + Stars(25));
    EXPECT_EQ(CenterBotLine("\x03" "04,12xxxxx\x03xxxxx\x03" "3"), Stars(25) + " \x03" "04,12xxxxx\x03xxxxx\x03" "3 " + Stars(25));
    // A run at the end shrinks like the others, but one trailing blank stays.
    EXPECT_EQ(CollapseBlanks("a  b    c d "), "a b c d ");
}

TEST_F(MIRCBotTest, PlayerStatisticsAndColumns) {
    CServerState& state = Server("cstrike");
    // Only Alice gets statistics, so the other two show the case of unknown ones.
    testsupport::EditPlayer(state.players, 0)->counters.Edit().stats = {3, 1, 1, 0};  // kills, team kills, deaths, suicides
    testsupport::EditPlayer(state.players, 2)->aliveState = 2;
    options.extraSpaces = true;
    options.showFrags = options.showDeaths = options.showEfficiency = true;

    // Known statistics: frags 3 - 1, deaths 1, 3 of 5 in percent.
    EXPECT_EQ(BotEventPlayer::Of(state, options, "Alice").Format(1),
              "      \x03" "12Alice\x0F \x0F[\x03" "03 2\x0F/\x03" "04 1 \x03" "14 60%\x0F]\x0F");
    // Unknown ones take their width as blanks; a dead player gets the marker.
    EXPECT_EQ(BotEventPlayer::Of(state, options, "Carl").Format(1),
              "\x03" "04*DEAD*Carl\x0F" + std::string(14, ' ') + "\x0F");
    // Style 2 keeps no room for the marker: Bob's name lacks 2 of 5 characters, and with the 13 of
    // the statistics that makes 15 blanks.
    EXPECT_EQ(BotEventPlayer::Of(state, options, "Bob").Format(2), "\x03" "12Bob\x0F" + std::string(15, ' ') + "\x0F");

    // Without extra spaces the numbers lose their padding as well, and with deaths off the slash
    // goes together with the count.
    options.extraSpaces = false;
    options.showDeaths = false;
    EXPECT_EQ(BotEventPlayer::Of(state, options, "Alice").Format(0),
              "\x03" "12Alice\x0F \x0F[\x03" "032 \x03" "1460%\x0F]\x0F");
}

TEST(PlayerStats, EfficiencyIsKillsInPercentOfAllCounters) {
    // The counters are kills, team kills, deaths and suicides: 2 of 2 + 1 + 1 + 1 gives 40.
    // Fractions are dropped, so 1 of 3 is 33, and -1 tells "nothing counted" from a real 0. The
    // last case needs arithmetic wider than 32 bits, as both the sum and the hundredfold kills
    // exceed that range.
    const struct {
        CPlayerStats stats;
        int efficiency;
    } cases[] = {
        {{0, 0, 0, 0}, -1}, {{1, 0, 0, 0}, 100}, {{1, 0, 2, 0}, 33}, {{2, 1, 1, 1}, 40}, {{0, 0, 3, 0}, 0},
        {{INT32_MAX, 0, INT32_MAX, 0}, 50},
    };
    for (const auto& c : cases) EXPECT_EQ(c.stats.GetEfficiency(), c.efficiency);
}

TEST_F(MIRCBotTest, RestartRoundModePausesAtTheMapAndResumesAtTheRestart) {
    CServerState& state = Server("cstrike");
    Start(state);
    EventRecorder recorder;
    // Connected only after the start, so the recorder holds just the event of the state change.
    botEvents.Connect(&recorder, "test");
    bot->SetState(BOTSTATE_RESTARTROUND_RUNNING);
    EXPECT_EQ(recorder.events, (std::vector<EventRecorder::Event>{{kEventMIRCBot, 1}}));
    EXPECT_EQ(bot->GetStateIndex(), BOTSTATE_RESTARTROUND_RUNNING);
    Sent();

    EXPECT_EQ(Feed(state, LOGEVENT_LOADING_MAP, {}, {}, {"de_dust2"}), 0);
    EXPECT_EQ(Sent(), std::vector<std::string>{Wire("QVOX mIRC Bot paused")});
    EXPECT_EQ(bot->GetStateIndex(), BOTSTATE_RESTARTROUND_PAUSED);
    // While paused the bot still marks the line as handled, although the channel gets nothing.
    EXPECT_EQ(Feed(state, LOGEVENT_KILLED, {"Alice", "CT"}, {"Carl", "T"}, {"m4"}), 0);
    EXPECT_TRUE(Sent().empty());

    // The event that ends the pause is relayed too, after the resume text; otherwise the channel
    // would miss the restart that explains it.
    EXPECT_EQ(Feed(state, LOGEVENT_WORLD_TRIGGERED, {}, {}, {"Restart_Round_(1_second)"}), 0);
    EXPECT_EQ(Sent(), (std::vector<std::string>{Wire("QVOX mIRC Bot resumed"),
                                                Wire(Stars(20) + " Restart Round in 1s " + Stars(21))}));
    EXPECT_EQ(bot->GetStateIndex(), BOTSTATE_RESTARTROUND_RUNNING);

    bot->SetState(BOTSTATE_PAUSED);
    EXPECT_EQ(Sent(), std::vector<std::string>{Wire("QVOX mIRC Bot paused")});
    // A state number that does not exist is ignored and leaves the bot paused.
    bot->SetState(7);
    EXPECT_EQ(bot->GetStateIndex(), BOTSTATE_PAUSED);
    // Pausing a paused bot returns false and sends no second pause text.
    EXPECT_FALSE(bot->SetPaused(true));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(MIRCBotTest, GameStatusModeFollowsTheRule) {
    CServerState& state = Server("cstrike");
    Start(state);
    // The server has no gamestatus rule yet. The mode then counts as running, and the long state
    // text says that the information is missing.
    bot->SetState(BOTSTATE_GAMESTATUS);
    EXPECT_EQ(bot->GetStateText(BOTSTATE_CURRENT, true),
              "gamestatus mode - Running (Invalid or non existent gamestatus information)");
    EXPECT_EQ(bot->GetStateText(BOTSTATE_CURRENT, false), "gamestatus mode");
    // The text can be asked for states other than the current one; a number past the last state
    // gives an empty string.
    EXPECT_EQ(bot->GetStateText(4, true), "restartround mode - Paused (waiting for restart round)");
    EXPECT_EQ(bot->GetStateText(6, true), "");
    Sent();

    state.rules.Add("gamestatus", "paused");
    // The changed rule takes effect on the timer's tick, without any log line.
    timer1000.Fire(nullptr, 0, 0);
    EXPECT_EQ(Sent(), std::vector<std::string>{Wire("QVOX mIRC Bot paused")});
    EXPECT_EQ(bot->GetStateText(BOTSTATE_CURRENT, true), "gamestatus mode - Paused");
    EXPECT_FALSE(sender.sent.empty());  // the tick queried the server
    state.rules.SetValue(size_t(state.rules.Find("gamestatus")), "running");
    // No tick lies between the new rule value and this line: the bot looks at the rule again when
    // a line arrives and resumes before it relays, so the kill itself is not lost.
    EXPECT_EQ(Feed(state, LOGEVENT_KILLED, {"Alice", "CT"}, {"Carl", "T"}, {"m4"}), 0);
    EXPECT_EQ(Sent().size(), 2u);  // resumed, then the kill
}

TEST_F(MIRCBotTest, LogAddressIsToldAgainWhileTheLogIsSilent) {
    CServerState& state = Server("cstrike");
    options.protectLogAddress = true;
    Start(state);
    state.Rcon().logAddress = CEndpoint(0x0200007F, 27500);
    state.Rcon().lastLogTime = clock.NowMs1601();
    std::vector<int> sentAt;
    for (int second = 1; second <= 40; ++second) {
        clock.Advance(1000);
        timer1000.Fire(nullptr, 0, 0);
        if (!rcon.empty()) sentAt.push_back(second);
        rcon.clear();
    }
    // Exactly 30 seconds of silence are still accepted; from second 31 on the address is told once
    // per tick, and after five attempts the bot gives up, though the loop runs on to 40.
    EXPECT_EQ(sentAt, (std::vector<int>{31, 32, 33, 34, 35}));

    // Someone redirects the log over RCON: told again on the next tick, once;
    // the line is not relayed.
    Sent();
    // The command name is the third argument and its case does not matter. The bot only takes note
    // here, since the RCON record is still empty right after the line.
    EXPECT_EQ(Feed(state, LOGEVENT_RCON, {}, {}, {"", "", "LogAddress"}), 0);
    EXPECT_TRUE(rcon.empty());
    timer1000.Fire(nullptr, 0, 0);
    timer1000.Fire(nullptr, 0, 0);
    EXPECT_EQ(rcon, std::vector<std::string>{"127.0.0.1:27015 logaddress 127.0.0.2 27500"});
    rcon.clear();
    // Our own command echoed back changes nothing.
    Feed(state, LOGEVENT_RCON, {}, {}, {"", "", "logaddress"}, [](CLogEvent& e) { e.flags |= kEventDuplicate; });
    timer1000.Fire(nullptr, 0, 0);
    EXPECT_TRUE(rcon.empty());
    EXPECT_TRUE(Sent().empty());
}

TEST_F(MIRCBotTest, AServerOutsideTheListGetsNothing) {
    CServerState& state = Server("cstrike");
    Start(state);
    Sent();
    // The server was only the current one and never added to the list, so from here the controller
    // no longer knows it. The bot stays alive but neither queries the server nor relays its lines.
    controller.ClearCurrentServer(nullptr);
    sender.sent.clear();
    timer1000.Fire(nullptr, 0, 0);
    EXPECT_TRUE(sender.sent.empty());
    EXPECT_EQ(Feed(state, LOGEVENT_KILLED, {"Alice", "CT"}, {"Carl", "T"}, {"m4"}), 0);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(bot->GetGameStatus(), 2);
}

// ---- the bot list ----------------------------------------------------------------

class StatusPort final : public IMIRCBotStatusPort {
public:
    // The counters show that the status window follows the list as a whole: it is created with the
    // first bot and destroyed with the last, not once per bot.
    void CreateStatusWindow(CMIRCBotList&) override { ++created; }
    void DestroyStatusWindow() override { ++destroyed; }
    int created = 0;
    int destroyed = 0;
};

TEST_F(MIRCBotTest, TheListCountsAndFindsBotsPerServer) {
    CServerState& first = Server("cstrike");
    controller.AddServer(controller.GetCurrentServer());  // found in the list once another is current
    CServerState& second = Server("cstrike", 27016);
    StatusPort status;
    CMIRCBotList list(Context(), controller.serverListSource, &status);
    EventRecorder recorder;
    list.source.Connect(&recorder, "test");
    CMIRCBot* a = list.AddBot(&first, CMIRCWindow(1), options);
    list.AddBot(&second, CMIRCWindow(1), options);
    CMIRCBot* b = list.AddBot(&first, CMIRCWindow(1), options);
    EXPECT_EQ(status.created, 1);
    // Each added bot tells the list's listeners once, with 0 as the first value.
    EXPECT_EQ(recorder.events, std::vector<EventRecorder::Event>(3, {kEventMIRCBot, 0}));
    EXPECT_EQ(list.CountBots(first.Address()), 2);
    EXPECT_EQ(list.FindBot(first.Address(), 0), 0);
    // The second argument counts only the bots of that server, while the result is a place in the
    // whole list. The first server's bots stand at 0 and 2 with the other server's between them,
    // so its bot number 1 is at 2, and number 2 does not exist.
    EXPECT_EQ(list.FindBot(first.Address(), 1), 2);
    EXPECT_EQ(list.FindBot(first.Address(), 2), -1);
    EXPECT_EQ(list.GetAt(2), b);

    // A bot's own change reaches the list's listeners with a = 1.
    recorder.events.clear();
    a->SetState(BOTSTATE_PAUSED);
    EXPECT_EQ(recorder.events, (std::vector<EventRecorder::Event>{{kEventMIRCBot, 1}}));

    recorder.events.clear();
    Sent();
    // This bot serves a listed server but was not made by the list, which must refuse it by
    // identity. It has no window, so none of its lines reach the record in which one stop line is
    // counted below.
    CMIRCBot stranger(Context(), &first, CMIRCWindow(), options);
    EXPECT_FALSE(list.RemoveBot(&stranger));
    EXPECT_FALSE(list.RemoveBot(nullptr));
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_TRUE(list.RemoveBot(a));
    EXPECT_EQ(Sent().size(), 1u);  // its stop line
    EXPECT_EQ(list.CountBots(first.Address()), 1);
    // The bots behind the removed one move up, so b is now at 1; a place in the list must not be
    // kept across a removal.
    EXPECT_EQ(list.FindBot(first.Address(), 0), 1);
    EXPECT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(status.destroyed, 0);
}

TEST_F(MIRCBotTest, AnotherServerListStopsEveryBot) {
    CServerState& state = Server("cstrike");
    StatusPort status;
    // Held by pointer so that the test can end the list itself and watch what that sends.
    auto list = std::make_unique<CMIRCBotList>(Context(), controller.serverListSource, &status);
    for (int i = 0; i < 3; ++i) list->AddBot(&state, CMIRCWindow(1), options);
    Sent();
    // A new selection in the same list leaves the bots alone; only the switch to another list ends
    // them.
    controller.serverListSource.Fire(nullptr, kServerListSelectionChanged, 0);
    EXPECT_EQ(list->GetCount(), 3u);
    controller.serverListSource.Fire(nullptr, kServerListSwitched, 0);
    EXPECT_EQ(list->GetCount(), 0u);
    const std::vector<std::string> stops = Sent();
    EXPECT_EQ(stops.size(), 3u);
    for (const std::string& line : stops) EXPECT_NE(line.find("QVOX mIRC Bot stopped!"), std::string::npos);
    EXPECT_EQ(status.created, 1);
    EXPECT_EQ(status.destroyed, 1);

    // The list's end stops what still runs.
    list->AddBot(&state, CMIRCWindow(1), options);
    Sent();
    list.reset();
    EXPECT_EQ(Sent().size(), 1u);
    // The window had gone with the last bot, so the next bot had to create it anew.
    EXPECT_EQ(status.created, 2);
    EXPECT_EQ(state.PreRcvRconData().GetListenerCount(), 0u);
}

TEST_F(MIRCBotTest, StatusRowsShowEachBotAndKeepTheLastValuesOfALostServer) {
    CServerState& first = Server("cstrike");
    first.info.name = "Arena";
    controller.AddServer(controller.GetCurrentServer());
    CServerState& second = Server("cstrike", 27016);
    second.info.name = "Second";
    CMIRCBotList list(Context(), controller.serverListSource);
    list.AddBot(&first, CMIRCWindow(1), options);
    // Changed between the two bots, so that the skin column differs: empty for the first, "short"
    // for the second.
    options.skin = "short";
    list.AddBot(&second, CMIRCWindow(1), options);
    // 65,000 ms of silence appear as "01m 05s". The second server has had no log line, which its
    // row shows as "-".
    first.Rcon().lastLogTime = clock.NowMs1601() - 65'000;
    CMIRCBotStatusRows rows(list, controller, clock);
    rows.Refresh();
    ASSERT_EQ(rows.Rows().size(), 2u);
    const CServerEntry& listed = *list.GetAt(0)->FindServer();
    EXPECT_EQ(rows.Rows()[0], (CMIRCBotStatusRows::Row{"Arena", listed.GetPlayersText(), listed.GetPingText(), "#clan",
                                                        "", "01m 05s", "Running"}));
    EXPECT_EQ(rows.Rows()[1][0], "Second");
    EXPECT_EQ(rows.Rows()[1][4], "short");
    EXPECT_EQ(rows.Rows()[1][5], "-");

    // "Paused" for both selected rows: each bot sends its pause text.
    const auto menu = CMIRCBotStatusRows::StateMenu();
    ASSERT_EQ(menu.size(), 5u);
    EXPECT_EQ(menu[1], (std::pair<int, std::string>{257, "Paused"}));
    EXPECT_EQ(menu[4].first, 1025);
    Sent();
    // There are only two rows, so 7 points to no bot and is skipped without keeping the others
    // from being paused.
    rows.ApplyMenuChoice(menu[1].first, {0, 1, 7});
    EXPECT_EQ(Sent(), std::vector<std::string>(2, Wire("QVOX mIRC Bot paused")));
    rows.Refresh();
    EXPECT_EQ(rows.Rows()[0][6], "Paused");

    // The first server leaves the list: its row keeps what it showed.
    controller.DeleteServer(first.Address(), false);
    // Renamed after the removal, so a row that still read the old state would show it.
    first.info.name = "Renamed";
    rows.Refresh();
    EXPECT_EQ(rows.Rows()[0][0], "Arena");
    // Row 0 exists but its server is no longer listed; row 2 does not exist. Both are refused.
    EXPECT_FALSE(rows.MakeCurrent(0, nullptr));
    EXPECT_FALSE(rows.MakeCurrent(2, nullptr));
    controller.ClearCurrentServer(nullptr);
    // The second server was only the current one and is unknown to the controller once that is
    // cleared. The new entry has the same address, which is enough for its row to be made current.
    controller.AddServer(CServerEntry(registry, testsupport::Host("127.0.0.1", 27016), 0, CServerUserData()));
    EXPECT_TRUE(rows.MakeCurrent(1, nullptr));
    EXPECT_EQ(controller.GetCurrentServer().Address().endpoint, second.Address());

    // Rows behind the last bot go.
    list.RemoveBot(list.GetAt(0));
    rows.Refresh();
    // The remaining bot moves into row 0 and shows its own values, not those the lost server's row
    // had kept.
    ASSERT_EQ(rows.Rows().size(), 1u);
    EXPECT_EQ(rows.Rows()[0][0], "Second");
}

// ---- the RCON tab's rules ------------------------------------------------------------

TEST_F(MIRCBotTest, TabOptionsAreStoredWithTheirDefaults) {
    botview::StoredOptions stored = botview::LoadOptions();
    EXPECT_EQ(stored.options, (MIRCBotOptions{"", "", true, true, true, false, 32, false, false, false}));
    EXPECT_EQ(stored.skinEntry, "");

    // A stored length is not taken as it stands: 11 reads back as 16 and 400 as 32, whereas the 9
    // stored further down comes back unchanged.
    CRegistrySettings::WriteDword("Settings", "MIRCMaxNameLen", 11);
    EXPECT_EQ(botview::LoadOptions().options.maxNameLength, 16);
    CRegistrySettings::WriteDword("Settings", "MIRCMaxNameLen", 400);
    EXPECT_EQ(botview::LoadOptions().options.maxNameLength, 32);

    MIRCBotOptions o{"#c", "", false, false, true, true, 9, true, true, true};
    // The built-in skin is stored under its visible entry name but loaded as an empty skin name,
    // so the bot options never hold that label.
    botview::StoreOptions({o, botview::kDefaultSkinEntry});
    stored = botview::LoadOptions();
    EXPECT_EQ(stored.options, o);  // the built-in skin: no skin name
    EXPECT_EQ(CRegistrySettings::ReadString("Settings", "MIRCSkin"), "Default (English)");
    botview::StoreOptions({o, "clan"});
    EXPECT_EQ(botview::LoadOptions().options.skin, "clan");

    // Against what was read before, only the values changed since are
    // stored: another copy's channel stays.
    const botview::StoredOptions before = botview::LoadOptions();
    CRegistrySettings::WriteString("Settings", "MIRCChannel", "#theirs");
    botview::StoredOptions mine = before;
    // Only this value differs from what was read before, so only it is written. The channel in
    // this copy is still the old "#c", and storing it would overwrite "#theirs".
    mine.options.showFrags = !mine.options.showFrags;
    botview::StoreOptions(mine, &before);
    stored = botview::LoadOptions();
    EXPECT_EQ(stored.options.channel, "#theirs");
    EXPECT_EQ(stored.options.showFrags, mine.options.showFrags);
}

TEST_F(MIRCBotTest, TabReasonsAndEnables) {
    using namespace botview;
    const CMIRCWindow window(1);
    games.defs[GameKind::Q3].RconData = &rconDialect;
    CServerEntry quake = Answering("127.0.0.1", 27960, GameKind::Q3);
    EXPECT_EQ(StartReasons(quake, window, "#c"), (std::vector<unsigned>{kReasonUnsupportedMod, kReasonNoLog}));

    CServerState& state = Server("cstrike");
    CServerEntry& cs = controller.GetCurrentServer();
    // All reasons that apply are returned together, in a fixed order, not just the first one
    // found.
    EXPECT_EQ(StartReasons(cs, CMIRCWindow(), ""),
              (std::vector<unsigned>{kReasonNoWindow, kReasonNoChannel, kReasonNoLog}));
    // The log counts as received within the round time (and 30 s more).
    state.rules.Add("mp_roundtime", "3");
    // A round time of 3 minutes and the 30 seconds allow 210 seconds of silence: 120 is accepted
    // and 240 is not.
    state.Rcon().lastLogTime = clock.NowMs1601() - 120'000;
    EXPECT_TRUE(StartReasons(cs, window, "#c").empty());
    state.Rcon().lastLogTime = clock.NowMs1601() - 240'000;
    EXPECT_EQ(StartReasons(cs, window, "#c"), std::vector<unsigned>{kReasonNoLog});
    // A missing rule and a value of 0 both count as five minutes: 300 + 30 gives 330 seconds, so
    // 329 passes and 331 does not.
    for (const char* roundTime : {"", "0"}) {
        state.rules.clear();
        if (*roundTime) state.rules.Add("mp_roundtime", roundTime);
        state.Rcon().lastLogTime = clock.NowMs1601() - 329'000;
        EXPECT_TRUE(StartReasons(cs, window, "#c").empty()) << roundTime;
        state.Rcon().lastLogTime = clock.NowMs1601() - 331'000;
        EXPECT_EQ(StartReasons(cs, window, "#c").size(), 1u) << roundTime;
    }

    Enables e = EnableRules(false, true, state);
    EXPECT_TRUE(e.startStop && e.display && e.windowAndChannel && e.chat);
    // No log address is known yet, so there is nothing to protect; once one is set below, the
    // option becomes available.
    EXPECT_FALSE(e.protectLogAddress);
    state.rules.Add("mp_logmessages", "0");
    state.Rcon().logAddress = CEndpoint(0x0200007F, 27500);
    e = EnableRules(true, true, state);
    EXPECT_FALSE(e.chat || e.windowAndChannel);
    EXPECT_TRUE(e.protectLogAddress);
    e = EnableRules(false, false, state);
    // With the second flag off all of these are disabled, the address option too, although the log
    // address is still known.
    EXPECT_FALSE(e.startStop || e.display || e.chat || e.protectLogAddress);
}

TEST_F(MIRCBotTest, TabBotNumbersAndSkinEntries) {
    using namespace botview;
    EXPECT_EQ(BotChoices(2), (std::vector<std::string>{"1", "2", "New Bot"}));
    EXPECT_EQ(BotChoices(0), std::vector<std::string>{"New Bot"});

    const std::filesystem::path skins = settings.Dir() / "BotSkins";
    EXPECT_TRUE(FindSkinTitles(settings.Dir()).empty());  // no folder
    // A folder with a matching name must not be taken for a skin. The call also creates the parent
    // folder, which the check above needed to be missing.
    std::filesystem::create_directories(skins / "dir.cfg");
    for (const char* name : {"clan.cfg", "Loud.CFG", "notes.txt", "Default.cfg.autocreate"})
        testsupport::WriteFile(skins / name, "");
    std::vector<std::string> found = FindSkinTitles(settings.Dir());
    // A directory is read in no defined order, so the names are sorted first; capitals come before
    // small letters. The extension matches in either case, and only the last one counts, which
    // leaves out the ".autocreate" file.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"Loud", "clan"}));

    EXPECT_EQ(MergeSkinEntries({}, {"b", "a"}), (std::vector<std::string>{"Default (English)", "b", "a"}));
    // Entries already shown keep their order, "gone" has no file any more and is dropped, and the
    // new "c" goes to the end even though it was found before "b".
    EXPECT_EQ(MergeSkinEntries({"Default (English)", "b", "gone", "a"}, {"a", "c", "b"}),
              (std::vector<std::string>{"Default (English)", "b", "a", "c"}));
}

}  // namespace
