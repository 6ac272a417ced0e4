/*
 * Breaks the work with another program's windows into small steps: find a window, deliver a
 * message to it, report whether that worked. Lookups give a handle, or 0 when nothing matches, and
 * deliveries give a bool, so a caller can chain steps and stop at the first failure. A sent
 * message counts as delivered once SendMessage yields a value, whatever the reply says; a posted
 * one is queued without waiting for the receiver.
 */
#include "plugins/common/MessengerWindows.h"

namespace plugins {

using platform::LParam;

MessengerWindows::WindowHandle MessengerWindows::Dialog(WindowHandle window,
                                                        const std::function<bool(std::string_view)>& accept) {
    // An owner of 0 ends the search, because dialogs that also report 0 would otherwise count as
    // matches.
    const pid_t owner = Process(window);
    if (!owner) return 0;
    for (WindowHandle dialog = Next(0, "#32770", platform::kAnyWindow); dialog;
         dialog = Next(dialog, "#32770", platform::kAnyWindow)) {
        if (Process(dialog) != owner) continue;
        if (!accept) return dialog;
        // Reached only with a filter set: a dialog whose title cannot be read is then skipped,
        // while without a filter it would have been taken above.
        const std::optional<std::string> title = windows_.GetWindowText(dialog);
        if (title && accept(*title)) return dialog;
    }
    return 0;
}

bool MessengerWindows::Command(WindowHandle window, uint64_t id, uint64_t lParam) {
    return windows_.SendMessage(window, platform::WM_COMMAND, id, LParam::Number(lParam)).has_value();
}

bool MessengerWindows::CommandFrom(WindowHandle dialog, uint64_t id, WindowHandle control) {
    return windows_.SendMessage(dialog, platform::WM_COMMAND, id, LParam::Window(control)).has_value();
}

bool MessengerWindows::PostCommand(WindowHandle window, uint64_t id) { return Post(window, platform::WM_COMMAND, id); }

bool MessengerWindows::PostKey(WindowHandle window, uint64_t key, int times) {
    // The first failed post ends the run, but keys posted before it stay queued. With times 0
    // nothing is posted and the result is true, which the MSN 7 switcher needs for status 0.
    for (int i = 0; i < times; ++i)
        if (!Post(window, platform::WM_KEYDOWN, key)) return false;
    return true;
}

bool MessengerWindows::Send(WindowHandle window, uint32_t message, uint64_t wParam) {
    return windows_.SendMessage(window, message, wParam, LParam::Number(0)).has_value();
}

bool MessengerWindows::Post(WindowHandle window, uint32_t message, uint64_t wParam) {
    return windows_.PostMessage(window, message, wParam, LParam::Number(0));
}

bool MessengerWindows::SetText(WindowHandle window, const char* text) {
    return windows_.SendMessage(window, platform::WM_SETTEXT, 0, LParam::Text(text)).has_value();
}

bool MessengerWindows::AnswerMessageDialog(const char* title, const char* editClass, const char* text) {
    if (!title) return true;
    const WindowHandle dialog = Find(platform::kAnyWindow, title);
    // Child gives 0 for parent 0, so the one test below covers both a missing dialog and a missing
    // edit.
    const WindowHandle edit = Child(dialog, editClass, platform::kAnyWindow);
    if (!edit) return true;
    // A null text keeps what the edit already holds and goes straight on to IDOK.
    if (text && !SetText(edit, text)) return false;
    return Command(dialog, platform::IDOK);
}

}  // namespace plugins
