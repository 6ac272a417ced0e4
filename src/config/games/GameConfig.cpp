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
    Clear();
    return ::stat(path.c_str(), &st);
}

// --- views and builds ---

std::unique_ptr<GameTableBuild> GameTableBuild::FromCurrent() {
    auto build = std::make_unique<GameTableBuild>();
    std::copy(std::begin(g_GameDefs), std::end(g_GameDefs), build->defs.begin());
    build->count = g_nGameDefs;
    return build;
}

GameTableView GameTableView::Current() {
    return {std::span<const CGameDef>(g_GameDefs, size_t(g_nGameDefs)), g_RconDataDefs, g_AddOnGroups,
            g_ParamListGroups, g_QueryConfig};
}

GameTableView GameTableView::Of(const GameTableBuild& build) {
    return {std::span<const CGameDef>(build.defs.data(), size_t(build.count)), build.rconDataDefs,
            build.addOnGroups, build.paramListGroups, build.queryConfig};
}

void CommitGameTable(GameTableBuild&& build) {
    // Records of earlier loads may still be pointed at; their buffers move
    // here with the vectors that own them and stay where they are.
    static std::vector<std::vector<RconDataDef>> retiredRconDataDefs;
    static std::vector<std::vector<AddOnGroup>> retiredAddOnGroups;
    static std::vector<std::vector<ParamListGroup>> retiredParamListGroups;
    retiredRconDataDefs.push_back(std::move(g_RconDataDefs));
    retiredAddOnGroups.push_back(std::move(g_AddOnGroups));
    retiredParamListGroups.push_back(std::move(g_ParamListGroups));
    g_RconDataDefs = std::move(build.rconDataDefs);
    g_AddOnGroups = std::move(build.addOnGroups);
    g_ParamListGroups = std::move(build.paramListGroups);
    g_QueryConfig = std::move(build.queryConfig);
    std::copy(build.defs.begin(), build.defs.begin() + build.count, std::begin(g_GameDefs));
    g_nGameDefs = build.count;
}

// --- small conversions ---

int32_t IntOrDefault(const CConfigValue& value, int32_t defaultValue) {
    return value.IsInt() ? value.GetInt() : defaultValue;
}

int32_t LookupEnum(std::string_view location, const CConfigValue& value, std::span<const char* const> names,
                   int32_t defaultValue) {
    if (value.IsUndef() && size_t(defaultValue) != names.size()) return defaultValue;
    const std::string text = value.GetString();
    for (size_t i = 0; i < names.size(); ++i) {
        if (text == names[i]) return int32_t(i);
    }
    std::string message = "Semantic Error: ";
    message.append(location).append(" is not a valid type\nPossible values: ");
    for (size_t i = 0; i < names.size(); ++i) message.append(i ? ", " : "").append(names[i]);
    throw GameConfigError(message);
}

namespace {

// ['key'] as locations are written.
std::string KeyText(std::string_view key) { return "[" + CConfigValue::QuoteString(key) + "]"; }

const char* PoolText(std::string_view text) {
    std::string& pooled = NewPoolString();
    pooled = text;
    return pooled.c_str();
}

[[noreturn]] void Fail(std::string message) { throw GameConfigError(message); }

// The lists inside a record have fixed room; the meta format keeps files
// within it, and so does this for trees that were not checked.
void CheckRoom(const CConfigValue& value, int room, const std::string& location) {
    if (value.GetSize() > size_t(room)) {
        Fail(StrFormat("Semantic Error: %s %s must have a maximum of %d elements",
                       value.IsHash() ? "Hash" : "Vector", location.c_str(), room));
    }
}

void PoolTextList(const CConfigValue& value, std::span<const char*> out, const std::string& location) {
    CheckRoom(value, int(out.size()) - 1, location);
    PoolStringArray(value, out);
}

template <typename Enum>
Enum EnumOf(std::string_view location, const CConfigValue& value, std::span<const char* const> names,
            Enum defaultValue) {
    return Enum(LookupEnum(location, value, names, int32_t(defaultValue)));
}

void BuildRconDataDefs(const CConfigValue& section, std::vector<RconDataDef>& out) {
    const std::span<const RconCommandInfo> rows = RconCommandRows();
    for (const ConfigHashEntry& entry : section.Entries()) {
        const CConfigValue& dialect = entry.value;
        const std::string location = "['RconData']" + KeyText(entry.key);
        RconDataDef def{};
        def.Name = PoolText(entry.key);
        def.RconProtocol = EnumOf(location + "['RconProtocol']", dialect.GetEntry("RconProtocol"),
                                  RconProtocolNames, RconProtocol::None);
        for (size_t bit = 0; bit < RconDataOptionKeys.size(); ++bit) {
            if (dialect.GetEntry(RconDataOptionKeys[bit]).GetBool()) def.Options |= 1u << bit;
        }
        def.PermBanTime = PoolString(dialect.GetEntry("PermBanTime"));
        def.BanTimeMult = dialect.GetEntry("BanTimeMult").GetInt();
        const CConfigValue& commands = dialect.GetEntry("Command");
        CheckRoom(commands, kMaxRconCommandTexts, location + "['Command']");
        int count = 0;
        for (const ConfigHashEntry& command : commands.Entries()) {
            const auto row = std::find_if(rows.begin(), rows.end(), [&](const RconCommandInfo& info) {
                return info.GetFullName() == command.key;
            });
            if (row == rows.end()) {
                Fail("Semantic Error: ['RconData']['" + entry.key + "']['Command']['" + command.key +
                     "'] is not a valid rcon command");
            }
            def.Commands[count++] = {row->Id, PoolString(command.value)};
        }
        def.Commands[count] = {RconCommandId::None, nullptr};
        out.push_back(def);
    }
}

void BuildAddOnGroups(const CConfigValue& section, std::vector<AddOnGroup>& out) {
    for (const ConfigHashEntry& entry : section.Entries()) {
        AddOnGroup group{PoolText(entry.key), {}};
        const std::span<const CConfigValue> addOns = entry.value.GetVector();
        for (size_t i = 0; i < addOns.size(); ++i) {
            const CConfigValue& addOn = addOns[i];
            AddOnDef def{};
            def.LongName = PoolString(addOn.GetEntry("LongName"));
            def.Name = PoolString(addOn.GetEntry("Name"));
            def.ParamRule = PoolString(addOn.GetEntry("ParamRule"));
            def.ParamFormat = PoolString(addOn.GetEntry("ParamFormat"));
            def.Mutator = PoolString(addOn.GetEntry("Mutator"));
            def.ActiveRule = PoolString(addOn.GetEntry("ActiveRule"));
            def.Type = EnumOf(StrFormat("['AddOns']%s[%zu]['Type']", KeyText(entry.key).c_str(), i),
                              addOn.GetEntry("Type"), AddOnTypeNames, AddOnType::None);
            def.URL = PoolString(addOn.GetEntry("URL"));
            group.AddOns.push_back(def);
        }
        group.AddOns.push_back(AddOnDef{AddOnType::None, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr});
        out.push_back(std::move(group));
    }
}

// The number of the last entry of entries whose Name equals name; -1 when none.
int FindParamEntry(std::span<const CConfigValue> entries, const CConfigValue& name) {
    int found = -1;
    for (size_t j = 0; j < entries.size(); ++j) {
        if (entries[j].GetEntry("Name").Compare(name) == 0) found = int(j);
    }
    return found;
}

void BuildParamListGroups(const CConfigValue& section, std::vector<ParamListGroup>& out) {
    for (const ConfigHashEntry& entry : section.Entries()) {
        const std::string& groupName = entry.key;
        ParamListGroup group{PoolText(groupName), {}};
        const std::span<const CConfigValue> entries = entry.value.GetVector();
        for (size_t i = 0; i < entries.size(); ++i) {
            const CConfigValue& element = entries[i];
            ParamListEntry def{};
            def.Name = PoolString(element.GetEntry("Name"));
            PoolTextList(element.GetEntry("Values"), def.Values,
                         StrFormat("['ParameterList']%s[%zu]['Values']", KeyText(groupName).c_str(), i));
            def.Desc = PoolString(element.GetEntry("Desc"));
            // The entry named by key, of the same group; -1 when the key is absent.
            const auto reference = [&](const char* key) {
                if (!element.HasKey(key, true)) return -1;
                const int j = FindParamEntry(entries, element.GetEntry(key));
                if (j < 0) {
                    Fail(StrFormat("Semantic Error: ['ParameterList']['%s'][%zu]['%s'] must reference to "
                                   "['ParameterList']['%s'][*]['Name']",
                                   groupName.c_str(), i, key, groupName.c_str()));
                }
                return j;
            };
            def.Incompatible = reference("Incompatible");
            def.ChangeTo = reference("ChangeTo");
            group.Entries.push_back(def);
        }
        ParamListEntry end{};
        end.Incompatible = end.ChangeTo = -1;
        group.Entries.push_back(end);
        out.push_back(std::move(group));
    }
}

// The last element of items whose Name equals name; null when none.
template <typename Item>
const Item* FindNamed(const std::vector<Item>& items, const std::string& name) {
    const Item* found = nullptr;
    for (const Item& item : items) {
        if (name == item.Name) found = &item;
    }
    return found;
}

void FillGameDef(CGameDef& def, const CConfigValue& game, const std::string& location, const GameTableBuild& build) {
    def = CGameDef{.Id = def.Id, .reportToMaster = def.reportToMaster};
    def.RegAcronym = PoolString(game.GetEntry("RegAcronym"));
    def.Name = PoolString(game.GetEntry("Name"));
    def.DefaultFileName = PoolString(game.GetEntry("DefaultFileName"));
    def.FileNameSubDir = PoolString(game.GetEntry("FileNameSubDir"));
    def.NoModGameDir = PoolString(game.GetEntry("NoModGameDir"));
    def.AddFileFilter = PoolString(game.GetEntry("AddFileFilter"));
    def.Manager = EnumOf(location + "['Manager']", game.GetEntry("Manager"), GameManagerNames, GameManager::None);
    def.ConnectType =
        EnumOf(location + "['ConnectType']", game.GetEntry("ConnectType"), ConnectTypeNames, ConnectType::None);
    def.RunningFileName = PoolString(game.GetEntry("RunningFileName"));

    const CConfigValue& mods = game.GetEntry("Mods");
    CheckRoom(mods, kMaxGameMods, location + "['Mods']");
    int modCount = 0;
    for (const ConfigHashEntry& mod : mods.Entries()) {
        def.Mods[modCount++] = {PoolText(mod.key), PoolString(mod.value.GetEntry("Name")),
                                PoolString(mod.value.GetEntry("Acronym")), IntOrDefault(mod.value.GetEntry("Icon"), 0),
                                PoolString(mod.value.GetEntry("IconName"))};
    }

    const CConfigValue& param = game.GetEntry("Parameter");
    const std::string paramLocation = location + "['Parameter']";
    PoolTextList(param.GetEntry("Game"), def.ParamGame, paramLocation + "['Game']");
    PoolTextList(param.GetEntry("Connect"), def.ParamConnect, paramLocation + "['Connect']");
    PoolTextList(param.GetEntry("Password"), def.ParamPassword, paramLocation + "['Password']");
    PoolTextList(param.GetEntry("Name"), def.ParamName, paramLocation + "['Name']");
    PoolTextList(param.GetEntry("Account"), def.ParamAccount, paramLocation + "['Account']");
    def.ParamAccountValues = param.GetEntry("AccountValues").GetInt();
    def.ParamDefault = PoolString(param.GetEntry("Default"));
    def.ParamDisplay = PoolString(param.GetEntry("Display"));
    if (param.HasKey("List", true)) {
        const ParamListGroup* group = FindNamed(build.paramListGroups, param.GetEntry("List").GetString());
        if (!group) Fail("Semantic Error: " + paramLocation + "['List'] is not defined in ['ParameterList']");
        def.ParamList = group->Entries.data();
    }

    const CConfigValue& mapList = game.GetEntry("MapList");
    def.MapListExtension = PoolString(mapList.GetEntry("Extension"));
    def.MapListType =
        EnumOf(location + "['MapList']['Type']", mapList.GetEntry("Type"), MapArchiveTypeNames, MapArchiveType::None);
    def.MapListFileDetection = PoolString(mapList.GetEntry("FileDetection"));
    def.MapListUnrealCache = PoolString(mapList.GetEntry("UnrealCache"));

    const CConfigValue& query = game.GetEntry("Query");
    const std::string queryLocation = location + "['Query']";
    def.LanDefaultQueryPort = 0;
    def.LanProtocol = LanQueryFamily::None;
    if (query.HasKey("LAN", true)) {
        const CConfigValue& lan = query.GetEntry("LAN");
        def.LanDefaultQueryPort = uint16_t(IntOrDefault(lan.GetEntry("DefaultQueryPort"), 0));
        def.LanProtocol = EnumOf(queryLocation + "['LAN']['Protocol']", lan.GetEntry("Protocol"), LanQueryFamilyNames,
                                 LanQueryFamily::None);
    }
    const CConfigValue& protocols = query.GetEntry("Protocol");
    CheckRoom(protocols, kMaxQuerySteps, queryLocation + "['Protocol']");
    const std::span<const CConfigValue> steps = protocols.GetVector();
    for (size_t s = 0; s < steps.size(); ++s) {
        const std::string stepLocation = StrFormat("%s['Protocol'][%zu]", queryLocation.c_str(), s);
        def.QuerySteps[s] = {EnumOf(stepLocation + "['Protocol']", steps[s].GetEntry("Protocol"),
                                    GameQueryProtocolNames, GameQueryProtocol::None),
                             EnumOf(stepLocation + "['Condition']", steps[s].GetEntry("Condition"),
                                    QueryPortConditionNames, QueryPortCondition::None)};
    }
    if (query.HasKey("RconData", true)) {
        def.RconData = FindNamed(build.rconDataDefs, query.GetEntry("RconData").GetString());
        if (!def.RconData) Fail("Semantic Error: " + queryLocation + "['RconData'] is not defined in ['RconData']");
    }

    const CConfigValue& keys = game.GetEntry("InstallPathKeys");
    CheckRoom(keys, kMaxInstallPathKeys, location + "['InstallPathKeys']");
    const std::span<const CConfigValue> keyList = keys.GetVector();
    for (size_t k = 0; k < keyList.size(); ++k) {
        def.InstallPathKeys[k] = {PoolString(keyList[k].GetEntry("RegKey")),
                                  PoolString(keyList[k].GetEntry("FileName"))};
    }

    def.Icon = IntOrDefault(game.GetEntry("Icon"), 0);
    def.IconName = PoolString(game.GetEntry("IconName"));

    const std::string addOns = game.HasKey("AddOns", true) ? game.GetEntry("AddOns").GetString() : "Default";
    const AddOnGroup* group = FindNamed(build.addOnGroups, addOns);
    if (!group) Fail("Semantic Error: " + location + "['AddOns'] is not defined in ['AddOns']");
    def.AddOns = group->AddOns.data();

    const CConfigValue& flags = game.GetEntry("Flags");
    for (size_t bit = 0; bit < GameDefFlagKeys.size(); ++bit) {
        if (flags.GetEntry(GameDefFlagKeys[bit]).GetBool()) def.Flags |= 1u << bit;
    }

    const CConfigValue& colors = game.GetEntry("TeamColor");
    CheckRoom(colors, kMaxTeamColors, location + "['TeamColor']");
    int colorCount = 0;
    for (const ConfigHashEntry& color : colors.Entries()) {
        // The location is given within the game's colours, as it always was.
        def.TeamColors[colorCount++] = {
            PoolText(color.key),
            EnumOf(KeyText(color.key), color.value, TeamColorNames, TeamColor(TeamColorNames.size()))};
    }
}

void BuildGames(const CConfigValue& section, GameTableBuild& build) {
    static constexpr std::string_view kCustomPrefix = "_Custom:";
    // id -> kind of every record in use; an entry turns undef once its game
    // is described.
    CConfigValue kinds;
    for (int kind = 0; kind < build.count; ++kind) kinds.EntryAt(build.defs[size_t(kind)].Id).SetInt(kind);

    for (const ConfigHashEntry& entry : section.Entries()) {
        const std::string& key = entry.key;
        const bool custom = key.starts_with(kCustomPrefix);
        const std::string id = custom ? key.substr(kCustomPrefix.size()) : key;
        int kind;
        if (kinds.HasKey(id)) {
            // Described before under the other form: "X" and "_Custom:X".
            if (kinds.GetEntry(id).IsUndef()) Fail("Semantic Error: Mixture of custom/official games (" + id + ")");
            kind = kinds.GetEntry(id).GetInt();
        } else if (!custom) {
            Fail("Semantic Error: Invalid key " + id + " in ['Games']");
        } else {
            if (build.count >= kMaxGameDefs) {
                Fail(StrFormat("Semantic Error: Too many custom games in ['Games'] (%s; at most %d)", id.c_str(),
                               kMaxCustomGameDefs));
            }
            kind = build.count++;
            build.defs[size_t(kind)].Id = PoolText(id);
        }
        kinds.EntryAt(id) = CConfigValue();
        if (custom != (kind >= kOfficialGameDefs)) Fail("Semantic Error: Mixture of custom/official games (" + id + ")");
        FillGameDef(build.defs[size_t(kind)], entry.value, "['Games']" + KeyText(key), build);
    }

    kinds.RemoveUndef(false);
    if (kinds.GetSize() > 0) {
        std::string missing;
        for (const ConfigHashEntry& entry : kinds.Entries()) missing.append(missing.empty() ? "" : ", ").append(entry.key);
        Fail("Semantic Error: Missing description of " + missing + " in ['Games']");
    }
}

}  // namespace

bool BuildGameTable(const CConfigValue& tree, GameTableBuild& build, std::string& error) {
    try {
        build.rconDataDefs.clear();
        build.addOnGroups.clear();
        build.paramListGroups.clear();
        BuildRconDataDefs(tree.GetEntry("RconData"), build.rconDataDefs);
        BuildAddOnGroups(tree.GetEntry("AddOns"), build.addOnGroups);
        BuildParamListGroups(tree.GetEntry("ParameterList"), build.paramListGroups);
        BuildGames(tree.GetEntry("Games"), build);
        build.queryConfig = tree.GetEntry("Query");
        return true;
    } catch (const GameConfigError& e) {
        error = e.what();
        return false;
    }
}

bool CGameDef::FromConfig(CConfigValue tree, std::string& error) {
    const std::unique_ptr<GameTableBuild> build = GameTableBuild::FromCurrent();
    if (!BuildGameTable(tree, *build, error)) return false;
    CommitGameTable(std::move(*build));
    return true;
}

CConfigValue CGameDef::ToConfig() { return GameTableToConfig(GameTableView::Current()); }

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

    const std::unique_ptr<GameTableBuild> build = GameTableBuild::FromCurrent();
    std::string semantic;
    if (!BuildGameTable(parser.GetTree(), *build, semantic)) {
        error += semantic;
        return false;
    }

    // The table must say everything the files said, and nothing else.
    CConfigValue generated = GameTableToConfig(GameTableView::Of(*build));
    CConfigValue loaded = parser.GetTree();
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

    CommitGameTable(std::move(*build));
    return true;
}

bool LoadGameConfig(const std::string& directory, std::string& error) {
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
    DetectInstallFolders();
    return true;
}

void ReloadGameConfig(const std::string& directory, const std::function<void(const std::string&)>& showError) {
    std::string error;
    if (!LoadGameConfig(directory, error) && showError) showError(error);
}
