/*
 * Builds the list of message forms for a server, turns a chosen form and a message into an RCON
 * command, and lays out the cached log as coloured chat text. BuildChatForms filters kForms by
 * add-on and repeats the private rows per player, filling the name into the label but leaving the
 * command's placeholders open. ChatCommand fills those later from the name and slot stored in the
 * form, so a form does not depend on the player list once it is built. BuildChatText is separate
 * and works from the game kind, log lines and rules.
 */
#include "views/ChatForms.h"

#include <algorithm>
#include <array>

#include "config/games/GameDef.h"
#include "foundation/events/TimeMs.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "model/LogLine.h"
#include "model/ServerRecords.h"
#include "views/RconArgumentGuard.h"

namespace {

enum FormKind { kOnce, kPerPlayer, kPerPlayerWithSlot };

struct FormRow {
    const char* command;
    const char* label;
    FormKind kind;
    const char* addOn;  // null: every server
};

// Order matters to ChooseChatForm, which takes the first label with a matching beginning: "cm_say
// @" has to stand before "cm_say @@" and "cm_say @ (<PN>)", or choosing it again would land on one
// of those. The count must equal the number of rows, since a missing row would be left with a null
// label.
constexpr std::array<FormRow, 26> kForms = {{
    {"/say \"<TEXT>\"", "/say", kOnce, nullptr},
    {"admin_command admin_csay <TEXT>", "admin_csay", kOnce, "AM"},
    {"admin_command admin_say <TEXT>", "admin_say", kOnce, "AM"},
    {"admin_command admin_ssay <TEXT>", "admin_ssay", kOnce, "AM"},
    {"admin_command admin_tsay <TEXT>", "admin_tsay", kOnce, "AM"},
    {"admin_command admin_chat <TEXT>", "admin_chat", kOnce, "AM"},
    {"admin_command admin_vsay <TEXT>", "admin_vsay", kOnce, "AM"},
    {"admin_command admin_psay \"<PN>\" <TEXT>", "admin_psay (<PN>)", kPerPlayer, "AM"},
    {"cm_say @ <TEXT>", "cm_say @", kOnce, "CM"},
    {"cm_say @@ <TEXT>", "cm_say @@", kOnce, "CM"},
    {"cm_say @@@ <TEXT>", "cm_say @@@", kOnce, "CM"},
    {"cm_sayadmin <TEXT>", "cm_sayadmin", kOnce, "CM"},
    {"cm_say @@r <TEXT>", "cm_say @@r (red)", kOnce, "CM"},
    {"cm_say @@g <TEXT>", "cm_say @@g (green)", kOnce, "CM"},
    {"cm_say @@b <TEXT>", "cm_say @@b (blue)", kOnce, "CM"},
    {"cm_say @@y <TEXT>", "cm_say @@y (yellow)", kOnce, "CM"},
    {"cm_say @@w <TEXT>", "cm_say @@w (white)", kOnce, "CM"},
    {"cm_say @<PSLOT> <TEXT>", "cm_say @ (<PN>)", kPerPlayerWithSlot, "CM"},
    {"amx_say <TEXT>", "amx_say", kOnce, "AMX"},
    {"amx_chat <TEXT>", "amx_chat", kOnce, "AMX"},
    {"amx_tsay <TEXT>", "amx_tsay", kOnce, "AMX"},
    {"amx_psay \"<PN>\" <TEXT>", "amx_psay (<PN>)", kPerPlayer, "AMX"},
    {"amx_say <TEXT>", "amx_say", kOnce, "AMXX"},
    {"amx_chat <TEXT>", "amx_chat", kOnce, "AMXX"},
    {"amx_tsay <TEXT>", "amx_tsay", kOnce, "AMXX"},
    {"amx_psay \"<PN>\" <TEXT>", "amx_psay (<PN>)", kPerPlayer, "AMXX"},
}};

constexpr unsigned kNoteNoLog = 159;
constexpr unsigned kNoteLogMessages = 160;
constexpr unsigned kNoteNotSupported = 170;

// Fills each placeholder of text in one pass, so what goes in is never
// searched again.
std::string Fill(std::string_view text, std::string_view name, int slot, std::string_view message) {
    const std::string slotText = std::to_string(slot);
    const std::array<std::pair<std::string_view, std::string_view>, 3> values = {
        {{"<PN>", name}, {"<PSLOT>", slotText}, {"<TEXT>", message}}};
    std::string out;
    // At each position a placeholder is replaced whole, and other bytes are copied singly. A
    // player called "<TEXT>" therefore stays "<TEXT>" in the command instead of taking in the
    // message.
    while (!text.empty()) {
        const auto found = std::find_if(values.begin(), values.end(),
                                        [text](const auto& v) { return text.starts_with(v.first); });
        if (found == values.end()) {
            out += text.front();
            text.remove_prefix(1);
        } else {
            out += found->second;
            text.remove_prefix(found->first.size());
        }
    }
    return out;
}

bool IsChatGame(int kind) { return kind == GameKind::HL || kind == GameKind::HLWON || kind == GameKind::HL2; }

ChatTextLine Note(unsigned id) { return {CStringEx::LoadTranslated(id) + "\r\n", kDefaultColor}; }

}  // namespace

std::vector<ChatForm> BuildChatForms(const CAddOnList& addOns, const CPlayerStore& players) {
    std::vector<ChatForm> forms;
    for (const FormRow& row : kForms) {
        if (row.addOn && addOns.FindByName(row.addOn) < 0) continue;
        if (row.kind == kOnce) {
            forms.push_back({row.label, row.command, {}, 0});
            continue;
        }
        for (const CPlayerInfo& player : players) {
            // Slot 7 turns "cm_say @<PSLOT> <TEXT>" into "cm_say @7 hello"; players with slot 0 or
            // 255 get no such form. That row's command holds no name, so the quote check below
            // does not apply to it.
            if (row.kind == kPerPlayerWithSlot && (player.slot == 0 || player.slot == 255)) continue;
            // The name stands in quotes inside the command: one that could
            // end them gets no private form.
            if (row.kind == kPerPlayer && !rconguard::IsSafeArgument(player.name)) continue;
            forms.push_back({Fill(row.label, player.name, player.slot, {}), row.command, player.name, player.slot});
        }
    }
    return forms;
}

size_t ChooseChatForm(const std::vector<ChatForm>& forms, std::string_view previous) {
    for (size_t i = 0; i < forms.size(); ++i)
        if (StartsWithNoCase(forms[i].label, previous)) return i;
    return 0;
}

std::string ChatCommand(const ChatForm& form, std::string_view message) {
    std::string quoted(message);
    // With the plain form, the message say "go" now gives /say "say 'go' now".
    std::replace(quoted.begin(), quoted.end(), '"', '\'');
    return Fill(form.command, form.playerName, form.playerSlot, quoted);
}

std::vector<ChatTextLine> BuildChatText(int gameKind, const std::vector<CServerLogLine>& lines,
                                        const CRuleList* rules, bool showTime) {
    std::vector<ChatTextLine> out;
    if (!IsChatGame(gameKind)) {
        out.push_back(Note(kNoteNotSupported));
        return out;
    }
    // The columns need the widest name and team before the first line is formatted, hence two
    // passes over lines. Starting at 1 keeps the widths above zero when no chat line is found.
    size_t nameWidth = 1, teamWidth = 1;
    bool fromStream = false;
    for (const CServerLogLine& line : lines) {
        if (line.kind != RLK_LOG || !line.event) continue;
        const CLogEvent& e = *line.event;
        fromStream = fromStream || (e.flags & kEventFromLogStream) != 0;
        if (e.kind == LOGEVENT_SAY || e.kind == LOGEVENT_SAY_TEAM) {
            nameWidth = std::max(nameWidth, e.player1.name.size());
            teamWidth = std::max(teamWidth, e.player1.team.size());
        } else if (e.kind == LOGEVENT_RCON && e.args[2] == "say") {
            nameWidth = std::max(nameWidth, e.args[1].size());
        }
    }
    for (const CServerLogLine& line : lines) {
        int mark = -1;
        std::string text = line.Format(int(std::min<size_t>(nameWidth, INT32_MAX)),
                                       int(std::min<size_t>(teamWidth, INT32_MAX)), &mark);
        if (text.empty()) continue;
        if (showTime) text.insert(0, CTimeMs::Format(line.time, "%H:%M:%S "));
        // The mark is a colour: the player's, green for admin and RCON lines.
        out.push_back({text + "\r\n", ColorRef(mark)});
    }
    // Any event from the log stream is enough to leave this note out, even one that is not chat.
    // Notes are added after the lines, so cached chat can stand above them.
    if (!fromStream) out.push_back(Note(kNoteNoLog));
    // The note needs a rule that was read and is 0; unknown rules or a missing mp_logmessages add
    // nothing.
    int32_t logMessages = 1;
    if (rules && rules->GetInt("mp_logmessages", logMessages) && logMessages == 0)
        out.push_back(Note(kNoteLogMessages));
    return out;
}
