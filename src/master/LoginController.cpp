#include "master/LoginController.h"

#include "foundation/events/DebugLog.h"
#include "foundation/settings/RegistrySettings.h"
#include "master/Buddy.h"
#include "master/MasterConnection.h"
#include "master/MasterSettings.h"
#include "platform/EventLoop.h"

namespace master {

namespace {

constexpr const char* kLookupPurpose = "login";

// The login window that exists now; the design's flag of an open login.
CLoginController* g_pLoginController = nullptr;

bool ReadFlag(const char* name) { return CRegistrySettings::ReadDword(kLoginSection, name, 0) != 0; }
void WriteFlag(const char* name, bool on) { CRegistrySettings::WriteDword(kLoginSection, name, on ? 1 : 0); }

}  // namespace

bool IsLoginPending() { return g_pLoginController && g_pLoginController->IsWaiting(); }

CLoginController::CLoginController(Services services, ILoginWindow& window)
    : loop_(services.loop),
      connection_(services.connection),
      timer1000_(services.timer1000),
      management_(services.management),
      window_(window),
      updateList_(services.loop, services.workingDir, services.updateConnectMs, services.updateTotalMs),
      lookup_(services.loop),
      workingDir_(std::move(services.workingDir)) {
    timer1000_.Connect(this, "CQVOX_Login::CQVOX_Login");
    management_.Connect(this, "CQVOX_Login::CQVOX_Login");
    g_pLoginController = this;
}

CLoginController::~CLoginController() {
    if (g_pLoginController == this) g_pLoginController = nullptr;
}

bool CLoginController::Open() {
    LoginFields fields;
    fields.autoLogin = ReadFlag("AutoLogin");
    fields.savePassword = ReadFlag("SavePassword");
    fields.email = CRegistrySettings::ReadString(kLoginSection, "UserEMail");
    if (fields.savePassword) CRegistrySettings::ReadLoginPassword(fields.password);
    window_.SetFields(fields);
    if (fields.autoLogin) {
        if (ReadFlag("Offline")) {
            Finish(kOffline);
            return true;
        }
        Login();
    }
    return ended_;
}

void CLoginController::Login() {
    if (running_ || waiting_ || ended_) return;
    running_ = true;
    // The checksum the login carries is read meanwhile, off the loop.
    connection_.PrepareLogin();
    fields_ = window_.GetFields();
    window_.EnableControls(false);
    updateList_.DownloadUpdateList([this](bool fetched) {
        // The login takes no action on the result; the check traces it.
        if (fetched) CheckUpdateList(workingDir_);
        AfterUpdateCheck();
    });
}

void CLoginController::AfterUpdateCheck() {
    if (ended_) return;
    window_.EnableControls(true);
    CRegistrySettings::WriteString(kLoginSection, "UserEmail", fields_.email);
    // Unticked, a password kept earlier goes too: the user asked not to keep it.
    if (fields_.savePassword)
        CRegistrySettings::WriteLoginPassword(fields_.password);
    else
        CRegistrySettings::DeleteValue(kLoginSection, "Password");
    digest_.Compute(fields_.password);

    // The name is looked up first: a socket made before it would be polled,
    // unconnected, and closed while the worker looks.
    lookup_.Lookup(kLookupPurpose, MasterHost(), [this](const HostNameLookup::Result& found) {
        const bool initialised = connection_.Init();
        g_DebugLog.Write(initialised ? "Masterserver Init successfull\n" : "Masterserver Init failed\n");
        // A connection left open by an earlier attempt carries this one too.
        if (!initialised || !connection_.IsOpen()) {
            AfterConnect(false);
            return;
        }
        if (!found.Ok()) {
            ConsoleTrace("Login: %s: %s\n", found.name.c_str(), found.error.c_str());
            AfterConnect(false);
            return;
        }
        connection_.Connect(CEndpoint(found.ip, MasterTcpPort()), kConnectTimeoutMs,
                            [this, alive = std::weak_ptr<bool>(alive_)](bool ok, const std::string& error) {
                                if (alive.expired()) return;
                                if (!ok) ConsoleTrace("Login: %s\n", error.c_str());
                                AfterConnect(ok);
                            });
    });
}

void CLoginController::AfterConnect(bool connected) {
    if (ended_) return;
    if (connected)
        g_DebugLog.Write("Masterserver connected to %s:%u (%s)\n", MasterHost().c_str(), unsigned(MasterTcpPort()),
                         fields_.email.c_str());
    else
        g_DebugLog.Write("Masterserver connection failed\n");
    running_ = false;
    if (fields_.email.empty()) return;
    waiting_ = true;
    ticks_ = 0;
    window_.EnableControls(false);
    connection_.SendLogin(fields_.email, digest_.Bytes());
}

void CLoginController::Offline() {
    // The window opens only while the connection is closed: one open now is
    // this window's attempt. It ends here, so a late answer logs nobody in
    // and no keep-alive goes out behind the user's choice.
    if (connection_.IsOpen()) connection_.Close();
    WriteFlag("Offline", true);
    Finish(kOffline);
}

void CLoginController::AutoLoginClicked(bool on) { WriteFlag("AutoLogin", on); }
void CLoginController::SavePasswordClicked(bool on) { WriteFlag("SavePassword", on); }

void CLoginController::OnEvent(int sourceId, intptr_t a, intptr_t b) {
    if (ended_) return;
    if (sourceId == kEventTimer1000) {
        if (!waiting_ || ++ticks_ < kTimeoutTicks) return;
        waiting_ = false;
        ticks_ = 0;
        // The attempt ends here: an answer after the message must not log
        // the user in behind it.
        connection_.Close();
        Message("Login timed out! Please try again later");
        g_DebugLog.Write("Login timed out\n");
        window_.EnableControls(true);
    } else if (sourceId == kEventManagement && a == LoginAnswerReceived) {
        Answer(b);
    }
}

void CLoginController::Answer(intptr_t code) {
    // Only the answer to the login sent: one after the time-out is too late.
    if (!waiting_) {
        g_DebugLog.Write("Login answer %d came while no login waited\n", int(code));
        return;
    }
    waiting_ = false;
    ticks_ = 0;
    switch (code) {
    case LOGIN_OK:
        connection_.SendKeepAlive();
        connection_.SendBuddyListRequest();
        WriteFlag("Offline", false);
        Finish(kLoggedIn);
        return;
    case LOGIN_ALREADY_LOGGED_IN:
        Message("You are already logged in");
        break;
    case LOGIN_BLOCKED:
        Message("Your Account is blocked");
        break;
    case LOGIN_INCORRECT:
        Message("Your Login information are incorrect");
        break;
    case LOGIN_OUTDATED:
        Message("Your QVOX version is outdated. Please download new version from " + HomePageUrl());
        break;
    default:
        g_DebugLog.Write("QVOX Unknown Login Answer: %d\n", int(code));
        break;
    }
    if (!running_) window_.EnableControls(true);
}

void CLoginController::Message(std::string text) {
    loop_.Post([this, alive = std::weak_ptr<bool>(alive_), text = std::move(text)] {
        if (!alive.expired() && !ended_) window_.ShowMessage(text);
    });
}

void CLoginController::Finish(int result) {
    result_ = result;
    ended_ = true;
    waiting_ = false;
    lookup_.Cancel(kLookupPurpose);
    window_.End(result);
}

}  // namespace master
