// The console and chat pages through the program's own socket: "status"
// typed into the console of Debian's openarena-server, that server's outage
// told in the console, and the chat of the
// Half-Life console peer, whose log comes back to the program.
// The model's headers come before Qt's, whose "slots" would swallow a member.
#include "../../rcon/RconLive.h"
#include "RconLiveFixture.h"
#include "config/games/GameDef.h"
#include "support/PeerProcess.h"
#include "views/RconChatView.h"
#include "views/RconConsoleView.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>

#include "ui/text/LogCtrl.h"

namespace {

class RconPagesLive : public viewtest::RconLiveFixture {
protected:
    static std::vector<std::string> Lines(CLogCtrl& log) {
        std::vector<std::string> out;
        for (int i = 0; i < log.Buffer().GetLineCount(); ++i) out.emplace_back(log.Buffer().GetLineText(i));
        return out;
    }
    static bool Shows(CLogCtrl& log, const std::function<bool(const std::string&)>& match) {
        for (const std::string& line : Lines(log))
            if (match(line)) return true;
        return false;
    }
    static std::string Joined(CLogCtrl& log) {
        std::string text;
        for (const std::string& line : Lines(log)) text += line + "\n";
        return text;
    }
    template <class View>
    static std::unique_ptr<View> Shown(std::unique_ptr<View> view) {
        view->resize(700, 300);
        view->show();
        view->OnActivateView(true);
        return view;
    }

    // The command the peer accepted that begins with start; empty when none.
    static std::string Accepted(testsupport::PythonPeer& peer, const std::string& start) {
        for (std::string line; !(line = peer.ReadLine(2000)).empty();)
            if (line.starts_with("cmd " + start)) return line;
        return {};
    }
    bool LogStreamCame() {
        for (const CServerLogLine& line : path.controller.GetCurrentServer().State().Rcon().Lines())
            if (line.event && (line.event->flags & kEventFromLogStream)) return true;
        return false;
    }
};

// "HH:MM:SS " before the text.
bool TimePrefixed(const std::string& line, std::string_view text) {
    return line.size() == 9 + text.size() && line[2] == ':' && line[5] == ':' && line[8] == ' ' &&
           line.compare(9, std::string::npos, text) == 0;
}

TEST_F(RconPagesLive, StatusTypedIntoTheOpenArenaConsoleShowsItsReplyWithTheTime) {
    const std::string program = querytest::FindProgram("openarena-server");
    if (program.empty()) GTEST_SKIP() << "openarena-server is not installed";
    ASSERT_TRUE(games.loaded);
    ASSERT_TRUE(path.ok);
    const uint16_t port = testsupport::FreeLoopbackPort();
    ASSERT_NE(port, 0);
    rcontest::OpenArenaRconServer server(program, port, "secret", 120);
    ASSERT_TRUE(server.IsRunning());
    MakeCurrent(port, FindGameDef("Q3"), "secret");
    auto console = Shown(std::make_unique<CRconConsoleView>(path.controller));

    // The server may still be starting: type again until it answers.
    const auto replied = [&] {
        return Shows(*console->Log(), [](const std::string& l) { return TimePrefixed(l, "map: oa_dm1"); });
    };
    for (int attempt = 0; attempt < 30 && !replied(); ++attempt) {
        console->CommandBox()->setEditText("status");
        console->Send();
        RunUntil(replied, 2000);
    }
    ASSERT_TRUE(replied()) << Joined(*console->Log()) << server.Log();
    // The typed command stands on its own line, the reply's lines follow.
    EXPECT_TRUE(Shows(*console->Log(), [](const std::string& l) { return TimePrefixed(l, "status"); }));
    EXPECT_TRUE(Shows(*console->Log(), [](const std::string& l) {
        return l.size() > 9 && l.compare(0, 9, std::string(9, ' ')) == 0 && l.find("score") != std::string::npos;
    })) << Joined(*console->Log());
}

// openarena-server ended mid-session and started again on its port: the
// console says each once, while the list's pings go on.
TEST_F(RconPagesLive, TheConsoleSaysOnceWhenItsServerStopsAnsweringAndWhenItAnswersAgain) {
    const std::string program = querytest::FindProgram("openarena-server");
    if (program.empty()) GTEST_SKIP() << "openarena-server is not installed";
    ASSERT_TRUE(games.loaded);
    ASSERT_TRUE(path.ok);
    const uint16_t port = testsupport::FreeLoopbackPort();
    ASSERT_NE(port, 0);
    auto server = std::make_unique<rcontest::OpenArenaRconServer>(program, port, "secret", 120);
    ASSERT_TRUE(server->IsRunning());
    MakeCurrent(port, FindGameDef("Q3"), "secret");
    // The current server's pings ride on the 100 ms tick, as in the program.
    timer100.Connect(&path.app, "CQVOXApp");
    auto console = Shown(std::make_unique<CRconConsoleView>(path.controller));
    const auto answering = [&] {
        const CServerState& state = path.controller.GetCurrentServer().State();
        return state.infoTime != 0 && state.failingSince == 0;
    };
    ASSERT_TRUE(RunUntil(answering, 30000)) << server->Log();
    path.controller.SendRconToCurrentServer("status", 1, 0);
    const auto count = [&](std::string_view note) {
        int n = 0;
        for (const std::string& line : Lines(*console->Log())) n += line.find(note) != std::string::npos;
        return n;
    };
    const std::string_view stopped = "stopped answering", again = "answers again";
    EXPECT_EQ(count(stopped) + count(again), 0);

    server.reset();
    ASSERT_TRUE(RunUntil([&] { return count(stopped) == 1; }, 30000)) << Joined(*console->Log());
    server = std::make_unique<rcontest::OpenArenaRconServer>(program, port, "secret", 120);
    ASSERT_TRUE(RunUntil([&] { return count(again) == 1; }, 60000)) << Joined(*console->Log()) << server->Log();
    EXPECT_EQ(count(stopped), 1) << Joined(*console->Log());
    EXPECT_EQ(count(again), 1) << Joined(*console->Log());
}

TEST_F(RconPagesLive, HalfLifeChatShowsTheLoggedSayAndSendsTheDialectsSay) {
    ASSERT_TRUE(games.loaded);
    ASSERT_TRUE(path.ok);
    testsupport::PythonPeer peer("rcon_udp_peer.py", {"hl", "secret"});
    ASSERT_NE(peer.Port(), 0);
    MakeCurrent(uint16_t(peer.Port()), FindGameDef("HL"), "secret");
    auto chat = Shown(std::make_unique<CRconChatView>(path.controller));
    EXPECT_TRUE(Shows(*chat->Log(), [](const std::string& l) { return l.find("\"Get Log\"") != std::string::npos; }));

    // A first command brings the console's challenge; then the peer logs to
    // the program's socket.
    path.controller.SendRconToCurrentServer("echo ready", 1, 0);
    ASSERT_TRUE(RunUntil([&] { return path.controller.GetCurrentServer().State().Rcon().challenge != 0; }, 10000));
    const std::string target = "logaddress_add 127.0.0.1 " + std::to_string(path.socket.GetUDPPort());
    for (const std::string& command : {std::string("log on"), target})
        path.controller.SendRconToCurrentServer(command, 1, 0);
    ASSERT_TRUE(RunUntil([&] { return LogStreamCame(); }, 20000)) << Console();

    ASSERT_EQ(chat->Forms()->currentText(), "/say");
    chat->Message()->setText("hi \"all\"");
    chat->Send();
    const auto logged = [&] {
        return Shows(*chat->Log(), [](const std::string& l) {
            return l.find(" (RCON): ") != std::string::npos && l.find("hi 'all'") != std::string::npos;
        });
    };
    ASSERT_TRUE(RunUntil(logged, 20000)) << Joined(*chat->Log()) << Console();
    // The peer printed the command before it logged it.
    EXPECT_NE(Accepted(peer, "say ").find("hi 'all'"), std::string::npos);
    // With a log stream the note is gone; the line stands in columns after the time.
    EXPECT_FALSE(Shows(*chat->Log(), [](const std::string& l) { return l.find("\"Get Log\"") != std::string::npos; }));
    for (const std::string& line : Lines(*chat->Log()))
        if (!line.empty()) EXPECT_TRUE(line.size() > 9 && line[2] == ':' && line[8] == ' ') << line;
}

}  // namespace
