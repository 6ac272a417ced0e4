/*
 * Holds the decisions behind the buddy list and the chat window, apart from any widget: which
 * buddies show, what their lines and menu say, how a name is marked and how a received text is cut
 * into lines. Names pass through MarkFor, which picks a mark, and MarkedName, which writes it;
 * ChatTitle does both, while ChatHead is given its mark by the caller. Received text is converted
 * to UTF-8 first and split afterwards, so the break and frame mark checks can compare UTF-8 bytes.
 * Apart from the stored hide setting and SendChatText, which adds to the connection's chat, the
 * functions change nothing outside themselves.
 */
#include "views/buddy/BuddyListRules.h"

#include <algorithm>
#include <climits>

#include "foundation/events/DebugLog.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "foundation/text/TextConvert.h"
#include "master/MasterConnection.h"

namespace buddylist {

using master::CBuddy;

namespace {
// "%s (not in your list, id %u)", "%s (id %u)", "... [cut: %u lines]",
// "... [cut: %u bytes]".
constexpr unsigned kStrangerNameId = 64511;
constexpr unsigned kSameNameId = 64512;
constexpr unsigned kCutLinesId = 64513;
constexpr unsigned kCutBytesId = 64514;
}  // namespace

// Any nonzero stored value hides; the setter writes only 1 or 0.
bool HideOfflineBuddies() { return CRegistrySettings::ReadDword("View", kHideOfflineValue, 0) != 0; }

void SetHideOfflineBuddies(bool hide) { CRegistrySettings::WriteDword("View", kHideOfflineValue, hide ? 1 : 0); }

// Returns positions in buddies, in their order, so they hold only while that vector is unchanged.
// Online, offline and in-game with hideOffline give {0, 2}.
std::vector<int> ShownBuddies(const std::vector<CBuddy>& buddies, bool hideOffline) {
    std::vector<int> shown;
    shown.reserve(buddies.size());
    for (size_t i = 0; i < buddies.size(); ++i)
        if (!hideOffline || buddies[i].status != master::BUDDY_OFFLINE) shown.push_back(int(i));
    return shown;
}

std::string StatusLine(const CBuddy& buddy) {
    switch (buddy.status) {
        case master::BUDDY_ONLINE:
            return "QVOX";
        case master::BUDDY_OFFLINE:
            return CStringEx::LoadTranslated(64506);
        // The strings behind both c_str() calls live until the end of the whole return expression,
        // so the pointers hold while the text is formatted.
        case master::BUDDY_INGAME:
            // The game and mod are the buddy's texts inside the program's.
            return CStringEx::FormatTranslated(64505, IsolatedText(DisplayTextToUtf8(buddy.game)).c_str(),
                                               IsolatedText(DisplayTextToUtf8(buddy.mod)).c_str());
        default:
            return {};
    }
}

// Watching is shown for any selected buddy but enabled only for one in a game. The null test comes
// first in the condition, so no selection reads no status.
MenuState MenuStateFor(const CBuddy* selected, bool hideOffline) {
    MenuState state;
    state.selection = selected != nullptr;
    state.watchShown = selected != nullptr;
    state.watchEnabled = selected && selected->status == master::BUDDY_INGAME;
    state.hideTicked = hideOffline;
    return state;
}

// The order of the checks matters: an unknown id has no record to read, and offline is tested
// before empty, so even an empty text to an offline buddy adds the program's line. After sending,
// the user's own line is added here to the chat.
SendResult SendChatText(master::CMasterServerConnectionNew& connection, uint32_t buddyId, std::string_view text) {
    const int index = connection.FindBuddy(buddyId);
    if (index < 0) return SendResult::Gone;
    if (connection.Buddies()[size_t(index)].status == master::BUDDY_OFFLINE) {
        connection.AddChatLine(buddyId, kSystemSender, kOfflineLine, master::ChatOrigin::Program);
        return SendResult::Offline;
    }
    if (text.empty()) return SendResult::Empty;
    connection.SendChatMessage(buddyId, 0, text);
    connection.AddChatLine(buddyId, connection.OwnRecord().name, std::string(text), master::ChatOrigin::Own);
    return SendResult::Sent;
}

// Counts code points, not bytes, by skipping continuation bytes, whose top two bits are 10. The
// two bytes C3 A9 count as one character. An empty text does not fit.
bool SearchTextFits(std::string_view utf8) {
    size_t chars = 0;
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
    return chars >= 1 && chars <= kMaxSearchChars;
}

namespace {

// The length of the line break at text[i], else 0.
size_t LineBreakAt(std::string_view text, size_t i) {
    // Past the end this reads as 0, which matches no break, so a sequence cut short at the end of
    // the text is left as ordinary bytes.
    const auto at = [&](size_t k) { return i + k < text.size() ? uint8_t(text[i + k]) : 0; };
    // Must come before the test for a lone carriage return, or one CR LF would count as two
    // breaks.
    if (at(0) == '\r' && at(1) == '\n') return 2;
    if (at(0) == '\r' || at(0) == '\n' || at(0) == '\v' || at(0) == '\f') return 1;
    // U+0085 in UTF-8; the next test takes U+2028 and U+2029, which differ only in their third
    // byte.
    if (at(0) == 0xC2 && at(1) == 0x85) return 2;
    if (at(0) == 0xE2 && at(1) == 0x80 && (at(2) == 0xA8 || at(2) == 0xA9)) return 3;
    return 0;
}

// text with the frame marks U+FDD0 and U+FDD1, which a text document takes
// for the start of a paragraph, as U+FFFD.
std::string WithoutFrameMarks(std::string_view text) {
    std::string out(text);
    // Finds the two bytes both marks share, then checks the third. The replacement is also three
    // bytes long, so later positions do not move.
    for (size_t at = 0; (at = out.find("\xEF\xB7", at)) != std::string::npos; ++at)
        if (at + 2 < out.size() && (uint8_t(out[at + 2]) == 0x90 || uint8_t(out[at + 2]) == 0x91))
            out.replace(at, 3, "\xEF\xBF\xBD");
    return out;
}

// An empty line counts as blank too, since nothing is found in it.
bool IsBlank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

}  // namespace

// Stranger outranks a shared name. Names are compared without regard to case, first with the
// user's own and then with the other buddies'; the record of the same id and those of strangers
// are skipped, so a stranger taking a buddy's name does not get the buddy marked.
NameMark MarkFor(const master::CMasterServerConnectionNew& connection, uint32_t id, std::string_view name) {
    if (connection.IsStranger(id)) return NameMark::Stranger;
    if (EqualsNoCase(name, connection.OwnRecord().name)) return NameMark::SameName;
    for (const CBuddy& buddy : connection.Buddies())
        if (buddy.id != id && !connection.IsStranger(buddy.id) && EqualsNoCase(name, buddy.name))
            return NameMark::SameName;
    return NameMark::None;
}

std::string MarkedName(const std::string& shown, uint32_t id, NameMark mark) {
    switch (mark) {
        case NameMark::Stranger:
            return CStringEx::FormatTranslated(kStrangerNameId, IsolatedText(shown).c_str(), unsigned(id));
        case NameMark::SameName:
            return CStringEx::FormatTranslated(kSameNameId, IsolatedText(shown).c_str(), unsigned(id));
        case NameMark::None:
            break;
    }
    return shown;
}

// An id without a record is shown by its number. The mark is chosen from the raw name, as the
// names it is compared with are raw too; only the shown copy goes through TitleText.
std::string ChatTitle(const master::CMasterServerConnectionNew& connection, uint32_t id) {
    const int index = connection.FindBuddy(id);
    const std::string name = index < 0 ? std::to_string(id) : connection.Buddies()[size_t(index)].name;
    // A name from the master server: no control byte reaches the title.
    return "QVOX - " + MarkedName(TitleText(name), id, MarkFor(connection, id, name));
}

// Moves the next window by step, or back to the area's corner when it would leave the area;
// touching the edge still fits. In an area 1000 wide, a 380 wide window after x 600 with step 24
// would end at 1004, so it restarts at the corner. The size is never reduced.
WindowFrame CascadeFrame(const WindowFrame& last, int width, int height, const WindowFrame& area, int step) {
    WindowFrame next{last.x + step, last.y + step, width, height};
    if (next.x < area.x || next.y < area.y || next.x + width > area.x + area.width ||
        next.y + height > area.y + area.height) {
        next.x = area.x;
        next.y = area.y;
    }
    return next;
}

// The frame marks are replaced last, over the finished text, so the head stays the single
// paragraph that the chat window counts on.
std::string ChatHead(std::string_view sender, uint32_t id, NameMark mark) {
    return WithoutFrameMarks(MarkedName(TitleText(sender), id, mark)) + ":";
}

ChatBody ChatBodyOf(std::string_view received) {
    const std::string text = DisplayTextToUtf8(received);
    ChatBody body;
    size_t start = 0;
    for (size_t i = 0; i <= text.size();) {
        // The end of the text counts as a break of length 1, so the last line is taken like the
        // others and the loop then ends. For "a", CR LF, CR LF, "b" the lines are "a", a blank one
        // that is dropped, and "b".
        const size_t length = i < text.size() ? LineBreakAt(text, i) : 1;
        if (length == 0) {
            ++i;
            continue;
        }
        const std::string_view line = std::string_view(text).substr(start, i - start);
        // Blank lines neither use up the limit nor count as cut, so cutLines tells how many lines
        // with content were left out.
        if (!IsBlank(line)) {
            if (body.lines.size() < kMaxBodyLines)
                body.lines.push_back(IsolatedText(WithoutFrameMarks(line)));
            else
                ++body.cutLines;
        }
        i += length;
        start = i;
    }
    return body;
}

std::string ChatCutNote(size_t cutLines) {
    // The format takes an unsigned, which can be narrower than size_t; a huge count is capped at
    // UINT_MAX instead of wrapping to a small one.
    return CStringEx::FormatTranslated(kCutLinesId, unsigned(std::min<size_t>(cutLines, UINT_MAX)));
}

std::string ChatCutBytesNote(size_t receivedBytes) {
    return CStringEx::FormatTranslated(kCutBytesId, unsigned(std::min<size_t>(receivedBytes, UINT_MAX)));
}

}  // namespace buddylist
