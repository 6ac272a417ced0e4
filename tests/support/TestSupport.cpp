/*
 * Gives test programs loopback ports, whole-file reading and writing, temporary folders, hex
 * conversion and child processes. Children come in two forms: RunProgram forks and executes
 * another program, while RunInChildren forks and calls a function in the copy of this process.
 * RunInNetworkNamespace uses RunProgram to start this same test binary again under unshare, and an
 * environment variable tells the second copy that it is already inside. A new network namespace
 * begins with its loopback interface down, so a test there needs BringLoopbackUp before it can use
 * 127.0.0.1.
 */
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

bool Binds(int type, uint16_t port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// The lowest port the kernel hands out to sockets that bind none.
int LowestEphemeralPort() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0;
    // Only the first number counts: "32768 60999" gives 32768. An unreadable file or a value of
    // 1024 or less gives 32768 too.
    return range >> low && low > 1024 ? low : 32768;
}

}  // namespace

// Below the kernel's ephemeral range: a client socket of another test running
// beside this one can never take the port, so a peer may stop and start again
// on it.
uint16_t FreeLoopbackPort() {
    // The process id is mixed into the seed so that test processes running side by side tend to
    // try different ports.
    static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    // With the range starting at 32768 this picks from 10000 to 32767; a range starting at 10001
    // or lower leaves nothing to pick from and goes to the fallback.
    const int low = 10000, high = LowestEphemeralPort() - 1;
    if (high > low) {
        std::uniform_int_distribution<int> pick(low, high);
        for (int i = 0; i < 200; ++i) {
            const auto port = static_cast<uint16_t>(pick(random));
            if (Binds(SOCK_STREAM, port) && Binds(SOCK_DGRAM, port)) return port;
        }
    }
    // A system whose whole range is ephemeral: any port the kernel has free.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

std::filesystem::path SourceDir() { return QVOX_SOURCE_DIR; }
std::filesystem::path BinaryDir() { return QVOX_BINARY_DIR; }

std::filesystem::path CapturedDir() {
    std::error_code ec;
    std::filesystem::path dir = QVOX_CAPTURED_DIR;
    return std::filesystem::is_directory(dir, ec) ? dir : std::filesystem::path();
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

int RunProgram(const std::vector<std::string>& args, std::string* output) {
    int pipeFds[2] = {-1, -1};
    if (output && pipe(pipeFds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        if (output) {
            dup2(pipeFds[1], STDOUT_FILENO);
            close(pipeFds[0]);
            close(pipeFds[1]);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // _exit keeps the child from flushing stdio buffers and running exit handlers copied from
        // the parent. A program that cannot be started shows as exit code 127.
        _exit(127);
    }
    if (output) {
        // The parent's copy of the write end must go first, or read would never see the end of the
        // output. Reading comes before waitpid because a child that fills the pipe blocks until
        // someone reads.
        close(pipeFds[1]);
        char buffer[4096];
        ssize_t n;
        while (pid > 0 && (n = read(pipeFds[0], buffer, sizeof buffer)) > 0) output->append(buffer, size_t(n));
        close(pipeFds[0]);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<int> RunInChildren(int count, const std::function<int(int)>& body) {
    std::vector<pid_t> pids;
    for (int i = 0; i < count; ++i) {
        pid_t pid = fork();
        if (pid == 0) _exit(body(i));
        pids.push_back(pid);
    }
    std::vector<int> codes;
    for (pid_t pid : pids) {
        int status = 0;
        // A failed fork left -1 in the list, and waitpid(-1) would collect some other child, hence
        // the test for pid > 0.
        bool exited = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status);
        codes.push_back(exited ? WEXITSTATUS(status) : -1);
    }
    return codes;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvox-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string FromHex(std::string_view hex) {
    std::string out;
    int high = -1;
    for (char c : hex) {
        if (c == ' ') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) throw std::invalid_argument("bad hex digit");
        int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        // high holds a byte's first digit, or -1 between bytes: "4a" stores 4, then appends 4 * 16
        // + 10 = 74.
        if (high < 0) {
            high = v;
        } else {
            out += static_cast<char>(high * 16 + v);
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd number of hex digits");
    return out;
}

std::string ToHex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

NetworkNamespaceRun RunInNetworkNamespace(const std::string& testFilter) {
    constexpr const char* kInside = "QVOX_TEST_IN_NETNS";
    if (getenv(kInside) != nullptr) return NetworkNamespaceRun::Inside;
    // A trial run of "true" tells a system that refuses namespaces from a test that fails inside
    // one.
    if (RunProgram({"unshare", "-rn", "true"}) != 0) return NetworkNamespaceRun::NotAllowed;
    setenv(kInside, "1", 1);
    // Resolved here because unshare would find its own binary behind /proc/self/exe.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const int rc = RunProgram({"unshare", "-rn", self, "--gtest_filter=" + testFilter});
    // Left set, the variable would make later calls in this process answer Inside.
    unsetenv(kInside);
    return rc == 0 ? NetworkNamespaceRun::Passed : NetworkNamespaceRun::Failed;
}

bool BringLoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first so that setting IFF_UP keeps the others.
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return ok;
}

}  // namespace testsupport
