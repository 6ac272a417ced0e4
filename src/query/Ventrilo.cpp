// The Ventrilo status protocol: the scramble codec, the request builder,
// the answer parser with its multi-datagram collection, and the rule
// interpretation into server information, channel paths and clients.
#include "query/Ventrilo.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <random>
#include <unordered_map>

#include "foundation/data/ByteReader.h"
#include "foundation/text/Str.h"
#include "platform/Clock.h"
#include "query/PendingAnswers.h"
#include "query/QueryPackets.h"
#include "query/ServerQuery.h"

using namespace std::string_view_literals;

namespace {

constexpr int kGameVentrilo = 52;
// Deepest channel path a client's channel is shown with.
constexpr int kMaxChannelLevels = 16;

constexpr std::array<uint8_t, 256> kHeaderTable = {
    0x80, 0xe5, 0x0e, 0x38, 0xba, 0x63, 0x4c, 0x99, 0x88, 0x63, 0x4c, 0xd6, 0x54, 0xb8, 0x65, 0x7e,
    0xbf, 0x8a, 0xf0, 0x17, 0x8a, 0xaa, 0x4d, 0x0f, 0xb7, 0x23, 0x27, 0xf6, 0xeb, 0x12, 0xf8, 0xea,
    0x17, 0xb7, 0xcf, 0x52, 0x57, 0xcb, 0x51, 0xcf, 0x1b, 0x14, 0xfd, 0x6f, 0x84, 0x38, 0xb5, 0x24,
    0x11, 0xcf, 0x7a, 0x75, 0x7a, 0xbb, 0x78, 0x74, 0xdc, 0xbc, 0x42, 0xf0, 0x17, 0x3f, 0x5e, 0xeb,
    0x74, 0x77, 0x04, 0x4e, 0x8c, 0xaf, 0x23, 0xdc, 0x65, 0xdf, 0xa5, 0x65, 0xdd, 0x7d, 0xf4, 0x3c,
    0x4c, 0x95, 0xbd, 0xeb, 0x65, 0x1c, 0xf4, 0x24, 0x5d, 0x82, 0x18, 0xfb, 0x50, 0x86, 0xb8, 0x53,
    0xe0, 0x4e, 0x36, 0x96, 0x1f, 0xb7, 0xcb, 0xaa, 0xaf, 0xea, 0xcb, 0x20, 0x27, 0x30, 0x2a, 0xae,
    0xb9, 0x07, 0x40, 0xdf, 0x12, 0x75, 0xc9, 0x09, 0x82, 0x9c, 0x30, 0x80, 0x5d, 0x8f, 0x0d, 0x09,
    0xa1, 0x64, 0xec, 0x91, 0xd8, 0x8a, 0x50, 0x1f, 0x40, 0x5d, 0xf7, 0x08, 0x2a, 0xf8, 0x60, 0x62,
    0xa0, 0x4a, 0x8b, 0xba, 0x4a, 0x6d, 0x00, 0x0a, 0x93, 0x32, 0x12, 0xe5, 0x07, 0x01, 0x65, 0xf5,
    0xff, 0xe0, 0xae, 0xa7, 0x81, 0xd1, 0xba, 0x25, 0x62, 0x61, 0xb2, 0x85, 0xad, 0x7e, 0x9d, 0x3f,
    0x49, 0x89, 0x26, 0xe5, 0xd5, 0xac, 0x9f, 0x0e, 0xd7, 0x6e, 0x47, 0x94, 0x16, 0x84, 0xc8, 0xff,
    0x44, 0xea, 0x04, 0x40, 0xe0, 0x33, 0x11, 0xa3, 0x5b, 0x1e, 0x82, 0xff, 0x7a, 0x69, 0xe9, 0x2f,
    0xfb, 0xea, 0x9a, 0xc6, 0x7b, 0xdb, 0xb1, 0xff, 0x97, 0x76, 0x56, 0xf3, 0x52, 0xc2, 0x3f, 0x0f,
    0xb6, 0xac, 0x77, 0xc4, 0xbf, 0x59, 0x5e, 0x80, 0x74, 0xbb, 0xf2, 0xde, 0x57, 0x62, 0x4c, 0x1a,
    0xff, 0x95, 0x6d, 0xc7, 0x04, 0xa2, 0x3b, 0xc4, 0x1b, 0x72, 0xc7, 0x6c, 0x82, 0x60, 0xd1, 0x0d,
};

constexpr std::array<uint8_t, 256> kDataTable = {
    0x82, 0x8b, 0x7f, 0x68, 0x90, 0xe0, 0x44, 0x09, 0x19, 0x3b, 0x8e, 0x5f, 0xc2, 0x82, 0x38, 0x23,
    0x6d, 0xdb, 0x62, 0x49, 0x52, 0x6e, 0x21, 0xdf, 0x51, 0x6c, 0x76, 0x37, 0x86, 0x50, 0x7d, 0x48,
    0x1f, 0x65, 0xe7, 0x52, 0x6a, 0x88, 0xaa, 0xc1, 0x32, 0x2f, 0xf7, 0x54, 0x4c, 0xaa, 0x6d, 0x7e,
    0x6d, 0xa9, 0x8c, 0x0d, 0x3f, 0xff, 0x6c, 0x09, 0xb3, 0xa5, 0xaf, 0xdf, 0x98, 0x02, 0xb4, 0xbe,
    0x6d, 0x69, 0x0d, 0x42, 0x73, 0xe4, 0x34, 0x50, 0x07, 0x30, 0x79, 0x41, 0x2f, 0x08, 0x3f, 0x42,
    0x73, 0xa7, 0x68, 0xfa, 0xee, 0x88, 0x0e, 0x6e, 0xa4, 0x70, 0x74, 0x22, 0x16, 0xae, 0x3c, 0x81,
    0x14, 0xa1, 0xda, 0x7f, 0xd3, 0x7c, 0x48, 0x7d, 0x3f, 0x46, 0xfb, 0x6d, 0x92, 0x25, 0x17, 0x36,
    0x26, 0xdb, 0xdf, 0x5a, 0x87, 0x91, 0x6f, 0xd6, 0xcd, 0xd4, 0xad, 0x4a, 0x29, 0xdd, 0x7d, 0x59,
    0xbd, 0x15, 0x34, 0x53, 0xb1, 0xd8, 0x50, 0x11, 0x83, 0x79, 0x66, 0x21, 0x9e, 0x87, 0x5b, 0x24,
    0x2f, 0x4f, 0xd7, 0x73, 0x34, 0xa2, 0xf7, 0x09, 0xd5, 0xd9, 0x42, 0x9d, 0xf8, 0x15, 0xdf, 0x0e,
    0x10, 0xcc, 0x05, 0x04, 0x35, 0x81, 0xb2, 0xd5, 0x7a, 0xd2, 0xa0, 0xa5, 0x7b, 0xb8, 0x75, 0xd2,
    0x35, 0x0b, 0x39, 0x8f, 0x1b, 0x44, 0x0e, 0xce, 0x66, 0x87, 0x1b, 0x64, 0xac, 0xe1, 0xca, 0x67,
    0xb4, 0xce, 0x33, 0xdb, 0x89, 0xfe, 0xd8, 0x8e, 0xcd, 0x58, 0x92, 0x41, 0x50, 0x40, 0xcb, 0x08,
    0xe1, 0x15, 0xee, 0xf4, 0x64, 0xfe, 0x1c, 0xee, 0x25, 0xe7, 0x21, 0xe6, 0x6c, 0xc6, 0xa6, 0x2e,
    0x52, 0x23, 0xa7, 0x20, 0xd2, 0xd7, 0x28, 0x07, 0x23, 0x14, 0x24, 0x3d, 0x45, 0xa5, 0xc7, 0x90,
    0xdb, 0x77, 0xdd, 0xea, 0x38, 0x59, 0x89, 0x32, 0xbc, 0x00, 0x3a, 0x6d, 0x61, 0x4e, 0xdb, 0x29,
};

constexpr std::array<uint16_t, 256> MakeCrcTable() {
    std::array<uint16_t, 256> table{};
    for (unsigned k = 0; k < 256; ++k) {
        unsigned crc = k << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        table[k] = static_cast<uint16_t>(crc);
    }
    return table;
}
constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

// The scramble of both parts: byte i moves by table[t] + (i mod period),
// where t starts at the key's high byte and steps by its low byte. sign is
// +1 to scramble and -1 to unscramble.
void Scramble(char* bytes, size_t size, uint16_t key, const std::array<uint8_t, 256>& table, unsigned period,
              int sign) {
    const uint8_t step = key & 0xFF;
    uint8_t t = key >> 8;
    if (step == 0) return;
    for (size_t i = 0; i < size; ++i) {
        const auto delta = static_cast<uint8_t>(table[t] + i % period);
        bytes[i] = static_cast<char>(static_cast<uint8_t>(bytes[i]) + sign * delta);
        t = static_cast<uint8_t>(t + step);
    }
}

constexpr unsigned kHeaderPeriod = 5;
constexpr unsigned kDataPeriod = 72;

class SeededKeys final : public VentriloKeySource {
public:
    SeededKeys() : engine_(std::random_device{}()) {}
    uint32_t Next() override { return static_cast<uint32_t>(engine_()); }

private:
    std::mt19937 engine_;
};

uint32_t NextKeyBits() {
    if (VentriloKeySource* installed = VentriloKeySlot().Installed()) return installed->Next();
    thread_local SeededKeys keys;
    return keys.Next();
}

uint16_t KeyWithStart(uint32_t bits, uint8_t startIfZero) {
    const auto step = static_cast<uint8_t>(1 + bits % 255);
    auto start = static_cast<uint8_t>((bits >> 8) & 0x7F);
    if (start == 0) start = startIfZero;
    return static_cast<uint16_t>(start << 8 | step);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes of the escapes '%' + two hexadecimal digits. An escape that
// ends the whole text stays (atTextEnd: the text's last byte ends it);
// escapes of a byte in keep stay too. With onlyKept, only escapes of those
// bytes are decoded.
std::string DecodeEscapes(std::string_view text, bool atTextEnd, std::string_view keep, bool onlyKept = false) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && (i + 3 < text.size() || !atTextEnd)) {
            const int high = HexDigit(text[i + 1]);
            const int low = HexDigit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                const char byte = static_cast<char>(high << 4 | low);
                if ((keep.find(byte) != std::string_view::npos) == onlyKept) {
                    out += byte;
                    i += 2;
                    continue;
                }
            }
        }
        out += text[i];
    }
    return out;
}

// Separators of the K=V lists; their escapes stay until the list is split.
constexpr std::string_view kListSeparators = ",=%"sv;

bool IsFieldList(std::string_view name) { return EqualsNoCase(name, "CHANNEL"sv) || EqualsNoCase(name, "CLIENT"sv); }

}  // namespace

platform::Replaceable<VentriloKeySource>& VentriloKeySlot() {
    static platform::Replaceable<VentriloKeySource> slot;
    return slot;
}

uint16_t VentriloHeaderKey(uint32_t randomBits) { return KeyWithStart(randomBits, 0x45); }
uint16_t VentriloDataKey(uint32_t randomBits) { return KeyWithStart(randomBits, 0x01); }

VentriloHeader VentriloDecodeHeader(std::string_view bytes) {
    if (bytes.size() < kVentriloHeaderSize) return {};
    std::string plain(bytes.substr(0, kVentriloHeaderSize));
    ByteReader keyReader(plain);
    const uint16_t key = keyReader.U16BE();
    Scramble(plain.data() + 2, kVentriloHeaderSize - 2, key, kHeaderTable, kHeaderPeriod, -1);
    ByteReader in(plain);
    VentriloHeader h;
    for (uint16_t* word : {&h.key, &h.zero, &h.command, &h.requestId, &h.totalLength, &h.length, &h.partCount,
                           &h.partNumber, &h.dataKey, &h.checksum})
        *word = in.U16BE();
    return h;
}

std::string VentriloScrambleHeader(const VentriloHeader& h) {
    std::string out;
    out.reserve(kVentriloHeaderSize);
    for (uint16_t word : {h.key, h.zero, h.command, h.requestId, h.totalLength, h.length, h.partCount, h.partNumber,
                          h.dataKey, h.checksum}) {
        out += static_cast<char>(word >> 8);
        out += static_cast<char>(word & 0xFF);
    }
    Scramble(out.data() + 2, kVentriloHeaderSize - 2, h.key, kHeaderTable, kHeaderPeriod, +1);
    return out;
}

std::string VentriloEncodeHeader(VentriloHeader& header) {
    header.key = VentriloHeaderKey(NextKeyBits());
    return VentriloScrambleHeader(header);
}

void VentriloDecodeData(std::string& data, uint16_t key) {
    Scramble(data.data(), data.size(), key, kDataTable, kDataPeriod, -1);
}

void VentriloScrambleData(std::string& data, uint16_t key) {
    Scramble(data.data(), data.size(), key, kDataTable, kDataPeriod, +1);
}

uint16_t VentriloEncodeData(std::string& data) {
    const uint16_t key = VentriloDataKey(NextKeyBits());
    VentriloScrambleData(data, key);
    return key;
}

uint16_t VentriloChecksum(std::string_view data) {
    uint16_t crc = 0;
    for (char c : data) crc = static_cast<uint16_t>(kCrcTable[crc >> 8] ^ (crc << 8) ^ static_cast<uint8_t>(c));
    return crc;
}

CConfigValue ParseVentriloFields(std::string_view text) {
    CConfigValue fields;
    fields.ResetKind(ConfigKind::Hash);
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        const std::string_view piece = text.substr(start, comma - start);
        if (const size_t eq = piece.find('='); eq != std::string_view::npos) {
            const std::string key = DecodeEscapes(piece.substr(0, eq), false, kListSeparators, true);
            fields.EntryAt(key).SetString(DecodeEscapes(piece.substr(eq + 1), false, kListSeparators, true));
        }
        start = comma + 1;
    }
    return fields;
}

std::string BuildRequest_Ventrilo(int, std::string_view bytes, const CEndpoint&, int32_t, int&) {
    std::string data(16, '\0');  // no password
    VentriloHeader header;
    header.command = static_cast<uint16_t>(CStr(bytes).ToInt());
    header.requestId = static_cast<uint16_t>(platform::CurrentClock().TickMs() & 0xFFFF);
    header.totalLength = header.length = static_cast<uint16_t>(data.size());
    header.partCount = 1;
    header.checksum = VentriloChecksum(data);
    header.dataKey = VentriloEncodeData(data);
    return VentriloEncodeHeader(header) + data;
}

bool CServerQuery::Query_Ventrilo(std::string_view datagram, bool& recognised) {
    recognised = false;
    if (datagram.size() < kVentriloHeaderSize) return false;
    const VentriloHeader h = VentriloDecodeHeader(datagram);
    const size_t length = datagram.size() - kVentriloHeaderSize;
    if (h.zero != 0 || h.length != length || h.partCount > kVentriloMaxParts || h.partNumber >= h.partCount ||
        h.totalLength < h.length)
        return false;
    recognised = true;
    parseFamily = PF_VENTRILO;
    std::string data(datagram.substr(kVentriloHeaderSize));
    VentriloDecodeData(data, h.dataKey);
    if (h.partCount == 1) return ParseVentriloText(data, h.command);

    if (!pendingAnswers) return false;
    const PendingAnswerKey key{address.ip, address.port, h.requestId, PF_VENTRILO};
    const uint32_t now = pendingAnswers->Now();
    PendingAnswerEntry& collected = pendingAnswers->splitAnswers.FindOrCreate(key, now);
    if (collected.parts.size() == h.partCount &&
        collected.Bytes() + data.size() > CPendingAnswers::kMaxCollectionBytes) {
        pendingAnswers->splitAnswers.Erase(key);
        return false;
    }
    collected.AddPart(now, h.partCount, h.partNumber, data);
    size_t size = 0;
    if (!collected.IsComplete(size)) return false;
    const bool used = ParseVentriloText(collected.Assemble(), h.command);
    // The controller parses this datagram again once the object is bound,
    // and must find the set complete again.
    if (used && (flags & QF_NEEDS_BINDING) && !entry) return true;
    pendingAnswers->splitAnswers.Erase(key);
    return used;
}

bool CServerQuery::ParseVentriloText(std::string_view text, int command) {
    flags |= QF_GAME;
    game = kGameVentrilo;
    if (command != kVentriloAnswerCommand) return true;
    flags |= QF_RULES;
    // Lines are split before escapes are decoded, and the K=V lists keep the
    // escapes of their separators until they are split, so an escaped line
    // break or comma stays part of its value.
    size_t start = 0;
    while (start < text.size()) {
        const size_t lf = text.find('\n', start);
        const bool last = lf == std::string_view::npos;
        std::string_view line = text.substr(start, (last ? text.size() : lf) - start);
        if (!last && line.ends_with('\r')) line.remove_suffix(1);
        start = last ? text.size() : lf + 1;
        const size_t colon = line.find(": "sv);
        if (line.size() < 2 || colon == std::string_view::npos) continue;
        std::string name = DecodeEscapes(line.substr(0, colon), false, {});
        const std::string_view keep = IsFieldList(name) ? kListSeparators : std::string_view();
        rules.Add(std::move(name), DecodeEscapes(line.substr(colon + 2), last, keep));
    }
    if (rules.Find("CHANNELCOUNT"sv) < 0) {
        // A plain status answer only counts as a ping answer.
        flags &= ~QF_RULES;
        flags |= QF_ANSWERED;
    }
    return true;
}

void CServerQuery::Apply_Parse_Ventrilo() {
    if (!(flags & QF_RULES)) return;
    flags |= QF_LIMITS | QF_INFO | QF_PLAYERS;
    info.name = rules.GetStringOr("NAME"sv, ""sv);
    info.players = static_cast<uint16_t>(rules.GetIntOr("CLIENTCOUNT"sv, 0));
    info.maxPlayers = static_cast<uint16_t>(rules.GetIntOr("MAXCLIENTS"sv, 0));
    bool auth = false;
    rules.GetBool("AUTH"sv, auth);
    info.password = auth;
    if (const int uptime = rules.Find("UPTIME"sv); uptime >= 0) {
        const int64_t seconds = ParseIntWrapping(rules[size_t(uptime)].value);
        char text[80];
        snprintf(text, sizeof text, " (%" PRId64 ":%02" PRId64 ":%02" PRId64 ":%02" PRId64 ")", seconds / 86400,
                 seconds / 3600 % 24, seconds / 60 % 60, seconds % 60);
        rules.SetValue(size_t(uptime), std::string(rules[size_t(uptime)].value) + text);
    }
    std::string platformText;
    if (rules.GetString("PLATFORM"sv, platformText)) {
        if (CStr(platformText).ToLower().find("linux") != std::string::npos) info.os = 2;
        else if (platformText.find("win") != std::string::npos) info.os = 1;
    }
    info.version = rules.GetStringOr("VERSION"sv, ""sv);

    struct Channel {
        std::string name;
        int32_t parent = 0;
    };
    std::unordered_map<int32_t, Channel> channels;
    for (int i = rules.Find("CHANNEL"sv); i >= 0; i = rules.Find("CHANNEL"sv, i + 1)) {
        const CConfigValue fields = ParseVentriloFields(rules[size_t(i)].value);
        channels[fields.GetEntry("CID"sv).GetInt()] =
            Channel{fields.GetEntry("NAME"sv).GetString(), fields.GetEntry("PID"sv).GetInt()};
    }
    for (int i = rules.Find("CLIENT"sv); i >= 0; i = rules.Find("CLIENT"sv, i + 1)) {
        const CConfigValue fields = ParseVentriloFields(rules[size_t(i)].value);
        CPlayerInfo player;
        for (const ConfigHashEntry& field : fields.Entries()) {
            const std::string_view key = field.key;
            const std::string_view value = field.value.StringView();
            if (key == "UID"sv) {
                player.userId = static_cast<uint32_t>(field.value.GetInt());
            } else if (key == "PING"sv) {
                player.ping = static_cast<int16_t>(field.value.GetInt());
            } else if (key == "SEC"sv) {
                player.time = static_cast<int32_t>(field.value.GetInt());
            } else if (key == "NAME"sv) {
                player.name = value;
            } else if (key == "CID"sv) {
                // The channel path from the top; a loop ends at the level limit.
                player.team.clear();
                auto channel = channels.find(field.value.GetInt());
                for (int level = 0; level < kMaxChannelLevels && channel != channels.end(); ++level) {
                    player.team = player.team.empty() ? channel->second.name
                                                      : channel->second.name + " - " + player.team;
                    channel = channels.find(channel->second.parent);
                }
            } else if (key != "ADMIN"sv && key != "PHAN"sv && key != "COMM"sv) {
                Log("CServerQuery::Apply_Parse_Ventrilo: (" + address.Format() + ") Invalid player key: " +
                    std::string(key) + "='" + std::string(value) + "'");
            }
        }
        player.number = static_cast<uint8_t>(players.size() + 1);
        players.Add(player);
    }
}
