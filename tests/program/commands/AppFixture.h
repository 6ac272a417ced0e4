/*
 * Puts the application's command layer into one object that a test can drive and then inspect. The
 * fakes answer from preset fields and write what they are asked into vectors, so a test sets the
 * answers, issues a command through commands and reads the vectors afterwards. AppFixture's
 * constructor loads a list and opens the socket once the members exist, and RunUntil turns the
 * poll loop for results that arrive later.
 */
#pragma once
// The application's commands and services on a real controller and list
// collection, a manual clock, a poll loop with a real socket, and fakes for
// the dialogs, the game launcher and the main window.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>

#include "config/games/GameDef.h"
#include "engine/QVOXSocket.h"
#include "engine/ServerController.h"
#include "program/AppCommands.h"
#include "model/AllServerLists.h"
#include "model/ErrorLog.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "foundation/events/TimerService.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Translator.h"
#include "platform/PollEventLoop.h"
#include "query/QueryPackets.h"
#include "query/ServerQuery.h"
#include "support/FakeUserInterface.h"
#include "support/IsolatedSettings.h"
#include "support/TestSupport.h"

namespace apptest {

using namespace core;

// Gives a local hour in the scale that the manual clock is set with. struct tm counts years from
// 1900 and months from 0, so 2006, 12, 31 becomes tm_year 106, tm_mon 11 and tm_mday 31; minutes
// and seconds stay zero from the braces.
inline int64_t LocalMs(int year, int month, int day, int hour) {
    struct tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    // A negative value makes mktime work out whether daylight saving applies on that date; zero
    // would claim standard time and could move a summer hour by one.
    local.tm_isdst = -1;
    return int64_t(mktime(&local)) * 1000 + platform::kUnixEpochMs1601;
}

// The text is stored beside the endpoint and is not resolved here, so the address must already be
// in network byte order, as kLoopback is.
inline CHostAddress Host(const std::string& text, uint32_t ipNetworkOrder, uint16_t port) {
    CHostAddress a;
    a.host = text;
    a.endpoint = CEndpoint(ipNetworkOrder, port);
    return a;
}

inline const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

struct FakeDialogs final : IAppDialogs {
    std::optional<std::string> file;
    std::optional<NewList> newList;
    bool slotOk = true;
    std::vector<std::vector<FileFilter>> fileDialogs;
    std::vector<std::pair<ImportKind, std::filesystem::path>> imports;
    std::vector<std::string> shown;

    std::optional<std::string> ChooseFileToOpen(const std::vector<FileFilter>& filters) override {
        fileDialogs.push_back(filters);
        return file;
    }
    std::optional<NewList> AskNewServerList(std::string_view extension) override {
        shown.push_back("new " + std::string(extension));
        return newList;
    }
    void ImportServerList(ImportKind kind, const std::filesystem::path& folder) override {
        imports.emplace_back(kind, folder);
    }
    void ShowPlayerDatabaseEditor() override { shown.push_back("players"); }
    void ShowCaptureDialog() override { shown.push_back("capture"); }
    void ShowLanServerDialog() override { shown.push_back("lan"); }
    void ShowAboutDialog() override { shown.push_back("about"); }
    void ShowServerListProperties(CServerList& list, bool filterPage) override {
        shown.push_back("properties " + list.displayName + (filterPage ? " filter" : ""));
    }
    bool WaitForFreeSlot(CServerEntry&) override {
        shown.push_back("wait");
        // The hook runs before slotOk is read, so it can still change the outcome of this very
        // wait. Calling an empty std::function throws, hence the test.
        if (duringWait) duringWait();
        return slotOk;
    }
    // Runs while the wait is open, as a window's own loop would.
    std::function<void()> duringWait;
    bool ShowGameSettings(CServerEntry&) override {
        shown.push_back("game settings");
        return false;
    }
};

struct FakeLauncher final : IGameLauncher {
    bool prepare = true;
    bool connect = true;
    std::vector<std::string> calls;
    // ready is called before this method returns, so the caller's continuation runs nested inside
    // its own PrepareConnect call.
    void PrepareConnect(CServerEntry&, std::function<void(bool)> ready) override {
        calls.push_back("prepare");
        ready(prepare);
    }
    void ConnectToServer(CServerEntry&, std::function<void(bool)> done) override {
        calls.push_back("connect");
        if (defer)
            pending = std::move(done);
        else
            done(connect);
    }
    bool IsJoining() const override { return bool(pending); }
    void ReturnFromServer() override { calls.push_back("return"); }
    // With defer the join ends only when Finish is called.
    void Finish(bool started) { std::exchange(pending, {})(started); }
    bool defer = false;
    // The callback of a deferred join; IsJoining reports whether it is set. Finish empties it
    // before calling it, so the callback already sees no join in progress and may start another.
    // Finish with nothing pending throws std::bad_function_call.
    std::function<void(bool)> pending;
};

struct FakeWindow final : IAppWindow {
    std::vector<std::string> titles;
    std::vector<std::string> actions;
    void SetTitle(std::string_view title) override { titles.emplace_back(title); }
    void MinimizeToTray(bool traffic) override { actions.push_back(traffic ? "tray traffic" : "tray"); }
    void PostClose() override { actions.push_back("close"); }
};

// A query that keeps the log text it is handed instead of processing it.
struct RecordingQuery final : CServerQuery {
    // The vector is held by reference and must outlive the query.
    explicit RecordingQuery(std::vector<std::string>& out) : CServerQuery(CEndpoint()), out_(out) {}
    bool OnLogAnswer(const std::string& text, bool sourceForm) override {
        out_.push_back(sourceForm ? "source " + text : text);
        return true;
    }
    void OnQueryFinished() override {}
    void SendPacket(std::string, const CEndpoint&) override {}
    void WriteLog(const std::string&) override {}
    std::vector<std::string>& out_;
};

class NullSender final : public CQuerySender {
public:
    void Send(std::string_view, const CEndpoint&) override {}
};

class AppFixture {
public:
    AppFixture() {
        translator.LoadLanguage(CTranslator::kDefaultLanguage);
        clock.SetNow(LocalMs(2006, 12, 31, 12));
        app.SetProgramDir(settings.Dir());
        listServices.workDir = settings.Dir();
        listServices.ui = &ui;
        lists.LoadList({"serverlist.sl28"}, nullptr, nullptr, true, false, CServerList::kNative);
        controller.ConnectListServices(listServices);
        // gtest's ASSERT macros return from the function and cannot be used in a constructor, so a
        // failed Init is only recorded and the test body still runs.
        EXPECT_TRUE(socket.Init(0));
    }

    void SelectServer(const CHostAddress& address, bool inList = false) {
        CServerEntry e(registry, address, 0, CServerUserData());
        if (inList) controller.AddServer(e);
        controller.SetCurrentServer(e, 0xFFFF, nullptr);
    }
    // A command that Update does not accept fails the test with its id, but the test goes on with
    // the state as Update left it.
    AppCommandState State(int id) {
        AppCommandState s;
        EXPECT_TRUE(commands.Update(id, s)) << id;
        return s;
    }
    // The limit is three seconds of real time, because the fixture's manual clock moves only when
    // told to and would never reach a deadline. done is checked before the deadline and before the
    // first turn, so a condition that already holds returns true without running the loop, and one
    // met in the last turn still counts.
    bool RunUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            loop.RunOnce(10);
        }
        return true;
    }

    // Members are built in the order they are declared, and many take references to earlier ones:
    // timers needs clock, errors needs ui, and socket reads timers.timer1000. Moving one above
    // something it uses would hand it an object that is not built yet.
    testsupport::IsolatedSettings settings;
    CTranslator translator;
    ScopedTranslator useTranslator{translator};
    ScopedGameTable games;
    platform::ManualClock clock;
    platform::PollEventLoop loop;
    CTimerService timers{clock};
    testsupport::FakeUserInterface ui;
    CErrorLog errors{clock, &ui};
    CQVOXSocket socket{loop, clock, timers.timer1000, errors};
    AppContext context{clock, loop, ui, errors, socket};
    CQVOXApp app{context};
    ServerModelContext model{clock};
    CServerStateRegistry registry{model};
    ServerListServices listServices{registry};
    CAllServerLists lists{listServices, clock, nullptr};
    CAllServerListsCollection collection{lists};
    NullSender sender;
    ServerControllerServices controllerServices{model, registry, collection, sender, ui, app};
    CServerController controller{controllerServices};
    FakeDialogs dialogs;
    FakeLauncher launcher;
    FakeWindow window;
    // The lambda is called on the spot, because makeLogQuery has to be filled in before commands
    // receives the ports. The query factory writes to handed, which is declared further down, so
    // it must not run while the members are still being built.
    AppCommandPorts ports{[this] {
        AppCommandPorts p(dialogs, launcher, window);
        p.makeLogQuery = [this](CServerEntry&) { return std::make_unique<RecordingQuery>(handed); };
        return p;
    }()};
    CAppCommands commands{context, app, controller, lists, ports};
    CAppServices services{context, app, controller, window};
    std::vector<std::string> handed;
};

}  // namespace apptest
