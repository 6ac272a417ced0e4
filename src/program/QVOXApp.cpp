#include "program/QVOXApp.h"

#include <unistd.h>

#include <cstring>
#include <system_error>

#include "engine/QVOXSocket.h"
#include "master/MasterSettings.h"
#include "model/ErrorLog.h"
#include "foundation/events/DebugLog.h"
#include "foundation/events/TimerService.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "foundation/text/TextConvert.h"
#include "foundation/text/Translator.h"
#include "platform/Registry.h"

namespace core {

namespace {

std::filesystem::path CurrentDir() {
    std::error_code error;
    std::filesystem::path dir = std::filesystem::current_path(error);
    return error ? std::filesystem::path() : dir;
}

}  // namespace

CQVOXApp::CQVOXApp(const AppContext& context)
    : clock_(context.clock),
      loop_(context.loop),
      ui_(context.ui),
      errors_(context.errors),
      socket_(context.socket),
      master_(context.master ? *context.master : offlineMaster_),
      login_(context.login ? context.login : &offlineLogin_),
      translator_(context.translator),
      self_(std::make_shared<CQVOXApp*>(this)),
      workingDir_(CurrentDir()) {}

CQVOXApp::~CQVOXApp() {
    *self_ = nullptr;
    DisconnectAll();
}

void CQVOXApp::ConnectTimers(CTimerService& timers) {
    timers.timer100.Connect(this, "CQVOXApp");
    timers.timer1000.Connect(this, "CQVOXApp");
    timers.timer1Min.Connect(this, "CQVOXApp");
    timer100_ = &timers.timer100;
    queryMark_ = clock_.TickMs();
    UpdateTickDemand();
}

void CQVOXApp::UpdateTickDemand() {
    // The current server's sub-steps ride on whatever tick comes (see
    // QueryCurrentServer): its queries never ask for finer ticks. The service
    // may be gone first at the end of the run: a connection tells.
    if (timer100_ && IsConnectedTo(*timer100_)) timer100_->SetAsking(this, false);
}

void CQVOXApp::QueryCurrentServer() {
    // Sub-steps are 100 ms apart; a tick runs those due since the last one
    // (ten at rest, where ticks come once a second; one while a refresh
    // steps), and after a longer pause a second's worth, never a burst.
    const uint32_t now = clock_.TickMs();
    uint32_t due = (now - queryMark_ + kQueryStepMs / 2) / kQueryStepMs;
    if (due > kMaxQuerySteps) {
        due = kMaxQuerySteps;
        queryMark_ = now;
    } else {
        queryMark_ += due * kQueryStepMs;
    }
    // A second's requests leave in one system call.
    CDatagramBatch batch(&socket_);
    for (uint32_t i = 0; i < due && controller_; ++i) controller_->QueryCurrentServer(queryTick_++, GetActivityMask());
}

void CQVOXApp::ReceiveData(const uint8_t* data, size_t length, const CEndpoint& sender) {
    if (!data || length >= kMaxDatagram) {
        ConsoleTrace("ERROR (CQVOXApp::ReceiveData): Invalid Parameter\n");
        return;
    }
    // The liveness probe. Other four-byte datagrams go on: a two-byte
    // master message is four bytes scrambled.
    if (length == kProbe.size() && memcmp(data, kProbe.data(), kProbe.size()) == 0) {
        if (probeEchoes_.Allow(sender, clock_.TickMs())) socket_.SendTo(data, length, sender);
        return;
    }
    if (master_.ReceiveData(data, length, sender)) return;
    if (controller_) controller_->ReceiveData(data, length, sender);
}

void CQVOXApp::OnEvent(int sourceId, intptr_t, intptr_t) {
    switch (sourceId) {
    case kEventTimer100:
        QueryCurrentServer();
        break;
    case kEventTimer1000:
        UpdateTickDemand();
        // Changes made while another instance saved the settings.
        platform::CurrentRegistry().Settings().SavePending();
        if (!login_->IsOpen() && !master_.IsConnectionOpen()) ShowLogin();
        break;
    case kEventTimer1Min:
        master_.SendKeepAlive();
        break;
    default:
        break;
    }
}

bool CQVOXApp::ShowLogin() {
    if (offline_ || login_->IsOpen() || master_.IsConnectionOpen()) return false;
    // Nothing to log in to: the run works offline without asking, and the
    // user's "Offline" choice stays as it was.
    if (master::MasterHost().empty()) {
        ConsoleTrace("No master server set (Master Server\\MasterHost): working offline\n");
        offline_ = true;
        return false;
    }
    // Without a loop of its own: the ticks and datagrams go on while the
    // window is open.
    std::weak_ptr<CQVOXApp*> weak = self_;
    login_->Open([weak](const ILoginDialog::Result& result) {
        if (std::shared_ptr<CQVOXApp*> self = weak.lock(); self && *self) (*self)->LoginEnded(result);
    });
    return false;
}

void CQVOXApp::LoginEnded(const ILoginDialog::Result& result) {
    if (!result.ok) {
        platform::EventLoop& loop = loop_;
        loop_.Post([&loop] { loop.Quit(-1); });
        return;
    }
    if (result.choice == ILoginDialog::kWorkOffline) offline_ = true;
    else if (result.choice == ILoginDialog::kLoggedIn) offline_ = false;
}

void CQVOXApp::SendToMasterServer(const void* data, size_t length) {
    std::string copy(static_cast<const char*>(data), length);
    std::weak_ptr<CQVOXApp*> weak = self_;
    loop_.Post([weak, copy = std::move(copy)] {
        std::shared_ptr<CQVOXApp*> self = weak.lock();
        if (!self || !*self) return;
        CQVOXApp& app = **self;
        app.socket_.SendTo(copy.data(), copy.size(), app.master_.GetDatagramEndpoint());
    });
}

void CQVOXApp::SendText(std::string_view text, const CEndpoint& to) { socket_.SendTo(text.data(), text.size(), to); }

uint32_t CQVOXApp::GetActivityMask() const {
    switch (ui_.GetWindowState()) {
    case WindowState::Normal:
        return kActivityWindowShown;
    case WindowState::Minimized:
    case WindowState::InTrayWithTraffic:
        return kActivityBackground;
    case WindowState::InTray:
    case WindowState::NoWindow:
        break;
    }
    return kActivityNone;
}

std::string CQVOXApp::GetString(unsigned id) const {
    return (translator_ ? *translator_ : CTranslator::Global()).GetString(id);
}

void CQVOXApp::SetProgress(int position, std::string_view text) {
    if (ui_.GetWindowState() != WindowState::NoWindow) ui_.SetProgress(position, text);
}

void CQVOXApp::SetStatusText(std::string_view text) {
    if (ui_.GetWindowState() != WindowState::NoWindow) ui_.SetStatusText(text);
}

void CQVOXApp::LogError(const char* place, const char* format, ...) {
    va_list args;
    va_start(args, format);
    errors_.LogErrorV(place, format, args);
    va_end(args);
}

void CQVOXApp::ShowErrorBox(bool exitAfter, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = StrFormatV(format, args);
    va_end(args);
    ui_.ShowErrorBox(CutUtf8(text, kMaxErrorBoxText), exitAfter);
}

}  // namespace core
