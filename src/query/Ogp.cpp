// OGP answers: a self-describing binary protocol whose query reply carries
// server information, teams, players, rules, add-ons and limits, each block
// and each field announced by a bit. Counts come from the server and reach
// 2^32: every list stops at the end of the answer, and a list whose flags
// select no field (its records would take no bytes) is not read at all.
#include "query/Ogp.h"

#include <algorithm>

#include "foundation/data/ByteReader.h"
#include "foundation/text/Str.h"
#include "query/GameDetection.h"
#include "query/QueryPackets.h"
#include "query/ServerQuery.h"

namespace {

// Checks the head of an OGP answer, then acts on its type: a ping is only noted, a request for a
// new query may be echoed, and a query reply is unpacked block by block. Blocks and fields carry
// no sizes, so the readers share one position and must take exactly the announced bytes in the
// fixed order, even for values nobody keeps. Flag bytes and numbers of varying length go through
// the ReadOgp functions. After a cut, the reader's overrun state stops the lists and keeps
// half-read values out.
enum OgpAnswerType : uint8_t { kPingReply = 0, kQueryReply = 1, kNewQueryRequest = 255 };

// Head flags.
constexpr uint8_t kHeadValid = 0x01;
// This field and the next take four bytes each when announced; Query_OGP passes over them to find
// where the head's fields end.
constexpr uint8_t kHeadField1 = 0x02;
constexpr uint8_t kHeadField2 = 0x04;
constexpr uint8_t kHeadInvalid = 0x08;
// Blocks of a query reply, in the order they follow.
constexpr uint8_t kBlockInfo = 0x01;
constexpr uint8_t kBlockTeams = 0x02;
constexpr uint8_t kBlockPlayers = 0x04;
constexpr uint8_t kBlockRules = 0x08;
constexpr uint8_t kBlockAddOns = 0x10;
constexpr uint8_t kBlockLimits = 0x20;
// The first body byte of a request for a new query that carries one.
constexpr uint8_t kNewQueryEcho = 3;

// Bits count from 0 at the low end, so Bit(0x04, 2) is true. The flag readers use bits 0 to 5 or
// fewer for fields, since bit 7 says that another flag byte follows.
bool Bit(uint8_t byte, int bit) { return (byte >> bit) & 1; }

// Appends an information value unless its field was cut.
void AddValue(const ByteReader& in, CRuleList& list, std::string name, std::string value) {
    // The value argument has already been read when this runs, and in is a reference, so the test
    // sees whether that very read went past the end.
    if (!in.Overrun()) list.Add(std::move(name), std::move(value));
}

// Whether record i of a list of count is to be read: a count from the
// server reaches 2^32, so the end of the answer (or a cut field) ends it.
bool MoreRecords(const ByteReader& in, uint32_t i, uint32_t count) {
    // Both tests are needed: the first ends a list whose data ran out exactly after a record, the
    // second one that broke off inside a field.
    return i < count && !in.AtEnd() && !in.Overrun();
}

std::string Unsigned(uint32_t v) { return std::to_string(v); }

std::string HexText(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) out += StrFormat("%02X", c);
    return out;
}

// The attributes a map field announces in its flags, named with prefix.
void ReadMapAttributes(ByteReader& in, uint8_t mapFlags, const char* prefix, CRuleList& values) {
    const std::string p = prefix;
    // The attributes follow each other in bit order without names or sizes, so an announced one is
    // always read, even if AddValue then drops it.
    if (Bit(mapFlags, 0)) AddValue(in, values, p + "filename", ReadOgpString(in));
    if (Bit(mapFlags, 1)) AddValue(in, values, p + "filesize", Unsigned(in.U32LE()));
    if (Bit(mapFlags, 2)) {
        // Taken as 16 raw bytes, not as text, because a digest may contain zero bytes; the stored
        // value is 32 hex digits.
        const std::string_view md5 = in.View(16);
        AddValue(in, values, p + "md5", HexText(md5));
    }
    if (Bit(mapFlags, 3)) AddValue(in, values, p + "version", ReadOgpString(in));
    if (Bit(mapFlags, 4)) AddValue(in, values, p + "url", ReadOgpString(in));
    if (Bit(mapFlags, 5)) AddValue(in, values, p + "author", ReadOgpString(in));
}

}  // namespace

void ReadOgpFlags(ByteReader& in, size_t count, uint8_t* out) {
    // Cleared first, so flag bytes the answer does not send read as no field announced.
    std::fill(out, out + count, uint8_t(0));
    uint8_t b = 0;
    for (size_t i = 0;; ++i) {
        if (!in.ReadU8(b)) return;
        // Bytes beyond count are read but not kept, which leaves the reader behind the whole
        // chain. With count 1, the bytes 81 05 store 81 and consume both.
        if (i < count) out[i] = b;
        if (!(b & 0x80)) return;
    }
}

// Small numbers take one byte, and the two highest byte values announce a longer one: 2A is 42,
// while FE 2C 01 is 300.
uint32_t ReadOgpVarUInt(ByteReader& in) {
    const uint8_t b = in.U8();
    if (b == 0xFE) return in.U16LE();
    if (b == 0xFF) return in.U32LE();
    return b;
}

// The two lowest byte values serve as marks, so one byte holds -126 to 127. A smaller number needs
// the long form: 80 38 FF is -200.
int32_t ReadOgpVarSInt(ByteReader& in) {
    const int8_t b = in.I8();
    if (b == -128) return in.I16LE();
    if (b == -127) return in.I32LE();
    return b;
}

std::string ReadOgpString(ByteReader& in) { return std::string(in.NulText()); }

namespace {

void ReadInfoBlock(ByteReader& in, CServerQuery& q) {
    CServerInfo& info = q.info;
    // The first byte announces identity and port, the second mod, mode and maps, the third the
    // four counts.
    uint8_t f[3];
    ReadOgpFlags(in, 3, f);
    // Read only to move past it; the fields behind it would otherwise start at the wrong byte.
    if (Bit(f[0], 0)) (void)ReadOgpString(in);
    if (Bit(f[0], 1)) {
        uint8_t server = 0;
        // One byte packs several answers. 16 hex means kind 2, password set and system 1.
        ReadOgpFlags(in, 1, &server);
        // A proxy says so whatever its other kind bits hold.
        if (Bit(server, 3))
            info.serverType = 3;
        else if ((server & 3) == 1 || (server & 3) == 2)
            info.serverType = server & 3;
        info.password = Bit(server, 2);
        // Three bits can hold 0 to 7, but only 1 to 3 are taken over; other values leave os
        // unchanged.
        const int os = (server >> 4) & 7;
        if (os >= 1 && os <= 3) info.os = os;
    }
    if (Bit(f[0], 2)) info.name = ReadOgpString(in);
    if (Bit(f[0], 3)) q.gamePort = in.U16LE();
    if (Bit(f[1], 0)) {
        info.description = ReadOgpString(in);
        // An empty description is followed by no mod flags, so reading them anyway would eat the
        // next field.
        if (!info.description.empty()) {
            uint8_t mod = 0;
            ReadOgpFlags(in, 1, &mod);
            if (Bit(mod, 0)) info.gameDir = ReadOgpString(in);
            if (Bit(mod, 1)) AddValue(in, q.infoValues, "mod_size", Unsigned(in.U32LE()));
            if (Bit(mod, 2)) AddValue(in, q.infoValues, "mod_version", ReadOgpString(in));
            if (Bit(mod, 3)) AddValue(in, q.infoValues, "mod_url", ReadOgpString(in));
            if (Bit(mod, 4)) AddValue(in, q.infoValues, "mod_author", ReadOgpString(in));
        }
    }
    if (Bit(f[1], 1)) info.gameType = ReadOgpString(in);
    if (Bit(f[1], 2)) AddValue(in, q.infoValues, "gamemode", ReadOgpString(in));
    // Only the map field carries the flags of the map attributes; a next
    // map without it has none.
    uint8_t mapFlags = 0;
    if (Bit(f[1], 3)) {
        ReadOgpFlags(in, 1, &mapFlags);
        info.map = ReadOgpString(in);
        ReadMapAttributes(in, mapFlags, "map_", q.infoValues);
    }
    if (Bit(f[1], 4)) {
        AddValue(in, q.infoValues, "nextmap", ReadOgpString(in));
        ReadMapAttributes(in, mapFlags, "nextmap_", q.infoValues);
    }
    // The order of the pointers is the order of bits 0 to 3 and of the numbers in the answer, so
    // it must not be changed.
    uint16_t* const counts[4] = {&info.players, &info.maxPlayers, &info.bots, &info.reservedSlots};
    for (int bit = 0; bit < 4; ++bit)
        if (Bit(f[2], bit)) *counts[bit] = static_cast<uint16_t>(ReadOgpVarUInt(in));
}

void ReadTeamsBlock(ByteReader& in, CRuleList& infoValues) {
    const uint32_t count = ReadOgpVarUInt(in);
    // The flag byte is present only when there are teams; with a count of 0 the next block starts
    // right here.
    if (count == 0) return;
    uint8_t f = 0;
    ReadOgpFlags(in, 1, &f);
    // Tests only the six field bits. The continuation bit or bit 6 adds no bytes to a record, so
    // neither may start the loop: without data to consume it could run up to the full count.
    if (!(f & 0x3F)) return;
    for (uint32_t i = 0; MoreRecords(in, i, count); ++i) {
        // Numbers start at 0, so the first team's values are "team0_name", "team0_score" and so
        // on.
        const std::string team = "team" + Unsigned(i);
        if (Bit(f, 0)) AddValue(in, infoValues, team + "_name", ReadOgpString(in));
        if (Bit(f, 1)) AddValue(in, infoValues, team + "_score", std::to_string(ReadOgpVarSInt(in)));
        if (Bit(f, 2)) AddValue(in, infoValues, team + "_averageping", Unsigned(in.U16LE()));
        if (Bit(f, 3)) AddValue(in, infoValues, team + "_averageloss", Unsigned(in.U16LE()));
        if (Bit(f, 4)) AddValue(in, infoValues, team + "_playercount", Unsigned(ReadOgpVarUInt(in)));
        // The colour is a 16-bit number written as four hex digits, so 31 becomes "001F".
        if (Bit(f, 5)) AddValue(in, infoValues, team + "_color", StrFormat("%04X", in.U16LE()));
    }
}

void ReadPlayersBlock(ByteReader& in, CPlayerList& players) {
    const uint32_t count = ReadOgpVarUInt(in);
    if (count == 0) return;
    uint8_t f[4];
    // Room for four flag bytes, although only the first three announce fields read below.
    ReadOgpFlags(in, 4, f);
    // The three bytes are joined so that one known field in any of them is enough to read the
    // list.
    if (!((f[0] | f[1] | f[2]) & 0x3F)) return;
    for (uint32_t i = 0; MoreRecords(in, i, count); ++i) {
        CPlayerInfo p;
        p.number = static_cast<uint8_t>(i + 1);
        // This bit announces a chain of flag bytes of its own, which has to be consumed although
        // nothing in it is used.
        if (Bit(f[0], 0)) {
            uint8_t ignored = 0;
            ReadOgpFlags(in, 1, &ignored);
        }
        if (Bit(f[0], 1)) p.slot = static_cast<uint8_t>(ReadOgpVarUInt(in));
        if (Bit(f[0], 2)) p.name = ReadOgpString(in);
        if (Bit(f[0], 3)) p.team = Unsigned(static_cast<uint32_t>(ReadOgpVarSInt(in)));
        // This text and the next, like the two numbers further down, have no place in CPlayerInfo
        // here and are read just to reach the following field.
        if (Bit(f[0], 4)) (void)ReadOgpString(in);
        if (Bit(f[0], 5)) (void)ReadOgpString(in);
        if (Bit(f[1], 0)) p.score = ReadOgpVarSInt(in);
        if (Bit(f[1], 1)) p.frags = ReadOgpVarSInt(in);
        if (Bit(f[1], 2)) p.kills = static_cast<int32_t>(ReadOgpVarUInt(in));
        if (Bit(f[1], 3)) p.deaths = static_cast<int32_t>(ReadOgpVarUInt(in));
        if (Bit(f[1], 4)) (void)ReadOgpVarUInt(in);
        if (Bit(f[1], 5)) (void)ReadOgpVarUInt(in);
        if (Bit(f[2], 0)) p.userId = in.U32LE();
        if (Bit(f[2], 1)) p.globalId = CGlobalPlayerID::Parse(ReadOgpString(in));
        if (Bit(f[2], 2)) p.ping = static_cast<int16_t>(in.U16LE());
        if (Bit(f[2], 3)) p.loss = static_cast<int16_t>(in.U16LE());
        if (Bit(f[2], 4)) p.model = ReadOgpString(in);
        if (Bit(f[2], 5)) p.time = in.U16LE();
        // A record the answer cut is left out.
        if (in.Overrun()) return;
        players.push_back(std::move(p));
    }
}

void ReadAddOnsBlock(ByteReader& in, CAddOnList& addOns) {
    const uint32_t count = ReadOgpVarUInt(in);
    if (count == 0) return;
    uint8_t f = 0;
    ReadOgpFlags(in, 1, &f);
    // Add-on records have four known fields, hence the narrower mask than for teams and players.
    if (!(f & 0x0F)) return;
    for (uint32_t i = 0; MoreRecords(in, i, count); ++i) {
        CAddOnInfo addOn;
        // The presence of this field alone sets the kind; the content of its flag bytes is passed
        // over.
        if (Bit(f, 0)) {
            uint8_t ignored = 0;
            ReadOgpFlags(in, 1, &ignored);
            addOn.kind = 1;  // an anti-cheat tool
        }
        if (Bit(f, 1)) addOn.name = ReadOgpString(in);
        if (Bit(f, 2)) (void)ReadOgpString(in);
        if (Bit(f, 3)) addOn.version = ReadOgpString(in);
        // Leaves at the first cut record, so the list holds whole add-ons only.
        if (in.Overrun()) return;
        addOns.push_back(std::move(addOn));
    }
}

void ReadLimitsBlock(ByteReader& in, CServerLimits& limits) {
    const uint32_t count = ReadOgpVarUInt(in);
    // No shared flags and no check for empty records here: each limit has its own flag byte and a
    // number, so every pass consumes data.
    for (uint32_t i = 0; MoreRecords(in, i, count); ++i) {
        uint8_t f = 0;
        ReadOgpFlags(in, 1, &f);
        const auto limit = static_cast<int32_t>(ReadOgpVarUInt(in));
        // Bit 0 tells whether a remaining amount follows; -1 stands for none sent.
        const int32_t left = Bit(f, 0) ? static_cast<int32_t>(ReadOgpVarUInt(in)) : -1;
        if (in.Overrun()) return;
        // Bits 1 to 4 choose the limit: flags 05 mean kind 2, rounds, with the remaining amount
        // present. An unlisted kind has already been read in full, so skipping it does not disturb
        // the next record.
        switch ((f >> 1) & 0x0F) {
            case 0:
                // The limit arrives in seconds and is kept in minutes, so 1800 becomes 30, while
                // the time left is stored as sent. The unsigned division keeps a number above
                // 2147483647 from turning negative.
                limits.timeLimit = static_cast<int32_t>(static_cast<uint32_t>(limit) / 60);
                limits.timeLeft = left;
                break;
            case 1:
                limits.fragLimit = limit;
                limits.fragsLeft = left;
                break;
            case 2:
                limits.roundLimit = limit;
                limits.roundsLeft = left;
                break;
            case 3:
                limits.scoreLimit = limit;
                limits.scoreLeft = left;
                break;
            default: break;
        }
    }
}

}  // namespace

bool CServerQuery::Query_OGP(std::string_view bytes) {
    parseFamily = PF_OGP;
    ByteReader in(bytes);
    const uint8_t headSize = in.U8();
    const uint8_t type = in.U8();
    uint8_t head = 0;
    ReadOgpFlags(in, 1, &head);
    if (head & kHeadField1) (void)in.Skip(4);
    if (head & kHeadField2) (void)in.Skip(4);
    // The size the head states must cover the fields just read and lie within the answer. The
    // second part also matters to substr below, which throws when its start is past the end.
    if (in.Overrun() || !(head & kHeadValid) || (head & kHeadInvalid) || in.Position() > headSize ||
        headSize > bytes.size())
        return false;
    // Starts at the stated size and not at the read position, so a head longer than the known
    // fields is skipped whole.
    ByteReader body(bytes.substr(headSize));

    switch (type) {
        case kPingReply: flags |= QF_ANSWERED; return true;
        case kQueryReply: break;
        case kNewQueryRequest: {
            uint8_t first = 0;
            // The request counts only if its first byte is the echo mark; what follows that byte
            // is what goes back.
            if (!body.ReadU8(first) || first != kNewQueryEcho) return false;
            const std::string_view echo = body.Rest();
            // The server names the bytes we send: no more than our own
            // largest request, and one echo per query at most.
            if (echo.empty() || echo.size() > LargestQueryRequest()) {
                Log(StrFormat("OGP: dropped a request to send %zu bytes", echo.size()));
            } else if (!newQueryEchoed_) {
                // The mark is set before sending, and a second request in the same query falls
                // through without a reply.
                newQueryEchoed_ = true;
                SendReply(std::string(echo), address);
            }
            // False even after an echo, because this answer itself brought no server data.
            return false;
        }
        default: return false;
    }

    flags |= QF_GAME;
    game = g_FamilyDefaultGames[PF_OGP];
    (void)body.Skip(2);
    uint8_t request[2];
    ReadOgpFlags(body, 2, request);
    // An answer cut before its block flags is still accepted, with only the family and its default
    // game known.
    if (body.Overrun()) return true;

    // The blocks are tested in the order they are sent. None states its length, so each reader
    // must end exactly where the next block begins.
    if (request[0] & kBlockInfo) {
        flags |= QF_INFO_VALUES | QF_INFO | QF_GAME_PORT;
        ReadInfoBlock(body, *this);
    }
    if (request[0] & kBlockTeams) ReadTeamsBlock(body, infoValues);
    if (request[0] & kBlockPlayers) {
        // Set by the block's bit and not by its records, so a server with no players still counts
        // as having answered.
        flags |= QF_PLAYERS;
        ReadPlayersBlock(body, players);
    }
    if (request[0] & kBlockRules) {
        flags |= QF_RULES;
        const uint32_t count = ReadOgpVarUInt(body);
        for (uint32_t i = 0; MoreRecords(body, i, count); ++i) {
            std::string name = ReadOgpString(body);
            std::string value = ReadOgpString(body);
            // Drops the pair if either text was cut, so a name never enters rules with half a
            // value.
            if (body.Overrun()) break;
            rules.Add(std::move(name), std::move(value));
        }
    }
    // Add-ons go straight into info and set no flag of their own, unlike players, rules and
    // limits.
    if (request[0] & kBlockAddOns) ReadAddOnsBlock(body, info.addOns);
    if (request[0] & kBlockLimits) {
        flags |= QF_LIMITS;
        ReadLimitsBlock(body, limits);
    }
    return true;
}

