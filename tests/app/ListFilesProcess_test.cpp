// Opening a list's older file and converting an import onto a loaded list's
// file in the running program: no two lists save to one file, so nothing the
// lists hold is lost over the exits that follow (window closed, SIGTERM).
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "ListFiles.h"
#include "ProgramProcess.h"
#include "support/TestSupport.h"

using apptest::ListFilePorts;
using apptest::Program;
using apptest::WriteListFile;
using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

using Ports = std::vector<uint16_t>;

class ListFilesProcess : public ::testing::Test {
protected:
    ListFilesProcess() {
        std::filesystem::create_directories(home);
        std::filesystem::create_directory(tmp / "run");
        std::filesystem::permissions(tmp / "run", std::filesystem::perms::owner_all);
        // The lists' own files and the older ones an earlier version left.
        EXPECT_TRUE(WriteListFile(home, "serverlist.sl28", {27001, 27002}));
        EXPECT_TRUE(WriteListFile(home, "serverlist.sl27", {27001}));
        EXPECT_TRUE(WriteListFile(home, "other.sl28", {27011, 27012, 27013}));
        EXPECT_TRUE(WriteListFile(home, "other.sl27", {27011}));
        std::ofstream(tmp / "clan.sslf", std::ios::binary) << "SSLF - Shared Server List Format - Version 1.01\r\n"
                                                               "Server=Q3 127.0.0.1:27021 \"\" \"First\"\r\n"
                                                               "Server=Q3 127.0.0.1:27022 \"\" \"Second\"\r\n";
    }

    // The probe runs command, gives the answers and reports the window
    // ("Window ..."); then the window is closed, or SIGTERM ends the run.
    void Run(const char* command, const std::string& answers, bool close) {
        Program qvox({"-PATH:" + home.string(), "-PORT:0"},
                     {"XDG_CONFIG_HOME=" + (tmp / "config").string(), "XDG_DATA_HOME=" + (tmp / "data").string(),
                      "XDG_RUNTIME_DIR=" + (tmp / "run").string(), std::string("QVOX_PROBE_OPEN=") + command,
                      "QVOX_PROBE_ANSWER=" + answers, "QVOX_PROBE_TEXTS=" + texts.string(),
                      close ? "QVOX_PROBE=close" : "QVOX_PROBE="},
                     QVOX_WINDOW_PROBE);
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
    const std::filesystem::path home = tmp / "home";
    const std::filesystem::path texts = tmp / "texts.txt";
};

TEST_F(ListFilesProcess, AnOlderFileOpenedOrAConvertOntoAListsFileLosesNothing) {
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
    EXPECT_EQ(ListFilePorts(home, "other.sl28"), (Ports{27011, 27012, 27013}));
    EXPECT_EQ(ListFilePorts(home, "serverlist.sl28"), (Ports{27001, 27002}));

    // Yes puts the converted servers into the custom list, and the next
    // start and end keep them.
    Run("32831", ImportOnto("serverlist.sl28") + "|QMessageBox=Yes", true);
    {
        Program again({"-PATH:" + home.string(), "-PORT:0", "-DEBUGCONSOLE"},
                      {"XDG_CONFIG_HOME=" + (tmp / "config").string(), "XDG_DATA_HOME=" + (tmp / "data").string(),
                       "XDG_RUNTIME_DIR=" + (tmp / "run").string()});
        ASSERT_TRUE(again.WaitForStderr("UDP port")) << again.Stderr();
        again.Signal(SIGTERM);
        EXPECT_EQ(again.Wait(), 0) << again.Stderr();
    }
    EXPECT_EQ(ListFilePorts(home, "serverlist.sl28"), (Ports{27021, 27022}));
    EXPECT_EQ(ListFilePorts(home, "other.sl28"), (Ports{27011, 27012, 27013}));
    EXPECT_EQ(ListFilePorts(home, "serverlist.sl27"), Ports{27001});
    EXPECT_EQ(ListFilePorts(home, "other.sl27"), Ports{27011});
    EXPECT_FALSE(std::filesystem::exists(home / "clan.sslf.sl28"));
}

}  // namespace
