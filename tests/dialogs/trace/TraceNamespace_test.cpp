// Traces across a router on a network of the test's own: the test runs
// itself again inside a new user and network namespace (unshare -rn), the
// client's, and makes two more network namespaces in there, a forwarding
// router and the target, joined by veth pairs:
//
//   client 10.91.1.1 -- 10.91.1.2 router 10.91.2.1 -- 10.91.2.2 target
//
// Both transports must find [router, target], as tracepath does.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "TraceRun.h"
#include "support/TestSupport.h"

namespace {

using testsupport::RunProgram;
using tracetest::TraceRun;

constexpr const char* kInsideVariable = "QVOX_TEST_IN_TRACE_NETNS";
constexpr const char* kRouter = "10.91.1.2";
constexpr const char* kTarget = "10.91.2.2";

std::string NetNamespaceOf(pid_t pid) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/net", error).string();
}

// A process idling in a network namespace of its own; ended (SIGKILL, then
// reaped) with the object.
class NamespaceHolder {
public:
    NamespaceHolder() {
        pid_ = fork();
        if (pid_ == 0) {
            execlp("unshare", "unshare", "-n", "sleep", "600", static_cast<char*>(nullptr));
            _exit(127);
        }
        // unshare replaces itself with sleep once the namespace exists.
        const std::string own = NetNamespaceOf(getpid());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            const std::string ns = NetNamespaceOf(pid_);
            if (!ns.empty() && ns != own) {
                ready_ = true;
                break;
            }
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~NamespaceHolder() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    bool Ready() const { return ready_; }
    std::string Pid() const { return std::to_string(pid_); }
    // Runs a shell command line inside the namespace.
    int Run(const std::string& commands) const {
        return RunProgram({"nsenter", "-t", Pid(), "-n", "sh", "-ec", commands});
    }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

bool WriteProc(const char* path, const char* value) {
    std::ofstream out(path);
    out << value;
    out.flush();
    return bool(out);
}

// The hop addresses of "tracepath -n" in order, each once.
std::vector<std::string> TracepathHops(const std::string& output) {
    std::vector<std::string> hops;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string number, address;
        if (!(words >> number >> address) || number.empty() || number.back() != ':') continue;
        in_addr parsed{};
        if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) continue;
        if (hops.empty() || hops.back() != address) hops.push_back(address);
    }
    return hops;
}

TEST(TraceNamespace, BothTransportsFindTheRouterAndTheTargetAsTracepathDoes) {
    if (getenv(kInsideVariable) == nullptr) {
        if (RunProgram({"unshare", "-rn", "true"}) != 0) GTEST_SKIP() << "network namespaces are not allowed here";
        if (RunProgram({"sh", "-c", "{ command -v tracepath && command -v ip && command -v nsenter; } >/dev/null"}) != 0)
            GTEST_SKIP() << "tracepath (iputils-tracepath), ip or nsenter is missing; ./test.sh installs them";
        setenv(kInsideVariable, "1", 1);
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const int rc = RunProgram({"unshare", "-rn", self,
                                   "--gtest_filter=TraceNamespace.BothTransportsFindTheRouterAndTheTargetAsTracepathDoes"});
        unsetenv(kInsideVariable);
        EXPECT_EQ(rc, 0) << "the run inside the namespace failed (its output is above)";
        return;
    }

    NamespaceHolder router, target;
    ASSERT_TRUE(router.Ready() && target.Ready()) << "the router's and target's namespaces did not come up";
    ASSERT_EQ(RunProgram({"sh", "-ec",
                          "ip link set lo up\n"
                          "ip link add vc type veth peer name vr1\n"
                          "ip link add vt type veth peer name vr2\n"
                          "ip link set vr1 netns " + router.Pid() + "\n"
                          "ip link set vr2 netns " + router.Pid() + "\n"
                          "ip link set vt netns " + target.Pid() + "\n"
                          "ip addr add 10.91.1.1/24 dev vc\n"
                          "ip link set vc up\n"
                          "ip route add default via 10.91.1.2\n"}),
              0);
    // No rate limit on the ICMP errors: every probe of a round is answered.
    ASSERT_EQ(router.Run("ip link set lo up\n"
                         "ip addr add 10.91.1.2/24 dev vr1\n"
                         "ip link set vr1 up\n"
                         "ip addr add 10.91.2.1/24 dev vr2\n"
                         "ip link set vr2 up\n"
                         "echo 1 > /proc/sys/net/ipv4/ip_forward\n"
                         "echo 0 > /proc/sys/net/ipv4/icmp_ratelimit\n"),
              0);
    ASSERT_EQ(target.Run("ip link set lo up\n"
                         "ip addr add 10.91.2.2/24 dev vt\n"
                         "ip link set vt up\n"
                         "ip route add default via 10.91.2.1\n"
                         "echo 0 > /proc/sys/net/ipv4/icmp_ratelimit\n"),
              0);
    // ICMP datagram sockets for this namespace's root group.
    ASSERT_TRUE(WriteProc("/proc/sys/net/ipv4/ping_group_range", "0 0"));

    std::string tracepath;
    ASSERT_EQ(RunProgram({"tracepath", "-n", kTarget}, &tracepath), 0) << tracepath;
    const std::vector<std::string> expected{kRouter, kTarget};
    EXPECT_EQ(TracepathHops(tracepath), expected) << tracepath;

    for (ProbeTransport::Kind kind : {ProbeTransport::Kind::Udp, ProbeTransport::Kind::IcmpEcho}) {
        SCOPED_TRACE(kind == ProbeTransport::Kind::Udp ? "UDP" : "ICMP");
        TraceRun run(kind);
        run.Session().Start(kTarget);
        ASSERT_EQ(run.Session().TransportKind(), kind) << ::testing::PrintToString(run.status);
        ASSERT_TRUE(run.RunUntil([&] { return run.Reached(inet_addr(kTarget)); }))
            << ::testing::PrintToString(run.RouteTexts());
        EXPECT_EQ(run.RouteTexts(), expected);
        EXPECT_EQ(run.Engine().ProbesPerRound(), 2);
        // Later rounds hear the router again.
        ASSERT_TRUE(run.RunUntil([&] { return tracetest::Answered(run.Engine().History(inet_addr(kRouter))) >= 2; }));
    }
}

}  // namespace
