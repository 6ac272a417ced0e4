// Trillian: away through the "Add Away Message" dialog, online through the
// twenty commands of its status menu.
#include "plugins/trillian/TrillianPlugin.h"

#include "plugins/common/MessengerWindows.h"

namespace plugins {

namespace {
SwitchResult Switch(SwitchContext& context, const SwitchRequest& request) {
    MessengerWindows w(context.windows);
    const platform::WindowHandle top = w.Find("icoCTactTrilly", "Trillian");
    if (!top) return SwitchResult::NoMessenger;
    // The commands go to this child, while the top-level window is passed along only for
    // minimising.
    const platform::WindowHandle holder = w.Child(top, platform::kAnyWindow, "iconholder");
    if (!holder) return SwitchResult::WindowMissing;
    return SwitchTrillian(context, request, top, holder, 30050);
}
}  // namespace

// Status 1 takes the away path; any other value takes the online path, so a third status would
// need its own branch.
SwitchResult SwitchTrillian(SwitchContext& context, const SwitchRequest& request, platform::WindowHandle top,
                            platform::WindowHandle target, uint64_t awayCommand) {
    MessengerWindows w(context.windows);
    if (request.status == 1) {
        // Sent, not posted: the dialog is looked up only after the target has answered the
        // command.
        if (!w.Command(target, awayCommand)) return SwitchResult::WindowMissing;
        const platform::WindowHandle dialog = w.Find("#32770", "Add Away Message");
        // BM_SETCHECK with 0 clears the check box before the dialog is confirmed.
        if (!dialog || !w.Send(w.Control(dialog, 1046), platform::BM_SETCHECK, 0)) return SwitchResult::WindowMissing;
        // Without an away text the field keeps what the dialog put there.
        if (request.awayText && !w.SetText(w.Control(dialog, 1043), request.awayText))
            return SwitchResult::WindowMissing;
        // CommandFrom passes the button's handle as lParam, as a real click does in its
        // WM_COMMAND, so the handle is fetched first.
        const platform::WindowHandle button = w.Control(dialog, 1047);
        if (!button || !w.CommandFrom(dialog, 1047, button)) return SwitchResult::WindowMissing;
    } else {
        // Both ends are included, and the first command that is not delivered stops the run.
        for (uint64_t command = 5501; command <= 5520; ++command)
            if (!w.Command(target, command)) return SwitchResult::WindowMissing;
    }
    // Here a hide request minimises the top-level window instead of hiding it.
    if (request.hide && !w.Show(top, platform::SW_SHOWMINIMIZED)) return SwitchResult::WindowMissing;
    return SwitchResult::Switched;
}

const MessengerPlugin kTrillianPlugin = {
    "QVOX Trillian Plugin",
    "1.0.0.1",
    QVOX_MESSENGER_DESCRIPTION("Trillian"),
    "Trillian",
    "Trillian",
    {"Online", "Away"},
    1,
    0,
    Switch,
};

}  // namespace plugins
