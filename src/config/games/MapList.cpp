/*
 * Builds the map lists of games in two ways. A game with a map archive type is scanned by
 * ScanMapArchives, which walks the archives on disk, and its list is kept as text in the settings;
 * a game without one is scanned afresh from its loose map files at each request. GetMapListFor
 * chooses between the two, and the CGameDef methods feed it the game's fields and the stored text.
 * A full scan stores nothing itself: its result reaches GetMapList only after it has been passed
 * to SetMapList.
 */
#include "config/games/MapList.h"

#include "config/steam/GcfFile.h"
#include "config/games/MapArchives.h"
#include "foundation/files/Files.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"

namespace {

// How one kind of archive is scanned: files matching pattern go to reader, and a name counts as a
// map when it starts with prefix and ends with suffix. What lies between the two is joined to the
// archive's folder by separator.
struct ArchiveKind {
    const char* pattern;
    bool (*reader)(const std::string&, std::vector<std::string>&);
    const char* prefix;
    const char* suffix;  // null: "." + the game's extension
    char separator;
    bool dropNef;  // Tribes 2 ships a "_nef" twin of some missions; both are one map
};

// The rows are static, so the returned pointer stays valid. Null for None and for GCF, which has
// its own scan.
const ArchiveKind* KindOf(MapArchiveType type) {
    static const ArchiveKind kPakKind{"*.pak", ReadPackFileNames, "maps/", ".bsp", '/', false};
    static const ArchiveKind kPk3Kind{"*.pk3", ReadZipFileNames, "maps/", ".bsp", '/', false};
    static const ArchiveKind kVl2Kind{"*.vl2", ReadZipFileNames, "missions/", ".mis", '/', true};
    static const ArchiveKind kPk4Kind{"*.pk4", ReadZipFileNames, "maps/", nullptr, '/', false};
    static const ArchiveKind kIwdKind{"*.iwd", ReadZipFileNames, "maps/", nullptr, '/', false};
    // The prefix uses backslashes because the LTAR reader joins folder and file name with "\".
    static const ArchiveKind kArch00Kind{"*.arch00", ReadLtarFileNames, "Worlds\\ReleaseMultiplayer\\", ".world00p",
                                         '\\', false};
    switch (type) {
        case MapArchiveType::PAK: return &kPakKind;
        case MapArchiveType::PK3: return &kPk3Kind;
        case MapArchiveType::VL2: return &kVl2Kind;
        case MapArchiveType::PK4: return &kPk4Kind;
        case MapArchiveType::IWD: return &kIwdKind;
        case MapArchiveType::Arch00: return &kArch00Kind;
        default: return nullptr;
    }
}

// The size test comes first so that the subtraction cannot wrap. An empty end matches every text.
bool EndsWithNoCase(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && EqualsNoCase(text.substr(text.size() - end.size()), end);
}

// The name of a file without its extension.
std::string_view StripExtension(std::string_view name) {
    // Only the last dot counts: "a.b.unr" gives "a.b".
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// Removes one separator at most, and keeps a path that is nothing but "/".
std::string WithoutTrailingSeparator(std::string path) {
    if (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return path;
}

// Scans the archives directly in folder, not those below it; the caller passes every folder of the
// tree in turn.
void ScanFolderArchives(const ArchiveKind& kind, std::string_view suffix, const std::string& folder,
                        std::string_view relative, std::vector<std::string>& maps) {
    std::vector<std::string> names;
    CFileFindEx find(folder + "/" + kind.pattern);
    while (find.Next()) {
        if (find.IsDirectory()) continue;
        // The result is not needed: the reader clears names first, so a failed archive cannot
        // repeat the maps of the one before, and a damaged one still gives what was read.
        kind.reader(find.GetFilePath(), names);
        const std::string_view prefix = kind.prefix;
        for (const std::string& name : names) {
            // The length test keeps prefix and suffix from overlapping, so the length computed for
            // the append below cannot wrap.
            if (name.size() < prefix.size() + suffix.size() || !StartsWithNoCase(name, prefix) ||
                !EndsWithNoCase(name, suffix))
                continue;
            // With relative "cstrike", "maps/de_dust.bsp" becomes "cstrike/de_dust". For an
            // archive in the game directory relative is empty and the entry keeps its leading
            // separator: "/de_dust".
            std::string entry(relative);
            entry += kind.separator;
            entry.append(name, prefix.size(), name.size() - prefix.size() - suffix.size());
            // Unlike the prefix and suffix tests, this one is case-sensitive.
            if (kind.dropNef && entry.size() >= 4 && entry.compare(entry.size() - 4, 4, "_nef") == 0)
                entry.resize(entry.size() - 4);
            maps.push_back(std::move(entry));
        }
    }
}

// Looks in two fixed places, two levels above the game directory and in its SteamApps folder,
// instead of walking the tree. Entries keep the item's whole path inside the archive, less the
// extension, with no archive folder in front.
std::vector<std::string> ScanGcfArchives(std::string_view extension, const std::string& gameDir) {
    std::vector<std::string> maps;
    const std::string ending = "." + std::string(extension);
    for (const std::string& pattern : {gameDir + "/../../*.gcf", gameDir + "/SteamApps/*.gcf"}) {
        CFileFindEx find(pattern);
        while (find.Next()) {
            if (find.IsDirectory()) continue;
            GCF::CGCFFile gcf;
            if (!gcf.Open(find.GetFilePath())) continue;
            std::vector<GCF::ItemInfo> items;
            gcf.ListItems(items);
            for (const GCF::ItemInfo& item : items) {
                if (!item.folder && EndsWithNoCase(item.path, ending))
                    maps.push_back(item.path.substr(0, item.path.size() - ending.size()));
            }
        }
    }
    return maps;
}

}  // namespace

std::vector<std::string> ScanMapArchives(MapArchiveType type, std::string_view extension, std::string_view gameDir) {
    if (type == MapArchiveType::None || extension.empty() || gameDir.empty()) return {};
    const std::string dir = WithoutTrailingSeparator(ResolvePathNoCase(gameDir));
    // Must precede KindOf, which has no row for GCF.
    if (type == MapArchiveType::GCF) return ScanGcfArchives(extension, dir);
    const ArchiveKind* kind = KindOf(type);
    if (!kind) return {};
    // A fixed suffix overrides extension, though an empty extension has already ended the scan
    // above. For the kinds without one, "map" would give ".map".
    const std::string suffix = kind->suffix ? std::string(kind->suffix) : "." + std::string(extension);

    std::vector<std::string> folders;
    ListFolderTree(dir, folders);
    std::vector<std::string> maps;
    for (const std::string& folder : folders) {
        // The folder's path below the game directory, empty for the game directory itself.
        std::string_view relative;
        // With dir "/games/hl", the folder "/games/hl/cstrike" leaves "/cstrike" and then
        // "cstrike". This relies on dir having lost its trailing separator. The view points into
        // folder, so it is good for this iteration only.
        if (folder.size() > dir.size() && folder.compare(0, dir.size(), dir) == 0) {
            relative = std::string_view(folder).substr(dir.size());
            if (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
        }
        ScanFolderArchives(*kind, suffix, folder, relative, maps);
    }
    return maps;
}

std::vector<std::string> QuickScanMapList(std::string_view gameId, std::string_view gameDir) {
    std::vector<std::string> maps;
    if (gameDir.empty()) return maps;
    const std::string dir = WithoutTrailingSeparator(std::string(gameDir));
    // Ids are compared exactly, case included; an unknown id falls through to the empty list.
    if (gameId == "HLWON") {
        // Every folder, "." and ".." as well, with the maps of its maps folder.
        CFileFindEx folders(dir + "/*.*");
        while (folders.Next()) {
            if (!folders.IsDirectory()) continue;
            CFileFindEx find(folders.GetFilePath() + "/maps/*.bsp");
            while (find.Next())
                if (!find.IsDirectory())
                    maps.push_back(folders.GetFileName() + "\\" + std::string(StripExtension(find.GetFileName())));
        }
    } else if (gameId == "UT" || gameId == "AAO") {
        CFileFindEx find(dir + (gameId == "UT" ? "/maps/*.unr" : "/maps/*.aao"));
        while (find.Next())
            if (!find.IsDirectory()) maps.emplace_back(StripExtension(find.GetFileName()));
    }
    return maps;
}

// With type None storedText is ignored; with any other type gameId and gameDir are, and the disk
// is not touched.
std::vector<std::string> GetMapListFor(MapArchiveType type, std::string_view gameId, std::string_view gameDir,
                                       std::string_view storedText) {
    if (type == MapArchiveType::None) return QuickScanMapList(gameId, gameDir);
    std::vector<std::string> maps;
    CStringArrayEx::ParseCommandLine(maps, storedText, true);
    return maps;
}

// The flag must stay equal to the one GetMapListFor gives ParseCommandLine, so that a stored list
// is parsed by the rules it was written with.
std::string JoinMapList(const std::vector<std::string>& maps) { return CStringArrayEx::JoinCommandLine(maps, true); }

// Compares endings, not whole names, so "dust" is also found in "cstrike/de_dust", and an empty
// map matches the first entry of a list that has one.
bool MapListHasMap(const std::vector<std::string>& maps, std::string_view map) {
    for (const std::string& entry : maps)
        if (EndsWithNoCase(entry, map)) return true;
    return false;
}

// The setting is read only for games with an archive type, since the quick scan has no use for it.
// A null Id becomes an empty id, which the quick scan answers with an empty list.
std::vector<std::string> CGameDef::GetMapList() const {
    std::string stored;
    if (MapListType != MapArchiveType::None)
        stored = CRegistrySettings::ReadString(kGameSettingsSection, GetSettingName(GameSetting::Maps));
    return GetMapListFor(MapListType, Id ? Id : "", GetGameDir(), stored);
}

// Without an archive type nothing is written, as GetMapList would never read it back.
void CGameDef::SetMapList(const std::vector<std::string>& maps) const {
    if (MapListType == MapArchiveType::None) return;
    CRegistrySettings::WriteString(kGameSettingsSection, GetSettingName(GameSetting::Maps), JoinMapList(maps));
}

// A null MapListExtension is passed as empty, which makes the scan return no maps.
std::vector<std::string> CGameDef::ScanMapList(std::string_view gameDir) const {
    return ScanMapArchives(MapListType, MapListExtension ? MapListExtension : "", gameDir);
}

// Fetches the list anew on each call, from the settings or the disk; to test many maps, call
// GetMapList once and use MapListHasMap.
bool CGameDef::HasMap(std::string_view map) const { return MapListHasMap(GetMapList(), map); }
