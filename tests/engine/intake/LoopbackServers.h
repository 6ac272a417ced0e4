#pragma once
// Many game servers on 127.0.0.1, one UDP socket each on a port the system
// chose, served by one thread: every datagram to a server that is not silent
// is answered with the same reply.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace intaketest {

class LoopbackServers {
public:
    // silent(i): server i reads what it gets and never answers.
    LoopbackServers(size_t count, std::string reply, std::function<bool(size_t)> silent = {})
        : reply_(std::move(reply)), silent_(std::move(silent)) {
        for (size_t i = 0; i < count; ++i) {
            const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof at;
            if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
                getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
                if (fd >= 0) close(fd);
                return;
            }
            fds_.push_back({fd, POLLIN, 0});
            ports_.push_back(ntohs(at.sin_port));
        }
        thread_ = std::thread([this] { Serve(); });
    }
    ~LoopbackServers() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (const pollfd& p : fds_) close(p.fd);
    }
    LoopbackServers(const LoopbackServers&) = delete;
    LoopbackServers& operator=(const LoopbackServers&) = delete;

    // False when not every server got its socket (too few descriptors).
    bool Ok() const { return thread_.joinable(); }
    uint16_t Port(size_t i) const { return ports_[i]; }
    uint64_t Answered() const { return answered_; }

private:
    void Serve() {
        char data[2048];
        while (!stop_) {
            if (poll(fds_.data(), fds_.size(), 20) <= 0) continue;
            for (size_t i = 0; i < fds_.size(); ++i) {
                if (!(fds_[i].revents & POLLIN)) continue;
                sockaddr_in from{};
                socklen_t length = sizeof from;
                while (recvfrom(fds_[i].fd, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &length) > 0) {
                    if (!(silent_ && silent_(i)) &&
                        sendto(fds_[i].fd, reply_.data(), reply_.size(), 0, reinterpret_cast<sockaddr*>(&from),
                               sizeof from) > 0)
                        ++answered_;
                    length = sizeof from;
                }
            }
        }
    }

    const std::string reply_;
    const std::function<bool(size_t)> silent_;
    std::vector<pollfd> fds_;
    std::vector<uint16_t> ports_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> answered_{0};
    std::thread thread_;
};

}  // namespace intaketest
