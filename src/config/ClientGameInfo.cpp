/*
 * Finds the record of a game by its mod folder, from the application table inside a GCF archive
 * or, when that cannot be read, from a built-in table. FindByGameDir drives the work: ReadTable
 * pulls ClientGameInfo.vdf out of the archive, and ParseRecords runs the text through AppsSink and
 * turns the collected applications into records. The result stays in records_ until another
 * archive path is asked for, so repeated lookups do not touch the archive.
 */
#include "config/ClientGameInfo.h"

#include "config/GcfFile.h"
#include "config/KeyValues.h"
#include "foundation/DebugLog.h"
#include "foundation/Str.h"

#include <map>

CClientGameInfo g_ClientGameInfo;

const std::vector<CClientGameInfo::Record>& CClientGameInfo::DefaultRecords() {
    // The "valve" row has to stay first: FindByGameDir returns front() for a folder that no record
    // names.
    static const std::vector<Record> records = {
        {70, "valve", "https://store.steampowered.com/app/70/", "Half-Life", 0},
        {80, "czero", "https://store.steampowered.com/app/80/", "Condition Zero", 10},
        {10, "cstrike", "https://store.steampowered.com/app/10/", "Counter-Strike", 70},
        {30, "dod", "https://store.steampowered.com/app/30/", "Day of Defeat", 70},
        {20, "tfc", "https://store.steampowered.com/app/20/", "Team Fortress Classic", 70},
        {40, "dmc", "https://store.steampowered.com/app/40/", "Deathmatch Classic", 70},
        {50, "gearbox", "https://store.steampowered.com/app/50/", "Opposing Force", 70},
        {60, "ricochet", "https://store.steampowered.com/app/60/", "Ricochet", 70},
    };
    return records;
}

namespace {

// Collects the entries of ['ClientGameInfo']['Apps'] while the text is read.
class AppsSink final : public IKeyValuesSink {
public:
    struct App {
        std::string key;
        std::map<std::string, std::string> entries;  // the string entries of its block
    };
    std::vector<App> apps;  // in the order they first appear

    void OpenBlock(const std::string& key) override {
        path_.push_back(key);
        // key is already on path_, so the size less one is the depth of the enclosing block. For
        // "10" inside Apps path_ has three entries and InApps(2) holds.
        if (InApps(path_.size() - 1)) Find(key);
    }
    void SetValue(const std::string& key, const std::string& value) override {
        const size_t depth = path_.size();
        if ((depth == 0 && key == "ClientGameInfo") || (depth == 1 && InClientGameInfo() && key == "Apps")) {
            apps.clear();  // a string replaces the whole block
        } else if (InApps(depth)) {
            Find(key).entries.clear();  // an application that is a string has no entries
        } else if (depth == 3 && InApps(2)) {
            // Here path_ is ClientGameInfo, Apps, id, so "gamedir" inside block "10" lands in the
            // entries of "10". Strings in blocks nested deeper are ignored.
            Find(path_[2]).entries[key] = value;
        }
    }
    void CloseBlock() override { path_.pop_back(); }

private:
    bool InClientGameInfo() const { return !path_.empty() && path_[0] == "ClientGameInfo"; }
    // Whether the block at depth (its keys are application ids) is Apps.
    bool InApps(size_t depth) const { return depth == 2 && path_.size() >= 2 && InClientGameInfo() && path_[1] == "Apps"; }
    App& Find(const std::string& key) {
        auto it = index_.find(key);
        if (it != index_.end()) return apps[it->second];
        index_[key] = apps.size();
        apps.push_back({key, {}});
        return apps.back();
    }

    std::vector<std::string> path_;
    std::map<std::string, size_t> index_;
};

// A missing entry reads as "undef", as configuration values do.
std::string EntryText(const AppsSink::App& app, const char* key) {
    auto it = app.entries.find(key);
    return it == app.entries.end() ? "undef" : it->second;
}

int32_t EntryNumber(const AppsSink::App& app, const char* key) {
    auto it = app.entries.find(key);
    return it == app.entries.end() ? 0 : CStr(it->second).ToInt();
}

}  // namespace

// Appends to records and reports whether this call added any, so a table whose applications are
// all passed over counts as unread and the caller takes the defaults.
bool CClientGameInfo::ParseRecords(const std::string& text, std::vector<Record>& records) {
    AppsSink sink;
    if (!ParseKeyValuesText(text, sink)) return false;
    const size_t before = records.size();
    for (const AppsSink::App& app : sink.apps) {
        auto noServers = app.entries.find("NoServers");
        // An absent, empty or "0" NoServers keeps the application; any other text, such as "1",
        // drops it.
        if (noServers != app.entries.end() && !noServers->second.empty() && noServers->second != "0") continue;
        Record record;
        record.appId = CStr(app.key).ToInt();
        record.gameDir = EntryText(app, "gamedir");
        record.homepage = EntryText(app, "homepage");
        record.serverBrowserName = EntryText(app, "serverbrowsername");
        record.dependantOnApp = EntryNumber(app, "dependantOnApp");
        // A missing gamedir has become "undef" and passes; only one written as an empty string is
        // dropped.
        if (record.gameDir.empty()) continue;
        records.push_back(std::move(record));
    }
    return records.size() > before;
}

bool CClientGameInfo::ReadTable(const std::string& platformPath) {
    GCF::CGCFFile archive;
    if (!archive.Open(platformPath)) return false;
    std::string text;
    if (!archive.ReadFileData(archive.FindFileByName("ClientGameInfo.vdf"), text)) return false;
    return ParseRecords(text, records_);
}

// The result refers into records_ or the default table. A later call with another platformPath
// refills records_, so copy what must outlive that.
const CClientGameInfo::Record& CClientGameInfo::FindByGameDir(const std::string& platformPath,
                                                              const std::string& gameDir) {
    if (!built_ || platformPath != path_) {
        records_.clear();
        if (!ReadTable(platformPath)) {
            records_.clear();
            ConsoleTrace("Warning: Cannot read ClientGameInfo.vdf from '%s': Using default values\n",
                         platformPath.c_str());
            records_ = DefaultRecords();
        }
        // The path is remembered after a failed read too, so the defaults serve, without a new
        // attempt or warning, until another path comes.
        path_ = platformPath;
        built_ = true;
    }
    for (const Record& record : records_)
        if (record.gameDir == gameDir) return record;
    return DefaultRecords().front();
}
