#pragma once
// The Qt-free half of the application object: the intake of every datagram
// the program's socket receives, the application's own timer work, and the
// small services that parts far below it use (folders, the activity mask,
// status texts, starting programs, the error logger and the error box).
// Loop thread only, except SendToMasterServer.
#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ServerController.h"
#include "program/AppPorts.h"
#include "program/PlayerNameList.h"
#include "model/UserInterface.h"
#include "foundation/events/Events.h"
#include "foundation/net/Endpoint.h"
#include "foundation/net/PerAddressLimit.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/Process.h"

class CQVOXSocket;
class CTimerService;
class CTranslator;

namespace core {

class CErrorLog;

// What the application object is built from; the program fills one, a test
// its own with a manual clock, a poll loop and fakes.
struct AppContext {
    AppContext(const platform::Clock& c, platform::EventLoop& l, IUserInterface& u, CErrorLog& e, CQVOXSocket& s)
        : clock(c), loop(l), ui(u), errors(e), socket(s) {}

    const platform::Clock& clock;
    platform::EventLoop& loop;
    IUserInterface& ui;
    CErrorLog& errors;
    CQVOXSocket& socket;
    // Unset: the offline stand-ins.
    IMasterServerPort* master = nullptr;
    ILoginDialog* login = nullptr;
    // Unset: the program's translator.
    const CTranslator* translator = nullptr;
};

// Query-step classes that may run now.
enum : uint32_t {
    kActivityNone = 0,
    kActivityWindowShown = 0x7F,
    kActivityBackground = 0x5F,  // minimised, or in the tray showing traffic
};

class CQVOXApp final : public CEventListener, public IControllerApp {
public:
    // Datagrams this long or longer are refused.
    static constexpr size_t kMaxDatagram = 102400;
    static constexpr std::string_view kProbe = "QVOX";
    // A source hears the probe's echo at most once in this period; so many
    // sources are remembered.
    static constexpr uint32_t kProbeEchoPeriodMs = 1000;
    static constexpr size_t kProbeEchoSources = 64;
    // String id of the version text.
    static constexpr unsigned kVersionTextId = 101;
    // Longest text of the error box; longer ones are cut.
    static constexpr size_t kMaxErrorBoxText = 511;
    // The format version of list files written now.
    static constexpr int32_t kListFileVersion = 28;

    explicit CQVOXApp(const AppContext& context);
    ~CQVOXApp() override;
    CQVOXApp(const CQVOXApp&) = delete;
    CQVOXApp& operator=(const CQVOXApp&) = delete;

    // The controller joins once it is built (start-up); until then datagrams
    // and ticks meant for it are dropped.
    void SetController(IAppController* controller) { controller_ = controller; }
    // Listens to "Timer100", "Timer1000" and "Timer1Min" for the whole run;
    // asks for "Timer100" every 100 ms only while the current server's
    // queries may send (a current server, a window that lets them).
    void ConnectTimers(CTimerService& timers);

    // --- datagram intake and timers ---
    void ReceiveData(const uint8_t* data, size_t length, const CEndpoint& sender);
    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;
    // Opens the login dialog unless offline, one is open or the master-server
    // connection is up; its end is taken when it comes. Cancelling it ends
    // the program with -1. Always false.
    bool ShowLogin();
    // The login window from now on; null: the offline stand-in.
    void SetLoginDialog(ILoginDialog* login) { login_ = login ? login : &offlineLogin_; }
    bool IsOffline() const { return offline_; }
    void SetOffline(bool offline) { offline_ = offline; }
    // One datagram to the master server. Any thread: the send is posted to
    // the loop, where the master server's endpoint is read.
    void SendToMasterServer(const void* data, size_t length);
    void SendText(std::string_view text, const CEndpoint& to);

    // The master-server part (the offline stand-in until it exists).
    IMasterServerPort& Master() { return master_; }
    // The user's player names (the player names bar, joining).
    CPlayerNameList& PlayerNames() { return playerNames_; }

    // --- shared state ---
    // The working folder; files are joined to it, the current directory is
    // never changed.
    const std::filesystem::path& GetProgramDir() const { return workingDir_; }
    void SetProgramDir(std::filesystem::path dir) { workingDir_ = std::move(dir); }
    std::filesystem::path ProgramFile(std::string_view name) const { return workingDir_ / name; }
    const std::filesystem::path& GetConfigDir() const { return configDir_; }
    void SetConfigDir(std::filesystem::path dir) { configDir_ = std::move(dir); }
    int32_t GetListFileVersion() const { return listFileVersion_; }
    void SetListFileVersion(int32_t version) { listFileVersion_ = version; }
    uint32_t GetQueryTick() const { return queryTick_; }
    // A new current server starts its query steps from phase 0.
    void ResetQueryTick() override {
        queryTick_ = 0;
        queryMark_ = clock_.TickMs();
        UpdateTickDemand();
    }
    uint32_t GetActivityMask() const override;

    // --- services ---
    static const char* GetProductName() { return "QVOX"; }
    std::string GetVersionText() const { return GetString(kVersionTextId); }
    // The current language's text, else the default language's, else empty.
    std::string GetString(unsigned id) const;
    // Shown on the main window; nothing while there is none.
    void SetProgress(int position, std::string_view text);
    void SetStatusText(std::string_view text);


    // "HH:MM:SS ERROR in <place>: <message>" to the console trace and the
    // status bar.
    void LogError(const char* place, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The box "Error"; with exitAfter the program ends (code 1) once it is
    // closed. The text is cut to kMaxErrorBoxText bytes, never inside a
    // UTF-8 sequence.
    void ShowErrorBox(bool exitAfter, const char* format, ...) __attribute__((format(printf, 3, 4)));

private:
    static constexpr uint32_t kQueryStepMs = 100;
    static constexpr uint32_t kMaxQuerySteps = 10;

    void UpdateTickDemand();
    void LoginEnded(const ILoginDialog::Result& result);
    // The current server's query sub-steps due by now ("Timer100").
    void QueryCurrentServer();

    const platform::Clock& clock_;
    platform::EventLoop& loop_;
    IUserInterface& ui_;
    CErrorLog& errors_;
    CQVOXSocket& socket_;
    COfflineMasterServer offlineMaster_;
    COfflineLoginDialog offlineLogin_;
    IMasterServerPort& master_;
    ILoginDialog* login_;
    const CTranslator* translator_;
    IAppController* controller_ = nullptr;
    CEventSource* timer100_ = nullptr;
    // Posted sends hold a weak reference: one that runs after the object is
    // gone does nothing.
    std::shared_ptr<CQVOXApp*> self_;
    // Two programs (or an echo service) that answer each other's probe would
    // otherwise exchange it for ever after one forged datagram.
    CPerAddressLimit probeEchoes_{kProbeEchoPeriodMs, kProbeEchoSources};
    CPlayerNameList playerNames_;

    std::filesystem::path workingDir_;
    std::filesystem::path configDir_ = "cfg";
    int32_t listFileVersion_ = kListFileVersion;
    uint32_t queryTick_ = 0;
    uint32_t queryMark_ = 0;  // the tick count of the last sub-step run
    bool offline_ = false;
};

}  // namespace core
