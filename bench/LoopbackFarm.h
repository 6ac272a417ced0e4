/*
 * Gives a refresh benchmark many Quake 3 servers for the price of one socket and one thread, and a
 * second client to compare with. The constructor binds the socket and starts the thread, and Serve
 * answers until the destructor stops it. Ok() has to be checked first, because a failed set-up
 * leaves no thread to answer. RunQuakestat runs quakestat as a child process and counts the
 * servers in its output, so the farm must stay alive during that call.
 */
#pragma once
// What the refresh benchmarks share: fake Quake 3 servers on every loopback
// address, and quakestat over the same servers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace bench {

// The six player lines agree with "\clients\6" in the info answer below, and RunQuakestat looks
// for this host name, so change them together.
inline const char kQ3Status[] =
    "\xff\xff\xff\xffstatusResponse\n\\sv_hostname\\Loopback Arena\\mapname\\q3dm17\\sv_maxclients\\16"
    "\\g_gametype\\0\\fraglimit\\20\\timelimit\\15\\version\\Q3 1.32c linux-i386\\protocol\\68\\gamename\\baseq3"
    "\\sv_privateClients\\0\\sv_allowDownload\\1\\dmflags\\0\\capturelimit\\8\\g_needpass\\0\n"
    "12 48 \"Alice\"\n7 61 \"Bob\"\n3 35 \"Carol\"\n0 80 \"Dave\"\n9 52 \"Eve\"\n1 44 \"Frank\"\n";
// The answer to "getinfo", which quakestat asks first, as a server gives it.
inline const char kQ3Info[] =
    "\xff\xff\xff\xffinfoResponse\n\\challenge\\\\protocol\\68\\hostname\\Loopback Arena\\mapname\\q3dm17"
    "\\clients\\6\\sv_maxclients\\16\\gametype\\0\\pure\\1";

// One socket on 0.0.0.0 on a free port, answering every datagram from the
// address it was sent to, each request as a server does.
class LoopbackFarm {
public:
    LoopbackFarm() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        // Makes the kernel attach the destination address to each datagram; Serve needs it to
        // answer from that same address.
        setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
        // 4 << 20 is 4,194,304 bytes, room for a burst of requests while the thread is busy; the
        // kernel may grant less.
        const int buffer = 4 << 20;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        socklen_t length = sizeof any;
        // Port 0 lets the kernel pick a free port, and getsockname then reads back which one, in
        // network byte order.
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
              getsockname(fd_, reinterpret_cast<sockaddr*>(&any), &length) == 0;
        port_ = ntohs(any.sin_port);
        if (ok_) thread_ = std::thread([this] { Serve(); });
    }
    ~LoopbackFarm() {
        // The thread sees the flag within one 50 ms poll. The socket is closed only after the
        // join, so Serve never polls a closed descriptor.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    bool Ok() const { return ok_; }
    uint16_t Port() const { return port_; }
    uint64_t Answered() const { return answered_; }

private:
    // One datagram of peer and bytes, with room for its control messages.
    static msghdr Message(sockaddr_in& peer, iovec& bytes, char* control, size_t controlSize) {
        // The header only points at peer, bytes and control, so they must outlive its use.
        msghdr m{};
        m.msg_name = &peer;
        m.msg_namelen = sizeof peer;
        m.msg_iov = &bytes;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = controlSize;
        return m;
    }

    void Serve() {
        char data[2048];
        alignas(cmsghdr) char control[256];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            sockaddr_in from{};
            iovec in{data, sizeof data};
            msghdr m = Message(from, in, control, sizeof control);
            const ssize_t n = recvmsg(fd_, &m, 0);
            // Also skips a failed receive, where n is -1.
            if (n < 4) continue;
            in_addr to{};
            for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
                    to = reinterpret_cast<in_pktinfo*>(CMSG_DATA(c))->ipi_addr;
            }
            const bool getinfo = std::string_view(data, size_t(n)).find("getinfo") != std::string_view::npos;
            iovec out = getinfo ? iovec{const_cast<char*>(kQ3Info), sizeof kQ3Info - 1}
                                : iovec{const_cast<char*>(kQ3Status), sizeof kQ3Status - 1};
            // CMSG_SPACE counts the padding after the data and sizes the buffer; CMSG_LEN below
            // leaves that padding out.
            alignas(cmsghdr) char reply[CMSG_SPACE(sizeof(in_pktinfo))] = {};
            msghdr r = Message(from, out, reply, sizeof reply);
            cmsghdr* c = CMSG_FIRSTHDR(&r);
            c->cmsg_level = IPPROTO_IP;
            c->cmsg_type = IP_PKTINFO;
            c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
            in_pktinfo info{};
            info.ipi_spec_dst = to;
            std::memcpy(CMSG_DATA(c), &info, sizeof info);
            if (sendmsg(fd_, &r, 0) > 0) ++answered_;
        }
    }

    int fd_ = -1;
    bool ok_ = false;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> answered_{0};
    std::thread thread_;
};

// quakestat over the servers ("a.b.c.d:port" each): its CPU time in µs and
// how many answered.
inline bool RunQuakestat(const std::vector<std::string>& addresses, double& cpuUs, int& answered) {
    char dir[] = "/tmp/qvox-bench-XXXXXX";
    if (!mkdtemp(dir)) return false;
    const std::string list = std::string(dir) + "/servers";
    const std::string output = std::string(dir) + "/out";
    {
        // The inner block closes the file, and so flushes it, before the child reads it.
        std::ofstream out(list);
        for (const std::string& address : addresses) out << "Q3S " << address << '\n';
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        execlp("quakestat", "quakestat", "-f", list.c_str(), "-R", "-P", "-raw", "\t", "-maxsim", "100", nullptr);
        // Reached only if execlp fails. _exit skips the parent's exit handlers and buffered
        // output, and 127 makes the function return false.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, so the benchmark's own CPU time stays out of it.
    const bool ran = pid > 0 && wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // User and system time are added: 1 s 200,000 µs and 0 s 300,000 µs give 1,500,000.
    cpuUs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    answered = 0;
    std::ifstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("Q3S\t") && line.find("\tLoopback Arena\t") != std::string::npos) ++answered;
    std::filesystem::remove_all(dir);
    return ran;
}

}  // namespace bench
