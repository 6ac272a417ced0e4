/*
 * Turns the configuration files into the current game table, all or nothing. One parser reads the
 * files in the order of g_GameCfgFiles into a single tree, which is checked against the meta tree,
 * converted into a table built aside, converted back and compared; only then is the table
 * committed. LoadGameConfig wraps this with the meta resource and the error heading, and
 * ReloadGameConfig adds the display of a failure.
 */
#include "config/games/GameConfig.h"

#include <algorithm>

#include "config/lang/ConfigParser.h"
#include "config/lang/ConfigResources.h"
#include "foundation/text/Str.h"

std::array<GameCfgFile, 6> g_GameCfgFiles = {{
    {"Games.cfg", "Games", false, {}},
    {"ParamList.cfg", "ParameterList", false, {}},
    {"AddOns.cfg", "AddOns", false, {}},
    {"Rcon.cfg", "RconData", false, {}},
    {"Query.cfg", "Query", false, {}},
    {"Custom.cfg", nullptr, false, {}},
}};

int FileStat::Read(const std::string& path) {
    // Clearing first keeps the status of an earlier load from surviving when stat fails.
    Clear();
    return ::stat(path.c_str(), &st);
}

// --- loading the files ---

namespace {

std::string JoinPath(const std::string& directory, const char* fileName) {
    if (directory.empty()) return fileName;
    if (directory.back() == '/' || directory.back() == '\\') return directory + fileName;
    return directory + "/" + fileName;
}

// The keys of the value at path, as configuration text; "undef" when there
// is no container there.
std::string KeysAt(const CConfigValue& tree, const CConfigValue& path) {
    const CConfigValue& value = tree.GetByPath(path);
    if (!value.IsHash() && !value.IsVector()) return "undef";
    return value.GetKeys(true).ToText();
}

}  // namespace

bool LoadGameConfigFiles(const std::string& directory, const CConfigValue& meta, std::string& error) {
    CConfigParser parser;
    for (GameCfgFile& file : g_GameCfgFiles) {
        const std::string path = JoinPath(directory, file.fileName);
        file.exists = file.stat.Read(path) == 0;
        // Only a file without a section may be absent. A missing required file still goes to the
        // parser, which words the error.
        if (!file.exists && !file.section) continue;
        if (!parser.ParseFile(path, true)) {
            error += parser.GetError();
            return false;
        }
    }
    if (meta.IsDefined() && !parser.CheckMeta(meta)) {
        error += parser.GetError();
        return false;
    }

    std::unique_ptr<GameTable> build = CurrentGameTable().StartNext();
    std::string semantic;
    if (!BuildGameTable(parser.GetTree(), *build, semantic)) {
        error += semantic;
        return false;
    }

    // The table must say everything the files said, and nothing else.
    CConfigValue generated = GameTableToConfig(*build);
    CConfigValue loaded = parser.GetTree();
    // Fields that are null come back as undef, so both sides drop undef entries before they are
    // compared.
    generated.RemoveUndef(true);
    loaded.RemoveUndef(true);
    CConfigValue path;
    if (generated.Compare(loaded, 0, &path) != 0) {
        error += "Internal Error: Generated config data differs from loaded (" + CConfigValue::PathToText(path) +
                 ")\n";
        error += "Generated: " + KeysAt(generated, path);
        error += "Loaded: " + KeysAt(loaded, path);
        return false;
    }

    // Nothing before this point changes the current table, so each earlier return leaves it as it
    // was.
    CommitGameTable(std::move(build));
    return true;
}

bool LoadGameConfig(const std::string& directory, std::string& error) {
    // The heading is written before anything is tried and remains after a success, so callers must
    // go by the return value and not by an empty error.
    error = "Could not load config files in " + directory + ":\r\n\r\n";
    std::string metaError;
    const CConfigValue meta = LoadConfigFileResource(IDR_GAMESCFGMETA, metaError);
    if (!metaError.empty()) {
        error += "Internal Error: Could not load GameCfgMeta.cfg resource file\n" + metaError;
        return false;
    }
    std::string filesError;
    if (!LoadGameConfigFiles(directory, meta, filesError)) {
        error += filesError;
        return false;
    }
    // Runs after the commit because it works on the games of the new table.
    DetectInstallFolders();
    return true;
}

void ReloadGameConfig(const std::string& directory, const std::function<void(const std::string&)>& showError) {
    std::string error;
    if (!LoadGameConfig(directory, error) && showError) showError(error);
}
