/*
 * Checks how the working folder is chosen from the option and the environment, and how folders are
 * created. ScopedEnv sets variables for one case and puts the former values back, so the cases do
 * not affect one another.
 */
#include "platform/Paths.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

namespace fs = std::filesystem;

namespace {
// Sets (or with null unsets) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied, because the text getenv points to may not survive the setenv below.
        if (const char* old = getenv(name)) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};
}  // namespace

TEST(Paths, WorkingDirChoice) {
    ScopedEnv home("HOME", "/home/someone");
    // The first usable source wins: the option, QVOX_HOME, XDG_DATA_HOME, then HOME. An empty
    // value counts as unset, and a relative XDG_DATA_HOME is passed over.
    struct Case {
        const char* option;
        const char* qvoxHome;
        const char* dataHome;
        fs::path expected;
    } cases[] = {
        {"/opt/qvox/", "/q", "/d", "/opt/qvox/"},
        {"", "/q", "/d", "/q"},
        {"", nullptr, "/d", "/d/qvox"},
        {"", "", "/d/", "/d/qvox"},
        {"", nullptr, "relative", "/home/someone/.local/share/qvox"},
        {"", nullptr, nullptr, "/home/someone/.local/share/qvox"},
        {"sub/../dir", nullptr, nullptr, fs::current_path() / "dir"},
    };
    for (const Case& c : cases) {
        ScopedEnv q("QVOX_HOME", c.qvoxHome);
        ScopedEnv d("XDG_DATA_HOME", c.dataHome);
        EXPECT_EQ(platform::ResolveWorkingDir(c.option), c.expected) << c.option << " " << (c.qvoxHome ? c.qvoxHome : "-");
    }
}

TEST(Paths, MakeDirs) {
    testsupport::TempDir tmp;
    std::string error;
    fs::path deep = tmp / "a b" / "c";
    ASSERT_TRUE(platform::MakeDirs(deep, &error)) << error;
    EXPECT_TRUE(fs::is_directory(deep));
    struct stat st {};
    ASSERT_EQ(stat(deep.c_str(), &st), 0);
    // A new folder is open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(platform::MakeDirs(deep, &error)) << "existing folder";

    testsupport::WriteFile(tmp / "file", "x");
    EXPECT_FALSE(platform::MakeDirs(tmp / "file", &error));
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
    // The message must name the path that failed, not just the file in its way.
    EXPECT_FALSE(platform::MakeDirs(tmp / "file" / "below", &error));
    EXPECT_NE(error.find("file/below"), std::string::npos) << error;
}
