#pragma once
// The user's account connection to the master server: one TCP connection
// that carries the login, the buddy list and the buddies' presence, chat,
// authorisation requests, the user search and the user's own presence.
//
// Nothing here blocks the loop. The connect and then the connected socket
// are watched on the loop: a wake reads until the socket has nothing more
// and writes until it takes nothing more, each up to kWakeBytes, so a long
// buddy list or a large frame moves at the network's pace while no wake
// holds the loop long. Senders append framed messages to the send buffer
// and ask for the socket's writability, so a message leaves at once. Poll
// does the same exchange on whatever "Timer100" ticks come (the connection
// never asks for them, so at rest it adds no wake-up). The connect and a
// frame that stopped half-way are timed by one-shot loop timers, armed only
// while there is something to time.
// Results are announced on the "Management" source as ManagementEvent codes.
//
// Every sender and Poll run on the loop thread, so the send buffer has no
// lock. A message leaves the receive buffer before it is handled, an
// exchange inside a handler (a nested loop) returns at once with the watch
// paused, and the user is asked about an authorisation request only after
// the handlers have run, through IBuddyWindows with a completion: the stream
// is never re-entered half cut.
//
// The master relays what strangers send, so what they can open and leave
// behind is bounded: kMaxStrangers users outside the buddy list (chat
// senders, and the subjects of buddy updates) get a record and a window,
// each requester has one open question and at most kMaxOpenQuestions are
// open, and a chat keeps its last lines within the bounds of ChatHistory.
// What goes past is counted and traced at the 1st, 10th, 100th, ... time;
// so are buddy updates and messages of unknown types in the debug log, and
// the buddies' changes of one read are announced once.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/events/Events.h"
#include "foundation/net/Endpoint.h"
#include "foundation/net/PlainSocket.h"
#include "master/Buddy.h"
#include "master/BuddyWindows.h"
#include "master/ChatHistory.h"
#include "master/MasterCodec.h"
#include "master/ProgramChecksum.h"

namespace platform {
class Clock;
class EventLoop;
}  // namespace platform

namespace master {

class MasterReader;
class MasterWriter;

struct SearchResult {
    uint32_t id = 0;
    std::string name;
};

// The user's account connection to the master: login, buddies, chat and
// presence. ("New" is part of its established name, not a version.)
class CMasterServerConnectionNew final : public CEventListener {
public:
    // Read and written at most per wake (and per Poll), in reads of kReadBytes.
    static constexpr size_t kWakeBytes = 256 * 1024;
    static constexpr size_t kReadBytes = 64 * 1024;
    // A frame whose bytes stop coming half-way ends the connection after this.
    static constexpr int kFrameSilenceMs = 30'000;
    // A longer frame is a broken stream; so the receive buffer never holds
    // more than one frame and one read.
    static constexpr uint32_t kMaxFrameBytes = 1u << 20;
    // Bytes of an unknown message shown in the debug log.
    static constexpr size_t kMaxDumpBytes = 4096;
    static constexpr int kConnectTimeoutMs = 10'000;
    // Users outside the buddy list that get a record (and a window).
    static constexpr size_t kMaxStrangers = 50;
    // Authorisation questions open at once.
    static constexpr size_t kMaxOpenQuestions = 10;
    // Lines kept per chat; the oldest go.
    static constexpr size_t kMaxChatLines = ChatHistory::kMaxLines;

    struct Services {
        Services(platform::EventLoop& l, const platform::Clock& c, CEventSource& t, CEventSource& m)
            : loop(l), clock(c), timer100(t), management(m) {}
        platform::EventLoop& loop;
        const platform::Clock& clock;
        CEventSource& timer100;
        // "Management"; the datagram part owns it.
        CEventSource& management;
        // Unset: no windows (CNullBuddyWindows).
        IBuddyWindows* windows = nullptr;
        // The random byte of scrambling; unset: DefaultRandomByte.
        RandomByteSource randomByte;
        // The file whose CRC-32 the login carries: the running program.
        std::string programFile = "/proc/self/exe";
        // A request was queued whose answer comes as this management
        // datagram (CMasterServerUDP::ExpectManagement); unset: nothing.
        std::function<void(ManagementCommand answer)> expectAnswer;
    };

    // ok, or the reason the connection was not made.
    using ConnectDone = std::function<void(bool ok, const std::string& error)>;

    // Closed, buffers and lists empty, no users online.
    explicit CMasterServerConnectionNew(Services services);
    ~CMasterServerConnectionNew() override;
    CMasterServerConnectionNew(const CMasterServerConnectionNew&) = delete;
    CMasterServerConnectionNew& operator=(const CMasterServerConnectionNew&) = delete;

    // Listens to "Timer100" and makes a new non-blocking TCP socket with
    // empty buffers. False when a socket is open already or none could be made.
    bool Init();
    // Connects the socket that Init made to the master. done is called once,
    // later, on the loop: with ok, or with the error text after a failure or
    // timeoutMs without an answer (the socket is then closed). Close cancels
    // the attempt without calling done.
    void Connect(const CEndpoint& master, int timeoutMs, ConnectDone done);
    // Writes "Masterserver connection closed" to the debug log and closes
    // (the exit, or the user going offline).
    void Close();
    // Starts reading the program's checksum for the login, off the loop.
    void PrepareLogin() { checksum_.Start(); }
    // A socket exists (from Init until a failure or Close).
    bool IsOpen() const { return socket_.IsOpen(); }
    bool IsConnecting() const { return connecting_; }
    // -1 while closed.
    int SocketHandle() const { return socket_.GetHandle(); }

    // "Timer100": Poll, and after a failed one the socket is closed and both
    // buffers emptied (nothing while connecting). A frame that has stopped
    // half-way for kFrameSilenceMs ends the connection the same way, on a
    // timer of its own.
    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;
    // One exchange on the socket; false, without a word, while it is closed.
    bool Poll();
    // Bytes that arrived: appended to the receive buffer, then every whole
    // message is cut off and handled, and what changed the buddies is
    // announced once (BuddiesChanged); a frame left half received is timed
    // from here (kFrameSilenceMs). False when the stream is broken (a
    // frame length below 4 or above kMaxFrameBytes, or a body that is no
    // scrambled message).
    bool ReceiveBytes(std::string_view bytes);
    // Closes the socket and empties both buffers. What the master told about
    // others (the buddies' presence, the users online, the search results)
    // goes too, announced as BuddiesChanged: it is no longer true. The
    // conversations and the own record stay.
    void CloseAndEmpty();

    // --- senders: each frames one message into the send buffer ---
    void SendKeepAlive();
    void SendBuddyListRequest();
    void SendAuthAnswer(bool accepted, const CBuddy& requester);
    void SendAddBuddy(uint32_t userId);
    void SendDeleteBuddy(uint32_t buddyId);
    void SendChatMessage(uint32_t buddyId, uint8_t flag, std::string_view text);
    // The own record: name, status and away text, and for BUDDY_INGAME the
    // game, mod, address, ports and detail text.
    void SendStatus();
    // kind 0 by e-mail, 1 by name.
    void SendSearch(std::string_view text, uint32_t kind);
    // Nothing while closed. The digest is the MD5 of the password; the
    // message carries the CRC-32 of the running program (0 when unreadable),
    // so it is queued once that is known (at once after the first login).
    // A close before then drops it.
    void SendLogin(std::string_view email, const std::array<uint8_t, 16>& digest);
    // A login waits for the checksum before it is queued.
    bool LoginWaitsForChecksum() const { return loginWaiting_; }

    // --- what the master told ---
    const std::vector<CBuddy>& Buddies() const { return buddies_; }
    // The index in Buddies(), -1 when none has the id.
    int FindBuddy(uint32_t id) const;
    // Whether the user is outside the buddy list: the master relayed their
    // chat or presence, and no buddy list since has named them. Their record
    // carries whatever name they chose.
    bool IsStranger(uint32_t id) const { return strangers_.contains(id); }
    const std::vector<SearchResult>& SearchResults() const { return searchResults_; }
    uint32_t GetUsersOnline() const { return usersOnline_; }
    // The user's own presence; other parts change it, then SendStatus.
    CBuddy& OwnRecord() { return own_; }
    const CBuddy& OwnRecord() const { return own_; }

    // The conversation with a buddy, kept whatever happens to the buddy list.
    const std::vector<ChatLine>& ChatLines(uint32_t buddyId) const { return Chat(buddyId).Lines(); }
    const ChatHistory& Chat(uint32_t buddyId) const;
    // Stores a line (the chat window adds the user's own and the program's
    // notices), cut and with the oldest going as ChatHistory says.
    void AddChatLine(uint32_t buddyId, std::string sender, std::string text,
                     ChatOrigin origin = ChatOrigin::Buddy);

    // Chat lines of strangers past kMaxStrangers, and authorisation requests
    // that were not asked (one already open for the requester, or too many).
    uint64_t DroppedChatLines() const { return droppedChatLines_; }
    uint64_t DroppedAuthRequests() const { return droppedAuthRequests_; }
    // Buddy updates of users outside the list past kMaxStrangers.
    uint64_t DroppedBuddyUpdates() const { return droppedBuddyUpdates_; }

    const std::string& SendBuffer() const { return send_; }
    const std::string& ReceiveBuffer() const { return receive_; }

private:
    bool DispatchMessage(std::string message);
    void ReadLoginAnswer(MasterReader& in);
    void ReadBuddyList(MasterReader& in);
    void ReadBuddyUpdate(MasterReader& in);
    void ReadSearchResult(MasterReader& in);
    void ReadChat(MasterReader& in);
    void LogUnknown(uint8_t type, std::string_view data);
    void TakeAuthRequest(CBuddy requester);
    void AskAuthorisations();
    void Queue(MasterWriter& message);
    void ExpectAnswer(ManagementCommand answer);
    void Fire(ManagementEvent event, intptr_t argument);
    // One-shot loop timers: fire runs once, timer is 0 again by then.
    void Arm(uint64_t& timer, int ms, std::function<void()> fire);
    void Disarm(uint64_t& timer);
    // Arms the silence timer while a frame is half received, else disarms it.
    void WatchFrameSilence();
    void OnFrameSilence();
    void OnConnectReady(unsigned ready);
    void FinishConnect(bool ok, const std::string& error);
    void StopWatching();
    void OnSocketReady(unsigned ready);
    bool Exchange(bool read, bool write);
    bool ReadAvailable();
    bool WriteAvailable();
    void UpdateDataWatch();

    platform::EventLoop& loop_;
    const platform::Clock& clock_;
    CEventSource& timer100_;
    CEventSource& management_;
    CNullBuddyWindows noWindows_;
    IBuddyWindows& windows_;
    RandomByteSource randomByte_;
    std::function<void(ManagementCommand)> expectAnswer_;

    CPlainSocket socket_;
    bool connecting_ = false;
    uint64_t connectWatch_ = 0;
    uint64_t connectTimer_ = 0;
    ConnectDone connectDone_;
    // The connected socket's watch; 0 while none.
    uint64_t dataWatch_ = 0;
    bool polling_ = false;
    // When the last bytes came; a frame half received is timed from it.
    uint32_t lastBytesMs_ = 0;
    uint64_t silenceTimer_ = 0;
    // A frame's silence that ended inside an exchange is looked at again then.
    static constexpr int kSilenceRecheckMs = 1000;
    std::unique_ptr<char[]> readBuffer_;
    CProgramChecksum checksum_;
    // A login waiting for the checksum; one per connection.
    uint64_t loginTicket_ = 0;
    bool loginWaiting_ = false;

    std::string send_;
    std::string receive_;
    CBuddyList buddies_;
    std::vector<SearchResult> searchResults_;
    uint32_t usersOnline_ = 0;
    CBuddy own_;
    std::map<uint32_t, ChatHistory> chats_;
    // Authorisation requests of this receive step, asked once it is done.
    std::vector<CBuddy> authRequests_;
    // Requesters whose question is open.
    std::set<uint32_t> asking_;
    // Users outside the buddy list given a record (a buddy list that names
    // one takes them out).
    std::set<uint32_t> strangers_;
    uint64_t droppedChatLines_ = 0;
    uint64_t droppedAuthRequests_ = 0;
    uint64_t droppedBuddyUpdates_ = 0;
    // Updates taken and messages of unknown types: each logged at the 1st,
    // 10th, 100th, ... time.
    uint64_t buddyUpdates_ = 0;
    uint64_t unknownMessages_ = 0;
    // The buddies changed in this read: announced once at its end, or
    // before another event.
    bool buddiesChanged_ = false;
    // Completions hold it weakly: one that runs after this is gone does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace master
