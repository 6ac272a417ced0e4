#pragma once
// The program's whole path for answers, on a poll loop and the real clock:
// its UDP socket, the application's intake, the controller with its answer
// engine and lists, and the query scheduler sending through the socket.
#include <chrono>
#include <functional>

#include "../controller/ControllerTestSupport.h"
#include "engine/AnswerEngine.h"
#include "engine/QVOXSocket.h"
#include "engine/SocketSenders.h"
#include "program/ControllerLink.h"
#include "program/QVOXApp.h"
#include "model/ErrorLog.h"
#include "foundation/settings/RegistrySettings.h"
#include "platform/PollEventLoop.h"

namespace intaketest {

// The socket's query sender, counting the datagrams it sends.
class CountingSender final : public CQuerySender {
public:
    explicit CountingSender(CQVOXSocket& socket) : socket_(socket) {}
    void Send(std::string_view bytes, const CEndpoint& destination) override {
        ++sent;
        socket_.Send(bytes, destination);
    }
    uint64_t sent = 0;

private:
    CSocketQuerySender socket_;
};

class WholePath {
public:
    explicit WholePath(uint32_t serversPerMinute = 60000) {
        translator.LoadLanguage(CTranslator::kDefaultLanguage);
        CRegistrySettings::WriteDword("Settings", "ServerAutoUpdateRate", serversPerMinute);
        socket.SetReceiver([this](const uint8_t* d, size_t n, const CEndpoint& s) { app.ReceiveData(d, n, s); });
        ok = socket.Init(0);
        app.SetController(&link);
        ConnectLanSearch(listServices, socket);
        lists.Add().displayName = "Custom";
    }
    WholePath(const WholePath&) = delete;
    WholePath& operator=(const WholePath&) = delete;

    CServerList& List() { return controller.GetCurrentServerList(); }
    // Asks the current list for a refresh pass and runs the controller's
    // 10 ms step and the loop until done() or timeoutMs passed.
    bool RefreshUntil(const std::function<bool()>& done, int timeoutMs) {
        return RunUntil([&] { return done() || (List().refreshRequested = true, false); }, timeoutMs);
    }
    // Runs the controller's step every 10 ms, as the program's timer does,
    // and the loop until done() or timeoutMs passed.
    bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
        using namespace std::chrono;
        const auto end = steady_clock::now() + milliseconds(timeoutMs);
        auto step = steady_clock::now();
        while (!done()) {
            const auto now = steady_clock::now();
            if (now >= end) return false;
            if (now >= step) {
                controller.OnTimer10();
                step = now + milliseconds(10);
            }
            loop.RunOnce(int(duration_cast<milliseconds>(step - now).count()) + 1);
        }
        return true;
    }

    testsupport::IsolatedSettings settings;
    CTranslator translator;
    ScopedTranslator useTranslator{translator};
    platform::SystemClock clock;
    platform::PollEventLoop loop;
    CEventSource timer1000{kEventTimer1000};
    testsupport::FakeUserInterface ui;
    core::CErrorLog errors{clock, &ui};
    CQVOXSocket socket{loop, clock, timer1000, errors};
    core::CQVOXApp app{core::AppContext(clock, loop, ui, errors, socket)};
    core::ServerModelContext model{clock};
    CServerStateRegistry registry{model};
    ServerListServices listServices{registry};
    controllertest::VectorLists lists{listServices};
    CountingSender sender{socket};
    // The requests of a tick leave in one batch, as in the program.
    ServerControllerServices services = [this] {
        ServerControllerServices made{model, registry, lists, sender, ui, app};
        made.sendBatching = &socket;
        // The remote console's commands go out as in the program.
        made.sendRcon = [this](CServerEntry&, std::string_view text, uint32_t flags, int option) {
            engine.Rcon().SendRconToCurrentServer(text, int(flags), option != 0);
        };
        return made;
    }();
    CServerController controller{services};
    CAnswerEngine engine{controller, sender, model, clock};
    core::CControllerLink link{controller, sender};
    bool ok = false;
};

}  // namespace intaketest
