/*
 * Runs scripted fake messengers as child processes and checks that look-ups, sends and posts reach
 * them through sockets in one folder. The fixture gives a test its own folder and a MessageWindows
 * on it. A JSON script tells a peer which windows to offer and how to react, and the peer reports
 * the requests it got, line by line, for the test to compare. A window handle joins a program's
 * process id with a window id local to that program. The last two tests need no peer: they check
 * the frame format and the in-memory FakeWindowSystem.
 */
#include "platform/MessageWindows.h"

#include "platform/MessageWindowFrames.h"
#include "support/FakeWindowSystem.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

using namespace platform;
using testsupport::PythonPeer;

namespace {

namespace fs = std::filesystem;

// Two messengers: A with a main window, a dialog on top holding an edit box
// (control 1043) and a button, B with a main window between them.
constexpr const char* kMessengerA = R"({"windows": [
    {"id": 1, "class": "Miranda", "title": "Miranda IM", "stamp": 10},
    {"id": 2, "class": "#32770", "title": "Status - A", "stamp": 30},
    {"id": 3, "parent": 2, "class": "Edit", "control": 1043},
    {"id": 4, "parent": 2, "class": "Button", "title": "OK", "control": 1},
    {"id": 5, "parent": 1, "class": "Edit", "control": 1043}],
  "reactions": [
    {"window": 1, "message": 273, "wparam": 40073, "result": 42,
     "create": [{"id": 7, "class": "#32770", "title": "Change Away Message"},
                {"id": 8, "parent": 7, "class": "Edit"}]},
    {"window": 1, "message": 273, "wparam": 40072, "close": [2]},
    {"window": 1, "message": 273, "wparam": 99, "never": true},
    {"window": 1, "message": 273, "wparam": 98, "delay_ms": 50, "result": 7}]})";
// Ids are local to a program, so both scripts use 1 and 2. Merged by falling stamp, the top-level
// windows are A2 (30), B1 (20), A1 (10), B2 (5), the order the look-up test expects.
constexpr const char* kMessengerB = R"({"windows": [
    {"id": 1, "class": "Miranda", "title": "Miranda IM", "stamp": 20},
    {"id": 2, "class": "SkypeWindowClass", "title": "", "stamp": 5}]})";

// Members are built in the order declared, so temp must come before folder, and folder before
// windows. The peers are locals of the tests and are gone before these members are destroyed.
class MessageWindowsTest : public ::testing::Test {
protected:
    std::unique_ptr<PythonPeer> Start(const std::string& script) {
        auto peer = std::make_unique<PythonPeer>("fake_messenger.py", std::vector<std::string>{folder.string(), script});
        EXPECT_GT(peer->Port(), 0) << "fake messenger did not start";
        return peer;
    }
    // Port() here holds the peer's process id, not a network port: the tests below compare it with
    // window owners.
    static WindowHandle Window(const PythonPeer& peer, uint32_t id) { return MakeWindowHandle(peer.Port(), id); }

    testsupport::TempDir temp;
    fs::path folder = temp / "msgwin";
    MessageWindows windows{folder, 200};
};

TEST_F(MessageWindowsTest, FindsWindowsOfTwoProgramsInZOrder) {
    const auto a = Start(kMessengerA);
    const auto b = Start(kMessengerB);

    std::vector<WindowHandle> topLevels;
    for (const WindowRecord& w : windows.ListWindows())
        if (!w.parent) topLevels.push_back(w.handle);
    EXPECT_EQ(topLevels, (std::vector<WindowHandle>{Window(*a, 2), Window(*b, 1), Window(*a, 1), Window(*b, 2)}));

    // The newest "Miranda" first, then the next one after it in z order.
    EXPECT_EQ(windows.FindWindow("miranda", kAnyWindow), Window(*b, 1));
    EXPECT_EQ(windows.FindWindowEx(0, Window(*b, 1), "Miranda", "Miranda IM"), Window(*a, 1));
    EXPECT_EQ(windows.FindWindowEx(0, Window(*a, 1), "Miranda", kAnyWindow), 0u);
    EXPECT_EQ(windows.FindWindow(kAnyWindow, "Nobody"), 0u);

    // Children: only those of the parent asked for, in their program's order.
    EXPECT_EQ(windows.FindWindowEx(Window(*a, 2), 0, kAnyWindow, kAnyWindow), Window(*a, 3));
    EXPECT_EQ(windows.FindWindowEx(Window(*a, 2), Window(*a, 3), kAnyWindow, kAnyWindow), Window(*a, 4));
    EXPECT_EQ(windows.FindWindowEx(Window(*a, 2), Window(*a, 4), kAnyWindow, kAnyWindow), 0u);
    EXPECT_EQ(windows.FindWindowEx(Window(*a, 2), 0, "Button", "OK"), Window(*a, 4));
    // Control 1043 also exists in window 5, under window 1, so the search has to stay within the
    // parent.
    EXPECT_EQ(windows.GetDlgItem(Window(*a, 2), 1043), Window(*a, 3));
    EXPECT_EQ(windows.GetDlgItem(Window(*a, 2), 1044), 0u);

    EXPECT_EQ(windows.GetWindowThreadProcessId(Window(*a, 1)), a->Port());
    // Program B runs but has no window 9: the owner is 0, and the text asked for below is nullopt,
    // which keeps a missing window apart from an empty title.
    EXPECT_EQ(windows.GetWindowThreadProcessId(Window(*b, 9)), 0);
    EXPECT_EQ(windows.GetWindowText(Window(*a, 2)), "Status - A");
    EXPECT_EQ(windows.GetWindowText(Window(*b, 9)), std::nullopt);
}

TEST_F(MessageWindowsTest, SendAnswersOrTimesOut) {
    const auto a = Start(kMessengerA);

    EXPECT_EQ(windows.SendMessage(Window(*a, 1), WM_COMMAND, 40073, LParam::Number(0)), 42);
    EXPECT_EQ(a->ReadLine(), "send 1 273 40073 0");
    // No reaction matches WM_SETTEXT (12); the fake then answers 0, which still counts as an
    // answer. It reports the line break in the text as a backslash and n, so one request stays one
    // line.
    EXPECT_EQ(windows.SendMessage(Window(*a, 3), WM_SETTEXT, 0, LParam::Text("gone\nplaying")), 0);
    EXPECT_EQ(a->ReadLine(), "send 3 12 0 text:gone\\nplaying");
    EXPECT_EQ(windows.SendMessage(Window(*a, 2), WM_COMMAND, 1047, LParam::Window(Window(*a, 4))), 0);
    EXPECT_EQ(a->ReadLine(), "send 2 273 1047 win:4");
    // Late, but within the time-out.
    EXPECT_EQ(windows.SendMessage(Window(*a, 1), WM_COMMAND, 98, LParam::Number(0)), 7);
    EXPECT_EQ(a->ReadLine(), "send 1 273 98 0");

    // A window that does not exist, and a program that never answers, fail
    // like a missing window; the program is asked afresh afterwards.
    EXPECT_EQ(windows.SendMessage(Window(*a, 9), WM_COMMAND, 1, LParam::Number(0)), std::nullopt);
    // The reaction for 99 is marked never, so this call ends by its time-out. The 42 on the next
    // line shows that the unanswered request does not spoil a later one.
    EXPECT_EQ(windows.SendMessage(Window(*a, 1), WM_COMMAND, 99, LParam::Number(0)), std::nullopt);
    EXPECT_EQ(windows.SendMessage(Window(*a, 1), WM_COMMAND, 40073, LParam::Number(0)), 42);
    // No program at all.
    EXPECT_EQ(windows.SendMessage(MakeWindowHandle(a->Port() + 1, 1), WM_COMMAND, 1, LParam::Number(0)),
              std::nullopt);
    EXPECT_EQ(windows.SendMessage(0, WM_COMMAND, 1, LParam::Number(0)), std::nullopt);
}

TEST_F(MessageWindowsTest, PostsArriveInOrderSent) {
    const auto a = Start(kMessengerA);
    std::vector<std::string> expected;
    for (uint64_t key : {VK_UP, VK_UP, VK_RIGHT, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}) {
        ASSERT_TRUE(windows.PostMessage(Window(*a, 1), WM_KEYDOWN, key, LParam::Number(0)));
        expected.push_back("post 1 256 " + std::to_string(key) + " 0");
    }
    // A show request goes between the keys and the close, so the order has to hold across kinds of
    // request and not just among posts.
    ASSERT_TRUE(windows.ShowWindowAsync(Window(*a, 1), SW_HIDE));
    expected.push_back("show 1 0");
    ASSERT_TRUE(windows.PostMessage(Window(*a, 1), WM_CLOSE, 0, LParam::Number(0)));
    expected.push_back("post 1 16 0 0");
    for (const std::string& line : expected) EXPECT_EQ(a->ReadLine(), line);

    const auto records = windows.ListWindows();
    const auto main = std::find_if(records.begin(), records.end(), [&](auto& w) { return w.handle == Window(*a, 1); });
    ASSERT_NE(main, records.end());
    EXPECT_EQ(main->showState, SW_HIDE);
    EXPECT_FALSE(windows.PostMessage(MakeWindowHandle(a->Port() + 1, 1), WM_CLOSE, 0, LParam::Number(0)));
}

TEST_F(MessageWindowsTest, WindowsChangedDuringASendAreSeenByTheNextLookUp) {
    const auto a = Start(kMessengerA);
    // This look-up comes before the dialog exists, so a window list kept from here and used again
    // would make the checks below fail.
    ASSERT_EQ(windows.FindWindow(kAnyWindow, "Change Away Message"), 0u);
    // The reaction adds dialog 7 with edit box 8. Window 2 has class #32770 as well, so the search
    // by class below tells which of the two is on top.
    ASSERT_EQ(windows.SendMessage(Window(*a, 1), WM_COMMAND, 40073, LParam::Number(0)), 42);
    // The new dialog is the newest window: first in z order.
    EXPECT_EQ(windows.FindWindow("#32770", kAnyWindow), Window(*a, 7));
    EXPECT_EQ(windows.FindWindowEx(Window(*a, 7), 0, "Edit", kAnyWindow), Window(*a, 8));

    // The script names no result for 40072. ASSERT_TRUE asks whether there was an answer at all,
    // so an answer of 0 passes.
    ASSERT_TRUE(windows.SendMessage(Window(*a, 1), WM_COMMAND, 40072, LParam::Number(0)));
    EXPECT_EQ(windows.FindWindow(kAnyWindow, "Status - A"), 0u);
    EXPECT_EQ(windows.GetDlgItem(Window(*a, 2), 1043), 0u);
}

TEST_F(MessageWindowsTest, MalformedOrOversizedListLeavesOnlyThatProgramOut) {
    const auto good = Start(kMessengerB);
    struct Case {
        const char* what;
        const char* hex;
    };
    // A frame starts with its length in four bytes, low byte first, not counting those four.
    // 70110100 is 70000, above 65536. A list of one window as written here takes 33 bytes
    // (21000000), so the cases with a bad id or parent have a correct length and must fail on
    // their content, while 22000000 covers one byte too many.
    const Case cases[] = {
        {"above 64 KiB", "70110100 01"},
        {"empty frame", "00000000"},
        {"answer of another type", "09000000 02 01 0000000000000000"},
        {"count beyond the bytes", "05000000 01 ffffffff"},
        {"window cut short", "0d000000 01 01000000 01000000 00000000"},
        {"window id 0", "21000000 01 01000000 00000000 00000000 00000000 01000000 0000000000000000 0000 0000"},
        {"parent not listed", "21000000 01 01000000 01000000 05000000 00000000 01000000 0000000000000000 0000 0000"},
        {"bytes left over", "22000000 01 01000000 01000000 00000000 00000000 01000000 0000000000000000 0000 0000 00"},
        {"answer cut short", "40000000 01 01000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bad = Start(std::string(R"({"list_raw": ")") + c.hex + "\"}");
        std::vector<pid_t> owners;
        for (const WindowRecord& w : windows.ListWindows()) owners.push_back(w.owner);
        // The good program has two windows, so its process id appears twice; a window taken from
        // the bad list would add an entry.
        EXPECT_EQ(owners, (std::vector<pid_t>{good->Port(), good->Port()}));
        EXPECT_EQ(windows.FindWindow("Miranda", kAnyWindow), Window(*good, 1));
    }
}

TEST_F(MessageWindowsTest, SocketOfAnEndedProgramIsRemoved) {
    const auto a = Start(kMessengerB);
    // A pid that has just ended, with the socket it left behind.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    // Until it is reaped, an ended child still holds its pid and would look alive to a check by
    // pid.
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const fs::path stale = folder / (std::to_string(child) + ".sock");
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, stale.c_str(), sizeof address.sun_path - 1);
    // bind creates the socket file, and closing the descriptor does not remove it, so a socket
    // without a listener stays behind.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
    testsupport::WriteFile(folder / "notes.txt", "not a socket");

    EXPECT_EQ(windows.FindWindow("Miranda", kAnyWindow), Window(*a, 1));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
}

TEST_F(MessageWindowsTest, FolderOpenToOthersIsNotRead) {
    const auto a = Start(kMessengerB);
    // Finding the window first proves that the peer works, so the zero below comes from the
    // changed permissions.
    ASSERT_NE(windows.FindWindow("Miranda", kAnyWindow), 0u);
    fs::permissions(folder, fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
    // A new object, so nothing that windows learned while the folder was private can play a part.
    MessageWindows fresh(folder, 200);
    EXPECT_EQ(fresh.FindWindow("Miranda", kAnyWindow), 0u);
    EXPECT_EQ(fresh.SendMessage(Window(*a, 1), WM_COMMAND, 1, LParam::Number(0)), std::nullopt);
}

TEST_F(MessageWindowsTest, WindowsOfAnotherUserAreNeverListed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a program as another user";
    // Debian's python3: one under a user's home may be closed to uid 65534.
    std::string version;
    if (testsupport::RunProgram({"setpriv", "--version"}, &version) != 0 || access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "setpriv or /usr/bin/python3 missing";
    const auto own = Start(kMessengerB);

    // The other user's program listens in a folder of its own; its socket is
    // then moved into ours and given to us, so only the peer check can tell.
    std::string pattern = "/tmp/qvox-other-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path otherFolder = pattern;
    // mkdtemp makes the folder for its owner alone (0700), so without this the peer could not
    // create its socket there.
    ASSERT_EQ(chown(otherFolder.c_str(), 65534, 65534), 0);
    // The checkout may sit in a folder that uid 65534 cannot enter: it runs a copy.
    const fs::path script = otherFolder / "fake_messenger.py";
    fs::copy_file(testsupport::SourceDir() / "tests/peers/fake_messenger.py", script);
    fs::permissions(script, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    {
        testsupport::PeerProcess other("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                                   "/usr/bin/python3", script.string(), otherFolder.string(),
                                                   kMessengerA});
        const std::string pid = other.ReadLine();
        ASSERT_FALSE(pid.empty()) << "the fake messenger did not start as uid 65534";
        const fs::path moved = folder / (pid + ".sock");
        // A rename keeps the listening socket behind the name, so a connection through the new
        // path still reaches the other user's process. It needs both folders on one file system.
        fs::rename(otherFolder / (pid + ".sock"), moved);
        ASSERT_EQ(lchown(moved.c_str(), 0, 0), 0);

        std::vector<pid_t> owners;
        for (const WindowRecord& w : windows.ListWindows()) owners.push_back(w.owner);
        EXPECT_EQ(owners, (std::vector<pid_t>{own->Port(), own->Port()}));
        EXPECT_EQ(windows.FindWindow(kAnyWindow, "Status - A"), 0u);
        // Script A would answer 40073 with 42, so nullopt shows that the message was refused, not
        // left unanswered by the script.
        EXPECT_EQ(windows.SendMessage(MakeWindowHandle(std::stoi(pid), 1), WM_COMMAND, 40073, LParam::Number(0)),
                  std::nullopt);
    }
    std::error_code error;
    fs::remove_all(otherFolder, error);
}

TEST(MessageWindowFrames, SendAnswerAndFrameBounds) {
    bool handled = false;
    int64_t result = 0;
    // One flag byte, then a signed 64-bit number, low byte first: fe and seven ff bytes are -2. A
    // flag of 2 or a number of seven bytes is rejected.
    EXPECT_TRUE(ReadSendAnswer(testsupport::FromHex("01 feffffffffffffff"), handled, result));
    EXPECT_TRUE(handled);
    EXPECT_EQ(result, -2);
    EXPECT_FALSE(ReadSendAnswer(testsupport::FromHex("02 0000000000000000"), handled, result));
    EXPECT_FALSE(ReadSendAnswer(testsupport::FromHex("01 00000000000000"), handled, result));

    uint8_t type = 0;
    std::string_view body;
    size_t size = 0;
    // Length 00000100 is 65536, the largest allowed, so the reader asks for the rest; 01000100 is
    // 65537 and is refused from the length alone, without waiting.
    EXPECT_EQ(ReadWindowFrame(testsupport::FromHex("00000100 01"), type, body, size), FrameRead::NeedsMore);
    EXPECT_EQ(ReadWindowFrame(testsupport::FromHex("01000100 01"), type, body, size), FrameRead::Bad);
    const std::string frame = testsupport::FromHex("02000000 02 07 ff");  // body points into it
    // Length 2 covers the type byte and one body byte. With the four length bytes the frame takes
    // 6, and the ff behind it is not part of it.
    ASSERT_EQ(ReadWindowFrame(frame, type, body, size), FrameRead::Done);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(body, "\x07");
    EXPECT_EQ(size, 6u);
    // A text too long for a frame is not sent.
    EXPECT_TRUE(EncodeMessageRequest(FrameType::Send, 1, WM_SETTEXT, 0, LParam::Text(std::string(70000, 'x'))).empty());
}

TEST(FakeWindowSystem, RecordsCallsAndRunsReactions) {
    testsupport::FakeWindowSystem fake;
    const WindowHandle main = fake.Add(100, 0, "Miranda", "Miranda IM");
    const WindowHandle other = fake.Add(200, 0, "Miranda", "Miranda IM");
    WindowHandle dialog = 0;
    fake.onMessage = [&](const auto& call) -> std::optional<int64_t> {
        if (call.wParam == 40073) dialog = fake.Add(100, 0, "#32770", "Change Away Message");
        if (call.wParam == 99) return std::nullopt;
        return 1;
    };
    EXPECT_EQ(fake.FindWindow("Miranda", kAnyWindow), other);
    EXPECT_EQ(fake.FindWindowEx(0, other, "Miranda", kAnyWindow), main);
    EXPECT_EQ(fake.SendMessage(main, WM_COMMAND, 40073, LParam::Number(0)), 1);
    EXPECT_EQ(fake.FindWindow(kAnyWindow, "Change Away Message"), dialog);
    // The fake numbers windows in one row across programs: main 1, other 2, dialog 3, this one 4,
    // hence "send 4" in the lines below.
    const WindowHandle edit = fake.Add(100, dialog, "Edit", "", 1043);
    EXPECT_EQ(fake.GetDlgItem(dialog, 1043), edit);
    EXPECT_EQ(fake.SendMessage(edit, WM_SETTEXT, 0, LParam::Text("away")), 1);
    EXPECT_EQ(fake.SendMessage(main, WM_COMMAND, 99, LParam::Number(0)), std::nullopt);
    EXPECT_TRUE(fake.ShowWindowAsync(main, SW_HIDE));
    fake.Close(dialog);
    EXPECT_EQ(fake.GetDlgItem(dialog, 1043), 0u);
    EXPECT_FALSE(fake.PostMessage(edit, WM_CLOSE, 0, LParam::Number(0)));
    // A send that gets no answer is recorded, while the failed post to the edit box and the
    // look-ups leave no line.
    EXPECT_EQ(fake.Lines(), (std::vector<std::string>{"send 1 273 40073 0", "send 4 12 0 text:away",
                                                      "send 1 273 99 0", "show 1 0"}));
}

}  // namespace
