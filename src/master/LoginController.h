#pragma once
// The rules of the login window: its fields from and to the settings, the
// login as a chain of steps on the loop (the update check, the account
// connection's set-up and connect, the login message), the wait for the
// answer on "Timer1000" and the answers on "Management". The window is
// reached through ILoginWindow, so tests drive the login without Qt.
//
// Loop thread only. Nothing waits: the download, the lookup and the connect
// each end in a completion that runs the next step.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/data/Md5Digest.h"
#include "foundation/events/Events.h"
#include "foundation/net/HostNameLookup.h"
#include "master/UpdateCheck.h"

namespace platform {
class EventLoop;
}

namespace master {

class CMasterServerConnectionNew;

inline constexpr const char* kLoginSection = "Managment";  // spelled so

struct LoginFields {
    std::string email;
    std::string password;
    bool autoLogin = false;
    bool savePassword = false;
};

class ILoginWindow {
public:
    virtual ~ILoginWindow() = default;
    // The e-mail and password edits, both check boxes and Login.
    virtual void EnableControls(bool enabled) = 0;
    virtual LoginFields GetFields() const = 0;
    virtual void SetFields(const LoginFields& fields) = 0;
    // A box captioned "QVOX Login" with OK; shown after the event that
    // caused it has been handled.
    virtual void ShowMessage(const std::string& text) = 0;
    // Ends the window with OK and the result (kLoggedIn or kOffline).
    virtual void End(int result) = 0;
};

class CLoginController final : public CEventListener {
public:
    enum Result : int { kNone = 0, kLoggedIn = 1, kOffline = 2 };
    static constexpr int kTimeoutTicks = 3;
    static constexpr int kConnectTimeoutMs = 10'000;

    struct Services {
        Services(platform::EventLoop& l, CMasterServerConnectionNew& c, CEventSource& t, CEventSource& m)
            : loop(l), connection(c), timer1000(t), management(m) {}
        platform::EventLoop& loop;
        CMasterServerConnectionNew& connection;
        CEventSource& timer1000;
        CEventSource& management;
        // Where "update.cfg" goes.
        std::filesystem::path workingDir;
        // The update list's limits (tests shorten them).
        int updateConnectMs = CUpdateListDownload::kConnectTimeoutMs;
        int updateTotalMs = CUpdateListDownload::kTotalTimeoutMs;
    };

    // Listens to "Timer1000" and "Management"; publishes itself as the
    // login that IsLoginPending asks.
    CLoginController(Services services, ILoginWindow& window);
    ~CLoginController() override;
    CLoginController(const CLoginController&) = delete;
    CLoginController& operator=(const CLoginController&) = delete;

    // The window opens: its fields from the settings, then with "AutoLogin"
    // the login at once, or when "Offline" is 1 the end with kOffline
    // before the window shows. True when the window has ended.
    bool Open();
    // Login or Enter; nothing while a login runs or waits for its answer.
    // No answer within kTimeoutTicks closes the connection and says so; an
    // answer is taken only while the login waits for it.
    void Login();
    // Offline: the connection closed (a login under way or waiting ends),
    // "Offline" 1 and the end with kOffline.
    void Offline();
    // The check boxes store their state as soon as they are clicked.
    void AutoLoginClicked(bool on);
    void SavePasswordClicked(bool on);

    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

    bool IsWaiting() const { return waiting_; }
    bool IsRunning() const { return running_; }
    int GetResult() const { return result_; }

private:
    void AfterUpdateCheck();
    void AfterConnect(bool connected);
    void Answer(intptr_t code);
    void Message(std::string text);
    void Finish(int result);

    platform::EventLoop& loop_;
    CMasterServerConnectionNew& connection_;
    CEventSource& timer1000_;
    CEventSource& management_;
    ILoginWindow& window_;
    CUpdateListDownload updateList_;
    HostNameLookup lookup_;
    std::filesystem::path workingDir_;

    LoginFields fields_;
    CMD5Digest digest_;
    bool running_ = false;  // from Login until the login is sent or given up
    bool waiting_ = false;
    int ticks_ = 0;
    int result_ = kNone;
    bool ended_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A login was sent and no answer has come: a management login result may
// be taken. False while no login window exists.
bool IsLoginPending();

}  // namespace master
