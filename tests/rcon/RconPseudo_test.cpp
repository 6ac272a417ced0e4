// Pseudo-commands with the shipped dialects and a recording transport: the
// translation through each dialect's templates, the refusals, the help and
// completion listings, command scripts, and the nesting limit.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/games/GameConfig.h"
#include "config/games/GameDef.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "rcon/RconFlow.h"
#include "rcon/RconPseudo.h"
#include "foundation/text/Str.h"
#include "foundation/text/Translator.h"
#include "rcon/RconQuery.h"
#include "rcon/SourceConsoleTestSupport.h"
#include "rcon/console/SourcePacket.h"
#include "support/IsolatedSettings.h"
#include "support/TestSupport.h"

namespace {

constexpr int64_t kStart = 13'000'000'000'000;
const CEndpoint kAddress(0x0100007F, 27960);

// The command a UDP datagram carries (after the password "pw").
std::string DatagramCommand(const std::string& bytes) {
    const bool d3 = bytes.starts_with("\xff\xffrcon");
    const std::string marker = d3 ? std::string("\0pw\0", 4) : std::string("\"pw\" ");
    const size_t at = bytes.find(marker);
    if (at == std::string::npos || bytes.empty()) return "<bad datagram>";
    return bytes.substr(at + marker.size(), bytes.size() - at - marker.size() - 1);
}

class PseudoRig;

class RecordingQuery : public IRconQuery {
public:
    explicit RecordingQuery(PseudoRig& rig) : rig_(rig) {}
    CServerEntry* BoundEntry() override;
    CServerState& BoundState() override;
    uint32_t& ChangeMask() override { return mask_; }
    CServerEntry* FindServer(const CEndpoint&) override { return nullptr; }
    void UpdateServer(CServerEntry&, uint32_t) override {}
    void SendDatagram(std::string bytes, const CEndpoint&) override;

private:
    PseudoRig& rig_;
    uint32_t mask_ = 0;
};

// One listed server speaking the given dialect; every command that reaches a
// transport (UDP datagram or TCP console) is recorded as text.
class PseudoRig : public IRconFlowHost {
public:
    explicit PseudoRig(const RconDataDef& d) : dialect(d) {
        translator.LoadLanguage(CTranslator::kDefaultLanguage);
        clock.SetNow(kStart);
        games.defs[GameKind::Q3].RconData = &dialect;
        context.gameTable = &games;
        CHostAddress address;
        address.SetEndpoint(kAddress);
        entry.SetAddress(address, 0, false);
        entry.rconPassword = "pw";
        State().SetGameKind(GameKind::Q3);
        AddPlayer("Bob", 12, 3);
        AddPlayer("alice", 0, 255);  // neither a user id nor a slot
        flow.SetConfigsFolder(configs.path());
    }

    void AddPlayer(const std::string& name, uint32_t userId, uint8_t slot) {
        CPlayerInfo player;
        player.name = name;
        player.userId = userId;
        player.slot = slot;
        State().players.Add(player);
    }

    std::unique_ptr<IRconQuery> CreateQuery(const CEndpoint& address) override {
        if (!(address == kAddress)) return nullptr;
        return std::make_unique<RecordingQuery>(*this);
    }
    void OnQueryFinished(IRconQuery&) override {}
    RconSendResult SendRconTcp(IRconQuery&, int, std::string_view text, int, bool) override {
        sent.emplace_back(text);
        return RCON_SENT;
    }

    // Sends, then lets queued commands of a spacing dialect go out.
    RconSendResult Send(std::string_view text) {
        RecordingQuery query(*this);
        const RconSendResult result = flow.SendRcon(query, text, 0, false);
        Drain();
        return result;
    }
    void Drain() {
        for (int i = 0; i < 2000 && flow.QueueCount() > 0; ++i) {
            clock.Advance(CRconFlow::kSpacingMs);
            flow.ProcessPending();
        }
    }
    void Script(const std::string& name, const std::string& text) {
        testsupport::WriteFile(configs.path() / name, text);
    }

    CServerState& State() { return entry.State(); }
    CServerRconData& Rcon() { return State().Rcon(); }
    const CServerLogLine& Last() { return Rcon().ElementAt(Rcon().GetCount() - 1); }
    std::vector<std::string> Notes() {
        std::vector<std::string> notes;
        for (const CServerLogLine& l : Rcon().Lines())
            if (l.kind == RLK_NOTE) notes.push_back(l.text);
        return notes;
    }

    testsupport::IsolatedSettings settings;
    CTranslator translator;  // the notes in English
    ScopedTranslator scopedTranslator{translator};
    testsupport::TempDir configs;
    platform::ManualClock clock;
    RconDataDef dialect;
    GameTable games;
    core::ServerModelContext context{clock};
    CServerStateRegistry registry{context};
    CServerEntry entry{registry};
    std::vector<std::string> sent;
    CRconFlow flow{*this, clock};
};

CServerEntry* RecordingQuery::BoundEntry() { return &rig_.entry; }
CServerState& RecordingQuery::BoundState() { return rig_.entry.State(); }
void RecordingQuery::SendDatagram(std::string bytes, const CEndpoint&) { rig_.sent.push_back(DatagramCommand(bytes)); }

std::string NotSupported(const std::string& command) {
    return "QVOX ERROR: Command \"" + command + "\" is not supported by this game!";
}

// The dialects of resources/cfg, loaded once for the suite.
class RconPseudo : public testing::Test {
protected:
    static void SetUpTestSuite() {
        scope_ = new ScopedGameTable;
        std::string error;
        loaded_ = LoadGameConfigFiles((testsupport::SourceDir() / "resources" / "cfg").string(), CConfigValue(),
                                      error);
        EXPECT_TRUE(loaded_) << error;
    }
    static void TearDownTestSuite() {
        delete scope_;
        scope_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(loaded_); }

    static const RconDataDef& Dialect(std::string_view name) {
        for (const RconDataDef& d : CurrentGameTable().rconDataDefs)
            if (d.Name && name == d.Name) return d;
        ADD_FAILURE() << "no dialect " << name;
        static const RconDataDef none{};
        return none;
    }

    static ScopedGameTable* scope_;
    static bool loaded_;
};

ScopedGameTable* RconPseudo::scope_ = nullptr;
bool RconPseudo::loaded_ = false;

TEST_F(RconPseudo, GenericCommandsTakeTheDialectsWords) {
    struct Case {
        const char* dialect;
        const char* command;
        std::vector<std::string> sent;
        RconSendResult result = RCON_SENT;
    };
    const Case cases[] = {
        // Ban times in the game's units, the permanent word for none or 0.
        {"BF1942", "/ban 1.2.3.4 30", {"admin.addAddressToBanList 1.2.3.4 1800"}},
        {"BF1942", "/ban 1.2.3.4", {"admin.addAddressToBanList 1.2.3.4 Perm"}},
        {"BF2", "/ban CD-KEY-HASH 0", {"exec admin.addKeyToBanList CD-KEY-HASH Perm"}},
        {"HL", "/ban STEAM_0:1:42 0", {"banid 0 STEAM_0:1:42 kick"}},
        {"HL", "/banip 1.2.3.4 5", {"addip 5 1.2.3.4"}},
        {"HL", "/removeban 1.2.3.4", {"removeip 1.2.3.4"}},
        {"HL", "/removeban STEAM_0:1:42", {"removeid STEAM_0:1:42"}},
        {"Q3", "/ban 1.2.3.4 abc", {"addip 1.2.3.4"}},  // the dialect has no ban time to write
        {"HL", "/ban <BANTIME> 5", {"banid 5 <BANTIME> kick"}},  // what went in is not read again
        {"HL", "/listbans", {"listid", "listip"}},
        // Players by user id, slot or name; names compare exactly.
        {"HL", "/KICK Bob", {"kick # 12"}},
        {"HL2", "/kick Bob", {"kickid 12"}},
        {"Q3", "/kick Bob", {"clientkick 3"}},
        {"Quake", "/kick Bob", {"kick \"Bob\""}},
        // Templates of several lines, and lines that are pseudo-commands again.
        {"D3", "/changemap q4dm1", {"si_map q4dm1", "serverMapRestart"}},
        {"HL2", "/connect", {"/connect"}},
        {"Q3", "/say \"hello there\"", {"say hello there"}},
        {"Q3", "/connectpassword", {"g_password"}},
        {"Q3", "/connectpassword \"x y\"", {"g_password \"x y\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dialect) + " " + c.command);
        PseudoRig rig(Dialect(c.dialect));
        // What a question box names before sending: the lines that go out,
        // except for the bans, which choose among the game's commands.
        if (std::string_view(c.command).find("ban") == std::string_view::npos) {
            std::string lines;
            for (const std::string& line : c.sent) (lines += lines.empty() ? "" : "; ") += line;
            EXPECT_EQ(RconPseudoCommandText(rig.State(), c.command), lines);
        }
        EXPECT_EQ(rig.Send(c.command), c.result);
        EXPECT_EQ(rig.sent, c.sent);
        EXPECT_EQ(rig.Notes(), std::vector<std::string>{});
    }
}

// A kick by slot or user id for a player the list has none for (right after
// a start the server query gives names only) asks the status first and goes
// out once when it names the player, or says why nothing went out.
TEST_F(RconPseudo, CommandsByPlayerSlotWaitForTheStatus) {
    struct Case {
        const char* dialect;
        const char* command;
        bool answered;  // the status gives alice a user id and slot
        std::vector<std::string> sent;
    } cases[] = {
        {"HL", "/kick alice", true, {"status", "kick # 7"}},
        {"Q3", "/kick alice", true, {"status", "clientkick 5"}},
        {"Q3", "/kick bob", true, {"status"}},  // names compare exactly
        {"Q3", "/kick alice", false, {"status"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dialect) + " " + c.command + (c.answered ? " answered" : " unanswered"));
        PseudoRig rig(Dialect(c.dialect));
        EXPECT_EQ(rig.Send(c.command), RCON_SENT);
        EXPECT_TRUE(rig.flow.HasPendingWork());
        if (c.answered) {
            CPlayerInfo alice = rig.State().players[size_t(rig.State().players.FindByName("alice"))];
            alice.userId = 7;
            alice.slot = 5;
            rig.State().players.Set(size_t(rig.State().players.FindByName("alice")), alice);
        }
        for (int tick = 0; tick * 100 <= CRconFlow::kPlayersWaitMs + 1000; ++tick) {
            rig.clock.Advance(100);
            rig.flow.ProcessPending();
        }
        rig.Drain();
        EXPECT_EQ(rig.sent, c.sent);
        EXPECT_FALSE(rig.flow.HasPendingWork());
        const bool kicked = c.sent.size() == 2;
        EXPECT_EQ(rig.Notes().size(), kicked ? 0u : 1u);
        if (!kicked && !rig.Notes().empty()) {
            EXPECT_EQ(rig.Notes()[0], std::string("QVOX ERROR: Command \"") + c.command +
                                          "\" not sent: the server's status does not list the player with a slot or id.");
        }
    }
}

// What the views send must go out, or say that the game lacks it, with
// every dialect that ships.
TEST_F(RconPseudo, ViewCommandsGoOutOrAreNotSupported) {
    const char* const commands[] = {
        "/test",         "/listplayers",      "/kick Bob",           "/say \"hi all\"",
        "/listbans",     "/ban 1.2.3.4 30",   "/ban STEAM_0:1:42 30", "/banid \"STEAM_0:1:42\" 0",
        "/banip 1.2.3.4 5", "/removeban 1.2.3.4", "/removebanip 1.2.3.4", "/removebanid STEAM_0:1:42",
        "/banidwrite",   "/banipwrite",       "/banidload",          "/banipload",
        "/listmaps",     "/changemap dm1",    "/changemapkick dm1",
    };
    ASSERT_FALSE(CurrentGameTable().rconDataDefs.empty());
    for (const RconDataDef& dialect : CurrentGameTable().rconDataDefs) {
        for (const char* command : commands) {
            SCOPED_TRACE(std::string(dialect.Name) + " " + command);
            PseudoRig rig(dialect);
            const RconSendResult result = rig.Send(command);
            const std::vector<std::string> notes = rig.Notes();
            if (notes.empty()) {
                EXPECT_EQ(result, RCON_SENT);
                EXPECT_FALSE(rig.sent.empty());
                continue;
            }
            const std::string name = std::string(command).substr(0, std::string(command).find(' '));
            EXPECT_EQ(notes, std::vector<std::string>{NotSupported(name)});
            EXPECT_EQ(result, RCON_NOT_SENT);
        }
    }
}

TEST_F(RconPseudo, RefusalsSendNothing) {
    struct Case {
        const char* dialect;
        std::string command;
        std::string note;  // empty: none
    };
    auto timeNote = [&](const char* time, int largest) {
        return StrFormat("QVOX ERROR: Invalid ban time \"%s\": give whole minutes from 0 (permanent) to %d.", time,
                         largest);
    };
    auto unsafe = [](const char* name) {
        return StrFormat("QVOX ERROR: Command \"%s\" not sent: an argument holds a control character, or a quote "
                         "or semicolon that would break the command.",
                         name);
    };
    const Case cases[] = {
        {"BF1942", "/ban 1.2.3.4 -1", timeNote("-1", 35791394)},
        {"BF1942", "/ban 1.2.3.4 abc", timeNote("abc", 35791394)},
        {"BF1942", "/ban 1.2.3.4 1099511627776", timeNote("1099511627776", 35791394)},
        {"HL", "/banid STEAM_0:1:42 99999999999999999999", timeNote("99999999999999999999", 2147483647)},
        // Names from server answers: a line feed would add a command, quotes
        // and semicolons would end the one they stand in.
        {"HL", "/kick \"Bob\n/exec x\"", unsafe("/kick")},
        {"Q3", "/kick \"Bob\\n/exec x\"", unsafe("/kick")},
        {"Quake", "/kick \"a\\\";quit;\\\"\"", unsafe("/kick")},
        {"HL", "/ban \"1.2.3.4;quit\" 5", unsafe("/ban")},
        {"Q3", "/connectpassword \"a\\\";quit\"", unsafe("/connectpassword")},
        {"BF2", "/say \"hi\\\" ; quit\"", unsafe("/say")},
        {"Q3", "/banid STEAM_0:1:42 5", NotSupported("/banid")},
        {"D3", "/listbans", NotSupported("/listbans")},
        {"Q3", "/banip 1.2.3.4 5 6", ""},  // no such form: the help, sends nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dialect) + " " + c.command);
        PseudoRig rig(Dialect(c.dialect));
        rig.AddPlayer("Bob\n/exec x", 7, 4);
        rig.AddPlayer("a\";quit;\"", 9, 5);
        rig.Send(c.command);
        EXPECT_EQ(rig.sent, std::vector<std::string>{});
        EXPECT_EQ(rig.Notes(), c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
    }

    // Such a player is still kicked by number where the dialect uses one.
    PseudoRig rig(Dialect("HL"));
    rig.AddPlayer("a\";quit;\"", 9, 5);
    EXPECT_EQ(rig.Send("/kick \"a\\\";quit;\\\"\""), RCON_SENT);
    EXPECT_EQ(rig.sent, std::vector<std::string>{"kick # 9"});
}

TEST_F(RconPseudo, HelpAndCompletionListings) {
    const std::string all =
        "/connect \n/disconnect \n/test \n/say <TEXT>\n/listplayers \n/listmaps \n/changemap <MAP>\n"
        "/changemapkick <MAP>\n/kick <PLAYER NAME>\n/listbans \n/listipbans \n/listidbans \n"
        "/ban <BAN> [<TIME>]\n/banip <IP> [<TIME>]\n/banid <GLOBAL ID> [<TIME>]\n/removeban <BAN>\n"
        "/removebanip <IP>\n/removebanid <GLOBAL ID>\n/banidwrite \n/banipwrite \n/banidload \n/banipload \n"
        "/connectpassword \n/connectpassword <TEXT>\n/rconpassword \n/rconpassword <TEXT>\n";
    struct Case {
        std::string command;
        std::string echo;
        std::string listing;
    };
    const Case cases[] = {
        {"/kick", "kick", "/kick <PLAYER NAME>\n"},
        {"/Kick a b", "Kick a b", "/kick <PLAYER NAME>\n"},
        {"/", "", all},
        {"/nosuch", "nosuch", all},
        {"/ban\t", "ban\t",
         "/listbans \n/listipbans \n/listidbans \n/ban <BAN> [<TIME>]\n/banip <IP> [<TIME>]\n"
         "/banid <GLOBAL ID> [<TIME>]\n/removeban <BAN>\n/removebanip <IP>\n/removebanid <GLOBAL ID>\n"
         "/banidwrite \n/banipwrite \n/banidload \n/banipload \n"},
        {"/kick Bob\t", "kick Bob\t", "/changemapkick <MAP>\n/kick <PLAYER NAME>\n"},
        {"/rconpassword new secret", "rconpassword ***", "/rconpassword \n/rconpassword <TEXT>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        PseudoRig rig(Dialect("HL"));
        EXPECT_EQ(rig.Send(c.command), RCON_SENT);
        EXPECT_TRUE(rig.sent.empty());
        ASSERT_EQ(rig.Rcon().GetCount(), 2u);
        const CServerLogLine& echo = rig.Rcon().ElementAt(0);
        EXPECT_EQ(echo.text, c.echo);
        EXPECT_EQ(echo.GetState(), kStateWaiting);
        EXPECT_EQ(rig.Last().text, c.listing);
        EXPECT_EQ(rig.Last().kind, RLK_REPLY);
        EXPECT_EQ(rig.Last().GetState(), kStateNone);
    }
}

TEST_F(RconPseudo, CommandScripts) {
    PseudoRig rig(Dialect("HL"));
    rig.Script("maps.cfg", "changelevel de_dust\r\n/say hi\n//status");
    EXPECT_EQ(rig.Send("/exec maps.cfg"), RCON_SENT);
    EXPECT_EQ(rig.sent, (std::vector<std::string>{"changelevel de_dust", "say hi", "status"}));
    EXPECT_EQ(rig.Last().text, "exec maps.cfg");  // after the script's own lines
    EXPECT_EQ(rig.Rcon().GetCount(), 4u);

    std::string big(CRconFlow::kMaxScriptBytes + 1, 'x');
    rig.Script("big.cfg", big);
    struct Case {
        const char* command;
        const char* shown;
    };
    const Case cases[] = {
        {"/exec", "exec\n/exec <file>\n"},
        {"/exec a b", "exec a b\n/exec <file>\n"},
        {"/exec none.cfg", "exec none.cfg\nConfig not found\n"},
        {"/exec ../maps.cfg", "exec ../maps.cfg\nConfig name must be a plain file name in the configs folder\n"},
        {"/exec sub/maps.cfg", "exec sub/maps.cfg\nConfig name must be a plain file name in the configs folder\n"},
        {"/exec big.cfg", "exec big.cfg\nConfig larger than 65536 bytes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        rig.sent.clear();
        EXPECT_EQ(rig.Send(c.command), RCON_SENT);
        EXPECT_EQ(rig.Last().text, c.shown);
        EXPECT_TRUE(rig.sent.empty());
    }
}

// A script is one request: its lines may fill the queue of a spacing server
// beyond the limit on typed commands, which still holds for typed ones.
TEST_F(RconPseudo, ScriptLinesAreNotCutByTheTypedQueueLimit) {
    PseudoRig rig(Dialect("Q3"));
    std::string script;
    for (int i = 0; i < 15; ++i) script += "echo line " + std::to_string(i) + "\n";
    rig.Script("long.cfg", script);
    RecordingQuery query(rig);
    EXPECT_EQ(rig.flow.SendRcon(query, "/exec long.cfg", 0, false), RCON_SENT);
    EXPECT_EQ(rig.flow.GetRconQueueLength(kAddress), 14);
    EXPECT_EQ(rig.flow.SendRcon(query, "typed", 0, false), RCON_FAILED);  // queue full for typed commands
    rig.Drain();
    ASSERT_EQ(rig.sent.size(), 15u);
    EXPECT_EQ(rig.sent[14], "echo line 14");
    // The note names what was dropped.
    EXPECT_EQ(rig.Notes(), std::vector<std::string>{"QVOX ERROR: Rcon queue full, not sent: 'typed'"});
}

TEST_F(RconPseudo, PasswordValuesAreHiddenInTheEcho) {
    PseudoRig rig(Dialect("Q3"));
    EXPECT_EQ(rig.Send("/rconpassword s3cret"), RCON_SENT);
    EXPECT_EQ(rig.sent, std::vector<std::string>{"rconpassword \"s3cret\""});
    EXPECT_EQ(rig.Last().text, "rconpassword ***");
    rig.Send("/rconpassword");  // asking for it shows the command
    EXPECT_EQ(rig.Last().text, "rconpassword");
}

TEST(RconPseudoNesting, ChainsStopAtTheDepthLimit) {
    const RconDataDef loop{"Loop",
                           RconProtocol::Q3,
                           0,
                           "",
                           1,
                           {{RconCommandId::Kick, "say before\n/kick <ARG>"},
                            {RconCommandId::ChangeMap, "map <ARG>"},
                            {RconCommandId::Say, "<ARG>"},
                            {RconCommandId::None, nullptr}}};
    const std::string note = "QVOX ERROR: Commands nested more than 8 levels deep; nothing more of them was sent.";

    // A template that calls itself.
    PseudoRig rig(loop);
    EXPECT_EQ(rig.Send("/kick Bob"), RCON_NOT_SENT);
    EXPECT_EQ(rig.sent, std::vector<std::string>(CRconFlow::kMaxPseudoDepth, "say before"));
    EXPECT_EQ(rig.Notes(), std::vector<std::string>{note});

    // A script that runs itself: nothing after the nested exec goes out.
    rig.sent.clear();
    rig.Script("self.cfg", "say a\n/exec self.cfg\nsay b\n");
    EXPECT_EQ(rig.Send("/exec self.cfg"), RCON_NOT_SENT);
    EXPECT_EQ(rig.sent, std::vector<std::string>(CRconFlow::kMaxPseudoDepth, "say a"));
    EXPECT_EQ(rig.Notes(), (std::vector<std::string>{note, note}));

    // The next chain starts afresh.
    rig.sent.clear();
    EXPECT_EQ(rig.Send("/changemap dm1"), RCON_SENT);
    EXPECT_EQ(rig.sent, std::vector<std::string>{"map dm1"});

    // An argument at the start of a template line never makes it a pseudo-command.
    rig.sent.clear();
    EXPECT_EQ(rig.Send("/say \"/exec self.cfg\""), RCON_SENT);
    EXPECT_EQ(rig.sent, std::vector<std::string>{"/exec self.cfg"});
}

}  // namespace

namespace {

// The Source console sends the password itself and shows it as stars.
TEST(RconPseudoEcho, SourceConsoleSendsThePasswordButShowsStars) {
    sourcetest::ListeningPeer peer;
    sourcetest::Server server(peer.port, "ab");
    server.dialect.Commands[0] = {RconCommandId::RconPasswordSet, "rcon_password \"<ARG>\""};
    EXPECT_EQ(server.Send("status"), RCON_PENDING);
    ASSERT_TRUE(peer.Accept(server));
    // The login: size, id, type 3, "ab"; accepted with an empty text and the auth answer.
    const std::string login = peer.Read(16);
    ASSERT_EQ(login.size(), 16u);
    const int32_t id = int32_t(uint8_t(login[4]) | uint8_t(login[5]) << 8);
    peer.Write(server, source_rcon::BuildPacket(id, 0, "") + source_rcon::BuildPacket(id, 2, ""));
    ASSERT_EQ(server.Connection()->GetPhase(), CRconConnection::Phase::Ready);

    const std::string command = "rcon_password \"n3w\"";
    EXPECT_EQ(server.Send(command), RCON_SENT);
    const std::string packet = peer.Read(4 + 10 + command.size());
    EXPECT_EQ(packet.substr(12, command.size()), command);
    EXPECT_EQ(server.Lines().back(), "rcon_password ***");
}

}  // namespace
