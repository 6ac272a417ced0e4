/*
 * Builds, parses, checks, orders, prints and hashes player IDs. Each text parser ends in Make,
 * MakeSteam or MakeBF1942, or returns a default ID of kind 0 when the text does not fit. Those
 * makers start from an all-zero ID and set just what the kind uses, which the bytewise operator==
 * depends on. Parsing and validity are separate steps: the WONID text "0" parses to an ID that
 * IsValid then refuses.
 */
#include "model/GlobalPlayerID.h"

#include <arpa/inet.h>

#include "foundation/net/Endpoint.h"
#include "foundation/text/Str.h"

namespace {

bool IsDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Decimal digits accumulated modulo 2^32.
uint32_t WrapDecimal(std::string_view digits) {
    uint32_t v = 0;
    // Unsigned arithmetic drops the overflow, so "4294967297" ends as 1. Characters are not
    // checked here; both callers pass digits only.
    for (char c : digits) v = v * 10u + uint32_t(c - '0');
    return v;
}

CGlobalPlayerID FromDecimal(uint8_t kind, std::string_view text) {
    if (!IsDigits(text)) return {};
    return CGlobalPlayerID::Make(kind, WrapDecimal(text));
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One unsigned decimal number as scanf's %u takes it (leading white space
// skipped, at least one digit), wrapping modulo 2^32.
bool ReadUnsigned(std::string_view text, size_t& pos, uint32_t& value) {
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
    size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    // White space alone is not a number. pos has already moved past it by then, so a caller must
    // give up on failure, as FromSteam does.
    if (pos == start) return false;
    value = WrapDecimal(text.substr(start, pos - start));
    return true;
}

// Compares instead of subtracting, because an unsigned 1 - 2 would wrap to a large positive
// number.
int Sign(uint32_t a, uint32_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// Indexed by Kind, so the order must follow the enum and the length must match kKindCount.
const char* const kTypeNames[] = {"", "IP", "WONID", "STEAM", "UT2003", "BF1942", "GameSpy"};

}  // namespace

CGlobalPlayerID CGlobalPlayerID::Make(uint8_t kind, uint32_t value) {
    CGlobalPlayerID id;
    id.kind_ = kind;
    // Stored in the machine's own byte order, just as GetValue reads it back; the other twelve
    // bytes stay zero.
    std::memcpy(id.data_, &value, sizeof value);
    return id;
}

CGlobalPlayerID CGlobalPlayerID::MakeSteam(uint8_t x, uint8_t y, uint32_t value) {
    CGlobalPlayerID id = Make(kSteam, value);
    id.steamX_ = x;
    id.steamY_ = y;
    return id;
}

CGlobalPlayerID CGlobalPlayerID::MakeBF1942(const uint8_t digest[kDigestSize]) {
    CGlobalPlayerID id;
    id.kind_ = kBF1942;
    std::memcpy(id.data_, digest, kDigestSize);
    return id;
}

bool CGlobalPlayerID::IsValid() const {
    uint32_t v = GetValue();
    switch (kind_) {
        case kIP: return true;
        case kWONID: return v != 0 && v != 0xFFFFFFFFu;
        case kSteam:
        case kUT2003:
        case kGameSpy: return v != 0;
        // v holds the first four digest bytes here and second the next four; either group being
        // zero makes the ID invalid. The last eight bytes are not looked at.
        case kBF1942: {
            uint32_t second;
            std::memcpy(&second, data_ + 4, sizeof second);
            return v != 0 && second != 0;
        }
        default: return false;
    }
}

int CGlobalPlayerID::Compare(const CGlobalPlayerID& other) const {
    if (kind_ != other.kind_) return kind_ < other.kind_ ? -1 : 1;
    switch (kind_) {
        case kIP:
        case kWONID:
        case kUT2003:
        case kGameSpy: return Sign(GetValue(), other.GetValue());
        case kSteam:
            // X weighs most, then Y, then the number: STEAM_0:1:5 sorts below STEAM_1:0:2.
            if (steamX_ != other.steamX_) return Sign(steamX_, other.steamX_);
            if (steamY_ != other.steamY_) return Sign(steamY_, other.steamY_);
            return Sign(GetValue(), other.GetValue());
        case kBF1942: {
            // memcmp promises only a sign, so the result is reduced to the -1, 0 or 1 that Compare
            // returns.
            int r = std::memcmp(data_, other.data_, kDigestSize);
            return r < 0 ? -1 : r > 0 ? 1 : 0;
        }
        default: return 0;
    }
}

std::string CGlobalPlayerID::ToString() const {
    uint32_t v = GetValue();
    switch (kind_) {
        // The value is in host order with the first dotted number highest: 0x0A000001 prints as
        // 10.0.0.1.
        case kIP: return StrFormat("%u.%u.%u.%u", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
        case kWONID:
        case kUT2003:
        case kGameSpy: return StrFormat("%u", v);
        case kSteam: return StrFormat("STEAM_%d:%d:%u", steamX_, steamY_, v);
        case kBF1942: {
            static const char kHex[] = "0123456789abcdef";
            std::string text(2 * kDigestSize, '0');
            for (size_t i = 0; i < kDigestSize; ++i) {
                // High half first, so byte 0xA7 becomes "a7", the order FromBF1942 reads back.
                text[2 * i] = kHex[data_[i] >> 4];
                text[2 * i + 1] = kHex[data_[i] & 15];
            }
            return text;
        }
        default: return {};
    }
}

CGlobalPlayerID CGlobalPlayerID::FromIP(std::string_view text) {
    uint32_t ip;
    // Both refused addresses read the same in either byte order, so they can be tested before
    // ntohl turns the network order into the host order kIP keeps.
    if (!ParseDottedIp(text, ip) || ip == 0 || ip == 0xFFFFFFFFu) return {};
    return Make(kIP, ntohl(ip));
}

CGlobalPlayerID CGlobalPlayerID::FromWONID(std::string_view text) { return FromDecimal(kWONID, text); }
CGlobalPlayerID CGlobalPlayerID::FromUT2003(std::string_view text) { return FromDecimal(kUT2003, text); }
CGlobalPlayerID CGlobalPlayerID::FromGameSpy(std::string_view text) { return FromDecimal(kGameSpy, text); }

CGlobalPlayerID CGlobalPlayerID::FromBF1942(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // After trimming spaces, exactly 32 hex digits must remain, two for each digest byte.
    if (text.size() != 2 * kDigestSize) return {};
    uint8_t digest[kDigestSize];
    for (size_t i = 0; i < kDigestSize; ++i) {
        int hi = HexValue(text[2 * i]), lo = HexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return {};
        digest[i] = uint8_t(hi * 16 + lo);
    }
    return MakeBF1942(digest);
}

CGlobalPlayerID CGlobalPlayerID::FromSteam(std::string_view text) {
    if (text.starts_with("STEAM_")) text.remove_prefix(6);
    if (text.starts_with("VALVE_")) text.remove_prefix(6);
    uint32_t n[3];
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        // A colon must directly follow the first and second numbers: "STEAM_0:1:123" gives 0, 1
        // and 123. Text after the third number is ignored.
        if (i > 0) {
            if (pos >= text.size() || text[pos] != ':') return {};
            ++pos;
        }
        if (!ReadUnsigned(text, pos, n[i])) return {};
    }
    return MakeSteam(uint8_t(n[0]), uint8_t(n[1]), n[2]);
}

CGlobalPlayerID CGlobalPlayerID::Parse(std::string_view text) {
    // "12345" becomes a WONID, while "0:1:5" goes to FromSteam because of its colons. Empty text
    // also goes there and comes back as the empty ID.
    return IsDigits(text) ? FromWONID(text) : FromSteam(text);
}

CGlobalPlayerID CGlobalPlayerID::ParseAs(int kind, std::string_view text) {
    switch (kind) {
        case kIP: return FromIP(text);
        case kWONID: return FromWONID(text);
        case kSteam: return FromSteam(text);
        case kUT2003: return FromUT2003(text);
        case kBF1942: return FromBF1942(text);
        case kGameSpy: return FromGameSpy(text);
        default: return {};
    }
}

const char* CGlobalPlayerID::GetTypeName(int kind) {
    return kind > 0 && kind < kKindCount ? kTypeNames[kind] : "";
}

int CGlobalPlayerID::ParseTypeName(std::string_view name) {
    // Starts at 1 so that an empty name cannot match the empty entry of kind 0.
    for (int kind = 1; kind < kKindCount; ++kind)
        if (EqualsNoCase(name, kTypeNames[kind])) return kind;
    return 0;
}

size_t CGlobalPlayerID::Hash() const {
    // Kind, X, Y and value take separate bits, from bit 48, 40, 32 and 0 up, so different IDs of
    // the kinds without a digest give different h.
    uint64_t h = (uint64_t(kind_) << 16 | uint64_t(steamX_) << 8 | steamY_) << 32 | GetValue();
    // h has only the first four digest bytes so far; this mixes in all sixteen. Equal IDs still
    // hash alike, as unordered containers require.
    if (kind_ == kBF1942) {
        uint64_t rest[2];
        std::memcpy(rest, data_, sizeof rest);
        h ^= (rest[0] * 31 + rest[1]) * 0x9E3779B97F4A7C15ull;
    }
    return std::hash<uint64_t>{}(h);
}
