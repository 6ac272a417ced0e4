// Both HTTP clients against a real HTTP server (tests/peers/http_peer.py) on
// 127.0.0.1.
#include "foundation/http/DownloadThread.h"
#include "foundation/http/HttpClient.h"
#include "platform/PollEventLoop.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// A port on 127.0.0.1 that nobody listens on (bound, then released).
int ClosedPort() {
    // The zeroed address leaves the port at 0, which makes bind pick a free one; getsockname then
    // writes the chosen port back into the same structure.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Polls the condition from the test's own thread while a download works in another. The condition
// is tested before the clock, so one that already holds returns true without sleeping.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Gives each test its own server process, started in SetUp and released with the fixture. Tests
// that need no server use the separate HttpClientTest suite and skip that cost.
class HttpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A proxy of the machine must not take the loopback requests.
        setenv("no_proxy", "127.0.0.1", 1);
        // Both spellings are set because programs differ in which one they read.
        setenv("NO_PROXY", "127.0.0.1", 1);
    }

    void SetUp() override {
        peer_ = std::make_unique<testsupport::PythonPeer>("http_peer.py");
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against port 0.
        ASSERT_NE(peer_->Port(), 0) << "the HTTP peer did not start";
    }

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(peer_->Port()) + path;
    }

    // Lets a /hold/<token> response go on.
    void Release(const std::string& token) {
        // The release is itself a request, sent while the held response is still open, so the
        // server has to handle both connections at once. The saved reply is of no interest;
        // Download just needs a target.
        CHttpClient client;
        TempDir dir;
        ASSERT_TRUE(client.Download(Url("/release/" + token), (dir / "released").string()))
            << client.GetError();
    }

    // Runs one download to its end.
    void Run(CDownloadThread& download, const std::string& url, std::chrono::milliseconds limit = 10s) {
        // A failed ASSERT leaves only this helper, not the calling test, whose own checks still
        // run afterwards.
        ASSERT_TRUE(download.StartDownload(url));
        ASSERT_TRUE(WaitFor([&] { return !download.IsRunning(); }, limit));
    }

    std::unique_ptr<testsupport::PythonPeer> peer_;
};

// --- CDownloadThread --------------------------------------------------------

TEST_F(HttpTest, DownloadThreadReadsBodies) {
    struct Case {
        const char* path;
        const char* data;
    } cases[] = {
        {"/files/a/b/list.txt", "file:a/b/list.txt"},
        {"/redirect/moved.txt", "file:moved.txt"},  // followed
        {"/chunked", "alpha-beta-gamma"},           // decoded
        {"/longheader", "after a long header"},
    };
    // One object serves all the cases in turn; CancelDownload at the end of each round clears the
    // result before the next start.
    CDownloadThread download;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Run(download, Url(c.path));
        EXPECT_TRUE(download.IsFinished());
        EXPECT_EQ(download.GetProgress(), 100);
        EXPECT_EQ(download.GetError(), "");
        // The URL stays the one asked for, even when a redirect led to another path.
        EXPECT_EQ(download.GetUrl(), Url(c.path));
        EXPECT_EQ(download.GetData(), c.data);
        download.CancelDownload();
    }
}

// An HTTP error status still counts as a finished download: the status becomes the error text, and
// the body that came with it stays readable.
TEST_F(HttpTest, DownloadThreadKeepsErrorPage) {
    CDownloadThread download;
    Run(download, Url("/missing/list.txt"));
    EXPECT_TRUE(download.IsFinished());
    EXPECT_EQ(download.GetError(), "HTTP Error: 404");
    EXPECT_EQ(download.GetData(), "<html>not here</html>");
    download.CancelDownload();

    // An error without a body has to give empty data, with nothing left over from the page before.
    Run(download, Url("/empty404"));
    EXPECT_EQ(download.GetError(), "HTTP Error: 404");
    EXPECT_EQ(download.GetData(), "");
}

// Covers transfers that fail without an HTTP status. StartDownload still returns true for them,
// even for a URL that cannot be fetched, and the failure shows only in GetError once the download
// has finished.
TEST_F(HttpTest, DownloadThreadReportsFailedTransfers) {
    struct Case {
        std::string url;
        std::string data;
    } cases[] = {
        {Url("/truncated"), std::string(100, 'x')},  // what arrived is kept
        {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/f.txt", ""},
        {Url("/files/a\r\nX-Injected: 1"), ""},
        {"gopher://127.0.0.1/f", ""},
    };
    CDownloadThread download;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Run(download, c.url);
        EXPECT_TRUE(download.IsFinished());
        // Progress reaches 100 on failure too, so a caller has to look at GetError to tell success
        // from failure.
        EXPECT_EQ(download.GetProgress(), 100);
        EXPECT_NE(download.GetError(), "");
        // The "HTTP Error" text is kept for answers that carried a status; a broken transfer must
        // word its error differently.
        EXPECT_EQ(download.GetError().find("HTTP Error"), std::string::npos);
        EXPECT_EQ(download.GetData(), c.data);
        download.CancelDownload();
    }
}

TEST_F(HttpTest, DownloadThreadShowsHalfWhileLengthIsUnknown) {
    CDownloadThread download;
    ASSERT_TRUE(download.StartDownload(Url("/hold/a")));
    // The server sends one piece and then waits for the token, so the data has to be readable
    // while the download is still running.
    ASSERT_TRUE(WaitFor([&] { return download.GetData() == "first piece;"; }));
    EXPECT_TRUE(download.IsRunning());
    EXPECT_FALSE(download.IsFinished());
    // No total length is known here, so no true percentage exists; 50 stands for "under way" until
    // the end sets 100.
    EXPECT_EQ(download.GetProgress(), 50);

    // A second start while this one runs changes nothing.
    EXPECT_FALSE(download.StartDownload(Url("/files/other.txt")));
    EXPECT_EQ(download.GetUrl(), Url("/hold/a"));

    Release("a");
    ASSERT_TRUE(WaitFor([&] { return !download.IsRunning(); }));
    EXPECT_EQ(download.GetProgress(), 100);
    EXPECT_EQ(download.GetError(), "");
    EXPECT_EQ(download.GetData(), "first piece;second piece");
}

// Nobody releases this token, so the transfer cannot complete by itself and only the cancel can
// end it.
TEST_F(HttpTest, DownloadThreadCancelsPromptly) {
    CDownloadThread download;
    ASSERT_TRUE(download.StartDownload(Url("/hold/never")));
    ASSERT_TRUE(WaitFor([&] { return !download.GetData().empty(); }));

    auto start = std::chrono::steady_clock::now();
    download.CancelDownload();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // Checked without any waiting: the download must already have stopped when CancelDownload
    // returns.
    EXPECT_FALSE(download.IsRunning());
    // A cancelled download is neither running nor finished, and its URL, error and data are all
    // cleared.
    EXPECT_FALSE(download.IsFinished());
    EXPECT_EQ(download.GetProgress(), 0);
    EXPECT_EQ(download.GetUrl(), "");
    EXPECT_EQ(download.GetError(), "");
    EXPECT_EQ(download.GetData(), "");

    // Ready for the next one.
    Run(download, Url("/files/next.txt"));
    EXPECT_EQ(download.GetData(), "file:next.txt");
}

TEST_F(HttpTest, DownloadThreadRefusesBodiesBeyondItsLimit) {
    CDownloadThread download;
    Run(download, Url("/endless"), 60s);  // 64 MiB: slow under sanitizers
    EXPECT_NE(download.GetError().find("larger than 64 MiB"), std::string::npos) << download.GetError();
    // The body never ends, so the download has to stop itself. What it keeps may fill the limit
    // exactly but must not pass it.
    EXPECT_LE(download.GetData().size(), CDownloadThread::kMaxDataBytes);
}

// The completion callback runs from the loop, after the state has changed to finished. It may call
// CancelDownload on its own download, but has to copy the data first because the cancel clears it.
TEST_F(HttpTest, DownloadThreadPostsCompletionToTheLoop) {
    platform::PollEventLoop loop;
    CDownloadThread download;
    std::string seen;
    ASSERT_TRUE(download.StartDownload(Url("/files/done.txt"), &loop, [&] {
        EXPECT_FALSE(download.IsRunning());
        EXPECT_TRUE(download.IsFinished());
        seen = download.GetData();
        download.CancelDownload();
        loop.Quit();
    }));
    // A watchdog: if the callback never comes, Run returns 1 after ten seconds instead of blocking
    // the test for good.
    loop.AddTimer(10000, [&] { loop.Quit(1); });
    EXPECT_EQ(loop.Run(), 0);
    EXPECT_EQ(seen, "file:done.txt");

    // A completion that arrives after its download was cancelled is dropped.
    bool called = false;
    ASSERT_TRUE(download.StartDownload(Url("/files/late.txt"), &loop, [&] { called = true; }));
    // The loop is not stepped while waiting, so the completion is still queued when the cancel
    // comes. RunOnce(0) then gives it its chance to run.
    ASSERT_TRUE(WaitFor([&] { return !download.IsRunning(); }));
    download.CancelDownload();
    loop.RunOnce(0);
    EXPECT_FALSE(called);
}

// --- CHttpClient ------------------------------------------------------------

TEST(HttpClientTest, SplitsUrls) {
    // The path splits at its last slash: "/a/b/f.cfg" gives directory "/a/b" and file "f.cfg". A
    // file directly under the root has an empty directory, the port stays part of the host, and a
    // query stays part of the file name.
    struct Case {
        const char* url;
        bool ok;
        const char* scheme;
        const char* host;
        const char* directory;
        const char* file;
    } cases[] = {
        {"http://h/a/b/f.cfg", true, "http", "h", "/a/b", "f.cfg"},
        {"http://h:8080/f.cfg", true, "http", "h:8080", "", "f.cfg"},
        {"http://h/a/", true, "http", "h", "/a", ""},
        {"http://h/", true, "http", "h", "", ""},
        {"https://h/a/f?x=1", true, "https", "h", "/a", "f?x=1"},
        {"http://h", false, "", "", "", ""},       // no "/" after the host
        {"http:///f.cfg", false, "", "", "", ""},  // no host
        {"h/a/f.cfg", false, "", "", "", ""},      // no "://"
        {"http:/h/f", false, "", "", "", ""},
        {"nothing", false, "", "", "", ""},
        {"", false, "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        CHttpClient client;
        EXPECT_EQ(client.ParseUrl(c.url), c.ok);
        // When parsing fails, all four parts have to be empty, so that no half-parsed URL can be
        // used.
        EXPECT_EQ(client.GetScheme(), c.scheme);
        EXPECT_EQ(client.GetHost(), c.host);
        EXPECT_EQ(client.GetDirectory(), c.directory);
        EXPECT_EQ(client.GetFile(), c.file);
        EXPECT_EQ(client.SetUrl(c.url), c.ok);
        EXPECT_EQ(client.GetError().empty(), c.ok);
    }
}

// A line break inside a URL would end the request line early and turn the rest into a header of
// its own, so such bytes are refused instead of being passed on.
TEST(HttpClientTest, RefusesControlBytesInUrls) {
    for (const char* url : {"http://h/a\r\nX-Injected: 1/f", "http://h/f\n", "http://h/\tf", "http://h/f\x7f"}) {
        SCOPED_TRACE(url);
        CHttpClient client;
        EXPECT_FALSE(client.SetUrl(url));
        EXPECT_EQ(client.GetError(), "The URL holds a control character");
        TempDir dir;
        EXPECT_FALSE(client.Download(url, (dir / "f").string()));
        // The refusal has to come before the target is created, or an empty file would be left
        // behind.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

TEST_F(HttpTest, ClientSavesBodies) {
    struct Case {
        const char* path;
        const char* body;
    } cases[] = {
        {"/files/a/b/f.cfg", "file:a/b/f.cfg"},
        {"/chunked", "alpha-beta-gamma"},
        {"/longheader", "after a long header"},
        {"/redirect/r.cfg", "file:r.cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TempDir dir;
        // The target exists beforehand, so a successful download has to replace it and not append
        // to it.
        WriteFile(dir / "target", "old");
        CHttpClient client;
        EXPECT_TRUE(client.Download(Url(c.path), (dir / "target").string())) << client.GetError();
        EXPECT_EQ(client.GetError(), "");
        EXPECT_EQ(client.GetHost(), "127.0.0.1:" + std::to_string(peer_->Port()));
        EXPECT_EQ(ReadFile(dir / "target"), c.body);
        // Counts the folder's entries; more than one would mean that a temporary file was left
        // next to the target.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    }
}

// Without a target path the file takes the last part of the URL and lands in the current
// directory. The "sub" folder of the URL is not recreated.
TEST_F(HttpTest, ClientNamesTheFileAfterTheUrl) {
    TempDir dir;
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    CHttpClient client;
    bool ok = client.Download(Url("/files/sub/update.cfg"));
    // The working directory belongs to the whole process, so it is put back before the checks and
    // before the temporary folder goes away.
    std::filesystem::current_path(previous);
    EXPECT_TRUE(ok) << client.GetError();
    EXPECT_EQ(ReadFile(dir / "update.cfg"), "file:sub/update.cfg");
}

// A failed download must leave the target as it was. The truncated case matters most: part of a
// body has arrived by then, and it may not reach the old file.
TEST_F(HttpTest, ClientFailureKeepsTheOldFile) {
    struct Case {
        std::string url;
        std::string error;  // a part of the error text
    } cases[] = {
        {Url("/missing/f.cfg"), "HTTP Error: 404"},
        {Url("/empty404"), "HTTP Error: 404"},
        {Url("/truncated"), "transfer closed"},
        {Url("/stall"), "too slow"},
        {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/f.cfg", "onnect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        TempDir dir;
        WriteFile(dir / "target", "old");
        CHttpClient client;
        client.SetTimeouts(5000, 1);
        EXPECT_FALSE(client.Download(c.url, (dir / "target").string()));
        // Only a fragment is compared, so "onnect" matches the word with either a capital or a
        // small c.
        EXPECT_NE(client.GetError().find(c.error), std::string::npos) << client.GetError();
        EXPECT_EQ(ReadFile(dir / "target"), "old");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    }
}

TEST_F(HttpTest, ClientRefusesFileNamesThatLeaveTheFolder) {
    TempDir dir;
    auto previous = std::filesystem::current_path();
    // Works from inside the temporary folder, so a file saved by mistake under the current
    // directory would show up in the final check.
    std::filesystem::current_path(dir.path());
    // The last part of these URLs is empty, a dot name, or holds backslashes, which some systems
    // read as folder separators.
    for (const char* path : {"/files/", "/files/.", "/files/..", "/files/a\\..\\..\\x.cfg"}) {
        SCOPED_TRACE(path);
        CHttpClient client;
        EXPECT_FALSE(client.Download(Url(path)));
        EXPECT_NE(client.GetError().find("no file to save"), std::string::npos) << client.GetError();
    }
    // The loop uses only EXPECT checks, which do not leave the test, so a failed check still gets
    // to this restore.
    std::filesystem::current_path(previous);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(HttpClientTest, ReportsAFileThatCannotBeCreated) {
    TempDir dir;
    CHttpClient client;
    // The folders in between do not exist. The expected error speaks of the file, so this failure
    // has to be reported ahead of the refused or failed connection.
    EXPECT_FALSE(client.Download("http://127.0.0.1:1/f.cfg", (dir / "no" / "such" / "f.cfg").string()));
    EXPECT_NE(client.GetError().find("Cannot create"), std::string::npos) << client.GetError();
}

}  // namespace
