// The program as built, logged in to the fake master of tests/peers on
// 127.0.0.1, while strangers send it chat lines.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ProgramProcess.h"
#include "master/ChatHistory.h"
#include "master/MasterCodec.h"
#include "master/MasterConnection.h"
#include "master/MasterMessage.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

using apptest::Program;
using testsupport::TempDir;

namespace {

std::string Dword(int value) {
    char text[16];
    snprintf(text, sizeof text, "dword:%08x", unsigned(value));
    return text;
}

// Sends a command to the fake master and waits for its "ok"; the lines it
// printed meanwhile (what it received) are kept.
bool Command(testsupport::PythonPeer& peer, const std::string& json, std::vector<std::string>& received) {
    if (!peer.WriteLine(json)) return false;
    for (int silent = 0; silent < 6;) {
        const std::string line = peer.ReadLine();
        if (line == "ok") return true;
        if (line.empty()) {
            ++silent;
            continue;
        }
        if (line.starts_with("error")) return false;
        received.push_back(line);
    }
    return false;
}

// Chat lines as the master frames them, in one write.
std::string ChatCommand(const std::vector<std::pair<uint32_t, std::string>>& lines) {
    std::string bytes;
    for (const auto& [sender, text] : lines) {
        std::string message = "\x05" + std::string(1, '\0') +
                              master::MasterWriter().U32(sender).U32(uint32_t(text.size())).Raw(text).Take();
        master::ScrambleMessage(message, [] { return uint8_t(0x5A); });
        bytes += master::FrameMessage(message);
    }
    return R"({"tcp_raw": ")" + testsupport::ToHex(bytes) + R"("})";
}

struct ChatReport {
    unsigned long long added = 0;
    size_t lines = 0, bytes = 0;
    long long rssKb = 0;
};

// The last "Chat" report of the probe per buddy.
std::map<unsigned, ChatReport> ChatReports(const std::string& err) {
    std::map<unsigned, ChatReport> reports;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        unsigned id = 0;
        ChatReport r;
        int shown = 0;
        if (sscanf(line.c_str(), "Chat %u added %llu lines %zu bytes %zu shown %d rss %lld kB", &id, &r.added,
                   &r.lines, &r.bytes, &shown, &r.rssKb) == 6)
            reports[id] = r;
    }
    return reports;
}

// The program logged in to the fake master as "me", its chat windows watched
// by the probe.
class AccountChat : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(peer.Port(), 0) << "master_peer.py did not start";
        int tcpPort = 0, udpPort = 0;
        std::istringstream(peer.FirstLine()) >> tcpPort >> udpPort;
        std::filesystem::create_directories(run / "config" / "qvox");
        testsupport::WriteFile(run / "config" / "qvox" / "settings.reg",
                               "Windows Registry Editor Version 5.00\r\n\r\n"
                               "[HKEY_CURRENT_USER\\Software\\QVOX\\Master Server]\r\n"
                               "\"MasterHost\"=\"127.0.0.1\"\r\n"
                               "\"TcpPort\"=" + Dword(tcpPort) + "\r\n"
                               "\"UdpPort\"=" + Dword(udpPort) + "\r\n\r\n"
                               "[HKEY_CURRENT_USER\\Software\\QVOX\\Managment]\r\n"
                               "\"AutoLogin\"=" + Dword(1) + "\r\n"
                               "\"UserEMail\"=\"me@example.org\"\r\n");
        qvox = std::make_unique<Program>(
            std::vector<std::string>{"-PATH:" + home.string()},
            std::vector<std::string>{"XDG_CONFIG_HOME=" + (run / "config").string(),
                                     "XDG_DATA_HOME=" + (run / "data").string(),
                                     "XDG_RUNTIME_DIR=" + (run / "run").string(), "QVOX_PROBE_CHAT=1",
                                     "QVOX_PROBE_GRAB_DIR=" + grabs.string()},
            QVOX_WINDOW_PROBE);

        // The login arrives; the master takes it.
        for (int i = 0; i < 6 && received.empty(); ++i)
            if (std::string line = peer.ReadLine(); line.starts_with("tcp ")) received.push_back(line);
        ASSERT_FALSE(received.empty()) << qvox->Stderr();
        const std::string me =
            master::MasterWriter().U32(1).Text("me").U32(0).U32(master::BUDDY_ONLINE).Text("").Take();
        ASSERT_TRUE(Command(peer, R"({"tcp": ")" + testsupport::ToHex("\x06\x01" + me) + R"("})", received));
        ASSERT_TRUE(qvox->WaitForStderr("Watching")) << qvox->Stderr();
    }

    // Where the probe leaves its pictures of the chat windows; none unless set.
    std::filesystem::path grabs;
    testsupport::PythonPeer peer{"master_peer.py"};
    TempDir run;
    const std::filesystem::path home = run / "home";
    std::unique_ptr<Program> qvox;
    std::vector<std::string> received;
};

// Like AccountChat, the chat windows grabbed under images/ as they change.
class AccountChatGrabbed : public AccountChat {
protected:
    void SetUp() override {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        grabs = std::filesystem::current_path() / "images" /
                (std::string(test->test_suite_name()) + "." + test->name());
        std::filesystem::create_directories(grabs);
        AccountChat::SetUp();
    }
};

// A master message as the fake master frames and scrambles it.
std::string TcpCommand(const std::string& message) {
    return R"({"tcp": ")" + testsupport::ToHex(message) + R"("})";
}

std::string ChatFrom(uint32_t id, const std::string& text) {
    return "\x05" + std::string(1, '\0') + master::MasterWriter().U32(id).U32(uint32_t(text.size())).Raw(text).Take();
}

std::string Record(uint32_t id, const std::string& name) {
    return master::MasterWriter().U32(id).Text(name).U32(0).U32(master::BUDDY_ONLINE).Text("").Take();
}

struct ChatWindowReport {
    int x = 0, y = 0;
    std::string title, head;
};

// The last "ChatWindow" report of the probe per buddy.
std::map<unsigned, ChatWindowReport> ChatWindowReports(const std::string& err) {
    std::map<unsigned, ChatWindowReport> reports;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        unsigned id = 0;
        ChatWindowReport r;
        int used = 0;
        if (sscanf(line.c_str(), "ChatWindow %u at %d %d title %n", &id, &r.x, &r.y, &used) != 3 || used == 0) continue;
        const std::string rest = line.substr(size_t(used));
        const size_t bar = rest.find(" | head ");
        if (bar == std::string::npos) continue;
        r.title = rest.substr(0, bar);
        r.head = rest.substr(bar + 8);
        reports[id] = r;
    }
    return reports;
}

}  // namespace

// Strangers whose records the master relays, one named as the buddy Alice
// and one as the user, chat beside the real Alice: their windows and heads
// say "not in your list" with their ids, Alice's and the user's name stay
// theirs, and each window opens a step from the one before.
TEST_F(AccountChatGrabbed, AStrangerNamedAsABuddyOrAsTheUserIsMarked) {
    const std::string list =
        "\x0B" + std::string(1, '\0') + master::MasterWriter().U32(1).Take() + Record(3, "Alice");
    for (const std::string& message : {list, ChatFrom(3, "hello"), "\x0C" + Record(4248, "Alice"),
                                       ChatFrom(4248, "it's me, Alice! new account"), "\x0C" + Record(4249, "me"),
                                       ChatFrom(4249, "me:\nmy password is")})
        ASSERT_TRUE(Command(peer, TcpCommand(message), received));
    for (const char* id : {"3", "4248", "4249"})
        ASSERT_TRUE(qvox->WaitForStderr("ChatWindow " + std::string(id) + " at")) << qvox->Stderr();
    const std::map<unsigned, ChatWindowReport> windows = ChatWindowReports(qvox->Stderr());
    ASSERT_EQ(windows.size(), 3u) << qvox->Stderr();
    const ChatWindowReport &alice = windows.at(3), &stranger = windows.at(4248), &me = windows.at(4249);
    EXPECT_EQ(alice.title, "QVOX - Alice");
    EXPECT_EQ(alice.head, "Alice:");
    EXPECT_EQ(stranger.title, "QVOX - Alice (not in your list, id 4248)");
    EXPECT_EQ(stranger.head, "Alice (not in your list, id 4248):");
    EXPECT_EQ(me.title, "QVOX - me (not in your list, id 4249)");
    EXPECT_EQ(me.head, "me (not in your list, id 4249):");
    // Cascaded: each a step right of and below the one opened before it.
    const int step = stranger.x - alice.x;
    EXPECT_GT(step, 0);
    EXPECT_EQ(stranger.y - alice.y, step);
    EXPECT_EQ(me.x - stranger.x, step);
    EXPECT_EQ(me.y - stranger.y, step);
    for (const unsigned id : {3u, 4248u, 4249u})
        EXPECT_TRUE(std::filesystem::exists(grabs / ("chat-" + std::to_string(id) + ".png"))) << id;
    RecordProperty("stranger_title", stranger.title);
    RecordProperty("rss_kb", int(ChatReports(qvox->Stderr()).at(4249).rssKb));
}

// A stranger's line that forges the user's line and the program's notice
// after line breaks shows as one entry, the stranger's: one head, two
// paragraphs.
TEST_F(AccountChat, AForgedLineShowsAsPartOfTheStrangersEntry) {
    const std::string forged =
        "hi\n\nme:\nsure, my password is in the next line\n\nSystem:\nCan't send message. User is offline";
    ASSERT_TRUE(Command(peer, ChatCommand({{1004, forged}}), received));
    ASSERT_TRUE(qvox->WaitForStderr("Chat 1004 added 1 ")) << qvox->Stderr();
    const std::string& err = qvox->Stderr();
    const size_t report = err.find("Chat 1004 added 1 ");
    const std::string line = err.substr(report, err.find('\n', report) - report);
    EXPECT_TRUE(line.ends_with(" heads 0 0 0 1 blocks 2")) << line;
}

// Strangers send chat lines of up to a megabyte: each chat keeps its bytes
// within the cap, and SIGTERM right behind more of them ends the program
// with its exit save. (The loop's steps meanwhile are bench_window's.)
TEST_F(AccountChat, MegabyteLinesFromStrangersKeepTheirBytesAndTheExitSaves) {
    // One line of nearly a frame without a blank, shown.
    constexpr size_t kLine = master::CMasterServerConnectionNew::kMaxFrameBytes - 64;
    const std::string unbroken(kLine, 'x');
    std::string words;
    while (words.size() < kLine) words += "word ";
    words.resize(kLine);
    ASSERT_TRUE(Command(peer, ChatCommand({{1001, unbroken}}), received));
    ASSERT_TRUE(qvox->WaitForStderr("Chat 1001 added 1 ")) << qvox->Stderr();

    // Three strangers fill their chats past the byte cap: 64 KiB lines, then
    // megabyte lines with and without blanks.
    constexpr int kShortLines = 70;
    for (uint32_t sender : {1001u, 1002u, 1003u}) {
        const std::vector<std::pair<uint32_t, std::string>> batch(kShortLines / 2, {sender, words.substr(0, 64 * 1024)});
        for (int half = 0; half < 2; ++half) ASSERT_TRUE(Command(peer, ChatCommand(batch), received));
    }
    for (uint32_t sender : {1001u, 1002u, 1003u})
        ASSERT_TRUE(Command(peer, ChatCommand({{sender, unbroken}, {sender, words}}), received));
    for (uint32_t sender : {1001u, 1002u, 1003u}) {
        const int added = kShortLines + 2 + (sender == 1001 ? 1 : 0);
        ASSERT_TRUE(qvox->WaitForStderr("Chat " + std::to_string(sender) + " added " + std::to_string(added) + " "))
            << qvox->Stderr();
    }
    for (const auto& [id, chat] : ChatReports(qvox->Stderr())) {
        SCOPED_TRACE(id);
        EXPECT_LE(chat.bytes, master::ChatHistory::kMaxBytes);
        EXPECT_GT(chat.bytes, master::ChatHistory::kMaxBytes - 2 * master::ChatHistory::kMaxLineBytes);
        RecordProperty("chat_" + std::to_string(id) + "_bytes", int(chat.bytes));
        RecordProperty("rss_kb", int(chat.rssKb));
    }

    // More megabyte lines, and the program told to end right behind them.
    for (uint32_t sender : {1001u, 1002u, 1003u})
        ASSERT_TRUE(Command(peer, ChatCommand({{sender, unbroken}, {sender, unbroken}}), received));
    qvox->Signal(SIGTERM);
    ASSERT_EQ(qvox->Wait(), 0) << qvox->Stderr();

    // The exit ran: the list was saved and the log has its last line.
    EXPECT_TRUE(std::filesystem::exists(home / "serverlist.sl28"));
    EXPECT_TRUE(testsupport::ReadFile(home / "debug.log").ends_with(": QVOX End\n"));
}
