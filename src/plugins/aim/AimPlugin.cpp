// AIM: a status notification, then the away command to the messenger's
// dialog; the "Playing Game" message window gets the away text, or is
// cancelled when the user is back online.
#include "plugins/common/MessengerPlugin.h"
#include "plugins/common/MessengerWindows.h"

namespace plugins {

namespace {
// Only the first lookup can yield NoMessenger; after it a failed step returns WindowMissing at
// once, and commands already sent are not taken back. When SetText fails, for example, the away
// command has gone out but the message window is not minimised.
SwitchResult Switch(SwitchContext& context, const SwitchRequest& request) {
    MessengerWindows w(context.windows);
    const platform::WindowHandle notify = w.Find("_Oscar_StatusNotify", platform::kAnyWindow);
    if (!notify) return SwitchResult::NoMessenger;
    if (!w.Command(notify, 20003)) return SwitchResult::WindowMissing;
    const platform::WindowHandle alarm = w.Find("_AIM_Idle_Alarm", platform::kAnyWindow);
    const platform::WindowHandle dialog = alarm ? w.Dialog(alarm) : 0;
    if (!dialog) return SwitchResult::WindowMissing;

    if (request.status == 1) {
        if (!w.Command(dialog, 24003)) return SwitchResult::WindowMissing;
        const platform::WindowHandle game = w.Find(platform::kAnyWindow, "Playing Game");
        if (game) {
            const platform::WindowHandle edit = w.Child(w.Child(game, "WndAte32Class", platform::kAnyWindow),
                                                        "Ate32Class", platform::kAnyWindow);
            // Without an edit field, or with a null awayText, the text step is skipped and the
            // window is still minimised.
            if (edit && request.awayText && !w.SetText(edit, request.awayText)) return SwitchResult::WindowMissing;
            if (!w.Show(game, platform::SW_MINIMIZE)) return SwitchResult::WindowMissing;
        }
    } else {
        const platform::WindowHandle game = w.Find(platform::kAnyWindow, "Playing Game");
        if (game && !w.Command(game, platform::IDCANCEL)) return SwitchResult::WindowMissing;
    }
    // Applies to both statuses and comes after the away command, which goes to this same dialog.
    if (request.hide && !w.Show(dialog, platform::SW_HIDE)) return SwitchResult::WindowMissing;
    return SwitchResult::Switched;
}
}  // namespace

// Switch compares the status with 1, the index of Away here; the fourteen slots left over are
// null, so StatusCount gives 2.
const MessengerPlugin kAimPlugin = {
    "QVOX AIM Plugin",
    "1.0.0.1",
    QVOX_MESSENGER_DESCRIPTION("AIM"),
    "AIM",
    "AIM (english)",
    {"Online", "Away"},
    1,
    0,
    Switch,
};

}  // namespace plugins
