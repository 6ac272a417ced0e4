// The daily log files of a server in a temporary working folder, on a manual
// clock that crosses midnight.
#include "rcon/log/ServerLogFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "foundation/settings/RegistrySettings.h"
#include "LogTestServer.h"
#include "support/TestSupport.h"

using logtest::Server;

namespace {

// The manual clock's value for a local date and time.
int64_t LocalMs(int year, int month, int day, int hour, int minute, int second) {
    // The braces zero the fields that are not set below. tm counts years from 1900 and months from
    // 0, so 2006 and 1 become 106 and 0.
    struct tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // -1 lets mktime work out daylight saving for the date itself; a fixed 0 would shift summer
    // dates by an hour in zones that have it.
    local.tm_isdst = -1;
    // mktime reads the fields as local time and returns seconds. The cast comes before the
    // multiplication, so the milliseconds are computed in 64 bits, and the constant then moves
    // them from the Unix epoch to that of the clock.
    return int64_t(mktime(&local)) * 1000 + platform::kUnixEpochMs1601;
}

// Splits at line feeds only, so a carriage return left in the text stays visible to the
// comparison. Text after the last line feed gets a marker: "a\nb" gives "a" and "b<no line feed>",
// which fails a test that expects complete lines.
std::vector<std::string> Lines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::string text = testsupport::ReadFile(file), line;
    for (char c : text) {
        if (c != '\n') {
            line += c;
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    if (!line.empty()) lines.push_back(line + "<no line feed>");
    return lines;
}

// Gives the server's query a log writer on a fresh folder and switches the three kinds of file on.
// The query keeps a plain pointer to the member, so this object is declared after the Server and
// nothing may be logged once it is gone.
struct Files {
    explicit Files(Server& s) : files(tmp.path(), s.clock) {
        s.query.files = &files;
        // The settings live outside this object and are not put back at its end, so a test that
        // wants them off has to write 0 after constructing it.
        for (const char* name : {"RconSaveLog", "RconSaveLogChat", "RconSaveLogBotFail"})
            CRegistrySettings::WriteDword("Settings", name, 1);
    }
    // Must stay ahead of files, which is built from this folder's path and is destroyed before it.
    testsupport::TempDir tmp;
    CServerLogFiles files;
};

const std::string kSay = "\"Bob<2><STEAM_0:0:5><CT>\" say \"hello\"";

// One line is logged on either side of midnight, so the expected files show that a change of the
// clock's date starts new ones. Both days' lines carry the same prefix, hence the file name has to
// come from the clock and not from the text.
TEST(ServerLogFiles, TwoDaysOfFiles) {
    Server s;
    Files f(s);
    s.State().info.map = "de_dust";
    s.Add("Bob", "CT");
    // The relay listener fails the line that says "lost".
    s.context.rcvRconData = [](CServerState&, CServerLogLine& line) {
        // 2 is the state that sends a line to the botfail file as well; "hello" never gets it,
        // which is why the first day has no such file.
        if (line.text.find("lost") != std::string::npos) line.relayState = 2;
    };
    CPendingLogText pending;

    s.clock.SetNow(LocalMs(2006, 1, 2, 23, 59, 58));
    s.Log(kSay);
    s.Log("\"Bob<2><STEAM_0:0:5><CT>\" say \"from a reply\"", false);  // written nowhere
    s.clock.SetNow(LocalMs(2006, 1, 3, 0, 0, 1));
    // This line takes the answer path instead of Log, yet has to reach the log, chat and botfail
    // files like any other.
    OnLogAnswer(s.query, pending, "og " + logtest::kPrefix + "\"Bob<2><STEAM_0:0:5><CT>\" say \"lost\"\n", false);
    s.Log("Server cvars start");

    const std::filesystem::path dir = f.tmp / "logs" / "127.0.0.1_27015";
    const std::string& p = logtest::kPrefix;
    EXPECT_EQ(Lines(dir / "2006_01_02.log"), std::vector<std::string>{p + kSay});
    EXPECT_EQ(Lines(dir / "2006_01_03.log"),
              (std::vector<std::string>{p + "\"Bob<2><STEAM_0:0:5><CT>\" say \"lost\"", p + "Server cvars start"}));
    const auto chat1 = Lines(dir / "2006_01_02.chat.log");
    const auto chat2 = Lines(dir / "2006_01_03.chat.log");
    ASSERT_EQ(chat1.size(), 1u);
    ASSERT_EQ(chat2.size(), 1u);
    // Chat lines are checked by their start and one word: the time is the clock's, and the rest of
    // the layout is left open.
    EXPECT_TRUE(chat1[0].starts_with("23:59:58 ") && chat1[0].find("hello") != std::string::npos) << chat1[0];
    EXPECT_TRUE(chat2[0].starts_with("00:00:01 ") && chat2[0].find("lost") != std::string::npos) << chat2[0];
    EXPECT_FALSE(std::filesystem::exists(dir / "2006_01_02.botfail.log"));
    // The botfail file puts the current map in front of the unchanged line.
    EXPECT_EQ(Lines(dir / "2006_01_03.botfail.log"),
              std::vector<std::string>{"de_dust " + p + "\"Bob<2><STEAM_0:0:5><CT>\" say \"lost\""});
}

TEST(ServerLogFiles, SettingsOffWriteNothing) {
    Server s;
    Files f(s);
    for (const char* name : {"RconSaveLog", "RconSaveLogChat", "RconSaveLogBotFail"})
        CRegistrySettings::WriteDword("Settings", name, 0);
    // Marks whatever line arrives as failed, so the botfail file too would have a reason to appear
    // if its setting were ignored.
    s.context.rcvRconData = [](CServerState&, CServerLogLine& line) { line.relayState = 2; };
    s.Log(kSay);
    // The line still reaches the console list, which proves it was processed and that the missing
    // folder is due to the settings.
    EXPECT_EQ(s.Rcon().GetCount(), 1u);
    EXPECT_FALSE(std::filesystem::exists(f.tmp / "logs"));
}

// Every file below the working folder, relative to it, sorted.
std::vector<std::filesystem::path> AllFiles(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> all;
    // The iterator yields folders as well as files, so the expected lists below name "logs" and
    // the server's folder too. Its order is unspecified, hence the sort.
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        all.push_back(std::filesystem::relative(e.path(), root));
    std::sort(all.begin(), all.end());
    return all;
}

// A server added by name keeps one folder, the one the application's own log
// files use; host text never leads outside "logs".
TEST(ServerLogFiles, OneFolderFromTheEntrysHostText) {
    // Slash, backslash and colon turn into underscores while dots stay, so "../x" becomes the
    // single folder name ".._x", followed by the port.
    const struct {
        const char* host;
        const char* folder;
    } cases[] = {
        {"example.org", "example.org_27015"},
        {"10.0.0.5", "10.0.0.5_27015"},
        {"../x", ".._x_27015"},
        {"a/b\\c:d", "a_b_c_d_27015"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        Server s("cstrike", 0x0500000A, 27015);
        CHostAddress address = s.entry.Address();
        address.host = c.host;
        s.entry.SetAddress(address, 0, false);
        // Makes sure the entry kept the raw text, so that the replacement seen below is the work
        // of the log files.
        ASSERT_EQ(s.entry.Address().host, c.host);
        Files f(s);
        s.clock.SetNow(LocalMs(2006, 1, 2, 12, 0, 0));
        s.Log("Server cvars start");

        const std::filesystem::path dir = std::filesystem::path("logs") / c.folder;
        // The whole tree is compared, so a second folder for the same server would fail. An
        // unreplaced "../x" would land beside "logs", which this list also covers.
        EXPECT_EQ(AllFiles(f.tmp.path()),
                  (std::vector<std::filesystem::path>{"logs", dir, dir / "2006_01_02.log"}));
        EXPECT_EQ(f.files.GetServerLogDir(s.entry.Address()), f.tmp / dir);
    }
}

// A state without a listed entry is named by its dotted address; control
// characters in a received line cannot start a line of their own.
TEST(ServerLogFiles, StateWithoutEntryAndOneLineEach) {
    Server s("cstrike", 0x0500000A, 27015);
    Files f(s);
    // This query is built from the state alone and does not share s.query, so it needs its own
    // pointer to the log files.
    logtest::HostQuery stateOnly(s.State());
    stateOnly.files = &f.files;
    s.clock.SetNow(LocalMs(2006, 1, 2, 12, 0, 0));
    // The carriage return and the escape character each become a blank, while the tab is kept.
    // Without that, the forged text could pass for a separate log line in a viewer that breaks at
    // carriage returns.
    ProcessLogLine(stateOnly, logtest::kPrefix + "Server say \"one\rL 01/02/2006 - 10:11:12: forged\x1b[2J\tend\"\n",
                   logtest::kPrefix.size(), true);

    EXPECT_EQ(AllFiles(f.tmp.path()), (std::vector<std::filesystem::path>{"logs", "logs/10.0.0.5_27015",
                                                                          "logs/10.0.0.5_27015/2006_01_02.log"}));
    EXPECT_EQ(Lines(f.tmp / "logs/10.0.0.5_27015/2006_01_02.log"),
              std::vector<std::string>{logtest::kPrefix + "Server say \"one L 01/02/2006 - 10:11:12: forged [2J\tend\""});
}

TEST(ServerLogFiles, NoFolderWithoutAUsableAddress) {
    platform::ManualClock clock;
    testsupport::TempDir tmp;
    CServerLogFiles files(tmp.path(), clock);
    // Each address lacks one part: the IP is 0 or kIpNone, the port is 0, or the host text is
    // empty. A host name does not make up for a missing IP or port.
    const CHostAddress addresses[] = {{"example.org", CEndpoint(0, 27015)},
                                      {"example.org", CEndpoint(kIpNone, 27015)},
                                      {"example.org", CEndpoint(0x0500000A, 0)},
                                      {"", CEndpoint(0x0500000A, 27015)}};
    for (const CHostAddress& address : addresses) {
        EXPECT_TRUE(files.GetServerLogDir(address).empty());
        EXPECT_FALSE(files.WriteServerLog("x\n", address, ".log"));
    }
    // The refused calls must not leave an empty folder behind either.
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

}  // namespace
