// Start-up of the built qvox in a temporary working folder: the UDP port it
// takes, the liveness probe, and the start-up failures that end it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "ProgramProcess.h"
#include "support/TestSupport.h"

using apptest::Program;
using testsupport::TempDir;

namespace {

// A UDP socket bound to port on every interface; invalid when it is taken.
class Blocker {
public:
    explicit Blocker(uint16_t port) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Blocker() {
        if (fd_ >= 0) close(fd_);
    }
    Blocker(Blocker&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    bool Ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The first base port from `from` up whose ten ports are all free now (other
// tests on this machine may hold some of them). The tests search apart, so
// that they can run side by side.
uint16_t FreePortRun(uint16_t from) {
    for (uint16_t base = from; base < from + 200; base += 10) {
        bool free = true;
        for (uint16_t i = 0; i < 10 && free; ++i) free = Blocker(uint16_t(base + i)).Ok();
        if (free) return base;
    }
    return 0;
}

// Sends "QVOX" to port on loopback; the answer, empty after a second.
std::string Probe(uint16_t port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string answer;
    for (int attempt = 0; attempt < 5 && answer.empty(); ++attempt) {
        sendto(fd, "QVOX", 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        char buf[64];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0) answer.assign(buf, size_t(n));
    }
    close(fd);
    return answer;
}

struct TempHome {
    TempDir tmp;
    std::vector<std::string> env{"XDG_CONFIG_HOME=" + (tmp / "config").string(),
                                 "XDG_DATA_HOME=" + (tmp / "data").string(),
                                 "XDG_RUNTIME_DIR=" + (tmp / "run").string()};
    TempHome() {
        std::filesystem::create_directory(tmp / "run");
        std::filesystem::permissions(tmp / "run", std::filesystem::perms::owner_all);
    }
    std::vector<std::string> Args(std::vector<std::string> more) const {
        std::vector<std::string> args{"-PATH:" + (tmp / "home").string(), "-DEBUGCONSOLE"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
};

}  // namespace

TEST(StartupProcess, TakesThePortOrOneOfTheNextNineAndAnswersTheProbe) {
    for (int busy : {0, 9}) {
        SCOPED_TRACE(busy);
        // Another program may take a port between the search and the
        // blockers: search again then.
        uint16_t base = 0;
        std::vector<Blocker> blockers;
        for (int attempt = 0; attempt < 5 && base == 0; ++attempt) {
            base = FreePortRun(7200);
            blockers.clear();
            for (int i = 0; i < busy && base != 0; ++i) blockers.emplace_back(uint16_t(base + i));
            for (const Blocker& b : blockers)
                if (!b.Ok()) base = 0;
        }
        ASSERT_NE(base, 0) << "no run of ten free ports";
        const uint16_t expected = uint16_t(base + busy);

        TempHome run;
        Program qvox(run.Args({"-PORT:" + std::to_string(base)}), run.env);
        ASSERT_TRUE(qvox.WaitForStderr("UDP port " + std::to_string(expected) + "\n")) << qvox.Stderr();
        EXPECT_EQ(Probe(expected), "QVOX");
        qvox.Signal(SIGTERM);
        EXPECT_EQ(qvox.Wait(), 0) << qvox.Stderr();
        // The lists were loaded, so the exit wrote them back.
        EXPECT_TRUE(std::filesystem::exists(run.tmp / "home" / "serverlist.sl28"));
    }
}

TEST(StartupProcess, FailuresShowTheirTextAndEndStartUp) {
    const uint16_t base = FreePortRun(7400);
    ASSERT_NE(base, 0) << "no run of ten free ports";
    std::vector<Blocker> blockers;
    for (int i = 0; i < 10; ++i) blockers.emplace_back(uint16_t(base + i));

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string text;
    };
    TempDir empty;
    const Case cases[] = {
        {"all ten ports taken", {"-PORT:" + std::to_string(base)}, "Can't initialize socket: Address already in use"},
        {"no configuration",
         {"-CFGDIR:" + empty.path().string()},
         "Could not load config files in " + empty.path().string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome run;
        Program qvox(run.Args(c.args), run.env);
        // The box waits for the user; the signal closes it.
        ASSERT_TRUE(qvox.WaitForStderr(c.text)) << qvox.Stderr();
        qvox.Signal(SIGTERM);
        EXPECT_EQ(qvox.Wait(), 1) << qvox.Stderr();
        EXPECT_EQ(qvox.Stderr().find("Loading server lists"), std::string::npos) << qvox.Stderr();
        // Lists never loaded are never written.
        EXPECT_FALSE(std::filesystem::exists(run.tmp / "home" / "serverlist.sl28"));
    }
}

TEST(StartupProcess, AQuitSignalDuringABoxEndsStartUpCleanly) {
    TempHome run;
    std::filesystem::create_directories(run.tmp / "home");
    // A damaged player-ID database: start-up warns in a box and would go on.
    testsupport::WriteFile(run.tmp / "home" / "wonid.db5", std::string(64, '\x7f'));
    Program qvox(run.Args({"-PORT:0"}), run.env);
    ASSERT_TRUE(qvox.WaitForStderr("Loading WONID Database ...")) << qvox.Stderr();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the box is open
    qvox.Signal(SIGTERM);
    EXPECT_EQ(qvox.Wait(), 0) << qvox.Stderr();
    EXPECT_NE(qvox.Stderr().find("Signal 15: quitting"), std::string::npos) << qvox.Stderr();
    EXPECT_TRUE(std::filesystem::exists(run.tmp / "home" / "serverlist.sl28"));
}
