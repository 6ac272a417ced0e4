#pragma once
// A player's global ID: the kind of ID (IP, WONID, STEAM, ...) and its value.
// A small value record, copied bit for bit; whatever a kind does not use is
// zero, so two IDs are equal exactly when all their bytes are.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

class CGlobalPlayerID {
public:
    enum Kind : uint8_t { kNone = 0, kIP = 1, kWONID = 2, kSteam = 3, kUT2003 = 4, kBF1942 = 5, kGameSpy = 6 };
    static constexpr int kKindCount = 7;
    static constexpr size_t kDigestSize = 16;

    CGlobalPlayerID() = default;

    uint8_t GetKind() const { return kind_; }
    // Kinds 1, 2, 3, 4, 6; an IP in host order (first dotted number highest).
    uint32_t GetValue() const {
        uint32_t v;
        std::memcpy(&v, data_, sizeof v);
        return v;
    }
    uint8_t GetSteamX() const { return steamX_; }
    uint8_t GetSteamY() const { return steamY_; }
    // Kind 5: the 16 bytes of the key hash.
    const uint8_t* GetDigest() const { return data_; }

    static CGlobalPlayerID Make(uint8_t kind, uint32_t value);
    static CGlobalPlayerID MakeSteam(uint8_t x, uint8_t y, uint32_t value);
    static CGlobalPlayerID MakeBF1942(const uint8_t digest[kDigestSize]);

    bool IsValid() const;
    void Clear() { *this = CGlobalPlayerID(); }
    // -1, 0 or 1: by kind, then by the value of that kind (all unsigned).
    int Compare(const CGlobalPlayerID& other) const;
    // a orders above b; the ban lists sort largest first with it.
    static bool Greater(const CGlobalPlayerID& a, const CGlobalPlayerID& b) { return a.Compare(b) > 0; }
    bool operator==(const CGlobalPlayerID& other) const { return std::memcmp(this, &other, sizeof other) == 0; }

    // The text form of the kind; empty for kind 0 and unknown kinds.
    std::string ToString() const;

    void SetWONID(uint32_t value) { *this = Make(kWONID, value); }

    // Each parser gives the empty ID for a text that does not read as its kind.
    // Decimal numbers wrap modulo 2^32 rather than being refused.
    static CGlobalPlayerID FromIP(std::string_view text);  // dotted IPv4 only, never a name lookup
    static CGlobalPlayerID FromWONID(std::string_view text);
    static CGlobalPlayerID FromUT2003(std::string_view text);
    static CGlobalPlayerID FromGameSpy(std::string_view text);
    static CGlobalPlayerID FromBF1942(std::string_view text);
    static CGlobalPlayerID FromSteam(std::string_view text);
    // Digits only: WONID; anything else: Steam (the log and RCON form).
    static CGlobalPlayerID Parse(std::string_view text);
    static CGlobalPlayerID ParseAs(int kind, std::string_view text);

    // "IP", "WONID", "STEAM", "UT2003", "BF1942", "GameSpy"; "" for others.
    static const char* GetTypeName(int kind);
    // The inverse, ignoring case; 0 for any other text.
    static int ParseTypeName(std::string_view name);

    size_t Hash() const;

private:
    uint8_t kind_ = 0;
    uint8_t steamX_ = 0;
    uint8_t steamY_ = 0;
    uint8_t pad_ = 0;
    // The value in its first four bytes, or the kind-5 digest.
    uint8_t data_[kDigestSize] = {};
};
static_assert(sizeof(CGlobalPlayerID) == 20);

template <>
struct std::hash<CGlobalPlayerID> {
    size_t operator()(const CGlobalPlayerID& id) const noexcept { return id.Hash(); }
};
