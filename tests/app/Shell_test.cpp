// Starts the built qvox on the offscreen platform and ends it with a signal.
#include "ProgramProcess.h"
#include "support/TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

using apptest::Program;
using Clock = std::chrono::steady_clock;

// Waits (up to 60 s; sanitizer builds start slowly) until file holds text.
bool WaitForText(const std::filesystem::path& file, const std::string& text) {
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (ReadFile(file).find(text) == std::string::npos) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// "MM/DD/YY HH:MM:SS: " followed by message.
bool IsStampedLine(const std::string& line, const std::string& message) {
    const std::string shape = "00/00/00 00:00:00: ";
    if (line.size() != shape.size() + message.size() || line.substr(shape.size()) != message) return false;
    for (size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == '0' ? !isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i]) return false;
    return true;
}

}  // namespace

TEST(Shell, StartsAndEndsCleanlyOnASignal) {
    struct Case {
        const char* what;
        int signal;
        bool byEnvironment;  // QVOX_HOME instead of -PATH:
        bool console;
    } cases[] = {
        {"SIGTERM, -PATH:", SIGTERM, false, false},
        {"SIGINT, -DEBUGCONSOLE", SIGINT, false, true},
        {"SIGTERM, $QVOX_HOME", SIGTERM, true, false},
        {"SIGHUP: the terminal or session ended", SIGHUP, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        std::filesystem::path home = tmp / "not yet there";
        std::vector<std::string> args, env{"XDG_CONFIG_HOME=" + (tmp / "config").string(),
                                           "XDG_DATA_HOME=" + (tmp / "data").string(),
                                           "XDG_RUNTIME_DIR=" + (tmp / "run").string()};
        (c.byEnvironment ? env : args).push_back((c.byEnvironment ? "QVOX_HOME=" : "-PATH:") + home.string());
        if (c.console) args.push_back("-debugconsole");

        Program qvox(args, env);
        std::filesystem::path log = home / "debug.log";
        ASSERT_TRUE(WaitForText(log, "QVOX Start\n")) << "no start line in " << log;
        qvox.Signal(c.signal);
        EXPECT_EQ(qvox.Wait(), 0) << qvox.Stderr();

        std::string text = ReadFile(log);
        EXPECT_TRUE(IsStampedLine(text.substr(0, 30), "QVOX Start\n")) << text;
        const size_t last = text.rfind('\n', text.size() - 2) + 1;
        EXPECT_TRUE(IsStampedLine(text.substr(last), "QVOX End\n")) << text;
        bool traced = qvox.Stderr().find("Working folder " + home.string()) != std::string::npos;
        EXPECT_EQ(traced, c.console) << qvox.Stderr();
    }
}

TEST(Shell, AFifoInPlaceOfTheDebugLogDoesNotHoldTheStart) {
    TempDir tmp;
    std::filesystem::path home = tmp / "home";
    std::filesystem::create_directories(home);
    ASSERT_EQ(mkfifo((home / "debug.log").c_str(), 0600), 0);
    Program qvox({"-PATH:" + home.string(), "-debugconsole"},
                 {"XDG_CONFIG_HOME=" + (tmp / "config").string(), "XDG_DATA_HOME=" + (tmp / "data").string(),
                  "XDG_RUNTIME_DIR=" + (tmp / "run").string()});
    // The start reaches the loop and the signal ends it; the log went to
    // stderr only.
    // (Quit signals are held from the first line of main on, so an early one
    // is not lost.)
    // Signalled once main runs (a sanitizer build under load starts slowly).
    ASSERT_TRUE(qvox.WaitForStderr("Cannot open " + (home / "debug.log").string())) << qvox.Stderr();
    qvox.Signal(SIGTERM);
    EXPECT_EQ(qvox.Wait(), 0) << qvox.Stderr();
}
