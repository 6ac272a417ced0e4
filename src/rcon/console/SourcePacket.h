#pragma once
// The Source engine's TCP console packet: a signed 32-bit little-endian size
// (the bytes after it), an id, a type and two NUL-terminated texts. The
// receiver cuts a byte stream into packets and never holds more than one
// largest packet.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace source_rcon {

enum PacketType : int32_t {
    kTypeText = 0,        // server: console text; client: the empty end marker
    kTypeAuthResult = 2,  // server: the login result
    kTypeCommand = 2,     // client: a command
    kTypeLogin = 3,       // client: the password
};

// The id the server answers a refused password with.
inline constexpr int32_t kIdRefused = -1;
// Smallest size: id, type and two empty texts.
inline constexpr int32_t kMinSize = 10;
// Servers send at most 4096 bytes a packet; anything past this is no console.
inline constexpr int32_t kMaxSize = 64 * 1024;
// The receive buffer never holds more than one largest packet.
inline constexpr size_t kBufferCap = 4 + size_t(kMaxSize);

// size, id, type, body, 00, 00.
std::string BuildPacket(int32_t id, int32_t type, std::string_view body);

struct Packet {
    int32_t size = 0;
    int32_t id = 0;
    int32_t type = 0;
    std::string_view first;   // the first text
    std::string_view second;  // the second text
    bool wellFormed = false;  // both texts fill the packet exactly
    std::string_view bytes;   // the whole packet after its size field
};

class Receiver {
public:
    enum class Result { Packet, NeedMore, Bad };

    // Room left before the cap: how much a read may ask for.
    size_t Room() const { return kBufferCap - (buffer_.size() - consumed_); }
    // Appends up to Room() bytes; returns how many it took.
    size_t Append(std::string_view bytes);
    // The next packet (valid until the next call), or NeedMore, or Bad for a
    // size outside kMinSize..kMaxSize (the buffer is left as it is for a dump).
    Result Next(Packet& packet);
    // The bytes not yet handed out.
    std::string_view Buffered() const { return std::string_view(buffer_).substr(consumed_); }
    int32_t BadSize() const { return badSize_; }
    void Clear();

private:
    std::string buffer_;
    size_t consumed_ = 0;  // bytes of buffer_ already handed out
    int32_t badSize_ = 0;
};

}  // namespace source_rcon
