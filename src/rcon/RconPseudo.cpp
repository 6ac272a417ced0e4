// Pseudo-commands: the generic commands («/kick Bob», «/ban 1.2.3.4 30») put
// into each game's words through the command templates of its dialect, the
// command scripts of the configs folder («/exec maps.cfg»), and the help and
// completion listings of the generic commands.
//
// Arguments often come from server answers (player names) and end up inside
// commands, so the template is split into its commands before anything is
// put in, and an argument that could end a command early or start another
// is refused rather than sent.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/games/GameDef.h"
#include "model/LogLine.h"
#include "model/ServerChange.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "foundation/files/FileIO.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "rcon/RconFlow.h"
#include "rcon/RconPseudo.h"
#include "rcon/RconQuery.h"

namespace {

// Ban times above this many game units would overflow the servers' own
// integer reading.
constexpr int64_t kMaxBanUnits = INT32_MAX;

bool HasControl(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    return false;
}

bool HasQuoteOrSemicolon(std::string_view text) { return text.find_first_of("\";") != std::string_view::npos; }

bool Contains(std::string_view text, std::string_view placeholder) {
    return text.find(placeholder) != std::string_view::npos;
}

struct Substitution {
    std::string_view placeholder;
    std::string value;
    bool guarded = false;  // '"' and ';' refused wherever it goes
};

// NeedsPlayers: the template takes a player's slot or id, which only the
// server's RCON status gives, and the player list has none for the name yet.
enum class Refusal { None, Silent, Unsafe, BanTime, NeedsPlayers };

// The ban time in the game's units: minutes times the dialect's multiplier,
// in 64 bits; the permanent word for none or 0; nothing for a negative,
// non-numeric or too large time.
std::optional<std::string> BanTimeText(const RconDataDef& dialect, const std::vector<std::string>& args) {
    const std::string permanent = dialect.PermBanTime ? dialect.PermBanTime : "";
    if (args.size() < 2) return permanent;
    const std::string& text = args[1];
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t minutes = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        minutes = minutes * 10 + (c - '0');
    }
    const int64_t multiplier = dialect.BanTimeMult;
    if (minutes != 0 && multiplier < 0) return std::nullopt;
    if (multiplier > 0 && minutes > kMaxBanUnits / multiplier) return std::nullopt;
    const int64_t units = minutes * multiplier;
    if (units == 0) return permanent;
    return std::to_string(units);
}

// Puts the arguments into the template's placeholders; the pieces are the
// template's lines, split before anything was put in.
Refusal Expand(const CServerState& state, const RconDataDef& dialect, std::string_view text,
               const std::vector<std::string>& args, std::vector<std::string>& pieces) {
    for (const std::string& arg : args)
        if (HasControl(arg)) return Refusal::Unsafe;
    std::vector<Substitution> subs;
    if (args.size() == 1 && Contains(text, "<ARG>")) {
        subs.push_back({"<ARG>", args[0]});
    } else if (!args.empty()) {
        if (Contains(text, "<BAN>")) {
            subs.push_back({"<BAN>", args[0], true});
            if (Contains(text, "<BANTIME>")) {
                std::optional<std::string> time = BanTimeText(dialect, args);
                if (!time) return Refusal::BanTime;
                subs.push_back({"<BANTIME>", *time});
            }
        } else if (Contains(text, "<PLAYERNAME>")) {
            subs.push_back({"<PLAYERNAME>", args[0], true});
        } else if (Contains(text, "<PLAYERID>") || Contains(text, "<PLAYERSLOT>")) {
            const bool byId = Contains(text, "<PLAYERID>");
            const int p = state.players.FindByName(args[0]);
            if (p < 0) return Refusal::NeedsPlayers;
            const CPlayerInfo& player = state.players[size_t(p)];
            if (byId ? player.userId == 0 : player.slot == 255) return Refusal::NeedsPlayers;
            if (byId)
                subs.push_back({"<PLAYERID>", std::to_string(player.userId)});
            else
                subs.push_back({"<PLAYERSLOT>", std::to_string(unsigned(player.slot))});
        } else {
            return Refusal::Silent;
        }
    }

    pieces.clear();
    SplitString(pieces, text, "\n");
    // One pass over each line: what went in is never searched again, and
    // quotes are counted in the template alone.
    for (std::string& piece : pieces) {
        std::string out;
        size_t quotes = 0;
        for (size_t i = 0; i < piece.size();) {
            const Substitution* hit = nullptr;
            for (const Substitution& sub : subs)
                if (std::string_view(piece).substr(i).starts_with(sub.placeholder)) {
                    hit = &sub;
                    break;
                }
            if (!hit) {
                quotes += piece[i] == '"';
                out += piece[i++];
                continue;
            }
            if ((hit->guarded || quotes % 2 == 1) && HasQuoteOrSemicolon(hit->value)) return Refusal::Unsafe;
            out += hit->value;
            i += hit->placeholder.size();
        }
        // What an argument put at the start never makes a pseudo-command.
        if (!piece.starts_with('/') && out.starts_with('/')) out.insert(0, "//");
        piece = std::move(out);
    }
    return Refusal::None;
}

// A plain file name: no folder part, no way out of the configs folder.
bool IsPlainFileName(std::string_view name) {
    return !name.empty() && name.find_first_of("/\\") == std::string_view::npos &&
           name.find("..") == std::string_view::npos && name != "." && !HasControl(name);
}

// The echo of a help request; the value given to a password command is hidden.
std::string EchoText(std::string_view command, const std::string& name, size_t argCount) {
    if (argCount > 0 && (EqualsNoCase(name, "connectpassword") || EqualsNoCase(name, "rconpassword")))
        return name + " ***";
    return std::string(command);
}

}  // namespace

std::string RconPseudoCommandText(const CServerState& state, std::string_view command) {
    const CGameDef* game = state.GetGameDef();
    if (!game || !game->RconData || !command.starts_with('/') || command.starts_with("//")) return {};
    CStrVector words;
    words.ParseCommandLine(command.substr(1), true);
    if (words.empty()) return {};
    const std::vector<std::string> args(words.begin() + 1, words.end());
    for (const RconCommandInfo& r : RconCommandRows()) {
        if (!EqualsNoCase(r.Name, words[0]) || size_t(r.ArgumentCount) != args.size()) continue;
        // Bans and ban listings choose among several of the game's commands.
        if (r.Id == RconCommandId::Ban || r.Id == RconCommandId::RemoveBan || r.Id == RconCommandId::ListBans) return {};
        const char* text = game->GetRconCommandText(r.Id);
        std::vector<std::string> pieces;
        if (!text || Expand(state, *game->RconData, text, args, pieces) != Refusal::None) return {};
        std::string joined;
        for (const std::string& piece : pieces) {
            // «//text» goes out as «text»; a «/name» line is a generic command again.
            const std::string_view line = std::string_view(piece).starts_with("//") ? std::string_view(piece).substr(2) : piece;
            (joined += joined.empty() ? "" : "; ") += line;
        }
        return joined;
    }
    return {};
}

void CRconFlow::AddConsoleLine(IRconQuery& query, std::string text, int commandState, int origin) {
    CServerState& state = query.BoundState();
    CServerLogLine line(state.Context().Now(), RLK_REPLY, std::move(text), commandState, origin & kLineOriginMask);
    state.Rcon().AddLine(line, false);
    if (CServerEntry* entry = query.BoundEntry()) query.UpdateServer(*entry, kServerChangeRconText);
}

RconSendResult CRconFlow::ExecRconConfig(IRconQuery& query, std::string_view command, int origin, bool force) {
    CServerState& state = query.BoundState();
    const CGameDef* game = state.GetGameDef();
    if (!game || !game->RconData) return RCON_FAILED;
    if (pseudoStopped_) return RCON_NOT_SENT;
    if (pseudoDepth_ >= kMaxPseudoDepth) {
        pseudoStopped_ = true;
        AddNoteText(query, CStringEx::FormatTranslated(IDS_ERROR_RCONNESTING, kMaxPseudoDepth));
        return RCON_NOT_SENT;
    }
    struct Depth {
        CRconFlow& flow;
        explicit Depth(CRconFlow& f) : flow(f) { ++flow.pseudoDepth_; }
        ~Depth() {
            if (--flow.pseudoDepth_ == 0) flow.pseudoStopped_ = false;
        }
    } depth(*this);

    const bool completion = command.ends_with('\t');
    CStrVector words;
    words.ParseCommandLine(command, true);
    const std::string name = words.empty() ? std::string() : words[0];
    const std::vector<std::string> args(words.empty() ? words.end() : words.begin() + 1, words.end());

    const RconCommandInfo* row = nullptr;
    bool nameKnown = false;
    for (const RconCommandInfo& r : RconCommandRows()) {
        if (!EqualsNoCase(r.Name, name)) continue;
        nameKnown = true;
        if (size_t(r.ArgumentCount) == args.size()) {
            row = &r;
            break;
        }
    }

    if (row && !completion) {
        RconCommandId id = row->Id;
        if (id == RconCommandId::Ban || id == RconCommandId::RemoveBan) {
            const bool address = args[0].find('.') != std::string::npos;
            if (id == RconCommandId::Ban)
                id = address ? RconCommandId::BanIp : RconCommandId::BanId;
            else
                id = address ? RconCommandId::RemoveBanIp : RconCommandId::RemoveBanId;
        } else if (id == RconCommandId::ListBans) {
            if (const char* ids = game->GetRconCommandText(RconCommandId::ListIdBans)) {
                std::vector<std::string> pieces;
                SplitString(pieces, ids, "\n");
                SendPieces(query, pieces, origin, force);
                if (pseudoStopped_) return RCON_NOT_SENT;
            }
            id = RconCommandId::ListIpBans;
        }
        const char* text = game->GetRconCommandText(id);
        if (!text) {
            AddNoteText(query, CStringEx::FormatTranslated(IDS_ERROR_COMMANDNOTSUPPORTED, ("/" + name).c_str()));
            return RCON_NOT_SENT;
        }
        std::vector<std::string> pieces;
        switch (Expand(state, *game->RconData, text, args, pieces)) {
            case Refusal::None:
                return SendPieces(query, pieces, origin, force);
            case Refusal::Silent:
                return RCON_NOT_SENT;
            case Refusal::NeedsPlayers:
                if (retryingAwaited_) return RCON_NOT_SENT;
                AwaitPlayers(query, command, origin);  // taken over: never queued by the caller
                return RCON_SENT;
            case Refusal::Unsafe:
                AddNoteText(query, CStringEx::FormatTranslated(IDS_ERROR_UNSAFEARGUMENT, ("/" + name).c_str()));
                return RCON_NOT_SENT;
            case Refusal::BanTime: {
                const int largest = int(kMaxBanUnits / std::max<int32_t>(game->RconData->BanTimeMult, 1));
                AddNoteText(query, CStringEx::FormatTranslated(IDS_ERROR_BANTIME, args[1].c_str(), largest));
                return RCON_NOT_SENT;
            }
        }
        return RCON_NOT_SENT;
    }

    if (name == "exec") {
        std::string shown(command);
        if (args.size() == 1)
            RunScript(query, args[0], shown);
        else
            shown += "\n/exec <file>\n";
        // Shown after the lines the script's commands added.
        AddConsoleLine(query, std::move(shown), kStateNone, 0);
        return pseudoStopped_ ? RCON_NOT_SENT : RCON_SENT;
    }

    AddConsoleLine(query, EchoText(command, name, args.size()), kStateWaiting, origin);
    std::string listing;
    for (const RconCommandInfo& r : RconCommandRows()) {
        if (!r.Arguments) continue;
        const bool listed = completion ? CStringEx::FindNoCase(r.Name, name) >= 0
                                       : !nameKnown || EqualsNoCase(r.Name, name);
        if (listed) ((((listing += '/') += r.Name) += ' ') += r.Arguments) += '\n';
    }
    AddConsoleLine(query, std::move(listing), kStateNone, 0);
    return RCON_SENT;
}

RconSendResult CRconFlow::SendPieces(IRconQuery& query, const std::vector<std::string>& pieces, int origin,
                                     bool force) {
    RconSendResult result = RCON_NOT_SENT;
    for (const std::string& piece : pieces) {
        result = SendRcon(query, piece, origin, force);
        if (result == RCON_FAILED) return result;
        if (pseudoStopped_) return RCON_NOT_SENT;
    }
    return result;
}

bool CRconFlow::RunScript(IRconQuery& query, std::string_view fileName, std::string& shown) {
    if (!IsPlainFileName(fileName)) {
        shown += "\nConfig name must be a plain file name in the configs folder\n";
        return false;
    }
    const std::filesystem::path path = configsFolder_ / std::string(fileName);
    std::string bytes;
    if (!ReadWholeFile(path, bytes, kMaxScriptBytes)) {
        std::error_code error;
        const bool tooLarge = std::filesystem::is_regular_file(path, error) &&
                              std::filesystem::file_size(path, error) > kMaxScriptBytes;
        shown += tooLarge ? "\nConfig larger than " + std::to_string(kMaxScriptBytes) + " bytes\n"
                          : std::string("\nConfig not found\n");
        return false;
    }
    CStrVector lines;
    lines.SplitLines(bytes);
    ++scriptDepth_;
    for (const std::string& line : lines) {
        if (pseudoStopped_) break;
        // A refused line leaves its own note; the script goes on.
        SendRcon(query, line, 0, false);
    }
    --scriptDepth_;
    return true;
}
