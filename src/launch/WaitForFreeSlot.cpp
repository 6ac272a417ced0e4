/*
 * Waits until the current server has a free slot and then closes the window with OK, finding out
 * or asking for the password on the way. After Start, timer and server events reach OnEvent, which
 * runs Step; Step moves state_ forward as far as the data allows and lets Refresh show the result.
 * One step may pass several states: with fresh data and no password it goes from new straight to
 * waiting for a slot. Stop is final, since closed_ is not reset and later events are ignored.
 */
#include "launch/WaitForFreeSlot.h"

#include "engine/ServerController.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "model/ServerChange.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "platform/Clock.h"

namespace {

constexpr unsigned kStrWaitingForData = 61359;
constexpr unsigned kStrWaitingForSlot = 61360;
constexpr unsigned kStrNone = 61361;
constexpr unsigned kStrDetectingPassword = 61425;
constexpr unsigned kStrAskingPassword = 61426;

// An infoTime of 0 means that no answer has come yet.
bool Answered(const CServerState& server) { return server.infoTime != 0; }

}  // namespace

WaitForFreeSlotServices::SendRcon ListQueryRconSender(CServerController& controller) {
    // The controller is captured by reference and must outlive the returned sender.
    return [&controller](CServerEntry& entry, std::string_view command) {
        return controller.SendRconTo(entry, command, 0, false);
    };
}

CWaitForFreeSlot::CWaitForFreeSlot(WaitForFreeSlotServices services, IWaitForFreeSlotWindow& window)
    : services_(std::move(services)), window_(window), startTick_(services_.clock.TickMs()) {}

CWaitForFreeSlot::~CWaitForFreeSlot() { DisconnectAll(); }

void CWaitForFreeSlot::Start() {
    if (started_) return;
    started_ = true;
    // Step compares the current address with this one to notice a change of server.
    server_ = services_.controller.GetCurrentServer().Address().Format();
    services_.timer100.Connect(this, "CWaitForFreeSlot");
    services_.controller.serverSource.Connect(this, "CWaitForFreeSlot");
    // Runs the first step at once, so the window has its texts before the first timer event.
    OnEvent(kEventTimer100, 0, 0);
}

void CWaitForFreeSlot::Stop() {
    closed_ = true;
    DisconnectAll();
}

void CWaitForFreeSlot::SetPassword(std::string_view password) {
    CServerEntry entry = services_.controller.GetCurrentServer();
    // The password is set on a copy, which then replaces the current entry through the controller,
    // so that the change is announced as an entry change.
    entry.password = std::string(password);
    services_.controller.SetCurrentServer(entry, kServerChangeEntry, this);
}

void CWaitForFreeSlot::OnEvent(int sourceId, intptr_t a, intptr_t) {
    if (closed_ || !started_ || (sourceId != kEventTimer100 && sourceId != kEventServer)) return;
    const bool newEntry = sourceId == kEventServer && (uint32_t(a) & kServerChangeEntry) != 0;
    if (stepping_) {
        // Fired by this step's own RCON send: taken once the step is done.
        entryChangedMeanwhile_ |= newEntry;
        return;
    }
    Step(newEntry);
    // Several changes during one step are merged into a single further step. closed_ is checked
    // again because a step can end the wait.
    while (entryChangedMeanwhile_ && !closed_) {
        entryChangedMeanwhile_ = false;
        Step(true);
    }
}

void CWaitForFreeSlot::Step(bool newEntry) {
    stepping_ = true;
    CServerEntry& entry = services_.controller.GetCurrentServer();
    const CServerState& server = entry.State();
    const CTimeMs now(services_.clock.NowMs1601());
    // Another server became current (a link handed over meanwhile): the wait
    // starts over for it, in the same window.
    if (std::string address = entry.Address().Format(); address != server_) {
        server_ = std::move(address);
        state_ = kStateNew;
        startTick_ = services_.clock.TickMs();
        newEntry = false;
    }
    // Taken after the reset above, so that a new server counts as entering each state afresh. The
    // comparisons with old below make the RCON request and the question to the user happen once on
    // entry, not on every timer event.
    const int old = state_;
    // The RCON answer that sets the password comes as a new entry.
    if (newEntry && state_ == kStateDetectingPassword) state_ = kStateAskingPassword;
    if (state_ == kStateNew) state_ = kStateWaitingForData;
    // An answer older than kFreshDataMs does not count: the wait needs current numbers.
    if (state_ == kStateWaitingForData && Answered(server) && now - server.infoTime <= kFreshDataMs)
        state_ = kStateDetectingPassword;
    if (state_ == kStateDetectingPassword) DetectPassword(entry, old != kStateDetectingPassword, now);
    if (state_ == kStateAskingPassword && old != kStateAskingPassword) {
        // A password that arrives later, while the user is asked, leaves
        // the choice to the user: Connect goes on.
        if (server.info.password == 0 || !entry.password.empty())
            state_ = kStateWaitingForSlot;
        else
            window_.AskPassword();
    }
    // Signed: a server may report more players than slots, and the override
    // may exceed the slots.
    if (state_ == kStateWaitingForSlot && entry.GetFreeSlots() > 0) {
        // This early return has to clear the flag itself. Stop comes before CloseWithOk so that
        // events fired while the window closes start no further step.
        stepping_ = false;
        Stop();
        window_.CloseWithOk();
        return;
    }
    Refresh(entry);
    stepping_ = false;
}

// Asks the server for its password by RCON on entry, and on later steps only watches the time. The
// answer is not read here: it arrives as a changed entry, which Step handles. After kRconAnswerMs
// without one, the state moves on.
void CWaitForFreeSlot::DetectPassword(CServerEntry& entry, bool justEntered, CTimeMs now) {
    if (!justEntered) {
        if (now - rconRequestTime_ >= kRconAnswerMs) state_ = kStateAskingPassword;
        return;
    }
    // Also taken when the server needs no password: Step then passes through the asking state to
    // the slot without a question.
    if (entry.State().info.password == 0 || !entry.IsRconReady()) {
        state_ = kStateAskingPassword;
        return;
    }
    rconRequestTime_ = now;
    const RconSendResult sent = services_.sendRcon ? services_.sendRcon(entry, "/connectpassword") : RCON_FAILED;
    // A missing sender counts as a failure. With any other result the state stays, waiting for the
    // answer or the timeout.
    if (sent == RCON_NOT_SENT || sent == RCON_FAILED) state_ = kStateAskingPassword;
}

void CWaitForFreeSlot::Refresh(const CServerEntry& entry) {
    const CServerState& server = entry.State();
    // Until the server answers, name, map and players show "-" and Connect stays disabled; time,
    // ping, password and status are shown regardless.
    const bool answered = Answered(server);
    texts_.connectEnabled = answered;
    texts_.time = TimeText(services_.clock.TickMs() - startTick_);
    texts_.ping = entry.GetPingText();
    texts_.name = answered ? server.info.name : "-";
    texts_.map = answered ? server.info.map : "-";
    texts_.players = answered ? entry.GetPlayersText() : "-";
    texts_.password = entry.password;
    texts_.status = CStringEx::LoadTranslated(StatusTextId(state_));
    window_.Show(texts_);
}

unsigned CWaitForFreeSlot::StatusTextId(int state) {
    switch (state) {
        case kStateWaitingForData: return kStrWaitingForData;
        case kStateDetectingPassword: return kStrDetectingPassword;
        case kStateAskingPassword: return kStrAskingPassword;
        case kStateWaitingForSlot: return kStrWaitingForSlot;
        // Refresh does not get here with kStateNew, as Step has left that state before calling it.
        default: return kStrNone;
    }
}

std::string CWaitForFreeSlot::TimeText(uint32_t elapsedMs) {
    // Part seconds are dropped and minutes do not roll over into hours: 3725000 ms gives 3725
    // seconds, shown as "62:05". From 100 minutes on the text grows wider.
    const uint32_t seconds = elapsedMs / 1000;
    return StrFormat("%02u:%02u", unsigned(seconds / 60), unsigned(seconds % 60));
}
