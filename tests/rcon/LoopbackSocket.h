/*
 * Keeps one UDP descriptor for the object's whole life: the constructor opens and binds it,
 * sending and receiving both go through it, and the destructor closes it. The port is stored only
 * once every setup step has succeeded, so a port of 0 means the socket is not usable.
 */
#pragma once
// A UDP socket on 127.0.0.1 at a port of the system's choice, for the
// loopback tests of the log stream.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/net/Endpoint.h"

class LoopbackSocket {
public:
    LoopbackSocket() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        // The port in the address was left at 0, which lets the system pick a free one, so
        // getsockname has to read it back after bind.
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~LoopbackSocket() {
        if (fd_ >= 0) close(fd_);
    }
    uint16_t Port() const { return port_; }
    CEndpoint Address() const { return CEndpoint(htonl(INADDR_LOOPBACK), port_); }
    void Send(std::string_view bytes, const CEndpoint& to) {
        const sockaddr_in a = to.ToSockAddr();
        sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }
    std::optional<std::pair<std::string, CEndpoint>> Receive(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) != 1) return std::nullopt;
        // Larger than any UDP payload, so no datagram is cut; an empty datagram gives an empty
        // string, not nullopt.
        std::string data(65536, '\0');
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t n = recvfrom(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (n < 0) return std::nullopt;
        data.resize(size_t(n));
        return std::make_pair(data, CEndpoint(from));
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};
