#pragma once
// The fields of master-server messages. Integers are little-endian; a text
// is its bytes and a 00; a counted text is a u32 byte count and the bytes;
// an IPv4 address is four bytes, stored as the address bytes in order
// (network order) or as a little-endian host-order u32, as each message
// says; a record list is a u32 count and its records.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/data/ByteReader.h"

namespace master {

enum class IpOrder : uint8_t {
    Network,  // the address bytes in order, as in a socket address
    Host,     // a host-order u32, little-endian
};

// Builds one message, type byte first.
class MasterWriter {
public:
    MasterWriter() = default;
    explicit MasterWriter(uint8_t type) { Byte(type); }

    MasterWriter& Byte(uint8_t value);
    MasterWriter& U16(uint16_t value);
    MasterWriter& U32(uint32_t value);
    MasterWriter& I32(int32_t value);
    // The text up to its first 00, then a 00: a text cannot end early on
    // the reader's side.
    MasterWriter& Text(std::string_view text);
    MasterWriter& CountedText(std::string_view text);
    // Bytes as they are (a digest, a file's contents).
    MasterWriter& Raw(std::string_view bytes);
    // ip in network order, as CEndpoint holds it.
    MasterWriter& Ipv4(uint32_t ipNetworkOrder, IpOrder order);

    const std::string& Message() const { return message_; }
    std::string Take() { return std::move(message_); }

private:
    std::string message_;
};

// Reads the fields of one received message. A read that does not fit (a
// text without its 00, a counted text or a record list running past the
// end, a number cut short) ends the message: it and every later read give
// false and leave their output as it was, and Problem() names the first
// field that failed, once.
class MasterReader {
public:
    explicit MasterReader(std::string_view message) : in_(message) {}

    [[nodiscard]] bool Byte(uint8_t& value);
    [[nodiscard]] bool U16(uint16_t& value);
    [[nodiscard]] bool U32(uint32_t& value);
    [[nodiscard]] bool I32(int32_t& value);
    // Up to the first 00, which is consumed.
    [[nodiscard]] bool Text(std::string& text);
    // The same, keeping at most maxBytes of it (CutUtf8: never half a
    // character). Only what is kept is copied, so a long text costs no
    // memory past the read.
    [[nodiscard]] bool Text(std::string& text, size_t maxBytes);
    [[nodiscard]] bool CountedText(std::string& text);
    [[nodiscard]] bool Raw(size_t count, std::string& bytes);
    // ipNetworkOrder as CEndpoint holds it.
    [[nodiscard]] bool Ipv4(uint32_t& ipNetworkOrder, IpOrder order);
    // The u32 count of a record list whose records take at least
    // recordBytes (1 or more) each; a count the bytes left cannot hold ends
    // the message, so a count never sizes more than the message has.
    [[nodiscard]] bool Count(uint32_t& count, size_t recordBytes);

    bool Ended() const { return in_.Overrun(); }
    // The first field that did not fit, with its offset; empty while none.
    const std::string& Problem() const { return problem_; }
    size_t Remaining() const { return in_.Remaining(); }
    std::string_view Rest() const { return in_.Rest(); }

private:
    bool Fail(const char* field, size_t at);
    ByteReader in_;
    std::string problem_;
};

}  // namespace master
