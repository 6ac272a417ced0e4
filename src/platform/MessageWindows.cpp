/*
 * Finds windows of other programs and sends them messages over one cached socket connection per
 * pid. A look-up scans the folder or takes the pid from a handle, then List connects, writes all
 * requests and collects the answers into one sorted list that the finders search. Messages go
 * straight to the owner's connection, and only Send waits for an answer. A connection in peers_
 * must be idle between requests, so a failed write or read closes it and a later call connects
 * afresh.
 */
#include "platform/MessageWindows.h"

#include "platform/LocalIpc.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>

namespace platform {

namespace {

// The pid of a socket named "<pid>.sock"; 0 for any other name.
pid_t PidOfSocketName(std::string_view name) {
    constexpr std::string_view suffix = ".sock";
    // A leading zero is refused so that a pid has just one name: "0123.sock" would otherwise stand
    // for the same program as "123.sock".
    if (name.size() <= suffix.size() || !name.ends_with(suffix) || name[0] == '0') return 0;
    name.remove_suffix(suffix.size());
    long pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // The digits must fill the whole name, so "12a.sock" gives 0, and the value must fit the range
    // of pid_t.
    if (error != std::errc() || end != name.data() + name.size() || pid <= 0 || pid > INT_MAX) return 0;
    return pid_t(pid);
}

// A socket file of this user.
bool IsOurSocket(const std::filesystem::path& path) {
    struct stat info {};
    // lstat does not follow links, so a link to a socket elsewhere does not count.
    return lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == geteuid();
}

}  // namespace

std::filesystem::path DefaultMessageWindowFolder() { return LocalIpcFolder() / "msgwin"; }

MessageWindows::MessageWindows(std::filesystem::path folder, int timeoutMs)
    : folder_(std::move(folder)), timeout_(std::max(timeoutMs, 1)) {}

MessageWindows::~MessageWindows() {
    for (auto& [pid, peer] : peers_) close(peer.fd);
}

MessageWindows::Deadline MessageWindows::NewDeadline() const { return std::chrono::steady_clock::now() + timeout_; }

// Unknown pids are ignored, so callers may drop after a failed Connect. Any Peer pointer for this
// pid is dead afterwards, and half-received bytes go with it.
void MessageWindows::Drop(pid_t pid) {
    const auto it = peers_.find(pid);
    if (it == peers_.end()) return;
    close(it->second.fd);
    peers_.erase(it);
}

std::vector<pid_t> MessageWindows::ScanFolder() {
    std::vector<pid_t> pids;
    std::error_code error;
    // A missing or non-private folder counts as empty, which closes every cached connection below.
    if (IsPrivateFolder(folder_)) {
        for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
            const pid_t pid = PidOfSocketName(entry.path().filename().native());
            if (!pid) continue;
            // Signal 0 only tests whether the process exists. Any failure but ESRCH, such as
            // EPERM, means the pid is in use, so its socket stays.
            if (kill(pid, 0) != 0 && errno == ESRCH) {
                if (IsOurSocket(entry.path())) unlink(entry.path().c_str());
                continue;
            }
            pids.push_back(pid);
        }
    }
    // The binary search below needs this order.
    std::sort(pids.begin(), pids.end());
    for (auto it = peers_.begin(); it != peers_.end();) {
        if (std::binary_search(pids.begin(), pids.end(), it->first)) {
            ++it;
        } else {
            close(it->second.fd);
            it = peers_.erase(it);
        }
    }
    return pids;
}

MessageWindows::Peer* MessageWindows::Connect(pid_t pid) {
    if (const auto it = peers_.find(pid); it != peers_.end()) {
        // Between requests nothing may arrive: data is a stray answer, and a
        // hang-up means the program ended.
        pollfd p{it->second.fd, POLLIN, 0};
        // 0 means nothing is pending, so the connection can be reused. Anything else drops it and
        // falls through to a new connection.
        if (poll(&p, 1, 0) == 0) return &it->second;
        Drop(pid);
    }
    const std::filesystem::path path = folder_ / (std::to_string(pid) + ".sock");
    sockaddr_un address;
    if (!IsPrivateFolder(folder_) || !IsOurSocket(path) || !MakeSocketAddress(path, address, nullptr)) return nullptr;
    // Non-blocking, so that Write and ReadAnswer get EAGAIN and can wait in PollUntil with their
    // deadline instead of hanging in send or recv.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    // A full queue (EAGAIN) counts as no answer.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || !PeerIsSameUser(fd)) {
        close(fd);
        return nullptr;
    }
    // Map nodes do not move, so this pointer survives connections to other pids and ends only when
    // this one is erased.
    Peer& peer = peers_[pid];
    peer.fd = fd;
    return &peer;
}

// On false, part of the frame may already be sent. The caller must then drop the connection, or
// the next frame would be read as the rest of this one.
bool MessageWindows::Write(Peer& peer, const std::string& frame, Deadline deadline) {
    for (size_t sent = 0; sent < frame.size();) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error; without it SIGPIPE would by
        // default end this process.
        const ssize_t n = send(peer.fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
            sent += size_t(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else if (!(n < 0 && errno == EAGAIN) || !PollUntil(peer.fd, POLLOUT, deadline))
            return false;
    }
    return true;
}

// Needs an open connection, since at() throws for an unknown pid. A break leaves only the switch
// and reaches the Drop at the end, while continue tries again with the bytes gathered so far.
bool MessageWindows::ReadAnswer(pid_t pid, FrameType expected, std::string& body, Deadline deadline) {
    Peer& peer = peers_.at(pid);
    for (;;) {
        uint8_t type = 0;
        std::string_view view;
        size_t size = 0;
        switch (ReadWindowFrame(peer.received, type, view, size)) {
        case FrameRead::Done:
            if (type != uint8_t(expected)) break;
            // Copied before the erase, because view points into received.
            body.assign(view);
            peer.received.erase(0, size);
            return true;
        case FrameRead::Bad:
            break;
        case FrameRead::NeedsMore: {
            char chunk[16 * 1024];
            const ssize_t n = recv(peer.fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                peer.received.append(chunk, size_t(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN && PollUntil(peer.fd, POLLIN, deadline)) continue;
            // Reached when the peer has closed (n is 0), on a socket error or after the deadline.
            break;
        }
        }
        Drop(pid);
        return false;
    }
}

// One deadline covers the whole round, so several silent programs together cost one time-out
// rather than one each.
std::vector<WindowRecord> MessageWindows::List(const std::vector<pid_t>& pids) {
    const Deadline deadline = NewDeadline();
    const std::string request = EncodeListRequest();
    std::vector<pid_t> asked;
    for (pid_t pid : pids) {
        Peer* peer = Connect(pid);
        if (!peer) continue;
        if (Write(*peer, request, deadline))
            asked.push_back(pid);
        else
            Drop(pid);
    }
    // All were asked before any answer is read, so they answer side by side.
    std::vector<WindowRecord> windows;
    std::string body;
    for (pid_t pid : asked) {
        // ReadAnswer drops the connection on its own failures, so only a malformed list is dropped
        // here. Windows already gathered from other programs stay.
        if (ReadAnswer(pid, FrameType::List, body, deadline) && !ReadWindowList(body, pid, windows)) Drop(pid);
    }
    std::stable_partition(windows.begin(), windows.end(), [](const WindowRecord& w) { return w.parent == 0; });
    const auto firstChild = std::find_if(windows.begin(), windows.end(), [](const auto& w) { return w.parent != 0; });
    // Highest stamp first, equal stamps by lower pid, and otherwise in the order listed. Stamps 5
    // (pid 20), 9 (pid 30) and 5 (pid 10) come out as pids 30, 10, 20.
    std::stable_sort(windows.begin(), firstChild, [](const WindowRecord& a, const WindowRecord& b) {
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.owner < b.owner;
    });
    return windows;
}

std::vector<WindowRecord> MessageWindows::ListWindows() { return List(ScanFolder()); }

std::vector<WindowRecord> MessageWindows::ListOwnerOf(WindowHandle window) {
    // A handle without a local id or a positive pid names no window, so no program is asked.
    if (!window || !LocalIdOf(window) || OwnerOf(window) <= 0) return {};
    return List({OwnerOf(window)});
}

WindowHandle MessageWindows::FindWindow(WindowMatch className, WindowMatch title) {
    return FindWindowEx(0, 0, className, title);
}

WindowHandle MessageWindows::FindWindowEx(WindowHandle parent, WindowHandle after, WindowMatch className,
                                          WindowMatch title) {
    // Only the parent's own program can list its children, so the others are asked only when
    // parent is 0.
    const std::vector<WindowRecord> windows = parent ? ListOwnerOf(parent) : ListWindows();
    auto it = windows.begin();
    // Passing the previous result as after steps through the matches. It must still be listed
    // under the same parent, else the search ends with 0.
    if (after) {
        it = std::find_if(windows.begin(), windows.end(),
                          [&](const WindowRecord& w) { return w.handle == after && w.parent == parent; });
        if (it == windows.end()) return 0;
        ++it;
    }
    for (; it != windows.end(); ++it)
        if (it->parent == parent && WindowMatches(*it, className, title)) return it->handle;
    return 0;
}

// The pid is returned only while the owner still lists the window, although the handle itself
// carries it.
pid_t MessageWindows::GetWindowThreadProcessId(WindowHandle window) {
    for (const WindowRecord& w : ListOwnerOf(window))
        if (w.handle == window) return w.owner;
    return 0;
}

// An untitled window gives an empty string; nullopt means the window was not found.
std::optional<std::string> MessageWindows::GetWindowText(WindowHandle window) {
    for (WindowRecord& w : ListOwnerOf(window))
        if (w.handle == window) return std::move(w.title);
    return std::nullopt;
}

WindowHandle MessageWindows::GetDlgItem(WindowHandle dialog, uint32_t controlId) {
    // Only direct children are compared, not deeper descendants.
    for (const WindowRecord& w : ListOwnerOf(dialog))
        if (w.parent == dialog && w.controlId == controlId) return w.handle;
    return 0;
}

std::optional<int64_t> MessageWindows::SendMessage(WindowHandle window, uint32_t message, uint64_t wParam,
                                                   const LParam& lParam) {
    const pid_t pid = OwnerOf(window);
    const std::string frame = EncodeMessageRequest(FrameType::Send, LocalIdOf(window), message, wParam, lParam);
    // The frame is empty when the text is too long to send.
    if (!LocalIdOf(window) || pid <= 0 || frame.empty()) return std::nullopt;
    const Deadline deadline = NewDeadline();
    Peer* peer = Connect(pid);
    if (!peer) return std::nullopt;
    std::string body;
    bool handled = false;
    int64_t result = 0;
    if (!Write(*peer, frame, deadline)) {
        Drop(pid);
        return std::nullopt;
    }
    // ReadAnswer has dropped the connection by now, so a late answer cannot be taken for that of
    // the next message.
    if (!ReadAnswer(pid, FrameType::Send, body, deadline)) return std::nullopt;
    if (!ReadSendAnswer(body, handled, result)) {
        Drop(pid);
        return std::nullopt;
    }
    // A refusal by the program is a valid answer, so the connection stays open.
    return handled ? std::optional<int64_t>(result) : std::nullopt;
}

// True means only that the whole frame was handed to the socket, not that the program has read it
// or knows the window.
bool MessageWindows::Deliver(WindowHandle window, const std::string& frame) {
    const pid_t pid = OwnerOf(window);
    if (!LocalIdOf(window) || pid <= 0 || frame.empty()) return false;
    Peer* peer = Connect(pid);
    if (peer && Write(*peer, frame, NewDeadline())) return true;
    Drop(pid);
    return false;
}

bool MessageWindows::PostMessage(WindowHandle window, uint32_t message, uint64_t wParam, const LParam& lParam) {
    return Deliver(window, EncodeMessageRequest(FrameType::Post, LocalIdOf(window), message, wParam, lParam));
}

bool MessageWindows::ShowWindowAsync(WindowHandle window, int showCommand) {
    return Deliver(window, EncodeShowRequest(LocalIdOf(window), showCommand));
}

}  // namespace platform
