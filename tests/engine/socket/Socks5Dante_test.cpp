// The relay through a real SOCKS5 server: Debian's dante-server, started on
// 127.0.0.1 with a configuration of the test's own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "SocketTestSupport.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

extern char** environ;

using namespace sockettest;

namespace {

constexpr const char* kDanted = "/usr/sbin/danted";

// Runs argv, feeding input to its stdin; the exit code, -1 when it did not run.
int Run(const std::vector<std::string>& argv, const std::string& input = {}) {
    int in[2];
    // With O_CLOEXEC neither pipe end leaks into the program: it gets only the copy that adddup2
    // puts on descriptor 0. A leaked write end would keep its stdin from ever reaching end of
    // file.
    if (pipe2(in, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    if (spawned == 0 && !input.empty()) {
        const ssize_t written = write(in[1], input.data(), input.size());
        (void)written;  // a short write shows as the program's failure
    }
    // Has to come before waitpid: a program that reads stdin to its end, as chpasswd does, exits
    // only after this end is closed, and the wait would hang.
    close(in[1]);
    int status = 0;
    // After a failed spawn the first test skips waitpid, which with the initial pid of -1 would
    // wait for any child of the test process.
    if (spawned != 0 || waitpid(pid, &status, 0) != pid) return -1;
    // A program ended by a signal has no exit code and counts as -1 too.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A system user with a password while this lives; only root may add one.
class SystemUser {
public:
    SystemUser() : name_("qvoxs" + std::to_string(getpid())) {
        if (geteuid() != 0 || access("/usr/sbin/useradd", X_OK) != 0) return;
        if (Run({"/usr/sbin/useradd", "-M", "-N", "-s", "/usr/sbin/nologin", name_}) != 0) return;
        // Set before the password is, so that the destructor removes the account even when
        // chpasswd fails.
        created_ = true;
        ok_ = Run({"/usr/sbin/chpasswd"}, name_ + ":" + password_ + "\n") == 0;
    }
    ~SystemUser() {
        if (created_) Run({"/usr/sbin/userdel", name_});
    }
    bool Ok() const { return ok_; }
    const std::string& Name() const { return name_; }
    const std::string& Password() const { return password_; }

private:
    std::string name_;
    std::string password_ = "relay-Pw-7";
    bool created_ = false;
    bool ok_ = false;
};

// Binds to port 0 so that the kernel picks a free port, and reads the choice back with
// getsockname; 0 when either call fails. The port is not held: the socket is closed here so that
// danted can bind it.
uint16_t FreeTcpPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0).ToSockAddr();
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

bool Accepts(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(port).ToSockAddr();
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// danted listening on 127.0.0.1 only, relaying UDP between loopback peers.
class Dante {
public:
    // Writes the configuration, starts danted on it and polls its port for up to five seconds. A
    // start that fails leaves ready_ false and the log in why_, which the tests show as their
    // reason to skip.
    Dante(const testsupport::TempDir& dir, bool username) : port_(FreeTcpPort()) {
        const std::string log = (dir / "danted.log").string();
        std::ofstream conf(dir / "danted.conf");
        conf << "logoutput: " << log << "\n"
             << "internal: 127.0.0.1 port = " << port_ << "\n"
             << "external: 127.0.0.1\n"
             << "clientmethod: none\n"
             << "socksmethod: " << (username ? "username" : "none") << "\n";
        // Only root can change to another user, so without root these lines are left out and
        // danted keeps the test's own user.
        if (geteuid() == 0) conf << "user.privileged: root\nuser.unprivileged: nobody\n";
        conf << "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
             << "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 command: udpassociate }\n"
             << "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 command: udpreply }\n";
        conf.close();
        process_ = std::make_unique<testsupport::PeerProcess>(
            kDanted, std::vector<std::string>{"-f", (dir / "danted.conf").string(), "-p",
                                              (dir / "danted.pid").string(), "-N", "1"});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // IsRunning comes first so that a danted that exits, say over its configuration, ends the
        // wait at once instead of after five seconds.
        while (process_->IsRunning() && !(ready_ = Accepts(port_)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!ready_) why_ = testsupport::ReadFile(log);
    }
    bool Ready() const { return ready_; }
    const std::string& Why() const { return why_; }
    uint16_t Port() const { return port_; }

private:
    uint16_t port_;
    std::unique_ptr<testsupport::PeerProcess> process_;
    bool ready_ = false;
    std::string why_;
};

class DanteTest : public SocketTest {
protected:
    void SetUp() override {
        // The skip returns from SetUp, so the base class's SetUp does not run and neither does the
        // test body.
        if (access(kDanted, X_OK) != 0) GTEST_SKIP() << "dante-server is not installed (./test.sh installs it)";
        SocketTest::SetUp();
        ASSERT_NE(echo.Port(), 0);
    }
    void UseProxy(const Dante& dante) {
        SetDword("Socks5Enable", 1);
        SetString("Socks5Addr", "127.0.0.1:" + std::to_string(dante.Port()));
    }

    // The tests create Dante as a local, so this directory outlives it, with the configuration and
    // the log inside.
    testsupport::TempDir dir;
    testsupport::PythonPeer echo{"echo_peer.py", {"udp"}};
};

}  // namespace

TEST_F(DanteTest, RelaysDatagramsBothWays) {
    Dante dante(dir, false);
    if (!dante.Ready()) GTEST_SKIP() << "danted did not start: " << dante.Why();
    UseProxy(dante);
    const CEndpoint echoAt = Loopback(echo.Port());
    Send("first", echoAt);
    ASSERT_TRUE(WaitForDatagrams(1)) << console.Text();
    EXPECT_TRUE(socket.IsSocks5Associated());
    Send(std::string(1200, 'z'), echoAt);
    ASSERT_TRUE(WaitForDatagrams(2)) << console.Text();
    EXPECT_EQ(received[0].data, "first");
    EXPECT_EQ(received[1].data, std::string(1200, 'z'));
    // The sender is the echo peer, not the proxy's relay: the address comes from the relay header.
    for (const Datagram& d : received) EXPECT_EQ(d.sender, echoAt);
}

TEST_F(DanteTest, AuthenticatesAsASystemUser) {
    // Declared ahead of dante and so destroyed after it: the account exists for as long as the
    // proxy object that checks passwords against it.
    SystemUser user;
    if (!user.Ok()) GTEST_SKIP() << "cannot add a system user for the proxy (needs root and useradd)";
    Dante dante(dir, true);
    if (!dante.Ready()) GTEST_SKIP() << "danted did not start: " << dante.Why();
    UseProxy(dante);
    SetDword("Socks5EnableAuth", 1);
    SetString("Socks5Username", user.Name());
    CRegistrySettings::WriteProtectedString("Settings", "Socks5Password", "wrong");
    Send("x", Loopback(echo.Port()));
    EXPECT_TRUE(RunUntil([&] {
        return console.Contains("ERROR in Socks 5 Connection: Invalid Username or Password\n");
    })) << console.Text();

    CRegistrySettings::WriteProtectedString("Settings", "Socks5Password", user.Password());
    // Lifts the five-second pause after the failed attempt; without it the next Send would be
    // dropped.
    socket.ResetSocks5();
    Send("right", Loopback(echo.Port()));
    ASSERT_TRUE(WaitForDatagrams(1)) << console.Text();
    EXPECT_EQ(received[0].data, "right");
    EXPECT_EQ(received[0].sender, Loopback(echo.Port()));
}
