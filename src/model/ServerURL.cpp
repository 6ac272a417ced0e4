/*
 * Turns the text of a server link into the fields of a CServerURL and carries these over to a
 * server entry. Parse cuts the text down step by step, first the password, then the parameters,
 * then the path and the query port, until only the address is left for the address parser.
 * WithoutSecrets follows the same cuts on the raw text but gives back a text without password and
 * RCON password. ApplyTo expects the fields of a Parse that succeeded.
 */
#include <cctype>
#include <map>

#include "config/games/GameDef.h"
#include "model/ServerEntry.h"
#include "model/ServerRecords.h"
#include "model/ServerState.h"

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes URL encoding: "a%20b+c" becomes "a b c". A '%' without two hex digits after it stays as
// it is, so a malformed value loses nothing.
std::string DecodeValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < value.size() && HexDigit(value[i + 1]) >= 0 && HexDigit(value[i + 2]) >= 0) {
            out += char(HexDigit(value[i + 1]) * 16 + HexDigit(value[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values, which a plain char above 127 can have, hence the
    // cast.
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

bool CServerURL::Parse(std::string_view text, uint16_t defaultPort, bool deferLookup) {
    Reset();
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.size() >= 7 && text.substr(0, 7) == "qvox://") text.remove_prefix(7);
    if (const size_t space = text.find(' '); space != std::string_view::npos) text = text.substr(0, space);
    // Runs before the parameters and the port are split off, so a '?', '/' or ':' in the password
    // does no harm.
    if (const size_t at = text.find('@'); at != std::string_view::npos) {
        password = std::string(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    if (const size_t question = text.find('?'); question != std::string_view::npos) {
        std::string_view query = text.substr(question + 1);
        text = text.substr(0, question);
        std::map<std::string, std::string> params;  // the first of a name counts
        while (true) {
            const size_t amp = query.find('&');
            const std::string_view param = query.substr(0, amp);
            const size_t eq = param.find('=');
            const std::string name = Lower(param.substr(0, eq));
            // A name without '=' counts as "1", so "?connect" means the same as "?connect=1".
            // Names are lowered but not decoded.
            params.emplace(name, eq == std::string_view::npos ? std::string("1") : DecodeValue(param.substr(eq + 1)));
            if (amp == std::string_view::npos) break;
            query.remove_prefix(amp + 1);
        }
        const auto flag = [&](const char* name, bool def) {
            const auto it = params.find(name);
            return it == params.end() ? def : ParseIntWrapping(it->second) != 0;
        };
        dontAdd = flag("dontadd", false);
        connect = flag("connect", false);
        // Public unless the link gives a value that reads as 0.
        publicPassword = flag("publicpassword", true);
        rconHide = flag("rconhide", false);
        rconSave = flag("rconsave", false);
        if (const auto it = params.find("rcon"); it != params.end()) rconPassword = it->second;
        if (const auto it = params.find("game"); it != params.end()) game = FindGameDef(it->second);
    }
    // Only now, with the parameters gone, so that a '/' inside a value cannot cut them off:
    // "host:27015/?connect=1" leaves "host:27015".
    if (const size_t slash = text.find('/'); slash != std::string_view::npos) text = text.substr(0, slash);
    if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
        // Looks for a second port: "host:27015:27016" gives query port 27016 and leaves
        // "host:27015" for the address. Any other character that is no digit ends the search.
        for (size_t i = colon + 1; i < text.size(); ++i) {
            if (std::isdigit(static_cast<unsigned char>(text[i]))) continue;
            if (text[i] == ':') {
                queryPort = uint16_t(ParseIntWrapping(text.substr(i + 1)));
                text = text.substr(0, i);
            }
            break;
        }
    }
    // A deferred lookup takes any name, but never an empty one.
    if (!address.Parse(text, defaultPort, deferLookup) || address.host.empty()) {
        // Password and parameters are already filled in here; a refused link must leave none of
        // them behind.
        Reset();
        return false;
    }
    return true;
}

std::string CServerURL::WithoutSecrets(std::string_view text) {
    // Read as Parse reads it.
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    std::string out;
    if (text.starts_with("qvox://")) {
        out = "qvox://";
        text.remove_prefix(7);
    }
    text = text.substr(0, text.find(' '));
    if (const size_t at = text.find('@'); at != std::string_view::npos) text.remove_prefix(at + 1);
    const size_t question = text.find('?');
    out += text.substr(0, question);
    if (question == std::string_view::npos) return out;
    std::string_view query = text.substr(question + 1);
    std::string kept;
    while (true) {
        const size_t amp = query.find('&');
        const std::string_view param = query.substr(0, amp);
        // Compares the whole name without case: "RCON=x" goes, "rconhide=1" stays.
        if (Lower(param.substr(0, param.find('='))) != "rcon") kept += (kept.empty() ? "" : "&") + std::string(param);
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return out + "?" + kept;
}

void CServerURL::ApplyTo(CServerEntry& entry) const {
    // Comes first, because the game kind below goes to the state the entry has by then. Empty
    // passwords leave the entry's own ones and their flags alone.
    entry.SetAddress(address, queryPort, false);
    if (!password.empty()) {
        entry.password = password;
        entry.passwordPublic = publicPassword ? 1 : 0;
        entry.passwordSave = 1;
    }
    if (!rconPassword.empty()) {
        entry.rconPassword = rconPassword;
        entry.rconHide = rconHide ? 1 : 0;
        entry.rconSave = rconSave ? 1 : 0;
    }
    entry.dontAdd = dontAdd ? 1 : 0;
    // Never on the shared dummy state of an invalid address.
    if (game != 0 && (entry.IsValid() || entry.IsAwaitingLookup())) entry.State().SetGameKind(game);
}
