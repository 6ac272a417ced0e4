/*
 * Mirrors the current server's password, flags and RCON status into form_, and runs two procedures
 * that wait for answers. GetLog steps through logState_: learn an address of this machine, ask for
 * the log state, probe each candidate address and keep the one whose probe arrives in the log
 * stream; a server with LogMod exchanges a key instead. TryAll puts the stored passwords into the
 * entry one at a time and sends /test until one works. Both share one timer, which checks their
 * timeouts and is dropped when neither runs, and both end when another server becomes current.
 */
#include "views/RconConfigPresenter.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "config/games/GameDef.h"
#include "engine/ServerController.h"
#include "foundation/net/LocalNetworks.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "model/LogLine.h"
#include "model/ServerEntry.h"
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "model/UserInterface.h"
#include "program/AppPorts.h"
#include "views/ViewDialogs.h"

namespace {

constexpr unsigned kStrGetLogSuccess = 162;
constexpr unsigned kStrNoHostAddress = 165;
constexpr unsigned kStrBadPassword = 61306;
constexpr unsigned kStrGetLogInternet = 61307;
constexpr unsigned kStrGetLogLan = 61308;
constexpr unsigned kStrGetLogLM = 61309;
constexpr unsigned kStrGetLogLM2 = 61310;
constexpr unsigned kStrLogTimeoutState = 61315;
constexpr unsigned kStrLogTimeoutExternal = 61316;
constexpr unsigned kStrLogTimeout = 61317;
constexpr unsigned kStrOk = 61318;
constexpr unsigned kStrTestTimeout = 61319;
constexpr unsigned kStrNoPassword = 61320;

constexpr char kSettings[] = "Settings";
constexpr char kMapChangeValue[] = "RconLogaddressMapchange";
constexpr std::string_view kProbeMarker = "echo QVOX: logaddress ";
constexpr std::string_view kLogModKey = "[LogMod] EnableLog: ";
constexpr std::string_view kLogModDone = "[LogMod] Successful receiving log";

constexpr ColorRef kBlack = MakeColorRef(0, 0, 0);
constexpr ColorRef kGreen = MakeColorRef(0, 128, 0);
constexpr ColorRef kDarkRed = MakeColorRef(128, 0, 0);

constexpr uint32_t kLoopback = 0x7F000001;  // host order

bool IsLogGame(int kind) { return kind == GameKind::HL || kind == GameKind::HLWON || kind == GameKind::HL2; }

std::vector<uint32_t> InterfaceAddresses() {
    std::vector<uint32_t> out;
    for (const CLocalNetworks::Subnet& s : CLocalNetworks::ReadInterfaces())
        if ((ntohl(s.ip) >> 24) != 127 && std::find(out.begin(), out.end(), s.ip) == out.end()) out.push_back(s.ip);
    return out;
}

std::string_view TrimLineEnd(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

}  // namespace

// sequence_ takes members of services_, which must be constructed first. Its commands go through
// Send, so a supplied services_.send receives the timed ones as well.
RconConfigPresenter::RconConfigPresenter(Services services)
    : services_(std::move(services)),
      sequence_(services_.loop, services_.clock, [this](std::string_view command) { Send(command); },
                CurrentServerTarget(services_.controller),
                services_.pin ? services_.pin : PinCurrentServer(services_.controller)) {
    if (!services_.localAddresses) services_.localAddresses = InterfaceAddresses;
    form_.mapChange = CRegistrySettings::ReadDword(kSettings, kMapChangeValue, 1) != 0;
}

RconConfigPresenter::~RconConfigPresenter() { DisconnectAll(); }

void RconConfigPresenter::Start() {
    services_.controller.rconDataSource.Connect(this, "CRconPWView::OnInitialUpdate");
    services_.controller.serverSource.Connect(this, "CRconPWView::OnInitialUpdate");
    UpdateStatus();
}

void RconConfigPresenter::Changed() {
    if (formChanged_) formChanged_();
}

void RconConfigPresenter::Send(std::string_view command) {
    if (services_.send)
        services_.send(command);
    else
        services_.controller.SendRconToCurrentServer(command, 1, 0);
}

void RconConfigPresenter::Box(std::string text, bool error) {
    core::IUserInterface& ui = services_.ui;
    // Posted so that the box does not open in the middle of an event. The work captures the text
    // and the interface but not the presenter, so it may run after the presenter is gone; the
    // interface must still exist then.
    services_.loop.Post([&ui, text = std::move(text), error] {
        if (error)
            ui.ShowErrorBox(text, false);
        else
            ui.ShowMessage(text, "QVOX", core::MessageIcon::Information);
    });
}

void RconConfigPresenter::Later(std::function<void()> work) {
    // alive_ goes away with the presenter, so work still queued at that point is dropped instead
    // of running on a destroyed object.
    std::weak_ptr<char> alive = alive_;
    services_.loop.Post([alive, work = std::move(work)] {
        if (!alive.expired()) work();
    });
}

// --- the form ---

void RconConfigPresenter::UpdateStatus() {
    const CServerEntry& entry = services_.controller.GetCurrentServer();
    const CServerState& state = entry.State();
    const bool access = entry.HasRconAccess();
    const bool logMod = state.HasLogMod();
    // The two log buttons take other captions on a server with LogMod, where GetLog sends a logmod
    // command instead of probing.
    form_.logCaption = CStringEx::LoadTranslated(logMod ? kStrGetLogLM : kStrGetLogInternet);
    form_.lanCaption = CStringEx::LoadTranslated(logMod ? kStrGetLogLM2 : kStrGetLogLan);

    const int protocol = state.GetRconProtocol();
    form_.getLogEnabled = access && (protocol == int(RconProtocol::HL) || protocol == int(RconProtocol::HL2));
    form_.mapChangeEnabled = protocol == int(RconProtocol::HL);
    form_.propertiesEnabled = protocol != int(RconProtocol::None);
    form_.testEnabled = access;
    form_.tryAllEnabled = access && entry.multiRconEnabled != 0;

    form_.hide = entry.rconHide != 0;
    form_.save = entry.rconSave != 0;
    form_.password = entry.rconPassword;
    form_.autoUpdate = entry.rconAutoUpdateStatus != 0;

    const CServerRconData* rcon = state.RconIfAny();
    // A server without RCON data reads as unknown with a count of 0.
    const int32_t status = rcon ? rcon->rconStatus : kRconStatusUnknown;
    const int32_t count = rcon ? rcon->rconStatusCount : 0;
    switch (status) {
        case kRconStatusUnknown:
            form_.status = CStringEx::LoadTranslated(61311);
            form_.statusColor = kBlack;
            break;
        case kRconStatusOk:
            form_.status = CStringEx::LoadTranslated(61312);
            form_.statusColor = kGreen;
            break;
        case kRconStatusBadPassword:
            form_.status = CStringEx::FormatTranslated(61313, int(count));
            form_.statusColor = kDarkRed;
            break;
        case kRconStatusBadChallenge:
            form_.status = CStringEx::FormatTranslated(61314, int(count));
            form_.statusColor = kDarkRed;
            break;
        case kRconStatusConnecting:
            form_.status = CStringEx::LoadTranslated(61405);
            form_.statusColor = kBlack;
            break;
        case kRconStatusFailed:
            form_.status = CStringEx::LoadTranslated(61408);
            form_.statusColor = kDarkRed;
            break;
        // An unlisted status leaves the text and colour of the last update in place.
        default:
            break;
    }
    Changed();
}

// --- what the user does ---

void RconConfigPresenter::StorePassword() {
    CServerController& controller = services_.controller;
    if (!controller.GetCurrentServer().IsValid()) return;
    // The change is made on a copy and handed back through SetCurrentServer, which gets the change
    // flags along with it.
    CServerEntry copy = controller.GetCurrentServer();
    copy.rconPassword = form_.password;
    copy.rconHide = form_.hide ? 1 : 0;
    copy.rconSave = form_.save ? 1 : 0;
    controller.SetCurrentServer(copy, kServerChangeRconSettings | kServerChangeRconText, this);
}

void RconConfigPresenter::PasswordEdited(std::string_view password) {
    form_.password = password;
    StorePassword();
}

void RconConfigPresenter::HideClicked(bool hide) {
    form_.hide = hide;
    // A stored password is never shown in the clear.
    if (!hide) form_.password.clear();
    Changed();
    // Stores the emptied password too, so turning hiding off wipes the password in the server
    // entry.
    StorePassword();
}

void RconConfigPresenter::SaveClicked(bool save) {
    form_.save = save;
    StorePassword();
}

void RconConfigPresenter::AutoUpdateClicked(bool on) {
    form_.autoUpdate = on;
    CServerController& controller = services_.controller;
    if (!controller.GetCurrentServer().IsValid()) return;
    CServerEntry copy = controller.GetCurrentServer();
    copy.rconAutoUpdateStatus = on ? 1 : 0;
    controller.SetCurrentServer(copy, kServerChangeRconSettings, this);
}

void RconConfigPresenter::MapChangeClicked(bool on) {
    form_.mapChange = on;
    // Kept once for the whole program and not in the server entry, unlike the other check boxes.
    CRegistrySettings::WriteDword(kSettings, kMapChangeValue, on ? 1 : 0);
}

void RconConfigPresenter::Test() { Send("/test"); }

void RconConfigPresenter::Properties() {
    const CServerEntry& entry = services_.controller.GetCurrentServer();
    if (services_.dialogs && entry.IsValid())
        services_.dialogs->ShowServerProperties(entry, IViewDialogs::ServerPage::Rcon);
}

void RconConfigPresenter::OnEvent(int sourceId, intptr_t a, intptr_t) {
    switch (sourceId) {
        case kEventTimer100:
            OnTimer();
            break;
        case kEventRcvRconData: {
            const auto* line = reinterpret_cast<const CServerLogLine*>(a);
            // Command lines are left out, so the "log" this page sends is not taken for the
            // server's answer to it.
            if (line && !line->IsCommand()) OnLine(*line);
            break;
        }
        case kEventServer:
            // Try All and the log procedure stay with the server they started
            // on; the user left that one, so they end without a word.
            if (tryAll_ && !OnTryServer()) StopTryAll(0);
            // Only the state is reset here. Steps already in sequence_ are left alone, among them
            // the ones that take probed addresses back.
            if (logState_ != kLogIdle && !OnLogServer()) {
                SetLogState(kLogIdle);
                StopTimerIfIdle();
            }
            if ((uint32_t(a) & kUpdateMask) != 0) UpdateStatus();
            break;
        default:
            break;
    }
}

void RconConfigPresenter::OnTimer() {
    const uint32_t now = services_.clock.TickMs();
    if (logState_ == kLogExternalAddress) {
        const CEndpoint external = services_.master ? services_.master->GetExternalAddress() : CEndpoint();
        // Both 0 and kIpNone mean the address is not known yet, and the state waits for another
        // tick.
        if (external.ip != 0 && external.ip != kIpNone) {
            external_ = external;
            // Set before sending, so an answer already meets the state that handles it.
            SetLogState(kLogState);
            Send("log");
        } else if (services_.master && now - externalRequest_ >= kExternalRetryMs) {
            // Restarts only the retry interval. logStamp_ stays as it is, so repeated requests do
            // not put off the timeout.
            externalRequest_ = now;
            services_.master->RequestExternalAddress();
        }
    }
    // The unsigned difference holds when the tick counter wraps: stamp 0xFFFFFFF0 and now 0x10
    // give 32 ms. Two states have a text of their own; the probe and both LogMod states share the
    // general one.
    if (logState_ != kLogIdle && now - logStamp_ > kLogTimeoutMs)
        StopLog(logState_ == kLogState            ? kStrLogTimeoutState
                : logState_ == kLogExternalAddress ? kStrLogTimeoutExternal
                                                   : kStrLogTimeout);
    if (tryAll_) TryAllTick();
    StopTimerIfIdle();
}

void RconConfigPresenter::StopTimerIfIdle() {
    // The timer serves both procedures, so the end of one must not stop it for the other.
    if (logState_ == kLogIdle && !tryAll_) services_.timer100.Disconnect(this);
}

// --- the log procedure ---

void RconConfigPresenter::SetLogState(int state) {
    logState_ = state;
    logStamp_ = services_.clock.TickMs();
}

// Leaves the timer connected: OnTimer drops it at the end of the same tick, or on the next one
// when a console line ended the procedure.
void RconConfigPresenter::StopLog(unsigned textId) {
    SetLogState(kLogIdle);
    Box(CStringEx::LoadTranslated(textId));
}

bool RconConfigPresenter::OnLogServer() const { return IsCurrent(logServer_); }

void RconConfigPresenter::GetLog(bool lan) {
    const CServerEntry& entry = services_.controller.GetCurrentServer();
    const CServerState& state = entry.State();
    if (!entry.IsValid() || !IsLogGame(state.GetGameKind())) return;
    lan_ = lan;
    // Remembered so that OnEvent and AcceptLogAddress can tell whether the answers still belong to
    // this server.
    logServer_ = entry.Address().endpoint;
    if (state.HasLogMod()) {
        std::string command = "logmod addtmp 1 logfwd";
        if (state.rules.Find("lm_addr") >= 0) command += "=" + entry.Address().host;
        if (lan) command += " " + std::to_string(services_.udpPort ? services_.udpPort() : 0);
        SetLogState(kLogModEnable);
        Send(command);
    } else if (lan) {
        // The LAN way uses local addresses, which need no lookup, so it starts directly with the
        // server's log state.
        SetLogState(kLogState);
        Send("log");
    } else {
        SetLogState(kLogExternalAddress);
        // Stamped with the first request, so OnTimer repeats it only after kExternalRetryMs.
        externalRequest_ = services_.clock.TickMs();
        if (services_.master) services_.master->RequestExternalAddress();
    }
    services_.timer100.Connect(this, "CRconPWView::GetLog");
}

// Lines arrive while the server's line cache announces them: what they lead
// to (commands, which add lines of their own; a new current entry) runs once
// the loop is back.
void RconConfigPresenter::OnLine(const CServerLogLine& line) {
    if (logState_ == kLogIdle) return;
    // A refused password ends the procedure in whichever state it is, as the later steps need RCON
    // too.
    if (line.kind == RLK_BAD_PASSWORD) {
        StopLog(kStrBadPassword);
        return;
    }
    const CServerState& state = services_.controller.GetCurrentServer().State();
    switch (logState_) {
        case kLogState:
            if (line.kind == RLK_LOG_STATE) {
                // Idle comes first, so that when there is no candidate the procedure has already
                // ended and the next tick can drop the timer.
                SetLogState(kLogIdle);
                // Read now and passed on by value, because the posted work runs later, when the
                // server's data may have changed.
                const bool logging = state.RconIfAny() && state.RconIfAny()->logging != 0;
                if (!BuildCandidates()) {
                    Box(CStringEx::LoadTranslated(kStrNoHostAddress), true);
                    return;
                }
                SetLogState(kLogProbe);
                Later([this, logging] {
                    if (logState_ != kLogProbe) return;  // ended meanwhile
                    // Probes come back through the server's log stream, so logging must be on
                    // before the first one goes out.
                    if (!logging) Send("log on");
                    ProbeCandidates();
                });
            }
            break;
        case kLogProbe:
            // Only an event that came in over the log stream counts. The same text in the console
            // would not show that the server's log reaches this machine.
            if (line.kind == RLK_LOG && line.event && (line.event->flags & kEventFromLogStream) != 0 &&
                line.event->kind == LOGEVENT_RCON) {
                const CEndpoint endpoint = ProbedEndpoint(*line.event, state.GetGameKind());
                // Only an endpoint this run probed: any other would send the
                // server's log to whoever wrote the line.
                if (std::find(candidates_.begin(), candidates_.end(), endpoint) == candidates_.end()) return;
                // The first probe that arrives wins: later ones find the state idle and are
                // ignored.
                SetLogState(kLogIdle);
                Later([this, endpoint] { AcceptLogAddress(endpoint); });
            }
            break;
        case kLogModEnable:
            if (line.kind != RLK_LOG && line.text.starts_with(kLogModKey)) {
                // For "[LogMod] EnableLog: 1234" this reads 1234; atoi stops at the line end and
                // gives 0 when no number follows.
                const int key = std::atoi(line.text.c_str() + kLogModKey.size());
                SetLogState(kLogModConfirm);
                // The state is checked again when the work runs, since a timeout or a server
                // change may have ended the exchange by then.
                Later([this, key] {
                    if (logState_ == kLogModConfirm && services_.sendLogMod)
                        services_.sendLogMod("Key " + std::to_string(key));
                });
            }
            break;
        case kLogModConfirm:
            // The comparison is for the whole line, so a trailing line break has to come off
            // first.
            if (line.kind != RLK_LOG && TrimLineEnd(line.text) == kLogModDone) {
                SetLogState(kLogIdle);
                Box(CStringEx::LoadTranslated(kStrGetLogSuccess));
            }
            break;
        default:
            break;
    }
}

bool RconConfigPresenter::BuildCandidates() {
    candidates_.clear();
    const uint16_t udpPort = services_.udpPort ? services_.udpPort() : 0;
    if (lan_) {
        const CEndpoint& server = services_.controller.GetCurrentServer().State().Address();
        // A server reached over loopback gets the loopback address alone, which InterfaceAddresses
        // leaves out. Both sides are in network order, hence htonl.
        if (server.ip == htonl(kLoopback)) {
            candidates_.emplace_back(htonl(kLoopback), udpPort);
        } else {
            for (const uint32_t ip : services_.localAddresses()) candidates_.emplace_back(ip, udpPort);
        }
    } else {
        candidates_.emplace_back(external_.ip, udpPort);
        if (external_.port != 0 && external_.port != udpPort) candidates_.emplace_back(external_.ip, external_.port);
    }
    return !candidates_.empty();
}

std::string RconConfigPresenter::LogAddressCommand(std::string_view name, const CEndpoint& endpoint) const {
    const int kind = services_.controller.GetCurrentServer().State().GetGameKind();
    if (kind == GameKind::HL2) return std::string(name) + " \"" + endpoint.Format() + "\"";
    return std::string(name) + " " + endpoint.GetIpText() + " " + std::to_string(endpoint.port);
}

void RconConfigPresenter::ProbeCandidates() {
    const bool source = services_.controller.GetCurrentServer().State().GetGameKind() == GameKind::HL2;
    std::vector<CTimedCommandSequence::Step> steps;
    // Each candidate is added, probed and taken back before the next one, so a probe goes to the
    // address it names. Outside HL2 that makes three steps with a gap before the second and third.
    for (const CEndpoint& endpoint : candidates_) {
        steps.push_back({0, LogAddressCommand("logaddress_add", endpoint)});
        // The server logs this command to the address just added, and its text names that address
        // for ProbedEndpoint. On HL2 the logged logaddress_add serves as the probe, so no echo is
        // sent.
        if (!source) steps.push_back({kProbeGapMs, std::string(kProbeMarker) + endpoint.Format()});
        // Taken back on the server probed even once another is current:
        // else it would stream its log here for good.
        steps.push_back({source ? 0 : kProbeGapMs, LogAddressCommand("logaddress_del", endpoint), true});
    }
    sequence_.Run(std::move(steps));
}

// The endpoint a probe line names; invalid when the line is no probe.
CEndpoint RconConfigPresenter::ProbedEndpoint(const CLogEvent& event, int gameKind) {
    CEndpoint endpoint;
    const std::string& command = event.args[0];
    if (gameKind == GameKind::HL2) {
        if (event.args[2] != "logaddress_add") return {};
        CStrVector words;
        words.ParseCommandLine(command, true);
        // Exactly three words are accepted, with the endpoint as the last; anything else is no
        // probe.
        if (words.size() != 3 || !endpoint.ParseNumeric(words[2], 0)) return {};
    } else {
        const size_t marker = command.find(kProbeMarker);
        if (marker == std::string::npos || !endpoint.ParseNumeric(command.substr(marker + kProbeMarker.size()), 0))
            return {};
    }
    return endpoint;
}

void RconConfigPresenter::AcceptLogAddress(const CEndpoint& endpoint) {
    CServerController& controller = services_.controller;
    // This runs from the loop, after the line was handled, so another server may be current by
    // now.
    if (!OnLogServer()) return;
    // The probe has its own logaddress_del, so the address that worked must be added once more to
    // stay.
    sequence_.Run({{0, LogAddressCommand("logaddress_add", endpoint)}});
    CServerEntry copy = controller.GetCurrentServer();
    copy.State().Rcon().logAddress = endpoint;
    controller.SetCurrentServer(copy, 0, this);
    Box(CStringEx::LoadTranslated(kStrGetLogSuccess));
}

// --- Try All ---

void RconConfigPresenter::TryAll() {
    const CServerEntry& current = services_.controller.GetCurrentServer();
    tryAll_ = true;
    // -1 means that no test has been sent, so the first tick goes straight to the first password
    // without waiting for an answer.
    tryIndex_ = -1;
    tryServer_ = current.Address().endpoint;
    // The password to put back if none works. triedPassword_ starts out equal to it, as it is what
    // the entry holds now.
    restorePassword_ = current.rconPassword;
    triedPassword_ = current.rconPassword;
    services_.timer100.Connect(this, "CRconPWView::OnRconcfgPwtestall");
}

bool RconConfigPresenter::IsCurrent(const CEndpoint& server) const {
    const CServerEntry& current = services_.controller.GetCurrentServer();
    return current.IsValid() && current.Address().endpoint == server;
}

// A repeat of the same status is an answer too: a wrong password after a
// wrong one only counts up.
bool RconConfigPresenter::StatusAnsweredSinceTest() const {
    const CServerRconData* rcon = services_.controller.GetCurrentServer().State().RconIfAny();
    if (!rcon) return false;
    return rcon->rconStatus != testStatus_ || rcon->rconStatusCount != testStatusCount_ ||
           rcon->rconStatusTime != testStatusTime_;
}

// Sets the password of the server tried, where it is: the current server, or
// (once another one is) its entry in the current list, unless something
// else changed that since.
void RconConfigPresenter::SetTriedPassword(const std::string& password) {
    CServerController& controller = services_.controller;
    const CServerEntry* tried = nullptr;
    if (OnTryServer()) {
        tried = &controller.GetCurrentServer();
    } else {
        try {
            tried = controller.GetCurrentServerList().FindServer(tryServer_.ip, tryServer_.port);
        } catch (const std::invalid_argument&) {
            return;  // no list: nothing holds the server
        }
        if (tried == nullptr || tried->rconPassword != triedPassword_) return;
    }
    CServerEntry copy = *tried;
    copy.rconPassword = password;
    // Remembered so that the next call can tell this page's own password from one changed
    // elsewhere. password may refer into the current entry's multiRcon, so its last use comes
    // before UpdateServer touches that entry.
    triedPassword_ = password;
    // UpdateServer is used because the server tried need not be the current one here.
    controller.UpdateServer(copy, kServerChangeEntry, this);
}

void RconConfigPresenter::StopTryAll(unsigned textId) {
    // Cleared before the password is restored: an event raised by that update could otherwise find
    // the tries still running on another server and enter StopTryAll again.
    tryAll_ = false;
    SetTriedPassword(restorePassword_);
    UpdateStatus();
    if (textId != 0) Box(CStringEx::LoadTranslated(textId));
}

void RconConfigPresenter::TryAllTick() {
    CServerController& controller = services_.controller;
    // Another server became current: the tries and their answers were the
    // other server's.
    if (!OnTryServer()) return StopTryAll(0);
    const uint32_t now = services_.clock.TickMs();
    if (tryIndex_ != -1) {
        if (!StatusAnsweredSinceTest()) {
            // No answer yet: wait for the next tick, so the next password is not tried before this
            // one is settled.
            if (now - testStamp_ <= kTestTimeoutMs) return;
            return StopTryAll(kStrTestTimeout);
        }
        // On success the password that worked stays in the entry and restorePassword_ is not put
        // back.
        if (controller.GetCurrentServer().State().Rcon().rconStatus == kRconStatusOk) {
            tryAll_ = false;
            Box(CStringEx::LoadTranslated(kStrOk));
            return;
        }
    }
    const std::vector<MultiRconPassword>& pairs = controller.GetCurrentServer().multiRcon;
    // With two stored passwords the indexes 0 and 1 are tried; the step to 2 ends the run and
    // restores the old password. An empty list ends on the first tick.
    if (++tryIndex_ >= int(pairs.size())) return StopTryAll(kStrNoPassword);
    SetTriedPassword(pairs[size_t(tryIndex_)].password);
    UpdateStatus();
    const CServerRconData* rcon = controller.GetCurrentServer().State().RconIfAny();
    // Taken after the password change and before /test, so a status change caused by the new
    // password does not count as the answer.
    testStatus_ = rcon ? rcon->rconStatus : kRconStatusUnknown;
    testStatusCount_ = rcon ? rcon->rconStatusCount : 0;
    testStatusTime_ = rcon ? rcon->rconStatusTime : CTimeMs();
    testStamp_ = now;
    Send("/test");
}
