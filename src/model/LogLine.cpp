/*
 * Splits player references of log lines into their groups and turns log events into chat text. The
 * copy operations and Clear leave a line's kLineKept bit as its object had it, apart from its
 * content. Format asks ChooseChatParts for sender, tag and message according to the event's kind,
 * then pads them into columns. A line without a log stream event, or with a kind ChooseChatParts
 * turns down, yields an empty string.
 */
#include "model/LogLine.h"

#include <algorithm>

#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"

// ---- CLogPlayer -------------------------------------------------------------

bool CLogPlayer::Parse(std::string_view text) {
    // text must not view this object's own name, since Clear drops that before text is read.
    Clear();
    name = text;
    // The shortest form, "<><><>", has six characters.
    if (text.size() <= 5 || text.back() != '>') return false;
    size_t open[3];  // uid, id, team: the last three '<' before the final '>'
    int found = 0;
    for (size_t i = text.size() - 1; i-- > 0 && found < 3;)
        if (text[i] == '<') open[2 - found++] = i;
    if (found < 3) return false;
    const size_t uidAt = open[0], idAt = open[1], teamAt = open[2];
    // A '>' right before each of the two later '<' shows that the groups touch, and keeps the
    // lengths below from wrapping under zero. In "A<b><3><X><CT>" uidAt is 4, so the name is
    // "A<b>".
    if (text[teamAt - 1] != '>' || text[idAt - 1] != '>') return false;
    name = text.substr(0, uidAt);
    uid = ParseIntWrapping(text.substr(uidAt + 1, idAt - 1 - (uidAt + 1)));
    globalId = CGlobalPlayerID::Parse(text.substr(idAt + 1, teamAt - 1 - (idAt + 1)));
    team = text.substr(teamAt + 1, text.size() - 1 - (teamAt + 1));
    return true;
}

// ---- CLogEvent --------------------------------------------------------------

int CLogEvent::GetRestartRoundSeconds() const {
    static constexpr std::string_view kPrefix = "Restart_Round_(";
    if (kind != LOGEVENT_WORLD_TRIGGERED || !args[0].starts_with(kPrefix)) return 0;
    return ParseIntWrapping(std::string_view(args[0]).substr(kPrefix.size(), 2));
}

// ---- CServerLogLine ---------------------------------------------------------

CServerLogLine::CServerLogLine(CTimeMs lineTime, int lineKind, std::string lineText, int commandState, int origin)
    : ServerLogLineFields{uint8_t(((commandState & 3) << 2) | (origin & 3)), lineKind, lineTime, std::move(lineText)} {}

CServerLogLine::CServerLogLine(const CServerLogLine& other) : ServerLogLineFields(other) { flags &= ~kLineKept; }

CServerLogLine& CServerLogLine::operator=(const CServerLogLine& other) {
    // Read before the base assignment overwrites flags.
    const uint8_t kept = flags & kLineKept;
    ServerLogLineFields::operator=(other);
    flags = uint8_t(kept | (flags & ~kLineKept));
    return *this;
}

void CServerLogLine::Clear() {
    flags &= kLineKept;
    kind = 0;
    text.clear();
    time = 0;
    event.reset();
    ranges.clear();
    relayState = 0;
    data = 0;
}

std::string_view CServerLogLine::GetText() const {
    std::string_view t = text;
    // Removing more than the view holds is undefined, so the prefix is capped at the length of the
    // text. The view points into text and is good only until that changes.
    if (event) t.remove_prefix(std::min<size_t>(event->prefixLength, t.size()));
    return t;
}

namespace {

struct ChatParts {
    std::string name;
    bool hasTeam = false;
    std::string team;
    std::string tag;
    std::string message;
    int mark = kChatAdminMark;
};

// Fills c for the kinds that have a chat form and gives false, with c untouched, for the rest.
// mark stays kChatAdminMark unless a say event puts in the player's colour.
bool ChooseChatParts(const CLogEvent& e, ChatParts& c) {
    switch (e.kind) {
        case LOGEVENT_SAY:
        case LOGEVENT_SAY_TEAM:
            c.name = e.player1.name;
            c.hasTeam = true;
            c.team = e.player1.team;
            if (e.kind == LOGEVENT_SAY_TEAM) c.tag = "TEAM";
            c.message = e.args[0];
            c.mark = e.player1.colour;
            return true;
        case LOGEVENT_RCON: {
            // "say hello" has its blank at 3 and leaves "hello"; a command without a blank has no
            // message to show.
            size_t blank = e.args[0].find(' ');
            if (e.args[2] != "say" || blank == std::string::npos) return false;
            c.name = e.args[1];
            c.tag = "RCON";
            c.message = e.args[0].substr(blank + 1);
            return true;
        }
        case LOGEVENT_PLAYER_TRIGGERED:
            if (e.args[0] != "amx_say" && e.args[0] != "amx_chat" && e.args[0] != "amx_tsay") return false;
            c.name = e.player1.name;
            c.tag = e.args[0];
            c.message = e.properties.GetStringOr("text", "");
            return true;
        case LOGEVENT_TRIGGERED_AGAINST:
            if (e.args[0] != "amx_psay") return false;
            c.name = e.player1.name;
            c.tag = e.args[0];
            c.message = "To " + e.player2.name + ": " + e.properties.GetStringOr("text", "");
            return true;
        case LOGEVENT_ADMINMOD_COMMAND: {
            StringList words;
            CStringArrayEx::ParseCommandLine(words, e.args[0], false);
            if (words.size() <= 2 || !EqualsNoCase(words[0], "admin_psay")) return false;
            c.name = "Admin Mod";
            c.tag = "AM-P";
            c.message = "To " + words[1] + ":";
            for (size_t i = 2; i < words.size(); ++i) c.message += " " + words[i];
            return true;
        }
        default: break;
    }
    // Both tables follow the order of the enum: LOGEVENT_ADMINMOD_TYPESAY is 47, less 45 gives
    // entry 2, "AM-T".
    static const char* const kAdminModTags[] = {"AM-C", "AM  ", "AM-T", "AM-A"};
    static const char* const kClanModTags[] = {"CM-M", "CM-S", "CM-A", "CM-C"};
    if (e.kind >= LOGEVENT_ADMINMOD_CENTERSAY && e.kind <= LOGEVENT_ADMINMOD_ADMIN) {
        c.name = "Admin Mod";
        c.tag = kAdminModTags[e.kind - LOGEVENT_ADMINMOD_CENTERSAY];
    } else if (e.kind >= LOGEVENT_CLANMOD_MOTD && e.kind <= LOGEVENT_CLANMOD_SAYCENTER) {
        c.name = "ClanMod";
        c.tag = kClanModTags[e.kind - LOGEVENT_CLANMOD_MOTD];
    } else {
        return false;
    }
    c.message = e.args[0];
    return true;
}

// Column widths come from the views; a negative or absurd one is taken as the
// nearest sensible one rather than as a printf flag or a huge allocation.
size_t ColumnWidth(int width) { return size_t(std::clamp(width, 0, 1024)); }

}  // namespace

std::string CServerLogLine::Format(int nameWidth, int teamWidth, int* mark) const {
    // Set at once, so that the early return below leaves -1.
    if (mark) *mark = -1;
    ChatParts c;
    if (kind != RLK_LOG || !event || !(event->flags & kEventFromLogStream) || !ChooseChatParts(*event, c))
        return {};
    const size_t teamColumn = ColumnWidth(teamWidth), nameColumn = ColumnWidth(nameWidth);
    std::string out;
    if (c.hasTeam) {
        out += '(';
        if (c.team.size() < teamColumn) out.append(teamColumn - c.team.size(), ' ');
        out += c.team;
        out += ") ";
    } else {
        // The three extra blanks stand for the brackets and the blank after them, so that names
        // line up with those of say lines.
        out.append(teamColumn + 3, ' ');
    }
    out += c.name;
    if (c.name.size() < nameColumn) out.append(nameColumn - c.name.size(), ' ');
    // The form without a tag is nine characters, as long as " (TEAM): "; a tag of more than four
    // characters moves the message to the right.
    out += c.tag.empty() ? std::string("       : ") : " (" + c.tag + "): ";
    out += c.message;
    if (mark) *mark = c.mark;
    return out;
}
