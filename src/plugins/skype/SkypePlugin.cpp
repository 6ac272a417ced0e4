// Skype: the status command posted to every utility window of its process.
#include "plugins/common/MessengerPlugin.h"
#include "plugins/common/MessengerWindows.h"

namespace plugins {

namespace {
// Posts 158 plus the status, so the ids follow the names in kSkypePlugin without gaps: "Away" is
// status 3 and gives 161. Inserting a name would shift the ids of those after it.
SwitchResult Switch(SwitchContext& context, const SwitchRequest& request) {
    MessengerWindows w(context.windows);
    const platform::WindowHandle main = w.Find("SkypeWindowClass", platform::kAnyWindow);
    if (!main) return SwitchResult::NoMessenger;
    // The class lookup below covers every process, so this id is used to leave out utility windows
    // of other programs.
    const pid_t process = w.Process(main);
    for (platform::WindowHandle utility = w.Next(0, "TPUtilWindow", platform::kAnyWindow); utility;
         utility = w.Next(utility, "TPUtilWindow", platform::kAnyWindow))
        if (w.Process(utility) == process && !w.PostCommand(utility, 158 + uint64_t(request.status)))
            return SwitchResult::WindowMissing;
    if (request.hide) {
        const platform::WindowHandle form = w.Find("tSkMainForm.UnicodeClass", platform::kAnyWindow);
        // The form is asked to close, not hidden, and unlike the utility windows it has to exist
        // when hiding is requested.
        if (!form || !w.Post(form, platform::WM_CLOSE)) return SwitchResult::WindowMissing;
    }
    return SwitchResult::Switched;
}
}  // namespace

const MessengerPlugin kSkypePlugin = {
    "QVOX Skype Plugin",
    "1.0.0.1",
    QVOX_MESSENGER_DESCRIPTION("Skype"),
    "SKYPE",
    "Skype",
    {"Offline", "Online", "Skype Me", "Away", "N/A", "Occupied", "Invisible"},
    4,
    1,
    Switch,
};

}  // namespace plugins
