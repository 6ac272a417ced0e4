#pragma once
// The master server's messages: a type byte and its fields, scrambled by a
// keyless transform before they leave and unscrambled before the type is
// read; on TCP each scrambled message follows a u32 length. The transform
// only hides the bytes from a casual look: it has no key, so its random
// byte is no secret and a plain generator serves.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace master {

// One pseudo-random byte a call; ScrambleMessage's second byte.
using RandomByteSource = std::function<uint8_t()>;

// From a std::minstd_rand seeded once per run; safe from any thread.
uint8_t DefaultRandomByte();

// Scrambles a message of two or more bytes in place; it grows by two bytes
// and starts with 01 and the random byte. A message shorter than two bytes
// has nothing to move and is left as it was (false).
bool ScrambleMessage(std::string& message, const RandomByteSource& randomByte = DefaultRandomByte);

// Restores a scrambled message in place (two bytes shorter); false, the
// bytes left as they were, when they are shorter than two bytes or do not
// start with 01.
bool UnscrambleMessage(std::string& bytes);

// The TCP frame of a scrambled message: its length + 4 as a u32
// (little-endian), then the bytes.
std::string FrameMessage(std::string_view scrambled);
// The bytes a frame's length field takes.
inline constexpr size_t kFrameHeaderBytes = 4;

// TCP messages the program sends.
enum class MasterTcpRequest : uint8_t {
    MSG_TCP_SEARCH = 0,
    MSG_TCP_DELETE_BUDDY = 2,
    MSG_TCP_AUTH_ANSWER = 3,
    MSG_TCP_LOGIN = 5,
    MSG_TCP_CHAT_SEND = 6,
    MSG_TCP_STATUS = 7,
    MSG_TCP_KEEPALIVE = 9,
    MSG_TCP_BUDDYLIST_REQUEST = 10,
    MSG_TCP_ADD_BUDDY = 11,
};

// TCP messages the master sends.
enum class MasterTcpReply : uint8_t {
    MSG_TCP_IGNORED_1 = 1,
    MSG_TCP_IGNORED_2 = 2,
    MSG_TCP_AUTH_REQUEST = 3,
    MSG_TCP_SEARCH_RESULT = 4,
    MSG_TCP_CHAT_RECV = 5,
    MSG_TCP_LOGIN_ANSWER = 6,
    MSG_TCP_USERS_ONLINE = 9,
    MSG_TCP_BUDDYLIST = 11,
    MSG_TCP_BUDDY_UPDATE = 12,
};

// Datagrams to the master.
enum class MasterUdpRequest : uint8_t {
    MSG_UDP_CRASH_REPORT = 2,
    MSG_UDP_SERVER_REPORT = 4,
    MSG_UDP_MANAGEMENT = 9,
    MSG_UDP_IPSPACE_REQUEST = 10,
    MSG_UDP_HELLO = 12,
};

// Datagrams from the master.
enum class MasterUdpReply : uint8_t {
    MSG_UDP_EXTERNAL_ADDRESS = 0,
    MSG_UDP_BUDDY_QUERY = 6,
    MSG_UDP_VERSION_NOTICE = 7,
    MSG_UDP_MANAGEMENT = 9,
    MSG_UDP_IPSPACE_INFO = 10,
    MSG_UDP_OUTDATED = 255,
};

// The sub-code byte of a management datagram. 0 and 5 are accepted without
// action; above 6 (but the login ack) are unknown.
enum class ManagementCommand : uint8_t {
    MGMT_ADD_RESULT = 1,
    MGMT_DELETE_RESULT = 2,
    MGMT_BUDDYLIST = 3,
    MGMT_SEARCH_RESULT = 4,
    MGMT_LOGIN_RESULT = 6,
    MGMT_LOGIN_ACK = 10,  // program to master
};

// The master search download.
enum class MasterListRequest : uint8_t {
    MSG_LIST_REQUEST = 1,
};
enum class MasterListReply : uint8_t {
    LIST_REPLY_SERVERS = 0,
    LIST_REPLY_ERROR = 1,
};

}  // namespace master
