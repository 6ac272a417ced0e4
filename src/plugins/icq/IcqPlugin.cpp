// ICQ 99 to 2003: two command tables, told apart by the dialog's title.
// With table A the message dialog is always confirmed; with table B only
// when there is an away text to set.
#include "plugins/common/MessengerPlugin.h"
#include "plugins/common/MessengerWindows.h"

namespace plugins {

namespace {
// Indexed by request.status, like the two arrays below: status 2, "Away", sends 6547 from this
// table and 7222 from table B. A new status needs an entry in all three arrays at the same
// position.
constexpr uint64_t kTableA[] = {6545, 6291, 6547, 6223, 6222, 6548, 6549, 6546};
constexpr uint64_t kTableB[] = {7220, 6291, 7222, 6258, 6257, 7223, 7224, 7221};
// A null marks a status without a message dialog; AnswerMessageDialog returns true for it at once.
constexpr const char* kMessageDialogs[] = {nullptr,
                                           "Change/Confirm \"Free For Chat\" Message",
                                           "Change / Confirm Away Message",
                                           "Change/Confirm N/A Message",
                                           "Change / Confirm Occupied Message",
                                           "Change/Confirm DND Message",
                                           nullptr,
                                           nullptr};

SwitchResult Switch(SwitchContext& context, const SwitchRequest& request) {
    MessengerWindows w(context.windows);
    const platform::WindowHandle api = w.Find(platform::kAnyWindow, "ICQMsgAPI Window");
    if (!api) return SwitchResult::NoMessenger;
    // Taken without a title filter, because the title is what picks the table below.
    const platform::WindowHandle dialog = w.Dialog(api);
    // A missing dialog and an unreadable title both end as nullopt, so one test handles them.
    const std::optional<std::string> title = dialog ? context.windows.GetWindowText(dialog) : std::nullopt;
    if (!title) return SwitchResult::WindowMissing;
    const bool tableA = title->find('-') != std::string::npos;
    // The index is in range because PluginFrame::StatusIndex refuses values from StatusCount()
    // upwards.
    if (!w.Command(dialog, (tableA ? kTableA : kTableB)[request.status])) return SwitchResult::WindowMissing;
    // With table B and no away text the message dialog is not touched at all.
    if ((tableA || request.awayText) &&
        !w.AnswerMessageDialog(kMessageDialogs[request.status], "Edit", request.awayText))
        return SwitchResult::WindowMissing;
    // Hides the dialog that took the command; the API window only served to find its process.
    if (request.hide && !w.Show(dialog, platform::SW_HIDE)) return SwitchResult::WindowMissing;
    return SwitchResult::Switched;
}
}  // namespace

// The order of the status names is the numbering that the tables above follow, so the two may only
// be changed together.
const MessengerPlugin kIcqPlugin = {
    "QVOX ICQ Plugin",
    "1.0.0.1",
    QVOX_MESSENGER_DESCRIPTION("ICQ\nSupported Versions\n99, 2000, 2001, 2002, 2003"),
    "ICQ",
    "ICQ",
    {"Online", "Free for Chat", "Away", "N/A", "Occupied", "DND", "Privacy", "Offline"},
    2,
    0,
    Switch,
};

}  // namespace plugins
