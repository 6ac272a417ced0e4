/*
 * Describes each query protocol family by the first bytes of its answers and the bytes of its
 * requests, and builds from those rows, at compile time, the tables that recognise a datagram and
 * those that supply requests. A lookup starts from the first byte, compares rows in family order
 * and gives the first match, whose handler passes the bytes to a CServerQuery parser. Four 0xff
 * bytes are a datagram form of their own, and what follows them is looked up in a second list. Row
 * order therefore decides between overlapping prefixes, and static assertions guard the order and
 * completeness of the tables.
 */
#include "query/QueryFamilies.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "query/GameDetection.h"

using namespace std::string_view_literals;

namespace {

using enum AnswerLayer;

// Turns a parser member into a plain function that an answer row can point to. The parser is a
// template argument, so each one gets its own instance. The int is dropped here; a parser that
// needs it has a wrapper of its own below.
template <auto parse>
bool Take(CServerQuery& query, std::string_view bytes, int) {
    return (query.*parse)(bytes);
}

// Find gives only the first matching form, so a Ventrilo answer that happens to begin with '\'
// does not reach the catch-all row and has to be tried here. When Query_GS refuses bytes that do
// carry a query id, the result is false without a second try.
bool TakeGameSpyOrVentrilo(CServerQuery& query, std::string_view bytes, int) {
    if (query.Query_GS(std::string(bytes))) return true;
    // A Ventrilo answer can begin with '\' too; a GameSpy answer always
    // carries its query id.
    return !HasGameSpyQueryId(bytes) && query.ParseVentriloOrNothing(bytes);
}

// The content is not read: the arrival of the answer alone sets the flag, and the result is true
// whatever follows the prefix.
bool TakeAck(CServerQuery& query, std::string_view, int) {
    query.flags |= QF_ANSWERED;
    return true;
}

// The number comes from the matched row and tells Query_Q2 which opening it was: 2 for "n\", 3 for
// "print\n\".
bool TakeQuake2Status(CServerQuery& query, std::string_view bytes, int form) { return query.Query_Q2(bytes, form); }
// Both Quake 3 answers go to one parser, which learns from the family constant passed here which
// of the two it has.
bool TakeQuake3Info(CServerQuery& query, std::string_view bytes, int) { return query.Query_Q3(bytes, PF_Q3INFO); }
bool TakeQuake3Status(CServerQuery& query, std::string_view bytes, int) {
    return query.Query_Q3(bytes, PF_Q3STATUS);
}

// Quoted text is split from hexadecimal escapes so that no escape swallows
// the letter after it. The GameSpy 2 forms and requests carry the request id
// kQueryRequestId.

// What no family owns: the wrappers, the console's answers, the acks.
constexpr AnswerForm kSharedAnswers[] = {
    {Datagram, "LOGFWD "sv, 0, AnswerKind::Forwarded, Take<&CServerQuery::ParseForwardedAnswer>, 0, 8},
    {Datagram, "\xff\xff\xff\xff"sv, 4, AnswerKind::Connectionless, Take<&CServerQuery::ParseConnectionless>},
    {Connectionless, "9"sv, 1, AnswerKind::Reject, Take<&CServerQuery::OnRejectAnswer>},
    {Connectionless, "challenge rcon "sv, 15, AnswerKind::RconChallenge, Take<&CServerQuery::OnRconChallenge>},
    {Connectionless, "ack"sv, 1, AnswerKind::Ack, TakeAck},
    {Connectionless, "j"sv, 1, AnswerKind::Ack, TakeAck},
};

constexpr AnswerForm kGameSpyAnswers[] = {
    {Datagram, "\\"sv, 0, AnswerKind::GameSpy, TakeGameSpyOrVentrilo},
};
// The sv suffix takes the length from the literal, so the zero byte written at the end of each
// request is part of what is stored.
constexpr QueryRequest kGameSpyRequests[] = {
    {QP_GS_BASIC, "\\basic\\\\info\\\\rules\\\0"sv},
    {QP_GS_PLAYERS, "\\players\\\0"sv},
    {QP_GS_ECHO, "\\echo\\QVOX\0"sv},
    {QP_GS_STATUS, "\\status\\\0"sv},
};

// The zero at the front counts only because of the sv suffix: read as a C string, this prefix
// would be empty, and an empty prefix matches everything. The challenge form checks just three
// characters of the request id, so the byte after them may be anything.
constexpr AnswerForm kGameSpy2Answers[] = {
    {Datagram, "\0" "QVOX"sv, 5, AnswerKind::GameSpy2, Take<&CServerQuery::Query_GS2>},
    {Datagram, "\x09" "QVO"sv, 4, AnswerKind::GameSpy2Challenge, Take<&CServerQuery::Query_GS2Challenge>},
};
constexpr QueryRequest kGameSpy2Requests[] = {
    {QP_GS2_CHALLENGE, "\xfe\xfd\x09" "QVOX"sv},
    {QP_GS2, "\xfe\xfd\0" "QVOX" "\0\0\0"sv},
    {QP_GS2_RULES, "\xff\0\0"sv, BuildRequest_GS2},
    {QP_GS2_PLAYERS, "\0\xff\xff\x01"sv, BuildRequest_GS2},
    {QP_GS2_ALL, "\xff\xff\xff\x01"sv, BuildRequest_GS2},
};
// The prefixes spell the request id out, so these two checks stop the build when kQueryRequestId
// changes and the answers do not. They do not look at the request rows, where the same letters
// have to be changed by hand.
static_assert(kGameSpy2Answers[0].prefix.substr(1) == kQueryRequestId);
static_assert(kGameSpy2Answers[1].prefix.substr(1) == kQueryRequestId.substr(0, 3));

// The first word, low byte first: 0x78, 0x79, 0x7f or 0x80.
constexpr AnswerForm kUnreal2Answers[] = {
    {Datagram, "\x78\0\0\0"sv, 0, AnswerKind::Unreal2, Take<&CServerQuery::Query_UT2>},
    {Datagram, "\x79\0\0\0"sv, 0, AnswerKind::Unreal2, Take<&CServerQuery::Query_UT2>},
    {Datagram, "\x7f\0\0\0"sv, 0, AnswerKind::Unreal2, Take<&CServerQuery::Query_UT2>},
    {Datagram, "\x80\0\0\0"sv, 0, AnswerKind::Unreal2, Take<&CServerQuery::Query_UT2>},
};
// The first four bytes are the same kind of word the answers open with, 0x79 for the UT2003 rows
// and 0x7f for the UT2004 ones; the fifth selects info (0), rules (1) or players (2).
constexpr QueryRequest kUnreal2Requests[] = {
    {QP_UT2003_INFO, "\x79\0\0\0\0"sv},
    {QP_UT2003_RULES, "\x79\0\0\0\x01"sv},
    {QP_UT2003_PLAYERS, "\x79\0\0\0\x02"sv},
    {QP_UT2004_INFO, "\x7f\0\0\0\0"sv},
    {QP_UT2004_RULES, "\x7f\0\0\0\x01"sv},
    {QP_UT2004_PLAYERS, "\x7f\0\0\0\x02"sv},
};

// Prefixes are compared with case: 'l' leads to the print form, while 'L' leads to the LogMod one.
// That one has 23 bytes and is the only prefix longer than the sixteen a head holds.
constexpr AnswerForm kHalfLifeAnswers[] = {
    // The 32-bit value -2 in little-endian order: one part of a split answer.
    {Datagram, "\xfe\xff\xff\xff"sv, 4, AnswerKind::HalfLifeSplit, Take<&CServerQuery::Query_HLSplit>},
    {Connectionless, "A"sv, 1, AnswerKind::HLChallenge, Take<&CServerQuery::Query_HLChallenge>},
    {Connectionless, "D"sv, 1, AnswerKind::HLPlayers, Take<&CServerQuery::Query_HLPlayers>},
    {Connectionless, "E"sv, 1, AnswerKind::HLRules, Take<&CServerQuery::Query_HLRules>},
    {Connectionless, "I"sv, 1, AnswerKind::HL2Info, Take<&CServerQuery::Query_HL2Info>},
    {Connectionless, "m"sv, 1, AnswerKind::HLInfo, Take<&CServerQuery::Query_HLInfo>},
    {Connectionless, "l"sv, 1, AnswerKind::HLPrint, Take<&CServerQuery::Query_HLPrint>},
    {Connectionless, "R"sv, 1, AnswerKind::HL2Log, Take<&CServerQuery::Query_HL2Log>},
    {Connectionless, "LogMod: StatusResponse\0"sv, 23, AnswerKind::LogModStatus,
     Take<&CServerQuery::Query_LogModStatus>},
};
constexpr QueryRequest kHalfLifeRequests[] = {
    {QP_HL_PING, "\xff\xff\xff\xff" "ping\0"sv},
    {QP_HL_DETAILS, "\xff\xff\xff\xff" "details\0"sv},
    {QP_HL_PLAYERS, "\xff\xff\xff\xff" "players\0"sv},
    {QP_HL_RULES, "\xff\xff\xff\xff" "rules\0"sv},
    {QP_LOGMOD_STATUS, "\xff\xff\xff\xff" "LogMod: GetStatus\0\xf5\0\0\0"sv, BuildRequest_LogMod},
    {QP_LOGMOD_STATUS2, "\xff\xff\xff\xff" "LogMod: GetStatus\0\x01\xf5\0\0\0"sv, BuildRequest_LogMod},
    {QP_HL2_INFO, "\xff\xff\xff\xff" "TSource Engine Query\0"sv},
    {QP_HL2_PLAYERS, "\xff\xff\xff\xff" "U"sv, BuildRequest_HL2Challenge},
    {QP_HL2_RULES, "\xff\xff\xff\xff" "V"sv, BuildRequest_HL2Challenge},
    {QP_HL2_CHALLENGE, "\xff\xff\xff\xff" "W"sv},
};

// "print\n" is also the beginning of "print\n\", so the longer prefix has to stay first. Console
// text such as "print\nhello" fails it at the seventh byte and falls to the last row.
constexpr AnswerForm kQuake2Answers[] = {
    {Connectionless, "n\\"sv, 1, AnswerKind::Quake2Status, TakeQuake2Status, 2},
    {Connectionless, "print\n\\"sv, 6, AnswerKind::Quake2Status, TakeQuake2Status, 3},
    // Console text of every Quake generation; after the status form it
    // would otherwise take.
    {Connectionless, "print\n"sv, 6, AnswerKind::QuakePrint, Take<&CServerQuery::Query_QuakePrint>},
};
constexpr QueryRequest kQuake2Requests[] = {
    {QP_Q2_STATUS, "\xff\xff\xff\xff" "status\0"sv},
};

constexpr AnswerForm kQuake3InfoAnswers[] = {
    {Connectionless, "infoResponse\n"sv, 13, AnswerKind::Quake3Info, TakeQuake3Info},
};
constexpr QueryRequest kQuake3InfoRequests[] = {
    {QP_Q3_GETINFO, "\xff\xff\xff\xff" "getinfo"sv},  // no zero byte: servers expect exactly these 11
};

constexpr AnswerForm kQuake3StatusAnswers[] = {
    {Connectionless, "statusResponse\n"sv, 15, AnswerKind::Quake3Status, TakeQuake3Status},
    {Connectionless, "\x01"sv, 1, AnswerKind::MoHAA, Take<&CServerQuery::Query_MoHAA>},
};
constexpr QueryRequest kQuake3StatusRequests[] = {
    {QP_Q3_GETSTATUS, "\xff\xff\xff\xff" "getstatus\0"sv},
    {QP_MOHAA_GETSTATUS, "\xff\xff\xff\xff\x02" "getstatus\0"sv},
};

constexpr AnswerForm kTribes2Answers[] = {
    {Datagram, "\x10\x02\xff\xff\xff\xff"sv, 6, AnswerKind::Tribes2Info, Take<&CServerQuery::Query_Tribes2Info>},
    {Datagram, "\x14\x02\xff\xff\xff\xff"sv, 6, AnswerKind::Tribes2Status, Take<&CServerQuery::Query_Tribes2Status>},
};
// Each request's first byte is two below that of its answer: 0x0e is answered by 0x10, and 0x12 by
// 0x14.
constexpr QueryRequest kTribes2Requests[] = {
    {QP_TRIBES2_INFO, "\x0e\x02\xff\xff\xff\xff"sv},
    {QP_TRIBES2_STATUS, "\x12\x02\xff\xff\xff\xff"sv},
};

constexpr AnswerForm kSavageAnswers[] = {
    {Datagram, "\x9e\x4c\x23\0\0"sv, 5, AnswerKind::Savage, Take<&CServerQuery::Query_Savage>},
};
constexpr QueryRequest kSavageRequests[] = {
    {QP_SAVAGE, "\x9e\x4c\x23\0\0\xce" "QVOX"sv},
};

// These share their first two bytes with the connectionless form but differ from it at the third,
// so their order relative to that form does not matter.
constexpr AnswerForm kIdTech4Answers[] = {
    {Datagram, "\xff\xff" "infoResponse\0"sv, 15, AnswerKind::Doom3Info, Take<&CServerQuery::Query_D3>},
    {Datagram, "\xff\xff" "print\0"sv, 8, AnswerKind::Doom3Print, Take<&CServerQuery::Query_D3Print>},
};
constexpr QueryRequest kIdTech4Requests[] = {
    {QP_D3_GETINFO, "\xff\xff" "getInfo\0" "QVOX"sv},
};

constexpr AnswerForm kOgpAnswers[] = {
    {Connectionless, "OGP\0"sv, 4, AnswerKind::OGP, Take<&CServerQuery::Query_OGP>},
};
constexpr QueryRequest kOgpRequests[] = {
    {QP_OGP_PING, "\xff\xff\xff\xff" "OGP\0\x03\0\0"sv},
    {QP_OGP_QUERY, "\xff\xff\xff\xff" "OGP\0\x03\x01\0\x3f\xff\xff\xff\0\x7f\x7f\x7f\xff\xff\xff\x7f\x7f"sv},
};

// Ventrilo answers are scrambled and have no fixed first bytes: whatever
// nothing else took.
constexpr AnswerForm kVentriloAnswers[] = {
    {Datagram, ""sv, 0, AnswerKind::Ventrilo, Take<&CServerQuery::ParseVentriloOrNothing>},
};
// The rows hold the request kind as text.
constexpr QueryRequest kVentriloRequests[] = {
    {QP_VENTRILO_STATUS, "1"sv, BuildRequest_Ventrilo},
    {QP_VENTRILO_DETAILS, "2"sv, BuildRequest_Ventrilo},
};

}  // namespace

// The default games are numbers of the game table, named beside them.
constexpr std::array<QueryFamily, kQueryFamilyCount> g_QueryFamilies = {{
    {PF_NONE, "none", kSharedAnswers, nullptr, 0, {}},
    {PF_GS, "GameSpy", kGameSpyAnswers, &CServerQuery::Apply_Parse_GS, 9 /* "GS Prot" */, kGameSpyRequests},
    {PF_GS2, "GameSpy 2", kGameSpy2Answers, &CServerQuery::Apply_Parse_GS, 36 /* "GS2 Prot" */, kGameSpy2Requests},
    {PF_UT2, "Unreal 2", kUnreal2Answers, &CServerQuery::Apply_Parse_UT2, 14 /* "UT2003" */, kUnreal2Requests},
    {PF_HL, "Half-Life", kHalfLifeAnswers, &CServerQuery::Apply_Parse_HL, 1 /* "HL" */, kHalfLifeRequests},
    {PF_Q2, "Quake 2", kQuake2Answers, &CServerQuery::Apply_Parse_Q3, 3 /* "Q2" */, kQuake2Requests},
    {PF_Q3INFO, "Quake 3 info", kQuake3InfoAnswers, &CServerQuery::Apply_Parse_Q3, 0, kQuake3InfoRequests},
    {PF_Q3STATUS, "Quake 3 status", kQuake3StatusAnswers, &CServerQuery::Apply_Parse_Q3, 4 /* "Q3Comp" */,
     kQuake3StatusRequests},
    {PF_TRIBES2, "Tribes 2", kTribes2Answers, &CServerQuery::Apply_Parse_Tribes2, 29 /* "Tribes2" */,
     kTribes2Requests},
    {PF_SAVAGE, "Savage", kSavageAnswers, &CServerQuery::Apply_Parse_Savage, 32 /* "Sav" */, kSavageRequests},
    {PF_D3, "id Tech 4", kIdTech4Answers, &CServerQuery::Apply_Parse_D3, 46 /* "D3 Prot" */, kIdTech4Requests},
    {PF_OGP, "OGP", kOgpAnswers, nullptr, 39 /* "OGP Prot" */, kOgpRequests},
    {PF_VENTRILO, "Ventrilo", kVentriloAnswers, &CServerQuery::Apply_Parse_Ventrilo, 0, kVentriloRequests},
}};

namespace {

// Lets a family constant be used directly as an index into g_QueryFamilies. A row inserted in the
// wrong place stops the build.
constexpr bool EachFamilyAtItsIndex() {
    for (int i = 0; i < kQueryFamilyCount; ++i)
        if (g_QueryFamilies[size_t(i)].family != i) return false;
    return true;
}
static_assert(EachFamilyAtItsIndex());

// The count has to be known before the walk is built, as it is the size of the walk's array; each
// comparison adds 0 or 1.
template <AnswerLayer layer>
constexpr size_t CountForms() {
    size_t n = 0;
    for (const QueryFamily& family : g_QueryFamilies)
        for (const AnswerForm& form : family.answers) n += form.layer == layer;
    return n;
}

// The forms of one layer in recognition order, as the walk compares them:
// the first sixteen prefix bytes as two words, so that a form costs a few
// instructions and nearly none needs a byte comparison; and for each first
// byte the first form that can match bytes beginning with it, so that a
// datagram's walk starts at or near its form.
constexpr size_t kHeadWords = 2;
constexpr size_t kHeadBytes = kHeadWords * 8;
using Head = std::array<uint64_t, kHeadWords>;

// The first (up to) sixteen bytes, each word's first byte lowest; zeros past
// the end.
constexpr Head HeadOf(std::string_view bytes) {
    // The prefixes' heads are made at compile time by the loop, those of received bytes mostly by
    // the copy, and the two are compared with each other, so both ways must give the same words. A
    // plain copy puts the first byte lowest only on a little-endian machine. "\x09QVO" gives
    // 0x4F565109 in the first word and 0 in the second.
    Head head{};
    if (!std::is_constant_evaluated() && std::endian::native == std::endian::little && bytes.size() >= kHeadBytes) {
        std::memcpy(head.data(), bytes.data(), kHeadBytes);
        return head;
    }
    for (size_t i = 0; i < std::min(bytes.size(), kHeadBytes); ++i)
        head[i / 8] |= uint64_t(uint8_t(bytes[i])) << (8 * (i % 8));
    return head;
}

// Which bytes of a head the first count bytes are.
constexpr Head MaskOf(size_t count) {
    // A count of 4 gives 0xFFFFFFFF and 0; 15 leaves only the top byte of the second word clear;
    // 23 is cut to sixteen and sets both words fully.
    Head mask{};
    for (size_t i = 0; i < std::min(count, kHeadBytes); ++i) mask[i / 8] |= uint64_t(0xff) << (8 * (i % 8));
    return mask;
}

struct WalkStep {
    // Points to a row of the constant tables above, which last as long as the program, so nothing
    // here owns or frees it.
    const AnswerForm* form = nullptr;
    Head head{};       // the prefix's
    Head mask{};       // the bytes of head that count
    size_t least = 0;  // the fewest bytes: the form's and its prefix's

    // bytesHead: the head of bytes of sixteen or more; null for fewer, which
    // are compared byte by byte.
    bool Matches(std::string_view bytes, const Head* bytesHead) const {
        // This comes first because the code below relies on it: least is no smaller than the
        // prefix, so indexing bytes over the prefix's length stays inside. It also enforces a
        // row's own minimum: "LOGFWD " has 7 bytes but needs 8, so the bare prefix is refused.
        if (bytes.size() < least) return false;
        const std::string_view prefix = form->prefix;
        if (!bytesHead) {
            for (size_t i = 0; i < prefix.size(); ++i)
                if (bytes[i] != prefix[i]) return false;
            return true;
        }
        // Bytes past the prefix are masked to zero, as they are in the prefix's own head, so any
        // bit left over is a real difference. Gathering both words first leaves one branch for the
        // sixteen bytes.
        uint64_t differ = 0;
        for (size_t w = 0; w < kHeadWords; ++w) differ |= ((*bytesHead)[w] & mask[w]) ^ head[w];
        if (differ) return false;
        // The head covers "LogMod: StatusRe"; the remaining "sponse" and its zero byte are
        // compared here.
        return prefix.size() <= kHeadBytes || bytes.substr(kHeadBytes).starts_with(prefix.substr(kHeadBytes));
    }
};

template <size_t n>
struct FormWalk {
    std::array<WalkStep, n> steps{};
    // For each first byte, the index to start from; n means that no form can match, and the loop
    // in Find then does not run.
    std::array<uint8_t, 256> start{};
    uint8_t startEmpty = n;  // for no bytes at all

    const AnswerForm* Find(std::string_view bytes) const {
        Head head;
        const Head* headOrNull = nullptr;
        if (bytes.size() >= kHeadBytes) {
            head = HeadOf(bytes);
            headOrNull = &head;
        }
        // The walk goes through every later form, not just those with the same first byte. A
        // datagram opening with 0xff starts at index 1, the connectionless form, and an id Tech 4
        // info answer is found at index 13.
        for (size_t i = bytes.empty() ? startEmpty : start[uint8_t(bytes[0])]; i < n; ++i)
            if (steps[i].Matches(bytes, headOrNull)) return steps[i].form;
        return nullptr;
    }
};

template <AnswerLayer layer>
constexpr FormWalk<CountForms<layer>()> GatherForms() {
    constexpr size_t n = CountForms<layer>();
    // Indices are kept in a uint8_t, and n itself must fit as the mark for no form.
    static_assert(n < 256);
    FormWalk<n> walk;
    size_t i = 0;
    for (const QueryFamily& family : g_QueryFamilies) {
        for (const AnswerForm& form : family.answers) {
            if (form.layer != layer) continue;
            // Taking the larger of the two lengths is what allows Matches to index the bytes
            // without a further check.
            walk.steps[i++] = {&form, HeadOf(form.prefix), MaskOf(form.prefix.size()),
                               std::max(form.least, form.prefix.size())};
        }
    }
    walk.start.fill(uint8_t(n));
    // Going backwards lets an earlier form overwrite a later one, so each entry ends at the first
    // form that can match. For datagrams the empty prefix at 15 first fills the whole table; then
    // 0xff is set to 14, 13 and finally 1. An empty prefix in the middle would likewise overwrite
    // all entries set by the forms after it.
    for (size_t at = n; at-- > 0;) {
        const std::string_view prefix = walk.steps[at].form->prefix;
        if (prefix.empty()) {
            walk.start.fill(uint8_t(at));
            walk.startEmpty = uint8_t(at);
        } else {
            walk.start[uint8_t(prefix[0])] = uint8_t(at);
        }
    }
    return walk;
}

constexpr auto kDatagramForms = GatherForms<Datagram>();
constexpr auto kConnectionlessForms = GatherForms<Connectionless>();
// A form placed behind the empty prefix would be out of reach, so a family added after Ventrilo
// with a datagram form stops the build here. The connectionless list has no such last form, and
// its lookup can fail.
static_assert(kDatagramForms.steps.back().form->prefix.empty(), "the datagram walk ends in a form that takes anything");

// Places each request at the index of its row constant, so the order of requests within a family
// is free. A row named twice would keep the later request and one left out would stay blank;
// EachRequestOnce rules out both.
constexpr std::array<QueryPacketRow, QP_COUNT> GatherRequests() {
    std::array<QueryPacketRow, QP_COUNT> rows{};
    for (const QueryFamily& family : g_QueryFamilies)
        for (const QueryRequest& request : family.requests) rows[request.row] = {request.bytes, request.builder};
    return rows;
}

constexpr bool EachRequestOnce() {
    int seen[QP_COUNT] = {};
    for (const QueryFamily& family : g_QueryFamilies)
        for (const QueryRequest& request : family.requests) ++seen[request.row];
    for (int count : seen)
        if (count != 1) return false;
    return true;
}
static_assert(EachRequestOnce(), "every request row belongs to exactly one family");

constexpr std::array<int, kQueryFamilyCount> GatherDefaultGames() {
    std::array<int, kQueryFamilyCount> games{};
    for (const QueryFamily& family : g_QueryFamilies) games[size_t(family.family)] = family.defaultGame;
    return games;
}

}  // namespace

// Both tables are computed at compile time, so they are ready before any initialiser that runs at
// startup.
constexpr std::array<QueryPacketRow, QP_COUNT> g_QueryPackets = GatherRequests();
constexpr std::array<int, kQueryFamilyCount> g_FamilyDefaultGames = GatherDefaultGames();

const AnswerForm* FindDatagramForm(std::string_view bytes) { return kDatagramForms.Find(bytes); }
// The prefixes of this list leave out the four 0xff bytes, so bytes must begin after them. The
// result is null when no form matches, as for an empty text.
const AnswerForm* FindConnectionlessForm(std::string_view bytes) { return kConnectionlessForms.Find(bytes); }
