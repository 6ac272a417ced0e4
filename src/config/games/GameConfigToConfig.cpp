// The game table back as a configuration tree, for the loader's round-trip
// check: every key a file may hold comes back from the records, values at
// their defaults left out.
#include "config/games/GameConfig.h"

namespace {

// Stands in for a name that cannot be found. It goes into the generated tree as ordinary text, so
// the comparison with the loaded tree shows the mismatch instead of the key silently vanishing.
constexpr std::string_view kError = "ERROR";

// The name of the item of items whose address is target; ERROR when none.
template <typename Item, typename Data>
CConfigValue NameOfOwner(const std::vector<Item>& items, const Data* target, const Data* (*data)(const Item&)) {
    // Records keep plain pointers into the table's vectors, so the owner is found by address and
    // not by content. This works only while those vectors have not been reallocated since the
    // pointers were taken.
    for (const Item& item : items) {
        if (data(item) == target) return MakeStringValue(item.Name);
    }
    return CConfigValue::FromString(kError);
}

CConfigValue EnumValue(std::span<const char* const> names, int32_t value) {
    // A value outside names gives a null name and so an undef entry, which is dropped at the end
    // of GameTableToConfig.
    return MakeStringValue(EnumName(names, value));
}

// A vector of the texts up to the first null; undef when there is none.
CConfigValue TextList(std::span<const char* const> texts) {
    CConfigValue list;
    for (const char* text : texts) {
        if (!text) break;
        list.Append(MakeStringValue(text));
    }
    return list;
}

CConfigValue ParameterListToConfig(const std::vector<ParamListGroup>& groups) {
    CConfigValue section;
    for (const ParamListGroup& group : groups) {
        CConfigValue& list = section.EntryAt(group.Name);
        const char* lastName = nullptr;
        for (const ParamListEntry& entry : group.Entries) {
            // An entry with neither a name nor a first value ends the list.
            if (!entry.Name && !entry.Values[0]) break;
            CConfigValue& out = list.AppendNew();
            if (entry.Name) {
                out.EntryAt("Name") = MakeStringValue(entry.Name);
                lastName = entry.Name;
            } else {
                // Only a named entry before it can be what it changes to.
                out.EntryAt("ChangeTo") = MakeStringValue(lastName);
            }
            CConfigValue& values = out.EntryAt("Values");
            for (int k = 0; k < kMaxParamValues; ++k) {
                // An entry without a first value stands for its own name. Name "0" with Values
                // {null, "1"} gives "0", "1". entry.Name cannot be null here, since the end check
                // above has ruled out both being null.
                const char* value = k == 0 && !entry.Values[0] ? entry.Name : entry.Values[k];
                if (!value) break;
                values.Append(MakeStringValue(value));
            }
            // Incompatible is a position within the same group. A negative or too large one means
            // there is no such entry, and the key is left out.
            if (entry.Incompatible >= 0 && size_t(entry.Incompatible) < group.Entries.size()) {
                out.EntryAt("Incompatible") = MakeStringValue(group.Entries[size_t(entry.Incompatible)].Name);
            }
            out.EntryAt("Desc") = MakeStringValue(entry.Desc);
        }
    }
    return section;
}

// The full name of the last command row with id; ERROR when none.
std::string CommandName(RconCommandId id) {
    const std::span<const RconCommandInfo> rows = RconCommandRows();
    // Ids such as Ban have two rows, one per argument count. Both carry the same full name, so
    // either would do for the text written here.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        if (row->Id == id) return row->GetFullName();
    }
    return std::string(kError);
}

CConfigValue RconDataToConfig(const std::vector<RconDataDef>& dialects) {
    CConfigValue section;
    for (const RconDataDef& dialect : dialects) {
        CConfigValue& out = section.EntryAt(dialect.Name);
        out.EntryAt("RconProtocol") = EnumValue(RconProtocolNames, int32_t(dialect.RconProtocol));
        for (size_t bit = 0; bit < RconDataOptionKeys.size(); ++bit) {
            // Bit numbers are positions in RconDataOptionKeys, and clear bits are written as 0
            // too, unlike the flags of a game. Options 5 gives bRconQueue 1, bSecondPortRcon 0,
            // bBanIP 1 and 0 for the rest.
            out.EntryAt(RconDataOptionKeys[bit]).SetInt((dialect.Options >> bit) & 1);
        }
        out.EntryAt("PermBanTime") = MakeStringValue(dialect.PermBanTime);
        out.EntryAt("BanTimeMult").SetInt(dialect.BanTimeMult);
        // Commands ends with a row whose Id is None, so the array must hold that row even for a
        // dialect without commands.
        for (const RconCommandText* command = dialect.Commands; command->Id != RconCommandId::None; ++command) {
            out.EntryAt("Command").EntryAt(CommandName(command->Id)) = MakeStringValue(command->Text);
        }
    }
    return section;
}

CConfigValue AddOnsToConfig(const std::vector<AddOnGroup>& groups) {
    CConfigValue section;
    for (const AddOnGroup& group : groups) {
        CConfigValue& list = section.EntryAt(group.Name);
        for (const AddOnDef& addOn : group.AddOns) {
            // The first add-on without a name ends the list, so the vector may hold a closing row
            // that is not written.
            if (!addOn.Name) break;
            CConfigValue& out = list.AppendNew();
            out.EntryAt("Name") = MakeStringValue(addOn.Name);
            out.EntryAt("LongName") = MakeStringValue(addOn.LongName);
            out.EntryAt("ParamRule") = MakeStringValue(addOn.ParamRule);
            out.EntryAt("ParamFormat") = MakeStringValue(addOn.ParamFormat);
            out.EntryAt("ActiveRule") = MakeStringValue(addOn.ActiveRule);
            out.EntryAt("Mutator") = MakeStringValue(addOn.Mutator);
            // Written even for the first type: value 0 comes out as "Plugin" and is not treated as
            // a default to leave out.
            out.EntryAt("Type") = EnumValue(AddOnTypeNames, int32_t(addOn.Type));
            out.EntryAt("URL") = MakeStringValue(addOn.URL);
        }
    }
    return section;
}

void SetNonZero(CConfigValue& hash, std::string_view key, int32_t value) {
    // Zero means the key was not given. The test comes before EntryAt because that call would
    // already create the entry.
    if (value != 0) hash.EntryAt(key).SetInt(value);
}

// Writes one game. Null texts become undef and are removed later, so they need no test here;
// numbers and enums have no such null and are tested against their default one by one. Pointers
// into the shared lists are turned back into the names of their groups, for which table must be
// the one def belongs to.
CConfigValue GameToConfig(const CGameDef& def, const GameTableView& table) {
    CConfigValue out;
    out.EntryAt("RegAcronym") = MakeStringValue(def.RegAcronym);
    out.EntryAt("Name") = MakeStringValue(def.Name);
    out.EntryAt("DefaultFileName") = MakeStringValue(def.DefaultFileName);
    out.EntryAt("FileNameSubDir") = MakeStringValue(def.FileNameSubDir);
    out.EntryAt("NoModGameDir") = MakeStringValue(def.NoModGameDir);
    out.EntryAt("AddFileFilter") = MakeStringValue(def.AddFileFilter);
    SetNonZero(out, "Icon", def.Icon);
    out.EntryAt("IconName") = MakeStringValue(def.IconName);
    // "None" is a valid name in the table, so without this test each game lacking a manager would
    // gain a key.
    if (def.Manager != GameManager::None) out.EntryAt("Manager") = EnumValue(GameManagerNames, int32_t(def.Manager));
    if (def.ConnectType != ConnectType::None) {
        out.EntryAt("ConnectType") = EnumValue(ConnectTypeNames, int32_t(def.ConnectType));
    }
    out.EntryAt("RunningFileName") = MakeStringValue(def.RunningFileName);

    // Mods is a list closed by a null Key. The "Mods" entry is only created inside the loop, so a
    // game without mods gets none.
    for (const ModDef* mod = def.Mods; mod->Key; ++mod) {
        CConfigValue& m = out.EntryAt("Mods").EntryAt(mod->Key);
        m.EntryAt("Name") = MakeStringValue(mod->Name);
        m.EntryAt("Acronym") = MakeStringValue(mod->Acronym);
        SetNonZero(m, "Icon", mod->Icon);
        m.EntryAt("IconName") = MakeStringValue(mod->IconName);
    }

    CConfigValue& param = out.EntryAt("Parameter");
    param.EntryAt("Game") = TextList(def.ParamGame);
    param.EntryAt("Connect") = TextList(def.ParamConnect);
    param.EntryAt("Password") = TextList(def.ParamPassword);
    param.EntryAt("Name") = TextList(def.ParamName);
    param.EntryAt("Account") = TextList(def.ParamAccount);
    if (def.ParamList) {
        // ParamList points at the first entry of a group, which is what data() returns for that
        // group's vector.
        param.EntryAt("List") = NameOfOwner<ParamListGroup, ParamListEntry>(
            table.paramListGroups, def.ParamList, [](const ParamListGroup& g) { return g.Entries.data(); });
    }
    param.EntryAt("Display") = MakeStringValue(def.ParamDisplay);
    param.EntryAt("Default") = MakeStringValue(def.ParamDefault);
    SetNonZero(param, "AccountValues", def.ParamAccountValues);

    CConfigValue& mapList = out.EntryAt("MapList");
    mapList.EntryAt("Extension") = MakeStringValue(def.MapListExtension);
    if (def.MapListType != MapArchiveType::None) {
        mapList.EntryAt("Type") = EnumValue(MapArchiveTypeNames, int32_t(def.MapListType));
    }
    mapList.EntryAt("FileDetection") = MakeStringValue(def.MapListFileDetection);
    mapList.EntryAt("UnrealCache") = MakeStringValue(def.MapListUnrealCache);

    // Order is kept by appending, because the install folder search takes the first key that
    // works.
    for (const InstallPathKey* key = def.InstallPathKeys; key->RegKey; ++key) {
        CConfigValue& k = out.EntryAt("InstallPathKeys").AppendNew();
        k.EntryAt("RegKey") = MakeStringValue(key->RegKey);
        k.EntryAt("FileName") = MakeStringValue(key->FileName);
    }

    if (def.AddOns) {
        CConfigValue group = NameOfOwner<AddOnGroup, AddOnDef>(table.addOnGroups, def.AddOns,
                                                              [](const AddOnGroup& g) { return g.AddOns.data(); });
        // "Default" is the group a game has when its file names none, so it is not written. A
        // group that was not found yields ERROR and is written.
        if (group.StringView() != "Default") out.EntryAt("AddOns") = group;
    }

    for (size_t bit = 0; bit < GameDefFlagKeys.size(); ++bit) {
        // Only set flags are written. Flags 5 gives Connect and SimpleExec, bits 0 and 2.
        if (def.Flags & (1u << bit)) out.EntryAt("Flags").EntryAt(GameDefFlagKeys[bit]).SetInt(1);
    }

    CConfigValue& query = out.EntryAt("Query");
    if (def.RconData) {
        // Here the pointer is the address of the dialect itself, not of a list inside it.
        query.EntryAt("RconData") = NameOfOwner<RconDataDef, RconDataDef>(
            table.rconDataDefs, def.RconData, [](const RconDataDef& d) { return &d; });
    }
    // LAN is created even when the port is 0; if the protocol adds nothing either, the final
    // RemoveUndef takes the empty container away.
    SetNonZero(query.EntryAt("LAN"), "DefaultQueryPort", def.LanDefaultQueryPort);
    // None lies behind the last name in this enum while value 0 is the real family "HL", so a test
    // for zero would drop that one.
    if (def.LanProtocol != LanQueryFamily::None) {
        query.EntryAt("LAN").EntryAt("Protocol") = EnumValue(LanQueryFamilyNames, int32_t(def.LanProtocol));
    }
    // The steps form a vector, not a hash, so their order survives the round trip. A step with
    // protocol None closes the list.
    for (const QueryStep* step = def.QuerySteps; step->Protocol != GameQueryProtocol::None; ++step) {
        CConfigValue& s = query.EntryAt("Protocol").AppendNew();
        s.EntryAt("Protocol") = EnumValue(GameQueryProtocolNames, int32_t(step->Protocol));
        s.EntryAt("Condition") = EnumValue(QueryPortConditionNames, int32_t(step->Condition));
    }

    for (const TeamColorEntry* color = def.TeamColors; color->Name; ++color) {
        out.EntryAt("TeamColor").EntryAt(color->Name) = EnumValue(TeamColorNames, int32_t(color->Color));
    }
    return out;
}

}  // namespace

// Null and the empty string stay distinct: null turns into undef and disappears, "" remains a
// string value.
CConfigValue MakeStringValue(const char* text) { return text ? CConfigValue::FromString(text) : CConfigValue(); }

CConfigValue GameTableToConfig(const GameTableView& table) {
    CConfigValue tree;
    tree.EntryAt("ParameterList") = ParameterListToConfig(table.paramListGroups);
    tree.EntryAt("RconData") = RconDataToConfig(table.rconDataDefs);
    tree.EntryAt("AddOns") = AddOnsToConfig(table.addOnGroups);
    CConfigValue& games = tree.EntryAt("Games");
    for (size_t kind = 0; kind < table.defs.size(); ++kind) {
        const CGameDef& def = table.defs[kind];
        // The kinds below kOfficialGameDefs are the built-in ones and are written under their bare
        // Id. Later kinds come from the files and get the prefix back: an Id "Foo" is written as
        // "_Custom:Foo".
        const std::string key = kind < size_t(kOfficialGameDefs) ? def.Id : std::string("_Custom:") + def.Id;
        games.EntryAt(key) = GameToConfig(def, table);
    }
    // This section is kept in the table as a tree, so it goes back unchanged.
    tree.EntryAt("Query") = table.queryConfig;
    tree.RemoveUndef(true);
    return tree;
}
