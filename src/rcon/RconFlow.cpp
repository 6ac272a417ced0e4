/*
 * Carries an RCON command from its text to a transport, or parks it until it can go. SendRcon
 * refuses what has no usable server, hands slash commands to ExecRconConfig, then dispatches by
 * protocol or appends to the queue of the server's address. ProcessPending is the periodic half:
 * it delivers held print text, repeats challenge requests, drains the queues and retries commands
 * that wait for a player list. These waits live in tables keyed by endpoint that a send can
 * change, so the loops walk copied keys and look entries up again.
 */
#include "rcon/RconFlow.h"

#include <utility>

#include "config/games/GameDef.h"
#include "model/LogLine.h"
#include "model/ServerChange.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "rcon/log/LogStream.h"
#include "rcon/RconQuery.h"

namespace {

// The cached setting is thread_local, so each thread keeps its own; the default 0 leaves the
// prefixing in ClassifyRconCommand off.
uint32_t AutoAdminCommand() {
    static thread_local CCachedDwordSetting setting{"Settings", "RconAutoAdminCommand", 0};
    return setting.Get();
}

// Null without a game definition or RCON data; SendRcon then fails without a note.
const RconDataDef* Dialect(const CServerState& state) {
    const CGameDef* game = state.GetGameDef();
    return game ? game->RconData : nullptr;
}

// The word is compared with a lowercased command word, so an entry written with capitals would
// never match.
struct WordKind {
    const char* word;
    int kind;
};

// First words, compared in this order; -1 leaves the kind alone.
constexpr WordKind kFirstWords[] = {
    {"status", RLK_STATUS},
    {"listip", RLK_LISTIP},
    {"listid", RLK_LISTID},
    {"maps", RLK_MAPS},
    {"log", RLK_LOG_STATE},
    {"logaddress", RLK_LOGADDRESS},
    {"logaddress_add", RLK_LOGADDRESS_ADD},
    {"logaddress_del", RLK_LOGADDRESS_DEL},
    {"writeip", RLK_WRITEIP},
    {"writeid", RLK_WRITEID},
    {"removeip", RLK_REMOVEIP},
    {"removeid", RLK_REMOVEID},
    {"addip", RLK_ADDIP},
    {"user", RLK_USER},
    {"qvox:", RLK_PROBE},
    {"rcon", -1},
    {"admin_command", -1},
    {"qvox_test", RLK_PROBE},
};

// The second words after "meta".
constexpr WordKind kMetaWords[] = {
    {"version", RLK_META_VERSION},
    {"list", RLK_META_LIST},
    {"cmds", RLK_META_CMDS},
    {"cvars", RLK_META_CVARS},
    {"refresh", RLK_META_REFRESH},
    {"config", RLK_META_CONFIG},
    {"load", RLK_META_LOAD},
    {"unload", RLK_META_UNLOAD},
    {"reload", RLK_META_RELOAD},
    {"info", RLK_META_INFO},
    {"pause", RLK_META_PAUSE},
    {"unpause", RLK_META_UNPAUSE},
    {"retry", RLK_META_RETRY},
    {"force_unload", RLK_META_FORCE_UNLOAD},
    {"require", RLK_META_REQUIRE},
};

std::string Lower(std::string text) {
    for (char& c : text) c = AsciiToLower(c);
    return text;
}

// Whether word is the command of one of the dialect's password-setting
// templates: the echo of such a command hides the value.
bool SetsPassword(const CServerState& state, std::string_view word) {
    const CGameDef* game = state.GetGameDef();
    if (!game) return false;
    for (RconCommandId id : {RconCommandId::ConnectPasswordSet, RconCommandId::RconPasswordSet}) {
        const char* text = game->GetRconCommandText(id);
        if (!text) continue;
        std::string_view command(text);
        // The command is the template up to its first blank: "password <ARG>" gives "password".
        // Without a blank the search yields npos and the whole template is kept.
        command = command.substr(0, command.find_first_of(" \t\n"));
        // A template that begins with a blank gives an empty command, which must not match an
        // empty quoted word.
        if (!command.empty() && EqualsNoCase(command, word)) return true;
    }
    return false;
}

bool IsHalfLifeKind(int kind) {
    return kind == int(GameKind::HL) || kind == int(GameKind::HLWON) || kind == int(GameKind::HL2);
}

}  // namespace

bool IRconFlowHost::ProcessConsoleText(IRconQuery& query, std::string_view text) {
    // The leading :: picks the free function; the bare name would find this member and recurse.
    return ::ProcessConsoleText(query, text);
}

void CRconFlow::AddNote(IRconQuery& query, unsigned noteId) { AddNoteText(query, CStringEx::LoadTranslated(noteId)); }

// The note is stored in the server's console either way, but a change is reported only when the
// query has a list entry to report it for.
void CRconFlow::AddNoteText(IRconQuery& query, std::string text) {
    CServerState& state = query.BoundState();
    CServerLogLine note(state.Context().Now(), RLK_NOTE, std::move(text), kStateNone, 0);
    state.Rcon().AddLine(note, false);
    if (CServerEntry* entry = query.BoundEntry()) query.UpdateServer(*entry, kServerChangeRconText);
}

RconSendResult CRconFlow::SendRcon(IRconQuery& query, std::string_view command, int origin, bool force,
                                   bool rawCommand) {
    // Declared before the first return, so the host is told on every way out, refusals included,
    // and after any queueing is done.
    struct TellHost {
        IRconFlowHost& host;
        ~TellHost() { host.RconWorkLeft(); }
    } tellHost{host_};
    CServerState& state = query.BoundState();
    CServerEntry* entry = query.BoundEntry();
    if (!entry || !Dialect(state)) return RCON_FAILED;
    if (state.GetGameKind() == 0) {
        AddNote(query, IDS_ERROR_RCONUNKNOWNSERVER);
        return RCON_FAILED;
    }
    if (entry->rconPassword.empty()) {
        AddNote(query, IDS_ERROR_NORCONPASSWORD);
        return RCON_FAILED;
    }
    // "/kick Bob" reaches ExecRconConfig as "kick Bob", and a lone "/" as empty text. "///x"
    // becomes "/x" and may be queued in that form, which is why a queued command must skip this
    // step: its slash would be taken for a pseudo-command.
    if (!rawCommand && command.starts_with('/')) {
        command.remove_prefix(1);
        if (command.empty() || command[0] != '/') return ExecRconConfig(query, command, origin, force);
        command.remove_prefix(1);  // «//text» sends «text» as it stands
    }
    // An existing queue means earlier commands still wait, and a direct send would overtake them.
    // A forced send goes out regardless and returns even RCON_PENDING to its caller instead of
    // queueing.
    if (force || !queues_.Find(state.Address())) {
        const RconSendResult result = Dispatch(query, command, origin, force);
        if (force || result != RCON_PENDING) return result;
    }
    const size_t limit = scriptDepth_ > 0 ? kScriptQueueLimit : kUserQueueLimit;
    // Checked before adding: with a limit of 10 and ten commands waiting, the eleventh is refused.
    // Other origins are not limited.
    if (origin == 0 && GetRconQueueLength(state.Address()) >= int(limit)) {
        AddNoteText(query, CStringEx::FormatTranslated(IDS_ERROR_RCONQUEUEFULL, std::string(command).c_str()));
        return RCON_FAILED;
    }
    QueueRcon(query, command, origin, true);
    return RCON_PENDING;
}

RconSendResult CRconFlow::Dispatch(IRconQuery& query, std::string_view command, int origin, bool force) {
    const int protocol = query.BoundState().GetRconProtocol();
    switch (protocol) {
        case kRconProtocolHL:
        case kRconProtocolQ3:
        case kRconProtocolMoHAA:
        case kRconProtocolD3:
            return SendRconUdp(query, command, origin, force);
        case kRconProtocolHL2:
        case kRconProtocolBF:
        case kRconProtocolBF2:
            return host_.SendRconTcp(query, protocol, command, origin, force);
        default:
            AddNote(query, IDS_ERROR_RCONGAMENOTSUPPORTED);
            return RCON_FAILED;
    }
}

void CRconFlow::QueueRcon(IRconQuery& query, std::string_view command, int origin, bool rawCommand) {
    // The time stored here is what Holds compares with the moment the server began to fail.
    queues_.FindOrInsert(query.BoundState().Address())
        .push_back(Queued{std::string(command), uint8_t(origin & kLineOriginMask), rawCommand, Now()});
}

bool CRconFlow::Holds(const CServerState& state) const {
    const auto* queue = queues_.Find(state.Address());
    // Only the front command counts: queued at 100, it waits if the server has been failing since
    // 120, but is still sent if the failure began at 90.
    return queue && !queue->empty() && state.StoppedAnswering() && state.failingSince >= queue->front().queued;
}

int CRconFlow::GetRconQueueLength(const CEndpoint& address) const {
    const auto* queue = queues_.Find(address);
    return queue ? int(queue->size()) : 0;
}

void CRconFlow::ClassifyRconCommand(IRconQuery& query, std::string& command, CServerLogLine& echo) {
    CStrVector words;
    words.ParseCommandLine(command, true);
    if (words.empty()) return;
    CServerState& state = query.BoundState();
    const std::string first = Lower(words[0]);
    bool matched = false;
    for (const WordKind& w : kFirstWords) {
        if (first != w.word) continue;
        // Set for the -1 entries too, so a typed "admin_command" is not given the prefix a second
        // time below.
        matched = true;
        if (w.kind >= 0) echo.kind = w.kind;
        if (w.kind == RLK_STATUS) state.Rcon().statusCommandTime = state.Context().Now();
        if (first == "qvox:") echo.flags |= kLineProbe;
        if (first == "rcon") AddNote(query, IDS_NOTE_RCONCOMMAND);
        break;
    }
    // For the Half-Life kinds, and only if the server has no rule of that name: "admin_kick Bob"
    // becomes "admin_command admin_kick Bob" in both the command and its echo. The words parsed
    // earlier stay as typed for the checks that follow.
    if (!matched && IsHalfLifeKind(state.GetGameKind()) && words[0].starts_with("admin_") &&
        AutoAdminCommand() != 0 && state.rules.Find(words[0]) < 0) {
        command.insert(0, "admin_command ");
        echo.text.insert(0, "admin_command ");
    }
    if (words.size() < 2) return;
    const std::string second = Lower(words[1]);
    if (first == "fdir" && second == "*.bsp") {
        echo.kind = RLK_MAPS;
    } else if (first == "echo" && second == "qvox:") {
        echo.kind = RLK_PROBE;
    } else if (first == "meta") {
        for (const WordKind& w : kMetaWords)
            if (second == w.word) {
                echo.kind = w.kind;
                break;
            }
    }
}

void CRconFlow::HidePasswordValue(const CServerState& state, CServerLogLine& shown) {
    CStrVector words;
    words.ParseCommandLine(shown.text, true);
    // A bare command carries no value and is shown unchanged; otherwise everything after the first
    // word is replaced, however many words follow.
    if (words.size() >= 2 && SetsPassword(state, words[0])) shown.text = words[0] + " ***";
}

bool CRconFlow::Deliver(IRconQuery& query, std::string_view text) {
    return host_.ProcessConsoleText(query, text);
}

void CRconFlow::ProcessPending() {
    host_.CheckPendingAnswers();

    // Held print text: gather first, since delivering may hold text anew.
    std::vector<std::pair<CEndpoint, std::string>> due;
    std::vector<CEndpoint> dueKeys;
    for (auto& [address, held] : heldPrint_) {
        // The comparison is strict: text held for exactly 500 ms stays until a later step.
        if (clock_.TickMs() - held.since > uint32_t(kHoldMs)) dueKeys.push_back(address);
    }
    for (const CEndpoint& address : dueKeys) {
        Held* held = heldPrint_.Find(address);
        // Taken out of the table before any delivery, so text held during delivery starts a new
        // entry with its own time.
        due.emplace_back(address, std::move(held->text));
        heldPrint_.Remove(address);
    }
    for (auto& [address, text] : due) {
        std::unique_ptr<IRconQuery> query = host_.CreateQuery(address);
        // Text for a server that is no longer listed is dropped here, since its entry is already
        // gone.
        if (query && Deliver(*query, text)) host_.OnQueryFinished(*query);
    }
    host_.FlushHeldLogText(Now());

    // Challenge requests that had to wait for their interval.
    std::vector<CEndpoint> wanted;
    for (auto& [address, unused] : challengeWanted_) wanted.push_back(address);
    for (const CEndpoint& address : wanted) {
        std::unique_ptr<IRconQuery> query = host_.CreateQuery(address);
        // A nonzero challenge means the answer has arrived, so the wish is dropped, as it is for
        // an unlisted server.
        if (!query || query->BoundState().Rcon().challenge != 0) {
            challengeWanted_.Remove(address);
            continue;
        }
        RequestRconChallenge(*query);  // stays wanted while the interval runs
    }

    // One queued command per server and tick.
    std::vector<CEndpoint> addresses;
    addresses.reserve(queues_.Size());
    for (auto& [address, queue] : queues_) addresses.push_back(address);
    for (const CEndpoint& address : addresses) {
        std::unique_ptr<IRconQuery> query = host_.CreateQuery(address);
        if (!query) continue;  // not listed now: the queue waits
        auto* queue = queues_.Find(address);
        if (!queue || queue->empty()) {
            queues_.Remove(address);
            continue;
        }
        if (Holds(query->BoundState())) continue;
        // A copy, because the send receives a view of this text and may change the queue while
        // using it.
        const Queued first = queue->front();
        // Forced, since otherwise SendRcon would see this very queue and append the command to it
        // again.
        const RconSendResult result = SendRcon(*query, first.text, first.origin, true, first.raw);
        queue = queues_.Find(address);  // the send may have changed the table
        if (!queue) continue;
        // Sent and refused commands leave the queue. RCON_PENDING keeps the command in front for
        // the next step, while RCON_FAILED discards everything waiting for the server, for example
        // when its password has been emptied meanwhile.
        if (result == RCON_SENT || result == RCON_NOT_SENT) {
            if (!queue->empty()) queue->pop_front();
        } else if (result == RCON_FAILED) {
            queue->clear();
        }
        // An empty queue must not stay: SendRcon and HasQueue test only whether the entry exists,
        // so later commands would be queued needlessly.
        if (queue->empty()) queues_.Remove(address);
    }

    // Runs after the draining, so a queue emptied in this step no longer restarts the waiting time
    // of its server's commands.
    RetryAwaitingPlayers();
    host_.SweepConnections(Now());
}

RconSendResult CRconFlow::SendRconToCurrentServer(std::string_view command, int origin, bool force) {
    std::unique_ptr<IRconQuery> query = host_.CreateCurrentServerQuery();
    if (!query) return RCON_FAILED;
    return SendRcon(*query, command, origin, force);
}

// The pointer leads into the table, so it must not be kept across calls that add or remove held
// text.
const std::string* CRconFlow::HeldPrintText(const CEndpoint& address) const {
    const Held* held = heldPrint_.Find(address);
    return held ? &held->text : nullptr;
}

// Drops everything without sending or delivering it.
void CRconFlow::Clear() {
    queues_.Clear();
    heldPrint_.Clear();
    challengeWanted_.Clear();
    awaitingPlayers_.Clear();
}

void CRconFlow::AwaitPlayers(IRconQuery& query, std::string_view command, int origin) {
    const CEndpoint address = query.BoundState().Address();
    // Read before FindOrInsert creates the entry, or the status request below would never go out.
    // That request has origin 2, so the user's queue limit cannot refuse it.
    const bool asked = awaitingPlayers_.Find(address) != nullptr;
    awaitingPlayers_.FindOrInsert(address).push_back(
        Awaiting{std::string(command), uint8_t(origin & kLineOriginMask), clock_.TickMs()});
    // One status request for all that wait on the server.
    if (!asked) SendRcon(query, "/listplayers", 2, false);
}

void CRconFlow::RetryAwaitingPlayers() {
    std::vector<CEndpoint> addresses;
    for (auto& [address, unused] : awaitingPlayers_) addresses.push_back(address);
    for (const CEndpoint& address : addresses) {
        std::unique_ptr<IRconQuery> query = host_.CreateQuery(address);
        auto* waiting = awaitingPlayers_.Find(address);
        // Commands waiting for a server that is no longer listed are dropped without a note.
        if (!query || !waiting) {
            awaitingPlayers_.Remove(address);
            continue;
        }
        std::vector<Awaiting> left;
        for (Awaiting& a : *waiting) {
            // The status request is still queued: the wait has not begun.
            if (queues_.Find(address)) a.since = clock_.TickMs();
            // While set, ExecRconConfig answers RCON_NOT_SENT for a player still missing instead
            // of calling AwaitPlayers, which would append to the vector this loop is walking.
            retryingAwaited_ = true;
            const RconSendResult result = ExecRconConfig(*query, a.command, a.origin, false);
            retryingAwaited_ = false;
            // Any other result ends the wait, a failure or a place in the queue included.
            if (result != RCON_NOT_SENT) continue;
            // With a start at tick 1000, the command is kept at 6000 and given up with a note at
            // 6001.
            if (clock_.TickMs() - a.since <= uint32_t(kPlayersWaitMs))
                left.push_back(std::move(a));
            else
                AddNoteText(*query, CStringEx::FormatTranslated(IDS_ERROR_PLAYERNOTLISTED, ("/" + a.command).c_str()));
        }
        waiting = awaitingPlayers_.Find(address);  // the sends may have changed the table
        if (!waiting) continue;
        // AwaitPlayers takes an existing entry as a sign that the status was already requested, so
        // an empty one left here would suppress the next request.
        if (left.empty())
            awaitingPlayers_.Remove(address);
        else
            *waiting = std::move(left);
    }
}
