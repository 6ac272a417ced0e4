#pragma once
// The datagram side of the master-server client, through the program's one
// UDP socket: the hello once a run, reports of game servers, the crash file
// of an earlier run, the "GETIP" question to three address servers, and
// what the master sends (the external address, buddy-query pages, version
// notices, management answers, the order to stop an outdated version). It
// owns the "Management" and "BuddyList" sources that both master transports
// announce on.
//
// Loop thread only. Host names are looked up on a worker (HostNameLookup);
// their answers come back to the loop and die with this object. Boxes are
// shown after the datagram's handler has returned, never from inside it.
//
// Anyone who can send from the master's address reaches this part, so an
// answer is taken only while one of its kind is owed: a management answer
// per request (ExpectManagement), the buddy query's pages after a buddy-list
// request, a range that holds an address asked for (and is plausible, see
// CIPSpaceCache::Plausible), one version notice per hello. Lists are
// replaced per answer and capped, and so are their texts.
//
// It also keeps the provider ranges of addresses (CIPSpaceCache), asks the
// master for unknown ones and serves them to the server model, the player
// list and trace route as their location lookup.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/events/Events.h"
#include "foundation/events/TimeMs.h"
#include "foundation/net/Endpoint.h"
#include "foundation/net/HostNameLookup.h"
#include "master/Buddy.h"
#include "master/CpuIdentity.h"
#include "master/IPSpaceCache.h"
#include "master/MasterCodec.h"
#include "model/ModelServices.h"
#include "model/UserInterface.h"

class CServerEntry;

namespace platform {
class Clock;
class EventLoop;
}  // namespace platform

namespace master {

class MasterReader;
class MasterWriter;

// Where the datagrams leave: the program's UDP socket.
class IDatagramSender {
public:
    virtual ~IDatagramSender() = default;
    virtual void SendDatagram(std::string_view bytes, const CEndpoint& to) = 0;
};

struct BuddyQueryEntry {
    uint32_t id = 0;
    std::string name;
    CTimeMs lastSeen;
    bool online = false;
    // Of an online entry.
    std::string serverText;
    int game = 0;  // kind in the game table
    uint32_t address = kIpNone;  // host order
    uint16_t port = 0;
    uint16_t queryPort = 0;
    std::string detailText;
};

struct ManagementSearchResult {
    uint32_t id = 0;
    std::string name;
    bool online = false;
};

struct BuddyName {
    uint32_t id = 0;
    std::string name;
};

class CMasterServerUDP : public core::ILocationLookup {
public:
    static constexpr size_t kHelloBytes = 128;
    static constexpr size_t kReportBytes = 32;
    static constexpr size_t kCrashReportBytes = 1024;
    static constexpr size_t kScrambleBytes = 2;
    static constexpr size_t kMaxReportedGameName = kReportBytes - kScrambleBytes - 1 - 4 - 2 - 1;  // 22
    static constexpr size_t kMaxCrashFileBytes = kCrashReportBytes - kScrambleBytes - 1;           // 1021
    static constexpr int64_t kReportPeriodMs = 86'400'000;
    static constexpr size_t kHelloKeyBytes = 48;
    // The crash handler's raw dump: its presence says a crash has not been
    // reported yet. It holds stack bytes and is never sent.
    static constexpr const char* kCrashFile = "exception.dat";
    // The text log of crashes; its newest entry is the report.
    static constexpr const char* kCrashLog = "exception.log";
    // The tail of the crash log read for its newest entry.
    static constexpr size_t kCrashLogTailBytes = 64 * 1024;
    // A management answer is taken this long after its request.
    static constexpr int64_t kManagementAnswerMs = 60'000;
    // Requests of one kind that may wait for an answer at once.
    static constexpr uint32_t kMaxOwedAnswers = 16;
    // Entries of the buddy query list; entries of new ids past it are dropped.
    static constexpr size_t kMaxQueryEntries = 1000;
    // Bytes kept of each text of a query entry (never half a character); a
    // datagram could carry 64 KB.
    static constexpr size_t kMaxQueryText = 255;
    // The buddy-query state.
    enum : int { kQueryReceiving = 1, kQueryEnded = 3 };

    struct Services {
        Services(platform::EventLoop& l, const platform::Clock& c, IDatagramSender& s, core::IUserInterface& u)
            : loop(l), clock(c), sender(s), ui(u) {}
        platform::EventLoop& loop;
        const platform::Clock& clock;
        IDatagramSender& sender;
        core::IUserInterface& ui;
        // Where "exception.dat" and "ipspace.dat" lie; empty: no range file
        // and no crash file.
        std::filesystem::path workingDir;
        // String 101 of the current language.
        std::function<std::string()> versionText;
        // The login dialog waits for its answer; unset: it never does, so
        // a management login result is never taken.
        std::function<bool()> loginWaiting;
        // A version notice's two texts; unset: not shown.
        std::function<void(std::string version, std::string detail)> updateNotice;
        // The game kind of a short name; unset: FindGameDef.
        std::function<int(std::string_view)> findGame;
        // Unset: DefaultRandomByte.
        RandomByteSource randomByte;
        // Unset: this machine's.
        const CpuIdentity* cpu = nullptr;
        // Where an address (network order) lies; unset: the machine's interfaces.
        std::function<AddressClass(uint32_t ip)> classifyAddress;
    };

    // Endpoints unknown, no external address, hello not sent.
    explicit CMasterServerUDP(Services services);
    ~CMasterServerUDP() override;
    CMasterServerUDP(const CMasterServerUDP&) = delete;
    CMasterServerUDP& operator=(const CMasterServerUDP&) = delete;

    // Once the socket is open: the provider ranges from "ipspace.dat", the
    // endpoints from the settings, then the host names looked up on a worker;
    // each answer sets its endpoint and setting. After the master's answer
    // (or at once without a master host) the crash file of an earlier run is
    // uploaded.
    void Start();
    // Before Start, for a run beside the working folder's holder: the
    // provider ranges are neither read from nor saved to "ipspace.dat", and
    // no crash file is uploaded (the holder's to send and remove).
    void KeepOutOfWorkingFolder() { workingDir_.clear(); }
    // The program's end: saves the provider ranges to "ipspace.dat" when
    // this run looked an address up. "<file>: <reason>" when that failed.
    std::string SaveRanges();

    // The endpoints as Start sets them, without settings or lookups (a run
    // that has no settings, such as a fuzzer's).
    void SetEndpoints(const CEndpoint& master, const std::array<CEndpoint, 3>& addressServers) {
        master_ = master;
        addressServers_ = addressServers;
    }

    // True when the datagram was the master's or an address server's.
    bool ReceiveData(const uint8_t* data, size_t length, const CEndpoint& sender);

    // Scrambles and sends the message to the master; false (nothing sent)
    // while its endpoint is unknown or the message is too short.
    bool SendToMaster(std::string message);
    // Once a run, once the master's endpoint is known.
    void SendHello();
    // At most once a day per server, for games that are reported or relay
    // proxies.
    void ReportServer(CServerEntry& entry);
    // While Master Server\"SendCrashReports" is 1, the master is known and
    // kCrashFile says a crash was not reported: uploads the newest entry of
    // kCrashLog as text, without its stack and memory lines (they may hold
    // what the user typed), at most kMaxCrashFileBytes, and deletes
    // kCrashFile. Otherwise, or with no entry to send, both files stay.
    void SendCrashReport();
    void SendLoginAck();
    // A request went to the master (on either transport) whose answer comes
    // as this management datagram: one such answer is taken within
    // kManagementAnswerMs. A buddy-list request is also answered by the
    // buddy query's pages: they are taken from then on while each comes
    // within kManagementAnswerMs of the last, until the one that ends it.
    void ExpectManagement(ManagementCommand answer);
    // "GETIP" to each known address server.
    void RequestExternalAddress();

    // The provider range of an address (host order): the built-in ones for
    // loopback and local subnets, a range the master sent, or false after a
    // paced request (none with noRequest).
    bool LookupIPSpace(uint32_t address, core::IPSpaceRange& out, bool noRequest) override;

    // --- readable by other parts ---
    CEventSource& Management() { return management_; }
    CEventSource& BuddyList() { return buddyList_; }
    // Invalid while unknown.
    CEndpoint GetMasterEndpoint() const { return master_.IsValid() ? master_ : CEndpoint(); }
    const CEndpoint& GetAddressServer(int index) const { return addressServers_[size_t(index)]; }
    // Invalid while unknown.
    CEndpoint GetExternalAddress() const { return external_; }
    CTimeMs ExternalAnswerTime() const { return externalAnswerTime_; }
    CTimeMs ExternalRequestTime() const { return externalRequestTime_; }
    bool HelloSent() const { return helloSent_; }

    const std::vector<BuddyQueryEntry>& BuddyQuery() const { return buddyQuery_; }
    int BuddyQueryState() const { return queryState_; }
    uint32_t ExpectedQueryPage() const { return expectedPage_; }
    const std::vector<ManagementSearchResult>& SearchResults() const { return searchResults_; }
    const std::vector<BuddyName>& BuddyNames() const { return buddyNames_; }
    const std::array<uint32_t, 4>& LoginValues() const { return loginValues_; }
    const CIPSpaceCache& IPSpace() const { return ipSpace_; }
    bool OutdatedNoticeShown() const { return outdated_; }
    // Datagrams of the master's address that no request of ours asked for.
    uint64_t UnaskedAnswers() const { return unasked_; }

    // The hello's datagram before scrambling (tests, fuzzing).
    std::string BuildHello() const;

private:
    void DispatchMessage(std::string_view message);
    void ReadBuddyQuery(MasterReader& in);
    void ReadVersionNotice(MasterReader& in);
    void ReadManagement(MasterReader& in);
    void ReadLoginResult(MasterReader& in);
    void ReadRangeInfo(MasterReader& in);
    // Takes one owed answer of the kind; false (counted) when none is owed.
    bool TakeOwed(ManagementCommand answer);
    void Unasked(const char* what);
    void Fire(ManagementEvent event, intptr_t argument);
    // Shows the box once the handler has returned.
    void ShowLater(std::string text, std::string caption, core::MessageIcon icon);

    platform::EventLoop& loop_;
    const platform::Clock& clock_;
    IDatagramSender& sender_;
    core::IUserInterface& ui_;
    std::filesystem::path workingDir_;
    std::function<std::string()> versionText_;
    std::function<bool()> loginWaiting_;
    std::function<void(std::string, std::string)> updateNotice_;
    std::function<int(std::string_view)> findGame_;
    RandomByteSource randomByte_;
    const CpuIdentity* cpu_;
    CIPSpaceCache::Classifier classify_;
    CIPSpaceCache::Requester requestRange_;

    CEventSource management_{kEventManagement};
    CEventSource buddyList_{kEventBuddyList};

    CEndpoint master_;
    std::array<CEndpoint, 3> addressServers_;
    CEndpoint external_;
    CTimeMs externalAnswerTime_;
    CTimeMs externalRequestTime_;
    bool helloSent_ = false;
    // The hello's answer: one version notice.
    bool noticeOwed_ = false;
    bool outdated_ = false;
    uint64_t unasked_ = 0;
    // Per management answer code: requests that wait, and until when.
    struct Owed {
        uint32_t count = 0;
        CTimeMs until;
    };
    std::array<Owed, 5> owed_{};
    uint64_t droppedQueryEntries_ = 0;
    // The buddy query's pages are taken until then.
    bool queryOwed_ = false;
    CTimeMs queryOwedUntil_;

    std::vector<BuddyQueryEntry> buddyQuery_;
    uint32_t expectedPage_ = 0;
    CTimeMs queryTime_;
    int queryState_ = 0;
    std::vector<ManagementSearchResult> searchResults_;
    std::vector<BuddyName> buddyNames_;
    std::array<uint32_t, 4> loginValues_{};
    CIPSpaceCache ipSpace_;

    // Posted boxes hold it weakly: one that runs after this is gone does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Last: its answers, which touch the members above, die first.
    HostNameLookup lookup_;
};

// The newest entry of the crash log's text, without the lines of raw stack
// and memory bytes; empty when it holds none.
std::string CrashReportText(std::string_view log);

}  // namespace master
