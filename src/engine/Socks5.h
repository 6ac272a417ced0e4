#pragma once
// SOCKS version 5 for UDP (RFC 1928 UDP ASSOCIATE with the user name and
// password method of RFC 1929): the messages of the control connection's
// negotiation, judged without any I/O, and the header that carries a relayed
// datagram's real peer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/net/Endpoint.h"

namespace socks5 {

// reserved (2), fragment (1), address type (1), IPv4 (4), port (2).
inline constexpr size_t kRelayHeaderSize = 10;
inline constexpr uint8_t kAddressIPv4 = 1;
inline constexpr uint16_t kDefaultPort = 1080;

// Appends the relay header naming destination, then data, to out.
void WrapDatagram(const CEndpoint& destination, std::string_view data, std::string& out);
// Reads the header of a datagram that came from the relay: sender is the
// real peer and payload the rest. False when the datagram is shorter than
// the header or does not name an IPv4 address. Reserved and fragment bytes
// are not looked at.
bool UnwrapDatagram(std::string_view datagram, CEndpoint& sender, std::string_view& payload);

}  // namespace socks5

// The negotiation on the control connection, from greeting to association.
// The owner sends what TakeOutput gives and feeds what the proxy sends to
// Receive; a reply that arrives in pieces is completed to its expected length
// before it is judged, and bytes that arrive with it count towards its
// length, so an over-long reply fails as one read of it would.
class CSocks5Handshake {
public:
    enum class Result { NeedMore, Associated, Failed };
    // Most bytes buffered for one reply (the size of one read).
    static constexpr size_t kMaxReply = 64;
    static constexpr size_t kMaxCredential = 255;

    CSocks5Handshake() = default;
    ~CSocks5Handshake();
    CSocks5Handshake(const CSocks5Handshake&) = delete;
    CSocks5Handshake& operator=(const CSocks5Handshake&) = delete;

    // Starts over and queues the greeting. A user name or password that
    // cannot be sent (longer than 255 bytes, or no user name while
    // authentication is on) fails at once with Error() saying so, and
    // nothing is queued.
    bool Start(bool useAuth, std::string_view user, std::string_view password);
    // Back to idle, the credentials wiped.
    void Clear();

    // The bytes to send now (the queue is emptied). Holds the password while
    // authenticating: the caller wipes its copy with Wipe after sending.
    std::string TakeOutput();
    static void Wipe(std::string& bytes);

    // How many more bytes the reply being awaited may take.
    size_t Room() const;
    // Adds received bytes (at most Room() of them are kept).
    Result Receive(std::string_view bytes);
    // The connection ended or the wait ran out: judges what has come.
    Result EndOfStream();

    Result GetResult() const { return result_; }
    bool IsRunning() const { return stage_ != Stage::Idle && result_ == Result::NeedMore; }
    const std::string& Error() const { return error_; }
    // The relay as the proxy named it (ip may be 0: the proxy itself).
    const CEndpoint& Relay() const { return relay_; }

private:
    enum class Stage { Idle, Method, Auth, Associate, Done };

    size_t Expected() const;
    Result Judge();
    Result JudgeMethod();
    Result JudgeAuth();
    Result JudgeAssociate();
    Result Fail(std::string text);
    void QueueAssociate();
    void ForgetCredentials();

    Stage stage_ = Stage::Idle;
    Result result_ = Result::NeedMore;
    bool useAuth_ = false;
    std::string user_;
    std::string password_;
    std::string out_;
    std::string in_;
    std::string error_;
    CEndpoint relay_;
};
