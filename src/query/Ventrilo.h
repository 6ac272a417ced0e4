#pragma once
// The Ventrilo voice server's status protocol. Every datagram is a 20-byte
// header of ten big-endian 16-bit words followed by data; both parts are
// scrambled with keys that travel in the datagram (the header's key is its
// own first word, never scrambled). An answer is a text of "KEY: value"
// lines, possibly spread over up to 32 datagrams.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/lang/ConfigValue.h"
#include "platform/Replaceable.h"

inline constexpr size_t kVentriloHeaderSize = 20;
inline constexpr uint16_t kVentriloMaxParts = 32;
inline constexpr uint16_t kVentriloAnswerCommand = 3;

struct VentriloHeader {
    uint16_t key = 0;          // header scramble key
    uint16_t zero = 0;
    uint16_t command = 0;      // request: 1 status, 2 details; answer: 3
    uint16_t requestId = 0;    // echoed by the server; groups the parts
    uint16_t totalLength = 0;  // data bytes of the whole answer
    uint16_t length = 0;       // data bytes in this datagram
    uint16_t partCount = 0;
    uint16_t partNumber = 0;
    uint16_t dataKey = 0;
    uint16_t checksum = 0;     // of the unscrambled data
    bool operator==(const VentriloHeader&) const = default;
};

// Where the random bits of the scramble keys come from. The program draws
// them from a generator seeded at start; tests install their own.
class VentriloKeySource {
public:
    virtual ~VentriloKeySource() = default;
    virtual uint32_t Next() = 0;
};

platform::Replaceable<VentriloKeySource>& VentriloKeySlot();

class ScopedVentriloKeys : public platform::Replaceable<VentriloKeySource>::Scope {
public:
    explicit ScopedVentriloKeys(VentriloKeySource& source) : Scope(VentriloKeySlot(), source) {}
};

// Keys for the encoders from random bits: 15 bits, the low byte (the step)
// never 0, which the decoders read as "not scrambled"; a header key's high
// byte is never 0 either (0x45 stands in), nor a data key's (1 stands in).
uint16_t VentriloHeaderKey(uint32_t randomBits);
uint16_t VentriloDataKey(uint32_t randomBits);

// The header words of the first 20 bytes (fewer give a zero header).
VentriloHeader VentriloDecodeHeader(std::string_view bytes);
// The 20 bytes of header, scrambled with header.key as it stands.
std::string VentriloScrambleHeader(const VentriloHeader& header);
// Chooses a key from the installed source, stores it in header.key and
// gives the 20 scrambled bytes.
std::string VentriloEncodeHeader(VentriloHeader& header);

// Data in place; a key whose low byte is 0 leaves the bytes as they are.
void VentriloDecodeData(std::string& data, uint16_t key);
void VentriloScrambleData(std::string& data, uint16_t key);
// Scrambles in place with a key from the installed source; gives the key.
uint16_t VentriloEncodeData(std::string& data);

// CRC-16 with the polynomial 0x1021, most significant bit first, from 0.
uint16_t VentriloChecksum(std::string_view data);

// The K=V pieces of a comma-separated list as a hash of strings; pieces
// without '=' are skipped. Escapes that the status text kept (see
// ParseVentriloText) are decoded in each key and value.
CConfigValue ParseVentriloFields(std::string_view text);
