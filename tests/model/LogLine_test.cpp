/*
 * Checks how a server log line is taken apart and shown: player tags parsed from their trailing
 * groups, chat text laid out by event kind, the copying of lines with their events, and the
 * seconds in a round restart message. Chat builds a line with its event already filled in, so the
 * format and copy tests depend on no parsing. Rows of the tables carry their wanted result and
 * print a text of their own on failure, which tells which row broke.
 */
#include "model/LogLine.h"

#include <gtest/gtest.h>

namespace {

// Groups are taken from the end, so a name may hold angle brackets itself: "Bad<Name><1><2><3>"
// gives the name "Bad<Name>", uid 1, id "2" and team "3". The three groups must touch each other
// and close the text, which is why the x in "ab<1>x<2><3>" spoils it. On failure the whole text
// becomes the name and the other fields are empty or zero.
TEST(LogPlayer, ParsesTheLastThreeGroups) {
    struct {
        const char* text;
        bool ok;
        const char* name;
        int uid;
        const char* id;
        const char* team;
    } cases[] = {
        {"Player<12><STEAM_0:1:234><CT>", true, "Player", 12, "STEAM_0:1:234", "CT"},
        {"Bad<Name><1><2><3>", true, "Bad<Name>", 1, "2", "3"},
        {"abc<1><2>", false, "abc<1><2>", 0, "", ""},
        {"x<5><BOT><>", true, "x", 5, "", ""},
        {"<><><>", true, "", 0, "", ""},
        {"ab<1>x<2><3>", false, "ab<1>x<2><3>", 0, "", ""},
        {"<1><2><3", false, "<1><2><3", 0, "", ""},
        {"<><>>", false, "<><>>", 0, "", ""},
    };
    for (const auto& c : cases) {
        CLogPlayer p;
        // A stale colour is planted so that the check for -1 proves Parse resets it, on failure as
        // well as on success.
        p.colour = 5;
        EXPECT_EQ(p.Parse(c.text), c.ok) << c.text;
        EXPECT_EQ(p.name, c.name) << c.text;
        EXPECT_EQ(p.uid, c.uid) << c.text;
        EXPECT_EQ(p.globalId.ToString(), c.id) << c.text;
        EXPECT_EQ(p.team, c.team) << c.text;
        EXPECT_EQ(p.colour, -1) << c.text;
    }
}

CServerLogLine Chat(int eventKind, std::string arg0 = "", bool fromStream = true) {
    CServerLogLine l(0, RLK_LOG, "L text", kStateNone, 0);
    l.event = std::make_unique<CLogEvent>();
    l.event->kind = eventKind;
    l.event->flags = fromStream ? kEventFromLogStream : 0;
    l.event->args[0] = std::move(arg0);
    l.event->player1.name = "Bob";
    l.event->player1.team = "CT";
    l.event->player1.colour = 0xFF0000;
    l.event->player2.name = "Ann";
    // The amx rows take their message from this property, the other rows from the arguments.
    l.event->properties.Add("text", "hello all");
    return l;
}

TEST(LogLineFormat, ChatFormsByEventKind) {
    int mark = 0;
    // The first width is for the name and the second for the team: "CT" is set right in 4 columns,
    // "Bob" left in 10.
    EXPECT_EQ(Chat(LOGEVENT_SAY_TEAM, "hi").Format(10, 4, &mark), "(  CT) Bob        (TEAM): hi");
    EXPECT_EQ(mark, 0xFF0000);

    // The leading "say " is cut from the command, and args[1] supplies the name shown.
    CServerLogLine rcon = Chat(LOGEVENT_RCON, "say server restarts");
    rcon.event->args[1] = "Admin";
    rcon.event->args[2] = "say";
    struct {
        CServerLogLine line;
        const char* want;
        int mark;
    } cases[] = {
        {Chat(LOGEVENT_SAY, "hi"), "( CT) Bob       : hi", 0xFF0000},
        {std::move(rcon), "      Admin (RCON): server restarts", kChatAdminMark},
        {Chat(LOGEVENT_PLAYER_TRIGGERED, "amx_tsay"), "      Bob (amx_tsay): hello all", kChatAdminMark},
        {Chat(LOGEVENT_TRIGGERED_AGAINST, "amx_psay"), "      Bob (amx_psay): To Ann: hello all", kChatAdminMark},
        {Chat(LOGEVENT_ADMINMOD_COMMAND, "ADMIN_PSAY Ann  good   game"), "      Admin Mod (AM-P): To Ann: good game",
         kChatAdminMark},
        {Chat(LOGEVENT_ADMINMOD_CENTERSAY, "m"), "      Admin Mod (AM-C): m", kChatAdminMark},
        {Chat(LOGEVENT_ADMINMOD_SAY, "m"), "      Admin Mod (AM  ): m", kChatAdminMark},
        {Chat(LOGEVENT_ADMINMOD_TYPESAY, "m"), "      Admin Mod (AM-T): m", kChatAdminMark},
        {Chat(LOGEVENT_ADMINMOD_ADMIN, "m"), "      Admin Mod (AM-A): m", kChatAdminMark},
        {Chat(LOGEVENT_CLANMOD_MOTD, "m"), "      ClanMod (CM-M): m", kChatAdminMark},
        {Chat(LOGEVENT_CLANMOD_SAY, "m"), "      ClanMod (CM-S): m", kChatAdminMark},
        {Chat(LOGEVENT_CLANMOD_SAYADMIN, "m"), "      ClanMod (CM-A): m", kChatAdminMark},
        {Chat(LOGEVENT_CLANMOD_SAYCENTER, "m"), "      ClanMod (CM-C): m", kChatAdminMark},
        // Failed conditions and other lines have no chat form.
        {Chat(LOGEVENT_RCON, "say"), "", -1},
        {Chat(LOGEVENT_PLAYER_TRIGGERED, "amx_psay"), "", -1},
        {Chat(LOGEVENT_TRIGGERED_AGAINST, "amx_say"), "", -1},
        {Chat(LOGEVENT_ADMINMOD_COMMAND, "admin_psay Ann"), "", -1},
        {Chat(LOGEVENT_KILLED, "m"), "", -1},
        {Chat(LOGEVENT_SAY, "hi", false), "", -1},
    };
    for (auto& c : cases) {
        // Starting from 0 shows that the -1 of a line without chat form is written by Format.
        mark = 0;
        EXPECT_EQ(c.line.Format(0, 3, &mark), c.want) << c.want;
        EXPECT_EQ(mark, c.mark) << c.want;
    }
    CServerLogLine reply(0, RLK_REPLY, "text", kStateNone, 0);
    // A line without an event gives empty text, and the mark pointer may be left out.
    EXPECT_EQ(reply.Format(5, 5), "");
    // Widths the views could never mean do not turn into printf flags or huge texts.
    EXPECT_EQ(Chat(LOGEVENT_SAY, "hi").Format(-5, -9), "(CT) Bob       : hi");
    EXPECT_LT(Chat(LOGEVENT_SAY, "hi").Format(INT32_MAX, INT32_MAX).size(), 4096u);
}

TEST(LogLine, CopiesOwnTheirEventAndKeepTheirOwnMark) {
    CServerLogLine a = Chat(LOGEVENT_SAY, "hi");
    // kLineKept belongs to the object and not to its content: assignment does not carry it over,
    // and Clear leaves it set while it drops the failure flag.
    a.flags |= kLineKept | kLineFailure;
    a.event->prefixLength = 2;
    a.ranges.push_back({0, 3, 1});
    CServerLogLine b;
    b = a;
    EXPECT_EQ(b.flags, kLineFailure);  // bit 7 stays the target's
    ASSERT_TRUE(b.event);
    // The event is cloned, so clearing the source below cannot touch the copy.
    EXPECT_NE(b.event.get(), a.event.get());
    EXPECT_EQ(b.event->args[0], "hi");
    EXPECT_EQ(b.ranges, a.ranges);
    EXPECT_EQ(b.GetText(), "text");
    a.Clear();
    EXPECT_EQ(a.flags, kLineKept);
    EXPECT_FALSE(a.event);
    EXPECT_EQ(a.GetText(), "");
    b.event->prefixLength = 200;  // longer than the text
    EXPECT_EQ(b.GetText(), "");

    CServerLogLine c(5, RLK_REPLY, "cmd", kStateWaiting, 3);
    // State and origin share the flags: waiting gives 0x04 and origin 3 fills the low bits.
    // SetState must therefore replace its own bits only.
    EXPECT_EQ(c.flags, 0x04 | 3);
    c.SetState(kStateAnswered);
    EXPECT_EQ(c.GetState(), kStateAnswered);
    EXPECT_EQ(c.GetOrigin(), 3);
}

TEST(LogEvent, RestartRoundSeconds) {
    CLogEvent e;
    e.kind = LOGEVENT_WORLD_TRIGGERED;
    e.args[0] = "Restart_Round_(15_seconds)";
    EXPECT_EQ(e.GetRestartRoundSeconds(), 15);
    // A prefix with no digits after it counts as 0 seconds, like any other trigger.
    e.args[0] = "Restart_Round_(";
    EXPECT_EQ(e.GetRestartRoundSeconds(), 0);
    e.args[0] = "Round_Start";
    EXPECT_EQ(e.GetRestartRoundSeconds(), 0);
}

}  // namespace
