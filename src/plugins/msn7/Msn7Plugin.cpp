// MSN Messenger 7: the status menu of its hidden window, walked with keys.
#include "plugins/common/MessengerPlugin.h"
#include "plugins/common/MessengerWindows.h"

namespace plugins {

namespace {
// The status is not sent as a command id but as a number of Down keys, so the names in kMsn7Plugin
// must keep the order of the menu. Status 3, "Away", posts six Up, one Right, three Down and one
// Return.
SwitchResult Switch(SwitchContext& context, const SwitchRequest& request) {
    MessengerWindows w(context.windows);
    const platform::WindowHandle hidden = w.Find("MSNHiddenWindowClass", platform::kAnyWindow);
    if (!hidden) return SwitchResult::NoMessenger;
    // The order of the posts is the path through the menu. For status 0 no Down is posted.
    if (!w.PostCommand(hidden, 101) || !w.PostKey(hidden, platform::VK_UP, 6) ||
        !w.PostKey(hidden, platform::VK_RIGHT) || !w.PostKey(hidden, platform::VK_DOWN, request.status) ||
        !w.PostKey(hidden, platform::VK_RETURN))
        return SwitchResult::WindowMissing;
    if (request.hide) {
        const platform::WindowHandle list = w.Find("MSBLWindowClass", platform::kAnyWindow);
        // A contact list that is not open is no failure; only an undelivered close is.
        if (list && !w.Send(list, platform::WM_CLOSE)) return SwitchResult::WindowMissing;
    }
    return SwitchResult::Switched;
}
}  // namespace

const MessengerPlugin kMsn7Plugin = {
    "QVOX MSN 7 Plugin",
    "1.0.0.0",
    QVOX_MESSENGER_DESCRIPTION("MSN 7"),
    "MSN",
    "MSN",
    {"Online", "Busy", "Be right back", "Away", "On the phone", "Out to lunch", "Invisible"},
    3,
    0,
    Switch,
};

}  // namespace plugins
