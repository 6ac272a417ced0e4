#include "views/buddy/BuddyListRules.h"

#include "foundation/settings/RegistrySettings.h"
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
            return "Offline";
        case master::BUDDY_INGAME:
            return "Ingame (" + buddy.game + " " + buddy.mod + ")";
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
        connection.AddChatLine(buddyId, kSystemSender, kOfflineLine);
        return SendResult::Offline;
    }
    if (text.empty()) return SendResult::Empty;
    connection.SendChatMessage(buddyId, 0, text);
    connection.AddChatLine(buddyId, connection.OwnRecord().name, std::string(text));
    return SendResult::Sent;
}

bool SearchTextFits(std::string_view utf8) {
    size_t chars = 0;
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
    return chars >= 1 && chars <= kMaxSearchChars;
}

std::string HistoryText(const master::ChatLine& line) { return line.sender + ":\n" + line.text + "\n"; }

}  // namespace buddylist
