/*
 * Wraps one descriptor, -1 when closed, which Create fills and Close empties; Connect, Send,
 * Receive and Select fail with EBADF without it. Waiting goes through PollOne, which also lets
 * Connect put a time limit on a blocking socket. Calls interrupted by a signal are continued, and
 * Create and Connect preserve errno across their clean-up so that the caller reads the real cause.
 */
#include "foundation/net/PlainSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "foundation/net/Endpoint.h"

namespace {
// poll() on one descriptor, going on after a signal with the time left. A
// real wait of the system: timed by the monotonic clock, never the program's
// clock that tests move by hand.
int PollOne(int fd, short events, int timeoutMs, short& revents) {
    using Steady = std::chrono::steady_clock;
    const Steady::time_point start = Steady::now();
    for (;;) {
        int wait = timeoutMs;
        if (timeoutMs > 0) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start).count();
            // With a timeout of 500 and a signal after 180 ms, the next poll waits 320 ms; once
            // the time is used up it polls with 0, a last look without waiting.
            wait = spent >= timeoutMs ? 0 : timeoutMs - int(spent);
        }
        pollfd p{fd, events, 0};
        const int rc = poll(&p, 1, wait < 0 ? -1 : wait);
        if (rc < 0 && errno == EINTR) continue;
        revents = p.revents;
        return rc;
    }
}
}  // namespace

CPlainSocket::~CPlainSocket() { Close(); }

bool CPlainSocket::Create(int kind, unsigned port, const char* bindAddress) {
    if (socket_ != -1) return false;
    int type = 0;
    int protocol = 0;
    switch (kind) {
        case Stream: type = SOCK_STREAM; break;
        case Datagram: type = SOCK_DGRAM; break;
        case Raw: type = SOCK_RAW; protocol = IPPROTO_RAW; break;
        default: errno = EINVAL; return false;
    }
    if (port > 0xFFFF) {
        errno = EINVAL;
        return false;
    }
    socket_ = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
    if (socket_ == -1) return false;
    if (port == kNoBind) return true;

    CEndpoint local(INADDR_ANY, static_cast<uint16_t>(port));
    if (bindAddress && !ParseDottedIp(bindAddress, local.ip)) {
        Close();
        // Set after Close, whose system calls may change errno.
        errno = EINVAL;
        return false;
    }
    const sockaddr_in address = local.ToSockAddr();
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        Close();
        errno = error;
        return false;
    }
    return true;
}

bool CPlainSocket::Connect(const sockaddr_in& address, int timeoutMs) {
    if (socket_ == -1) {
        errno = EBADF;
        return false;
    }
    const int flags = fcntl(socket_, F_GETFL);
    const bool bounded = timeoutMs >= 0 && flags != -1;
    // connect has no timeout of its own, so the socket is non-blocking for this one call and
    // PollOne does the waiting.
    if (bounded) fcntl(socket_, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Interrupted or non-blocking: the connection goes on in the background;
    // wait for it and take its outcome.
    if (rc != 0 && (errno == EINTR || errno == EINPROGRESS)) {
        short revents = 0;
        const int ready = PollOne(socket_, POLLOUT, bounded ? timeoutMs : -1, revents);
        if (ready == 0) {
            errno = ETIMEDOUT;
        } else if (ready > 0) {
            int error = 0;
            socklen_t length = sizeof error;
            // Becoming writable only means that the attempt has ended; SO_ERROR tells how. rc
            // keeps the failure from connect unless the error read here is 0, so a timeout or a
            // failed wait returns false as well.
            if (getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &length) == 0) {
                rc = error == 0 ? 0 : -1;
                errno = error;
            }
        }
    }
    if (bounded) {
        const int error = errno;
        // Send and Receive expect a blocking socket, so the old flags come back whatever the
        // outcome.
        fcntl(socket_, F_SETFL, flags);
        errno = error;
    }
    return rc == 0;
}

size_t CPlainSocket::Send(const void* data, size_t length) {
    if (socket_ == -1) {
        errno = EBADF;
        return 0;
    }
    const char* bytes = static_cast<const char*>(data);
    size_t sent = 0;
    // Runs at least once, so an empty datagram is still sent. A stream may take less than offered:
    // if 600 of 1000 bytes go, the next pass offers the 400 from offset 600. An error ends the
    // loop with the count so far.
    do {
        const ssize_t n = ::send(socket_, bytes + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        sent += size_t(n);
    } while (sent < length);
    return sent;
}

bool CPlainSocket::Receive(void* buffer, size_t& size) {
    if (socket_ == -1) {
        errno = EBADF;
        return false;
    }
    for (;;) {
        const ssize_t n = ::recv(socket_, buffer, size, 0);
        if (n >= 0) {
            // size is both capacity and result, so a caller that loops must set it again before
            // each call. It is left alone on failure.
            size = size_t(n);
            return true;
        }
        if (errno != EINTR) return false;
    }
}

int CPlainSocket::Select(int timeoutMs, bool read, bool write, bool except) {
    if (socket_ == -1) {
        errno = EBADF;
        return -1;
    }
    short events = 0;
    if (read) events |= POLLIN;
    if (write) events |= POLLOUT;
    if (except) events |= POLLPRI;
    short revents = 0;
    const int rc = PollOne(socket_, events, timeoutMs, revents);
    if (rc < 0) return -1;
    // poll reports errors and hang-ups unasked, so this can be 1 for a condition no flag chose.
    return revents != 0 ? 1 : 0;
}

int CPlainSocket::Close() {
    if (socket_ == -1) return -1;
    ::shutdown(socket_, SHUT_RDWR);
    const int rc = ::close(socket_);
    // Cleared whatever close returned: the system may reuse the number, and a second close would
    // hit another descriptor.
    socket_ = -1;
    return rc;
}

void SleepMs(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
