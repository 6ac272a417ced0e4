#pragma once
// The steps the switchers are made of, over the window system. A step that
// delivers something returns false when its window is gone or its owner did
// not answer in time: the switcher then stops, as for a missing window.
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/WindowSystem.h"

namespace plugins {

class MessengerWindows {
public:
    using WindowHandle = platform::WindowHandle;
    using WindowMatch = platform::WindowMatch;

    explicit MessengerWindows(platform::IWindowSystem& windows) : windows_(windows) {}

    WindowHandle Find(WindowMatch className, WindowMatch title) { return windows_.FindWindow(className, title); }
    // The top-level window after `after` in z order (0: the first).
    WindowHandle Next(WindowHandle after, WindowMatch className, WindowMatch title) {
        return windows_.FindWindowEx(0, after, className, title);
    }
    WindowHandle Child(WindowHandle parent, WindowMatch className, WindowMatch title) {
        return parent ? windows_.FindWindowEx(parent, 0, className, title) : 0;
    }
    WindowHandle Control(WindowHandle dialog, uint32_t controlId) { return windows_.GetDlgItem(dialog, controlId); }
    pid_t Process(WindowHandle window) { return windows_.GetWindowThreadProcessId(window); }

    // The messenger's dialog: the first top-level "#32770" in z order of
    // window's process whose title `accept` takes (any when unset).
    WindowHandle Dialog(WindowHandle window, const std::function<bool(std::string_view title)>& accept = {});

    // WM_COMMAND with the id, sent (lParam a number, or a window).
    bool Command(WindowHandle window, uint64_t id, uint64_t lParam = 0);
    bool CommandFrom(WindowHandle dialog, uint64_t id, WindowHandle control);
    bool PostCommand(WindowHandle window, uint64_t id);
    // times WM_KEYDOWN posts of the key.
    bool PostKey(WindowHandle window, uint64_t key, int times = 1);
    bool Send(WindowHandle window, uint32_t message, uint64_t wParam = 0);
    bool Post(WindowHandle window, uint32_t message, uint64_t wParam = 0);
    bool SetText(WindowHandle window, const char* text);
    bool Show(WindowHandle window, int command) { return windows_.ShowWindowAsync(window, command); }

    // The status message dialog titled `title`: when it and its child of
    // editClass exist, sets the text (when given) and confirms the dialog.
    // True also when the dialog or the child is not there.
    bool AnswerMessageDialog(const char* title, const char* editClass, const char* text);

private:
    platform::IWindowSystem& windows_;
};

}  // namespace plugins
