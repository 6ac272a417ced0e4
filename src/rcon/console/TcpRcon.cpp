/*
 * Runs the non-blocking TCP connections of the consoles and keeps them in one table per dialect,
 * keyed by server address. A command finds or creates its connection, calls Connect and then Send,
 * which answers RCON_PENDING until the dialect's login has set Ready. Socket events enter through
 * OnSocket and lead to OnConnectDone, Receive or Flush. Each step asks the host for a new query by
 * address instead of keeping one, because the server may have left the lists meanwhile. A closed
 * connection stays in its table, failing sends, until the sweep removes it.
 */
#include "rcon/console/TcpRcon.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <vector>

#include "model/LogLine.h"
#include "model/ServerChange.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "foundation/text/StringEx.h"
#include "rcon/RconFlow.h"
#include "rcon/RconQuery.h"
#include "rcon/console/BFConsole.h"
#include "rcon/console/SourceConsole.h"

std::unique_ptr<IRconQuery> CFlowConnectionHost::CreateQuery(const CEndpoint& address) {
    return host_.CreateQuery(address);
}

bool CFlowConnectionHost::ProcessConsoleText(IRconQuery& query, std::string_view text) {
    return host_.ProcessConsoleText(query, text);
}

void CFlowConnectionHost::OnQueryFinished(IRconQuery& query) { host_.OnQueryFinished(query); }

void CFlowConnectionHost::ClassifyRconCommand(IRconQuery& query, std::string& command, CServerLogLine& echo) {
    CRconFlow::ClassifyRconCommand(query, command, echo);
}

CRconConnection::CRconConnection(IRconConnectionHost& host, platform::EventLoop& loop,
                                 const platform::Clock& clock, const CEndpoint& address)
    : host_(host), loop_(loop), clock_(clock), address_(address) {
    // Starts the idle time now, so that the sweep does not take a new connection for an idle one.
    Touch();
}

CRconConnection::~CRconConnection() {
    // The owner disconnects first (with its note); this only frees the socket.
    CloseSocket();
}

void CRconConnection::Connect(uint16_t port) {
    // The senders call Connect before every command, so an open or closed connection has to pass
    // through here unchanged.
    if (phase_ != Phase::New) return;
    phase_ = Phase::Opening;
    Touch();
    // Needed only to learn whether the server is still listed; without it no socket is opened.
    std::unique_ptr<IRconQuery> query = host_.CreateQuery(address_);
    if (!query) {
        phase_ = Phase::Closed;
        return;
    }
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        // The error text is made before Fail runs, since closing the socket there may change
        // errno.
        Fail(CStringEx::FormatLastError(true));
        return;
    }
    // The port may differ from the one in address_, which remains the key for tables and queries.
    const CEndpoint target(address_.ip, port);
    Note(IDS_NOTE_CONNECTING, target.Format().c_str());
    SetStatus(kRconStatusConnecting);
    const sockaddr_in to = target.ToSockAddr();
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
        // The watch has to exist before OnConnectDone, whose login bytes may need UpdateWatch to
        // wait for a writable socket.
        watch_ = loop_.WatchFd(fd_, platform::EventLoop::Readable, [this](unsigned ready) { OnSocket(ready); });
        OnConnectDone();
        return;
    }
    // EINPROGRESS is the normal answer of a non-blocking connect; its outcome is read later in
    // OnSocket.
    if (errno != EINPROGRESS) {
        Fail(CStringEx::FormatLastError(true));
        return;
    }
    connecting_ = true;
    // The socket becomes writable when the connect has ended, so reading is not watched yet.
    watch_ = loop_.WatchFd(fd_, platform::EventLoop::Writable, [this](unsigned ready) { OnSocket(ready); });
}

// Ends an attempt that never reached the server. It does not go through Disconnect, so the console
// gets the error note and not the disconnect note; a later Disconnect finds Closed and does
// nothing.
void CRconConnection::Fail(const std::string& error) {
    phase_ = Phase::Closed;
    CloseSocket();
    Note(IDS_ERROR_CONNECTIONFAILED, error.c_str());
    SetStatus(kRconStatusFailed);
}

void CRconConnection::OnConnectDone() {
    // Cleared first, because SendBytes holds the login bytes back while it is set.
    connecting_ = false;
    std::unique_ptr<IRconQuery> query = host_.CreateQuery(address_);
    if (!query) {
        Disconnect();
        return;
    }
    OnConnected(*query);
    // Moves the watch from Writable to Readable, keeping Writable if login bytes are left over. If
    // OnConnected closed the connection, watch_ is 0 and nothing happens.
    UpdateWatch();
}

void CRconConnection::OnSocket(unsigned ready) {
    if (fd_ < 0) return;
    if (connecting_) {
        int error = 0;
        socklen_t length = sizeof error;
        // SO_ERROR holds the outcome of the finished connect; if the query itself fails, its errno
        // counts as the error.
        if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        // No error and not writable means that the connect is still running.
        if (error == 0 && !(ready & platform::EventLoop::Writable)) return;
        if (error != 0) {
            Fail(CStringEx::FormatError(error, true));
            return;
        }
        OnConnectDone();
        return;
    }
    // An error event is also read, so that recv reports the cause and the connection closes by the
    // usual path.
    if (ready & (platform::EventLoop::Readable | platform::EventLoop::Error)) Receive();
    // Receive may have closed the socket, so fd_ is tested again.
    if (fd_ >= 0 && (ready & platform::EventLoop::Writable)) Flush();
}

void CRconConnection::Receive() {
    // Reading no more than the dialect can hold keeps its buffer under the cap: with 60000 of
    // 65540 bytes in use, 5540 are asked for and not 16384.
    const size_t room = std::min(kReadChunk, ReadRoom());
    if (room == 0) {  // the dialect cannot take more: nothing will ever complete
        Disconnect();
        return;
    }
    char buffer[kReadChunk];
    const ssize_t got = recv(fd_, buffer, room, MSG_DONTWAIT);
    // Nothing was read, so this returns before Touch and does not count as activity.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    Touch();
    if (got <= 0) {  // closed by the server, or reset
        Disconnect();
        return;
    }
    // Without a listed server there is no console for text or notes, so the connection ends
    // silently.
    if (!host_.CreateQuery(address_)) {  // no longer listed
        phase_ = Phase::Closed;
        CloseSocket();
        return;
    }
    OnBytes(std::string_view(buffer, size_t(got)));
}

void CRconConnection::SendBytes(std::string_view bytes) {
    if (fd_ < 0) return;
    // Goes through outgoing_ even when the socket could take it at once, so bytes keep their order
    // behind earlier ones.
    outgoing_.append(bytes);
    if (!connecting_) Flush();
}

void CRconConnection::Flush() {
    while (!outgoing_.empty() && fd_ >= 0) {
        // MSG_NOSIGNAL makes a broken connection return an error here instead of raising SIGPIPE,
        // which would end the process by default.
        const ssize_t sent = send(fd_, outgoing_.data(), outgoing_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR) continue;
            // The socket is full: the rest stays in outgoing_, and UpdateWatch below asks for
            // Writable so that OnSocket resumes.
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            Disconnect();
            return;
        }
        // send may take only part of the bytes; the loop goes on with the remainder.
        outgoing_.erase(0, size_t(sent));
    }
    UpdateWatch();
}

void CRconConnection::UpdateWatch() {
    if (!watch_) return;
    unsigned events = platform::EventLoop::Readable;
    if (!outgoing_.empty()) events |= platform::EventLoop::Writable;
    loop_.SetWatchEvents(watch_, events);
}

void CRconConnection::CloseSocket() {
    // Unwatched before close, because the system may give the same descriptor number to the next
    // socket. A second call finds watch_ 0 and fd_ -1 and closes nothing.
    if (watch_) loop_.Unwatch(watch_);
    watch_ = 0;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    connecting_ = false;
    outgoing_.clear();
}

RconSendResult CRconConnection::Send(const CServerLogLine& echo) {
    if (phase_ == Phase::Closed) return RCON_FAILED;
    // Returns before the echo is written, so a command that is tried again later does not appear
    // in the console twice.
    if (phase_ != Phase::Ready || Busy()) return RCON_PENDING;
    std::unique_ptr<IRconQuery> query = host_.CreateQuery(address_);
    CServerEntry* entry = query ? query->BoundEntry() : nullptr;
    if (!entry) {
        phase_ = Phase::Closed;
        CloseSocket();
        return RCON_FAILED;
    }
    // Only this copy has the password value hidden; SendCommand below gets the unchanged text of
    // echo.
    CServerLogLine shown(echo);
    CRconFlow::HidePasswordValue(query->BoundState(), shown);
    query->BoundState().Rcon().AddLine(shown, false);
    query->UpdateServer(*entry, kServerChangeRconText);
    bool sent = true;
    if (echo.text == "/disconnect") {
        Disconnect();
    } else if (echo.text != "/connect") {
        sent = SendCommand(echo.text);
    }
    Touch();
    return sent ? RCON_SENT : RCON_NOT_SENT;
}

void CRconConnection::Disconnect() {
    if (phase_ == Phase::Closed) return;
    if (phase_ == Phase::New) {
        phase_ = Phase::Closed;
        return;
    }
    // Set before OnClosing, which may hand text to the host: a Disconnect called from there
    // returns at the first line.
    phase_ = Phase::Closed;
    CloseSocket();
    OnClosing();
    Note(IDS_NOTE_DISCONNECTED);
}

// The host may send commands or close this connection while it handles the text, so callers must
// check the phase before going on.
void CRconConnection::HandOn(std::string_view text) {
    std::unique_ptr<IRconQuery> query = host_.CreateQuery(address_);
    if (query && host_.ProcessConsoleText(*query, text)) host_.OnQueryFinished(*query);
}

void CRconConnection::Note(unsigned id, ...) {
    va_list args;
    va_start(args, id);
    std::string text = CStringEx::FormatTranslatedV(id, args);
    va_end(args);
    NoteText(std::move(text));
}

void CRconConnection::NoteText(std::string text) {
    std::unique_ptr<IRconQuery> query = host_.CreateQuery(address_);
    CServerEntry* entry = query ? query->BoundEntry() : nullptr;
    if (!entry) return;
    CServerState& state = query->BoundState();
    state.Rcon().AddLine(CServerLogLine(state.Context().Now(), RLK_CONNECTION, std::move(text), kStateNone, 0), false);
    query->UpdateServer(*entry, kServerChangeRconStatus | kServerChangeRconText);
}

void CRconConnection::SetStatus(int32_t status) {
    std::unique_ptr<IRconQuery> query = host_.CreateQuery(address_);
    if (!query) return;
    CServerRconData& rcon = query->BoundState().Rcon();
    // The time moves only when the status changes, so it tells since when the present status
    // holds. The comparison must come before the assignment.
    if (rcon.rconStatus != status) rcon.rconStatusTime = Now();
    rcon.rconStatus = status;
}

// --- the tables ---

CTcpRconConnections::~CTcpRconConnections() { Clear(); }

CTcpRconConnections::Table* CTcpRconConnections::TableOf(int protocol) {
    switch (protocol) {
        case kRconProtocolHL2: return &hl2_;
        case kRconProtocolBF: return &bf_;
        case kRconProtocolBF2: return &bf2_;
        default: return nullptr;
    }
}

CRconConnection* CTcpRconConnections::Find(int protocol, const CEndpoint& address) {
    Table* table = TableOf(protocol);
    auto* slot = table ? table->Find(address) : nullptr;
    // An absent slot and an empty one both give null.
    return slot ? slot->get() : nullptr;
}

size_t CTcpRconConnections::Count() const { return hl2_.Size() + bf_.Size() + bf2_.Size(); }

void CTcpRconConnections::Clear() {
    hl2_.Clear();
    bf_.Clear();
    bf2_.Clear();
}

RconSendResult CTcpRconConnections::SendRconTcp(IRconQuery& query, int protocol, std::string_view command,
                                                int origin, bool force) {
    switch (protocol) {
        case kRconProtocolHL2: return SendRconHL2(query, command, origin, force);
        case kRconProtocolBF: return SendRconBF(query, command, origin, force);
        case kRconProtocolBF2: return SendRconBF2(query, command, origin, force);
        default: return RCON_FAILED;
    }
}

RconSendResult CTcpRconConnections::SendRconHL2(IRconQuery& query, std::string_view command, int origin,
                                                bool /*force*/) {
    CServerState& state = query.BoundState();
    const CEndpoint address = state.Address();
    std::unique_ptr<CRconConnection>& slot = hl2_.FindOrInsert(address);
    if (!slot) slot = std::make_unique<CSourceRconConnection>(host_, loop_, clock_, address);
    // Refers to the object and not to the slot, so it stays valid if the table moves its slots
    // while Connect writes notes.
    CRconConnection& connection = *slot;
    connection.Connect(address.port);

    std::string text(command);
    // "sv_" followed by a tab becomes "cvarlist sv_".
    if (text.ends_with('\t')) {
        text.pop_back();
        text.insert(0, "cvarlist ");
    }
    CServerLogLine echo(state.Context().Now(), RLK_REPLY, text, kStateWaiting, origin & kLineOriginMask);
    // Send transmits echo.text and not text, so the classification must come first and what it
    // leaves in the echo is what goes out.
    host_.ClassifyRconCommand(query, text, echo);
    return connection.Send(echo);
}

template <class Connection>
RconSendResult CTcpRconConnections::SendRconBattlefield(Table& table, IRconQuery& query, std::string_view command,
                                                        int origin) {
    CServerState& state = query.BoundState();
    CServerEntry* entry = query.BoundEntry();
    // The entry is needed for rconPort, so this is checked before a slot is made.
    if (!entry) return RCON_FAILED;
    const CEndpoint address = state.Address();
    std::unique_ptr<CRconConnection>& slot = table.FindOrInsert(address);
    if (!slot) slot = std::make_unique<Connection>(host_, loop_, clock_, address);
    CRconConnection& connection = *slot;
    // Connects to the RCON port, while the table is keyed by the server's own address.
    connection.Connect(entry->rconPort);
    return connection.Send(
        CServerLogLine(state.Context().Now(), RLK_REPLY, std::string(command), kStateWaiting, origin & kLineOriginMask));
}

RconSendResult CTcpRconConnections::SendRconBF(IRconQuery& query, std::string_view command, int origin,
                                               bool /*force*/) {
    return SendRconBattlefield<CRconConnectionBF>(bf_, query, command, origin);
}

RconSendResult CTcpRconConnections::SendRconBF2(IRconQuery& query, std::string_view command, int origin,
                                                bool /*force*/) {
    return SendRconBattlefield<CRconConnectionBF2>(bf2_, query, command, origin);
}

void CTcpRconConnections::SweepConnections(CTimeMs now) {
    Sweep(hl2_, now);
    Sweep(bf_, now);
    Sweep(bf2_, now);
}

void CTcpRconConnections::Sweep(Table& table, CTimeMs now) {
    // Handing text on may send commands, which may add connections: walk a copy of the keys.
    std::vector<CEndpoint> addresses;
    addresses.reserve(table.Size());
    for (const auto& entry : table) addresses.push_back(entry.first);
    for (const CEndpoint& address : addresses) {
        // Looked up anew, because handling an earlier address may have removed this one.
        auto* slot = table.Find(address);
        if (!slot || !*slot) continue;
        (*slot)->Tick(now);
        // Tick may hand text on and so change the table, which makes the old slot pointer
        // unreliable.
        slot = table.Find(address);
        if (!slot || !*slot) continue;
        CRconConnection& connection = **slot;
        // Closed connections go at once, open ones when idle for more than kIdleMs: with the last
        // activity at 1000, a sweep at 121000 keeps the connection and one at 121001 removes it.
        if (connection.GetPhase() != CRconConnection::Phase::Closed &&
            int64_t(now) - int64_t(connection.LastActivity()) <= CRconConnection::kIdleMs)
            continue;
        // Out of the table before its note, which may reach code that looks it up.
        std::unique_ptr<CRconConnection> gone = std::move(*slot);
        table.Remove(address);
        // Does nothing for a connection already Closed, so only one ended for idleness writes the
        // disconnect note here.
        gone->Disconnect();
    }
}
