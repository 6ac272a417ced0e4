// Opening a list's older file and converting an import onto a loaded list's
// file in the running program: no two lists save to one file, so nothing the
// lists hold is lost over the exits that follow (window closed, SIGTERM).
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "ProgramFolder.h"
#include "ProgramProcess.h"
#include "support/TestSupport.h"

using apptest::ListServers;
using apptest::Program;
using apptest::WriteServerList;
using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

using Servers = std::vector<std::string>;

class ListFilesProcess : public ::testing::Test {
protected:
    ListFilesProcess() {
        env = apptest::PrivateEnvironment(tmp.path());
        // The lists' own files and the older ones an earlier version left.
        EXPECT_TRUE(WriteServerList(home, "serverlist.sl28", {0x7F000001, 0x7F000002}, 27001));
        EXPECT_TRUE(WriteServerList(home, "serverlist.sl27", {0x7F000001}, 27001));
        EXPECT_TRUE(WriteServerList(home, "other.sl28", {0x7F000001, 0x7F000002, 0x7F000003}, 27011));
        EXPECT_TRUE(WriteServerList(home, "other.sl27", {0x7F000001}, 27011));
        std::ofstream(tmp / "clan.sslf", std::ios::binary) << "SSLF - Shared Server List Format - Version 1.01\r\n"
                                                               "Server=Q3 127.0.0.1:27021 \"\" \"First\"\r\n"
                                                               "Server=Q3 127.0.0.1:27022 \"\" \"Second\"\r\n";
    }

    // The probe runs command, gives the answers and reports the window
    // ("Window ..."); then the window is closed, or SIGTERM ends the run.
    void Run(const char* command, const std::string& answers, bool close) {
        std::vector<std::string> probe = env;
        probe.insert(probe.end(), {std::string("QVOX_PROBE_OPEN=") + command, "QVOX_PROBE_ANSWER=" + answers,
                                   "QVOX_PROBE_TEXTS=" + texts.string(), close ? "QVOX_PROBE=close" : "QVOX_PROBE="});
        Program qvox({"-PATH:" + home.string(), "-PORT:0"}, probe, QVOX_WINDOW_PROBE);
        if (!close) {
            ASSERT_TRUE(qvox.WaitForStderr("\nWindow ")) << qvox.Stderr();
            qvox.Signal(SIGTERM);
        }
        EXPECT_EQ(qvox.Wait(), 0) << qvox.Stderr();
        for (const std::string& answer : {"QFileDialog", "CImportServerListDlg", "QMessageBox"})
            EXPECT_EQ(answers.find(answer) == std::string::npos,
                      qvox.Stderr().find("Answer " + answer) == std::string::npos)
                << answer << " not answered: " << qvox.Stderr();
    }
    std::string ImportOnto(const std::string& list) const {
        return "QFileDialog=" + (tmp / "clan.sslf").string() + "|CImportServerListDlg=11057;11058:" +
               (home / list).string() + ";ok";
    }

    TempDir tmp;
    std::vector<std::string> env;
    const std::filesystem::path home = tmp / "home";
    const std::filesystem::path texts = tmp / "texts.txt";
};

TEST_F(ListFilesProcess, AnOlderFileOpenedOrAConvertOntoAListsFileLosesNothing) {
    const Servers kOther{"127.0.0.1:27011", "127.0.0.2:27011", "127.0.0.3:27011"};
    // Server list -> Open... the older file of a loaded list: that list comes
    // forward; the window is closed.
    Run("40015", "QFileDialog=" + (home / "other.sl27").string(), true);
    EXPECT_NE(ReadFile(texts).find("Server list is already in use!"), std::string::npos) << ReadFile(texts);
    EXPECT_NE(ReadFile(tmp / "config" / "qvox" / "settings.reg").find("\"LastServerList\"=\"other.sl28\""),
              std::string::npos)
        << "the list in use became current";

    // Import -> Convert onto the custom list's file asks first; No keeps the
    // list. SIGTERM ends the run.
    Run("32831", ImportOnto("serverlist.sl28") + "|QMessageBox=No", false);
    EXPECT_EQ(ListServers(home, "other.sl28"), kOther);
    EXPECT_EQ(ListServers(home, "serverlist.sl28"), (Servers{"127.0.0.1:27001", "127.0.0.2:27001"}));

    // Yes puts the converted servers into the custom list, and the next
    // start and end keep them.
    Run("32831", ImportOnto("serverlist.sl28") + "|QMessageBox=Yes", true);
    {
        Program again({"-PATH:" + home.string(), "-PORT:0", "-DEBUGCONSOLE"}, env);
        ASSERT_TRUE(again.WaitForStderr("UDP port")) << again.Stderr();
        again.Signal(SIGTERM);
        EXPECT_EQ(again.Wait(), 0) << again.Stderr();
    }
    EXPECT_EQ(ListServers(home, "serverlist.sl28"), (Servers{"127.0.0.1:27021", "127.0.0.1:27022"}));
    EXPECT_EQ(ListServers(home, "other.sl28"), kOther);
    EXPECT_EQ(ListServers(home, "serverlist.sl27"), Servers{"127.0.0.1:27001"});
    EXPECT_EQ(ListServers(home, "other.sl27"), Servers{"127.0.0.1:27011"});
    EXPECT_FALSE(std::filesystem::exists(home / "clan.sslf.sl28"));
}

// An import refused halfway: its second line names a server of the loaded
// list under another name, its fourth is damaged. One box says why, the
// loaded list keeps its server's name, and neither the end nor a later
// start and end change the list file, byte for byte.
TEST_F(ListFilesProcess, ARefusedImportChangesNothingTheUserHas) {
    ASSERT_TRUE(WriteServerList(home, "serverlist.sl28", {0x7F000001}, 47390,
                                [](size_t, CServerEntry& entry) { entry.State().info.name = "Original"; }));
    const std::string before = ReadFile(home / "serverlist.sl28");
    std::ofstream(tmp / "clan.sslf", std::ios::binary) << "SSLF - Shared Server List Format - Version 1.01\r\n"
                                                           "Server=Q3 127.0.0.1:47390 \"secret\" \"Renamed_by_import\"\r\n"
                                                           "Server=Q3 127.0.0.1:47391 \"\" \"New_server\"\r\n"
                                                           "damaged\r\n";
    Run("32831", "QFileDialog=" + (tmp / "clan.sslf").string() + "|CImportServerListDlg=ok|QMessageBox=OK", true);
    const std::string said = ReadFile(texts);
    EXPECT_NE(said.find("Syntax error (line 4)!"), std::string::npos) << said;
    EXPECT_EQ(said.find("Can't open server list!"), std::string::npos) << "a second box: " << said;
    EXPECT_EQ(ReadFile(home / "serverlist.sl28"), before);
    {
        Program again({"-PATH:" + home.string(), "-PORT:0", "-DEBUGCONSOLE"}, env);
        ASSERT_TRUE(again.WaitForStderr("UDP port")) << again.Stderr();
        again.Signal(SIGTERM);
        EXPECT_EQ(again.Wait(), 0) << again.Stderr();
    }
    EXPECT_EQ(ReadFile(home / "serverlist.sl28"), before);
}

}  // namespace
