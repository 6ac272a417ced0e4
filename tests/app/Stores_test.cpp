// What the user keeps survives the end of the program as built, however it
// ends: each store is changed through the program's own commands and windows
// (StoreProbe.cpp), the program ends (its window closed, or SIGTERM), and a
// second start on the same folders shows the change. A save that fails at
// the end is told: in a box when the window was closed, in debug.log and on
// stderr on a signal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramFolder.h"
#include "ProgramProcess.h"
#include "config/MapArchiveTestFiles.h"
#include "master/MasterMessage.h"
#include "rcon/WONIDTestSupport.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

using apptest::Program;
using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

// A working folder whose list holds three servers on 127.0.x.y (nobody
// answers there), and three player names in the settings.
void PrepareFolder(const std::filesystem::path& home, const std::filesystem::path& config) {
    apptest::ProgramSettings settings(config);
    ASSERT_TRUE(settings.Ok());
    ASSERT_TRUE(apptest::WriteServerList(home, "serverlist.sl28", {0x7F000002u, 0x7F000003u, 0x7F000004u}, 27960,
                                         [](size_t i, CServerEntry& entry) {
                                             entry.State().info.name = "Server " + std::to_string(i);
                                         }));
    CRegistrySettings::WriteString("Settings", "LastServerList", "serverlist.sl28");
    const char* names[] = {"Alpha", "Beta", "Gamma"};
    for (int i = 0; i < 3; ++i)
        CRegistrySettings::WriteString("Player Names", ("Name00" + std::to_string(i)).c_str(), names[i]);
}

// The "<prefix> <name>: <value>" lines of a probe's output.
std::map<std::string, std::string> Values(const std::string& output, const std::string& prefix) {
    std::map<std::string, std::string> values;
    const std::regex line("^" + prefix + " ([a-z]+): (.*)$", std::regex::multiline);
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it)
        values[(*it)[1]] = (*it)[2];
    return values;
}

struct Ending {
    const char* what;
    bool closeWindow;  // else SIGTERM
};
constexpr Ending kEndings[] = {{"window closed", true}, {"SIGTERM", false}};

}  // namespace

TEST(Stores, EveryStoreKeepsItsChangeWhenTheWindowClosesAndOnSigterm) {
    const char* stores[] = {"lists", "filters", "playerids",   "settings", "placement", "splitter", "bars",
                            "columns", "playernames", "bot", "irc", "maplists"};
    struct Run {
        TempDir tmp;
        std::filesystem::path home;
        std::vector<std::string> env;
        std::unique_ptr<Program> program;
    };
    // Both endings at once: the first runs side by side, then the second.
    std::vector<std::unique_ptr<Run>> runs;
    for (const Ending& ending : kEndings) {
        auto run = std::make_unique<Run>();
        run->home = run->tmp / "home";
        PrepareFolder(run->home, run->tmp / "config");
        run->env = apptest::PrivateEnvironment(run->tmp.path());
        // A game folder whose maps the change lists.
        std::filesystem::create_directories(run->tmp / "q3" / "baseq3");
        testsupport::WriteFile(run->tmp / "q3" / "baseq3" / "probe.pk3",
                               testsupport::MakeZip({{"maps/probeone.bsp", "x"}, {"maps/probetwo.bsp", "y"}}));
        std::vector<std::string> env = run->env;
        env.push_back("QVOX_PROBE_GAME_DIR=" + (run->tmp / "q3").string());
        env.push_back("QVOX_PROBE_STORES=change");
        if (ending.closeWindow) env.push_back("QVOX_PROBE=close");
        run->program = std::make_unique<Program>(std::vector<std::string>{"-PATH:" + run->home.string(), "-PORT:0"},
                                                 env, QVOX_WINDOW_PROBE);
        runs.push_back(std::move(run));
    }
    std::vector<std::string> changed;
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(kEndings[i].what);
        Program& first = *runs[i]->program;
        if (!kEndings[i].closeWindow) {
            ASSERT_TRUE(first.WaitForStderr("Stores done\n")) << first.Stderr();
            first.Signal(SIGTERM);
        }
        EXPECT_EQ(first.Wait(), 0) << first.Stderr();
        changed.push_back(first.Stderr());
        auto env = runs[i]->env;
        env.push_back("QVOX_PROBE_STORES=report");
        env.push_back("QVOX_PROBE=close");
        runs[i]->program = std::make_unique<Program>(
            std::vector<std::string>{"-PATH:" + runs[i]->home.string(), "-PORT:0"}, env, QVOX_WINDOW_PROBE);
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(kEndings[i].what);
        Program& second = *runs[i]->program;
        EXPECT_EQ(second.Wait(), 0) << second.Stderr();
        const auto before = Values(changed[i], "Before");
        const auto after = Values(changed[i], "Store");
        const auto found = Values(second.Stderr(), "Store");
        for (const char* store : stores) {
            SCOPED_TRACE(store);
            ASSERT_TRUE(before.count(store) && after.count(store) && found.count(store))
                << changed[i] << second.Stderr();
            EXPECT_NE(before.at(store), after.at(store)) << "the change changed nothing";
            EXPECT_EQ(found.at(store), after.at(store));
        }
        // The start made an empty database; the end's save kept it as the backup.
        const std::filesystem::path home = runs[i]->home;
        EXPECT_TRUE(std::filesystem::exists(home / "wonid.db5.backup"));
        EXPECT_TRUE(ReadFile(home / "debug.log").ends_with(": QVOX End\n"));
    }
}

// A folder is put in the way of the list file and of the player database
// while the program runs; then a server is added to the list. The database
// cannot be saved; the list, whose file another program changed, goes
// beside it.
TEST(Stores, AFailedSaveAtTheEndIsToldInABoxWhenTheWindowClosedAndInTheLogOnASignal) {
    for (const Ending& ending : kEndings) {
        SCOPED_TRACE(ending.what);
        TempDir tmp;
        const std::filesystem::path home = tmp / "home";
        PrepareFolder(home, tmp / "config");
        std::vector<std::string> env = apptest::PrivateEnvironment(tmp.path());
        for (const char* variable : {"QVOX_PROBE_STORES=change", "QVOX_PROBE_STORE_NAMES=lists"})
            env.push_back(variable);
        env.push_back("QVOX_PROBE_WAIT=" + (tmp / "go").string());
        if (ending.closeWindow) env.push_back("QVOX_PROBE=close");
        Program qvox({"-PATH:" + home.string(), "-PORT:0"}, env, QVOX_WINDOW_PROBE);
        ASSERT_TRUE(qvox.WaitForStderr("Waiting\n")) << qvox.Stderr();

        // A folder where the list and the player database are to be written:
        // no rename replaces it, whoever runs the program.
        for (const char* file : {"serverlist.sl28", "wonid.db5"}) {
            std::filesystem::remove(home / file);
            std::filesystem::create_directories(home / file / "in the way");
        }
        testsupport::WriteFile(tmp / "go", "");
        if (!ending.closeWindow) {
            ASSERT_TRUE(qvox.WaitForStderr("Stores done\n")) << qvox.Stderr();
            qvox.Signal(SIGTERM);
        }
        EXPECT_EQ(qvox.Wait(), 0) << qvox.Stderr();

        const std::string& err = qvox.Stderr();
        const std::string log = ReadFile(home / "debug.log");
        const size_t box = err.find("Box ");
        if (ending.closeWindow)
            ASSERT_NE(box, std::string::npos) << err;
        else
            EXPECT_EQ(box, std::string::npos) << "a box on a signal: " << err;
        const std::string database = (home / "wonid.db5").string();
        EXPECT_NE(err.find("qvox: cannot save " + database + ": Is a directory\n"), std::string::npos) << err;
        EXPECT_NE(log.find("Cannot save " + database + ": Is a directory\n"), std::string::npos) << log;
        if (ending.closeWindow) {
            EXPECT_NE(err.find(database, box), std::string::npos) << err;
            EXPECT_NE(err.find("Is a directory", box), std::string::npos) << err;
        }
        const std::string list = (home / "serverlist.sl28").string();
        const std::string kept = (home / "serverlist.kept.sl28").string();
        EXPECT_EQ(err.find("cannot save " + list), std::string::npos) << err;
        const std::string said = "qvox: The file '" + list + "' was changed by another program since this run read it";
        EXPECT_NE(err.find(said), std::string::npos) << err;
        EXPECT_NE(err.find("kept beside it in '" + kept + "'"), std::string::npos) << err;
        EXPECT_NE(log.find("Server list " + list + " was changed by another program; this run's list is kept in " + kept),
                  std::string::npos)
            << log;
        if (ending.closeWindow) EXPECT_NE(err.find(kept, box), std::string::npos) << err;
        EXPECT_TRUE(apptest::ListHolds(home, "serverlist.kept.sl28", "127.0.0.1", 27999));
        EXPECT_TRUE(log.ends_with(": QVOX End\n")) << log;
    }
}

// A player database an older version left ("wonid.db3") is read, and the
// end writes it with this run's entry as "wonid.db5", the old file left as
// it was.
TEST(Stores, AnOlderPlayerDatabaseIsWrittenAsTheCurrentFileAndLeftAsItWas) {
    TempDir tmp;
    const std::filesystem::path home = tmp / "home";
    PrepareFolder(home, tmp / "config");
    const std::string v3 = Bytes().u32(3).u32(1).u32(12345).u16(1).str("Old").str("").u8(1).u8(1).b;
    testsupport::WriteFile(home / "wonid.db3", v3);
    std::vector<std::string> env = apptest::PrivateEnvironment(tmp.path());
    env.push_back("QVOX_PROBE_STORES=change");
    env.push_back("QVOX_PROBE_STORE_NAMES=playerids");
    Program qvox({"-PATH:" + home.string(), "-PORT:0"}, env, QVOX_WINDOW_PROBE);
    ASSERT_TRUE(qvox.WaitForStderr("Stores done\n")) << qvox.Stderr();
    EXPECT_NE(qvox.Stderr().find("Before playerids: WONID:12345=Old\n"), std::string::npos) << qvox.Stderr();
    qvox.Signal(SIGTERM);
    EXPECT_EQ(qvox.Wait(), 0) << qvox.Stderr();

    EXPECT_EQ(ReadFile(home / "wonid.db3"), v3);
    CWONIDDatabase saved;
    ASSERT_EQ(saved.Load((home / "wonid.db5").string(), false), "");
    EXPECT_EQ(saved.Version(), 5u);
    EXPECT_EQ(saved.Size(), 2u);
    EXPECT_NE(saved.Find(Wonid(12345)), nullptr);
    EXPECT_NE(saved.Find(Wonid(4242)), nullptr);
}

// The X server going away ends the process from inside Qt (exit() within
// the loop, no destructor runs): what the program keeps is saved all the
// same.
TEST(Stores, WhenTheDisplayGoesAwayTheStoresAreSavedAllTheSame) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is absent (Debian package xvfb)";
    TempDir tmp;
    const std::filesystem::path home = tmp / "home";
    PrepareFolder(home, tmp / "config");
    // It names the free display it took on its stdout.
    auto xvfb = std::make_unique<testsupport::PeerProcess>(
        "/usr/bin/Xvfb", std::vector<std::string>{"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    const std::string display = xvfb->ReadLine(30000);
    ASSERT_FALSE(display.empty()) << "Xvfb named no display";
    std::vector<std::string> env = apptest::PrivateEnvironment(tmp.path());
    for (const char* variable : {"QT_QPA_PLATFORM=xcb", "QVOX_PROBE_STORES=change", "QVOX_PROBE_STORE_NAMES=lists,playerids"})
        env.push_back(variable);
    env.push_back("DISPLAY=:" + display);
    Program qvox({"-PATH:" + home.string(), "-PORT:0"}, env, QVOX_WINDOW_PROBE);
    ASSERT_TRUE(qvox.WaitForStderr("Stores done\n")) << qvox.Stderr();
    xvfb.reset();
    EXPECT_NE(qvox.Wait(), -1) << qvox.Stderr();

    CWONIDDatabase saved;
    ASSERT_EQ(saved.Load((home / "wonid.db5").string(), false), "");
    EXPECT_NE(saved.Find(Wonid(4242)), nullptr);
    EXPECT_TRUE(apptest::ListHolds(home, "serverlist.sl28", "127.0.0.1", 27999));
    EXPECT_TRUE(ReadFile(home / "debug.log").ends_with(": QVOX End\n")) << ReadFile(home / "debug.log");
}

// The provider ranges come from the master's answers about outside addresses,
// so this run has a network of its own (unshare -rn): the current server sits
// on 192.0.2.7, which no datagram leaves the namespace for, and the fake
// master on 127.0.0.1 names its range.
TEST(Stores, TheProviderRangeTheMasterNamedIsKeptAcrossTheEnd) {
    using testsupport::NetworkNamespaceRun;
    const NetworkNamespaceRun inside =
        testsupport::RunInNetworkNamespace("Stores.TheProviderRangeTheMasterNamedIsKeptAcrossTheEnd");
    if (inside == NetworkNamespaceRun::NotAllowed) GTEST_SKIP() << "network namespaces are not allowed here";
    if (inside != NetworkNamespaceRun::Inside) {
        EXPECT_EQ(inside, NetworkNamespaceRun::Passed) << "the run inside the namespace failed (its output is above)";
        return;
    }
    ASSERT_TRUE(testsupport::BringLoopbackUp()) << strerror(errno);
    testsupport::PythonPeer master("master_peer.py");
    ASSERT_NE(master.Port(), 0) << "master_peer.py did not start";
    int tcpPort = 0, udpPort = 0;
    std::istringstream(master.FirstLine()) >> tcpPort >> udpPort;

    TempDir tmp;
    const std::filesystem::path home = tmp / "home";
    {
        apptest::ProgramSettings settings(tmp / "config");
        ASSERT_TRUE(settings.Ok());
        ASSERT_TRUE(apptest::WriteServerList(home, "serverlist.sl28", {0xC0000207u}, 27960));
        CRegistrySettings::WriteString("Settings", "LastServerList", "serverlist.sl28");
        CRegistrySettings::WriteString("Settings", "LastServer", "192.0.2.7:27960");
        CRegistrySettings::WriteDword("Settings", "SelLastServer", 1);
        CRegistrySettings::WriteString("Master Server", "MasterHost", "127.0.0.1");
        CRegistrySettings::WriteDword("Master Server", "TcpPort", uint32_t(tcpPort));
        CRegistrySettings::WriteDword("Master Server", "UdpPort", uint32_t(udpPort));
    }
    std::vector<std::string> env = apptest::PrivateEnvironment(tmp.path());
    env.push_back("QVOX_PROBE_STORE_NAMES=ranges");
    auto start = [&](const char* mode) {
        std::vector<std::string> with = env;
        with.push_back(std::string("QVOX_PROBE_STORES=") + mode);
        return std::make_unique<Program>(std::vector<std::string>{"-PATH:" + home.string(), "-PORT:0"}, with,
                                         QVOX_WINDOW_PROBE);
    };

    auto first = start("change");
    // The request for the server's range, then the answer: 192.0.2.0/24.
    master::MasterWriter request(10);
    request.U32(0xC0000207);
    const std::string asked = testsupport::ToHex(request.Message());
    bool requested = false;
    std::string heard;
    for (int i = 0; i < 200 && !requested; ++i) {
        const std::string line = master.ReadLine(30000);
        if (line.empty()) break;
        heard += line + "\n";
        requested = line.starts_with("udp ") && line.ends_with(" " + asked);
    }
    if (!requested) {
        first->Signal(SIGTERM);
        first->Wait();
        FAIL() << "no request for the range; the master heard:\n" << heard << first->Stderr();
    }
    master::MasterWriter answer(10);
    answer.U32(0xC0000200).U32(0xC00002FF).U32(604800).Text("nl").Text("URL:Probe Net,https://probe.example/").U32(0);
    ASSERT_TRUE(master.WriteLine(R"({"udp": ")" + testsupport::ToHex(answer.Message()) + R"("})"));
    ASSERT_TRUE(first->WaitForStderr("Stores done\n")) << first->Stderr();
    first->Signal(SIGTERM);
    EXPECT_EQ(first->Wait(), 0) << first->Stderr();
    EXPECT_TRUE(std::filesystem::exists(home / "ipspace.dat"));

    auto second = start("report");
    ASSERT_TRUE(second->WaitForStderr("Stores done\n")) << second->Stderr();
    second->Signal(SIGTERM);
    EXPECT_EQ(second->Wait(), 0) << second->Stderr();
    const auto before = Values(first->Stderr(), "Before");
    const auto after = Values(first->Stderr(), "Store");
    const auto found = Values(second->Stderr(), "Store");
    ASSERT_TRUE(before.count("ranges") && after.count("ranges") && found.count("ranges"))
        << first->Stderr() << second->Stderr();
    EXPECT_EQ(before.at("ranges"), "");
    EXPECT_NE(after.at("ranges"), "");
    EXPECT_EQ(found.at("ranges"), after.at("ranges"));
}

// A second copy on another folder shares the settings file, and may open a
// list of the first copy's folder. What one copy changed stays when the
// other, which read the store before, ends: the reader starts first and
// waits, the writer changes the store and ends, then the reader goes on (a
// change of its own, or none) and ends. A start on the writer's folder shows
// the writer's change; a list file the reader did not change is as the
// writer left it, byte for byte, and one it did change is not written over.
TEST(Stores, WhatASecondCopyChangedStaysWhenTheCopyThatReadItBeforeEnds) {
    const struct {
        const char* store;
        std::vector<std::string> reader;  // its folder is x, the writer's y
        std::vector<std::string> writer;
        const char* found;    // at the start after both
        const char* keptIn;   // the reader's list kept beside the writer's file
    } kRows[] = {
        {"playernames",
         {"QVOX_PROBE_STORES=change", "QVOX_PROBE_ADD_NAME=Alpha_One"},
         {"QVOX_PROBE_STORES=change", "QVOX_PROBE_ADD_NAME=Beta_Two"},
         "Alpha|Beta|Gamma|Beta_Two|Alpha_One", nullptr},
        {"lists",
         {"QVOX_PROBE_OPEN=40015", "QVOX_PROBE_ANSWER=QFileDialog=@y/serverlist.sl28"},
         {"QVOX_PROBE_STORES=change"},
         "127.0.0.1:27999 127.0.0.2:27960 127.0.0.3:27960 127.0.0.4:27960", nullptr},
        {"lists",
         {"QVOX_PROBE_OPEN=40015", "QVOX_PROBE_ANSWER=QFileDialog=@y/serverlist.sl28", "QVOX_PROBE_STORES=change",
          "QVOX_PROBE_ADD_SERVER=127.0.0.1:27998"},
         {"QVOX_PROBE_STORES=change"},
         "127.0.0.1:27999 127.0.0.2:27960 127.0.0.3:27960 127.0.0.4:27960", "serverlist.kept.sl28"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(std::string(row.store) + (row.keptIn ? ", changed by the reader" : ""));
        TempDir tmp;
        const std::filesystem::path x = tmp / "x", y = tmp / "y";
        PrepareFolder(x, tmp / "config");
        PrepareFolder(y, tmp / "config");
        const std::vector<std::string> env = apptest::PrivateEnvironment(tmp.path());
        const auto start = [&](const std::filesystem::path& home, std::vector<std::string> with) {
            with.insert(with.begin(), env.begin(), env.end());
            with.push_back(std::string("QVOX_PROBE_STORE_NAMES=") + row.store);
            for (std::string& variable : with)
                if (const size_t at = variable.find("@y"); at != std::string::npos) variable.replace(at, 2, y.string());
            return std::make_unique<Program>(std::vector<std::string>{"-PATH:" + home.string(), "-PORT:0"}, with,
                                             QVOX_WINDOW_PROBE);
        };
        std::vector<std::string> readerEnv = row.reader;
        readerEnv.insert(readerEnv.end(), {"QVOX_PROBE_WAIT=" + (tmp / "go").string(), "QVOX_PROBE=close"});
        auto reader = start(x, readerEnv);
        ASSERT_TRUE(reader->WaitForStderr("Waiting\n")) << reader->Stderr();

        auto writer = start(y, row.writer);
        ASSERT_TRUE(writer->WaitForStderr("Stores done\n")) << writer->Stderr();
        writer->Signal(SIGTERM);
        EXPECT_EQ(writer->Wait(), 0) << writer->Stderr();
        const std::string written = ReadFile(y / "serverlist.sl28");

        testsupport::WriteFile(tmp / "go", "");
        EXPECT_EQ(reader->Wait(), 0) << reader->Stderr();
        EXPECT_EQ(ReadFile(y / "serverlist.sl28"), written) << "the writer's list file changed";
        if (row.keptIn) {
            EXPECT_TRUE(apptest::ListHolds(y, row.keptIn, "127.0.0.1", 27998));
            const std::string& said = reader->Stderr();
            const size_t box = said.find("Box ");
            ASSERT_NE(box, std::string::npos) << said;
            EXPECT_NE(said.find((y / "serverlist.sl28").string(), box), std::string::npos) << said;
            EXPECT_NE(said.find((y / row.keptIn).string(), box), std::string::npos) << said;
        } else {
            EXPECT_FALSE(std::filesystem::exists(y / "serverlist.kept.sl28"));
            EXPECT_EQ(reader->Stderr().find("Box "), std::string::npos) << reader->Stderr();
        }

        auto again = start(y, {"QVOX_PROBE_STORES=report", "QVOX_PROBE=close"});
        EXPECT_EQ(again->Wait(), 0) << again->Stderr();
        const auto found = Values(again->Stderr(), "Store");
        ASSERT_TRUE(found.count(row.store)) << again->Stderr();
        EXPECT_EQ(found.at(row.store), row.found);
    }
}
