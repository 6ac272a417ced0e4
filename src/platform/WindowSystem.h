#pragma once
// The message windows of other programs, as the messenger plug-ins see them:
// top-level windows and their children, found by class and title, each owned
// by a process, and numbered messages sent (with an answer) or posted (without)
// to them. MessageWindows reaches the programs that publish windows over
// local sockets; tests of the plug-ins use an in-process fake.
//
// Z order across programs: every program reports, per top-level window, a
// stamp of its last activation; top-levels sort by stamp, newest first (equal
// stamps: lower pid first, then the program's own order). Children keep the
// order their program lists them in.
#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The numbers as the messengers know them.
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_SETTEXT = 0x000C;
inline constexpr uint32_t WM_KEYDOWN = 0x0100;
inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t BM_SETCHECK = 0x00F1;
inline constexpr uint64_t IDOK = 1;
inline constexpr uint64_t IDCANCEL = 2;
inline constexpr uint64_t VK_RETURN = 0x0D;
inline constexpr uint64_t VK_UP = 0x26;
inline constexpr uint64_t VK_RIGHT = 0x27;
inline constexpr uint64_t VK_DOWN = 0x28;
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_MINIMIZE = 6;

// A window: the owner's pid in the upper 32 bits, the owner's own number of
// the window in the lower ones; 0 is no window.
using WindowHandle = uint64_t;

inline pid_t OwnerOf(WindowHandle window) { return pid_t(window >> 32); }
inline uint32_t LocalIdOf(WindowHandle window) { return uint32_t(window); }
inline WindowHandle MakeWindowHandle(pid_t owner, uint32_t localId) {
    return localId ? WindowHandle(uint32_t(owner)) << 32 | localId : 0;
}

struct WindowRecord {
    WindowHandle handle = 0;
    pid_t owner = 0;
    WindowHandle parent = 0;  // 0 for a top-level window
    std::string className;
    std::string title;
    uint32_t controlId = 0;
    int showState = SW_SHOWNORMAL;
    uint64_t stamp = 0;  // last activation of a top-level window
};

// The second word of a message: a number, a window or a text.
struct LParam {
    enum class Kind : uint8_t { Number = 0, Window = 1, Text = 2 };
    Kind kind = Kind::Number;
    uint64_t value = 0;  // the number or the window
    std::string text;

    static LParam Number(uint64_t n) { return {Kind::Number, n, {}}; }
    static LParam Window(WindowHandle w) { return {Kind::Window, w, {}}; }
    static LParam Text(std::string_view t) { return {Kind::Text, 0, std::string(t)}; }
};

// A class or title to match (exactly, ignoring ASCII case), or any.
using WindowMatch = std::optional<std::string_view>;
inline constexpr std::nullopt_t kAnyWindow = std::nullopt;

inline bool WindowMatches(const WindowRecord& window, WindowMatch className, WindowMatch title) {
    const auto same = [](std::string_view a, std::string_view b) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
    };
    return (!className || same(window.className, *className)) && (!title || same(window.title, *title));
}

class IWindowSystem {
public:
    virtual ~IWindowSystem() = default;

    // The first top-level window in z order that matches; 0 when none.
    virtual WindowHandle FindWindow(WindowMatch className, WindowMatch title) = 0;
    // parent 0: the top-levels in z order, else the direct children of
    // parent; the first that matches after the window after (0: from the
    // start). 0 when none.
    virtual WindowHandle FindWindowEx(WindowHandle parent, WindowHandle after, WindowMatch className,
                                      WindowMatch title) = 0;
    // The owner's pid; 0 when the window does not exist.
    virtual pid_t GetWindowThreadProcessId(WindowHandle window) = 0;
    // The title; nullopt when the window does not exist.
    virtual std::optional<std::string> GetWindowText(WindowHandle window) = 0;
    // The child of dialog with the control id; 0 when none.
    virtual WindowHandle GetDlgItem(WindowHandle dialog, uint32_t controlId) = 0;
    // Sends and waits for the result; nullopt when the window does not exist
    // or its owner did not answer within the time-out.
    virtual std::optional<int64_t> SendMessage(WindowHandle window, uint32_t message, uint64_t wParam,
                                               const LParam& lParam) = 0;
    // Queues the message without waiting; messages posted to one window
    // arrive in the order posted. False when the owner cannot be reached.
    virtual bool PostMessage(WindowHandle window, uint32_t message, uint64_t wParam, const LParam& lParam) = 0;
    // Asks the owner to show, hide or minimise the window; false when the
    // owner cannot be reached.
    virtual bool ShowWindowAsync(WindowHandle window, int showCommand) = 0;
};

}  // namespace platform
