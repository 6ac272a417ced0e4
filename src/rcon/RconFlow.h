#pragma once
// The way every RCON command goes: the refusals, the slash rule, the dispatch
// to the dialect's transport, the per-server queues that hold what cannot go
// out yet, the classification of a command by the reply it expects, and the
// periodic step that drains the queues and delivers held console text.
//
// One CRconFlow serves the whole program (it holds the queues and the held
// print text); it works on query objects bound to one server (IRconQuery) and
// reaches the engine only through IRconFlowHost, so a test drives it with a
// manual clock and a recording sender.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/EndpointHashMap.h"
#include "foundation/events/TimeMs.h"
#include "foundation/net/Endpoint.h"
#include "platform/Clock.h"
#include "rcon/RconTypes.h"

class CServerLogLine;
class CServerState;
class IRconQuery;

// What the flow needs of the engine beyond the bound query object. The
// server controller implements it; tests use a scripted fake.
class IRconFlowHost {
public:
    virtual ~IRconFlowHost() = default;
    // A new query object bound to the listed server of the address; null when
    // no list holds it now.
    virtual std::unique_ptr<IRconQuery> CreateQuery(const CEndpoint& address) = 0;
    // A query object bound to the controller's current server; null when
    // there is none.
    virtual std::unique_ptr<IRconQuery> CreateCurrentServerQuery() { return nullptr; }
    // Console text of any transport (log lines and replies); true when the
    // query's collected changes should be applied. By default the log stream's
    // console text processing.
    virtual bool ProcessConsoleText(IRconQuery& query, std::string_view text);
    // Applies what the query object collected (change bits) to the server.
    virtual void OnQueryFinished(IRconQuery& query) = 0;
    // The TCP transports (Source, Battlefield, Battlefield 2).
    virtual RconSendResult SendRconTcp(IRconQuery&, int /*protocol*/, std::string_view, int, bool) {
        return RCON_FAILED;
    }
    // Steps of the periodic tick owned elsewhere: pending multi-part
    // answers, held log-stream text, and the sweep of TCP connections.
    virtual void CheckPendingAnswers() {}
    virtual void FlushHeldLogText(CTimeMs /*now*/) {}
    virtual void SweepConnections(CTimeMs /*now*/) {}
    // A send may have left work for the periodic step (a queued command, a
    // console connection, a challenge that waits): the host has it run soon.
    virtual void RconWorkLeft() {}
};

class CRconFlow {
public:
    // Queued commands of origin 0 (the user's) beyond this many are refused ...
    static constexpr size_t kUserQueueLimit = 10;
    // ... except the lines of a command script, which may queue this many:
    // a script is one request, and Quake 3 servers take a command a second.
    static constexpr size_t kScriptQueueLimit = 1000;
    // Templates and scripts that lead to further pseudo-commands nest at most
    // this deep; deeper, the whole chain stops with a note.
    static constexpr int kMaxPseudoDepth = 8;
    // A command by a player's slot or id waits this long for the status
    // answer that gives it, counted once the server's queue has drained.
    static constexpr int64_t kPlayersWaitMs = 5000;
    // Largest command script read.
    static constexpr size_t kMaxScriptBytes = 64 * 1024;
    // Commands to a "bRconQueue" server go out at least this far apart and
    // this long after its last query: the Quake 3 engines answer one
    // connectionless request a second per client after a burst, queries and
    // commands alike, and drop the rest silently. A tenth over the second,
    // so that timer jitter never lands a command inside the server's second.
    static constexpr int64_t kSpacingMs = 1100;
    // Held print text is delivered this long after its first piece ...
    static constexpr int64_t kHoldMs = 500;
    // ... or at once when it grows this long.
    static constexpr size_t kMaxHeld = 64 * 1024;
    // A server is asked for a challenge at most this often.
    static constexpr int64_t kChallengeIntervalMs = 1000;

    CRconFlow(IRconFlowHost& host, const platform::Clock& clock) : host_(host), clock_(clock) {}
    CRconFlow(const CRconFlow&) = delete;
    CRconFlow& operator=(const CRconFlow&) = delete;

    // --- commands ---
    // force: send now, bypass the queue, never queue. rawCommand: the slash
    // rule already ran (a queued command), so the text goes out as it stands.
    RconSendResult SendRcon(IRconQuery& query, std::string_view command, int origin, bool force,
                            bool rawCommand = false);
    void QueueRcon(IRconQuery& query, std::string_view command, int origin, bool rawCommand = false);
    // A pseudo-command (the text after a leading "/"): a generic command put
    // into the game's words through its command templates, "exec <file>" (a
    // command script of the configs folder), or the help listing.
    RconSendResult ExecRconConfig(IRconQuery& query, std::string_view command, int origin, bool force);
    // The folder of the command scripts; "configs" of the working folder
    // unless set.
    void SetConfigsFolder(std::filesystem::path folder) { configsFolder_ = std::move(folder); }
    int GetRconQueueLength(const CEndpoint& address) const;
    // Sets the echo line's kind and probe flag; may prefix the command and the
    // echo text with "admin_command ".
    static void ClassifyRconCommand(IRconQuery& query, std::string& command, CServerLogLine& echo);
    // The console line of a command that sets a password (the dialect's
    // connect or RCON password command with a value) shows "***" for the
    // value; the transports store such a copy and send the command itself.
    static void HidePasswordValue(const CServerState& state, CServerLogLine& shown);

    // --- the UDP dialects ---
    RconSendResult SendRconUdp(IRconQuery& query, std::string_view command, int origin, bool force);
    // The text after "challenge rcon " of a challenge answer.
    bool OnRconChallenge(IRconQuery& query, std::string_view text);
    // The text after the type byte '9' of a Half-Life rejection.
    bool OnRejectAnswer(IRconQuery& query, std::string_view text);
    // Console output of the Quake family and id Tech 4, joined over datagrams.
    bool OnPrintAnswer(IRconQuery& query, std::string text);
    // ff ff ff ff "challenge rcon" to a Half-Life server, at most once per
    // kChallengeIntervalMs; a request asked for sooner goes out from the
    // periodic step once the interval has passed. False when nothing went out.
    bool RequestRconChallenge(IRconQuery& query);

    // --- the periodic step ("Timer100") ---
    void ProcessPending();
    // Whether the step has work of the flow's own: queued commands, held
    // print text, challenges that wait for their interval.
    bool HasPendingWork() const {
        return queues_.Size() + heldPrint_.Size() + challengeWanted_.Size() + awaitingPlayers_.Size() != 0;
    }

    // A command for the controller's current server; RCON_FAILED without one.
    RconSendResult SendRconToCurrentServer(std::string_view command, int origin, bool force);

    // Whether a server has queued commands: the refresh and the current
    // server's query cycle leave such a server out while the queue drains,
    // since both draw on the same per-client budget of the server.
    bool HasQueue(const CEndpoint& address) const { return queues_.Find(address) != nullptr; }
    // Whether the server's queue waits: it stopped answering
    // (CServerState::StoppedAnswering) after its first waiting command was
    // queued, so the commands would go to nothing; they go on once it
    // answers again. A server already silent then gets them as before: it
    // may refuse queries and still take commands.
    bool Holds(const CServerState& state) const;
    // Whether a request to the server now keeps the spacing its dialect asks
    // ("bRconQueue": kSpacingMs after its newest command and query).
    bool Spaced(const CServerState& state) const;
    // The print text held for the address; null when none.
    const std::string* HeldPrintText(const CEndpoint& address) const;
    size_t QueueCount() const { return queues_.Size(); }
    // Empties the queues and the held text (program exit).
    void Clear();

private:
    struct Queued {
        std::string text;
        uint8_t origin = 0;
        bool raw = false;  // the slash rule already ran
        CTimeMs queued;
    };
    struct Held {
        std::string text;
        uint32_t since = 0;  // tick of the first piece: a clock set back holds nothing
    };

    // A pseudo-command waiting for the server's player list (see kPlayersWaitMs).
    struct Awaiting {
        std::string command;  // as ExecRconConfig got it, without the slash
        uint8_t origin = 0;
        uint32_t since = 0;  // tick since which nothing was queued for the server
    };

    static void AddNote(IRconQuery& query, unsigned noteId);
    // Asks the server's status for a command that needs a player's slot or id,
    // and keeps the command until the answer gives it.
    void AwaitPlayers(IRconQuery& query, std::string_view command, int origin);
    // Sends the waiting commands whose player is now listed; notes and drops
    // those whose wait ran out.
    void RetryAwaitingPlayers();
    static void AddNoteText(IRconQuery& query, std::string text);
    // Console line of the pseudo-commands (kind reply), then the change.
    static void AddConsoleLine(IRconQuery& query, std::string text, int commandState, int origin);
    // The pieces of a translated template, each a full command again.
    RconSendResult SendPieces(IRconQuery& query, const std::vector<std::string>& pieces, int origin, bool force);
    // Sends the lines of a command script; false, with the reason appended
    // to shown, when it cannot be read.
    bool RunScript(IRconQuery& query, std::string_view fileName, std::string& shown);
    RconSendResult Dispatch(IRconQuery& query, std::string_view command, int origin, bool force);
    bool Deliver(IRconQuery& query, std::string_view text);

    CTimeMs Now() const { return CTimeMs(clock_.NowMs1601()); }

    IRconFlowHost& host_;
    const platform::Clock& clock_;
    CEndpointHashMap<std::deque<Queued>> queues_;
    CEndpointHashMap<Held> heldPrint_;
    CEndpointHashMap<bool> challengeWanted_;
    CEndpointHashMap<std::vector<Awaiting>> awaitingPlayers_;
    std::filesystem::path configsFolder_{"configs"};
    int pseudoDepth_ = 0;
    int scriptDepth_ = 0;        // script lines being sent: the script queue limit
    bool pseudoStopped_ = false;  // the nesting limit ended the running chain
    bool retryingAwaited_ = false;  // a waiting command is tried again: it never waits anew
};

// The datagram of a UDP dialect; challenge 0 writes none. Empty for a
// protocol that is not sent over UDP.
std::string BuildRconDatagram(int protocol, uint32_t challenge, std::string_view password, std::string_view command);
// A challenge number as servers write it (decimal, leading blanks, an
// optional '+'); false for 0, junk or a value beyond 32 bits.
bool ReadRconChallenge(std::string_view text, uint32_t& challenge);
