#include "views/buddy/BuddyListRules.h"

#include "foundation/events/DebugLog.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/StringEx.h"
#include "foundation/text/TextConvert.h"
#include "master/MasterConnection.h"

namespace buddylist {

using master::CBuddy;

bool HideOfflineBuddies() { return CRegistrySettings::ReadDword("View", kHideOfflineValue, 0) != 0; }

void SetHideOfflineBuddies(bool hide) { CRegistrySettings::WriteDword("View", kHideOfflineValue, hide ? 1 : 0); }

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
        case master::BUDDY_INGAME:
            return CStringEx::FormatTranslated(64505, buddy.game.c_str(), buddy.mod.c_str());
        default:
            return {};
    }
}

MenuState MenuStateFor(const CBuddy* selected, bool hideOffline) {
    MenuState state;
    state.selection = selected != nullptr;
    state.watchShown = selected != nullptr;
    state.watchEnabled = selected && selected->status == master::BUDDY_INGAME;
    state.hideTicked = hideOffline;
    return state;
}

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

bool SearchTextFits(std::string_view utf8) {
    size_t chars = 0;
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
    return chars >= 1 && chars <= kMaxSearchChars;
}

namespace {

// The length of the line break at text[i], else 0.
size_t LineBreakAt(std::string_view text, size_t i) {
    const auto at = [&](size_t k) { return i + k < text.size() ? uint8_t(text[i + k]) : 0; };
    if (at(0) == '\r' && at(1) == '\n') return 2;
    if (at(0) == '\r' || at(0) == '\n' || at(0) == '\v' || at(0) == '\f') return 1;
    if (at(0) == 0xC2 && at(1) == 0x85) return 2;
    if (at(0) == 0xE2 && at(1) == 0x80 && (at(2) == 0xA8 || at(2) == 0xA9)) return 3;
    return 0;
}

// text with the frame marks U+FDD0 and U+FDD1, which a text document takes
// for the start of a paragraph, as U+FFFD.
std::string WithoutFrameMarks(std::string_view text) {
    std::string out(text);
    for (size_t at = 0; (at = out.find("\xEF\xB7", at)) != std::string::npos; ++at)
        if (at + 2 < out.size() && (uint8_t(out[at + 2]) == 0x90 || uint8_t(out[at + 2]) == 0x91))
            out.replace(at, 3, "\xEF\xBF\xBD");
    return out;
}

bool IsBlank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

}  // namespace

std::string ChatHead(std::string_view sender) { return WithoutFrameMarks(TitleText(sender)) + ":"; }

ChatBody ChatBodyOf(std::string_view received) {
    const std::string text = DisplayTextToUtf8(received);
    ChatBody body;
    size_t start = 0;
    for (size_t i = 0; i <= text.size();) {
        const size_t length = i < text.size() ? LineBreakAt(text, i) : 1;
        if (length == 0) {
            ++i;
            continue;
        }
        const std::string_view line = std::string_view(text).substr(start, i - start);
        if (!IsBlank(line)) {
            if (body.lines.size() < kMaxBodyLines)
                body.lines.push_back(WithoutFrameMarks(line));
            else
                ++body.cutLines;
        }
        i += length;
        start = i;
    }
    return body;
}

std::string ChatCutNote(size_t cutLines) { return "... [cut: " + std::to_string(cutLines) + " lines]"; }

}  // namespace buddylist
