/*
 * Fetches a list of game servers from the master over one TCP connection on a worker thread: a
 * filter request is built, scrambled, framed and sent, and the framed reply is collected and
 * parsed into records. StartDownload clears the last run's results and copies what the new one
 * needs, then Run goes through Connect, SendRequest, Receive and ReadListReply. state_ carries
 * busy, done and cancelled between the threads, while running_ tells whether the worker may still
 * touch the fields. socketMutex_ guards the descriptor, so that Cancel can wake a waiting worker.
 */
#include "master/SearchDownload.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "config/games/GameDef.h"
#include "foundation/events/DebugLog.h"
#include "foundation/net/Endpoint.h"
#include "foundation/text/StringEx.h"
#include "master/MasterMessage.h"
#include "master/MasterSettings.h"

namespace master {

namespace {

// Skips n texts of view; false when one has no 00.
bool SkipTexts(std::string_view& view, int n) {
    for (int i = 0; i < n; ++i) {
        const size_t end = view.find('\0');
        if (end == std::string_view::npos) return false;
        view.remove_prefix(end + 1);
    }
    return true;
}

// The number of whole records, so the result is sized once: a reply of
// many records is as big as the records it makes, not twice that.
size_t CountRecords(std::string_view view) {
    // The smallest record, with all five texts empty, takes 8 + 2 + 9 + 3 + 2 = 24 bytes. This
    // walk must match the fields that ReadListRecords reads. A record cut short at the end is not
    // counted.
    size_t count = 0;
    for (;;) {
        // Address and ports (8 bytes), game and host name, players, maximum
        // and password (9), map and the two game texts, age (2).
        if (view.size() < 8) return count;
        view.remove_prefix(8);
        if (!SkipTexts(view, 2) || view.size() < 9) return count;
        view.remove_prefix(9);
        if (!SkipTexts(view, 3) || view.size() < 2) return count;
        view.remove_prefix(2);
        ++count;
    }
}

uint16_t Clamp16(uint32_t value) { return uint16_t(std::min<uint32_t>(value, 0xFFFF)); }

uint32_t ReadU32(std::string_view bytes) {
    // Lowest byte first, whatever the machine's order: 2C 01 00 00 gives 300. The uint8_t casts
    // keep a negative char from spreading its sign into the higher bytes. The caller makes sure
    // that four bytes are there.
    return uint32_t(uint8_t(bytes[0])) | uint32_t(uint8_t(bytes[1])) << 8 | uint32_t(uint8_t(bytes[2])) << 16 |
           uint32_t(uint8_t(bytes[3])) << 24;
}

// A failure's text is never empty, which would pass for success: without
// string tables the English one.
std::string OwnText(unsigned id, const char* english) {
    std::string text = CStringEx::LoadTranslated(id);
    return text.empty() ? english : text;
}

std::string SystemText(int error) { return CStringEx::FormatError(error, true); }

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One poll of at most kSliceMs; the revents, 0 when it timed out.
short PollSlice(int fd, short events, int64_t deadline) {
    // A deadline already past clamps to 0, so poll looks once and returns. The slice bounds how
    // long a caller's loop goes without testing Cancelled().
    const int64_t left = std::clamp<int64_t>(deadline - SteadyMs(), 0, CServerListDownloadThread::kSliceMs);
    pollfd p{fd, events, 0};
    const int rc = poll(&p, 1, int(left));
    return rc > 0 ? p.revents : 0;
}

}  // namespace

std::string BuildListRequest(const CMasterSearchParams& search, std::string_view gameName) {
    std::string_view texts[] = {gameName, search.mod, search.map, search.country};
    // What is left for the texts after the type byte, six range limits, the flags and one 00 per
    // text: kRequestBytes - 33.
    size_t room = CServerListDownloadThread::kRequestBytes - 1 - 6 * 4 - 4 - std::size(texts);
    for (std::string_view& text : texts) {
        // A 00 inside a text would end it early for the reader and shift the fields after it.
        text = text.substr(0, text.find('\0'));
        // Front to back, so the last texts are the ones cut.
        text = text.substr(0, room);
        room -= text.size();
    }
    MasterWriter w{uint8_t(MasterListRequest::MSG_LIST_REQUEST)};
    for (std::string_view text : texts) w.Text(text);
    for (const CServerFilterRange* r : {&search.players, &search.slots, &search.freeSlots}) w.I32(r->min).I32(r->max);
    w.U32(search.flags);
    return w.Take();
}

// Appends to out and stops at max or at the first incomplete record, keeping those before it. The
// result counts the whole records present, not those taken, so the caller can tell how many the
// cap left out.
size_t ReadListRecords(std::string_view records, std::vector<MasterServerListEntry>& out, size_t max) {
    const size_t whole = CountRecords(records);
    out.reserve(out.size() + std::min(whole, max));
    MasterReader in(records);
    for (size_t taken = 0; taken < max && in.Remaining() > 0; ++taken) {
        MasterServerListEntry r;
        uint32_t players = 0;
        uint32_t maxPlayers = 0;
        uint8_t password = 0;
        uint16_t age = 0;
        if (!in.Ipv4(r.ip, IpOrder::Host) || !in.U16(r.port) || !in.U16(r.queryPort) || !in.Text(r.game) ||
            !in.Text(r.name) || !in.U32(players) || !in.U32(maxPlayers) || !in.Byte(password) || !in.Text(r.map) ||
            !in.Text(r.extra1) || !in.Text(r.extra2) || !in.U16(age))
            break;
        // Clamped, not cut: 70000 players become 65535, where a plain cast would give 4464.
        r.players = Clamp16(players);
        r.maxPlayers = Clamp16(maxPlayers);
        r.password = password != 0;
        // The age is signed on the wire: 0xFFFF becomes -1.
        r.age = int16_t(age);
        out.push_back(std::move(r));
    }
    return whole;
}

bool ReadListReply(std::string& reply, std::vector<MasterServerListEntry>& records, std::string& error,
                   size_t* leftOut) {
    if (leftOut) *leftOut = 0;
    if (reply.size() < kFrameHeaderBytes) {
        error = kListReplyTooShort;
        return false;
    }
    const uint32_t total = ReadU32(reply);
    // The announced length includes its own header, so it is compared before the header is erased.
    // A connection that closed too early is refused here too.
    if (total != reply.size()) {
        error = kListReplyWrongLength;
        return false;
    }
    ConsoleTrace("Downloaded %d Bytes\n", int(total));
    reply.erase(0, kFrameHeaderBytes);
    if (!UnscrambleMessage(reply) || reply.empty()) {
        error = kListReplyInvalidType;
        return false;
    }
    const std::string_view body = std::string_view(reply).substr(1);
    switch (MasterListReply(uint8_t(reply[0]))) {
        case MasterListReply::LIST_REPLY_SERVERS: {
            const size_t before = records.size();
            const size_t whole = ReadListRecords(body, records);
            const size_t taken = records.size() - before;
            if (whole > taken && taken == kMaxListRecords) {
                ConsoleTrace("Master search: %zu records, %zu kept\n", whole, taken);
                if (leftOut) *leftOut = whole - taken;
            }
            return true;
        }
        case MasterListReply::LIST_REPLY_ERROR:
            // Without a 00 the whole body is the text.
            error = body.substr(0, body.find('\0'));
            // An empty text would pass for success and empty the list.
            if (error.empty()) error = kListReplyInvalidType;
            return false;
        default: error = kListReplyInvalidType; return false;
    }
}

CServerListDownloadThread::CServerListDownloadThread(Services services) : services_(std::move(services)) {
    if (!services_.port) services_.port = MasterTcpPort;
    if (!services_.gameName)
        services_.gameName = [](uint32_t game) {
            // Kind 0 and kinds past the table give an empty name, which goes out as an empty text.
            return game > 0 && game < uint32_t(g_nGameDefs) ? std::string(g_GameDefs[int(game)].Id) : std::string();
        };
    if (!services_.randomByte) services_.randomByte = DefaultRandomByte;
}

CServerListDownloadThread::~CServerListDownloadThread() {
    // Cancelled first, so that the join need not sit through the network time-outs.
    Cancel();
    if (worker_.joinable()) worker_.join();
}

// Cancel clears state_ at once, but its worker may still be winding down, so running_ is asked as
// well. A finished thread is joined here, which takes no noticeable time.
bool CServerListDownloadThread::IsIdle() const {
    if (IsBusy()) return false;
    if (worker_.joinable()) {
        if (running_.load(std::memory_order_acquire)) return false;
        worker_.join();
    }
    return true;
}

bool CServerListDownloadThread::StartDownload(const CMasterSearchParams& params) {
    if (worker_.joinable()) {
        if (running_.load(std::memory_order_acquire)) return false;
        worker_.join();
    }
    // No worker exists between here and the thread's start, so the fields are reset without a
    // lock. state_ must be kBusy before Run begins, since Run marks itself done only over that
    // value.
    state_ = kBusy;
    progress_ = 0;
    received_ = 0;
    failed_ = false;
    error_.clear();
    results_.clear();
    leftOut_ = 0;
    search_ = params;
    gameName_ = params.game == 0 ? std::string() : services_.gameName(params.game);
    // The address, port and texts are fetched on the caller's thread, and the worker uses these
    // copies. An address of 0 makes Download fail with noAddressText_.
    masterIp_ = services_.masterAddress ? services_.masterAddress() : 0;
    masterPort_ = services_.port();
    noAnswerText_ = OwnText(kNoAnswerTextId, "ERROR: The master server did not answer");
    noAddressText_ = OwnText(kNoAddressTextId, "ERROR: No master server address");
    tooSlowText_ = OwnText(kTooSlowTextId, "ERROR: The master server did not send the whole list in time");
    running_ = true;
    try {
        worker_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        running_ = false;
        state_ = 0;
        return false;
    }
    return true;
}

void CServerListDownloadThread::Cancel() {
    // state_ goes first, so a worker woken by the shutdown already finds the cancel. The lock
    // keeps the descriptor from being closed, and its number reused, before shutdown returns.
    state_ = 0;
    std::lock_guard lock(socketMutex_);
    if (socket_ != -1) ::shutdown(socket_, SHUT_RDWR);
}

void CServerListDownloadThread::Run() {
    failed_ = !Download();
    uint8_t busy = kBusy;
    // Done is set only over an unchanged kBusy: after a Cancel state_ is 0 and stays 0. The
    // release order publishes the results and error text written before it.
    state_.compare_exchange_strong(busy, kBusy | kDone, std::memory_order_release);
    // Last, because the owner may then join this thread and start a run that rewrites the fields.
    running_.store(false, std::memory_order_release);
}

bool CServerListDownloadThread::Fail(std::string text) {
    // The result is false in either case, so callers can return it directly. A cancelled run
    // leaves error_ as it was.
    if (!Cancelled()) error_ = std::move(text);
    return false;
}

bool CServerListDownloadThread::Download() {
    if (masterIp_ == 0 || masterIp_ == kIpNone) return Fail(noAddressText_);
    // Counted from before the connect but tested only in Receive; Connect and SendRequest have
    // their own limits.
    totalDeadline_ = SteadyMs() + services_.totalTimeoutMs;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd == -1) return Fail(SystemText(errno));
    {
        std::lock_guard lock(socketMutex_);
        socket_ = fd;
    }
    std::string reply;
    const bool ok = Connect(fd) && SendRequest(fd) && Receive(fd, reply);
    {
        // Withdrawn and closed in one locked step: the system may hand the number out again at
        // once, and Cancel must not shut down someone else's socket.
        std::lock_guard lock(socketMutex_);
        socket_ = -1;
        ::close(fd);
    }
    // Cancel's shutdown makes recv return 0, which Receive takes for a normal close, so a true
    // result alone does not prove that the reply is whole.
    if (!ok || Cancelled()) return false;  // the text was set, or a cancel wants none
    std::string error;
    if (ReadListReply(reply, results_, error, &leftOut_)) return true;
    return Fail(std::move(error));
}

bool CServerListDownloadThread::Connect(int fd) {
    const sockaddr_in address = CEndpoint(masterIp_, masterPort_).ToSockAddr();
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
    // On a non-blocking socket EINPROGRESS is the usual answer, and a connect interrupted by a
    // signal also goes on in the background. Both are awaited below.
    if (errno != EINPROGRESS && errno != EINTR) return Fail(SystemText(errno));
    const int64_t deadline = SteadyMs() + services_.connectTimeoutMs;
    while (!Cancelled()) {
        if (PollSlice(fd, POLLOUT, deadline) != 0) {
            // An event only says that the attempt has ended; SO_ERROR says how, with 0 for
            // connected.
            int error = 0;
            socklen_t length = sizeof error;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
            return error == 0 || Fail(SystemText(error));
        }
        if (SteadyMs() >= deadline) return Fail(SystemText(ETIMEDOUT));
    }
    return false;
}

bool CServerListDownloadThread::SendRequest(int fd) {
    std::string message = BuildListRequest(search_, gameName_);
    ScrambleMessage(message, services_.randomByte);
    const std::string frame = FrameMessage(message);
    size_t sent = 0;
    // One deadline for the whole request: partial sends do not renew it.
    const int64_t deadline = SteadyMs() + services_.silenceTimeoutMs;
    while (sent < frame.size()) {
        if (Cancelled()) return false;
        // Without MSG_NOSIGNAL, sending on a connection the master has closed would raise SIGPIPE,
        // which by default ends the program.
        const ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return Fail(SystemText(errno));
        } else if (PollSlice(fd, POLLOUT, deadline) == 0 && SteadyMs() >= deadline) {
            return Fail(noAnswerText_);
        }
    }
    return true;
}

bool CServerListDownloadThread::Receive(int fd, std::string& reply) {
    char chunk[kChunkBytes];
    int64_t deadline = SteadyMs() + services_.silenceTimeoutMs;
    for (;;) {
        if (Cancelled()) return false;
        // A master that sends a byte now and then must not hold the list for ever.
        if (SteadyMs() >= totalDeadline_) return Fail(tooSlowText_);
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n == 0) return true;  // the master closed: the reply is whole
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return Fail(SystemText(errno));
            // The wait ends at the nearer limit, but only silence is reported here; the total
            // limit is reported at the top of the loop.
            if (PollSlice(fd, POLLIN, std::min(deadline, totalDeadline_)) == 0 && SteadyMs() >= deadline)
                return Fail(noAnswerText_);
            continue;
        }
        if (Cancelled()) return false;
        // Each piece renews the silence limit; totalDeadline_ stays fixed.
        deadline = SteadyMs() + services_.silenceTimeoutMs;
        const bool hadTotal = reply.size() >= kFrameHeaderBytes;
        reply.append(chunk, size_t(n));
        if (reply.size() >= kFrameHeaderBytes) {
            const uint32_t total = ReadU32(reply);
            // Tested before the reserve below, so an announced length cannot claim memory beyond
            // the cap.
            if (total > kMaxReplyBytes) return Fail(kListReplyWrongLength);
            if (reply.size() > total) {  // more than announced: ReadListReply refuses it
                received_.store(reply.size(), std::memory_order_release);
                return true;
            }
            if (!hadTotal) reply.reserve(total);
            // total is at least reply.size() here, so the division never meets 0. With 1500 of
            // 6000 bytes the progress is 25.
            progress_.store(int(uint64_t(reply.size()) * 100 / total), std::memory_order_relaxed);
        }
        // After the progress: whoever sees these bytes counted sees their progress too.
        received_.store(reply.size(), std::memory_order_release);
        // All that was announced is here: no need to wait for the close.
        if (reply.size() >= kFrameHeaderBytes && reply.size() == ReadU32(reply)) return true;
    }
}

}  // namespace master
