/*
 * Builds and judges SOCKS5 messages as plain byte strings, leaving all sending and receiving to
 * the caller. The handshake moves from greeting to optional password login to the UDP associate
 * request; each accepted reply queues the next message in out_, which the caller must take and
 * send before feeding more. Replies collect in in_ until they reach their expected length, and in_
 * is emptied after each accepted one so that the next starts at offset 0. A failure sticks until
 * Start or Clear.
 */
#include "engine/Socks5.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "foundation/data/ByteReader.h"
#include "foundation/text/Str.h"

namespace socks5 {

// The header starts zeroed, so the reserved and fragment bytes go out as 0. The port is kept in
// host order and needs swapping: 27015 (0x6987) is sent as the bytes 69 87.
void WrapDatagram(const CEndpoint& destination, std::string_view data, std::string& out) {
    char header[kRelayHeaderSize] = {0, 0, 0, static_cast<char>(kAddressIPv4)};
    std::memcpy(header + 4, &destination.ip, 4);  // already network order
    const uint16_t port = htons(destination.port);
    std::memcpy(header + 8, &port, 2);
    out.reserve(out.size() + sizeof header + data.size());
    out.append(header, sizeof header);
    out.append(data);
}

// sender and payload are written only after the whole header has been read, so a refused datagram
// leaves both untouched. payload is a view into datagram and lives no longer than its buffer.
bool UnwrapDatagram(std::string_view datagram, CEndpoint& sender, std::string_view& payload) {
    ByteReader reader(datagram);
    uint8_t addressType = 0;
    uint16_t port = 0;
    std::string_view ip;
    if (!reader.Skip(3) || !reader.ReadU8(addressType) || addressType != kAddressIPv4 ||
        !reader.ReadView(4, ip) || !reader.ReadU16BE(port))
        return false;
    std::memcpy(&sender.ip, ip.data(), 4);
    sender.port = port;
    payload = reader.Rest();
    return true;
}

}  // namespace socks5

namespace {
constexpr uint8_t kVersion = 5;
// The password exchange carries its own version number, separate from the 5 of the other messages.
constexpr uint8_t kAuthVersion = 1;
constexpr uint8_t kMethodNone = 0;
constexpr uint8_t kMethodUserPassword = 2;
constexpr uint8_t kMethodRefused = 255;
constexpr uint8_t kCommandUdpAssociate = 3;
constexpr uint8_t kAddressDomain = 3;
constexpr uint8_t kAddressIPv6 = 4;
}  // namespace

CSocks5Handshake::~CSocks5Handshake() { ForgetCredentials(); }

void CSocks5Handshake::Wipe(std::string& bytes) {
    // A plain memset just before clear could be optimised away; explicit_bzero is not.
    if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
    bytes.clear();
}

// out_ is wiped as well because the queued login message contains the password. Anything queued is
// lost, so new output must be set after this call.
void CSocks5Handshake::ForgetCredentials() {
    Wipe(user_);
    Wipe(password_);
    Wipe(out_);
}

// error_ and relay_ keep their values here; only Start resets them.
void CSocks5Handshake::Clear() {
    ForgetCredentials();
    in_.clear();
    stage_ = Stage::Idle;
    result_ = Result::NeedMore;
}

bool CSocks5Handshake::Start(bool useAuth, std::string_view user, std::string_view password) {
    ForgetCredentials();
    in_.clear();
    error_.clear();
    relay_ = CEndpoint();
    result_ = Result::NeedMore;
    stage_ = Stage::Method;
    useAuth_ = useAuth;
    if (useAuth) {
        // One length byte each; a proxy cannot check an empty user name.
        const char* refusal = user.empty()                       ? "Socks5 user name missing"
                              : user.size() > kMaxCredential     ? "Socks5 user name longer than 255 bytes"
                              : password.size() > kMaxCredential ? "Socks5 password longer than 255 bytes"
                                                                 : nullptr;
        if (refusal) {
            Fail(refusal);
            return false;
        }
        user_.assign(user);
        password_.assign(password);
        // Version, number of methods, then the methods: password login is offered along with no
        // authentication, so the proxy may choose either.
        out_ = {char(kVersion), 2, char(kMethodUserPassword), char(kMethodNone)};
    } else {
        out_ = {char(kVersion), 1, char(kMethodNone)};
    }
    return true;
}

// Swapping empties the queue, so a second call returns nothing until another reply has been
// accepted.
std::string CSocks5Handshake::TakeOutput() {
    std::string bytes;
    bytes.swap(out_);
    return bytes;
}

size_t CSocks5Handshake::Room() const {
    // Receive never lets in_ grow past kMaxReply, so the subtraction cannot wrap.
    return IsRunning() ? kMaxReply - in_.size() : 0;
}

// The answer can grow as bytes arrive: an associate reply first needs 4 bytes to show its address
// type, and a domain form a fifth for the name length. An 11-byte name gives 4 + 1 + 11 + 2 = 18.
size_t CSocks5Handshake::Expected() const {
    if (stage_ != Stage::Associate) return 2;
    // version, reply, reserved, address type, address, port
    if (in_.size() < 4) return 4;
    switch (static_cast<uint8_t>(in_[3])) {
    case socks5::kAddressIPv4:
        return 10;
    case kAddressIPv6:
        return 22;
    case kAddressDomain:
        return in_.size() < 5 ? 5 : 7 + static_cast<uint8_t>(in_[4]);
    default:
        return 10;  // unknown: as long as the IPv4 form
    }
}

CSocks5Handshake::Result CSocks5Handshake::Receive(std::string_view bytes) {
    if (!IsRunning()) return result_;
    in_.append(bytes.substr(0, Room()));
    // A domain reply may announce up to 7 + 255 = 262 bytes, more than the buffer takes. Without
    // the cap it would wait forever with no room left; with it, a full buffer is judged as it
    // stands.
    if (in_.size() < std::min(Expected(), kMaxReply)) return Result::NeedMore;
    return Judge();
}

// Judging a partial reply can give a more exact error than a plain receive failure: an associate
// reply cut off after the five bytes 5, 5, 0, 1, 0 still reports "Connection refused".
CSocks5Handshake::Result CSocks5Handshake::EndOfStream() {
    if (!IsRunning()) return result_;
    if (in_.empty()) return Fail("Receive failed");
    // Whatever is buffered is short of a whole reply, so judging it fails.
    if (Judge() == Result::NeedMore) return Fail("Receive failed");
    return result_;
}

// stage_ stays where it was; the Failed result alone makes IsRunning false, and later Receive
// calls return it again.
CSocks5Handshake::Result CSocks5Handshake::Fail(std::string text) {
    error_ = std::move(text);
    result_ = Result::Failed;
    ForgetCredentials();
    return result_;
}

CSocks5Handshake::Result CSocks5Handshake::Judge() {
    switch (stage_) {
    case Stage::Method:
        return JudgeMethod();
    case Stage::Auth:
        return JudgeAuth();
    case Stage::Associate:
        return JudgeAssociate();
    default:
        return result_;
    }
}

CSocks5Handshake::Result CSocks5Handshake::JudgeMethod() {
    ByteReader reader(in_);
    uint8_t version = 0, method = 0;
    // Exactly two bytes are accepted, so extra bytes arriving with the reply fail it too.
    if (in_.size() != 2 || !reader.ReadU8(version) || !reader.ReadU8(method)) return Fail("Receive failed");
    in_.clear();
    if (version != kVersion) return Fail("Invalid socks version");
    // This is accepted even when credentials were given, since the greeting offered it;
    // QueueAssociate then wipes them unsent.
    if (method == kMethodNone) {
        QueueAssociate();
    } else if (method == kMethodUserPassword && useAuth_) {
        out_.clear();
        // Version, then each text behind its length byte: user "bob" with password "xy" gives 1,
        // 3, bob, 2, xy, 8 bytes in all. Start limited both to 255 bytes, so the lengths fit.
        out_.push_back(char(kAuthVersion));
        out_.push_back(static_cast<char>(user_.size()));
        out_.append(user_);
        out_.push_back(static_cast<char>(password_.size()));
        out_.append(password_);
        Wipe(user_);
        Wipe(password_);
        stage_ = Stage::Auth;
    } else if (method == kMethodRefused) {
        return Fail("Auth needed");
    } else {
        return Fail("Unknown auth method");
    }
    return Result::NeedMore;
}

CSocks5Handshake::Result CSocks5Handshake::JudgeAuth() {
    ByteReader reader(in_);
    uint8_t version = 0, status = 0;
    if (in_.size() != 2 || !reader.ReadU8(version) || !reader.ReadU8(status)) return Fail("Receive failed");
    in_.clear();
    if (version != kAuthVersion) return Fail("Invalid subnegotiation version");
    // Zero is the one status that means success.
    if (status != 0) return Fail("Invalid Username or Password");
    QueueAssociate();
    return Result::NeedMore;
}

void CSocks5Handshake::QueueAssociate() {
    // This must come before out_ is filled, because it empties out_ too.
    ForgetCredentials();
    // The address and port are all zero, which tells the proxy that the client does not say where
    // its datagrams will come from. The list form keeps the zero bytes, giving a 10-byte string.
    out_ = std::string{char(kVersion), char(kCommandUdpAssociate), 0, char(socks5::kAddressIPv4), 0, 0, 0, 0, 0, 0};
    stage_ = Stage::Associate;
}

CSocks5Handshake::Result CSocks5Handshake::JudgeAssociate() {
    ByteReader reader(in_);
    uint8_t version = 0, code = 0, reserved = 0, addressType = 0;
    if (in_.size() <= 4 || !reader.ReadU8(version) || !reader.ReadU8(code) || !reader.ReadU8(reserved) ||
        !reader.ReadU8(addressType))
        return Fail("Receive packet too short");
    if (version != kVersion) return Fail("Invalid socks version");
    // The code is judged before the address, so a refusal keeps its own message whatever address
    // form comes with it.
    switch (code) {
    case 0:
        break;
    case 1:
        return Fail("General SOCKS server failure");
    case 2:
        return Fail("Connection not allowed by ruleset");
    case 5:
        return Fail("Connection refused");
    case 7:
        return Fail("SOCKS Server doesn't support UDP");
    default:
        return Fail(StrFormat("SOCKS server returned error code %d", int(code)));
    }
    if (addressType != socks5::kAddressIPv4) return Fail("Invalid address type");
    std::string_view ip;
    uint16_t port = 0;
    // 4 header bytes, 4 of address and 2 of port; a longer reply is refused as well as a shorter
    // one.
    if (in_.size() != 10 || !reader.ReadView(4, ip) || !reader.ReadU16BE(port))
        return Fail("Invalid receive packet length");
    // The address stays in network order while the port is converted to host order, as
    // WrapDatagram expects of a CEndpoint.
    std::memcpy(&relay_.ip, ip.data(), 4);
    relay_.port = port;
    in_.clear();
    stage_ = Stage::Done;
    result_ = Result::Associated;
    return result_;
}
