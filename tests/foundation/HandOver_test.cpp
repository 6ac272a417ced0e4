/*
 * Exercises how a second start passes a link, a list file or a folder to the instance already
 * running, over a Unix socket. The message format is tested first on plain byte strings. The
 * socket tests run a HandOverListener on an event loop in a thread of its own and call
 * PassToRunningInstance from outside it, whose result follows the answer of the handler. What the
 * handlers record is shared without a lock, so it is read only after the loop has quit and its
 * thread is joined.
 */
#include "foundation/net/HandOver.h"

#include "platform/PollEventLoop.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::string_literals;

TEST(HandOver, MessageReaderTakesWholeMessagesAndRefusesMalformedOnes) {
    const std::string longest(kMaxHandOverText, 'x');
    // A message is a kind byte, a text that is not empty and a closing null. Without the null the
    // reader asks for more, until the text is one character over the limit: then it is bad at
    // once, so a peer cannot make it collect without end. A byte after the null is bad too. The
    // `s` suffix keeps the nulls that a plain literal would lose.
    const struct {
        std::string bytes;
        HandOverRead result;
        HandOverKind kind;
        std::string text;
    } cases[] = {
        {"\x01qvox://1.2.3.4:27960/\0"s, HandOverRead::Done, HandOverKind::Link, "qvox://1.2.3.4:27960/"},
        {"\x02/home/u/My Lists/a.sl28\0"s, HandOverRead::Done, HandOverKind::ListFile, "/home/u/My Lists/a.sl28"},
        {"\x01" + longest + "\0"s, HandOverRead::Done, HandOverKind::Link, longest},
        {"", HandOverRead::NeedsMore, {}, ""},
        {"\x01", HandOverRead::NeedsMore, {}, ""},
        {"\x02/home/u/a.sl", HandOverRead::NeedsMore, {}, ""},
        {"\x01" + longest, HandOverRead::NeedsMore, {}, ""},
        {"\x01" + longest + "x", HandOverRead::Bad, {}, ""},
        {"\x01" + longest + "x\0"s, HandOverRead::Bad, {}, ""},
        {"\x00qvox://a\0"s, HandOverRead::Bad, {}, ""},
        {"\x03/home/u/.local/share/qvox\0"s, HandOverRead::Done, HandOverKind::Show, "/home/u/.local/share/qvox"},
        {"\x04qvox://a\0"s, HandOverRead::Bad, {}, ""},
        {"\x01\0"s, HandOverRead::Bad, {}, ""},
        {"\x01qvox://a\0\x02"s, HandOverRead::Bad, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 40));
        HandOverMessage message;
        std::string error;
        ASSERT_EQ(ReadHandOverMessage(c.bytes, message, &error), c.result);
        if (c.result == HandOverRead::Bad) {
            EXPECT_FALSE(error.empty());
        }
        if (c.result != HandOverRead::Done) continue;
        EXPECT_EQ(message.kind, c.kind);
        EXPECT_EQ(message.text, c.text);
        // Encoding what was read has to give back the same bytes, which ties the two directions
        // together.
        EXPECT_EQ(EncodeHandOverMessage(c.kind, c.text), c.bytes);
    }
    // An empty string means that the text cannot be sent. It is empty, one over the limit, or
    // holds a null that would end the message early.
    EXPECT_EQ(EncodeHandOverMessage(HandOverKind::Link, ""), "");
    EXPECT_EQ(EncodeHandOverMessage(HandOverKind::Link, longest + "x"), "");
    EXPECT_EQ(EncodeHandOverMessage(HandOverKind::Link, "a\0b"s), "");
}

// A running instance: a listener on a loop of its own thread.
class RunningInstance {
public:
    // Handlers run on the loop's thread and record what they get before they answer, so a refused
    // list still appears in `files`.
    explicit RunningInstance(std::filesystem::path path, bool acceptLists = true, int idleMs = 5'000)
        : listener_(loop_,
                    {[this](const std::string& link) {
                         links.push_back(link);
                         return true;
                     },
                     [this, acceptLists](const std::string& file) {
                         files.push_back(file);
                         return acceptLists;
                     },
                     [this](const std::string& folder) {
                         shown.push_back(folder);
                         return true;
                     }},
                    idleMs) {
        std::string error;
        // Listens before the thread starts, so `listening` and `error` are settled once the
        // constructor returns and can be read without waiting.
        listening = listener_.Listen(path, &error);
        this->error = error;
        thread_ = std::thread([this] { loop_.Run(); });
    }
    // A std::thread destroyed while joinable ends the program, so the loop is stopped here if the
    // test has not done it.
    ~RunningInstance() { Stop(); }
    // After Stop the lists may be read.
    void Stop() {
        // Lets the destructor call Stop again after a test has already done so.
        if (!thread_.joinable()) return;
        // Quit is posted so that it runs on the loop's own thread, after the work already under
        // way there.
        loop_.Post([this] { loop_.Quit(); });
        thread_.join();
    }

    bool listening = false;
    std::string error;
    std::vector<std::string> links, files, shown;

private:
    // Declared before the listener, which is built on it: the loop is made first and destroyed
    // last.
    platform::PollEventLoop loop_;
    HandOverListener listener_;
    std::thread thread_;
};

TEST(HandOver, SecondStartHandsLinksAndListsToTheRunningInstance) {
    testsupport::TempDir dir;
    // Neither "run" nor "qvox" exists yet. Listen has to create them, and the folder of the socket
    // must be open to its owner only.
    const auto path = dir / "run" / "qvox" / "handover.sock";
    {
        RunningInstance first(path, /*acceptLists=*/false);
        ASSERT_TRUE(first.listening) << first.error;
        struct stat info {};
        ASSERT_EQ(stat(path.parent_path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);

        EXPECT_TRUE(PassToRunningInstance(path, HandOverKind::Link, "qvox://10.0.0.1:27015/"));
        EXPECT_FALSE(PassToRunningInstance(path, HandOverKind::ListFile, "/lists/a.sl28"))
            << "the running instance refused it";
        EXPECT_TRUE(PassToRunningInstance(path, HandOverKind::Show, "/home/u/qvox"));
        EXPECT_FALSE(PassToRunningInstance(path, HandOverKind::Link, std::string(kMaxHandOverText + 1, 'x')))
            << "too long to send: this instance keeps it";

        // Uses the path of an instance that still answers, so Listen has to fail and leave the
        // first one in place.
        RunningInstance second(path);
        EXPECT_FALSE(second.listening) << "a live listener is not replaced";
        // Joins the loop's thread, which makes it possible to read the three lists below.
        first.Stop();
        EXPECT_EQ(first.links, std::vector<std::string>{"qvox://10.0.0.1:27015/"});
        EXPECT_EQ(first.files, std::vector<std::string>{"/lists/a.sl28"});
        EXPECT_EQ(first.shown, std::vector<std::string>{"/home/u/qvox"});
    }
    EXPECT_FALSE(std::filesystem::exists(path)) << "the listener removes its socket";
    EXPECT_FALSE(PassToRunningInstance(path, HandOverKind::Link, "qvox://10.0.0.1:27015/", 1'000));

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    // An instance that is stuck: the second start gives up after its
    // time-out, and the socket is not taken from it.
    {
        // This socket listens but nobody accepts. The system still completes the connection from
        // its queue, so only the 200 ms time-out ends the wait for an answer.
        const int stuck = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(bind(stuck, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(stuck, 4), 0);
        EXPECT_FALSE(PassToRunningInstance(path, HandOverKind::Link, "qvox://a/", 200));
        RunningInstance other(path);
        EXPECT_FALSE(other.listening);
        close(stuck);
        // Closing a socket does not remove its file, and the bind further down would fail while
        // the file is still there.
        unlink(path.c_str());
    }
    // A socket file left by an instance that was killed is taken over.
    {
        const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The file stays on disk with nobody behind it, so a connection is refused. That is how a
        // dead instance differs from the stuck one above, where connecting works.
        close(stale);
        EXPECT_FALSE(PassToRunningInstance(path, HandOverKind::Link, "qvox://a/", 1'000));
        RunningInstance third(path);
        ASSERT_TRUE(third.listening) << third.error;
        EXPECT_TRUE(PassToRunningInstance(path, HandOverKind::Link, "qvox://a/"));
    }
}

TEST(HandOver, SilentOrForeignPeersGetNothing) {
    testsupport::TempDir dir;
    const auto path = dir / "qvox" / "handover.sock";
    RunningInstance instance(path, true, /*idleMs=*/100);
    ASSERT_TRUE(instance.listening) << instance.error;

    // Returns a connected descriptor, or -1 after closing the one that could not connect.
    auto connectTo = [&] {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        return connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? fd : (close(fd), -1);
    };

    // Half a message, then silence: closed after the idle time-out, no reply.
    const int silent = connectTo();
    ASSERT_GE(silent, 0);
    // Seven bytes are the kind and "qvox:/", with no closing null, so the instance keeps waiting
    // for the rest.
    ASSERT_EQ(write(silent, "\x01qvox://", 7), 7);
    char reply = 9;
    // Blocks until the instance closes the connection or answers, so it is the 100 ms idle
    // time-out that lets the test go on.
    const ssize_t got = read(silent, &reply, 1);
    EXPECT_TRUE(got == 0 || (got == 1 && reply == 0));
    close(silent);

    // Another user reaching the socket (the folder opened up for the test).
    if (geteuid() == 0) {
        // Opens both folders and the socket to everyone, so file permissions no longer stop the
        // other user and the refusal has to come from the instance.
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(chmod(path.parent_path().c_str(), 0755), 0);
        ASSERT_EQ(chmod(path.c_str(), 0777), 0);
        // Run in a child because the change of user cannot be undone. 0 means that the link was
        // not accepted, 1 that it was, 2 that switching failed and 3 that the socket was out of
        // reach; the last two fail the test as well, since nothing would have been tried.
        const int status = testsupport::RunInChild([&] {
            // The instance may close first under load: a write must fail, not kill.
            signal(SIGPIPE, SIG_IGN);
            // The group goes first: once the user is changed, the process may no longer change its
            // group.
            if (setgid(65534) != 0 || setuid(65534) != 0) return 2;
            const int fd = connectTo();
            if (fd < 0) return 3;
            const std::string message = EncodeHandOverMessage(HandOverKind::Link, "qvox://evil/");
            if (write(fd, message.data(), message.size()) != ssize_t(message.size())) return 0;
            char answer = 9;
            return read(fd, &answer, 1) == 1 && answer == 1 ? 1 : 0;
        });
        EXPECT_EQ(status, 0);
    }
    instance.Stop();
    EXPECT_TRUE(instance.links.empty());
}

TEST(HandOver, AHandlerThatRunsANestedLoopKeepsItsConnection) {
    // A handler that shows a box runs the loop; meanwhile the idle time-out
    // passes and another second start hands over its link.
    testsupport::TempDir dir;
    const auto path = dir / "qvox" / "handover.sock";
    platform::PollEventLoop loop;
    std::vector<std::string> links;
    bool nested = false;
    HandOverListener listener(loop,
                              {[&](const std::string& link) {
                                   links.push_back(link);
                                   // Only the first link runs the nested loop. The second arrives
                                   // inside it and is answered at once.
                                   if (!nested) {
                                       nested = true;
                                       // 400 ms is well past the idle time-out of 50 ms, so the
                                       // first connection would be closed before its answer if the
                                       // time-out still counted while its handler runs.
                                       const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
                                       while (std::chrono::steady_clock::now() < end) loop.RunOnce(10);
                                   }
                                   return true;
                               },
                               {},
                               {}},
                              /*idleTimeoutMs=*/50);
    ASSERT_TRUE(listener.Listen(path));
    std::thread loopThread([&] { loop.Run(); });
    // The call waits for the answer, which comes only after the nested loop, so it needs a thread
    // of its own while this one sends the second link.
    auto first = std::async(std::launch::async, [&] { return PassToRunningInstance(path, HandOverKind::Link, "qvox://a/"); });
    // Gives the first link time to reach its handler, so that the second one falls into the 400 ms
    // of the nested loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(PassToRunningInstance(path, HandOverKind::Link, "qvox://b/"));
    EXPECT_TRUE(first.get());
    // The join also has to come before `links` is read and before the listener and the loop are
    // destroyed.
    loop.Post([&] { loop.Quit(); });
    loopThread.join();
    EXPECT_EQ(links, (std::vector<std::string>{"qvox://a/", "qvox://b/"}));
}

// One folder gives one socket however it is spelled; another folder another.
TEST(HandOver, AWorkingFolderHasOneSocketWhateverItsSpelling) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "home" / "sub");
    std::filesystem::create_directory(dir / "other");
    std::filesystem::create_directory_symlink(dir / "home", dir / "link");
    const std::filesystem::path run = dir / "run";
    // `run` is not created in this test: the function works out a path and does not need the
    // folder to exist.
    const auto socket = FolderHandOverSocketPath(run, dir / "home");
    EXPECT_EQ(socket.parent_path(), run);
    // Only the length is compared: "folder-", 16 characters and ".sock" make 28, whatever the
    // characters are.
    EXPECT_EQ(socket.filename().string().size(), std::string("folder-0123456789abcdef.sock").size());
    // A final slash, a way through "sub" and back, a leading dot and a link all mean "home". The
    // link cannot be told from the text, so the folder has to be looked up on disk.
    for (const char* same : {"home/", "home/sub/..", "./home", "link"})
        EXPECT_EQ(FolderHandOverSocketPath(run, dir / same), socket) << same;
    EXPECT_NE(FolderHandOverSocketPath(run, dir / "other"), socket);
}

}  // namespace
