// Trillian Pro: Trillian's sequence on its own main window.
#include "plugins/common/MessengerWindows.h"
#include "plugins/trillian/TrillianPlugin.h"

namespace plugins {

namespace {
SwitchResult Switch(SwitchContext& context, const SwitchRequest& request) {
    // The temporary wrapper is gone after this statement; the handle it returned is a plain value
    // and remains usable.
    const platform::WindowHandle top = MessengerWindows(context.windows).Find("trillian", platform::kAnyWindow);
    if (!top) return SwitchResult::NoMessenger;
    // The main window serves as both top and target, as no child is involved.
    return SwitchTrillian(context, request, top, top, 40019);
}
}  // namespace

// "Away" must stay at index 1, the value SwitchTrillian tests for.
const MessengerPlugin kTrillianProPlugin = {
    "QVOX Trillian Pro Plugin",
    "1.0.0.1",
    QVOX_MESSENGER_DESCRIPTION("Trillian Pro"),
    "TrillianPro",
    "Trillian Pro",
    {"Online", "Away"},
    1,
    0,
    Switch,
};

}  // namespace plugins
