#pragma once
// Hand-over of a server link or a server list file from a second start of the
// program to the instance that is already running, over a per-user AF_UNIX
// stream socket (default $XDG_RUNTIME_DIR/qvox/handover.sock; the folder is
// private, 0700, and both ends check the other's uid with SO_PEERCRED).
//
// Message: one type byte (1 link, 2 list file, 3 a plain start), the text (1
// to 4095 bytes, no zero byte; a plain start's is its working folder), then a
// zero byte. Reply: one byte, 1 when the running instance took the text, 0
// when it did not.
//
// Beside that socket of the user, the instance that holds a working folder
// listens on one of that folder (FolderHandOverSocketPath), so that a later
// start on the same folder finds it whichever instance holds the user's.
//
// How to call, at start-up:
//   - with -URL: or -SL:, PassToRunningInstance(DefaultHandOverSocketPath(),
//     kind, text) first; true means the running instance has it: exit 0.
//   - the instance that goes on keeps a HandOverListener on its event loop:
//       HandOverListener listener(loop, {openLink, openListFile});
//       listener.Listen(DefaultHandOverSocketPath(), &error);
//     Connections wait in the socket's queue until the loop runs.
#include "platform/EventLoop.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum class HandOverKind : uint8_t { Link = 1, ListFile = 2, Show = 3 };

// The longest text a message carries (a zero byte ends it).
inline constexpr size_t kMaxHandOverText = 4095;

struct HandOverMessage {
    HandOverKind kind = HandOverKind::Link;
    std::string text;
};

enum class HandOverRead { Done, NeedsMore, Bad };

// Reads the bytes received so far. Done fills out; Bad gives the reason in
// *error (unknown type, empty or too long text, bytes after the end).
HandOverRead ReadHandOverMessage(std::string_view bytes, HandOverMessage& out,
                                 std::string* error = nullptr);
// The bytes of a message; empty when text cannot be sent (empty, too long,
// holds a zero byte).
std::string EncodeHandOverMessage(HandOverKind kind, std::string_view text);

// $XDG_RUNTIME_DIR/qvox/handover.sock when $XDG_RUNTIME_DIR is absolute, else
// /tmp/qvox-<uid>/handover.sock.
std::filesystem::path DefaultHandOverSocketPath();

// The socket of the instance that holds workingDir, in socketFolder:
// "folder-<16 hex digits of a hash of the folder's resolved path>.sock".
std::filesystem::path FolderHandOverSocketPath(const std::filesystem::path& socketFolder,
                                               const std::filesystem::path& workingDir);

// How long a start waits for a running instance's answer, unless told.
inline constexpr int kHandOverAnswerMs = 10'000;

// Gives the text to the instance listening at socketPath and waits at most
// timeoutMs for its answer. True only when it answered that it took the text;
// false when nobody listens, the listener belongs to another user, the text
// cannot be sent, or no answer came in time.
bool PassToRunningInstance(const std::filesystem::path& socketPath, HandOverKind kind,
                           std::string_view text, int timeoutMs = kHandOverAnswerMs);

struct HandOverHandlers {
    // Each answers whether it took the text. They run on the loop thread and
    // must not destroy the listener.
    std::function<bool(const std::string& link)> openLink;
    std::function<bool(const std::string& path)> openListFile;
    // A plain later start on the working folder given: to the front.
    std::function<bool(const std::string& folder)> show;
};

class HandOverListener {
public:
    // A connection that has not sent a whole message within idleTimeoutMs is
    // closed.
    HandOverListener(platform::EventLoop& loop, HandOverHandlers handlers, int idleTimeoutMs = 5'000);
    // Stops listening and removes the socket file if it is still ours.
    ~HandOverListener();
    HandOverListener(const HandOverListener&) = delete;
    HandOverListener& operator=(const HandOverListener&) = delete;

    // Makes the folder (0700; an existing one must belong to this user and is
    // made private), binds socketPath and listens. A socket file left by an
    // instance that has ended is replaced; one that still answers is not.
    // False, with the reason in *error.
    bool Listen(const std::filesystem::path& socketPath, std::string* error = nullptr);
    bool IsListening() const { return fd_ >= 0; }

private:
    struct Connection;
    void Accept();
    void OnReadable(Connection* connection);
    // Answers and closes the connection.
    void Finish(Connection* connection, bool accepted);
    // Takes the connection out of the table and the loop's watch.
    std::unique_ptr<Connection> Detach(Connection* connection);
    void Expire();
    void Stop();

    platform::EventLoop& loop_;
    HandOverHandlers handlers_;
    int idleTimeoutMs_;
    int fd_ = -1;
    platform::EventLoop::Id watch_ = 0;
    platform::EventLoop::Id timer_ = 0;
    std::filesystem::path path_;
    uint64_t device_ = 0, inode_ = 0;  // of the socket file we bound
    std::vector<std::unique_ptr<Connection>> connections_;
};
