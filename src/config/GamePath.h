#pragma once
// Paths of game files as the configuration and the settings store them:
// either separator, and folder and file names in any letter case (Windows
// games ship "SteamApps", "Maps", "PAK0.PAK" and are matched regardless).
#include <string>
#include <string_view>

// path with "\" turned into "/" and each component that does not exist as
// written replaced by the first entry of its folder that equals it ignoring
// case. Components that match nothing are kept as written.
std::string ResolveGamePath(std::string_view path);

// Glob-style match of name against pattern ("*" any run, "?" one byte),
// ignoring the case of ASCII letters.
bool MatchNoCase(std::string_view pattern, std::string_view name);
