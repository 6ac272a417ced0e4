/*
 * Checks the quoting of Exec arguments and then a whole desktop registration in a temporary data
 * folder, judged by the system's own tools. The second test is one sequence over the same folder:
 * register, repeat unchanged, change the working folder, then try a path that has to be refused.
 * Each step compares with what the previous one left on disk, so their order matters. The tools
 * that a registration starts run on their own, and WaitForTools has to finish before their output
 * is read.
 */
#include "platform/DesktopRegistration.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

using platform::DesktopExecArgument;
using platform::DesktopRegistrationSetup;
using platform::RegisterDesktopIntegration;

namespace {

bool OnPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs program with args; its exit code and standard output.
int RunTool(const std::string& program, std::vector<std::string> args, std::string* output = nullptr) {
    // The output file lives in this temporary folder, so it is read back before the function
    // returns. It holds standard error too, which lets callers show a tool's complaints.
    testsupport::TempDir dir;
    const auto out = dir / "out";
    std::string command = program;
    // Single quotes keep spaces and most special characters from the shell; an argument must not
    // contain a single quote itself.
    for (const auto& arg : args) command += " '" + arg + "'";
    const int status = std::system((command + " >" + out.string() + " 2>&1").c_str());
    if (output) *output = testsupport::ReadFile(out);
    // A tool that was ended by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void WaitForTools(platform::DesktopRegistrationResult& result) {
    for (auto& tool : result.tools) {
        const auto status = tool.WaitForExit(60'000);
        // An empty status fails as well, so a tool that gave no exit status in time is not taken
        // for a success.
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    }
}

TEST(DesktopRegistration, ExecArgumentsAreQuotedForBothEscapingLevels) {
    // Quoting first puts a backslash before a quote, dollar, backtick or backslash; the entry
    // file's string escaping then doubles each backslash. So a quote ends up with two backslashes
    // before it, and one backslash becomes four. A percent sign is doubled, as a single one starts
    // a field code. A newline gives an empty result.
    const struct {
        const char* text;
        const char* argument;
    } cases[] = {
        {"/usr/bin/qvox", R"("/usr/bin/qvox")"},
        {"-PATH:/home/u/My Games", R"("-PATH:/home/u/My Games")"},
        {R"(/opt/my "q"/$x\y%z`)", R"("/opt/my \\"q\\"/\\$x\\\\y%%z\\`")"},
        {"/bad\npath", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DesktopExecArgument(c.text), c.argument) << c.text;
}

TEST(DesktopRegistration, EntriesValidateAndListFilesMapToTheListType) {
    if (!OnPath("desktop-file-validate") || !OnPath("update-mime-database") || !OnPath("update-desktop-database"))
        GTEST_SKIP() << "desktop-file-utils or shared-mime-info missing (./test.sh installs them)";
    testsupport::TempDir dir;
    const auto data = dir / "data";
    DesktopRegistrationSetup setup{data, R"(/opt/q vox/bin/qvox)", R"(/home/u/100% "my" games\x)"};

    auto first = RegisterDesktopIntegration(setup);
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_TRUE(first.entriesChanged && first.mimeChanged);
    WaitForTools(first);
    for (const char* name : {"qvox.desktop", "qvox-serverlist.desktop"}) {
        std::string output;
        EXPECT_EQ(RunTool("desktop-file-validate", {(data / "applications" / name).string()}, &output), 0) << output;
        EXPECT_EQ(output, "") << name;
    }
    // The percent sign of the folder is doubled, while the one in %u stays single, so the desktop
    // replaces it with the URL.
    const std::string entry = testsupport::ReadFile(data / "applications" / "qvox.desktop");
    EXPECT_NE(entry.find(R"(Exec="/opt/q vox/bin/qvox" "-PATH:/home/u/100%% \\"my\\" games\\\\x" -URL:%u)"),
              std::string::npos)
        << entry;

    // update-desktop-database writes this cache and update-mime-database writes globs2, so both
    // show that the tools accepted the files.
    const std::string cache = testsupport::ReadFile(data / "applications" / "mimeinfo.cache");
    EXPECT_NE(cache.find("x-scheme-handler/qvox=qvox.desktop;"), std::string::npos) << cache;
    EXPECT_NE(cache.find("application/x-qvox-serverlist=qvox-serverlist.desktop;"), std::string::npos) << cache;
    const std::string globs = testsupport::ReadFile(data / "mime" / "globs2");
    for (const char* glob : {"*.sl00", "*.sl17", "*.sl28", "*.sslf"})
        EXPECT_NE(globs.find(std::string("application/x-qvox-serverlist:") + glob), std::string::npos) << glob;
    EXPECT_EQ(globs.find("*.sl29"), std::string::npos);

    // What the desktop itself sees, when GIO's tool is there.
    if (OnPath("gio")) {
        testsupport::WriteFile(dir / "favourites.sl28", "x");
        std::string output;
        // The data home is the test's own folder and the system folders point to a path that was
        // not created, so types installed on the machine cannot affect the answer.
        RunTool("env", {"XDG_DATA_HOME=" + data.string(), "XDG_DATA_DIRS=" + (dir / "none").string(), "gio", "info",
                    "-a", "standard::content-type", (dir / "favourites.sl28").string()},
            &output);
        EXPECT_NE(output.find("standard::content-type: application/x-qvox-serverlist"), std::string::npos) << output;
    }

    // Unchanged content: nothing rewritten, no tool started.
    struct stat before {}, after {};
    // Taken after the first registration: a replaced file would get another inode, and one
    // rewritten in place another modification time.
    ASSERT_EQ(stat((data / "mime" / "packages" / "qvox.xml").c_str(), &before), 0);
    auto again = RegisterDesktopIntegration(setup);
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_FALSE(again.entriesChanged || again.mimeChanged);
    EXPECT_TRUE(again.tools.empty());

    // Another working folder rewrites the entries only.
    setup.workingDir = "/srv/qvox";
    auto moved = RegisterDesktopIntegration(setup);
    ASSERT_TRUE(moved.ok) << moved.error;
    EXPECT_TRUE(moved.entriesChanged);
    EXPECT_FALSE(moved.mimeChanged);
    EXPECT_EQ(moved.tools.size(), 1u);
    WaitForTools(moved);
    ASSERT_EQ(stat((data / "mime" / "packages" / "qvox.xml").c_str(), &after), 0);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(before.st_ino, after.st_ino);

    // A path no Exec line can carry is refused before anything is written.
    setup.workingDir = "/srv/new\nline";
    auto refused = RegisterDesktopIntegration(setup);
    EXPECT_FALSE(refused.ok);
    // The entry still names the folder of the previous step, so the refused call left it alone.
    EXPECT_NE(testsupport::ReadFile(data / "applications" / "qvox.desktop").find("/srv/qvox"), std::string::npos);
}

}  // namespace
