// The player ID database's text files: the editable text form, banned.cfg
// and the MySQL dump.
#include <cerrno>
#include <cstring>
#include <ctime>

#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "foundation/text/TextConvert.h"
#include "platform/AtomicFile.h"
#include "rcon/playerdb/WONIDDatabase.h"

namespace {

// A text-form line holds its key and at most this many items.
constexpr int kMaxLineItems = 1 + int(kWONIDMaxNames);
// Longest name and comment a dump carries, in characters (the columns' sizes).
constexpr size_t kSQLNameChars = 32;
constexpr size_t kSQLCommentChars = 255;

std::string WriteError(const std::string& path, int err) {
    return StrFormat("%s: %s", path.c_str(), std::strerror(err));
}

// Reads an imported file of bounded size; false when it cannot be read.
bool ReadImport(const std::string& path, std::string& bytes) {
    return platform::ReadWholeFile(path, bytes, kWONIDMaxFileBytes) == 0;
}

// Calls f(line) for each line of text, split at line feeds, a carriage return
// before one dropped; stops when f returns false.
template <class F>
void ForEachLine(std::string_view text, F&& f) {
    // A final line feed yields no extra empty line: "a\nb\n" gives a and b. Text after the last
    // line feed still counts as a line.
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!f(line)) return;
    }
}

// The date as MM/DD/YY in local time.
std::string FormatDate(int64_t ms1601) {
    // The clock counts milliseconds from 1601, so the distance to the Unix epoch comes off before
    // the division to seconds.
    const time_t seconds = time_t((ms1601 - platform::kUnixEpochMs1601) / 1000);
    struct tm local {};
    localtime_r(&seconds, &local);
    // tm_year counts from 1900: 2024 is 124, written as 24.
    return StrFormat("%02d/%02d/%02d", local.tm_mon + 1, local.tm_mday, local.tm_year % 100);
}

// UTF-8 text cut to at most maxChars characters, without NUL bytes, which
// the mysql client refuses in a script.
std::string SQLValue(std::string_view bytes, size_t maxChars) {
    std::string text = DisplayTextToUtf8(bytes);
    std::erase(text, '\0');
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((uint8_t(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
        // Only bytes that begin a character get here, so the cut falls just before the first one
        // too many and cannot split a character. With maxChars 32 the text ends where the 33rd
        // character begins.
        if (chars++ == maxChars) {
            text.resize(i);
            break;
        }
    }
    // Quoting comes after the cut, so doubled quotes do not count towards the column size and no
    // doubled pair is cut in half.
    return QuoteSQLText(text);
}

}  // namespace

// ---- text form -----------------------------------------------------------

bool CWONIDDatabase::WriteText(bool gameSpyOnly, const Sink& sink) const {
    // ReadTextLine skips the two comment lines and accepts no Version other than 1, so the header
    // and the reader must change together.
    std::string out = "// QVOX WONID database text file\n// Date: " + FormatDate(clock_.NowMs1601()) +
                      "\n\nVersion: 1\n\n";
    for (const CWONIDEntry* entry : SortedEntries()) {
        // Checked between entries, so a piece runs past 64 KiB by up to one entry and no entry is
        // split over two pieces.
        if (out.size() >= kPieceBytes) {
            if (!sink(out)) return false;
            out.clear();
        }
        if (gameSpyOnly && entry->id.GetKind() != CGlobalPlayerID::kGameSpy) continue;
        const std::string key = std::string(CGlobalPlayerID::GetTypeName(entry->id.GetKind())) + ":";
        // The ID line has to come first: the reader starts a new entry at it and gives the lines
        // that follow to that entry. The padding to nine characters and a space puts the value in
        // column 11, level with the values below.
        out += StrFormat("%-9s %s\n", key.c_str(), entry->id.ToString().c_str());
        out += "Type:     \"";
        out += GetWONIDTypeName(entry->type);
        out += "\"\nBanned:   ";
        out += entry->banned ? "1\n" : "0\n";
        // A key without a value is an error to the reader, so an entry without names gets no Names
        // line; it reads back with none because each entry starts out cleared.
        if (!entry->names.empty()) {
            out += "Names:    ";
            out += CStringArrayEx::JoinCommandLine(entry->names, true);
            out += '\n';
        }
        if (!entry->comment.empty()) {
            out += "Comment:  ";
            out += CStringArrayEx::JoinCommandLine({entry->comment}, true);
            out += '\n';
        }
        out += '\n';
    }
    return sink(out);
}

std::string CWONIDDatabase::TextBytesOf(bool gameSpyOnly) const {
    std::string text;
    WriteText(gameSpyOnly, [&](std::string_view piece) {
        text += piece;
        return true;
    });
    return text;
}

std::string CWONIDDatabase::TextBytes() const { return TextBytesOf(false); }

std::string CWONIDDatabase::SaveTextFile(const std::string& path, bool gameSpyOnly) const {
    platform::AtomicFileWriter writer(path, 0644);
    // Commit runs only when all pieces were written, so a failed write does not put a partial file
    // in place.
    if (WriteText(gameSpyOnly, [&](std::string_view piece) { return writer.Write(piece); }) && writer.Commit())
        return {};
    return WriteError(path, writer.Error());
}

std::string CWONIDDatabase::SaveText(const std::string& path) const { return SaveTextFile(path, false); }

std::string CWONIDDatabase::LoadText(const std::string& path) {
    // Cleared before the file is opened, so a file that cannot be read leaves the database empty.
    entries_.Clear();
    std::string bytes;
    if (!ReadImport(path, bytes)) return StrFormat("Can't open file '%s'", path.c_str());
    return ReadTextBytes(bytes);
}

std::string CWONIDDatabase::ReadTextBytes(std::string_view bytes) {
    entries_.Clear();
    CWONIDEntry current;
    StringList items;
    std::string error;
    int number = 0;
    ForEachLine(bytes, [&](std::string_view line) {
        ++number;
        error = ReadTextLine(line, number, current, items);
        return error.empty();
    });
    // The entry still being built when a line fails is not stored; those closed by a later ID line
    // already are.
    if (!error.empty()) return error;
    // No further ID line closes the last entry, so it is stored here. In a text without any ID
    // line, current has no valid ID and Put stores nothing.
    Put(std::move(current));
    return {};
}

std::string CWONIDDatabase::ReadTextLine(std::string_view line, int number, CWONIDEntry& current,
                                         StringList& items) {
    if (line.empty() || line.starts_with("//")) return {};
    if (line.size() > kWONIDMaxLineBytes) return StrFormat("Line %d: Line too long", number);
    items.clear();
    // Asks for one item more than allowed, so that a line over the limit shows up as such instead
    // of being cut short unnoticed.
    CStringArrayEx::ParseCommandLine(items, line, true, kMaxLineItems + 1);
    if (items.size() > size_t(kMaxLineItems)) return StrFormat("Line %d: Too many items", number);
    if (items.empty()) return {};
    if (items.size() == 1) return StrFormat("Line %d: Invalid parameter count", number);
    std::string& key = items[0];
    // The colon must be part of the first item: "Banned:   1" gives "Banned:" and "1", while
    // "Banned : 1" fails here.
    if (key.empty() || key.back() != ':') return StrFormat("Line %d: Invalid syntax", number);
    key.pop_back();
    // Handled before the two-item check because it takes any number of names. A second Names line
    // for the same entry replaces the first.
    if (key == "Names") {
        current.names.assign(std::make_move_iterator(items.begin() + 1), std::make_move_iterator(items.end()));
        return {};
    }
    if (items.size() != 2) return StrFormat("Line %d: Invalid parameter count", number);
    const std::string& value = items[1];
    if (const int kind = CGlobalPlayerID::ParseTypeName(key); kind != 0) {
        // An ID line closes the entry before it. At the first one current has no ID yet, so
        // nothing is stored, and any Type, Banned, Names or Comment lines above it are dropped.
        Put(std::move(current));
        // The move leaves current in no particular state; without this, values of the last entry
        // could show up in the next.
        current.Clear();
        current.id = CGlobalPlayerID::ParseAs(kind, value);
    } else if (key == "Type") {
        // An unknown type name is no error; the entry becomes None.
        current.type = ParseWONIDType(value);
    } else if (key == "Banned") {
        if (value != "0" && value != "1") return StrFormat("Line %d: Invalid Banned value", number);
        current.banned = value == "1" ? 1 : 0;
    } else if (key == "Comment") {
        current.comment = value;
    } else if (key == "Version") {
        if (CStr(value).ToInt() != 1) return StrFormat("Line %d: Invalid Version", number);
    } else {
        return StrFormat("Line %d: Invalid key '%s'", number, key.c_str());
    }
    return {};
}

// ---- banned.cfg ----------------------------------------------------------

std::string CWONIDDatabase::BannedCfgBytes() const {
    std::string out;
    for (const CWONIDEntry* entry : SortedEntries()) {
        const int kind = entry->id.GetKind();
        // Banned entries of the other ID kinds are left out without notice, so this file does not
        // carry the whole ban list.
        if (!entry->banned || (kind != CGlobalPlayerID::kWONID && kind != CGlobalPlayerID::kSteam)) continue;
        // The time 0.0 marks a permanent ban, the one form ReadBannedCfgBytes takes back in. It
        // reads these line ends too, as ForEachLine drops the carriage return.
        out += "banid 0.0 " + entry->id.ToString() + "\r\n";
    }
    return out;
}

std::string CWONIDDatabase::ExportBannedCfg(const std::string& path) const {
    // No path means no export, which counts as success.
    if (path.empty()) return {};
    const int err = platform::WriteFileAtomically(path, BannedCfgBytes(), 0644);
    return err ? WriteError(path, err) : std::string();
}

void CWONIDDatabase::ImportBannedCfg(const std::string& path, std::string_view reason) {
    std::string bytes;
    // A file that cannot be read changes nothing, and the caller is not told.
    if (ReadImport(path, bytes)) ReadBannedCfgBytes(bytes, reason);
}

void CWONIDDatabase::ReadBannedCfgBytes(std::string_view bytes, std::string_view reason) {
    StringList items;
    ForEachLine(bytes, [&](std::string_view line) {
        // Returning true goes on to the next line: unlike the text form, a line that does not fit
        // is passed over and the rest is still read.
        if (line.size() > kWONIDMaxLineBytes || line.starts_with("//")) return true;
        // Four items at most: a fourth means the line is not a ban.
        CStringArrayEx::ParseCommandLine(items, line, true, 4);
        // The time is compared as text, so "banid 30.0" is skipped as a timed ban, and so is a
        // permanent one written as "0".
        if (items.size() != 3 || items[0] != "banid" || items[1] != "0.0") return true;
        const CGlobalPlayerID id = CGlobalPlayerID::Parse(items[2]);
        if (id.IsValid()) MarkBanned(id, reason);
        return true;
    });
}

// ---- MySQL dump ----------------------------------------------------------

std::string QuoteSQLText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    for (char c : text) {
        // Doubling holds whether or not the server treats a backslash as an escape: O'Neil becomes
        // 'O''Neil'. A lone backslash at the end would otherwise escape the closing quote; a quote
        // escaped as \' would end the text where backslashes are plain.
        if (c == '\'' || c == '\\') out += c;
        out += c;
    }
    out += '\'';
    return out;
}

std::string CWONIDDatabase::SQLBytes() const {
    // The ENUM lists must hold the texts that GetTypeName and GetWONIDTypeName give for the rows
    // below, and the sizes of comment and name must match kSQLCommentChars and kSQLNameChars.
    std::string out =
        "# QVOX MySQL Dump\n"
        "\n"
        "CREATE TABLE globaliddb_ids (\n"
        "  id INT UNSIGNED NOT NULL,\n"
        "  globalidtype ENUM('IP','WONID','STEAM','UT2003','BF1942') NOT NULL,\n"
        "  globalid VARCHAR(64) NOT NULL,\n"
        "  type ENUM('None','Friend','Lamer','Auto Added','Blue','Brown') NOT NULL,\n"
        "  banned TINYINT(1) NOT NULL,\n"
        "  comment VARCHAR(255) NOT NULL,\n"
        "  PRIMARY KEY (id),\n"
        "  UNIQUE (globalidtype,globalid)\n"
        ");\n"
        "\n"
        "CREATE TABLE globaliddb_names (\n"
        "  id INT UNSIGNED NOT NULL,\n"
        "  name CHAR(32) NOT NULL,\n"
        "  INDEX (id),\n"
        "  INDEX (name)\n"
        ");\n"
        "\n\n\n";
    unsigned number = 0;
    for (const CWONIDEntry* entry : SortedEntries()) {
        // The ID type column has no GameSpy value.
        if (entry->id.GetKind() == CGlobalPlayerID::kGameSpy) continue;
        // Counted after the skip, so the numbers run from 1 without gaps. They tie the name rows
        // to their ID row within one dump; adding or removing an entry can shift them in the next.
        ++number;
        // A type the column does not list would fail the row.
        const WONIDEntryType type = entry->type < kWONIDTypeCount ? entry->type : WONID_TYPE_NONE;
        out += StrFormat(
            "INSERT INTO globaliddb_ids (id,globalidtype,globalid,type,banned,comment) "
            "VALUES(%u,'%s','%s','%s',%d,%s);\n",
            number, CGlobalPlayerID::GetTypeName(entry->id.GetKind()), entry->id.ToString().c_str(),
            GetWONIDTypeName(type), entry->banned ? 1 : 0,
            SQLValue(entry->comment, kSQLCommentChars).c_str());
        // VALUES with no rows after it is not valid SQL, so an entry without names gets no such
        // statement. Two names of entry 7 give VALUES(7,'Al'),(7,'Bo').
        if (!entry->names.empty()) {
            out += "INSERT INTO globaliddb_names (id,name) VALUES";
            for (size_t i = 0; i < entry->names.size(); ++i) {
                if (i) out += ',';
                out += StrFormat("(%u,%s)", number, SQLValue(entry->names[i], kSQLNameChars).c_str());
            }
            out += ";\n";
        }
        out += '\n';
    }
    return out;
}

std::string CWONIDDatabase::ExportSQL(const std::string& path) const {
    const int err = platform::WriteFileAtomically(path, SQLBytes(), 0644);
    return err ? WriteError(path, err) : std::string();
}
