// ICQ Lite: the status command goes to the messenger's dialog; no away text.
#include "plugins/common/MessengerPlugin.h"
#include "plugins/common/MessengerWindows.h"

namespace plugins {

namespace {
// Indexed by request.status in the order of the names in kIcqLitePlugin: "Away" is status 1 and
// sends 14637.
constexpr uint64_t kCommands[] = {14636, 14637, 14638, 14641, 14642};

SwitchResult Switch(SwitchContext& context, const SwitchRequest& request) {
    MessengerWindows w(context.windows);
    const platform::WindowHandle session = w.Find(platform::kAnyWindow, "Lite Session Window");
    if (!session) return SwitchResult::NoMessenger;
    // The session window only identifies the process; the first dialog in z order that belongs to
    // it is used, whatever its title.
    const platform::WindowHandle dialog = w.Dialog(session);
    if (!dialog || !w.Command(dialog, kCommands[request.status])) return SwitchResult::WindowMissing;
    // Comes last, after the command has been delivered, and acts on the dialog, not on the session
    // window.
    if (request.hide && !w.Show(dialog, platform::SW_HIDE)) return SwitchResult::WindowMissing;
    return SwitchResult::Switched;
}
}  // namespace

const MessengerPlugin kIcqLitePlugin = {
    "QVOX ICQ Lite Plugin",
    "1.0.0.1",
    QVOX_MESSENGER_DESCRIPTION("ICQ Lite"),
    "ICQLite",
    "ICQ Lite",
    {"Online", "Away", "N/A", "Privacy", "Offline"},
    1,
    0,
    Switch,
};

}  // namespace plugins
