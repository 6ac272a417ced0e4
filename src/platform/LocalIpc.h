#pragma once
// The per-user folder of local AF_UNIX sockets and the checks both ends of
// such a socket make: the folder is private (0700) and ours, and the peer
// runs as our user (SO_PEERCRED).
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

struct sockaddr_un;

namespace platform {

// $XDG_RUNTIME_DIR/qvox when $XDG_RUNTIME_DIR is absolute, else
// /tmp/qvox-<uid>.
std::filesystem::path LocalIpcFolder();

// Makes folder (0700); an existing one must be a folder of this user and is
// made private. False, with the reason in *error.
bool PreparePrivateFolder(const std::filesystem::path& folder, std::string* error);

// True when folder exists, is a folder (not a link), belongs to this user and
// nobody else may enter it. Readers check this instead of repairing it.
bool IsPrivateFolder(const std::filesystem::path& folder);

// True when the process at the other end of the connected socket fd runs as
// this user; its pid goes to *pid when given.
bool PeerIsSameUser(int fd, pid_t* pid = nullptr);

// A filesystem socket address (never the abstract namespace, whose names
// anybody may take). False, with the reason in *error, when path is empty or
// too long.
bool MakeSocketAddress(const std::filesystem::path& path, sockaddr_un& address, std::string* error);

// Waits until fd is ready for events (poll flags) or the deadline passes;
// false on time-out or a poll error.
bool PollUntil(int fd, short events, std::chrono::steady_clock::time_point deadline);

}  // namespace platform
