/*
 * Turns typed fields into a flat string of message bytes and back. The writer appends and returns
 * itself so calls can be chained, and its wider integers come down to Byte, lowest byte first. The
 * reader moves a single cursor, in_, through the message; its methods note the position before
 * they read and pass a failed read to Fail, which keeps it in problem_. Nothing in the bytes marks
 * a field's kind, so both sides must use the same fields in the same order.
 */
#include "master/MasterMessage.h"

#include <arpa/inet.h>

#include <cstring>

#include "foundation/text/TextConvert.h"

namespace master {

MasterWriter& MasterWriter::Byte(uint8_t value) {
    message_.push_back(static_cast<char>(value));
    return *this;
}

MasterWriter& MasterWriter::U16(uint16_t value) {
    // 0x1234 goes out as 34, then 12.
    for (int shift = 0; shift < 16; shift += 8) Byte(static_cast<uint8_t>(value >> shift));
    return *this;
}

MasterWriter& MasterWriter::U32(uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) Byte(static_cast<uint8_t>(value >> shift));
    return *this;
}

MasterWriter& MasterWriter::I32(int32_t value) { return U32(static_cast<uint32_t>(value)); }

MasterWriter& MasterWriter::Text(std::string_view text) {
    // Without a 00, find gives npos and substr keeps the whole text.
    message_.append(text.substr(0, text.find('\0')));
    return Byte(0);
}

MasterWriter& MasterWriter::CountedText(std::string_view text) {
    // Zero bytes inside the text survive here, since the count and not a 00 marks the end.
    U32(static_cast<uint32_t>(text.size()));
    return Raw(text);
}

MasterWriter& MasterWriter::Raw(std::string_view bytes) {
    message_.append(bytes);
    return *this;
}

MasterWriter& MasterWriter::Ipv4(uint32_t ipNetworkOrder, IpOrder order) {
    if (order == IpOrder::Host) return U32(ntohl(ipNetworkOrder));
    char bytes[4];
    std::memcpy(bytes, &ipNetworkOrder, sizeof bytes);
    return Raw({bytes, sizeof bytes});
}

bool MasterReader::Fail(const char* field, size_t at) {
    // Later failures follow from the first, so they do not replace its text. The false result lets
    // callers return Fail directly.
    if (problem_.empty()) problem_ = std::string(field) + " at byte " + std::to_string(at) + " runs past the message";
    return false;
}

bool MasterReader::Byte(uint8_t& value) {
    const size_t at = in_.Position();
    return in_.ReadU8(value) || Fail("byte", at);
}

bool MasterReader::U16(uint16_t& value) {
    const size_t at = in_.Position();
    return in_.ReadU16LE(value) || Fail("u16", at);
}

bool MasterReader::U32(uint32_t& value) {
    const size_t at = in_.Position();
    return in_.ReadU32LE(value) || Fail("u32", at);
}

bool MasterReader::I32(int32_t& value) {
    const size_t at = in_.Position();
    return in_.ReadI32LE(value) || Fail("i32", at);
}

bool MasterReader::Text(std::string& text) {
    const size_t at = in_.Position();
    std::string_view view;
    if (!in_.ReadCString(view)) return Fail("text", at);
    text.assign(view);
    return true;
}

bool MasterReader::Text(std::string& text, size_t maxBytes) {
    const size_t at = in_.Position();
    std::string_view view;
    if (!in_.ReadCString(view)) return Fail("text", at);
    // Swapped in, not assigned: a string that held a longer text keeps no room for it.
    std::string kept = CutUtf8(view, maxBytes);
    text.swap(kept);
    return true;
}

bool MasterReader::CountedText(std::string& text) {
    const size_t at = in_.Position();
    uint32_t count = 0;
    std::string_view view;
    // A text that does not fit is reported at the offset of its count, not of its first byte.
    if (!in_.ReadU32LE(count) || !in_.ReadView(count, view)) return Fail("counted text", at);
    text.assign(view);
    return true;
}

bool MasterReader::Raw(size_t count, std::string& bytes) {
    const size_t at = in_.Position();
    std::string_view view;
    if (!in_.ReadView(count, view)) return Fail("bytes", at);
    bytes.assign(view);
    return true;
}

bool MasterReader::Ipv4(uint32_t& ipNetworkOrder, IpOrder order) {
    const size_t at = in_.Position();
    // Read into a local first, so a failed read leaves the caller's address alone.
    uint32_t value = 0;
    if (order == IpOrder::Host) {
        if (!in_.ReadU32LE(value)) return Fail("IPv4", at);
        ipNetworkOrder = htonl(value);
        return true;
    }
    if (!in_.ReadBytes(&value, sizeof value)) return Fail("IPv4", at);
    ipNetworkOrder = value;
    return true;
}

bool MasterReader::Count(uint32_t& count, size_t recordBytes) {
    const size_t at = in_.Position();
    uint32_t value = 0;
    if (!in_.ReadU32LE(value)) return Fail("record count", at);
    // A size of 0 counts as 1 to avoid dividing by zero. With 10-byte records and 35 bytes left,
    // 35 / 10 allows a count of 3 and refuses 4; multiplying the count instead could overflow.
    const size_t least = recordBytes ? recordBytes : 1;
    // Refused here, before anything sized by it: mark the reader ended too.
    if (value > in_.Remaining() / least) {
        (void)in_.Skip(in_.Remaining() + 1);
        return Fail("record list", at);
    }
    count = value;
    return true;
}

}  // namespace master
