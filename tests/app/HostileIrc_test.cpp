// The program as built, its IRC connection to the fake server of tests/peers
// on 127.0.0.1, which turns hostile.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "ProgramFolder.h"
#include "ProgramProcess.h"
#include "launch/irc/IrcConnection.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

namespace {

// Sends a command to the fake server and waits for its "ok".
bool Command(testsupport::PythonPeer& server, const std::string& command) {
    return server.WriteLine(command) && server.ReadLine(60'000) == "ok";
}

// A PING through the server, and whether its PONG came back (behind
// whatever the server sent before it).
bool Pinged(testsupport::PythonPeer& server, const std::string& token) {
    if (!Command(server, "ping " + token)) return false;
    for (int silent = 0; silent < 12;) {
        const std::string line = server.ReadLine();
        if (line == "pong " + token) return true;
        if (line.empty()) ++silent;
    }
    return false;
}

}  // namespace

// The server says we joined 50,000 channels with names of 480 bytes (24 MB
// if each were kept): the program keeps a few, answers the PING behind them,
// and ends as ever.
TEST(HostileIrc, AFloodOfOwnJoinsIsCountedNotKept) {
    testsupport::PythonPeer server("irc_server_peer.py");
    ASSERT_NE(server.Port(), 0) << "irc_server_peer.py did not start";
    testsupport::TempDir run;
    {
        apptest::ProgramSettings settings(run / "config");
        ASSERT_TRUE(settings.Ok());
        const std::string section = IrcConnectionSettings::Section(1);
        ASSERT_TRUE(CRegistrySettings::WriteString(section.c_str(), "Host", "127.0.0.1"));
        ASSERT_TRUE(CRegistrySettings::WriteDword(section.c_str(), "Port", uint32_t(server.Port())));
        ASSERT_TRUE(CRegistrySettings::WriteDword(section.c_str(), "Tls", 0));
        ASSERT_TRUE(CRegistrySettings::WriteString(section.c_str(), "Nick", "me"));
        ASSERT_TRUE(CRegistrySettings::WriteString(section.c_str(), "Channels", "#home"));
    }
    apptest::Program qvox({"-PATH:" + (run / "home").string(), "-DEBUGCONSOLE"},
                          apptest::PrivateEnvironment(run.path()));
    ASSERT_EQ(server.ReadLine(60'000), "registered me") << qvox.Stderr();
    ASSERT_TRUE(Pinged(server, "before")) << qvox.Stderr();
    const long before = apptest::ResidentKb(qvox.Pid());

    ASSERT_TRUE(Command(server, "joins 50000 480"));
    ASSERT_TRUE(Pinged(server, "after")) << qvox.Stderr();
    const long after = apptest::ResidentKb(qvox.Pid());
    RecordProperty("rss_added_kb", int(after - before));
    // The address sanitizer holds freed blocks back for a while: there the
    // trace below says what was kept.
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(after - before, 8 * 1024) << "kB kept";
#endif
    EXPECT_TRUE(qvox.WaitForStderr("in more channels than are kept: 10000 not kept")) << qvox.Stderr();

    qvox.Signal(SIGTERM);
    EXPECT_EQ(qvox.Wait(), 0) << qvox.Stderr();
}
