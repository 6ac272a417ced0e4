/*
 * Keeps a table of Steam games and looks them up by game folder. FindByGameDir drives the rest: on
 * its first call, or when the archive path changes, it has ReadTable open the archive, extract the
 * embedded text and pass it to ParseRecords, and it falls back on DefaultRecords if a step fails.
 * The table is cached together with its path, so further lookups with the same path do not open
 * the archive again.
 */
#include "config/steam/ClientGameInfo.h"

#include "config/steam/GcfFile.h"
#include "config/steam/KeyValues.h"
#include "foundation/events/DebugLog.h"

CClientGameInfo g_ClientGameInfo;

const std::vector<CClientGameInfo::Record>& CClientGameInfo::DefaultRecords() {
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

bool CClientGameInfo::ParseRecords(const std::string& text, std::vector<Record>& records) {
    CConfigValue tree;
    if (!tree.ParseKeyValues(text)) return false;
    // Records are appended, so success is judged by growth and not by the vector being non-empty.
    const size_t before = records.size();
    for (const ConfigHashEntry& app : tree.GetEntry("ClientGameInfo").GetEntry("Apps").Entries()) {
        if (app.value.GetEntry("NoServers").GetBool()) continue;
        Record record;
        record.appId = CConfigValue::FromString(app.key).GetInt();
        record.gameDir = app.value.GetEntry("gamedir").GetString();
        record.homepage = app.value.GetEntry("homepage").GetString();
        record.serverBrowserName = app.value.GetEntry("serverbrowsername").GetString();
        record.dependantOnApp = app.value.GetEntry("dependantOnApp").GetInt();
        // If kept, such a record would answer a lookup for an empty gameDir.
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
        // Stored after a fallback too, so an unreadable archive is not tried again until another
        // path is asked for.
        path_ = platformPath;
        built_ = true;
    }
    for (const Record& record : records_)
        if (record.gameDir == gameDir) return record;
    // Taken from the static table and not from records_, so this reference survives a rebuild, and
    // an archive without "valve" still gets an answer.
    return DefaultRecords().front();
}
