// End to end: a fake Half-Life server's log datagrams through the program's
// own intake, a bot on the server, and its lines in a channel of a real
// ngircd as another client sees them.
#include <gtest/gtest.h>

#include <chrono>

#include "../engine/intake/WholePath.h"
#include "../query/QueryHarness.h"
#include "NgircdServer.h"
#include "config/games/GameDef.h"
#include "launch/IrcHarness.h"
#include "launch/bot/MIRCBot.h"

namespace {

// The test drives everything from one thread: the program's intake loop, the IRC connection on a
// clock of its own and the listener's output take turns in the loop at the end. Setup order
// matters: the connection is registered and the listener has joined before the bot is built, and
// the log peer gets its cue last.
TEST(MIRCBotNgircd, LogLinesOfTheServerReachTheChannel) {
    if (access(ircpeer::kNgircd, X_OK) != 0) GTEST_SKIP() << "ngircd is not installed (apt-get install ngircd)";
    ircpeer::Ngircd server;
    ASSERT_TRUE(server.Start());
    IrcHarness irc;
    IrcConnectionSettings settings;
    settings.host = "127.0.0.1";
    settings.port = unsigned(server.port);
    settings.tls = false;
    settings.nick = "qvoxbot";
    irc.Make(settings);
    ircpeer::OneConnection one(*irc.connection);
    ScopedIrcDirectory directory(one);
    irc.connection->Start();
    ASSERT_TRUE(irc.RunUntil([&] { return irc.connection->GetState() == CIrcConnection::State::Registered; }))
        << irc.connection->StateText();
    testsupport::PeerProcess listener(QVOX_PYTHON3_PATH,
                                      {(testsupport::SourceDir() / "tests/peers/irc_listener.py").string(),
                                       std::to_string(server.port), "watcher", "#game"});
    // IRC does not replay a channel's messages to a client that joins later, so a bot started
    // before this point could lose its first line, which the last check needs.
    ASSERT_EQ(listener.ReadLine(), "joined");

    querytest::ShippedGames games;
    ASSERT_TRUE(games.loaded);
    intaketest::WholePath path;
    ASSERT_TRUE(path.ok);
    testsupport::PythonPeer peer("log_peer.py", {std::to_string(path.socket.GetUDPPort())});
    if (peer.Port() == 0) GTEST_SKIP() << "the log peer did not start";
    ASSERT_TRUE(peer.ReadLine().starts_with("other "));
    CServerEntry listed(path.registry, controllertest::Host("127.0.0.1", uint16_t(peer.Port())), 0,
                        CServerUserData());
    CServerState& state = listed.State();
    state.SetGameKind(GameKind::HL);
    state.info.gameDir = "cstrike";
    path.List().AddServer(listed);

    MIRCBotContext context(path.clock, path.controller, path.sender, path.timer1000, path.ui, path.settings.Dir());
    MIRCBotOptions options;
    options.channel = "#game";
    options.showChat = true;
    options.extraSpaces = false;
    CMIRCBot bot(context, &state, CMIRCWindow(1), options);
    path.socket.SendTo("go", 2, state.Address());

    // The bot joined the channel itself, then sent its start lines; the
    // server's say line follows once the log arrived.
    const std::string said = testsupport::ToHex("\x03" "03single");
    bool heard = false;
    std::vector<std::string> lines;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The limit is real time, 20 seconds, because other processes take part; the loop ends earlier
    // once the line is heard.
    for (int ticks = 0; !heard && std::chrono::steady_clock::now() < end; ++ticks) {
        path.loop.RunOnce(10);
        // Runs on the first pass and on each tenth after it.
        if (ticks % 10 == 0) CServerListQuery::RegisterFactory(path.engine.Services());
        irc.clock.Advance(100);  // the connection's pacing
        irc.connection->RunDue();
        irc.Pump();
        // An empty result within the short wait ends this drain and gives the other sides their
        // turn.
        for (std::string line = listener.ReadLine(5); !line.empty(); line = listener.ReadLine(5)) {
            lines.push_back(line);
            // The listener prints the text in hex, so the tail is compared in hex too; whatever
            // precedes the chat text, such as the player's name, does not matter.
            heard |= line.starts_with("PRIVMSG ") && line.ends_with(said);
        }
    }
    EXPECT_TRUE(heard) << testing::PrintToString(lines);
    ASSERT_FALSE(lines.empty());
    // The prefix "PRIVMSG " is 8 characters long; what follows it is the hex text.
    EXPECT_NE(testsupport::FromHex(lines[0].substr(8)).find("QVOX mIRC Bot started!"), std::string::npos);
}

}  // namespace
