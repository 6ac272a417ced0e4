/*
 * Converts server lists between the program's model and three text formats of other programs.
 * CForeignListFormats picks the reader or writer by type; a reader returns an empty string on
 * success or a message for the user. Each reader collects one server at a time, drops addresses
 * IsKept refuses and adds the rest to the list as it goes, so an error further down leaves the
 * earlier servers in place. The writers build the whole file in memory and keep to what their
 * readers accept, so an export can be read back.
 */
#include "model/ForeignLists.h"

#include <cctype>

#include "config/games/GameDef.h"
#include "config/lang/ConfigValue.h"
#include "model/ServerState.h"
#include "foundation/events/DebugLog.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"

using namespace foreignlists;

namespace {

constexpr int kKindHl = 1;      // Half-Life through Steam
constexpr int kKindHlWon = 34;  // Half-Life started without Steam
constexpr std::string_view kSslfHeader = "SSLF - Shared Server List Format - Version ";
const CTimeMs kImportedTime(1);  // later than an empty block, earlier than any answer

// Lines ending in LF or CR LF, numbered from 1; a last line without LF counts
// when it is not empty.
class LineReader {
public:
    // Only a view is held: the text must outlive the reader and every line it hands out.
    explicit LineReader(std::string_view text) : text_(text) {}
    bool Next(std::string_view& line) {
        // A final LF opens no further line: "a\n" gives one line, after which pos_ is 2, the size
        // of the text.
        if (pos_ >= text_.size()) return false;
        size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        line = text_.substr(pos_, end - pos_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos_ = end + 1;
        ++number_;
        return true;
    }
    int Number() const { return number_; }
    // Asked after Next, so line kMaxLines itself is still accepted and the one after it is not.
    bool TooLong() const { return size_t(number_) > kMaxLines; }

private:
    std::string_view text_;
    size_t pos_ = 0;
    int number_ = 0;
};

// Only spaces count as blank; a line holding a tab is treated as content. An empty line is blank
// too.
bool IsBlankLine(std::string_view line) { return line.find_first_not_of(' ') == std::string_view::npos; }

// Letters, digits, '-', '.' and '_': anything else cannot be looked up, and
// would not be read back the same from an exported address.
bool IsHostName(std::string_view host) {
    if (host.empty()) return false;
    // The unsigned type matters: std::isalnum is undefined for the negative values a plain char
    // may hold.
    for (unsigned char c : host)
        if (!std::isalnum(c) && c != '-' && c != '.' && c != '_') return false;
    return true;
}

// A valid address, or a host name left for the resolver.
bool IsKept(const CHostAddress& a) {
    // A name still to be looked up needs a port other than 0, because the lookup supplies only the
    // address.
    return a.IsValid() || (a.endpoint.ip == kIpNone && a.endpoint.port != 0 && IsHostName(a.host));
}

// Borrows the context from the registry's dummy state, so a reader can make a scratch CServerState
// before the list has any server.
const core::ServerModelContext& ContextOf(const CServerList& list) {
    return list.Services().registry.Dummy().Context();
}

// The query port is written only when it says something new: host "a" with port 27015 and query
// port 27016 gives "a:27015:27016", while query port 0 or 27015 gives "a:27015".
std::string AddressText(const CServerEntry& e) {
    const CHostAddress& a = e.Address();
    std::string text = a.host + ':' + std::to_string(a.endpoint.port);
    if (e.QueryPort() != 0 && e.QueryPort() != a.endpoint.port) text += ':' + std::to_string(e.QueryPort());
    return text;
}

// A kind outside the table, or one without an id, gives an empty string, so no string is ever
// built from a null pointer.
std::string GameId(int kind) {
    if (kind < 0 || kind >= g_nGameDefs) return {};
    const char* id = g_GameDefs[kind].Id;
    return id != nullptr ? id : "";
}

}  // namespace

// The state is merged before the list gets the entry. An entry that is neither valid nor awaiting
// a lookup skips the merge but is still passed to AddServer.
void AddImportedServer(CServerList& list, const CHostAddress& address, uint16_t queryPort,
                       const CServerUserData& data, const CServerState& state) {
    CServerEntry entry(list.Services().registry, address, queryPort, data);
    if (entry.IsValid() || entry.IsAwaitingLookup()) entry.State().MergeFrom(state);
    list.AddServer(entry);
}

// ------------------------------------------------------------------- SSLF

std::string ReadSSLF(CServerList& list, std::string_view text) {
    LineReader lines(text);
    std::string_view line;
    // Empty text reads as a list without servers, not as a bad header.
    if (!lines.Next(line)) return {};
    // The version must be exactly four characters long, so a trailing space already fails here,
    // while "2.00" passes and is refused by the version check below.
    if (line.size() != kSslfHeader.size() + 4 || !line.starts_with(kSslfHeader)) return "Invalid Header";
    const std::string_view version = line.substr(kSslfHeader.size());
    if (version != "1.00" && version != "1.01") return "Invalid Version";

    size_t servers = 0;
    StringList items;
    while (lines.Next(line)) {
        const int n = lines.Number();
        if (lines.TooLong()) return StrFormat("Syntax error (line %d)!", n);
        // The blank test has to come first: it also catches the empty line, for which line[0]
        // would read past the end.
        if (IsBlankLine(line) || line[0] == '#' || line.starts_with("//")) continue;
        // The first '=' splits the line, so later ones belong to the value: Name="a=b" has the key
        // Name and the value "a=b" in quotes.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) return StrFormat("Syntax error (line %d)!", n);
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 1);
        if (key == "Name") {
            // One item more than allowed is enough to know there are too many.
            CStringArrayEx::ParseCommandLine(items, value, true, 2);
            if (items.size() != 1) return StrFormat("Invalid parameter count for 'Name' key (line %d)!", n);
            list.displayName = items[0];
        } else if (key == "Server") {
            CStringArrayEx::ParseCommandLine(items, value, true, 5);
            if (items.size() != 4) return StrFormat("Invalid parameter count for 'Server' key (line %d)!", n);
            CServerURL url;
            if (!url.Parse(items[1], 0, true)) return StrFormat("Invalid address parameter (line %d)!", n);
            if (++servers > kMaxServers) return StrFormat("Syntax error (line %d)!", n);
            CServerUserData data;
            data.password = items[2];
            // SslfServerLine writes a password only when passwordSave is set, so one read from a
            // file has to set it to survive a later export.
            data.passwordSave = items[2].empty() ? 0 : 1;
            CServerEntry entry(list.Services().registry, url.address, url.queryPort, data);
            // An unusable address drops just this server and does not fail the file. It has
            // already been counted towards kMaxServers.
            if (!IsKept(entry.Address())) continue;
            entry.State().SetGameKind(FindGameDef(items[0]));
            entry.State().info.name = items[3];
            list.AddServer(entry);
        } else {
            return StrFormat("Unknown key '%.*s' (line %d)!", int(key.size()), key.data(), n);
        }
    }
    return {};
}

std::string ExportSSLF(const CServerList& list, bool includePasswords) {
    std::string out;
    auto put = [&out](std::string_view line) {
        out += line;
        out += "\r\n";
    };
    // This has to be the first line, with nothing after the version, because ReadSSLF compares its
    // exact length. The blank and "//" lines that follow are skipped on reading.
    put(std::string(kSslfHeader) + "1.01");
    put("");
    put("// Written by qvox, a game server browser");
    put("// Lines: Name=list name, then Server=game address password \"server name\" (quoted with \\ escapes)");
    put("");
    put("Name=" + CStringArrayEx::JoinCommandLine({list.displayName}, true));
    put("");
    for (const auto& e : list) put(SslfServerLine(*e, includePasswords));
    return out;
}

std::string SslfServerLine(const CServerEntry& e, bool includePasswords) {
    const CServerState& s = e.State();
    // A password that is held back leaves an empty item and not a missing one, since ReadSSLF
    // insists on four items.
    const std::string password = includePasswords && e.passwordSave != 0 ? e.password : std::string();
    return "Server=" +
           CStringArrayEx::JoinCommandLine({GameId(s.GetGameKind()), AddressText(e), password, s.info.name}, true);
}

// ------------------------------------------------------------- favsvrs.dat

namespace {

// The block the reader is in: kFile is outside the outer brace, kList inside it, and the others
// are inside a server, its player table, one player or the rules. A closing brace goes back to the
// enclosing block.
enum FavMode { kFile, kList, kServer, kPlayers, kPlayer, kRules };

// Server keys the favourites reader takes no value from.
constexpr std::string_view kIgnoredServerKeys[] = {
    "url",     "dl",       "protocol", "favorite",  "ipx",       "mod",          "version",
    "size",    "svtype",   "svos",     "svside",    "svonly",    "cldll",        "lan",
    "svping",  "noresponse", "packetloss", "status", "filtered", "fullmax",     "hlversion",
    "proxy",   "proxytarget", "proxyaddress"};

int Decimal(const std::string& text) { return ParseIntWrapping(text); }

// Sets one server key; false for a key the format does not have.
bool SetServerKey(const std::string& key, const std::string& value, CHostAddress& address, CServerState& s) {
    CServerInfo& info = s.info;
    if (key == "address") {
        // The keys may come in any order, so a port read before the address is put back after
        // SetHost. A refused value clears the host, and an empty host does not pass IsHostName.
        const uint16_t port = address.endpoint.port;
        if (!address.SetHost(value, true)) address.host.clear();
        address.endpoint.port = port;
    } else if (key == "port") {
        address.endpoint.port = uint16_t(Decimal(value));
    } else if (key == "name") {
        info.name = value;
    } else if (key == "map") {
        info.map = value;
    } else if (key == "game") {
        info.description = value;
    } else if (key == "dir") {
        // The base game's folder "valve" is stored as an empty name; other mod folders are stored
        // as they are.
        info.gameDir = value == "valve" ? std::string() : value;
    } else if (key == "maxplayers") {
        info.maxPlayers = uint16_t(Decimal(value));
    } else if (key == "currentplayers") {
        info.players = uint16_t(Decimal(value));
    } else if (key == "password") {
        info.password = Decimal(value) != 0 ? 1 : 0;
    } else if (key == "secure") {
        // Kept as text among the info rules, where ExportFavsvrs looks it up again and writes 0
        // when it is absent.
        s.infoRules.Add("secure", value);
    } else {
        // A known key without a use here still counts as success, so only a key foreign to the
        // format stops the reader.
        for (std::string_view ignored : kIgnoredServerKeys)
            if (key == ignored) return true;
        return false;
    }
    return true;
}

bool SetPlayerKey(const std::string& key, const std::string& value, CPlayerInfo& p) {
    if (key == "name")
        p.name = value;
    else if (key == "id")
        p.number = uint8_t(Decimal(value));
    else if (key == "frags")
        p.frags = Decimal(value);
    else if (key == "time")
        p.time = int32_t(Decimal(value));
    else if (key != "colors")
        return false;
    // "colors" gets here as well: the key is accepted and its value dropped. An "id" keeps only
    // its low 8 bits, so "300" is stored as 44.
    return true;
}

}  // namespace

// A state machine over lines: mode names the open block, while state and address gather one server
// until its closing brace hands them to AddImportedServer.
std::string ReadFavsvrsDat(CServerList& list, std::string_view text) {
    const core::ServerModelContext& context = ContextOf(list);
    CServerState state(context);
    CHostAddress address;
    FavMode mode = kFile;
    bool braceExpected = false;
    size_t servers = 0;
    StringList words;
    LineReader lines(text);
    std::string_view line;
    auto parserError = [&lines] { return StrFormat("Parser error at line %d", lines.Number()); };

    while (lines.Next(line)) {
        if (lines.TooLong()) return parserError();
        // Three words are as good as any more: no line may have them.
        CStringArrayEx::ParseCommandLine(words, line, true, 3);
        // Empty lines are skipped before the brace check, so they may also stand between a block's
        // name and its '{'.
        if (words.empty()) continue;
        const bool one = words.size() == 1;
        const bool two = words.size() == 2;
        const std::string& first = words[0];
        // Block names set this flag after switching mode, so the next line with words must be a
        // lone '{' before any line of the new block is read.
        if (braceExpected) {
            if (!one || first != "{") return "'{' expected";
            braceExpected = false;
            continue;
        }
        switch (mode) {
        case kFile:
            // The outer '}' returns to this mode, so another outer block may follow, but nothing
            // else may.
            if (!one || first != "{") return "'{' expected";
            mode = kList;
            break;
        case kList:
            if (one && first == "server") {
                // One state and one address serve all servers; without clearing them, a server
                // lacking a key would inherit the value of the one before.
                state.Reset();
                address.Clear();
                mode = kServer;
                braceExpected = true;
            } else if (one && first == "}") {
                mode = kFile;
            } else {
                return parserError();
            }
            break;
        case kServer:
            if (one && first == "server") {
                braceExpected = true;
            } else if (one && first == "}") {
                mode = kList;
                if (IsKept(address)) {
                    // Counted after IsKept, so dropped servers do not use up the limit, unlike in
                    // the other two readers.
                    if (++servers > kMaxServers) return parserError();
                    state.SetGameKind(kKindHl);
                    // A part that brought nothing keeps time 0, which ExportFavsvrs takes as "no
                    // such block" for rules and players.
                    if (!state.info.name.empty()) state.infoTime = kImportedTime;
                    if (!state.players.empty()) state.playersTime = kImportedTime;
                    if (!state.rules.empty()) state.rulesTime = kImportedTime;
                    AddImportedServer(list, address, 0, CServerUserData(), state);
                }
            } else if (two && first == "players" && words[1] == "64") {
                // The 64 is a fixed part of the opening line, not a count; ExportFavsvrs writes
                // the same words.
                mode = kPlayers;
                braceExpected = true;
            } else if (one && first == "rules") {
                mode = kRules;
                braceExpected = true;
            } else if (two) {
                if (!SetServerKey(first, words[1], address, state))
                    return StrFormat("Unknown server key '%s'", first.c_str());
            } else {
                return parserError();
            }
            break;
        case kPlayers:
            // The second word, the player's number in the file, is not read: players are stored in
            // file order.
            if (two && first == "player") {
                if (state.players.size() >= kMaxPlayers) return parserError();
                // Appended before its block is read, so the kPlayer mode always has a last player
                // to fill in.
                state.players.Add(CPlayerInfo());
                mode = kPlayer;
                braceExpected = true;
            } else if (one && first == "}") {
                mode = kServer;
            } else {
                return parserError();
            }
            break;
        case kPlayer:
            if (one && first == "}") {
                mode = kPlayers;
            } else if (two) {
                bool known = false;
                // Edits the player added last. The callback carries the verdict on the key out
                // through known, so an unknown key can end the reading.
                state.players.Edit(state.players.size() - 1,
                                   [&](CPlayerInfo& p) { known = SetPlayerKey(first, words[1], p); });
                if (!known)
                    return StrFormat("Unknown player key '%s'", first.c_str());
            } else {
                return parserError();
            }
            break;
        case kRules:
            if (one && first == "}") {
                mode = kServer;
            } else if (two) {
                // Checked before adding, so exactly kMaxRules rules fit and the next one is an
                // error.
                if (state.rules.size() >= kMaxRules) return parserError();
                state.rules.Add(first, words[1]);
            } else {
                return parserError();
            }
            break;
        }
    }
    // Text that stops inside any block ends up here. Empty text never leaves kFile and so reads as
    // an empty list without an error.
    if (mode != kFile) return "File incomplete";
    return {};
}

std::string ExportFavsvrs(const CServerList& list) {
    // Values are quoted with the escapes the reader undoes; a plain value is
    // written as it is.
    auto quote = [](std::string_view value) {
        std::string text = CStringArrayEx::JoinCommandLine({std::string(value)}, true);
        // JoinCommandLine may return a value bare, but this format quotes its values: de_dust gets
        // quotes added, and text that already starts with one stays as it is.
        if (text.empty() || text.front() != '"') text = '"' + text + '"';
        return text;
    };
    std::string out = "{\r\n";
    auto pair = [&](const char* indent, std::string_view key, std::string_view value) {
        out += indent;
        out += '"';
        out += key;
        out += "\" ";
        out += quote(value);
        out += "\r\n";
    };
    auto number = [&](const char* indent, std::string_view key, int64_t value) {
        pair(indent, key, std::to_string(value));
    };
    for (const auto& e : list) {
        const CServerState& s = e->State();
        // The file does not say which game a server runs and the reader sets kKindHl for each one,
        // so other games are left out. A kKindHlWon server comes back as kKindHl.
        if (s.GetGameKind() != kKindHl && s.GetGameKind() != kKindHlWon) continue;
        const CServerInfo& info = s.info;
        out += "\t\"server\"\r\n\t{\r\n";
        pair("\t\t", "address", e->Address().host);
        number("\t\t", "port", e->Address().endpoint.port);
        pair("\t\t", "name", info.name);
        pair("\t\t", "map", info.map);
        pair("\t\t", "game", info.description);
        pair("\t\t", "dir", s.GetModFolder());
        out += "\t\t\"url\" \"\"\r\n\t\t\"dl\" \"\"\r\n";
        number("\t\t", "maxplayers", info.maxPlayers);
        number("\t\t", "currentplayers", info.players);
        out += "\t\t\"favorite\" \"0\"\r\n\t\t\"ipx\" \"0\"\r\n\t\t\"version\" \"0\"\r\n\t\t\"size\" \"0\"\r\n";
        number("\t\t", "password", info.password);
        number("\t\t", "secure", s.infoRules.GetIntOr("secure", 0));
        // Fixed values for keys the model has nothing for. Each of these keys is in
        // kIgnoredServerKeys, so reading the export back takes nothing from them.
        out +=
            "\t\t\"svside\" \"1\"\r\n"
            "\t\t\"cldll\" \"0\"\r\n"
            "\t\t\"lan\" \"0\"\r\n"
            "\t\t\"svping\" \"0.000000\"\r\n"
            "\t\t\"noresponse\" \"0\"\r\n"
            "\t\t\"packetloss\" \"0.000000\"\r\n"
            "\t\t\"status\" \"8\"\r\n"
            "\t\t\"filtered\" \"0\"\r\n"
            "\t\t\"fullmax\" \"64\"\r\n"
            "\t\t\"hlversion\" \"1.1.0.8\"\r\n"
            "\t\t\"proxy\" \"0\"\r\n"
            "\t\t\"proxytarget\" \"0\"\r\n"
            "\t\t\"proxyaddress\" \"\"\r\n";
        // The time decides, not the number of rules: a server whose rules are known to be none
        // gets an empty block. Players below follow the same pattern.
        if (s.rulesTime.Value() != 0) {
            out += "\t\t\t\"rules\"\r\n\t\t\t{\r\n";
            for (const CServerRule& r : s.rules) {
                out += "\t\t\t" + quote(r.name) + ' ' + quote(r.value) + "\r\n";
            }
            out += "\t\t\t}\r\n";
        }
        if (s.playersTime.Value() != 0) {
            out += "\t\t\tplayers 64\r\n\t\t\t{\r\n";
            for (size_t i = 0; i < s.players.size(); ++i) {
                const CPlayerInfo& p = s.players[i];
                // The heading counts from 0 and the id from 1, so the first player is "player 00"
                // with id 1.
                out += StrFormat("\t\t\t\tplayer %02d\r\n\t\t\t\t{\r\n", int(i));
                pair("\t\t\t\t\t", "name", p.name);
                number("\t\t\t\t\t", "id", int64_t(i) + 1);
                out += "\t\t\t\t\t\"colors\" \"0\"\r\n";
                number("\t\t\t\t\t", "frags", p.frags);
                number("\t\t\t\t\t", "time", p.time);
                out += "\t\t\t\t}\r\n";
            }
            out += "\t\t\t}\r\n";
        }
        out += "\t}\r\n";
    }
    out += "}\r\n";
    return out;
}

// ------------------------------------------------------- serverbrowser.vdf

std::string ReadServerBrowserVdf(CServerList& list, std::string_view text) {
    CConfigValue tree;
    if (!tree.ParseKeyValues(text)) return "Invalid file format";
    const CConfigValue& filters = tree.GetEntry("Filters");
    const CConfigValue* favourites = &filters.GetEntry("favorites");
    // Both spellings of the key are tried. A missing "Filters" shows up here too, as neither
    // spelling is then found.
    if (favourites->IsUndef()) favourites = &filters.GetEntry("Favorites");
    if (favourites->IsUndef()) return "Can't find key Filters -> Favorites";

    const core::ServerModelContext& context = ContextOf(list);
    size_t servers = 0;
    CConfigValue key;
    CConfigValue server;
    // key is both the position to go on from and the place for the next key; it becomes undefined
    // after the last entry, which ends the loop.
    for (favourites->GetFirstKey(key, &server); key.IsDefined(); favourites->GetNextKey(key, key, &server)) {
        // Too many entries end the reading without an error and keep those read so far. Entries
        // dropped further down count as well.
        if (++servers > kMaxServers) break;
        CServerState state(context);
        CHostAddress address;
        // The result of Parse is not used, because IsKept below judges whatever address it left
        // behind.
        address.Parse(server.GetEntry("address").GetString(), 0, true);
        state.info.name = server.GetEntry("name").GetString();
        state.info.gameDir = server.GetEntry("gamedir").GetString();
        state.info.map = server.GetEntry("map").GetString();
        state.info.players = uint16_t(server.GetEntry("Players").GetInt());
        state.info.maxPlayers = uint16_t(server.GetEntry("maxplayers").GetInt());
        if (IsKept(address)) {
            state.SetGameKind(kKindHl);
            // Here the game folder decides whether the information counts as present, where
            // ReadFavsvrsDat goes by the server name.
            if (!state.info.gameDir.empty()) state.infoTime = kImportedTime;
            AddImportedServer(list, address, 0, CServerUserData(), state);
        }
    }
    ConsoleTrace("%s\n", tree.ToText().c_str());
    return {};
}

// ----------------------------------------------------------------- formats

std::string CForeignListFormats::Read(CServerList& list, uint32_t loadType, std::string_view bytes) {
    switch (loadType) {
    case CServerList::kFavsvrs: return ReadFavsvrsDat(list, bytes);
    case CServerList::kSSLF: return ReadSSLF(list, bytes);
    case CServerList::kServerBrowserVdf: return ReadServerBrowserVdf(list, bytes);
    // A type without a reader here leaves the list untouched and reports an error.
    default: return "Invalid Internal Type";
    }
}

std::string CForeignListFormats::Export(const CServerList& list, uint32_t saveType) {
    switch (saveType) {
    case CServerList::kFavsvrs: return ExportFavsvrs(list);
    // The sslfPasswords member decides for the whole export whether saved passwords go into the
    // file; the other format writes only whether a server needs one.
    case CServerList::kSSLF: return ExportSSLF(list, sslfPasswords);
    // An empty string means there is no writer for the type. That includes kServerBrowserVdf,
    // which can only be read.
    default: return {};
    }
}
