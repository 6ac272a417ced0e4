// The chat page's message forms by add-on and player, the commands they
// make, and the chat text in columns with its notes.
#include "views/ChatForms.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "config/games/GameDef.h"
#include "foundation/text/StringEx.h"
#include "model/LogLine.h"
#include "model/ServerRecords.h"

namespace {

// 2006-01-02 10:11:12 UTC in milliseconds since 1601.
constexpr int64_t kTime = (1136196672LL + 11644473600LL) * 1000;

// Only the name varies, as the forms are chosen by it; the other fields get fixed values.
CAddOnList AddOns(std::initializer_list<const char*> names) {
    CAddOnList list;
    for (const char* name : names) list.push_back({0, name, "1.0", {}});
    return list;
}

// Slots are narrowed to one byte, so keep them from 0 to 255. Slot 0 stands for a player without a
// slot, who gets no ClanMod private form.
CPlayerStore Players(std::initializer_list<std::pair<const char*, int>> namesAndSlots) {
    CPlayerStore list;
    for (const auto& [name, slot] : namesAndSlots) {
        CPlayerInfo p;
        p.name = name;
        p.slot = uint8_t(slot);
        list.push_back(p);
    }
    return list;
}

std::vector<std::string> Labels(const std::vector<ChatForm>& forms) {
    std::vector<std::string> out;
    for (const ChatForm& f : forms) out.push_back(f.label);
    return out;
}

// Returns a reference into the given vector, which must therefore outlive the result. A missing
// label fails the test but does not stop it.
const ChatForm& Labelled(const std::vector<ChatForm>& forms, const std::string& label) {
    for (const ChatForm& f : forms)
        if (f.label == label) return f;
    // Static, so that the returned reference stays valid after the call and the caller can go on
    // with an empty form.
    static const ChatForm none;
    ADD_FAILURE() << "no form " << label;
    return none;
}

TEST(ChatForms, AdminModServerOffersItsFormsAndOnePrivateFormPerPlayer) {
    const std::vector<ChatForm> forms =
        BuildChatForms(AddOns({"AM"}), Players({{"Alice", 1}, {"Bob", 0}, {"Carl [x]", 2}}));
    // Bob has slot 0 and still gets a form, because these commands address the player by name.
    EXPECT_EQ(Labels(forms), (std::vector<std::string>{"/say", "admin_csay", "admin_say", "admin_ssay", "admin_tsay",
                                                       "admin_chat", "admin_vsay", "admin_psay (Alice)",
                                                       "admin_psay (Bob)", "admin_psay (Carl [x])"}));
    // The command holds the bare name in quotes; the brackets around it belong to the label only.
    EXPECT_EQ(ChatCommand(Labelled(forms, "admin_psay (Carl [x])"), "hi there"),
              "admin_command admin_psay \"Carl [x]\" hi there");
    EXPECT_EQ(ChatCommand(forms[0], "hi"), "/say \"hi\"");

    // Without add-ons only the plain say is left.
    EXPECT_EQ(Labels(BuildChatForms(AddOns({"AMX Mod"}), Players({{"Alice", 1}}))), std::vector<std::string>{"/say"});
}

TEST(ChatForms, ClanModPrivateFormsOnlyForPlayersWithASlot) {
    const std::vector<ChatForm> forms = BuildChatForms(AddOns({"CM"}), Players({{"Zero", 0}, {"Three", 3}}));
    // Ten forms do not depend on players, at indexes 0 to 9, and one private form follows. Zero
    // has no slot to address and adds none.
    ASSERT_EQ(forms.size(), 11u);
    EXPECT_EQ(forms[9].label, "cm_say @@w (white)");
    // The label shows the name for the user, but the command sends the slot, "@3".
    EXPECT_EQ(forms[10].label, "cm_say @ (Three)");
    EXPECT_EQ(ChatCommand(forms[10], "go"), "cm_say @3 go");
}

TEST(ChatForms, AmxAndAmxxServersEachBringTheirOwnRows) {
    const std::vector<ChatForm> forms = BuildChatForms(AddOns({"AMXX", "AMX"}), Players({{"Pat", 4}}));
    // The plain say comes once, then four rows for each add-on: 1 + 4 + 4. Equal labels are not
    // merged, so a label alone does not identify a form here.
    EXPECT_EQ(Labels(forms), (std::vector<std::string>{"/say", "amx_say", "amx_chat", "amx_tsay", "amx_psay (Pat)",
                                                       "amx_say", "amx_chat", "amx_tsay", "amx_psay (Pat)"}));
    EXPECT_EQ(ChatCommand(forms[4], "psst"), "amx_psay \"Pat\" psst");
}

TEST(ChatForms, NamesThatCouldEndTheirQuotesGetNoPrivateForm) {
    // The first name would close the quotes around it and start a command of its own; the second
    // holds the semicolon that separates commands. Both lose the form that quotes the name.
    const std::vector<ChatForm> forms =
        BuildChatForms(AddOns({"AM", "CM"}), Players({{"a\";quit;\"", 1}, {"semi;colon", 2}, {"ok", 3}}));
    const std::vector<std::string> labels = Labels(forms);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "admin_psay (ok)"), 1);
    for (const std::string& label : labels) EXPECT_EQ(label.find("admin_psay (a"), std::string::npos) << label;
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "admin_psay (semi;colon)"), 0);
    // The ClanMod form names the slot only: every player with one keeps it.
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "cm_say @ (semi;colon)"), 1);
}

TEST(ChatForms, MessagesAreFilledOnceWithTheirDoubleQuotesMadeSingle) {
    const std::vector<ChatForm> forms = BuildChatForms(AddOns({"AM"}), Players({{"<TEXT>", 1}}));
    // Double quotes in the message would end the quoted argument early, so they become single
    // ones. "<PN>" in the message is the user's own text and must not be filled in.
    EXPECT_EQ(ChatCommand(forms[0], "say \"hi\" <PN>"), "/say \"say 'hi' <PN>\"");
    // The player's name looks like the placeholder for the message. Filling the form in a second
    // pass over its own result would turn the name into "x".
    EXPECT_EQ(ChatCommand(forms.back(), "x"), "admin_command admin_psay \"<TEXT>\" x");
}

TEST(ChatForms, TheChosenFormStaysWhileItExists) {
    const std::vector<ChatForm> forms = BuildChatForms(AddOns({"AM"}), Players({{"Alice", 1}}));
    const struct {
        const char* previous;
        size_t chosen;
    } cases[] = {
        {"admin_tsay", 4}, {"ADMIN_PSAY (ALICE)", 7}, {"admin_psay (Bob)", 0}, {"cm_say @", 0}, {"", 0},
    };
    // Labels are compared without regard to case, and the index counts from the plain say at 0, so
    // Alice's form is 7. A form that has gone, or only the start of a label, falls back to 0.
    for (const auto& c : cases) EXPECT_EQ(ChooseChatForm(forms, c.previous), c.chosen) << c.previous;
    // An empty list also gives 0, which is no valid index then; check the list before using the
    // result.
    EXPECT_EQ(ChooseChatForm({}, "x"), 0u);
}

class ChatTextTest : public ::testing::Test {
protected:
    // The expected texts hold local times, so the zone is fixed before a line is formatted.
    // tzset() makes the C library take up the changed variable.
    ChatTextTest() {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // Builds a parsed log line as the stream would bring it. The raw text "L ..." is a dummy,
    // because the chat text is made from the event's fields.
    static CServerLogLine Say(const char* name, const char* team, const char* message, int kind = LOGEVENT_SAY) {
        CServerLogLine line(CTimeMs(kTime), RLK_LOG, "L ...", kStateNone, 0);
        line.event = std::make_unique<CLogEvent>();
        line.event->kind = kind;
        line.event->flags = kEventFromLogStream;
        line.event->player1.name = name;
        line.event->player1.team = team;
        line.event->player1.colour = int32_t(MakeColorRef(0, 0, 200));
        line.event->args[0] = message;
        return line;
    }
    // The first argument holds the whole command with its leading "say", which must not show up in
    // the chat text. Built on Say(), it also carries that player colour.
    static CServerLogLine RconSay(const char* sender, const char* command) {
        CServerLogLine line = Say("", "", command, LOGEVENT_RCON);
        line.event->args[1] = sender;
        line.event->args[2] = "say";
        return line;
    }
    static std::vector<std::string> Texts(const std::vector<ChatTextLine>& lines) {
        std::vector<std::string> out;
        for (const ChatTextLine& l : lines) out.push_back(l.text);
        return out;
    }
    static std::string Note(int id) { return CStringEx::LoadTranslated(unsigned(id)) + "\r\n"; }
};

TEST_F(ChatTextTest, ChatLinesInColumnsWithTimeAndColours) {
    std::vector<CServerLogLine> lines;
    lines.push_back(Say("Al", "CT", "hi"));
    lines.push_back(Say("Bobby", "TERRORIST", "yo", LOGEVENT_SAY_TEAM));
    // A line without an event is no chat and must leave no row behind.
    lines.push_back(CServerLogLine(CTimeMs(kTime), RLK_REPLY, "not chat", kStateNone, 0));
    lines.push_back(RconSay("1.2.3.4:27005", "say hello all"));

    const std::vector<ChatTextLine> shown = BuildChatText(GameKind::HL, lines, nullptr, true);
    // Names take the width of the RCON sender, teams that of TERRORIST; a
    // line without a tag has blanks in its place.
    const std::string untagged(7, ' ');
    EXPECT_EQ(Texts(shown), (std::vector<std::string>{
                                "10:11:12 (       CT) Al           " + untagged + ": hi\r\n",
                                "10:11:12 (TERRORIST) Bobby         (TEAM): yo\r\n",
                                "10:11:12             1.2.3.4:27005 (RCON): hello all\r\n",
                            }));
    EXPECT_EQ(shown[0].color, MakeColorRef(0, 0, 200));
    // The event carries the blue player colour as well, so this green shows that RCON lines have a
    // fixed colour of their own.
    EXPECT_EQ(shown[2].color, MakeColorRef(0, 128, 0));

    EXPECT_EQ(BuildChatText(GameKind::HL2, lines, nullptr, false)[0].text,
              "(       CT) Al           " + untagged + ": hi\r\n");
}

TEST_F(ChatTextTest, NotesWhenNoChatCanCome) {
    const CRuleList loggingOff{{"mp_logmessages", "0"}};
    const CRuleList loggingOn{{"mp_logmessages", "1"}};
    std::vector<CServerLogLine> streamed;
    streamed.push_back(Say("Al", "CT", "hi"));
    std::vector<CServerLogLine> replies;
    replies.push_back(CServerLogLine(CTimeMs(kTime), RLK_REPLY, "status", kStateNone, 0));

    const struct {
        const char* name;
        int kind;
        const std::vector<CServerLogLine>* lines;
        const CRuleList* rules;
        std::vector<std::string> shown;
    } cases[] = {
        {"Quake 3", GameKind::Q3, &streamed, &loggingOff, {Note(170)}},
        {"no log stream, logging off", GameKind::HL, &replies, &loggingOff, {Note(159), Note(160)}},
        {"no log stream, rules unknown", GameKind::HLWON, &replies, nullptr, {Note(159)}},
        {"no log stream, logging on", GameKind::HL, &replies, &loggingOn, {Note(159)}},
        {"log stream", GameKind::HL, &streamed, &loggingOn, {"(CT) Al       : hi\r\n"}},
    };
    // Note 160 needs rules that say logging is off; unknown rules are not taken as off. One
    // streamed line is enough to suppress the notes, except for Quake 3, which gets its note
    // alone. In the last case the columns shrink to the two characters of "CT" and "Al".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ChatTextLine> shown = BuildChatText(c.kind, *c.lines, c.rules, false);
        EXPECT_EQ(Texts(shown), c.shown);
        for (const ChatTextLine& line : shown)
            if (line.text.starts_with("QVOX")) EXPECT_EQ(line.color, kDefaultColor);
    }
}

}  // namespace
