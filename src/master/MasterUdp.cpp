/*
 * Exchanges datagrams with a master server and a few address servers. Start takes the stored
 * addresses and then looks up the host names, whose answers replace them. ReceiveData sorts
 * datagrams by sender, and DispatchMessage hands the master's unscrambled ones to a reader by type
 * byte. Replies that change lists, settings or login state must match a request noted beforehand,
 * such as queryOwed_, noticeOwed_ or owed_, or they are dropped. Messages to the master leave
 * through SendToMaster, which needs a valid master_. Results go out as events, and message boxes
 * are posted to the event loop.
 */
#include "master/MasterUdp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <unordered_map>

#include "config/games/GameDef.h"
#include "foundation/events/DebugLog.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "master/MasterMessage.h"
#include "master/MasterSettings.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"

namespace master {

namespace {

// The brand text's key when Master Server\"HelloKey" holds none.
constexpr std::string_view kDefaultHelloKey = "q7Vx!2hM9#lP4@zR8$tB3&nK6*wD1%fY5^gC0+jS7=uE2?rA";
// BuildHello indexes the key by brand byte, so the built-in key must have the same length that
// HelloKey demands of a stored one.
static_assert(kDefaultHelloKey.size() == CMasterServerUDP::kHelloKeyBytes);

constexpr std::string_view kGetIp = "GETIP";
// The text, a 00, two port bytes and four address bytes: 5 + 1 + 2 + 4.
constexpr size_t kGetIpAnswerBytes = 12;
// The type byte, four address bytes and two port bytes.
constexpr size_t kExternalAddressBytes = 7;
// id, an empty name, the seconds and the online byte.
constexpr size_t kMinQueryEntryBytes = 4 + 1 + 4 + 1;
// id and an empty name.
constexpr size_t kMinBuddyNameBytes = 4 + 1;
// id, an empty name and the online byte.
constexpr size_t kMinSearchResultBytes = 4 + 1 + 1;
constexpr uint8_t kRelayProxy = 3;
// The boxes of the buddy management and the outdated notice.
constexpr unsigned kStrBuddyList = 64504, kStrBuddyAdded = 64507, kStrBuddyNotAdded = 64508;
constexpr unsigned kStrOutdated = 64509, kStrPleaseUpdate = 64510;
// The type byte and the first, last and validity numbers.
constexpr size_t kMinIPSpaceInfoBytes = 1 + 4 + 4 + 4;

constexpr uint8_t Type(MasterUdpRequest type) { return static_cast<uint8_t>(type); }

std::string AddressServerSetting(int index) { return "GetIPServer" + std::to_string(index) + "IP"; }

// The last bytes (at most max) of a regular file; false when it cannot be read.
bool ReadFileTail(const std::filesystem::path& path, size_t max, std::string& out) {
    // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps the
    // open from hanging on a pipe with no writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat info {};
    // Checked on the open descriptor, so the file examined is the one read below.
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok) {
        const size_t size = size_t(info.st_size);
        const size_t take = std::min(size, max);
        out.resize(take);
        // A 100-byte file with max 30 is read from offset 70; a file no longer than max is read
        // from 0.
        const ssize_t got = pread(fd, out.data(), take, off_t(size - take));
        ok = got >= 0;
        // The file may have shrunk since fstat, so the text is cut to the bytes that arrived.
        out.resize(ok ? size_t(got) : 0);
    }
    ::close(fd);
    return ok;
}

}  // namespace

// Gives the newest log entry without its memory lines. "a\n\nb\nStack: 1\n\n" gives "b\n"; a log
// with no empty line between entries is taken whole, and one of newlines alone gives an empty
// text.
std::string CrashReportText(std::string_view log) {
    // Entries end with an empty line; the newest is the last one.
    while (log.ends_with('\n')) log.remove_suffix(1);
    const size_t start = log.rfind("\n\n");
    if (start != std::string_view::npos) log.remove_prefix(start + 2);
    std::string report;
    while (!log.empty()) {
        const size_t end = log.find('\n');
        const std::string_view line = log.substr(0, end);
        // The last line may lack a newline. npos + 1 wraps to 0, which would remove nothing and
        // loop forever.
        log.remove_prefix(end == std::string_view::npos ? log.size() : end + 1);
        // Raw stack words and the bytes at a register: what was just typed may be among them.
        if (line.starts_with("Stack:") || line.starts_with("EDX Data:")) continue;
        report.append(line);
        report += '\n';
    }
    return report;
}

namespace {

std::string HelloKey() {
    std::string key;
    CRegistrySettings::ReadBinaryArray(kMasterSection, "HelloKey", key);
    // A stored key of any other length is ignored, so callers can count on kHelloKeyBytes bytes.
    return key.size() == CMasterServerUDP::kHelloKeyBytes ? key : std::string(kDefaultHelloKey);
}

}  // namespace

// An empty findGame, randomByte or classifyAddress is replaced by a default here. The versionText,
// loginWaiting, updateNotice and cpu services may stay empty and are tested where they are used.
CMasterServerUDP::CMasterServerUDP(Services services)
    : loop_(services.loop),
      clock_(services.clock),
      sender_(services.sender),
      ui_(services.ui),
      workingDir_(std::move(services.workingDir)),
      versionText_(std::move(services.versionText)),
      loginWaiting_(std::move(services.loginWaiting)),
      updateNotice_(std::move(services.updateNotice)),
      findGame_(services.findGame ? std::move(services.findGame) : std::function<int(std::string_view)>(FindGameDef)),
      randomByte_(services.randomByte ? std::move(services.randomByte) : RandomByteSource(DefaultRandomByte)),
      cpu_(services.cpu),
      classify_(services.classifyAddress ? std::move(services.classifyAddress)
                                         : CIPSpaceCache::Classifier(ClassifyAddress)),
      requestRange_([this](uint32_t address) {
          // LookupIPSpace passes this callback to the cache, which can thereby ask the master
          // about an address. The request is dropped while master_ is not valid.
          MasterWriter request(Type(MasterUdpRequest::MSG_UDP_IPSPACE_REQUEST));
          request.U32(address);
          SendToMaster(request.Take());
      }),
      lookup_(services.loop) {}

CMasterServerUDP::~CMasterServerUDP() = default;

std::string CMasterServerUDP::SaveRanges() {
    // No working directory means nothing to save to, which counts as success: the result is empty
    // unless Save reports an error.
    if (workingDir_.empty()) return {};
    const std::filesystem::path path = workingDir_ / CIPSpaceCache::kFileName;
    const int error = ipSpace_.Save(path);
    return error == 0 ? std::string() : path.string() + ": " + strerror(error);
}

void CMasterServerUDP::Start() {
    if (!workingDir_.empty()) ipSpace_.Load(workingDir_ / CIPSpaceCache::kFileName, clock_.NowMs1601());
    // The address stored by an earlier lookup serves until the new one answers. Settings hold
    // addresses in host order and endpoints in network order, hence htonl here and ntohl when
    // writing back.
    master_ = CEndpoint(htonl(CRegistrySettings::ReadDword(kMasterSection, "IP", 0)), MasterUdpPort());
    for (int i = 0; i < kAddressServers; ++i)
        addressServers_[size_t(i)] = CEndpoint(
            htonl(CRegistrySettings::ReadDword(kMasterSection, AddressServerSetting(i), 0)), AddressEchoPort());

    const std::string masterHost = MasterHost();
    if (masterHost.empty()) {
        // The task may run after this object is gone. It holds a weak pointer to alive_ and must
        // test it before touching this.
        loop_.Post([alive = std::weak_ptr<bool>(alive_), this] {
            if (!alive.expired()) SendCrashReport();
        });
    } else {
        lookup_.Lookup("master", masterHost, [this](const HostNameLookup::Result& result) {
            // A failed lookup leaves the stored address in use, and the crash report is tried
            // either way. It waits for the lookup so that it goes to the fresh address when there
            // is one.
            if (result.Ok()) {
                master_.ip = result.ip;
                CRegistrySettings::WriteDword(kMasterSection, "IP", ntohl(result.ip));
            }
            SendCrashReport();
        });
    }
    for (int i = 0; i < kAddressServers; ++i) {
        const std::string host = AddressServerHost(i);
        if (host.empty()) continue;
        lookup_.Lookup("address server " + std::to_string(i), host, [this, i](const HostNameLookup::Result& result) {
            if (!result.Ok()) return;
            // Just the address changes; the port set from AddressEchoPort above stays.
            addressServers_[size_t(i)].ip = result.ip;
            CRegistrySettings::WriteDword(kMasterSection, AddressServerSetting(i), ntohl(result.ip));
        });
    }
}

// True means the sender is the master or an address server, even if the content was refused; false
// leaves the datagram to the caller. The master is matched on address and port and tested first.
bool CMasterServerUDP::ReceiveData(const uint8_t* data, size_t length, const CEndpoint& sender) {
    if (master_.IsValid() && sender == master_) {
        // Unscrambling changes the message in place, so it works on a copy of the received bytes.
        std::string message(reinterpret_cast<const char*>(data), length);
        if (UnscrambleMessage(message)) DispatchMessage(message);
        return true;
    }
    for (const CEndpoint& server : addressServers_) {
        // A slot without a valid address is skipped, so no sender can match it.
        if (!server.IsValid() || sender != server) continue;
        const std::string_view bytes(reinterpret_cast<const char*>(data), length);
        if (bytes.size() == kGetIpAnswerBytes && bytes.starts_with(kGetIp) && bytes[kGetIp.size()] == 0) {
            // The port comes high byte first: 1F 90 is 8080. The address bytes are already in
            // network order and are copied as they stand.
            external_.port = uint16_t(data[6] << 8 | data[7]);
            memcpy(&external_.ip, data + 8, 4);
            externalAnswerTime_ = clock_.NowMs1601();
        }
        return true;
    }
    return false;
}

void CMasterServerUDP::DispatchMessage(std::string_view message) {
    if (message.empty()) return;
    // The reader starts after the type byte, so its offsets are one less than those in the
    // message.
    MasterReader in(message.substr(1));
    const uint8_t type = uint8_t(message[0]);
    switch (static_cast<MasterUdpReply>(type)) {
    case MasterUdpReply::MSG_UDP_EXTERNAL_ADDRESS: {
        uint32_t ip = 0;
        uint16_t port = 0;
        // The length must match exactly, and both fields are read into locals, so external_
        // changes as a whole or not at all. Unlike the address servers' answer, the port here is
        // little-endian.
        if (message.size() == kExternalAddressBytes && in.Ipv4(ip, IpOrder::Network) && in.U16(port)) {
            external_ = CEndpoint(ip, port);
            externalAnswerTime_ = clock_.NowMs1601();
        }
        break;
    }
    case MasterUdpReply::MSG_UDP_BUDDY_QUERY:
        ReadBuddyQuery(in);
        break;
    case MasterUdpReply::MSG_UDP_VERSION_NOTICE:
        ReadVersionNotice(in);
        break;
    case MasterUdpReply::MSG_UDP_MANAGEMENT:
        ReadManagement(in);
        break;
    case MasterUdpReply::MSG_UDP_IPSPACE_INFO:
        if (message.size() >= kMinIPSpaceInfoBytes) ReadRangeInfo(in);
        break;
    case MasterUdpReply::MSG_UDP_OUTDATED:
        // A notice, once: anyone who can send from the master's address
        // must not be able to end the program.
        if (outdated_) break;
        outdated_ = true;
        ShowLater(CStringEx::LoadTranslated(kStrOutdated), CStringEx::LoadTranslated(kStrPleaseUpdate),
                  core::MessageIcon::Error);
        break;
    default:
        ConsoleTrace("Unknown Masterserver packet [Type:%d]\n", int(type));
        break;
    }
}

// Takes one page of the buddy query: an end flag, the page number, the number of the page to
// expect next, then the entries. ExpectManagement opens the query by setting queryOwed_ and its
// deadline.
void CMasterServerUDP::ReadBuddyQuery(MasterReader& in) {
    uint8_t ended = 0;
    uint32_t page = 0, next = 0, count = 0;
    if (!in.Byte(ended) || !in.U32(page) || !in.U32(next)) return;
    const CTimeMs now = clock_.NowMs1601();
    // A query past its deadline is treated as never asked for.
    if (!queryOwed_ || queryOwedUntil_ < now) {
        queryOwed_ = false;
        return Unasked("buddy query page");
    }
    ConsoleTrace("RecvBuddyQuery: %d\n", int(ended));
    queryTime_ = now;
    // The end flag closes the query: the gathered entries are dropped, the page numbers are
    // ignored and the next query starts at page 0.
    if (ended != 0) {
        queryOwed_ = false;
        expectedPage_ = 0;
        buddyQuery_.clear();
        queryState_ = kQueryEnded;
        Fire(BuddiesChanged, 0);
        return;
    }
    queryState_ = kQueryReceiving;
    // A repeated or out-of-order page is passed over without extending the deadline: while page 2
    // is expected, a second page 1 changes no entry.
    if (page != expectedPage_) return;
    // Page 0 starts the list anew; later pages add to it.
    if (page == 0) buddyQuery_.clear();
    expectedPage_ = next;
    // The deadline moves with each accepted page, so a long query stays open as long as its pages
    // keep coming.
    queryOwedUntil_ = now + kManagementAnswerMs;
    const uint64_t droppedBefore = droppedQueryEntries_;
    if (in.Count(count, kMinQueryEntryBytes)) {
        // A page may hold thousands of entries: each is found by id at once.
        std::unordered_map<uint32_t, size_t> byId;
        // The map holds indexes, not pointers, because emplace_back can move the entries.
        for (size_t i = 0; i < buddyQuery_.size(); ++i) byId.emplace(buddyQuery_[i].id, i);
        for (uint32_t i = 0; i < count; ++i) {
            BuddyQueryEntry read;
            uint32_t seconds = 0;
            uint8_t online = 0;
            // An entry is read in full before the list is touched. If it is cut short, the loop
            // ends and the entries before it remain.
            if (!in.U32(read.id) || !in.Text(read.name, kMaxQueryText) || !in.U32(seconds) || !in.Byte(online)) break;
            std::string gameName;
            // The server fields are present in the message just for a buddy who is online; reading
            // them for others would eat into the next entry.
            if (online != 0 && (!in.Text(read.serverText, kMaxQueryText) || !in.Text(gameName, kMaxQueryText) ||
                                !in.U32(read.address) || !in.U16(read.port) || !in.U16(read.queryPort) ||
                                !in.Text(read.detailText, kMaxQueryText)))
                break;
            // The current size is the index a new entry will get: with 5 entries, a new id maps to
            // 5. A known id keeps its index and is updated in place.
            const auto [at, added] = byId.try_emplace(read.id, buddyQuery_.size());
            if (added && buddyQuery_.size() >= kMaxQueryEntries) {
                // A full list still accepts updates to known ids. The new id is taken out again
                // because its index would lie past the end, and the loop goes on to the remaining
                // entries.
                byId.erase(at);
                ++droppedQueryEntries_;
                continue;
            }
            BuddyQueryEntry& entry = added ? buddyQuery_.emplace_back() : buddyQuery_[at->second];
            entry.id = read.id;
            entry.name = std::move(read.name);
            // The message gives an age in seconds. It is widened before multiplying because
            // 5,000,000 seconds is 5,000,000,000 ms, too large for 32 bits.
            entry.lastSeen = now - int64_t(seconds) * 1000;
            entry.online = online != 0;
            // For an offline buddy the server fields are not refreshed, so online must be tested
            // before they are used.
            if (entry.online) {
                entry.serverText = std::move(read.serverText);
                entry.game = findGame_(gameName);
                entry.address = read.address;
                entry.port = read.port;
                entry.queryPort = read.queryPort;
                entry.detailText = std::move(read.detailText);
            }
        }
    }
    if (TraceWorthy(droppedBefore, droppedQueryEntries_))
        ConsoleTrace("Buddy query: %llu entries past %zu dropped\n", static_cast<unsigned long long>(droppedQueryEntries_),
                     kMaxQueryEntries);
    Fire(BuddiesChanged, 0);
}

void CMasterServerUDP::ReadVersionNotice(MasterReader& in) {
    // The answer to the hello: its new id is written to the settings and its
    // notice may open a window, so no other is taken.
    if (!noticeOwed_) return Unasked("version notice");
    // Cleared before parsing, so even a notice that is cut short uses up the one expected.
    noticeOwed_ = false;
    uint8_t present = 0, length = 0;
    std::string id;
    if (!in.Byte(present)) return;
    if (present != 0) {
        if (!in.Byte(length) || !in.Raw(length, id)) return;
        // BuildHello reads this id back and sends it in a later hello. Its length came as one
        // byte, so it has at most 255 bytes.
        CRegistrySettings::WriteBinary(kMasterSection, "ID2", id.data(), id.size());
    }
    std::string version, detail;
    // A second flag says whether version and detail follow. The callback runs when both texts were
    // read whole.
    if (in.Byte(present) && present != 0 && in.CountedText(version) && in.CountedText(detail) && updateNotice_)
        updateNotice_(std::move(version), std::move(detail));
}

void CMasterServerUDP::ReadManagement(MasterReader& in) {
    ConsoleTrace("Recv Managment Packet\n");
    uint8_t code = 0, result = 0;
    if (!in.Byte(code)) return;
    switch (code) {
    case uint8_t(ManagementCommand::MGMT_ADD_RESULT):
        // The result byte is read before TakeOwed, so an answer cut short here does not use up an
        // expected one. The cases below keep the same order.
        if (!in.Byte(result) || !TakeOwed(ManagementCommand::MGMT_ADD_RESULT)) return;
        if (result == 1) {
            ConsoleTrace("Add successful\n");
            ShowLater(CStringEx::LoadTranslated(kStrBuddyAdded), CStringEx::LoadTranslated(kStrBuddyList),
                      core::MessageIcon::Information);
        } else if (result == 2) {
            ConsoleTrace("Add error\n");
            ShowLater(CStringEx::LoadTranslated(kStrBuddyNotAdded), CStringEx::LoadTranslated(kStrBuddyList),
                      core::MessageIcon::Warning);
        }
        break;
    case uint8_t(ManagementCommand::MGMT_DELETE_RESULT): {
        uint32_t id = 0;
        if (!in.Byte(result) || !TakeOwed(ManagementCommand::MGMT_DELETE_RESULT)) return;
        // The id follows a successful result alone, so it is not read for an error.
        if (result == 1 && in.U32(id)) {
            ConsoleTrace("Delete successful\n");
            std::erase_if(buddyQuery_, [id](const BuddyQueryEntry& e) { return e.id == id; });
            Fire(BuddiesChanged, 0);
        } else if (result == 2) {
            ConsoleTrace("Delete error\n");
        }
        break;
    }
    case uint8_t(ManagementCommand::MGMT_BUDDYLIST): {
        uint32_t count = 0;
        // The count is checked against the bytes left before the old names are cleared, so an
        // impossible count leaves the list standing.
        if (!in.Count(count, kMinBuddyNameBytes) || !TakeOwed(ManagementCommand::MGMT_BUDDYLIST)) return;
        // Each answer is the whole list.
        buddyNames_.clear();
        for (uint32_t i = 0; i < count; ++i) {
            BuddyName name;
            // A name cut short ends the loop, and listeners get the names read so far.
            if (!in.U32(name.id) || !in.Text(name.name)) break;
            buddyNames_.push_back(std::move(name));
        }
        Fire(BuddyNamesReceived, 0);
        break;
    }
    case uint8_t(ManagementCommand::MGMT_SEARCH_RESULT): {
        uint32_t count = 0;
        if (!in.Byte(result) || !TakeOwed(ManagementCommand::MGMT_SEARCH_RESULT)) return;
        if (result == 2) ConsoleTrace("Search error\n");
        // A failed search keeps the earlier results and fires no event.
        if (result != 1 || !in.Count(count, kMinSearchResultBytes)) return;
        ConsoleTrace("Search successful - Count: %d\n", int(count));
        searchResults_.clear();
        for (uint32_t i = 0; i < count; ++i) {
            ManagementSearchResult found;
            uint8_t online = 0;
            if (!in.U32(found.id) || !in.Text(found.name) || !in.Byte(online)) break;
            found.online = online != 0;
            searchResults_.push_back(std::move(found));
        }
        // This event goes to the listeners of buddyList_, while the other events here go through
        // Fire to those of management_.
        buddyList_.Fire(nullptr, SearchResultReceived, 0);
        break;
    }
    case uint8_t(ManagementCommand::MGMT_LOGIN_RESULT):
        ReadLoginResult(in);
        break;
    // These two codes are accepted without action or trace.
    case 0:
    case 5:
        break;
    default:
        ConsoleTrace("Unknown Managment Command\n");
        break;
    }
}

void CMasterServerUDP::ReadLoginResult(MasterReader& in) {
    // Anyone can send this from the master's address: only an answer the
    // login dialog waits for is taken.
    if (!loginWaiting_ || !loginWaiting_()) return;
    uint8_t result = 0;
    if (!in.Byte(result)) return;
    if (result == 1) {
        // Gathered in a local, so an answer with fewer than four numbers leaves loginValues_ as it
        // was.
        std::array<uint32_t, 4> values{};
        for (uint32_t& value : values)
            if (!in.U32(value)) return;
        loginValues_ = values;
        // The acknowledgement sends loginValues_ back, so they are stored first; it leaves before
        // the listeners run.
        SendLoginAck();
        Fire(LoginAnswerReceived, LOGIN_OK);
    } else if (result == 2) {
        uint8_t code = 0;
        // The refusal code becomes the event's argument, in the place where success passes
        // LOGIN_OK.
        if (in.Byte(code)) Fire(LoginAnswerReceived, code);
    }
}

void CMasterServerUDP::ReadRangeInfo(MasterReader& in) {
    IPSpaceRange range;
    if (!range.ReadAnswer(in)) return;
    const CTimeMs now = clock_.NowMs1601();
    // A range must both make sense and be awaited by the cache. The checks come before StoreRange
    // because the range is moved into it.
    if (!CIPSpaceCache::Plausible(range) || !ipSpace_.Awaited(range, now)) return Unasked("range");
    ipSpace_.StoreRange(std::move(range), now);
}

// Notes that one more answer of this kind is due, which TakeOwed later uses up. Without this note
// the answer is dropped when it comes.
void CMasterServerUDP::ExpectManagement(ManagementCommand answer) {
    const size_t code = size_t(answer);
    if (code >= owed_.size()) return;
    Owed& owed = owed_[code];
    const CTimeMs now = clock_.NowMs1601();
    // Answers that never came are forgotten after the deadline, so they do not let later ones in.
    if (owed.until < now) owed.count = 0;
    // Capped, so repeated requests cannot pile up an unlimited allowance. All answers of one kind
    // share the deadline of the newest request.
    owed.count = std::min(owed.count + 1, kMaxOwedAnswers);
    owed.until = now + kManagementAnswerMs;
    if (answer == ManagementCommand::MGMT_BUDDYLIST) {
        // A query that stopped half-way is over: the next one starts at page 0.
        if (!queryOwed_ || queryOwedUntil_ < now) expectedPage_ = 0;
        // A buddy list request also opens the paged query that ReadBuddyQuery accepts.
        queryOwed_ = true;
        queryOwedUntil_ = now + kManagementAnswerMs;
    }
}

bool CMasterServerUDP::TakeOwed(ManagementCommand answer) {
    Owed& owed = owed_[size_t(answer)];
    // An answer arriving exactly at the deadline still counts. The code is not range-checked here,
    // so callers must pass one that owed_ has room for.
    if (owed.count == 0 || owed.until < clock_.NowMs1601()) {
        owed.count = 0;
        Unasked("management answer");
        return false;
    }
    --owed.count;
    return true;
}

void CMasterServerUDP::Unasked(const char* what) {
    ++unasked_;
    if (TraceWorthy(unasked_))
        ConsoleTrace("Master: %s nobody asked for dropped (%llu so far)\n", what,
                     static_cast<unsigned long long>(unasked_));
}

bool CMasterServerUDP::SendToMaster(std::string message) {
    // True means the message was handed to the sender, not that it arrived. The text is taken by
    // value because scrambling changes it.
    if (!master_.IsValid() || !ScrambleMessage(message, randomByte_)) return false;
    sender_.SendDatagram(message, master_);
    return true;
}

std::string CMasterServerUDP::BuildHello() const {
    std::string id;
    CRegistrySettings::ReadBinaryArray(kMasterSection, "ID2", id);
    std::string version = versionText_ ? versionText_() : std::string();
    // Text stops at the first 00, so the version is cut there first; otherwise room would be
    // charged for bytes that are never written.
    version.resize(strnlen(version.c_str(), version.size()));
    const CpuIdentity& cpu = cpu_ ? *cpu_ : ThisCpu();
    std::string brand = cpu.brand.substr(0, kMaxBrandBytes);

    // The fixed fields: type, id length, the version's 00, update type,
    // vendor, signature, brand length. What is left goes to the id first,
    // then the version text, then the brand text.
    size_t room = kHelloBytes - kScrambleBytes - (1 + 1 + 1 + 1 + 1 + 4 + 1);
    // The id length travels as one byte, hence 255. With room for 40 bytes, a 16-byte id and a
    // 10-byte version leave 14 for the brand.
    id.resize(std::min({id.size(), room, size_t(255)}));
    room -= id.size();
    version.resize(std::min(version.size(), room));
    room -= version.size();
    brand.resize(std::min(brand.size(), room));

    const std::string key = HelloKey();
    // Each sum wraps at 256: F0 plus 20 gives 10. The brand is already cut, so its length byte
    // matches what is sent.
    for (size_t i = 0; i < brand.size(); ++i) brand[i] = char(uint8_t(brand[i]) + uint8_t(key[i]));

    MasterWriter hello(Type(MasterUdpRequest::MSG_UDP_HELLO));
    hello.Byte(uint8_t(id.size())).Raw(id).Text(version);
    hello.Byte(uint8_t(CRegistrySettings::ReadDword("Settings", "AutoUpdateType", 0)));
    hello.Byte(uint8_t(cpu.vendorIndex)).U32(cpu.signature);
    hello.Byte(uint8_t(brand.size())).Raw(brand);
    return hello.Take();
}

void CMasterServerUDP::SendHello() {
    // The hello goes out once per object. An unknown master does not use up that chance, so a
    // later call can still send it.
    if (helloSent_ || !master_.IsValid()) return;
    helloSent_ = true;
    // Set before sending, so that ReadVersionNotice accepts the answer.
    noticeOwed_ = true;
    CRegistrySettings::WriteString(kMasterSection, "LastConnection",
                                   CTimeMs::Format(clock_.NowMs1601(), "%m/%d/%y"));
    CRegistrySettings::WriteDword(kMasterSection, "Starts", 0);
    SendToMaster(BuildHello());
}

void CMasterServerUDP::ReportServer(CServerEntry& entry) {
    CServerState& state = entry.State();
    const CGameDef* game = state.GetGameDef();
    // A relay proxy is reported whatever its game; another server needs a known game marked for
    // reporting.
    if (!(game && game->reportToMaster) && state.info.serverType != kRelayProxy) return;
    // Not stamped while nothing can leave: the report goes once the master is known.
    if (!master_.IsValid()) return;
    const CTimeMs now = clock_.NowMs1601();
    // 0 means never reported, so the first report does not wait for the period.
    if (state.masterReportTime != 0 && now - state.masterReportTime < kReportPeriodMs) return;
    state.masterReportTime = now;

    const CEndpoint& address = entry.Address().endpoint;
    std::string name = game && game->Id ? game->Id : "";
    name.resize(std::min(name.size(), kMaxReportedGameName));
    MasterWriter report(Type(MasterUdpRequest::MSG_UDP_SERVER_REPORT));
    // The query port is preferred; without one, the port of the server's address stands in.
    report.Ipv4(address.ip, IpOrder::Host).U16(entry.QueryPort() != 0 ? entry.QueryPort() : address.port).Text(name);
    SendToMaster(report.Take());
}

// Sends the newest log entry if a crash file exists, the setting allows it and the master is
// known. Start calls it once the master's address is settled.
void CMasterServerUDP::SendCrashReport() {
    if (workingDir_.empty() || CRegistrySettings::ReadDword(kMasterSection, "SendCrashReports", 0) != 1 ||
        !master_.IsValid())
        return;
    const std::filesystem::path dump = workingDir_ / kCrashFile;
    std::error_code error;
    // The crash file serves as the sign that a crash happened; its contents are not sent.
    if (!std::filesystem::exists(dump, error)) return;
    std::string tail;
    if (!ReadFileTail(workingDir_ / kCrashLog, kCrashLogTailBytes, tail)) return;
    std::string report = CrashReportText(tail);
    if (report.empty()) return;
    report.resize(std::min(report.size(), kMaxCrashFileBytes));
    MasterWriter message(Type(MasterUdpRequest::MSG_UDP_CRASH_REPORT));
    message.Raw(report);
    // The crash file is removed after the report is handed over: one that could not be sent is
    // tried again at a later start, and one that was sent is not repeated.
    if (SendToMaster(message.Take())) std::filesystem::remove(dump, error);
}

void CMasterServerUDP::SendLoginAck() {
    MasterWriter ack(Type(MasterUdpRequest::MSG_UDP_MANAGEMENT));
    ack.Byte(uint8_t(ManagementCommand::MGMT_LOGIN_ACK));
    for (uint32_t value : loginValues_) ack.U32(value);
    SendToMaster(ack.Take());
}

void CMasterServerUDP::RequestExternalAddress() {
    externalRequestTime_ = clock_.NowMs1601();
    // The request goes out as plain text, not scrambled. Several servers may answer, and
    // ReceiveData keeps the latest answer.
    for (const CEndpoint& server : addressServers_)
        if (server.IsValid()) sender_.SendDatagram(kGetIp, server);
}

bool CMasterServerUDP::LookupIPSpace(uint32_t address, core::IPSpaceRange& out, bool noRequest) {
    const IPSpaceRange* range = ipSpace_.Lookup(address, noRequest, clock_.NowMs1601(), classify_, requestRange_);
    // Nothing known yet: out is left untouched. Unless noRequest is set, the cache has the means
    // to ask the master, so a later call may succeed.
    if (!range) return false;
    out.shortName = range->shortText;
    out.longName = range->name;
    // Only web links: the master's word must not reach the program's own "qvox:" links.
    const bool web = StartsWithNoCase(range->link, "http://") || StartsWithNoCase(range->link, "https://");
    // Any other link is blanked, while the names and servers of the range are still given.
    out.link = web ? range->link : std::string();
    out.servers.clear();
    for (const IPSpaceServer& server : range->servers)
        out.servers.push_back({server.endpoint.GetIpHostOrder(), server.endpoint.port, server.name,
                               int32_t(server.flag), server.version, server.text});
    return true;
}

void CMasterServerUDP::Fire(ManagementEvent event, intptr_t argument) { management_.Fire(nullptr, event, argument); }

void CMasterServerUDP::ShowLater(std::string text, std::string caption, core::MessageIcon icon) {
    // Posted so that the box opens from the event loop and not in the middle of handling a
    // datagram. The texts move into the task because the caller's are gone by then.
    loop_.Post([alive = std::weak_ptr<bool>(alive_), this, text = std::move(text), caption = std::move(caption), icon] {
        if (!alive.expired()) ui_.ShowMessage(text, caption, icon);
    });
}

}  // namespace master
