/*
 * Turns the parsed log lines of one game server into IRC text. Lines arrive through OnEvent and
 * pass ProcessLine, which looks for a redirected log, applies the pause mode, picks the skin text,
 * fills it in and sends it. The bot's own texts take the same path as made-up log events that
 * ignore the pause. A timer drives Upkeep, which queries the server and resends the log address.
 * The server entry is looked up anew and not kept, since the list can change between events and
 * even within one.
 */
#include "launch/bot/MIRCBot.h"

#include <array>
#include <memory>
#include <utility>

#include "engine/ServerController.h"
#include "foundation/text/Str.h"
#include "model/LogLine.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "query/QueryPackets.h"
#include "rcon/log/LogBookkeeping.h"

namespace {

// One row per BotState value, in that order, because SetState and StateName index the table with
// it.
struct StateRow {
    int pauseMode;
    int paused;  // -1: left as it is
    const char* text;
};
constexpr std::array<StateRow, BOTSTATE_COUNT> kStates = {{
    {BOTPAUSE_MANUAL, 0, "Running"},
    {BOTPAUSE_MANUAL, 1, "Paused"},
    {BOTPAUSE_GAMESTATUS, -1, "gamestatus mode"},
    {BOTPAUSE_RESTARTROUND, 0, "restartround mode - Running (until map change)"},
    {BOTPAUSE_RESTARTROUND, 1, "restartround mode - Paused (waiting for restart round)"},
}};
// The state of (paused + 2 * pauseMode).
constexpr int kStateOf[] = {BOTSTATE_RUNNING, BOTSTATE_PAUSED, BOTSTATE_GAMESTATUS, BOTSTATE_GAMESTATUS,
                            BOTSTATE_RESTARTROUND_RUNNING, BOTSTATE_RESTARTROUND_PAUSED};

}  // namespace

CMIRCBot::CMIRCBot(const MIRCBotContext& context, CServerState* state, CMIRCWindow mircWindow,
                   const MIRCBotOptions& options)
    : CMIRCBotOutput(context.clock), context_(context), state_(state), skin_(context.workDir, context.ui) {
    window = mircWindow;
    if (!context_.sendRcon) {
        context_.sendRcon = [&controller = context_.controller](CServerEntry& entry, std::string_view command) {
            controller.SendRconTo(entry, command, kRconOriginAutomatic, false);
        };
    }
    context_.timer1000.Connect(this, "CMIRCBot");
    state_->PreRcvRconData().Connect(this, "CMIRCBot");
    // Comes before the logs, the join and the start lines, since the channel and the skin texts
    // they use are set there.
    SetOptions(options);
    if (const CServerEntry* entry = FindServer(); entry && context_.serverLogDir)
        StartLogs(context_.serverLogDir(entry->Address()));
    // A channel with mode +n takes no messages from outside.
    JoinChannel();
    RelayBotText("<PREFIX(1)>" + TextOr("StartText", "QVOX mIRC Bot started!") + "<SUFFIX(1)>");
    // StartInfo1, StartInfo2 and so on go out until the first that is empty or "-", so a gap at 2
    // hides a filled 3.
    for (int n = 1;; ++n) {
        const std::string& info = skin_.Get("StartInfo" + std::to_string(n));
        if (info.empty() || info == "-") break;
        RelayBotText("<PREFIX(2)>" + info + "<SUFFIX(2)>");
    }
}

CMIRCBot::~CMIRCBot() {
    // Disconnecting first keeps new events from reaching a bot being destroyed; the logs close
    // last, after the stop line has gone out.
    DisconnectAll();
    RelayBotText("<PREFIX(1)>" + TextOr("StopText", "QVOX mIRC Bot stopped!") + "<SUFFIX(1)>");
    StopLogs();
}

void CMIRCBot::OnEvent(int sourceId, intptr_t a, intptr_t) {
    if (sourceId == kEventPreRcvRconData) ProcessLine(reinterpret_cast<CServerLogLine*>(a));
    else if (sourceId == kEventTimer1000) Upkeep();
}

void CMIRCBot::SetOptions(const MIRCBotOptions& options) {
    options_ = options;
    channel = options.channel;
    skin_.LoadDefaults();
    if (!options.skin.empty()) skin_.ReadFile(std::string(MIRCBotSkin::kFolder) + "/" + options.skin + ".cfg");
}

// ---- states -------------------------------------------------------------------

void CMIRCBot::SetState(int index) {
    if (index < 0 || index >= BOTSTATE_COUNT) return;
    const StateRow& row = kStates[size_t(index)];
    pauseMode_ = row.pauseMode;
    // For gamestatus mode the row's -1 keeps paused as it was until the next tick or log line
    // reads the rule.
    if (row.paused >= 0) SetPaused(row.paused != 0);
    FireChanged();
}

const char* CMIRCBot::StateName(int index) {
    return index >= 0 && index < BOTSTATE_COUNT ? kStates[size_t(index)].text : "";
}

// For restartround mode while paused the index is 1 + 2 * 2 = 5, which gives
// BOTSTATE_RESTARTROUND_PAUSED; in gamestatus mode both 2 and 3 lead to the same state.
int CMIRCBot::GetStateIndex() const { return kStateOf[(paused_ ? 1 : 0) + 2 * pauseMode_]; }

std::string CMIRCBot::GetStateText(int index, bool detailed) const {
    if (index == BOTSTATE_CURRENT) index = GetStateIndex();
    std::string text = StateName(index);
    if (index == BOTSTATE_GAMESTATUS && detailed) {
        text += paused_ ? " - Paused" : " - Running";
        if (GetGameStatus() == 2) text += " (Invalid or non existent gamestatus information)";
    }
    return text;
}

bool CMIRCBot::SetPaused(bool paused) {
    if (paused_ == paused) return false;
    // Set before the text is relayed. The text still goes out because ProcessLine skips the pause
    // test for bot texts, which also keeps it from calling back here.
    paused_ = paused;
    RelayBotText(skin_.Get(paused ? "PauseText" : "ResumeText"));
    return true;
}

int CMIRCBot::GetGameStatus() const {
    std::string status;
    if (!FindServer() || !state_->rules.GetString("gamestatus", status)) return 2;
    return status == "running" ? 0 : status == "paused" ? 1 : 2;
}

// An unknown status, 2, leaves paused as it was; 0 resumes and 1 pauses.
void CMIRCBot::UpdateFromGameStatus() {
    const int status = GetGameStatus();
    // A change of paused shows itself by its line; otherwise the views look again.
    if (status == 2 || !SetPaused(status != 0)) FireChanged();
}

void CMIRCBot::FireChanged() {
    if (context_.botEvents) context_.botEvents->Fire(this, 1, 0);
}

CServerEntry* CMIRCBot::FindServer() const {
    return context_.controller.FindServer(state_->Address().ip, state_->Address().port);
}

// ---- upkeep ---------------------------------------------------------------------

void CMIRCBot::Upkeep() {
    CServerEntry* entry = FindServer();
    if (!entry) return;
    // The players, statistics and rules the lines show are at most a second old.
    context_.sender.QueryServerSteps(*entry, 0, 9, 255);
    if (pauseMode_ == BOTPAUSE_GAMESTATUS) {
        UpdateFromGameStatus();
        // The views that heard of it may have changed the lists.
        if (!(entry = FindServer())) return;
    }
    if (!options_.protectLogAddress || !LogAddressValid() || !entry->IsRconReady()) return;
    // Clears the request as it is read, so one redirect is answered once; returning here keeps the
    // silence check from sending a second time in the same tick.
    if (std::exchange(logAddressDue_, false)) {
        SendLogAddress(*entry);
        return;
    }
    const CServerRconData* rcon = state_->RconIfAny();
    if (rcon->lastLogTime == 0) return;
    // Someone sent the log elsewhere: say where it belongs, a few times while it stays silent.
    const int64_t silentMs = context_.clock.NowMs1601() - rcon->lastLogTime;
    // With one tick a second this gives about five tries: at 31 s of silence the address is sent,
    // at 36 s no more.
    if (silentMs > kLogSilentFromMs && silentMs <= kLogSilentToMs) SendLogAddress(*entry);
}

bool CMIRCBot::LogAddressValid() const {
    const CServerRconData* rcon = state_->RconIfAny();
    return rcon && rcon->logAddress.IsValid();
}

// Callers must have checked LogAddressValid, since the RCON data is used here without a null test.
void CMIRCBot::SendLogAddress(CServerEntry& entry) const {
    const CEndpoint& address = state_->RconIfAny()->logAddress;
    context_.sendRcon(entry, StrFormat("logaddress %s %d", address.GetIpText().c_str(), int(address.port)));
}

// ---- lines ------------------------------------------------------------------------

void CMIRCBot::JoinChannel() const {
    StringList joined;
    if (window.IsNull() || channel.empty() || !window.GetChannels(&joined, nullptr)) return;
    for (const std::string& name : joined)
        if (EqualsNoCase(name, channel)) return;
    window.SendCommand(("/join " + channel).c_str());
}

std::string CMIRCBot::TextOr(const char* key, const char* fallback) const {
    const std::string& text = skin_.Get(key);
    if (!text.empty()) return text;
    const std::string home = HomePage();
    return home.empty() ? std::string(fallback) : fallback + (" (" + home + ")");
}

void CMIRCBot::RelayBotText(std::string text) {
    CServerLogLine line(CTimeMs(context_.clock.NowMs1601()), RLK_LOG, std::string(), kStateNone, 0);
    line.event = std::make_unique<CLogEvent>();
    line.event->kind = LOGEVENT_BOT_TEXT;
    // Without this flag ProcessLine would drop the line, which lives on the stack for this one
    // call.
    line.event->flags = kEventFromLogStream;
    line.event->args[0] = std::move(text);
    ProcessLine(&line);
}

void CMIRCBot::ProcessLine(CServerLogLine* line) {
    if (!line || line->kind != RLK_LOG || !line->event || !(line->event->flags & kEventFromLogStream)) return;
    CServerEntry* entry = FindServer();
    if (!entry) return;
    const CLogEvent& event = *line->event;

    // A fresh logaddress command seen in the log asks for a resend and is not relayed. This comes
    // before the pause handling, so a paused bot guards the address too.
    if (options_.protectLogAddress && event.kind == LOGEVENT_RCON && !(event.flags & kEventDuplicate) &&
        EqualsNoCase(event.args[2], "logaddress") && LogAddressValid() && entry->IsRconReady()) {
        // Sent on the next tick: a command sent while the line is announced
        // cannot join the line cache, so the server's echo of it would not
        // be known as ours and would be answered again, without end.
        logAddressDue_ = true;
        return;
    }

    if (event.kind != LOGEVENT_BOT_TEXT) {
        if (pauseMode_ == BOTPAUSE_GAMESTATUS) {
            UpdateFromGameStatus();
        } else if (pauseMode_ == BOTPAUSE_RESTARTROUND) {
            // The pause takes hold before the test below, so the map load line itself is not
            // relayed, while the restart line that resumes the bot goes on.
            if (!paused_ && event.kind == LOGEVENT_LOADING_MAP) SetPaused(true);
            else if (paused_ && event.GetRestartRoundSeconds() != 0) SetPaused(false);
        }
        if (paused_) return;
        // Changing paused or firing the event runs listeners that may have altered the list, so
        // the entry is fetched again.
        if (!(entry = FindServer())) return;
    }

    BotEventPlayer players[2] = {BotEventPlayer::Of(*state_, options_, event.player1.name),
                                 BotEventPlayer::Of(*state_, options_, event.player2.name)};
    BotEventArgs args = {event.args[0], event.args[1], event.args[2]};
    BotLineChoice choice = ChooseBotLine(event, args, players, *state_, options_, skin_);
    std::string& text = choice.text;
    std::string result;
    // Both marks send nothing: "-" leaves the line's relayState alone, while "--" in a plain line
    // is marked below like an empty text.
    if (text != "-" && text != "--") {
        if (!options_.extraSpaces) text = CollapseBlanks(text);
        if (choice.form == BOTLINE_BANNER) {
            text = "<PREFIX(2)>" + text + "<SUFFIX(2)>";
            choice.form = BOTLINE_PLAIN;
        }
        result = SubstituteBotText(text, *entry, {args, choice.special, players, skin_, *state_});
    }
    if (result.empty()) {
        // No text for it: the log processing keeps such lines apart.
        if (choice.form == BOTLINE_PLAIN && text != "-" && line->relayState == 0) line->relayState = 2;
        return;
    }
    if (choice.form == BOTLINE_PLAIN) SendLine(result);
    else if (choice.form == BOTLINE_CENTERED) SendLine(CenterBotLine(result));
}
