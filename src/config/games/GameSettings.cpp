// The user's values of each game in the settings, and the install folders
// found in the registry of a Wine prefix.
#include "config/games/GameConfig.h"
#include "config/games/GameDef.h"
#include "foundation/settings/RegistryKey.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/StringEx.h"

// Every accessor below builds its key here, so changing the rule would leave values already stored
// under names that are no longer read. With RegAcronym "Q3" the suffix "Dir" gives "Q3Dir"; a
// record with neither RegAcronym nor Id gives the bare suffix.
std::string CGameDef::GetSettingName(std::string_view suffix) const {
    std::string name = RegAcronym ? RegAcronym : Id ? Id : "";
    name.append(suffix);
    return name;
}

std::string CGameDef::GetGameDir() const {
    return CRegistrySettings::ReadString(kGameSettingsSection, GetSettingName(GameSetting::Dir));
}

void CGameDef::SetGameDir(std::string_view dir) const {
    CRegistrySettings::WriteString(kGameSettingsSection, GetSettingName(GameSetting::Dir), dir);
}

std::string CGameDef::GetExeFile() const {
    return CRegistrySettings::ReadString(kGameSettingsSection, GetSettingName(GameSetting::ExeFile),
                                         DefaultFileName ? DefaultFileName : "");
}

void CGameDef::SetExeFile(std::string_view fileName) const {
    CRegistrySettings::WriteString(kGameSettingsSection, GetSettingName(GameSetting::ExeFile), fileName);
}

std::string CGameDef::GetParam() const {
    return CRegistrySettings::ReadString(kGameSettingsSection, GetSettingName(GameSetting::Param));
}

void CGameDef::SetParam(std::string_view param) const {
    CRegistrySettings::WriteString(kGameSettingsSection, GetSettingName(GameSetting::Param), param);
}

CProcessPriority CGameDef::GetPriority() const {
    // A missing value reads as 0. The number is the kind that SetPriority writes, so both sides
    // must keep the same numbering.
    return CProcessPriority(
        int32_t(CRegistrySettings::ReadDword(kGameSettingsSection, GetSettingName(GameSetting::Priority), 0)));
}

void CGameDef::SetPriority(CProcessPriority priority) const {
    CRegistrySettings::WriteDword(kGameSettingsSection, GetSettingName(GameSetting::Priority),
                                  uint32_t(priority.GetKind()));
}

void CGameDef::GetAccount(std::string& name, std::string& password, std::string& player) const {
    name = CRegistrySettings::ReadString(kGameSettingsSection, GetSettingName(GameSetting::AccountName));
    // The password has to go through the protected read because SetAccount writes it with the
    // protected counterpart; the other two are plain strings.
    password = CRegistrySettings::ReadProtectedString(kGameSettingsSection, GetSettingName(GameSetting::AccountPassword));
    player = CRegistrySettings::ReadString(kGameSettingsSection, GetSettingName(GameSetting::AccountPlayer));
}

void CGameDef::SetAccount(std::string_view name, std::string_view password, std::string_view player) const {
    CRegistrySettings::WriteString(kGameSettingsSection, GetSettingName(GameSetting::AccountName), name);
    CRegistrySettings::WriteProtectedString(kGameSettingsSection, GetSettingName(GameSetting::AccountPassword),
                                            password);
    CRegistrySettings::WriteString(kGameSettingsSection, GetSettingName(GameSetting::AccountPlayer), player);
}

bool CGameDef::HasAccount() const {
    return !CRegistrySettings::ReadString(kGameSettingsSection, GetSettingName(GameSetting::AccountName)).empty();
}

namespace {

// Reads the executable path that key names and stores the game's folder and
// executable; false when the key or its value cannot be read.
bool DetectFromKey(const CGameDef& def, const InstallPathKey& key) {
    // RegKey must not be null here; the loop in DetectInstallFolders stops at the first null one.
    const std::string_view regKey = key.RegKey;
    // "Software\G\Path" splits into key "Software\G" and value name "Path". Without a backslash
    // the whole text is the key and the value name is empty.
    const size_t slash = regKey.rfind('\\');
    const std::string_view keyPath = slash == std::string_view::npos ? regKey : regKey.substr(0, slash);
    const std::string_view valueName = slash == std::string_view::npos ? "" : regKey.substr(slash + 1);

    CRegistryKey registryKey;
    // Both failure returns come before anything is stored, so a key that cannot be read leaves the
    // game's settings as they were.
    if (!registryKey.OpenPath(keyPath)) return false;
    std::string text;
    if (!registryKey.QueryString(valueName, text)) return false;

    // A command line: keep the program's path only.
    const int exeArgs = CStringEx::FindNoCase(text, ".exe ");
    // For "C:\G\run.exe -w" the match is at 8, and 8 + 4 keeps the 12 characters of
    // "C:\G\run.exe".
    if (exeArgs >= 0) text.resize(size_t(exeArgs) + 4);
    std::string fileName = key.FileName ? key.FileName : "";
    // Searched only after the arguments are cut off, since a backslash among them would otherwise
    // be taken for the end of the folder.
    const size_t lastSlash = text.rfind('\\');
    // An executable path in the registry overrides key.FileName: "C:\G\run.exe" becomes file
    // "run.exe" and folder "C:\G". Any other value is taken as the folder itself, with
    // key.FileName as the executable.
    if (CStringEx::MatchNoCase(text, ".exe", 4, 0, true) && lastSlash != std::string::npos) {
        fileName = text.substr(lastSlash + 1);
        text.resize(lastSlash);
    }
    // Edits text in place, so it must run before SetGameDir stores the folder.
    def.ExePathToGameDir(text, fileName);
    def.SetExeFile(fileName);
    def.SetGameDir(text);
    return true;
}

}  // namespace

// Fills in folders only for games that have none stored, trying each game's keys in table order,
// so earlier keys take precedence.
void DetectInstallFolders() {
    for (int kind = 0; kind < g_nGameDefs; ++kind) {
        const CGameDef& def = g_GameDefs[kind];
        for (const InstallPathKey* key = def.InstallPathKeys; key->RegKey; ++key) {
            // Tested before each key, not once per game: a successful key ends the search, while
            // one that yields an empty folder lets the next be tried. This is why the result of
            // DetectFromKey can be ignored.
            if (!def.GetGameDir().empty()) break;
            DetectFromKey(def, *key);
        }
    }
}
