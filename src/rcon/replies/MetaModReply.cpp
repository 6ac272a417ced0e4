// Replies of the plug-in managers driven by the "meta" command: the plug-in
// table of "meta list" into the state's plug-in lists, and the one-line
// results of the other commands into a reply kind and the failure mark.
#include <string>
#include <string_view>

#include "config/lang/ConfigValue.h"
#include "model/LogLine.h"
#include "model/ServerState.h"
#include "foundation/text/Str.h"
#include "rcon/RconQuery.h"
#include "rcon/replies/RconReply.h"

namespace {

// One table column, used twice: name and size describe it to the view, from and length cut its
// text out of a reply row. Keeping both in one record keeps headings and cells in step.
struct Column {
    std::string_view name;
    int size;       // width in the view, pixels
    size_t from;    // characters of the row
    size_t length;  // npos: to the end
};

// Compared with a whole line, so a title with anything before or after it is not recognised.
constexpr std::string_view kMetaTitle = "Currently loaded plugins:";
constexpr std::string_view kMetaHeaders[] = {
    "      description      stat pend  file              vers      src  load  unlod",
    "      description      stat pend  file              vers      src   load  unlod",
};
// Each column starts where the one before it ends, for example 6 + 17 = 23 for the status and 23 +
// 5 = 28 for pending. A changed width therefore moves all later starts. Both header variants share
// these cuts, although they differ by one blank before "load".
constexpr Column kMetaColumns[] = {
    {"description", 100, 6, 17}, {"status", 50, 23, 5},   {"pending", 50, 28, 6},
    {"file", 100, 34, 18},       {"version", 50, 52, 10}, {"source", 50, 62, 5},
    {"loadable", 60, 67, 6},     {"unloadable", 75, 73, std::string_view::npos},
};

constexpr std::string_view kSourceHeader = "-Id- Name                  Version     Author           Status  ";
// The header is compared as a whole line, so its two closing blanks count. The check stops the
// build if an edit trims them or shifts a heading.
static_assert(kSourceHeader.size() == 64);
// The starts are the positions of the headings in kSourceHeader: Name at 5, Version at 27, Author
// at 39 and Status at 56.
constexpr Column kSourceColumns[] = {
    {"Name", 100, 5, 22}, {"Version", 100, 27, 12}, {"Author", 100, 39, 17}, {"Status", 100, 56, std::string_view::npos},
};

constexpr std::string_view kRefreshing = "Refreshing the plugins on demand...";

// A result message: the first line begins with begins and, where given,
// contains contains or ends with ends.
struct Result {
    std::string_view begins;
    // Left empty, this and ends are not tested, and the opening words alone decide.
    std::string_view contains;
    std::string_view ends;
    int kind;
    // Both values act on the line: true sets kLineFailure and false clears it.
    bool failure;
};

// A delayed unload or reload counts as a failure here, because the command has not done its work
// yet.
constexpr Result kMetaResults[] = {
    {"Paused plugin '", {}, {}, RLK_META_PAUSE, false},
    {"Pause failed for plugin '", {}, {}, RLK_META_PAUSE, true},
    {"Unpaused plugin '", {}, {}, RLK_META_UNPAUSE, false},
    {"Unpause failed for plugin '", {}, {}, RLK_META_UNPAUSE, true},
    {"Unloaded plugin '", {}, {}, RLK_META_UNLOAD, false},
    {"Unload delayed for plugin '", {}, {}, RLK_META_UNLOAD, true},
    {"Unload failed for plugin '", {}, {}, RLK_META_UNLOAD, true},
    {"Forced unload plugin '", {}, {}, RLK_META_FORCE_UNLOAD, false},
    {"Forced unload failed for plugin '", {}, {}, RLK_META_FORCE_UNLOAD, true},
    {"Reloaded plugin '", {}, {}, RLK_META_RELOAD, false},
    {"Reload delayed for plugin '", {}, {}, RLK_META_RELOAD, true},
    {"Reload failed for plugin '", {}, {}, RLK_META_RELOAD, true},
    {"Retry succeeded for plugin '", {}, {}, RLK_META_RETRY, false},
    {"Retry failed for plugin '", {}, {}, RLK_META_RETRY, true},
    {"Cleared failed plugin '", {}, {}, RLK_META_CLEAR, false},
    {"Clear failed for plugin '", {}, {}, RLK_META_CLEAR, true},
};

// Shared by both managers, after their own rows.
constexpr Result kLoadResults[] = {
    {"Couldn't parse 'meta load' arguments:", {}, {}, RLK_META_LOAD, true},
    {"Couldn't resolve given path into a file:", {}, {}, RLK_META_LOAD, true},
    {"Plugin '", "' already in current list; ", {}, RLK_META_LOAD, true},
    {"Couldn't add plugin '", "' to list; see log", {}, RLK_META_LOAD, true},
    {"Loaded plugin '", "', but will wait to become active", {}, RLK_META_LOAD, false},
    {"Plugin '", "' couldn't attach; only allowed", {}, RLK_META_LOAD, true},
    {"Opened plugin '", "', but failed to attach; see log", {}, RLK_META_LOAD, true},
    {"Couldn't load plugin '", {}, {}, RLK_META_LOAD, true},
    {"Loaded plugin '", "' successfully", {}, RLK_META_LOAD, false},
};

// Order matters in this table. "Plugin x force unloaded." also ends with "unloaded." and so
// matches the plain unload row first; the forced row stands later and overrides it.
constexpr Result kSourceResults[] = {
    {"Plugin ", {}, " has been paused.", RLK_META_PAUSE, false},
    {"Pause failed for plugin '", {}, {}, RLK_META_PAUSE, true},
    {"Plugin ", {}, " has been unpaused.", RLK_META_UNPAUSE, false},
    {"Unpause failed for plugin '", {}, {}, RLK_META_UNPAUSE, true},
    {"Plugin ", {}, "unloaded.", RLK_META_UNLOAD, false},
    {"Unload delayed for plugin '", {}, {}, RLK_META_UNLOAD, true},
    {"Unload failed for plugin '", {}, {}, RLK_META_UNLOAD, true},
    {"Plugin ", {}, " force unloaded.", RLK_META_FORCE_UNLOAD, false},
    {"Forced unload failed for plugin '", {}, {}, RLK_META_FORCE_UNLOAD, true},
    {"Retry succeeded for plugin '", {}, {}, RLK_META_RETRY, false},
    {"Error reloading plugin:", {}, {}, RLK_META_RETRY, true},
    {"All plugins unloaded.", {}, {}, RLK_META_CLEAR, false},
};

// The six characters isspace knows in the C locale, tested directly so that a negative char from
// non-ASCII text is no problem.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Text made only of blanks ends up empty; the emptiness tests keep front and back from being read
// then.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// A fixed-column cut, clamped to the line.
std::string_view Cut(std::string_view text, size_t from, size_t length) {
    // substr shortens a length that is too long by itself, but throws when the start lies past the
    // end, which a short row would cause.
    return from < text.size() ? text.substr(from, length) : std::string_view();
}

// Builds the heading half of a stored table: one entry per column with its name and width, in
// table order.
template <size_t N>
CConfigValue ColumnList(const Column (&columns)[N]) {
    CConfigValue list;
    list.Clear();
    for (const Column& c : columns) {
        CConfigValue& column = list.AppendNew();
        column.EntryAt("Name").SetString(c.name);
        column.EntryAt("Size").SetInt(c.size);
    }
    return list;
}

// Builds one row keyed by the same column names that ColumnList writes. bracket is the position of
// '[', and the two characters after it are the number, so "[12]" gives ID 12. The cuts count from
// the start of the line, not from the bracket.
template <size_t N>
void AddRow(CConfigValue& rows, std::string_view text, size_t bracket, const Column (&columns)[N]) {
    CConfigValue& row = rows.AppendNew();
    row.EntryAt("ID").SetInt(CStr(Cut(text, bracket + 1, 2)).ToInt());
    for (const Column& c : columns) row.EntryAt(c.name).SetString(Trim(Cut(text, c.from, c.length)));
}

// Element 0 takes the columns and element 1 the rows. They are replaced together, because the two
// managers have different columns and rows of one would not fit the headings of the other.
void StoreTable(CServerState& state, CConfigValue columns, CConfigValue rows) {
    CServerRconData& rcon = state.Rcon();
    rcon.plugins[0] = std::move(columns);
    rcon.plugins[1] = std::move(rows);
    rcon.pluginsTime = state.Context().Now();
}

// Needs the refresh message as the first line. Any later line that reads "Refresh failed." marks
// the whole reply as failed.
void ReadRefresh(const RconLines& lines, CServerLogLine& line) {
    if (lines.empty() || lines[0] != kRefreshing) return;
    line.kind = RLK_META_REFRESH;
    for (size_t i = 1; i < lines.size(); ++i)
        if (lines[i] == "Refresh failed.") line.flags |= kLineFailure;
}

// The search goes on after a match, so the last matching row decides both kind and failure mark.
// Where several rows can match, the more specific one has to stand later.
template <size_t N>
void ReadResults(std::string_view first, const Result (&table)[N], CServerLogLine& line) {
    for (const Result& r : table) {
        if (!first.starts_with(r.begins) || (!r.contains.empty() && first.find(r.contains) == std::string_view::npos) ||
            (!r.ends.empty() && !first.ends_with(r.ends)))
            continue;
        line.kind = r.kind;
        // The bit operations yield int, hence the cast back to the width of the flags.
        line.flags = uint8_t(r.failure ? line.flags | kLineFailure : line.flags & ~kLineFailure);
    }
}

}  // namespace

void ParseMetaModReply(IRconQuery& query, const RconLines& lines, CServerLogLine& line) {
    if (lines.empty()) return;
    // The title may stand on any of the first three lines, but two more lines must follow it: the
    // header and the closing line. With exactly these three lines an empty table is stored.
    for (size_t title = 0; title < 3 && title + 2 < lines.size(); ++title) {
        if (lines[title] != kMetaTitle) continue;
        // With an unknown header the fixed cuts would land in the wrong places, so the stored
        // table is left as it was.
        if (lines[title + 1] != kMetaHeaders[0] && lines[title + 1] != kMetaHeaders[1]) break;
        // A title further down still updates the table, but the reply does not get the list kind,
        // as other text comes first.
        if (title == 0) line.kind = RLK_META_LIST;
        CConfigValue rows;
        rows.Clear();
        // The last line sums the table up and is never a row.
        for (size_t i = title + 2; i + 1 < lines.size(); ++i) {
            const std::string_view text = lines[i];
            const size_t open = text.find('[');
            // Accepts a row only when ']' stands three characters after the first '[', as in
            // "[12]". The bound on open + 3 is tested before that character is read.
            if (text.size() <= 9 || open == std::string_view::npos || open + 3 >= text.size() || text[open + 3] != ']')
                continue;
            AddRow(rows, text, open, kMetaColumns);
        }
        StoreTable(query.BoundState(), ColumnList(kMetaColumns), std::move(rows));
        break;
    }
    ReadRefresh(lines, line);
    ReadResults(lines[0], kMetaResults, line);
    ReadResults(lines[0], kLoadResults, line);
}

// Here the table header must be the very first line, and a row must start with its bracket. No
// closing line is expected, so the loop runs to the last line.
void ParseMetaModSourceReply(IRconQuery& query, const RconLines& lines, CServerLogLine& line) {
    if (lines.empty()) return;
    if (lines[0] == kSourceHeader) {
        line.kind = RLK_META_LIST;
        CConfigValue rows;
        rows.Clear();
        for (size_t i = 1; i < lines.size(); ++i) {
            const std::string_view text = lines[i];
            if (text.size() < 10 || text[0] != '[' || text[3] != ']') continue;
            AddRow(rows, text, 0, kSourceColumns);
        }
        StoreTable(query.BoundState(), ColumnList(kSourceColumns), std::move(rows));
    }
    ReadRefresh(lines, line);
    ReadResults(lines[0], kSourceResults, line);
    // Runs after the manager's own rows, so a load message that matches here has the last word on
    // kind and failure mark.
    ReadResults(lines[0], kLoadResults, line);
}
