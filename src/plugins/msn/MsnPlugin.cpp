// MSN Messenger and Windows Messenger: the status command to the main
// window, opened first through the hidden window when it is not there.
#include "plugins/common/MessengerPlugin.h"
#include "plugins/common/MessengerWindows.h"

namespace plugins {

namespace {
constexpr uint64_t kCommands[] = {40166, 40168, 40169, 40170, 40171, 40172, 40167};

// Opens the main window through the hidden window's menu and looks again.
platform::WindowHandle Open(SwitchContext& context, MessengerWindows& w, platform::WindowHandle hidden,
                            const char* title) {
    if (!w.PostCommand(hidden, 101) || !w.PostKey(hidden, platform::VK_UP, 2) ||
        !w.PostKey(hidden, platform::VK_RETURN))
        return 0;
    context.wait(std::chrono::milliseconds(100));
    return w.Find(platform::kAnyWindow, title);
}

SwitchResult Switch(SwitchContext& context, const SwitchRequest& request) {
    MessengerWindows w(context.windows);
    platform::WindowHandle target = w.Find(platform::kAnyWindow, "Windows Messenger");
    if (!target) {
        if (const platform::WindowHandle hidden = w.Find("HiddenWindowClass", platform::kAnyWindow)) {
            target = Open(context, w, hidden, "Windows Messenger");
        } else {
            target = w.Find(platform::kAnyWindow, "MSN Messenger");
            if (const platform::WindowHandle msnHidden = w.Find("MSNHiddenWindowClass", platform::kAnyWindow))
                target = Open(context, w, msnHidden, "MSN Messenger");
            else if (!target)
                return SwitchResult::NoMessenger;
        }
        if (!target) return SwitchResult::WindowMissing;
    }
    if (!w.Command(target, kCommands[request.status]) || !w.Command(target, 40003))
        return SwitchResult::WindowMissing;
    return SwitchResult::Switched;
}
}  // namespace

const MessengerPlugin kMsnPlugin = {
    "QVOX MSN Plugin",
    "1.0.0.1",
    QVOX_MESSENGER_DESCRIPTION("MSN"),
    "MSN",
    "MSN",
    {"Online", "Busy", "Be right back", "Away", "On the phone", "Out to lunch", "Invisible"},
    3,
    0,
    Switch,
};

}  // namespace plugins
