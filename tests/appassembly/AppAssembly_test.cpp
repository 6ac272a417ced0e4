// The whole program in this process: built, started with its window shown,
// ended by its loop and torn down, twice, so that every part lets go of what
// the one before it left (the sanitizers' run finds what does not); and
// logged in to the fake master of tests/peers, whose connection then drops.
#include "app/AppAssembly.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <sstream>

#include "foundation/settings/RegistrySettings.h"
#include "master/MasterMessage.h"
#include "support/IsolatedSettings.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"
#include "ui/controls/StatusBarWithProgress.h"
#include "views/MainFrame.h"

using namespace std::string_literals;

namespace {

template <class Window>
Window* Shown() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<Window*>(widget); window && window->isVisible()) return window;
    return nullptr;
}

bool MainWindowShown() { return Shown<CMainFrame>() != nullptr; }

// A notice shown now whose text holds part.
bool NoticeShown(const QString& part) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible() && box->text().contains(part))
            return true;
    return false;
}

AppPlaces PlacesIn(const testsupport::IsolatedSettings& settings) {
    AppPlaces places;
    places.workingDir = settings.Dir() / "home";
    std::filesystem::create_directories(places.workingDir);
    places.executableFile = QVOX_EXECUTABLE;
    return places;
}

}  // namespace

TEST(AppAssembly, BuildsRunsAndTearsDownTwiceInOneProcess) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        testsupport::IsolatedSettings settings;
        const AppPlaces places = PlacesIn(settings);
        bool shown = false;
        {
            AppAssembly assembly(places);
            assembly.Loop().Post([&] {
                shown = MainWindowShown();
                assembly.Loop().Quit(0);
            });
            core::StartupOptions options;
            options.port = 0;
            EXPECT_EQ(assembly.Run(options, std::chrono::steady_clock::now()), 0);
        }
        EXPECT_TRUE(shown);
        EXPECT_FALSE(MainWindowShown());
        // The lists were saved at the end of the run.
        EXPECT_TRUE(std::filesystem::exists(places.workingDir / "serverlist.sl28"));
    }
}

// The account connection drops while the program runs. The login window
// that the tick opens again runs no loop of its own: the current server is
// still queried, the status bar still counts the users, the login the
// window starts times out as at start, and no loop ever runs inside another.
TEST(AppAssembly, TheLoginWindowOpenedAgainLeavesTheLoopRunning) {
    testsupport::IsolatedSettings settings;
    testsupport::PythonPeer master("master_peer.py");
    ASSERT_NE(master.Port(), 0) << "master_peer.py did not start";
    const auto command = [&](const std::string& json) {
        ASSERT_TRUE(master.WriteLine(json));
        for (std::string line = master.ReadLine(); line != "ok"; line = master.ReadLine())
            ASSERT_FALSE(line.empty() || line.starts_with("error")) << line;
    };
    CRegistrySettings::WriteString("Master Server", "MasterHost", "127.0.0.1");
    CRegistrySettings::WriteDword("Master Server", "TcpPort", uint32_t(master.Port()));
    CRegistrySettings::WriteDword("Managment", "AutoLogin", 1);
    CRegistrySettings::WriteDword("Managment", "SavePassword", 1);
    CRegistrySettings::WriteString("Managment", "UserEMail", "me@example.org");
    CRegistrySettings::WriteLoginPassword("s3cret");
    // The start's login is answered; the one after the drop is not.
    const std::string ok = "\x06\x01"s + master::MasterWriter().U32(1).Text("me").U32(0).U32(1).Text("").Take();
    const std::string users = "\x09"s + master::MasterWriter().U32(42).Take();
    ASSERT_NO_FATAL_FAILURE(command(R"({"login_reply": [")" + testsupport::ToHex(ok) + R"(", ")" +
                                    testsupport::ToHex(users) + R"("]})"));

    // The current server: a socket of the test's own that counts what comes.
    const int server = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const auto queries = [server] {
        int count = 0;
        char buffer[2048];
        while (recv(server, buffer, sizeof buffer, 0) >= 0) ++count;
        return count;
    };

    enum class Step { LoggedIn, Dropped, LoginOpen, Done } step = Step::LoggedIn;
    QStringList usersShown;
    int queriesWhileOpen = 0;
    bool timedOut = false;
    int deepest = 0;
    std::string failure;
    {
        AppAssembly assembly(PlacesIn(settings));
        QTimer watch;
        watch.setInterval(50);
        QElapsedTimer since;
        since.start();
        const auto next = [&](Step to) {
            step = to;
            since.restart();
        };
        QObject::connect(&watch, &QTimer::timeout, [&] {
            deepest = std::max(deepest, QThread::currentThread()->loopLevel());
            CMainFrame* frame = Shown<CMainFrame>();
            if (!frame) return;
            const QString shown = frame->findChild<CStatusBarWithProgress*>()->PaneText(CMainFrame::kPaneProcess);
            if (usersShown.isEmpty() || usersShown.back() != shown) usersShown << shown;
            const int arrived = queries();
            if (since.elapsed() > 15000) {
                failure = "stuck at step " + std::to_string(int(step));
                // A login window that runs its own loop would hold the quit.
                if (CQVOX_Login* login = Shown<CQVOX_Login>()) login->reject();
                assembly.Loop().Quit(1);
                return;
            }
            switch (step) {
            case Step::LoggedIn:
                if (!shown.endsWith(QLatin1String(" 42"))) return;
                frame->GoToAddress("127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
                command(R"({"close": true})");
                next(Step::Dropped);
                return;
            case Step::Dropped:
                if (Shown<CQVOX_Login>()) next(Step::LoginOpen);
                return;
            case Step::LoginOpen:
                queriesWhileOpen += arrived;
                timedOut = timedOut || NoticeShown(QStringLiteral("Login timed out"));
                if (!timedOut || queriesWhileOpen == 0 || !shown.endsWith(QLatin1String(" 0"))) return;
                if (!Shown<CQVOX_Login>()) failure = "the login window closed";
                next(Step::Done);
                assembly.Loop().Quit(0);
                return;
            case Step::Done:
                return;
            }
        });
        watch.start();
        core::StartupOptions options;
        options.port = 0;
        EXPECT_EQ(assembly.Run(options, std::chrono::steady_clock::now()), 0) << failure;
    }
    close(server);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(step, Step::Done);
    EXPECT_TRUE(timedOut);
    EXPECT_GT(queriesWhileOpen, 0);
    EXPECT_TRUE(usersShown.contains(QStringLiteral("Users: 42")) && usersShown.back() == QStringLiteral("Users: 0"))
        << usersShown.join('|').toStdString();
    EXPECT_EQ(deepest, 1);
}
