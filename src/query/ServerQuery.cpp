/*
 * Picks the parser for a received datagram by its form, unwraps forwarded and split answers on the
 * way, and handles a few small Half-Life answers itself. Parsers fill the object's own fields and
 * set flags for what they filled; the getters return such a part, or else that of the server state
 * bound by BindState. An unwrapped or reassembled answer goes through the form lookup again, so
 * the same parsers serve it.
 */
#include "query/ServerQuery.h"

#include "foundation/data/ByteReader.h"
#include "foundation/text/Str.h"
#include "query/PendingAnswers.h"
#include "query/QueryFamilies.h"

using namespace std::string_view_literals;

CServerQuery::CServerQuery(const CEndpoint& from, CPendingAnswers* pending)
    : address(from), forwardedBy(kIpNone, 0), pendingAnswers(pending) {}

CServerQuery::~CServerQuery() = default;

// These defaults store nothing: console and log text count as unused, challenges and rejects as
// used, and SendReply drops its packet until a subclass overrides MayReplyTo.
bool CServerQuery::OnPrintAnswer(std::string) { return false; }
bool CServerQuery::OnLogAnswer(const std::string&, bool) { return false; }
bool CServerQuery::OnRconChallenge(std::string_view) { return true; }
bool CServerQuery::OnRejectAnswer(std::string_view) { return true; }
bool CServerQuery::MayReplyTo(const CEndpoint&) const { return false; }
bool CServerQuery::TrustForwarded() const { return true; }

// The cast to unsigned keeps bytes from 0x80 up, such as UTF-8 text, which a signed char would
// make negative and so less than 0x20.
void CServerQuery::Log(std::string_view message) {
    std::string text(message);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = '?';
    WriteLog(text);
}

void CServerQuery::SendReply(std::string bytes, const CEndpoint& destination) {
    if (MayReplyTo(destination)) SendPacket(std::move(bytes), destination);
}

// Keeps pointers into the state, so it must outlive their use here; the game kind is copied, so a
// later change of it needs a new call.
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

// The flag decides, not the content: an answer with an empty rule list still hides the bound
// server's rules. The result is a reference, so the fallback is a static object that outlives the
// call.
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
size_t CServerQuery::GetPlayerCount() const {
    if (flags & QF_PLAYERS) return players.size();
    return statePlayers ? statePlayers->size() : 0;
}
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
        // In \a\queryid\queryid\1 the first queryid is the value of a and is passed over; the
        // second stands in a key's place and matches.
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
    const AnswerForm* form = FindAnswerForm(AnswerLayer::Datagram, datagram);
    return form && form->parse(*this, datagram.substr(form->offset), form->form);
}

bool CServerQuery::ParseConnectionless(std::string_view bytes) {
    const AnswerForm* form = FindAnswerForm(AnswerLayer::Connectionless, bytes);
    return form && form->parse(*this, bytes.substr(form->offset), form->form);
}

bool CServerQuery::ParseForwardedAnswer(std::string_view datagram) {
    constexpr size_t kTextStart = 7;  // after "LOGFWD "
    // Depths 0 and 1 pass, so a wrapper inside a wrapper is read and a third level is refused;
    // this bounds the recursion through ParseAnswer.
    if (datagram.size() <= kTextStart || forwardDepth_ >= kMaxForwardDepth) return false;
    const size_t nul = datagram.find('\0', kTextStart);
    if (nul == std::string_view::npos) return false;
    const std::string_view text = datagram.substr(kTextStart, nul - kTextStart);
    const CEndpoint sender = address;
    if (text.starts_with("-:"sv)) {
        // Only the port: the address stays that of the sender.
        address.port = static_cast<uint16_t>(CStr(text.substr(2)).ToInt());
    } else {
        // Numeric addresses only: a datagram must never make us look a name up.
        CEndpoint named;
        if (!named.ParseNumeric(text, 0)) return false;
        address = named;
    }
    if (!address.IsValid()) return false;
    // The sender of the outermost wrapper forwards, whatever it names: a
    // wrapper from another port of the same host is no answer of the server.
    if (forwardedBy.ip == kIpNone) forwardedBy = sender;
    if (!TrustForwarded()) return false;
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

// The ban texts must match whole, line break included; other text goes to OnLogAnswer, whose
// result decides whether the datagram counts as used.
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
    // The reassembled answer must begin with the four ff bytes itself; they are cut off because
    // ParseConnectionless expects what follows them.
    const bool used = whole->starts_with("\xff\xff\xff\xff"sv) && ParseConnectionless(std::string_view(*whole).substr(4));
    // The controller parses this datagram again once the object is bound,
    // and must find the set complete again.
    if (used && (flags & QF_NEEDS_BINDING) && !entry) return true;
    // Reached also when no parser used the whole answer, so such a set does not stay in the table.
    pendingAnswers->splitAnswers.Erase(key);
    return used;
}
