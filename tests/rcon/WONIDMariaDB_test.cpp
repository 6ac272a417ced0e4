// The MySQL dump loaded into a real MariaDB server of its own, in a temporary
// folder on a unix socket, in the default, ANSI_QUOTES and
// NO_BACKSLASH_ESCAPES modes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "WONIDTestSupport.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

namespace {

// Starts a private mariadbd, waits until its socket accepts connections, then loads one dump into
// a fresh database for each SQL mode and queries it back. Server and queries meet only through
// RunClient, which starts a new client process, and so a new session, for each call. Names and
// comments are compared as hex, so that tabs, quotes and character sets can't blur the result. The
// test skips itself if the programs are missing or the server does not come up.
constexpr const char* kServer = "/usr/sbin/mariadbd";
constexpr const char* kClient = "/usr/bin/mariadb";

struct RunResult {
    // Stays -1 when the pipe can't be made, and is -1 too when a signal ended the client.
    int exitCode = -1;
    std::string output;
};

// Runs the client with input as its stdin; stdout and stderr together.
RunResult RunClient(const std::string& socket, const std::string& input, const std::vector<std::string>& extra,
                    const std::filesystem::path& inputFile) {
    // With the input in a file, the parent has just the output pipe to serve, so the two processes
    // can't block each other with both pipes full.
    testsupport::WriteFile(inputFile, input);
    // The option --no-defaults has to come first to be honoured. Batch output without column names
    // gives plain rows with tabs between the columns, which the test compares literally.
    std::vector<std::string> args = {kClient, "--no-defaults", "--socket=" + socket, "--user=root",
                                     "--default-character-set=utf8mb4", "--batch", "--skip-column-names"};
    args.insert(args.end(), extra.begin(), extra.end());
    int out[2];
    if (pipe(out) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(inputFile.c_str(), O_RDONLY);
        dup2(in, 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(kClient, argv.data());
        // Reached only if execv fails. _exit leaves out the exit handlers and the stdio buffers
        // inherited from the test process.
        _exit(127);
    }
    // While the parent holds a write end too, read would never report the end of the output.
    close(out[1]);
    RunResult result;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) result.output.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    // Waiting comes after the output is drained; the other way round, a client with more output
    // than the pipe holds would never exit.
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A completed connect shows that the server is listening, which the presence of a socket file
// alone would not.
bool CanConnect(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// The lines of text, sorted: rows come in the order of whichever index the
// server reads.
std::vector<std::string> SortedLines(std::string_view text) {
    std::vector<std::string> lines;
    SplitString(lines, text, "\n");
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::string Hex(std::string_view bytes) {
    std::string out;
    // The unsigned char matters: a negative char would be widened with its sign and print E9 as
    // FFFFFFE9. Upper case matches the server's HEX().
    for (unsigned char c : bytes) out += StrFormat("%02X", c);
    return out;
}

TEST(WONIDDumpMariaDB, LoadsInEveryModeWithNoTableLost) {
    if (access(kServer, X_OK) != 0 || access(kClient, X_OK) != 0)
        GTEST_SKIP() << "MariaDB is not installed (Debian package mariadb-server)";
    testsupport::TempDir dir;
    std::filesystem::create_directory(dir / "data");
    const std::string socket = (dir / "sock").string();
    // The data folder is empty and has no privilege tables; --skip-grant-tables lets the server
    // start without them and admit the client as root with no password.
    std::vector<std::string> args = {"--no-defaults", "--datadir=" + (dir / "data").string(),
                                     "--socket=" + socket, "--skip-networking", "--skip-grant-tables",
                                     "--pid-file=" + (dir / "pid").string(),
                                     "--log-error=" + (dir / "error.log").string(),
                                     "--character-set-server=utf8mb4", "--innodb-buffer-pool-size=16M",
                                     "--innodb-log-file-size=4M", "--skip-log-bin"};
    // The server refuses to run as root unless told so explicitly.
    if (geteuid() == 0) args.push_back("--user=root");
    testsupport::PeerProcess server(kServer, args);
    ASSERT_TRUE(server.IsRunning());
    // Tries for up to 300 * 100 ms, about 30 seconds, and stops as soon as the socket answers.
    for (int i = 0; i < 300 && !CanConnect(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!CanConnect(socket))
        GTEST_SKIP() << "MariaDB did not start: " << testsupport::ReadFile(dir / "error.log");

    const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    // Would end a double-quoted literal and drop a table if the dump let it act as SQL; the table
    // count below shows that it stayed text.
    const std::string drop = "\");DROP TABLE globaliddb_names;#";
    CWONIDDatabase db;
    db.Put(MakeEntry(Wonid(1), {"O'Brien", "back\\slash", "say \"hi\"", "caf\xE9", forty}, drop, WONID_TYPE_FRIEND));
    db.Put(MakeEntry(Wonid(2), {"\\'", "\\"}, "'; DROP TABLE globaliddb_ids; -- ", WONIDEntryType(9), 1));
    db.Put(MakeEntry(Steam(0, 1, 3), {"\xC3\xA9t\xC3\xA9"}, "ends in \\"));
    db.Put(MakeEntry(GameSpy(5), {"left out"}));
    const std::string dump = db.SQLBytes();

    // Read back in the default mode, by entry number and in insertion order.
    const std::vector<std::pair<int, std::string>> names = {
        {1, "O'Brien"}, {1, "back\\slash"}, {1, "say \"hi\""}, {1, "caf\xC3\xA9"}, {1, forty.substr(0, 32)},
        {2, "\\'"},    {2, "\\"},          {3, "\xC3\xA9t\xC3\xA9"}};
    const std::vector<std::string> comments = {drop, "'; DROP TABLE globaliddb_ids; -- ", "ends in \\"};

    const char* modes[] = {"", "ANSI_QUOTES", "NO_BACKSLASH_ESCAPES"};
    for (int m = 0; m < 3; ++m) {
        const std::string name = "dump" + std::to_string(m);
        std::string input = "CREATE DATABASE " + name + " CHARACTER SET utf8mb4;\nUSE " + name + ";\n";
        // The mode holds for one session only, so it is set in the same input as the dump. CONCAT
        // adds it to the modes already on instead of replacing them.
        if (*modes[m]) input += std::string("SET SESSION sql_mode=CONCAT(@@sql_mode, ',") + modes[m] + "');\n";
        const RunResult load = RunClient(socket, input + dump, {}, dir / "input.sql");
        EXPECT_EQ(load.exitCode, 0) << modes[m] << ": " << load.output;

        const RunResult tables = RunClient(
            socket,
            "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema='" + name + "';\n"
            "SELECT COUNT(*) FROM " + name + ".globaliddb_ids;\n"
            "SELECT COUNT(*) FROM " + name + ".globaliddb_names;\n",
            {}, dir / "query.sql");
        // Two tables, three entries because GameSpy is left out, and 5 + 2 + 1 = 8 names. This is
        // checked in all three modes, the last one included.
        EXPECT_EQ(tables.output, "2\n3\n8\n") << modes[m];

        if (m == 2) continue;  // backslashes read differently there, by design of that mode
        std::string want;
        for (const auto& [id, n] : names) want += std::to_string(id) + "\t" + Hex(n) + "\n";
        const RunResult read =
            RunClient(socket, "SELECT id, HEX(name) FROM " + name + ".globaliddb_names;\n", {}, dir / "query.sql");
        EXPECT_EQ(SortedLines(read.output), SortedLines(want)) << modes[m];
        want.clear();
        for (const std::string& c : comments) want += Hex(c) + "\n";
        const RunResult readComments =
            RunClient(socket, "SELECT HEX(comment) FROM " + name + ".globaliddb_ids ORDER BY id;\n", {},
                      dir / "query.sql");
        // Compared without sorting, since ORDER BY id fixes the row order here.
        EXPECT_EQ(readComments.output, want) << modes[m];
    }
}

}  // namespace
