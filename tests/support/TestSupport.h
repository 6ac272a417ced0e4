#pragma once
// Small helpers every test program shares.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// Root of the source tree and of the build tree.
std::filesystem::path SourceDir();
std::filesystem::path BinaryDir();

// Folder of the answers captured from real game servers, one subfolder per
// game; empty when this checkout has none (tests then GTEST_SKIP).
std::filesystem::path CapturedDir();

// Whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// A port on 127.0.0.1 that nothing holds for TCP or UDP at the moment, out
// of the range the kernel gives to clients; 0 when none.
uint16_t FreeLoopbackPort();
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// Bytes of a hexadecimal text; blanks between bytes are allowed. Throws
// std::invalid_argument on a bad digit or an odd count.
std::string FromHex(std::string_view hex);
// Lower-case hexadecimal of bytes, no blanks.
std::string ToHex(std::string_view bytes);

// Runs body(i) for i = 0..count-1, each in its own child process, all at
// once; gives their exit codes (-1 for a child that did not exit).
std::vector<int> RunInChildren(int count, const std::function<int(int)>& body);
inline int RunInChild(const std::function<int()>& body) {
    return RunInChildren(1, [&](int) { return body(); })[0];
}

// Runs the program args[0] (looked up in PATH) with args and waits for it;
// gives its exit code (-1 when it did not run or exit), and its standard
// output into *output when given.
int RunProgram(const std::vector<std::string>& args, std::string* output = nullptr);

// Tests with a network of their own run themselves again, named by their
// gtest filter, inside a new user and network namespace (unshare -rn). In
// that run: Inside. Outside: how the run ended, or NotAllowed.
enum class NetworkNamespaceRun { Inside, NotAllowed, Passed, Failed };
NetworkNamespaceRun RunInNetworkNamespace(const std::string& testFilter);
// Brings the namespace's loopback interface up; false (errno says why) when
// it could not.
bool BringLoopbackUp();

// A fresh folder under $TMPDIR, removed with its contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace testsupport
