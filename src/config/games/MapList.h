#pragma once
// Map lists of games: the maps installed on this machine, found by reading
// the directories of the archives a game keeps its maps in, or for three
// older games by a quick look into their "maps" folders. An entry is the
// map's name, for most archive kinds preceded by the folder of its archive.
// CGameDef's GetMapList, SetMapList, ScanMapList and HasMap pass the game's
// fields and settings to the functions below.
#include "config/games/GameDef.h"

#include <string>
#include <string_view>
#include <vector>

// Full discovery below gameDir for a map archive type and the map file
// extension without its dot. Empty for None, an empty extension or an empty
// game directory.
std::vector<std::string> ScanMapArchives(MapArchiveType type, std::string_view extension, std::string_view gameDir);

// The quick scan of the games without a map archive type, by game id:
// "HLWON" (every folder's maps/*.bsp as "folder\map"), "UT" (maps/*.unr),
// "AAO" (maps/*.aao); empty for every other game or an empty gameDir.
std::vector<std::string> QuickScanMapList(std::string_view gameId, std::string_view gameDir);

// GetMapList: the stored list (the command-line list text of the setting
// prefix + "Maps") for a game with a map archive type, else the quick scan.
std::vector<std::string> GetMapListFor(MapArchiveType type, std::string_view gameId, std::string_view gameDir,
                                       std::string_view storedText);

// The stored text of a map list (written only for games with a type).
std::string JoinMapList(const std::vector<std::string>& maps);

// Whether an entry ends with map, ignoring case ("de_dust" matches
// "cstrike\de_dust", "cstrike/de_dust" and "cstrike\maps\de_dust").
bool MapListHasMap(const std::vector<std::string>& maps, std::string_view map);
