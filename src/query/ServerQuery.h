#pragma once
// CServerQuery turns one received datagram into what a game server said about
// itself: information, players, rules, limits, a challenge, or a text for the
// remote console. ParseAnswer recognises the protocol family by the first
// bytes (the answer forms of g_QueryFamilies) and hands the rest to that
// form's parser, which fills the object's own fields and flags. A subclass
// binds the object to a listed server's state (so a later step can read what
// an earlier answer left there) and supplies the hooks through which results
// leave the object.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/lang/ConfigValue.h"
#include "model/ServerRecords.h"
#include "model/ServerState.h"
#include "foundation/net/Endpoint.h"

class CServerEntry;
class CPendingAnswers;
struct GameSignature;

// What one answer carried.
enum QueryFlags : uint32_t {
    QF_NEEDS_BINDING = 0x0001,    // parse again once bound to the server
    QF_RULES = 0x0002,            // rules holds this answer's rules
    QF_INFO_VALUES = 0x0004,      // infoValues is valid
    QF_PLAYERS = 0x0008,          // players is valid
    QF_PLAYERS_PARTIAL = 0x0010,  // players is merged into the server's list
    QF_INFO = 0x0020,             // info is valid
    QF_GAME_PORT = 0x0040,        // gamePort is valid
    QF_ANSWERED = 0x0080,         // the server answered: a ping sample
    QF_GAME = 0x0200,             // game is valid
    QF_LIMITS = 0x0400,           // limits is valid
    QF_CHALLENGE = 0x0800,        // challenge is valid
    QF_BANNED = 0x1000,           // the server said this client is banned
};

// Which rule interpretation applies; also the kind part of the keys of the
// split-answer table.
enum QueryParseFamily : int {
    PF_NONE = 0,
    PF_GS = 1,       // GameSpy 1
    PF_GS2 = 2,      // GameSpy 2 and 3
    PF_UT2 = 3,      // Unreal Engine 2 native
    PF_HL = 4,       // Half-Life and Source
    PF_Q2 = 5,       // Quake 2 and QuakeWorld
    PF_Q3INFO = 6,
    PF_Q3STATUS = 7,
    PF_TRIBES2 = 8,
    PF_SAVAGE = 9,
    PF_D3 = 10,      // id Tech 4
    PF_OGP = 11,
    PF_VENTRILO = 12,
};
inline constexpr int kQueryFamilyCount = PF_VENTRILO + 1;

class CServerQuery {
public:
    // pending: the collections of answers that come in several datagrams;
    // without them such answers are refused.
    explicit CServerQuery(const CEndpoint& address, CPendingAnswers* pending = nullptr);
    virtual ~CServerQuery();
    CServerQuery(const CServerQuery&) = delete;
    CServerQuery& operator=(const CServerQuery&) = delete;

    // --- the answer's hooks; the base implements the first four neutrally ---
    // A console text for the remote console.
    virtual bool OnPrintAnswer(std::string text);
    // A server log line (sourceForm: the Source 'R' form).
    virtual bool OnLogAnswer(const std::string& text, bool sourceForm);
    virtual bool OnRconChallenge(std::string_view bytes);
    virtual bool OnRejectAnswer(std::string_view bytes);
    // Interprets and stores the result.
    virtual void OnQueryFinished() = 0;
    // One datagram out. Parsers go through SendReply, never here directly.
    virtual void SendPacket(std::string bytes, const CEndpoint& destination) = 0;
    // One diagnostic line. Parsers go through Log, never here directly.
    virtual void WriteLog(const std::string& message) = 0;
    // Whether a parser may answer this address: only a listed server queried
    // moments ago, never while replaying captured traffic. The base allows
    // nothing.
    virtual bool MayReplyTo(const CEndpoint& destination) const;
    // Whether the answer a "LOGFWD " datagram wraps may be taken for the
    // address it named (address now; forwardedBy the real sender). Asked
    // before the wrapped answer is parsed, so an untrusted one reaches no
    // collection of answers. The base takes all.
    virtual bool TrustForwarded() const;

    // --- recognition and the small answers of this class ---
    // One datagram; true when a parser used it.
    bool ParseAnswer(std::string_view datagram);
    // The bytes after ff ff ff ff (also a reassembled split answer).
    bool ParseConnectionless(std::string_view bytes);
    // "LOGFWD " + numeric address text + NUL + the wrapped datagram.
    bool ParseForwardedAnswer(std::string_view datagram);
    bool Query_HLChallenge(std::string_view bytes);
    bool Query_HLPrint(std::string_view bytes);
    bool Query_HL2Log(std::string_view bytes);

    // The text from offset up to the next zero byte or the end, whichever
    // comes first; offset moves past the zero byte. An offset at or past the
    // end gives empty text and is left at the end.
    static std::string ReadNulString(std::string_view buffer, size_t& offset);

    // --- the family parsers: the bytes after the prefix that identified them ---
    bool Query_GS(std::string datagram);
    bool Query_Savage(std::string_view bytes);
    bool Query_GS2(std::string_view bytes);
    bool Query_GS2Challenge(std::string_view bytes);
    bool Query_UT2(std::string_view datagram);
    bool Query_HLSplit(std::string_view bytes);
    bool Query_Tribes2Info(std::string_view bytes);
    bool Query_Tribes2Status(std::string_view bytes);
    bool Query_D3(std::string_view bytes);
    bool Query_D3Print(std::string_view bytes);
    // recognised: whether the bytes passed the header checks.
    bool Query_Ventrilo(std::string_view datagram, bool& recognised);
    // Query_Ventrilo; false also when the bytes fail its header checks.
    bool ParseVentriloOrNothing(std::string_view datagram);
    // A whole Ventrilo text; only an answer (command 3) carries rules.
    bool ParseVentriloText(std::string_view text, int command);
    bool Query_MoHAA(std::string_view bytes);
    bool Query_HLPlayers(std::string_view bytes);
    bool Query_HLRules(std::string_view bytes);
    bool Query_HL2Info(std::string_view bytes);
    bool Query_HLInfo(std::string_view bytes);
    bool Query_Q2(std::string_view bytes, int form);
    bool Query_QuakePrint(std::string_view bytes);
    bool Query_Q3(std::string_view bytes, QueryParseFamily family);
    bool Query_LogModStatus(std::string_view bytes);
    bool Query_OGP(std::string_view bytes);

    // --- what the GameSpy generations share, and the GameSpy 3 steps ---
    // 0: not a per-player key; kGsCurrentPlayerKey: a per-player key of the
    // player of the previous numbered key; else where the '_' before the
    // player number stands.
    static int Query_GS_SplitKey(std::string_view key, bool inRuleSection);
    static constexpr int kGsCurrentPlayerKey = 255;
    // One per-player value into the record; false (and a log line) for a key
    // it does not know.
    bool Query_GS_PlayerKey(CPlayerInfo& player, std::string_view key, std::string_view value);
    // The game port and the game from the rules; defaultGame when nothing
    // identifies it.
    bool Query_GS_Info(int defaultGame);
    // One GameSpy 3 datagram after "splitnum" and its zero byte.
    bool Query_GS2ExSplit(std::string_view bytes);
    // A complete GameSpy 3 answer, its payloads in packet order.
    bool Query_GS2Ex(const std::vector<std::string>& parts);

    // --- after parsing ---
    // The first signature of the answer's family whose rule names the
    // answer's own rules all hold; null when none. The caller applies it.
    const GameSignature* DetectGame() const;
    // Settles the game (the family's default for a server of no game yet; a
    // listed game that cannot be detected over a protocol row), then runs
    // the family's rule interpretation.
    void Apply_Parse();
    // Appends the add-ons the game's definitions find in the rules; with a
    // mutator rule name, every value of such rules is an add-on too.
    void DetectAddOns(const char* mutatorRule = nullptr);
    // Adds the rules "{name=value}" groups of a contact text name (a '\'
    // escapes the next character), each replacing a rule of that name.
    void ExpandContactRules(std::string_view text);

    // The rule interpretations of the families.
    void Apply_Parse_GS();
    void Apply_Parse_UT2();
    void Apply_Parse_HL();
    void Apply_Parse_Q3();
    void Apply_Parse_Tribes2();
    void Apply_Parse_Savage();
    void Apply_Parse_D3();
    void Apply_Parse_Ventrilo();

    // --- binding ---
    // Points the bound fields at a server's state (and its entry, if any).
    void BindState(CServerState& state, CServerEntry* serverEntry = nullptr);

    // --- the result, own when its flag is set, else the bound state's; empty
    // (or 0) when neither ---
    const CRuleList& GetRules() const;
    const CRuleList& GetInfoValues() const;
    size_t GetPlayerCount() const;
    const CServerLimits& GetLimits() const;
    const CServerInfo& GetInfo() const;
    int GetGame() const { return (flags & QF_GAME) ? game : stateGame; }

    // --- fields ---
    CEndpoint address;  // where the answer came from; a forwarded answer rewrites it
    CServerEntry* entry = nullptr;
    CRuleList* stateRules = nullptr;
    CRuleList* stateInfoValues = nullptr;
    CPlayerStore* statePlayers = nullptr;
    CServerLimits* stateLimits = nullptr;
    CServerInfo* stateInfo = nullptr;
    int stateGame = 0;  // 0: the game "?", not yet identified
    CRuleList rules;
    CRuleList infoValues;  // name/value pairs of an information answer, apart from the rules
    CPlayerList players;
    CServerLimits limits;
    CServerInfo info;
    uint16_t gamePort = 0;  // 0: the port that answered
    int game = 0;
    int32_t challenge = 0;  // as the 4 bytes arrived
    CConfigValue queryConfig;
    uint32_t flags = 0;
    QueryParseFamily parseFamily = PF_NONE;
    // The real sender of a forwarded answer (kIpNone when the datagram came
    // unwrapped); the answer is trusted only when this is the server's
    // log-forwarding address, or without one a port of the server's own.
    CEndpoint forwardedBy;

    CPendingAnswers* pendingAnswers = nullptr;

    // How many "LOGFWD " wrappers may nest.
    static constexpr int kMaxForwardDepth = 2;
    // How many rules the limits of a Quake 3 answer are read from.
    static constexpr size_t kQ3LimitRules = 9;

protected:
    // Writes the message with control bytes replaced, so that datagram text
    // cannot forge log lines.
    void Log(std::string_view message);
    // Sends a reply datagram when MayReplyTo allows the destination.
    void SendReply(std::string bytes, const CEndpoint& destination);

private:
    // The game of a Quake 3 answer from its version text or game folder.
    void IdentifyQ3Game(std::string_view version);
    // Takes the game and flag choices of DetectGame; false when it finds none.
    bool ApplyDetectedGame();
    // The entry of a "Version" map of the query configuration whose key and
    // a blank begin the version text: its game, version text, folder change
    // and server choices. False when no key matches.
    bool ApplyVersionMap(const CConfigValue& versions, std::string_view version);
    int forwardDepth_ = 0;
    // Where the limit rules stood when a Quake 3 parse walked the rules, for
    // the interpretation after it; valid while rules.Edits() stays
    // q3LimitRulesEdits_.
    int q3LimitRules_[kQ3LimitRules] = {};
    uint32_t q3LimitRulesEdits_ = 0;
    bool q3LimitRulesKnown_ = false;
    // An OGP server's request for a new query was answered.
    bool newQueryEchoed_ = false;
};

// Whether a GameSpy key/value text has a "queryid" pair; a text without one
// may be another protocol that happens to begin with '\'.
bool HasGameSpyQueryId(std::string_view datagram);
