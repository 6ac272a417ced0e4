/*
 * Helpers for talking to another process of the same user over a Unix socket: choosing and
 * checking the private folder, filling in the address, checking the peer and waiting with a
 * deadline. Functions that take an error pointer accept null and then report only through the
 * return value.
 */
#include "platform/LocalIpc.h"

#include "platform/Paths.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

}  // namespace

std::filesystem::path LocalIpcFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return std::filesystem::path(runtime) / "qvox";
    return "/tmp/qvox-" + std::to_string(geteuid());
}

bool PreparePrivateFolder(const std::filesystem::path& folder, std::string* error) {
    if (!MakeDirs(folder, error)) return false;
    struct stat info {};
    // lstat does not follow a symbolic link, so a link at this name is refused as not being a
    // folder. The owner is compared before the mode is changed; 0750, for example, has group bits
    // within 077 and is reset to 0700.
    if (lstat(folder.c_str(), &info) != 0) return Fail(error, folder.string() + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode)) return Fail(error, folder.string() + " is not a folder");
    if (info.st_uid != geteuid()) return Fail(error, folder.string() + " belongs to another user");
    if ((info.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0)
        return Fail(error, folder.string() + ": " + std::strerror(errno));
    return true;
}

bool IsPrivateFolder(const std::filesystem::path& folder) {
    struct stat info {};
    return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 077) == 0;
}

// The kernel supplies these credentials, not the peer. On failure *pid is left as it was.
bool PeerIsSameUser(int fd, pid_t* pid) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer || peer.uid != geteuid())
        return false;
    if (pid) *pid = peer.pid;
    return true;
}

bool MakeSocketAddress(const std::filesystem::path& path, sockaddr_un& address, std::string* error) {
    const std::string text = path.string();
    address = {};
    address.sun_family = AF_UNIX;
    // The path must leave room for its terminator, hence >= and the copy of size() + 1 bytes.
    if (text.empty() || text.size() >= sizeof address.sun_path) return Fail(error, "Socket path too long: " + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// True means poll reported something, which may be an error or hang-up instead of the requested
// events.
bool PollUntil(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() < 0) return false;
        pollfd p{fd, events, 0};
        // Rounded up, so the wait does not end just before the deadline and spin.
        const int n = poll(&p, 1, int(std::min<int64_t>(left.count() + 1, 60'000)));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

}  // namespace platform
