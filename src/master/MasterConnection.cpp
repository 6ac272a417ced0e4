/*
 * Runs the account connection to the master server on the event loop without blocking it. Bytes
 * that arrive gather in receive_, are cut into length-prefixed frames, unscrambled and handed by
 * type to a reader, which updates the buddies, search results or chat and announces the change as
 * a management event. Senders go the other way: a message is scrambled, framed and appended to
 * send_, which leaves when the socket can take it. Init makes the socket and Connect must follow
 * before messages can flow. A step that returns false asks its caller to close, and CloseAndEmpty
 * then drops the state that belongs to the connection.
 */
#include "master/MasterConnection.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "foundation/events/DebugLog.h"
#include "master/MasterMessage.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"

namespace master {

namespace {

// The least a buddy record takes: id, an empty name, reserved, status and
// an empty away text.
constexpr size_t kMinBuddyRecordBytes = 4 + 1 + 4 + 4 + 1;
// A search result: id and an empty name.
constexpr size_t kMinSearchResultBytes = 4 + 1;

constexpr uint8_t Type(MasterTcpRequest type) { return static_cast<uint8_t>(type); }

// Reads the little-endian length that FrameMessage writes: 0A 00 00 00 gives 10. The cast through
// uint8_t keeps a byte of 0x80 or more from being sign-extended over the higher ones. The caller
// must have checked that kFrameHeaderBytes bytes are there.
uint32_t FrameLength(std::string_view bytes) {
    uint32_t length = 0;
    for (size_t i = 0; i < kFrameHeaderBytes; ++i) length |= uint32_t(uint8_t(bytes[i])) << (8 * i);
    return length;
}

}  // namespace

// Windows and random source are optional: without them noWindows_ and DefaultRandomByte stand in,
// so later code calls both without a null check. The read buffer starts uninitialised, as only the
// bytes Receive reports are looked at.
CMasterServerConnectionNew::CMasterServerConnectionNew(Services services)
    : loop_(services.loop),
      clock_(services.clock),
      timer100_(services.timer100),
      management_(services.management),
      windows_(services.windows ? *services.windows : noWindows_),
      randomByte_(services.randomByte ? std::move(services.randomByte) : RandomByteSource(DefaultRandomByte)),
      expectAnswer_(std::move(services.expectAnswer)),
      readBuffer_(std::make_unique_for_overwrite<char[]>(kReadBytes)),
      checksum_(std::move(services.programFile)) {}

// The watches and the silence timer hold this in their callbacks, so they are removed before the
// members go. No BuddiesChanged is fired here, unlike in CloseAndEmpty.
CMasterServerConnectionNew::~CMasterServerConnectionNew() {
    DisconnectAll();
    StopWatching();
    Disarm(silenceTimer_);
}

// Makes a fresh non-blocking socket but does not connect it. Connect should follow before the loop
// handles another tick: OnEvent would poll the unconnected socket and close it on the error.
bool CMasterServerConnectionNew::Init() {
    // Polls on whatever ticks come; it never asks for them, as the socket
    // is watched and its deadlines have timers of their own.
    timer100_.Connect(this, "CMasterServerConnectionNew::Init");
    timer100_.SetAsking(this, false);
    if (!socket_.Create(CPlainSocket::Stream)) return false;
    const int fd = socket_.GetHandle();
    // Without O_NONBLOCK the connect and the reads would hold up the whole loop. The flag is added
    // to those already set.
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        socket_.Close();
        return false;
    }
    // Left-over bytes of an earlier connection would be taken for the start of a frame on this
    // one.
    send_.clear();
    receive_.clear();
    return true;
}

// Starts the connect and returns at once; done runs later from the loop, not inside this call,
// even when the attempt fails straight away. Close drops a pending done without calling it.
void CMasterServerConnectionNew::Connect(const CEndpoint& master, int timeoutMs, ConnectDone done) {
    // Posted rather than called, and checked against alive_, since this object may be gone when
    // the loop gets to it.
    const auto failLater = [this](ConnectDone finished, std::string error) {
        std::weak_ptr<bool> alive = alive_;
        loop_.Post([alive, finished = std::move(finished), error = std::move(error)] {
            if (!alive.expired() && finished) finished(false, error);
        });
    };
    // A second call while a connect is under way fails on its own and leaves the first attempt and
    // its done untouched.
    if (!socket_.IsOpen() || connecting_) {
        failLater(std::move(done), connecting_ ? "A connection is being made already" : "No socket to connect");
        return;
    }
    const sockaddr_in to = master.ToSockAddr();
    // EINPROGRESS is the normal start of a non-blocking connect; its outcome comes through
    // OnConnectReady.
    if (::connect(socket_.GetHandle(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
        errno != EINPROGRESS) {
        // The text is taken before CloseAndEmpty, whose system calls may change errno.
        const std::string error = strerror(errno);
        CloseAndEmpty();
        failLater(std::move(done), error);
        return;
    }
    // Also a connect that is made at once ends on the loop, as done promises.
    connecting_ = true;
    connectDone_ = std::move(done);
    connectWatch_ = loop_.WatchFd(socket_.GetHandle(), platform::EventLoop::Writable,
                                  [this](unsigned ready) { OnConnectReady(ready); });
    // Writability and this timer race; whichever comes first calls FinishConnect, which removes
    // the other.
    Arm(connectTimer_, timeoutMs, [this] { FinishConnect(false, strerror(ETIMEDOUT)); });
}

// Makes a one-shot timer whose id lives in the given member, replacing one still running. The
// reference is kept until the timer fires, so it must name a member and not a local. Delays below
// 1 ms, such as the 0 of an overdue silence check, become 1.
void CMasterServerConnectionNew::Arm(platform::EventLoop::Id& timer, int ms, std::function<void()> fire) {
    Disarm(timer);
    timer = loop_.AddTimer(std::max(ms, 1), [this, &timer, fire = std::move(fire)] {
        // The id is cleared before fire runs, so fire can arm the same timer again:
        // WatchFrameSilence does nothing while silenceTimer_ is not 0.
        Disarm(timer);
        fire();
    });
}

// An id of 0 means no timer, so this may be called at any time and repeatedly.
void CMasterServerConnectionNew::Disarm(platform::EventLoop::Id& timer) {
    if (timer != 0) loop_.RemoveTimer(timer);
    timer = 0;
}

// Keeps a timer running while receive_ holds part of a message, and none while it is empty.
// ReceiveBytes calls it after cutting off the finished frames.
void CMasterServerConnectionNew::WatchFrameSilence() {
    if (receive_.empty()) {
        Disarm(silenceTimer_);
        return;
    }
    // A running timer is not moved for each new piece; when it fires, OnFrameSilence looks at the
    // latest lastBytesMs_ and waits out the rest.
    if (silenceTimer_ != 0) return;
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x00000010
    // it gives 32 ms.
    const uint32_t quiet = clock_.TickMs() - lastBytesMs_;
    int left = quiet >= uint32_t(kFrameSilenceMs) ? 0 : kFrameSilenceMs - int(quiet);
    // Inside an exchange (a handler's nested loop) the bytes may be on their
    // way: looked at again later.
    if (polling_) left = std::max(left, kSilenceRecheckMs);
    Arm(silenceTimer_, left, [this] { OnFrameSilence(); });
}

void CMasterServerConnectionNew::OnFrameSilence() {
    if (receive_.empty()) return;
    // Bytes came after the timer was set, or an exchange is still running: wait again instead of
    // closing.
    if (polling_ || clock_.TickMs() - lastBytesMs_ < uint32_t(kFrameSilenceMs)) {
        WatchFrameSilence();
        return;
    }
    g_DebugLog.Write("Masterserver connection: a message stopped half-way\n");
    CloseAndEmpty();
}

// A non-blocking connect reports its result through SO_ERROR, not through the readiness itself: a
// refused connect can make the socket writable too.
void CMasterServerConnectionNew::OnConnectReady(unsigned ready) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(socket_.GetHandle(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) {
        FinishConnect(false, strerror(error));
        return;
    }
    // Without an error and without Writable the connect is still open, and the watch and timer
    // stay.
    if (ready & platform::EventLoop::Writable) FinishConnect(true, {});
}

// Asks for Writable only while something waits in send_; an idle connected socket is nearly always
// writable and would wake the loop without end. During an exchange nothing is changed, as Exchange
// calls this again when it ends.
void CMasterServerConnectionNew::UpdateDataWatch() {
    if (dataWatch_ == 0 || polling_) return;
    loop_.SetWatchEvents(dataWatch_, platform::EventLoop::Readable | (send_.empty() ? 0u : platform::EventLoop::Writable));
}

void CMasterServerConnectionNew::OnSocketReady(unsigned ready) {
    // An error is handled as readable, so that Receive meets it and ReadAvailable returns false.
    const bool error = (ready & platform::EventLoop::Error) != 0;
    if (!Exchange((ready & platform::EventLoop::Readable) || error, (ready & platform::EventLoop::Writable) != 0))
        CloseAndEmpty();
}

// Ends a connect attempt either way. The done callback runs last, when the data watch stands or
// everything is closed, because it may send, close or connect again.
void CMasterServerConnectionNew::FinishConnect(bool ok, const std::string& error) {
    // Taken out of the member first, so that a new Connect made from inside done can store its own
    // callback.
    ConnectDone done = std::move(connectDone_);
    connectDone_ = nullptr;
    StopWatching();
    if (!ok) {
        CloseAndEmpty();
    } else {
        dataWatch_ = loop_.WatchFd(socket_.GetHandle(), platform::EventLoop::Readable,
                                   [this](unsigned ready) { OnSocketReady(ready); });
        // Messages queued before the connection stood are still in send_; this asks for Writable
        // to get them out.
        UpdateDataWatch();
    }
    if (done) done(ok, error);
}

void CMasterServerConnectionNew::StopWatching() {
    if (connectWatch_ != 0) loop_.Unwatch(connectWatch_);
    connectWatch_ = 0;
    Disarm(connectTimer_);
    connecting_ = false;
    if (dataWatch_ != 0) loop_.Unwatch(dataWatch_);
    dataWatch_ = 0;
}

// The deliberate close. A connect still pending ends without its done being called.
void CMasterServerConnectionNew::Close() {
    g_DebugLog.Write("Masterserver connection closed\n");
    connectDone_ = nullptr;
    CloseAndEmpty();
}

void CMasterServerConnectionNew::CloseAndEmpty() {
    // The watches go before the descriptor is closed, since the system may give the same number to
    // the next socket.
    StopWatching();
    socket_.Close();
    send_.clear();
    receive_.clear();
    Disarm(silenceTimer_);
    authRequests_.clear();
    // Makes the ticket of a login still waiting for its checksum stale, so SendLogin's callback
    // drops it.
    ++loginTicket_;
    loginWaiting_ = false;
    // Whom the master said was online is not known any more.
    const bool told = !buddies_.empty() || usersOnline_ != 0 || !searchResults_.empty();
    buddies_.clear();
    searchResults_.clear();
    usersOnline_ = 0;
    // A change not yet announced is folded into the one event below, fired once the lists are
    // empty. When there was nothing to drop no event goes out, which matters because OnEvent comes
    // here on each tick while the socket is closed.
    const bool changed = std::exchange(buddiesChanged_, false);
    if (told || changed) Fire(BuddiesChanged, 0);
}

void CMasterServerConnectionNew::OnEvent(int sourceId, intptr_t, intptr_t) {
    // A poll during a connect would read a socket that is not connected yet and close it.
    if (sourceId != kEventTimer100 || connecting_) return;
    if (!Poll()) CloseAndEmpty();
}

bool CMasterServerConnectionNew::Poll() {
    // Closed: nothing to check, and nothing worth a log line every tick.
    if (!socket_.IsOpen()) return false;
    return Exchange(true, true);
}

// One round of reading and then writing, shared by the tick and the socket watch. False means the
// caller must close the connection. A nested call, from a loop run inside a handler, returns true
// without doing anything, so frames are not dispatched out of the middle of another.
bool CMasterServerConnectionNew::Exchange(bool read, bool write) {
    if (!socket_.IsOpen()) return false;
    if (polling_) return true;
    polling_ = true;
    // A handler's nested loop must not wake this again while the socket
    // still has bytes: the watch rests until the exchange is over.
    if (dataWatch_ != 0) loop_.SetWatchEvents(dataWatch_, 0);
    // Clears polling_ and restores the watch on each way out, the failing ones included. It runs
    // before the caller closes.
    struct Done {
        CMasterServerConnectionNew& self;
        ~Done() {
            self.polling_ = false;
            self.UpdateDataWatch();
        }
    } done{*this};

    if (read && !ReadAvailable()) return false;
    // A handler may have closed the connection.
    if (!socket_.IsOpen()) return false;
    // Writing comes second, so answers queued by the handlers of this read can leave in the same
    // round.
    if (write && !WriteAvailable()) return false;
    return true;
}

// Reads until the socket is drained or kWakeBytes have been taken, so a fast sender cannot keep
// the loop here. The last read may go past that limit by less than kReadBytes.
bool CMasterServerConnectionNew::ReadAvailable() {
    size_t total = 0;
    while (total < kWakeBytes) {
        size_t size = kReadBytes;
        if (!socket_.Receive(readBuffer_.get(), size)) {
            // Nothing more to read for now, which is no failure of the connection.
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            ConsoleTrace("RECV ERROR\n");
            return false;
        }
        if (size == 0) return false;  // the master closed the connection
        total += size;
        if (!ReceiveBytes({readBuffer_.get(), size})) return false;
        // A handler may have closed the connection.
        if (!socket_.IsOpen()) return false;
        if (size < kReadBytes) break;  // the socket is drained
    }
    return true;
}

// Sends from the front of send_ up to kWakeBytes. What the socket does not take stays queued, and
// the watch then asks for Writable.
bool CMasterServerConnectionNew::WriteAvailable() {
    size_t total = 0;
    while (!send_.empty() && total < kWakeBytes) {
        const size_t want = std::min(send_.size(), kWakeBytes - total);
        const size_t sent = socket_.Send(send_.data(), want);
        if (sent > 0) {
            ConsoleTrace("size: %d %d\n", int(sent), int(send_.size()));
            send_.erase(0, sent);
            total += sent;
        }
        if (sent < want) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            ConsoleTrace("SEND ERROR\n");
            return false;
        }
    }
    return true;
}

// Appends the bytes and dispatches each complete frame. With 25 bytes holding frames of 10 and 12,
// at goes 0, 10, 22; the 3 bytes left are too few for a header, so 22 are erased and the rest
// waits under the silence timer. False means the stream cannot be followed any more.
bool CMasterServerConnectionNew::ReceiveBytes(std::string_view bytes) {
    lastBytesMs_ = clock_.TickMs();
    receive_.append(bytes);
    // Messages are taken by an offset and the buffer is cut once: cutting
    // each one off the front cost the square of the messages of a read.
    size_t at = 0;
    while (receive_.size() - at >= kFrameHeaderBytes) {
        const std::string_view rest = std::string_view(receive_).substr(at);
        const uint32_t length = FrameLength(rest);
        // The length counts its own four bytes. A smaller one would make the subtraction below
        // wrap round, and one past kMaxFrameBytes would let the buffer grow while waiting for it.
        // Neither leaves a way to find the next frame.
        if (length < kFrameHeaderBytes || length > kMaxFrameBytes) return false;
        if (length > rest.size()) break;
        const bool whole = length == rest.size();
        if (whole)
            ConsoleTrace("Complete Package -> %d / %d\n", int(length), int(rest.size()));
        else
            ConsoleTrace("Part Package\n");
        // A copy, because unscrambling works in place and a handler that closes the connection
        // empties receive_ under the view.
        std::string message(rest.substr(kFrameHeaderBytes, length - kFrameHeaderBytes));
        at += length;
        if (!DispatchMessage(std::move(message))) return false;
        // A handler that closed the connection emptied the buffer.
        if (receive_.size() < at) {
            at = 0;
            break;
        }
        if (whole) ConsoleTrace("%d %d\n", int(length - kFrameHeaderBytes), int(receive_.size() - at));
    }
    receive_.erase(0, at);
    // After the cut, as it goes by whether receive_ is empty.
    WatchFrameSilence();
    // Announced once a read: a flood of updates is drawn once, not per message.
    if (std::exchange(buddiesChanged_, false)) Fire(BuddiesChanged, 0);
    // Questions wait until the frames of this read are handled and the buffer is cut.
    AskAuthorisations();
    return true;
}

// False only when the bytes are not a scrambled message, which closes the connection. A body that
// is cut short or of unknown type is passed over and the connection goes on, since the frame
// length already showed where the next message starts.
bool CMasterServerConnectionNew::DispatchMessage(std::string message) {
    if (!UnscrambleMessage(message)) return false;
    if (message.empty()) return true;  // no type: nothing to do
    const uint8_t type = uint8_t(message[0]);
    ConsoleTrace("command: %d\n", int(type));
    const std::string_view data = std::string_view(message).substr(1);
    MasterReader in(data);
    switch (static_cast<MasterTcpReply>(type)) {
        case MasterTcpReply::MSG_TCP_IGNORED_1:
        case MasterTcpReply::MSG_TCP_IGNORED_2: break;
        case MasterTcpReply::MSG_TCP_AUTH_REQUEST: {
            CBuddy requester;
            // A requester whose record is incomplete is not asked about.
            if (requester.Read(in)) TakeAuthRequest(std::move(requester));
            break;
        }
        case MasterTcpReply::MSG_TCP_SEARCH_RESULT: ReadSearchResult(in); break;
        case MasterTcpReply::MSG_TCP_CHAT_RECV: ReadChat(in); break;
        case MasterTcpReply::MSG_TCP_LOGIN_ANSWER: ReadLoginAnswer(in); break;
        case MasterTcpReply::MSG_TCP_USERS_ONLINE: (void)in.U32(usersOnline_); break;
        case MasterTcpReply::MSG_TCP_BUDDYLIST: ReadBuddyList(in); break;
        case MasterTcpReply::MSG_TCP_BUDDY_UPDATE: ReadBuddyUpdate(in); break;
        default: LogUnknown(type, data); break;
    }
    return true;
}

void CMasterServerConnectionNew::ReadLoginAnswer(MasterReader& in) {
    uint8_t code = 0;
    if (!in.Byte(code)) return;
    if (code == LOGIN_OK) {
        // A record cut short leaves the fields it did not reach.
        CBuddy own = own_;
        (void)own.Read(in);
        own_ = std::move(own);
    }
    // Cleared whatever the code says, and before the event, so its listeners do not see buddies
    // from before this answer.
    buddies_.clear();
    Fire(LoginAnswerReceived, code);
}

// Replaces the whole list. A record cut short ends it, and the buddies read before are kept.
void CMasterServerConnectionNew::ReadBuddyList(MasterReader& in) {
    uint8_t unused = 0;
    uint32_t count = 0;
    // A record takes at least 4 + 1 + 4 + 4 + 1 = 14 bytes; Count gets that size along with the
    // count that reserve goes by.
    if (!in.Byte(unused) || !in.Count(count, kMinBuddyRecordBytes)) return;
    std::vector<CBuddy> buddies;
    buddies.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        CBuddy buddy;
        if (!buddy.Read(in)) break;
        // Someone now on the list is no stranger any more: this frees a place under kMaxStrangers
        // and marks later chat lines as a buddy's.
        strangers_.erase(buddy.id);
        buddies.push_back(std::move(buddy));
    }
    // Strangers who had joined the old list drop out of it but stay in strangers_, so they can
    // come back without passing the cap again.
    buddies_ = std::move(buddies);
    buddiesChanged_ = true;
}

// Updates a known buddy in place or adds an unknown one as a stranger. The change is only flagged
// here; ReceiveBytes or Fire announces it.
void CMasterServerConnectionNew::ReadBuddyUpdate(MasterReader& in) {
    CBuddy buddy;
    if (!buddy.ReadFields(in)) return;
    const int index = FindBuddy(buddy.id);
    // Someone outside the list joins it as a chat sender would, within the
    // same cap; the rest are dropped before they reach the log.
    if (index < 0 && !strangers_.contains(buddy.id) && strangers_.size() >= kMaxStrangers) {
        if (TraceWorthy(++droppedBuddyUpdates_))
            ConsoleTrace("Buddy updates of users outside the list past %zu dropped: %llu\n", kMaxStrangers,
                         static_cast<unsigned long long>(droppedBuddyUpdates_));
        return;
    }
    // Those let in may update as often as they like: the log has the 1st,
    // 10th, 100th, ... update.
    const bool logged = TraceWorthy(++buddyUpdates_);
    if (logged) buddy.Log(true);
    if (index >= 0) {
        buddies_[size_t(index)].CopyInfo(buddy);
    } else {
        strangers_.insert(buddy.id);
        buddies_.push_back(std::move(buddy));
    }
    buddiesChanged_ = true;
    if (!logged) return;
    if (buddyUpdates_ == 1)
        g_DebugLog.Write("Update BuddyList\n");
    else
        g_DebugLog.Write("Update BuddyList (%llu updates so far)\n", static_cast<unsigned long long>(buddyUpdates_));
}

void CMasterServerConnectionNew::ReadSearchResult(MasterReader& in) {
    searchResults_.clear();
    uint32_t count = 0;
    if (in.Count(count, kMinSearchResultBytes)) {
        for (uint32_t i = 0; i < count; ++i) {
            SearchResult result;
            if (!in.U32(result.id) || !in.Text(result.name)) break;
            searchResults_.push_back(std::move(result));
        }
    }
    // Fired for an empty or unreadable answer too, so whoever waits for the search learns that it
    // has ended.
    Fire(SearchResultReceived, 0);
}

// Takes a chat line: flag, sender id, length, text. The flag is read only to get past it, and a
// message cut short is dropped whole. An unknown sender joins buddies_ as a stranger named by the
// id, so 4711 shows as "4711".
void CMasterServerConnectionNew::ReadChat(MasterReader& in) {
    uint8_t flag = 0;
    uint32_t senderId = 0;
    uint32_t length = 0;
    std::string text;
    if (!in.Byte(flag) || !in.U32(senderId) || !in.U32(length) || !in.Raw(length, text)) return;
    int index = FindBuddy(senderId);
    if (index < 0 && !strangers_.contains(senderId) && strangers_.size() >= kMaxStrangers) {
        if (TraceWorthy(++droppedChatLines_))
            ConsoleTrace("Chat lines of strangers past %zu dropped: %llu\n", kMaxStrangers,
                         static_cast<unsigned long long>(droppedChatLines_));
        return;
    }
    if (index < 0) {
        strangers_.insert(senderId);
        CBuddy stranger;
        stranger.id = senderId;
        stranger.name = std::to_string(senderId);
        buddies_.push_back(std::move(stranger));
        index = int(buddies_.size() - 1);
    }
    const CBuddy& sender = buddies_[size_t(index)];
    // Worked out before the windows are called: what they do may change buddies_, and sender
    // refers into it.
    const bool show = sender.status != BUDDY_INGAME;
    // The origin comes from strangers_ and not from the lookup above, because buddies_ holds
    // strangers as well.
    AddChatLine(senderId, sender.name, std::move(text),
                strangers_.contains(senderId) ? ChatOrigin::Stranger : ChatOrigin::Buddy);
    windows_.ChatLineArrived(senderId, show);
    windows_.FlashChatWindow(senderId);
    Fire(ChatReceived, intptr_t(senderId));
}

void CMasterServerConnectionNew::LogUnknown(uint8_t type, std::string_view data) {
    // A flood of them must not flood the log: the 1st, 10th, 100th, ... is dumped.
    if (!TraceWorthy(++unknownMessages_)) return;
    if (unknownMessages_ == 1)
        g_DebugLog.Write("Wrong Command: %d Size: %d\n", int(type), int(data.size()));
    else
        g_DebugLog.Write("Wrong Command: %d Size: %d (%llu unknown so far)\n", int(type), int(data.size()),
                         static_cast<unsigned long long>(unknownMessages_));
    // A peer must not be able to grow the log by a megabyte a message.
    const size_t shown = std::min(data.size(), kMaxDumpBytes);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string line = "Data: ";
    line.reserve(line.size() + 2 * shown + 48);
    for (size_t i = 0; i < shown; ++i) {
        // High half first, so the byte 0x3A is written as "3A".
        line.push_back(kDigits[uint8_t(data[i]) >> 4]);
        line.push_back(kDigits[uint8_t(data[i]) & 15]);
    }
    if (shown < data.size()) line += " ... " + std::to_string(data.size() - shown) + " more bytes not shown";
    line.push_back('\n');
    g_DebugLog.WriteRaw("%s", line.c_str());
}

// Queues a request to be asked at the end of the read. The limit counts both those queued and
// those already put to the user, and one requester has at most one open; a dropped request gets no
// answer.
void CMasterServerConnectionNew::TakeAuthRequest(CBuddy requester) {
    const uint32_t id = requester.id;
    const bool queued = std::any_of(authRequests_.begin(), authRequests_.end(),
                                    [id](const CBuddy& waiting) { return waiting.id == id; });
    if (queued || asking_.contains(id) || asking_.size() + authRequests_.size() >= kMaxOpenQuestions) {
        if (TraceWorthy(++droppedAuthRequests_))
            ConsoleTrace("Authorisation requests not asked (one open per requester, %zu in all): %llu\n",
                         kMaxOpenQuestions, static_cast<unsigned long long>(droppedAuthRequests_));
        return;
    }
    authRequests_.push_back(std::move(requester));
}

void CMasterServerConnectionNew::AskAuthorisations() {
    // Moved to a local first, since a close during a question clears authRequests_ while this loop
    // runs.
    std::vector<CBuddy> requests = std::move(authRequests_);
    authRequests_.clear();
    for (CBuddy& requester : requests) {
        std::weak_ptr<bool> alive = alive_;
        // The window gets a copy of its own, as requester is moved into the callback within the
        // same call.
        const CBuddy asked = requester;
        // Entered before the question is put: if the answer came inside the call, a later insert
        // would leave the id in asking_ and block that requester from then on.
        asking_.insert(asked.id);
        windows_.AskAuthorisation(asked, [this, alive, requester = std::move(requester)](bool accepted) {
            if (alive.expired()) return;
            asking_.erase(requester.id);
            SendAuthAnswer(accepted, requester);
        });
    }
}

// Sends a management event, keeping it in order with buddy changes that are only flagged. For a
// buddy update followed by a chat line in one read, BuddiesChanged goes out before ChatReceived,
// and the cleared flag keeps ReceiveBytes from announcing it again.
void CMasterServerConnectionNew::Fire(ManagementEvent event, intptr_t argument) {
    // Changes of the buddies still to announce go first: events keep the
    // order of their messages.
    if (event != BuddiesChanged && std::exchange(buddiesChanged_, false))
        management_.Fire(nullptr, intptr_t(BuddiesChanged), 0);
    management_.Fire(nullptr, intptr_t(event), argument);
}

int CMasterServerConnectionNew::FindBuddy(uint32_t id) const { return buddies_.Find(id); }

// An id without history gets a shared empty one, so asking does not add an entry to chats_.
const ChatHistory& CMasterServerConnectionNew::Chat(uint32_t buddyId) const {
    static const ChatHistory none;
    const auto found = chats_.find(buddyId);
    return found == chats_.end() ? none : found->second;
}

void CMasterServerConnectionNew::AddChatLine(uint32_t buddyId, std::string sender, std::string text,
                                             ChatOrigin origin) {
    chats_[buddyId].Add(std::move(sender), std::move(text), origin);
}

// --- senders ---

void CMasterServerConnectionNew::Queue(MasterWriter& message) {
    std::string bytes = message.Take();
    ScrambleMessage(bytes, randomByte_);
    const std::string frame = FrameMessage(bytes);
    ConsoleTrace("Send %d\n", int(frame.size()));
    send_ += frame;
    UpdateDataWatch();
}

void CMasterServerConnectionNew::SendKeepAlive() {
    MasterWriter message(Type(MasterTcpRequest::MSG_TCP_KEEPALIVE));
    // The type is repeated as the body because ScrambleMessage refuses a message of fewer than two
    // bytes.
    Queue(message.Byte(Type(MasterTcpRequest::MSG_TCP_KEEPALIVE)));
}

// Passes on which management answer is now due. These codes belong to the master's datagrams,
// which this class does not read, so the hook is how their receiver can know of the request; it
// may be unset.
void CMasterServerConnectionNew::ExpectAnswer(ManagementCommand answer) {
    if (expectAnswer_) expectAnswer_(answer);
}

void CMasterServerConnectionNew::SendBuddyListRequest() {
    MasterWriter message(Type(MasterTcpRequest::MSG_TCP_BUDDYLIST_REQUEST));
    Queue(message.Byte(Type(MasterTcpRequest::MSG_TCP_BUDDYLIST_REQUEST)));
    ExpectAnswer(ManagementCommand::MGMT_BUDDYLIST);
}

void CMasterServerConnectionNew::SendAuthAnswer(bool accepted, const CBuddy& requester) {
    MasterWriter message(Type(MasterTcpRequest::MSG_TCP_AUTH_ANSWER));
    Queue(message.U32(accepted ? 1 : 0).U32(requester.id));
}

void CMasterServerConnectionNew::SendAddBuddy(uint32_t userId) {
    MasterWriter message(Type(MasterTcpRequest::MSG_TCP_ADD_BUDDY));
    Queue(message.U32(userId));
    ExpectAnswer(ManagementCommand::MGMT_ADD_RESULT);
}

void CMasterServerConnectionNew::SendDeleteBuddy(uint32_t buddyId) {
    MasterWriter message(Type(MasterTcpRequest::MSG_TCP_DELETE_BUDDY));
    Queue(message.U32(buddyId));
    ExpectAnswer(ManagementCommand::MGMT_DELETE_RESULT);
}

// Same layout as ReadChat takes: flag, id, length, text. The line is not added to the history
// here.
void CMasterServerConnectionNew::SendChatMessage(uint32_t buddyId, uint8_t flag, std::string_view text) {
    MasterWriter message(Type(MasterTcpRequest::MSG_TCP_CHAT_SEND));
    Queue(message.Byte(flag).U32(buddyId).U32(uint32_t(text.size())).Raw(text));
}

void CMasterServerConnectionNew::SendStatus() {
    MasterWriter message(Type(MasterTcpRequest::MSG_TCP_STATUS));
    message.Text(own_.name).U32(own_.status).Text(own_.awayText);
    // The game fields follow only with the in-game status, so the status sent before them tells
    // the receiver whether to expect them.
    if (own_.status == BUDDY_INGAME)
        message.Text(own_.game)
            .Text(own_.mod)
            .U32(own_.address)
            .U16(own_.connectPort)
            .U16(own_.queryPort)
            .Text(own_.detailText);
    Queue(message);
}

void CMasterServerConnectionNew::SendSearch(std::string_view text, uint32_t kind) {
    MasterWriter message(Type(MasterTcpRequest::MSG_TCP_SEARCH));
    Queue(message.U32(kind).Text(text));
    ExpectAnswer(ManagementCommand::MGMT_SEARCH_RESULT);
}

// Queues the login once the program file's checksum is known, at once or when its reading ends. On
// a closed socket it does nothing, and the caller gets no sign of that.
void CMasterServerConnectionNew::SendLogin(std::string_view email, const std::array<uint8_t, 16>& digest) {
    if (!socket_.IsOpen()) return;
    // Each login takes a new number: if number 5 waits for the checksum and a second login takes
    // 6, the callback of 5 finds 6 and sends nothing.
    const uint64_t ticket = ++loginTicket_;
    // Holds its own copies of the address and digest, since email is a view that may be gone by
    // the time the checksum arrives.
    const auto queue = [this, email = std::string(email), digest](uint32_t checksum) {
        MasterWriter message(Type(MasterTcpRequest::MSG_TCP_LOGIN));
        message.Text(email).Raw({reinterpret_cast<const char*>(digest.data()), digest.size()});
        Queue(message.U32(checksum));
    };
    if (const std::optional<uint32_t> checksum = checksum_.Value()) {
        loginWaiting_ = false;
        return queue(*checksum);
    }
    loginWaiting_ = true;
    checksum_.WhenReady(loop_, [this, alive = std::weak_ptr<bool>(alive_), ticket, queue](uint32_t checksum) {
        // Not after a close or a newer login.
        if (alive.expired() || ticket != loginTicket_ || !socket_.IsOpen()) return;
        loginWaiting_ = false;
        queue(checksum);
    });
}

}  // namespace master
