#pragma once
// A user of the buddy system as the master server describes them: their
// presence (online, or in game on a server) and the texts that go with it.
// The conversation with a buddy is kept apart, by id, so that a refreshed
// buddy list replaces presence and never a chat.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace master {

class MasterReader;
class MasterWriter;

enum BuddyStatus : uint32_t {
    BUDDY_OFFLINE = 1,
    BUDDY_ONLINE = 2,
    BUDDY_INGAME = 3,
};

// The first argument of the "Management" events.
enum ManagementEvent : intptr_t {
    BuddiesChanged = 0,
    BuddyNamesReceived = 3,  // the management buddy names grew
    SearchResultReceived = 4,
    ChatReceived = 5,  // second argument: the sender's id
    LoginAnswerReceived = 6,  // second argument: the login code
};

// The code of a login answer.
enum LoginCode : uint8_t {
    LOGIN_OK = 1,
    LOGIN_ALREADY_LOGGED_IN = 5,
    LOGIN_BLOCKED = 7,
    LOGIN_INCORRECT = 8,
    LOGIN_OUTDATED = 9,
};

// Who said a chat line: the buddy (received from the master), the user, the
// program itself (a notice such as "can't send"), or a user outside the
// buddy list, whose name may be anyone's. The chat window draws each apart,
// whatever the texts say.
enum class ChatOrigin : uint8_t { Buddy, Own, Program, Stranger };

struct ChatLine {
    std::string sender;
    std::string text;
    ChatOrigin origin = ChatOrigin::Buddy;
    // The text's length as received when it was cut; 0 when kept whole.
    size_t cutFrom = 0;
    bool operator==(const ChatLine&) const = default;
};

class CBuddy {
public:
    // Bytes kept of a received name (also of the game and mod) and of an
    // away (and detail) text: a record may carry texts of any length, and
    // every update of the list is drawn again.
    static constexpr size_t kMaxNameBytes = 255;
    static constexpr size_t kMaxAwayTextBytes = 1024;

    uint32_t id = 0;  // the master's user id
    std::string name;
    std::string awayText;
    uint32_t status = 0;  // BuddyStatus; 0 while unknown
    uint32_t reserved = 0;  // received and kept, never read
    // The server of an in-game buddy.
    std::string game;  // game short name
    std::string mod;  // game directory
    uint32_t address = 0;  // IPv4, host order
    uint16_t connectPort = 0;
    uint16_t queryPort = 0;  // 0 when the same as the game port
    std::string detailText;

    // The presence fields of other (everything but the id).
    void CopyInfo(const CBuddy& other);
    // "10.0.0.5:27015", and ":27016" when the query port is set.
    std::string GetAddressText() const;

    // The record as the master sends it: id, name, reserved, status, away
    // text, and for an in-game user the game, mod, address, ports and detail
    // text, each text cut to its bound above (never inside a character).
    // Logs the record to the debug log. False when the message ends inside
    // it; the fields read so far are set.
    bool Read(MasterReader& in);
    // Read without the log, for records that may be dropped unseen.
    bool ReadFields(MasterReader& in);
    // The debug log's lines of a record; the address only of a complete one.
    void Log(bool complete) const;

    bool operator==(const CBuddy&) const = default;
};

// The buddies in the master's order, each found by id in a hash: a long
// list gets updates one buddy at a time. Its members are named as the
// vector's, which it stands in for.
class CBuddyList {
public:
    CBuddyList& operator=(std::vector<CBuddy> buddies);
    void push_back(CBuddy buddy);
    void clear();
    bool empty() const { return buddies_.empty(); }
    size_t size() const { return buddies_.size(); }
    const CBuddy& operator[](size_t i) const { return buddies_[i]; }
    // The id must stay as it is (CopyInfo keeps it).
    CBuddy& operator[](size_t i) { return buddies_[i]; }
    operator const std::vector<CBuddy>&() const { return buddies_; }

    // The position of the first buddy with the id; -1 when none has it.
    int Find(uint32_t id) const;

private:
    std::vector<CBuddy> buddies_;
    std::unordered_map<uint32_t, size_t> byId_;
};

}  // namespace master
