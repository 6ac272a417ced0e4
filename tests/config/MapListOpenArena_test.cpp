// Real archives: the pk3 files of Debian's openarena-data, when installed.
#include "config/games/MapList.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

// POSIX leaves this declaration to the program; UnzipNames passes it on so that unzip runs with
// this process's environment.
extern char** environ;

namespace {

const char kOpenArena[] = "/usr/share/games/openarena";

// The names unzip lists for an archive, one a line; false when unzip fails.
bool UnzipNames(const std::string& archive, std::vector<std::string>& names) {
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard output becomes the write end of the pipe, so what unzip prints can be
    // read from out[0].
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* argv[] = {"unzip", "-Z1", archive.c_str(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "unzip", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go before the read loop: while it is open, read
    // never reports the end of the data.
    close(out[1]);
    std::string text;
    char buffer[65536];
    // Reads to the end before waitpid, since a listing larger than the pipe would block unzip
    // while the parent waited for it to exit. When the spawn failed, nothing is read.
    for (ssize_t n; rc == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    for (size_t start = 0, lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1)
        names.push_back(text.substr(start, lf - start));
    return true;
}

bool IsMapName(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // "maps/" takes 5 characters and ".bsp" 4, so more than 9 means that at least one character of
    // a name lies between them.
    return lower.size() > 9 && lower.rfind("maps/", 0) == 0 && lower.compare(lower.size() - 4, 4, ".bsp") == 0;
}

}  // namespace

TEST(MapListOpenArena, ListsTheSameMapsAsUnzip) {
    namespace fs = std::filesystem;
    if (!fs::is_directory(kOpenArena)) GTEST_SKIP() << kOpenArena << " is absent (Debian package openarena-data)";

    // A multiset ignores the order of the scan but still counts a map that several archives of a
    // folder contain.
    std::multiset<std::string> expected;
    for (const auto& entry : fs::recursive_directory_iterator(kOpenArena)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".pk3") continue;
        std::vector<std::string> names;
        ASSERT_TRUE(UnzipNames(entry.path().string(), names)) << "unzip -Z1 " << entry.path();
        // The folder is "." for an archive directly in the root, which gives names such as "/top".
        // With folder "baseoa", "maps/oa_dm1.bsp" has 15 characters, so substr(5, 6) leaves
        // "oa_dm1" and the result is "baseoa/oa_dm1".
        const std::string folder = fs::relative(entry.path().parent_path(), kOpenArena).string();
        for (const std::string& name : names)
            if (IsMapName(name)) expected.insert((folder == "." ? "" : folder) + "/" + name.substr(5, name.size() - 9));
    }
    const std::vector<std::string> scanned = ScanMapArchives(MapArchiveType::PK3, "bsp", kOpenArena);
    EXPECT_FALSE(scanned.empty());
    EXPECT_EQ(std::multiset<std::string>(scanned.begin(), scanned.end()), expected);
    EXPECT_TRUE(MapListHasMap(scanned, "oa_dm1"));
}
