#include "query/ServerQuery.h"

#include "foundation/data/ByteReader.h"
#include "foundation/text/Str.h"
#include "query/AnswerRecognition.h"
#include "query/PendingAnswers.h"

using namespace std::string_view_literals;

CServerQuery::CServerQuery(const CEndpoint& from, CPendingAnswers* pending)
    : address(from), forwardedBy(kIpNone, 0), pendingAnswers(pending) {}

CServerQuery::~CServerQuery() = default;

bool CServerQuery::OnPrintAnswer(std::string) { return false; }
bool CServerQuery::OnLogAnswer(const std::string&, bool) { return false; }
bool CServerQuery::OnRconChallenge(std::string_view) { return true; }
bool CServerQuery::OnRejectAnswer(std::string_view) { return true; }
bool CServerQuery::MayReplyTo(const CEndpoint&) const { return false; }

void CServerQuery::Log(std::string_view message) {
    std::string text(message);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = '?';
    WriteLog(text);
}

void CServerQuery::SendReply(std::string bytes, const CEndpoint& destination) {
    if (MayReplyTo(destination)) SendPacket(std::move(bytes), destination);
}

void CServerQuery::BindState(CServerState& state, CServerEntry* serverEntry) {
    entry = serverEntry;
    stateRules = &state.rules;
    stateInfoValues = &state.infoRules;
    statePlayers = &state.players;
    stateLimits = &state.limits;
    stateInfo = &state.info;
    stateGame = state.GetGameKind();
}

namespace {

template <class T>
const T& OwnOrBound(bool own, const T& mine, const T* bound) {
    static const T none{};
    if (own) return mine;
    return bound ? *bound : none;
}

}  // namespace

const CRuleList& CServerQuery::GetRules() const { return OwnOrBound(flags & QF_RULES, rules, stateRules); }
const CRuleList& CServerQuery::GetInfoValues() const {
    return OwnOrBound(flags & QF_INFO_VALUES, infoValues, stateInfoValues);
}
const CPlayerList& CServerQuery::GetPlayers() const { return OwnOrBound(flags & QF_PLAYERS, players, statePlayers); }
const CServerLimits& CServerQuery::GetLimits() const { return OwnOrBound(flags & QF_LIMITS, limits, stateLimits); }
const CServerInfo& CServerQuery::GetInfo() const { return OwnOrBound(flags & QF_INFO, info, stateInfo); }

std::string CServerQuery::ReadNulString(std::string_view buffer, size_t& offset) {
    ByteReader in(buffer);
    if (offset >= buffer.size() || !in.Seek(offset)) {
        offset = buffer.size();
        return {};
    }
    std::string text(in.NulText());
    offset = in.Position();
    return text;
}

bool HasGameSpyQueryId(std::string_view d) {
    // \key\value\key\value...: every other field is a key.
    size_t pos = d.starts_with('\\') ? 1 : 0;
    bool isKey = true;
    while (pos <= d.size()) {
        size_t end = d.find('\\', pos);
        std::string_view field = d.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (isKey && field == "queryid"sv) return true;
        if (end == std::string_view::npos) break;
        isKey = !isKey;
        pos = end + 1;
    }
    return false;
}

bool CServerQuery::ParseVentriloOrNothing(std::string_view datagram) {
    bool recognised = false;
    bool used = Query_Ventrilo(datagram, recognised);
    return recognised && used;
}

bool CServerQuery::ParseAnswer(std::string_view datagram) {
    const AnswerMatch match = RecogniseAnswer(datagram);
    const std::string_view rest = datagram.substr(match.offset);
    switch (match.kind) {
        case AnswerKind::Forwarded: return ParseForwardedAnswer(datagram);
        case AnswerKind::GameSpy:
            if (Query_GS(std::string(datagram))) return true;
            // A Ventrilo answer can begin with '\' too; a GameSpy answer
            // always carries its query id.
            if (HasGameSpyQueryId(datagram)) return false;
            return ParseVentriloOrNothing(datagram);
        case AnswerKind::Savage: return Query_Savage(rest);
        case AnswerKind::GameSpy2: return Query_GS2(rest);
        case AnswerKind::GameSpy2Challenge: return Query_GS2Challenge(rest);
        case AnswerKind::Unreal2: return Query_UT2(rest);
        case AnswerKind::HalfLifeSplit: return Query_HLSplit(rest);
        case AnswerKind::Connectionless: return ParseConnectionless(rest);
        case AnswerKind::Tribes2Info: return Query_Tribes2Info(rest);
        case AnswerKind::Tribes2Status: return Query_Tribes2Status(rest);
        case AnswerKind::Doom3Info: return Query_D3(rest);
        case AnswerKind::Doom3Print: return Query_D3Print(rest);
        default: return ParseVentriloOrNothing(datagram);
    }
}

bool CServerQuery::ParseConnectionless(std::string_view bytes) {
    const AnswerMatch match = RecogniseConnectionless(bytes);
    const std::string_view rest = bytes.substr(std::min(match.offset, bytes.size()));
    switch (match.kind) {
        case AnswerKind::MoHAA: return Query_MoHAA(rest);
        case AnswerKind::Reject: return OnRejectAnswer(rest);
        case AnswerKind::HLChallenge: return Query_HLChallenge(rest);
        case AnswerKind::HLPlayers: return Query_HLPlayers(rest);
        case AnswerKind::HLRules: return Query_HLRules(rest);
        case AnswerKind::HL2Info: return Query_HL2Info(rest);
        case AnswerKind::HLInfo: return Query_HLInfo(rest);
        case AnswerKind::HLPrint: return Query_HLPrint(rest);
        case AnswerKind::HL2Log: return Query_HL2Log(rest);
        case AnswerKind::RconChallenge: return OnRconChallenge(rest);
        case AnswerKind::Quake2Status: return Query_Q2(rest, match.form);
        case AnswerKind::Ack: flags |= QF_ANSWERED; return true;
        case AnswerKind::QuakePrint: return Query_QuakePrint(rest);
        case AnswerKind::Quake3Status: return Query_Q3(rest, PF_Q3STATUS);
        case AnswerKind::Quake3Info: return Query_Q3(rest, PF_Q3INFO);
        case AnswerKind::LogModStatus: return Query_LogModStatus(rest);
        case AnswerKind::OGP: return Query_OGP(rest);
        default: return false;
    }
}

bool CServerQuery::ParseForwardedAnswer(std::string_view datagram) {
    constexpr size_t kTextStart = 7;  // after "LOGFWD "
    if (datagram.size() <= kTextStart || forwardDepth_ >= kMaxForwardDepth) return false;
    const size_t nul = datagram.find('\0', kTextStart);
    if (nul == std::string_view::npos) return false;
    const std::string_view text = datagram.substr(kTextStart, nul - kTextStart);
    if (text.starts_with("-:"sv)) {
        // Only the port: the address stays that of the sender.
        address.port = static_cast<uint16_t>(CStr(text.substr(2)).ToInt());
    } else {
        // Numeric addresses only: a datagram must never make us look a name up.
        CEndpoint named;
        if (!named.ParseNumeric(text, 0)) return false;
        if (named.ip != address.ip && forwardedBy.ip == kIpNone) forwardedBy = address;
        address = named;
    }
    if (!address.IsValid()) return false;
    ++forwardDepth_;
    const bool used = ParseAnswer(datagram.substr(nul + 1));
    --forwardDepth_;
    return used;
}

bool CServerQuery::Query_HLChallenge(std::string_view bytes) {
    if (bytes.size() != 4) return false;
    ByteReader in(bytes);
    challenge = in.I32LE();
    parseFamily = PF_HL;
    flags |= QF_CHALLENGE;
    return true;
}

bool CServerQuery::Query_HLPrint(std::string_view bytes) {
    ByteReader in(bytes);
    std::string text(in.NulText());
    if (text == "You have been banned from this server.\n"sv || text == "Banned by server\n"sv) {
        flags |= QF_BANNED;
        return true;
    }
    return OnLogAnswer(text, false);
}

bool CServerQuery::Query_HL2Log(std::string_view bytes) {
    ByteReader in(bytes);
    return OnLogAnswer(std::string(in.NulText()), true);
}

bool CServerQuery::Query_HLSplit(std::string_view bytes) {
    if (!pendingAnswers) return false;
    PendingAnswerKey key;
    std::optional<std::string> whole = pendingAnswers->AddSplitPart(address, bytes, key);
    if (!whole) return false;
    const bool used = whole->starts_with("\xff\xff\xff\xff"sv) && ParseConnectionless(std::string_view(*whole).substr(4));
    // The controller parses this datagram again once the object is bound,
    // and must find the set complete again.
    if (used && (flags & QF_NEEDS_BINDING) && !entry) return true;
    pendingAnswers->splitAnswers.Erase(key);
    return used;
}
