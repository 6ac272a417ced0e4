/*
 * Builds outgoing packets and cuts received bytes into packets. Next returns views into buffer_
 * and only moves consumed_ past them; the following Append erases the consumed part, so a packet
 * must be used before then.
 */
#include "rcon/console/SourcePacket.h"

#include "foundation/data/ByteReader.h"

namespace source_rcon {

namespace {

void PutI32(std::string& out, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    const char bytes[4] = {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
    out.append(bytes, 4);
}

}  // namespace

std::string BuildPacket(int32_t id, int32_t type, std::string_view body) {
    std::string out;
    out.reserve(body.size() + 14);
    // Counts the id, the type and the two NULs but not the size field: "status" gives 16 in a
    // packet of 20 bytes.
    PutI32(out, int32_t(body.size() + 10));
    PutI32(out, id);
    PutI32(out, type);
    out.append(body);
    out.append(2, '\0');
    return out;
}

size_t Receiver::Append(std::string_view bytes) {
    if (consumed_) {
        buffer_.erase(0, consumed_);
        consumed_ = 0;
    }
    const size_t take = std::min(bytes.size(), Room());
    buffer_.append(bytes.data(), take);
    return take;
}

Receiver::Result Receiver::Next(Packet& packet) {
    ByteReader reader(std::string_view(buffer_).substr(consumed_));
    const int32_t size = reader.I32LE();
    if (reader.Overrun()) return Result::NeedMore;
    // Checked before the body has arrived, so a wrong size fails at once instead of being waited
    // for.
    if (size < kMinSize || size > kMaxSize) {
        if (consumed_) {
            buffer_.erase(0, consumed_);
            consumed_ = 0;
        }
        badSize_ = size;
        return Result::Bad;
    }
    std::string_view bytes;
    if (!reader.ReadView(size_t(size), bytes)) return Result::NeedMore;
    consumed_ += 4 + size_t(size);

    packet = Packet{};
    packet.size = size;
    packet.bytes = bytes;
    ByteReader body(bytes);
    packet.id = body.I32LE();
    packet.type = body.I32LE();
    packet.wellFormed = body.ReadCString(packet.first) && body.ReadCString(packet.second) && body.AtEnd();
    // The id and type stay filled in, which lets the caller match the id of a malformed packet.
    if (!packet.wellFormed) packet.first = packet.second = {};
    return Result::Packet;
}

void Receiver::Clear() {
    buffer_.clear();
    consumed_ = 0;
}

}  // namespace source_rcon
