#pragma once
// An in-process window system for tests of code that drives other programs'
// windows: the test adds windows, scripts the answers to sends and reads back
// every send, post and show in order.
#include "platform/WindowSystem.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class FakeWindowSystem final : public platform::IWindowSystem {
public:
    using WindowHandle = platform::WindowHandle;
    using WindowRecord = platform::WindowRecord;
    using LParam = platform::LParam;
    using WindowMatch = platform::WindowMatch;

    struct Call {
        std::string kind;  // "send", "post" or "show"
        WindowHandle window = 0;
        uint32_t message = 0;
        uint64_t wParam = 0;  // the show command of a show
        LParam lParam;
    };

    // A top-level window (parent 0) goes on top of the z order; a child goes
    // after its parent's other children.
    WindowHandle Add(pid_t owner, WindowHandle parent, std::string className, std::string title,
                     uint32_t controlId = 0) {
        WindowRecord w;
        w.handle = platform::MakeWindowHandle(owner, ++lastId_);
        w.owner = owner;
        w.parent = parent;
        w.className = std::move(className);
        w.title = std::move(title);
        w.controlId = controlId;
        w.stamp = parent ? 0 : ++lastStamp_;
        windows_.push_back(std::move(w));
        return windows_.back().handle;
    }
    // Closes the window and its children.
    void Close(WindowHandle window) {
        std::vector<WindowHandle> gone{window};
        for (size_t i = 0; i < gone.size(); ++i)
            for (const WindowRecord& w : windows_)
                if (w.parent == gone[i]) gone.push_back(w.handle);
        std::erase_if(windows_, [&](const WindowRecord& w) {
            return std::find(gone.begin(), gone.end(), w.handle) != gone.end();
        });
    }
    const WindowRecord* Window(WindowHandle window) const {
        const auto it = std::find_if(windows_.begin(), windows_.end(),
                                     [&](const WindowRecord& w) { return w.handle == window; });
        return it == windows_.end() ? nullptr : &*it;
    }

    // Runs on every send and post to an existing window after it is recorded
    // (it may add or close windows). For a send, its result is the answer;
    // nullopt plays a program that did not answer in time. Unset: sends
    // answer 0.
    std::function<std::optional<int64_t>(const Call&)> onMessage;

    const std::vector<Call>& Calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }
    // The calls as "send <id> <message> <wParam> <lParam>" lines (id: the
    // window's own number; lParam: a number, win:<id> or text:<text>), the
    // form the fake messenger prints.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const Call& c : calls_) {
            std::string line = c.kind + " " + std::to_string(platform::LocalIdOf(c.window)) + " ";
            if (c.kind == "show") {
                lines.push_back(line + std::to_string(int(c.wParam)));
                continue;
            }
            line += std::to_string(c.message) + " " + std::to_string(c.wParam) + " ";
            switch (c.lParam.kind) {
            case LParam::Kind::Number: line += std::to_string(c.lParam.value); break;
            case LParam::Kind::Window: line += "win:" + std::to_string(platform::LocalIdOf(c.lParam.value)); break;
            case LParam::Kind::Text: line += "text:" + c.lParam.text; break;
            }
            lines.push_back(line);
        }
        return lines;
    }

    WindowHandle FindWindow(WindowMatch className, WindowMatch title) override {
        return FindWindowEx(0, 0, className, title);
    }
    WindowHandle FindWindowEx(WindowHandle parent, WindowHandle after, WindowMatch className,
                              WindowMatch title) override {
        const std::vector<const WindowRecord*> order = InOrder(parent);
        auto it = order.begin();
        if (after) {
            it = std::find_if(order.begin(), order.end(), [&](const WindowRecord* w) { return w->handle == after; });
            if (it == order.end()) return 0;
            ++it;
        }
        for (; it != order.end(); ++it)
            if (platform::WindowMatches(**it, className, title))
                return (*it)->handle;
        return 0;
    }
    pid_t GetWindowThreadProcessId(WindowHandle window) override {
        const WindowRecord* w = Window(window);
        return w ? w->owner : 0;
    }
    std::optional<std::string> GetWindowText(WindowHandle window) override {
        const WindowRecord* w = Window(window);
        return w ? std::optional<std::string>(w->title) : std::nullopt;
    }
    WindowHandle GetDlgItem(WindowHandle dialog, uint32_t controlId) override {
        for (const WindowRecord& w : windows_)
            if (w.parent == dialog && w.controlId == controlId) return w.handle;
        return 0;
    }
    std::optional<int64_t> SendMessage(WindowHandle window, uint32_t message, uint64_t wParam,
                                       const LParam& lParam) override {
        if (!Window(window)) return std::nullopt;
        calls_.push_back({"send", window, message, wParam, lParam});
        return onMessage ? onMessage(calls_.back()) : std::optional<int64_t>(0);
    }
    bool PostMessage(WindowHandle window, uint32_t message, uint64_t wParam, const LParam& lParam) override {
        if (!Window(window)) return false;
        calls_.push_back({"post", window, message, wParam, lParam});
        if (onMessage) onMessage(calls_.back());
        return true;
    }
    bool ShowWindowAsync(WindowHandle window, int showCommand) override {
        const auto it = std::find_if(windows_.begin(), windows_.end(),
                                     [&](const WindowRecord& w) { return w.handle == window; });
        if (it == windows_.end()) return false;
        it->showState = showCommand;
        calls_.push_back({"show", window, 0, uint64_t(showCommand), {}});
        return true;
    }

private:
    // Top-levels newest first, or parent's children in the order added.
    std::vector<const WindowRecord*> InOrder(WindowHandle parent) const {
        std::vector<const WindowRecord*> order;
        for (const WindowRecord& w : windows_)
            if (w.parent == parent) order.push_back(&w);
        if (!parent)
            std::stable_sort(order.begin(), order.end(),
                             [](const WindowRecord* a, const WindowRecord* b) { return a->stamp > b->stamp; });
        return order;
    }

    std::vector<WindowRecord> windows_;
    std::vector<Call> calls_;
    uint32_t lastId_ = 0;
    uint64_t lastStamp_ = 0;
};

}  // namespace testsupport
