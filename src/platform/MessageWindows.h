#pragma once
// The windows that other programs of this user publish, each program on a
// socket "<pid>.sock" in a private folder (frames in MessageWindowFrames.h).
// Every look-up lists the windows again, since a dialog may appear while a
// message is handled. A program that answers late, malformed or too much is
// left out of that look-up; a socket whose program has ended is removed; a
// socket of another user is never asked.
//
// Not thread-safe: one instance serves one thread. No event loop: every call
// waits at most the time-out for each program it asks.
#include "platform/MessageWindowFrames.h"
#include "platform/WindowSystem.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace platform {

// LocalIpcFolder()/msgwin.
std::filesystem::path DefaultMessageWindowFolder();

class MessageWindows final : public IWindowSystem {
public:
    explicit MessageWindows(std::filesystem::path folder = DefaultMessageWindowFolder(), int timeoutMs = 2000);
    ~MessageWindows() override;
    MessageWindows(const MessageWindows&) = delete;
    MessageWindows& operator=(const MessageWindows&) = delete;

    // Every window of every program that answered: top-levels in z order,
    // each program's children in its own order after them.
    std::vector<WindowRecord> ListWindows();

    WindowHandle FindWindow(WindowMatch className, WindowMatch title) override;
    WindowHandle FindWindowEx(WindowHandle parent, WindowHandle after, WindowMatch className,
                              WindowMatch title) override;
    pid_t GetWindowThreadProcessId(WindowHandle window) override;
    std::optional<std::string> GetWindowText(WindowHandle window) override;
    WindowHandle GetDlgItem(WindowHandle dialog, uint32_t controlId) override;
    std::optional<int64_t> SendMessage(WindowHandle window, uint32_t message, uint64_t wParam,
                                       const LParam& lParam) override;
    bool PostMessage(WindowHandle window, uint32_t message, uint64_t wParam, const LParam& lParam) override;
    bool ShowWindowAsync(WindowHandle window, int showCommand) override;

private:
    using Deadline = std::chrono::steady_clock::time_point;
    struct Peer {
        int fd = -1;
        std::string received;
    };

    // The pids of the sockets in the folder; removes those of ended programs.
    std::vector<pid_t> ScanFolder();
    // The open connection to pid's program, made when needed; nullptr when it
    // cannot be reached or is not ours.
    Peer* Connect(pid_t pid);
    void Drop(pid_t pid);
    bool Write(Peer& peer, const std::string& frame, Deadline deadline);
    // Waits for pid's next frame, which must be of the type; false (and the
    // connection dropped) on time-out, a closed or malformed stream.
    bool ReadAnswer(pid_t pid, FrameType type, std::string& body, Deadline deadline);
    // The windows of the programs in pids, asked all at once.
    std::vector<WindowRecord> List(const std::vector<pid_t>& pids);
    // The windows of one window's owner; empty when it does not answer.
    std::vector<WindowRecord> ListOwnerOf(WindowHandle window);
    // Writes a request that has no answer.
    bool Deliver(WindowHandle window, const std::string& frame);
    Deadline NewDeadline() const;

    std::filesystem::path folder_;
    std::chrono::milliseconds timeout_;
    std::map<pid_t, Peer> peers_;
};

}  // namespace platform
