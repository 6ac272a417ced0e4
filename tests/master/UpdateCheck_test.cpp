// The update list against a real HTTP server (tests/peers/http_peer.py), its
// check against the files of a working folder, and the new-version notice on
// a hand-driven clock.
#include "master/UpdateCheck.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cinttypes>
#include <optional>

#include "foundation/data/Crc32.h"
#include "foundation/settings/RegistrySettings.h"
#include "master/MasterCodec.h"
#include "master/MasterMessage.h"
#include "master/MasterUdp.h"
#include "platform/Clock.h"
#include "platform/PollEventLoop.h"
#include "support/FakeUserInterface.h"
#include "support/IsolatedSettings.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

using namespace std::string_literals;
using namespace master;

namespace {

// The manual clock and the stored stamp both count in milliseconds: 24 * 3600 * 1000.
constexpr int64_t kDayMs = 86'400'000;

// Gives the sum as upper-case hex without padding, so 0x1A2B becomes "1A2B" and 0 becomes "0". The
// check compares text, so the form matters as much as the value.
std::string Hex(uint32_t crc) {
    char text[16];
    snprintf(text, sizeof text, "%" PRIX32, crc);
    return text;
}

// Pastes names in unescaped, so a backslash in a name has to arrive already doubled for the list
// syntax. With no files the result is just the comment line.
std::string ListOf(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string list = "// update list\n";
    for (const auto& [name, sum] : files)
        list += "['Updates'][] = { ['FileName'] = '" + name + "'; ['CheckSum'] = '" + sum + "'; };\n";
    return list;
}

// Runs the download from end to end: a list written into served_ is fetched from the peer over
// loopback, lands in work_ as update.cfg, and is then compared with the files lying in work_.
class UpdateListTest : public testing::Test {
protected:
    // Port 0 means the peer never came up; the fatal assertion then keeps the test body from
    // running. The two files written here are the ones whose checksums the tests put in their
    // lists.
    void SetUp() override {
        ASSERT_NE(peer_.Port(), 0) << "http_peer.py did not start";
        std::filesystem::create_directory(work_);
        testsupport::WriteFile(work_ / "qvox", "the program");
        std::filesystem::create_directory(work_ / "cfg");
        testsupport::WriteFile(work_ / "cfg" / "Games.cfg", "the games");
    }
    std::string Url(const std::string& route) const {
        return "http://127.0.0.1:" + std::to_string(peer_.Port()) + route;
    }
    // Serves list, downloads it with the given limits and gives the result.
    std::optional<bool> Download(const std::string& route, int totalMs = CUpdateListDownload::kTotalTimeoutMs) {
        // An empty route stores an empty address, which is how a test gets the case of no address
        // being set.
        CRegistrySettings::WriteString("Master Server", "UpdateListUrl", route.empty() ? "" : Url(route));
        CUpdateListDownload download(loop_, work_, CUpdateListDownload::kConnectTimeoutMs, totalMs);
        std::optional<bool> result;
        // The optional keeps "no answer yet" apart from an answer of false, so a callback that
        // never comes cannot pass for a failed download.
        download.DownloadUpdateList([&](bool ok) { result = ok; });
        // Never from inside the call.
        EXPECT_FALSE(result.has_value());
        // Waits at most 600 turns of 100 ms, about a minute. After that the result is still empty
        // and the caller's comparison fails instead of the test hanging.
        for (int i = 0; i < 600 && !result; ++i) loop_.RunOnce(100);
        return result;
    }
    std::optional<bool> Serve(const std::string& list) {
        testsupport::WriteFile(served_.path() / "update.cfg", list);
        return Download("/static/update.cfg");
    }
    // Expected sums come from the program's own CCrc32, so these tests cover the comparison and
    // the rules for names, not the CRC algorithm itself.
    uint32_t Crc(const std::filesystem::path& file) const { return CCrc32().ChecksumFile(file.string()); }

    // The order of the members matters: peer_ is started with the path of served_, and work_ is
    // built from settings_.Dir(), so each must be declared after what it reads.
    testsupport::IsolatedSettings settings_;
    testsupport::TempDir served_;
    testsupport::PythonPeer peer_{"http_peer.py", {served_.path().string()}};
    const std::filesystem::path work_ = settings_.Dir() / "work";
    platform::PollEventLoop loop_;
};

TEST_F(UpdateListTest, DownloadedListIsComparedExactly) {
    const std::string program = Hex(Crc(work_ / "qvox"));
    const std::string games = Hex(Crc(work_ / "cfg" / "Games.cfg"));
    // A sum made of decimal digits alone looks the same in both cases, and the lower-case row
    // would then prove nothing.
    ASSERT_NE(program.find_first_of("ABCDEF"), std::string::npos) << "the case test needs a letter";
    std::string lower = program;
    for (char& c : lower) c = char(tolower(c));

    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        bool differs;
    };
    // Equal numbers are not enough, since a leading zero or lower-case digits already count as a
    // difference. A file that is not there has the sum 0, so listing it as "0" matches and "1A2B"
    // does not. The first row names Games.cfg with a backslash and with a slash, and both must
    // find the same file; the four backslashes in the source are two in the list text.
    const Case cases[] = {
        {"every file matches", {{"qvox", program}, {"cfg\\\\Games.cfg", games}, {"cfg/Games.cfg", games}}, false},
        {"lower-case digits", {{"qvox", lower}}, true},
        {"leading zero", {{"qvox", "0" + program}}, true},
        {"a missing file is 0", {{"gone.dll", "0"}, {"qvox", program}}, false},
        {"a missing file differs", {{"qvox", program}, {"gone.dll", "1A2B"}}, true},
        {"an empty list", {}, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Serve(ListOf(c.files)), true) << c.what;
        // The served bytes must be stored unchanged, which also shows that each round checks its
        // own list and not the one before.
        EXPECT_EQ(testsupport::ReadFile(work_ / "update.cfg"), ListOf(c.files)) << c.what;
        EXPECT_EQ(CheckUpdateList(work_), c.differs) << c.what;
    }

    // Lists that say nothing.
    for (const std::string& list : {"['Updates'] = 'qvox';"s, "['Other'][] = { ['FileName'] = 'x'; };"s,
                                    "['Updates'][] = { ['FileName'] = "s, ""s}) {
        // The download still succeeds, because it does not judge the content: a wrong kind of
        // value, another variable, a cut entry and an empty file are all stored, and the check
        // then finds nothing to compare.
        ASSERT_EQ(Serve(list), true) << list;
        EXPECT_FALSE(CheckUpdateList(work_)) << list;
    }
    // A list larger than 1 MiB is neither kept nor read.
    testsupport::WriteFile(work_ / "update.cfg", ListOf({{"gone.dll", "1"}}));
    // The padding alone has the size of the limit, so the entry in front pushes the text over it.
    // The list put in place before names a missing file with sum 1, so a true answer from the
    // check shows that it is still there.
    EXPECT_EQ(Serve(ListOf({{"gone.dll", "1"}}) + std::string(kMaxUpdateListBytes, ' ')), false);
    EXPECT_TRUE(CheckUpdateList(work_));
    // Here the oversized text is placed in the folder directly. If it were read, gone.dll would
    // differ and the answer would be true.
    testsupport::WriteFile(work_ / "update.cfg", ListOf({{"gone.dll", "1"}}) + std::string(kMaxUpdateListBytes, ' '));
    EXPECT_FALSE(CheckUpdateList(work_));
}

// A refused name gets the checksum 0. As the list carries the target's real sum, the check then
// reports a difference; had the name been followed, the sums would agree.
TEST_F(UpdateListTest, NamesOutsideTheFolderOrNotPlainFilesDiffer) {
    // Each target's own checksum is listed: only reading it would match.
    testsupport::WriteFile(settings_.Dir() / "outside", "outside the folder");
    // This link points to a file inside the folder and is refused all the same, while the
    // directory link below leads out of it.
    std::filesystem::create_symlink(work_ / "qvox", work_ / "link");
    std::filesystem::create_directory_symlink(settings_.Dir(), work_ / "up");
    ASSERT_EQ(mkfifo((work_ / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(work_ / "folder");
    const uint32_t program = Crc(work_ / "qvox");
    const uint32_t outside = Crc(settings_.Dir() / "outside");
    const uint32_t passwd = Crc("/etc/passwd");
    // With a sum of 0 the target would look just like a refused name, and the rows for it would
    // show nothing.
    ASSERT_NE(outside, 0u);

    struct Case {
        std::string name;
        // The sum that following the name would give. The empty name has no file behind it, so its
        // row just needs a value other than 0.
        uint32_t own;
    };
    // The rows climb out with "..", start at the root, use backslashes as separators, or pass
    // through a link. The s suffix keeps the NUL inside the name: a C call would stop there and
    // open qvox.
    const Case cases[] = {
        {"../outside", outside},   {"cfg/../../outside", outside}, {"..\\outside", outside},
        {"/etc/passwd", passwd},   {"\\etc\\passwd", passwd},      {"link", program},
        {"up/outside", outside},   {"qvox\0x"s, program},          {"", 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ListedFileChecksum(work_, c.name), 0u) << c.name;
        testsupport::WriteFile(work_ / "update.cfg", ListOf({{c.name, Hex(c.own)}}));
        // The name holding a NUL is tested through the direct call above and not through a list.
        if (c.name.find('\0') == std::string::npos) EXPECT_TRUE(CheckUpdateList(work_)) << c.name;
    }
    // Not regular files: a FIFO (no writer: reading would wait) and a folder.
    EXPECT_EQ(ListedFileChecksum(work_, "fifo"), 0u);
    EXPECT_EQ(ListedFileChecksum(work_, "folder"), 0u);
    // Both listed sums are non-zero, so they differ from the 0 that a FIFO or a folder gives.
    testsupport::WriteFile(work_ / "update.cfg", ListOf({{"fifo", "1"}, {"folder", "2"}}));
    EXPECT_TRUE(CheckUpdateList(work_));
    // The plain file behind them all is read.
    EXPECT_EQ(ListedFileChecksum(work_, "qvox"), program);
    // A leading "./" and a subfolder stay allowed, so the refusals above do not come from a dot or
    // a slash as such.
    EXPECT_EQ(ListedFileChecksum(work_, "./cfg/Games.cfg"), Crc(work_ / "cfg" / "Games.cfg"));
}

// The old list is written once and compared once at the end, so a single failure that touched the
// file would show.
TEST_F(UpdateListTest, FailedDownloadsEndWithFalseAndKeepTheOldList) {
    testsupport::WriteFile(work_ / "update.cfg", "['Updates'] = ();");
    // Without an address the answer still has to come through the callback, after the call has
    // returned.
    EXPECT_EQ(Download(""), false);
    EXPECT_EQ(Download("/missing/update.cfg"), false);
    EXPECT_EQ(Download("/truncated"), false);
    // Stalled after the header: the whole download's limit ends it.
    EXPECT_EQ(Download("/stall", 1500), false);
    // Nothing listens on port 1.
    CRegistrySettings::WriteString("Master Server", "UpdateListUrl", "http://127.0.0.1:1/update.cfg");
    // Built by hand, because Download would replace the address just set with one on the peer.
    CUpdateListDownload refused(loop_, work_);
    std::optional<bool> result;
    refused.DownloadUpdateList([&](bool ok) { result = ok; });
    for (int i = 0; i < 600 && !result; ++i) loop_.RunOnce(100);
    EXPECT_EQ(result, false);
    EXPECT_EQ(testsupport::ReadFile(work_ / "update.cfg"), "['Updates'] = ();");
}

// The notice's window: records what it was asked and keeps the answers.
class RecordingDialog final : public INewVersionDialog {
public:
    // Returns without answering. The callback is kept so that a test can press a button later by
    // calling it with true or false.
    void ShowNewVersion(const std::string& version, const std::string& detail,
                        std::function<void(bool)> done) override {
        shown.emplace_back(version, detail);
        answers.push_back(std::move(done));
    }
    // Both vectors grow together, so the same index belongs to the same window.
    std::vector<std::pair<std::string, std::string>> shown;
    std::vector<std::function<void(bool)>> answers;
};

// The notice works on the fixture's loop and clock, which are therefore declared before it. Time
// moves when a test sets the clock.
class UpdateNoticeTest : public testing::Test {
protected:
    UpdateNoticeTest() { notice_.SetDialog(&dialog_); }
    // Whether the notice opened the window once the loop ran.
    bool Shows(const std::string& version) {
        // The handler may only queue the window. The count is compared once before the loop turns
        // and once after, so a window opened too early is a failure of its own.
        const size_t before = dialog_.shown.size();
        notice_.OnNotice(version, "detail");
        EXPECT_EQ(dialog_.shown.size(), before) << "shown from inside the handler";
        loop_.RunOnce(0);
        return dialog_.shown.size() > before;
    }

    testsupport::IsolatedSettings settings_;
    platform::PollEventLoop loop_;
    platform::ManualClock clock_;
    RecordingDialog dialog_;
    CUpdateNotice notice_{loop_, clock_};
};

TEST_F(UpdateNoticeTest, AVersionIsAnnouncedAtMostEveryThreeDays) {
    const int64_t start = clock_.NowMs1601();
    struct Step {
        int64_t at;  // after the start
        const char* version;
        bool shows;
    };
    // The rows build on each other. Day 0 sets the stamp to day 3; at exactly day 3 nothing shows,
    // because the stamp has to be past. Day 4 shows and moves it to day 7. Version 2.1 ignores
    // that stamp, being a different version, and so does 2.0 on day 6, which sets day 9; one
    // millisecond after that it shows again.
    const Step steps[] = {
        {0, "2.0", true},                     // never announced
        {2 * kDayMs, "2.0", false},           // announced 2 days ago
        {3 * kDayMs, "2.0", false},           // the stamp itself is not past
        {4 * kDayMs, "2.0", true},            // again after the wait
        {4 * kDayMs + 1000, "2.1", true},     // another version at once
        {5 * kDayMs, "2.1", false},           // whose wait starts anew
        {6 * kDayMs, "2.0", true},            // and the older one is another again
        {9 * kDayMs + 1, "2.0", true},
    };
    for (const Step& step : steps) {
        clock_.SetNow(start + step.at);
        EXPECT_EQ(Shows(step.version), step.shows) << step.at / kDayMs << " days, " << step.version;
        // Rows that show nothing skip the checks of the stored values. Had the refusal on day 2
        // moved the stamp to day 5, the row for day 4 would fail.
        if (!step.shows) continue;
        EXPECT_EQ(GetAutoUpdateNextView(), CTimeMs(start + step.at + CUpdateNotice::kRepeatMs));
        EXPECT_EQ(GetAutoUpdateLastVersion(), step.version);
    }
    // The stamp is 8 bytes of the "View" section.
    std::string stored;
    CRegistrySettings::ReadBinaryArray("View", "AutoUpdateNextView", stored);
    EXPECT_EQ(stored.size(), 8u);
    // Eight different bytes, so one that is lost or repeated on the way changes the value.
    SetAutoUpdateNextView(CTimeMs(0x0102030405060708));
    EXPECT_EQ(GetAutoUpdateNextView().Value(), 0x0102030405060708);
    // Anything but 8 bytes reads as 0.
    CRegistrySettings::WriteBinary("View", "AutoUpdateNextView", "abc", 3);
    EXPECT_EQ(GetAutoUpdateNextView().Value(), 0);
}

// Follows a version notice the whole way: from the scrambled datagram through CMasterServerUDP and
// the updateNotice callback to the window.
TEST_F(UpdateNoticeTest, TheDatagramReachesTheWindowOnlyWithItsNotice) {
    // Drops what is sent, as the test writes the master's replies itself.
    struct NoSender : IDatagramSender {
        void SendDatagram(std::string_view, const CEndpoint&) override {}
    } sender;
    testsupport::FakeUserInterface ui;
    CMasterServerUDP::Services services(loop_, clock_, sender, ui);
    services.updateNotice = [this](std::string version, std::string detail) {
        notice_.OnNotice(std::move(version), std::move(detail));
    };
    const CEndpoint master(htonl(0x7F000001), 12400);
    // Each notice answers a hello of its own run.
    const auto receive = [&](MasterWriter message) {
        CMasterServerUDP udp(services);
        udp.SetEndpoints(master, {});
        udp.SendHello();
        std::string bytes = message.Take();
        // Scrambles the bytes in place, so it has to come after Take and before ReceiveData, which
        // expects the scrambled form.
        ASSERT_TRUE(ScrambleMessage(bytes));
        EXPECT_TRUE(udp.ReceiveData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), master));
        loop_.RunOnce(0);
    };
    MasterWriter without(static_cast<uint8_t>(MasterUdpReply::MSG_UDP_VERSION_NOTICE));
    // The second byte says whether a version follows: 0 ends the message, while 1 is followed by
    // two counted texts, the version and its detail.
    receive(std::move(without.Byte(0).Byte(0)));
    EXPECT_TRUE(dialog_.shown.empty());
    // A notice without a version must leave the stamp and the last version unset.
    EXPECT_EQ(GetAutoUpdateNextView().Value(), 0);
    EXPECT_EQ(GetAutoUpdateLastVersion(), "");

    MasterWriter with(static_cast<uint8_t>(MasterUdpReply::MSG_UDP_VERSION_NOTICE));
    receive(std::move(with.Byte(0).Byte(1).CountedText("2.0").CountedText("<b>beta</b>")));
    // The markup in the detail reaches the window unchanged.
    EXPECT_EQ(dialog_.shown, (std::vector<std::pair<std::string, std::string>>{{"2.0", "<b>beta</b>"}}));
}

// Adds a shell script as the updater, so a test can read back which arguments a started program
// really received.
class UpdaterTest : public UpdateNoticeTest {
protected:
    void SetUp() override {
        // Writes one bracketed argument a line, then renames the file into place.
        const std::filesystem::path script = settings_.Dir() / "record updater.sh";
        // WaitForArgs takes the existence of args.txt as the sign that the script is done, so the
        // file may appear only when complete; hence the rename at the end.
        testsupport::WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"" +
                                           (settings_.Dir() / "args.tmp").string() + "\"\nmv \"" +
                                           (settings_.Dir() / "args.tmp").string() + "\" \"" + Args().string() +
                                           "\"\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        // The script's name holds a space. The quotes keep the path one word, and --quiet becomes
        // an argument in front of those the program adds.
        CRegistrySettings::WriteString("Settings", "UpdaterCommand", "\"" + script.string() + "\" --quiet");
    }
    std::filesystem::path Args() const { return settings_.Dir() / "args.txt"; }
    std::string WaitForArgs() {
        for (int i = 0; i < 300 && !std::filesystem::exists(Args()); ++i) loop_.RunOnce(100);
        return testsupport::ReadFile(Args());
    }
};

TEST_F(UpdaterTest, InstallStartsTheUpdaterWithSeparateArguments) {
    ASSERT_TRUE(Shows("2.0"));
    // Declining 2.0 must not block 2.1, which shows at once as a different version and is then
    // accepted.
    dialog_.answers.back()(false);
    ASSERT_TRUE(Shows("2.1"));
    dialog_.answers.back()(true);
    EXPECT_EQ(WaitForArgs(), "[--quiet]\n[-update]\n[2.1]\n[--]\n[detail]\n");

    // Otherwise the wait below would end at once with the file of the previous run.
    std::filesystem::remove(Args());
    // An empty detail is still passed, as an argument of its own, and is recorded as "[]".
    EXPECT_TRUE(CUpdateNotice::StartUpdater("2.0", ""));
    EXPECT_EQ(WaitForArgs(), "[--quiet]\n[-update]\n[2.0]\n[--]\n[]\n");
    // The detail stays one argument behind "--", whatever it holds.
    std::filesystem::remove(Args());
    // Quotes, spaces and $(id) must arrive literally, which shows that no shell interprets them.
    EXPECT_TRUE(CUpdateNotice::StartUpdater("2.0.1", "--install-dir=/tmp \"a b\" $(id)"));
    EXPECT_EQ(WaitForArgs(), "[--quiet]\n[-update]\n[2.0.1]\n[--]\n[--install-dir=/tmp \"a b\" $(id)]\n");
}

TEST_F(UpdaterTest, AVersionThatIsNotDigitsAndDotsStartsNothingAndIsNotAnnounced) {
    // A leading dash could be taken for an option, and spaces, semicolons or a newline are neither
    // digits nor dots. The last row has 33 digits and fails by its length alone.
    for (const char* version : {"", "-x", "--config=/tmp/evil", "2.0; rm -rf x", ".2", "2.0 beta", "2.0\n",
                                "123456789012345678901234567890123"}) {
        SCOPED_TRACE(version);
        EXPECT_FALSE(IsVersionText(version));
        EXPECT_FALSE(CUpdateNotice::StartUpdater(version, "detail"));
        EXPECT_FALSE(Shows(version));
    }
    EXPECT_EQ(GetAutoUpdateLastVersion(), "");
    // Gives a script started by mistake some time to write its file before the test looks for it.
    loop_.RunOnce(200);
    EXPECT_FALSE(std::filesystem::exists(Args()));
    EXPECT_TRUE(IsVersionText("10.2.0"));
}

TEST_F(UpdaterTest, NoUpdaterOrAMissingOneStartsNothing) {
    CRegistrySettings::WriteString("Settings", "UpdaterCommand", "");
    EXPECT_FALSE(CUpdateNotice::StartUpdater("2.0", ""));
    // A path with nothing behind it must be reported through the return value, just like an empty
    // command.
    CRegistrySettings::WriteString("Settings", "UpdaterCommand", (settings_.Dir() / "missing").string());
    EXPECT_FALSE(CUpdateNotice::StartUpdater("2.0", ""));
}

}  // namespace
