/*
 * Loads and stores the settings that act around a server join, and keeps the rules of the page and
 * dialog that edit them, without any widget. Read and Write move one set of values from and to the
 * Settings section, and share a flag that remembers a program list that could not be read.
 * ExeAppChecks turns a flag byte into check box states and back under one rule. MessengerRows is
 * filled by Build, changed by Choose and reaches the plug-ins again only through Apply.
 */
#include "dialogs/options/ConnectingValues.h"

#include <algorithm>

#include "foundation/data/Archive.h"
#include "foundation/events/DebugLog.h"
#include "dialogs/options/OptionsValues.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/StringEx.h"
#include "launch/PluginList.h"

namespace options {

namespace {

constexpr const char* kSettings = "Settings";


// The casts to unsigned char matter: tolower is undefined for negative values, which bytes above
// 127 in a path can be.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

void ConnectingValues::Read() {
    connectionExit = CRegistrySettings::ReadDword(kSettings, "ConnectionExit", kExitToTray);
    changeICQMessage = ReadFlag("ChangeICQMessage");
    icqMinimize = ReadFlag("ICQMinimize");
    icqMessage = CRegistrySettings::ReadString(kSettings, "ICQMessage2", DefaultAwayText());
    cheatingDeathStart = ReadFlag("CheatingDeathStart");
    cheatingDeathDir = CRegistrySettings::ReadString(kSettings, "CheatingDeathDir");
    cheatingDeathVSMClose = ReadFlag("CheatingDeathVSMClose");
    programs.entries.clear();
    programsRefused = false;
    try {
        CRegistrySettings::ReadExeAppList(programs);
        programsRefused = programs.laterVersion;
    } catch (const ArchiveError&) {
        // The exception may come after some entries were read. A partial list must go, or Write
        // would take it for entered programs and store it over the full one.
        programs.entries.clear();
        programsRefused = true;
    }
    if (programsRefused) g_DebugLog.Write("The stored program list cannot be read; it is kept unless one is entered\n");
}

void ConnectingValues::Write() const {
    CRegistrySettings::WriteDword(kSettings, "ConnectionExit", connectionExit);
    WriteFlag("ChangeICQMessage", changeICQMessage);
    WriteFlag("ICQMinimize", icqMinimize);
    CRegistrySettings::WriteString(kSettings, "ICQMessage2", icqMessage);
    WriteFlag("CheatingDeathStart", cheatingDeathStart);
    CRegistrySettings::WriteString(kSettings, "CheatingDeathDir", cheatingDeathDir);
    WriteFlag("CheatingDeathVSMClose", cheatingDeathVSMClose);
    // An empty page never replaces a stored list it could not read.
    if (programsRefused && programs.entries.empty()) return;
    // Write is const, so the call gets a copy and the page's own list stays as it is.
    CExeAppList list = programs;
    CRegistrySettings::WriteExeAppList(list);
}

std::string ConnectingValues::DefaultAwayText() { return CStringEx::LoadTranslated(kStrDefaultAwayText); }

// With "/opt/cd/run" and "run", cut is 4, the character there is "/" and "/opt/cd" remains. The
// size test comes first because the subtraction would otherwise wrap around and substr would
// throw. The comparison minds case.
std::string ConnectingValues::CheatingDeathFolder(std::string_view path, std::string_view fileName) {
    const size_t cut = fileName.size() + 1;
    if (!fileName.empty() && path.size() >= cut && path.substr(path.size() - cut, 1) == "/" &&
        path.substr(path.size() - fileName.size()) == fileName)
        path.remove_suffix(cut);
    return std::string(path);
}

// The rule runs last, so a stored byte holding a forbidden combination comes out corrected: C, W
// and K together lose K.
ExeAppChecks ExeAppChecks::FromFlags(uint8_t flags) {
    ExeAppChecks checks;
    checks.onConnect = flags & ExeAppEntry::kOnConnect;
    checks.onReturn = flags & ExeAppEntry::kOnReturn;
    checks.wait = flags & ExeAppEntry::kWait;
    checks.killOnReturn = flags & ExeAppEntry::kKillOnReturn;
    checks.killAllOnConnect = flags & ExeAppEntry::kKillAllOnConnect;
    checks.ApplyRule();
    return checks;
}

uint8_t ExeAppChecks::Flags() const {
    return uint8_t((onConnect ? ExeAppEntry::kOnConnect : 0) | (onReturn ? ExeAppEntry::kOnReturn : 0) |
                   (wait ? ExeAppEntry::kWait : 0) | (killOnReturn ? ExeAppEntry::kKillOnReturn : 0) |
                   (killAllOnConnect ? ExeAppEntry::kKillAllOnConnect : 0));
}

// W is looked at first and so wins over K. With C and K set and W clear, K stays and W is
// disabled; clearing C then drops K and frees W again.
void ExeAppChecks::ApplyRule() {
    killEnabled = onConnect && !wait;
    if (!killEnabled) killOnReturn = false;
    waitEnabled = !killOnReturn;
    if (killOnReturn) wait = false;
}

std::vector<std::string> RunningExecutables(const std::vector<RunningProcess>& processes) {
    std::vector<std::string> paths;
    for (const RunningProcess& process : processes) {
        const std::string& path = process.path;
        // Native absolute paths, and the drive paths of Windows programs.
        const bool absolute = (!path.empty() && path[0] == '/') || (path.size() > 2 && path[1] == ':');
        if (!absolute) continue;
        // The first spelling wins: "/opt/Game" followed by "/opt/game" leaves only "/opt/Game".
        if (std::none_of(paths.begin(), paths.end(), [&](const std::string& p) { return EqualNoCase(p, path); }))
            paths.push_back(path);
    }
    return paths;
}

void MessengerRows::Build(IPluginList& plugins) {
    rows_.clear();
    std::vector<std::string> pluginNames;
    for (const PluginListEntry& plugin : plugins.Plugins()) {
        if (!plugin.active) continue;
        const std::optional<PluginMessengerInfo> info = plugins.GetMessengerInfo(plugin.id);
        if (!info) continue;
        Row row{plugin.id, info->displayName, info->statusNames, info->connectIndex, info->returnIndex};
        // Only the names are cut, not the stored indexes, so an index may point past the list; the
        // methods below allow for that.
        if (row.statuses.size() > kMaxStatuses) row.statuses.resize(kMaxStatuses);
        rows_.push_back(std::move(row));
        pluginNames.push_back(plugin.name);
    }
    // Two plug-ins of one messenger (MSN and MSN 7) give the same name: the
    // plug-in's own name tells the rows apart.
    std::vector<std::string> shown;
    // The names are copied before any is changed. Counting in rows_ itself would leave the second
    // of two equal names without its suffix, since the first would no longer match it.
    for (const Row& row : rows_) shown.push_back(row.name);
    for (size_t i = 0; i < rows_.size(); ++i)
        if (std::count(shown.begin(), shown.end(), shown[i]) > 1) rows_[i].name += " (" + pluginNames[i] + ")";
}

std::string MessengerRows::CellText(size_t row, bool returnColumn) const {
    const Row& r = rows_.at(row);
    const int index = returnColumn ? r.ret : r.connect;
    if (returnColumn && index == -1) return kNoStatus;
    return index >= 0 && size_t(index) < r.statuses.size() ? r.statuses[size_t(index)] : std::string();
}

// The return list starts with "-", so its items sit one above the status indexes: ret -1 selects
// item 0 and ret 2 selects item 3. An index without an item selects nothing.
MessengerRows::Choices MessengerRows::ChoicesFor(size_t row, bool returnColumn) const {
    const Row& r = rows_.at(row);
    Choices choices;
    if (returnColumn) choices.items.push_back(kNoStatus);
    choices.items.insert(choices.items.end(), r.statuses.begin(), r.statuses.end());
    const int selected = returnColumn ? r.ret + 1 : r.connect;
    choices.selected = selected >= 0 && size_t(selected) < choices.items.size() ? selected : -1;
    return choices;
}

// Undoes the shift of ChoicesFor, so item 0 of the return list becomes -1. Only the lower end is
// checked: selection must be an item ChoicesFor offered.
bool MessengerRows::Choose(size_t row, bool returnColumn, int selection) {
    if (row >= rows_.size() || selection < 0) return false;
    Row& r = rows_[row];
    int& index = returnColumn ? r.ret : r.connect;
    const int chosen = returnColumn ? selection - 1 : selection;
    if (chosen == index) return false;
    index = chosen;
    return true;
}

// Unchanged rows are stored too, and an index without a name goes back just as it was read.
void MessengerRows::Apply(IPluginList& plugins) const {
    for (const Row& row : rows_) {
        plugins.StoreState(row.pluginId, 0, row.connect);
        plugins.StoreState(row.pluginId, 1, row.ret);
    }
}

}  // namespace options
