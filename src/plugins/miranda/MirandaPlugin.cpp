// Miranda IM: every main window gets the status command; the status message
// dialog that opens gets the away text.
#include "plugins/common/MessengerPlugin.h"
#include "plugins/common/MessengerWindows.h"

namespace plugins {

namespace {

// Follows the order of the status names, not of the numbers: status 5, "DND", is 40074 and stands
// after 40076. Sorting the table would mix up the statuses.
constexpr uint64_t kCommands[] = {40071, 40072, 40073, 40075, 40076, 40074, 40077, 40078, 40079, 40080};
constexpr const char* kMessageDialogs[] = {nullptr,
                                           "Change Online Message",
                                           "Change Away Message",
                                           "Change NA Message",
                                           "Change Occupied Message",
                                           "Change DND Message",
                                           "Change Free for Chat Message",
                                           nullptr,
                                           nullptr,
                                           nullptr};

SwitchResult Switch(SwitchContext& context, const SwitchRequest& request) {
    MessengerWindows w(context.windows);
    platform::WindowHandle main = w.Find("Miranda", platform::kAnyWindow);
    // Tested before the loop, because there a 0 from Next is the normal end and not a missing
    // messenger.
    if (!main) return SwitchResult::NoMessenger;
    // Next continues from the current handle in z order. A failure ends the whole switch, and
    // windows handled before it keep their new status.
    for (; main; main = w.Next(main, "Miranda", platform::kAnyWindow)) {
        if (!w.Command(main, kCommands[request.status])) return SwitchResult::WindowMissing;
        // Find searches by title alone, so the dialog is answered before the next main window gets
        // its command; two open dialogs of the same title could not be told apart. Without an away
        // text no dialog is looked for.
        if (request.awayText && !w.AnswerMessageDialog(kMessageDialogs[request.status], "Edit", request.awayText))
            return SwitchResult::WindowMissing;
        if (request.hide && !w.Show(main, platform::SW_HIDE)) return SwitchResult::WindowMissing;
    }
    return SwitchResult::Switched;
}

}  // namespace

const MessengerPlugin kMirandaPlugin = {
    "QVOX Miranda Plugin",
    "1.0.0.1",
    QVOX_MESSENGER_DESCRIPTION("Miranda"),
    "MirandaIM",
    "Miranda IM",
    {"Offline", "Online", "Away", "NA", "Occupied", "DND", "Free for Chat", "Invisible", "On the Phone",
     "Out to Lunch"},
    2,
    1,
    Switch,
};

}  // namespace plugins
