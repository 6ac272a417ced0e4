#pragma once
// UDP on the loopback for tests: a listener at a port the system chose, and
// the program's query sender over a socket of the test's own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "query/QueryPackets.h"

namespace testsupport {

class UdpListener {
public:
    UdpListener() {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at);
        socklen_t length = sizeof at;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &length);
        port_ = ntohs(at.sin_port);
    }
    ~UdpListener() { close(fd_); }
    UdpListener(const UdpListener&) = delete;
    UdpListener& operator=(const UdpListener&) = delete;
    uint16_t Port() const { return port_; }
    // The next datagram within waitMs; empty when none came.
    std::string Receive(int waitMs) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0) return {};
        char buffer[2048];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, size_t(n)) : std::string();
    }

private:
    int fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    uint16_t port_ = 0;
};

class UdpQuerySender final : public CQuerySender {
public:
    UdpQuerySender() = default;
    ~UdpQuerySender() override { close(fd_); }
    UdpQuerySender(const UdpQuerySender&) = delete;
    UdpQuerySender& operator=(const UdpQuerySender&) = delete;
    void Send(std::string_view bytes, const CEndpoint& to) override {
        const sockaddr_in at = to.ToSockAddr();
        sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&at), sizeof at);
        ++sends;
    }
    int sends = 0;

private:
    int fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
};

}  // namespace testsupport
