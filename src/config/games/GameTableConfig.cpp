// Both directions between a configuration tree of the games.cfg family and a
// game table. Each record type is described once, as a table of fields
// {keys, member, kind, enumeration}; reading a tree and writing one walk the
// same table, so the loader's round-trip check proves the table itself.
#include "config/games/GameConfig.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "foundation/text/Str.h"

namespace {

// Converts a parsed configuration tree into the records of a GameTable and back. BuildGameTable
// reads RCON dialects, add-on groups and parameter lists before the games, because a game record
// ends up holding raw pointers into those vectors. ReadRecord and WriteRecord find each field's
// node and member, then hand them to ReadField and WriteField, which switch on the kind. Texts
// read from the tree are copied into the table's string pool. Bad input throws GameConfigError,
// which BuildGameTable turns into false plus a message. A new kind needs a case in both switches.
enum class Kind : uint8_t {
    Text,          // const char*
    Int,           // int32_t, any value converted; written unless 0
    IntAlways,     // int32_t, any value converted; always written
    IntIfInt,      // int32_t, only an int counts; written unless 0
    Port,          // uint16_t, only an int counts; written unless 0
    Enum,          // int32_t enumeration of names; written unless the fallback
    EnumAlways,    // the same, always written
    TextList,      // const char*[capacity + 1], up to the first null
    Bits,          // uint32_t, bit i named names[i]; set bits written as 1
    BitsAlways,    // the same, every bit written as 0 or 1
    Records,       // vector of up to capacity records of sub, ended by one whose first field is zero
    KeyedRecords,  // hash of up to capacity records of sub, keyed by their Key member
    TeamColors,    // hash of team names to colour names
    Commands,      // RCON command texts by command name
    ParamListRef,  // a group of ['ParameterList'], by name
    RconDataRef,   // a dialect of ['RconData'], by name
    AddOnsRef,     // a group of ['AddOns'], by name; "Default" when absent
};

// Declared ahead because Field points to a RecordType for nested records, while RecordType in turn
// holds a span of Field.
struct RecordType;

// Reading and writing go through offset as raw bytes, so the kind must match the member's real
// type and width; the compiler can't check this. Three keys are the deepest path a field can have,
// as in ['Query']['LAN']['Protocol'].
struct Field {
    std::array<const char*, 3> keys;  // below the record; unused ones null, none: the record itself
    size_t offset;
    Kind kind;
    std::span<const char* const> names = {};
    // For list kinds this is the limit CheckRoom enforces on reading, and in WriteField it bounds
    // the loops over text lists and nested records.
    int32_t fallback = 0;  // enumerations: the value of undef; lists: their capacity
    const RecordType* sub = nullptr;
    bool parentOptional = false;  // an absent parent hash gives the fallback unchecked
};

// size is also the distance between neighbouring records of a list, so element i starts i * size
// bytes after the first.
struct RecordType {
    size_t size;
    std::span<const Field> fields;
    bool keyed = false;    // KeyedRecords: records are named by a key member
    size_t keyOffset = 0;  // which
};

// --- the tables ---

#define GAME(member) offsetof(CGameDef, member)
const Field kModFields[] = {
    {{"Name"}, offsetof(ModDef, Name), Kind::Text},
    {{"Acronym"}, offsetof(ModDef, Acronym), Kind::Text},
    {{"Icon"}, offsetof(ModDef, Icon), Kind::IntIfInt},
    {{"IconName"}, offsetof(ModDef, IconName), Kind::Text},
};
// Key has no entry in kModFields: it is the hash key of the mod, stored by ReadField before the
// other members and used as the entry's name again by WriteField.
const RecordType kMod{sizeof(ModDef), kModFields, true, offsetof(ModDef, Key)};

// Protocol has to stay first. IsEndRecord looks at the first field, so a step whose Protocol is 0
// ends the list when it is written.
const Field kQueryStepFields[] = {
    {{"Protocol"}, offsetof(QueryStep, Protocol), Kind::EnumAlways, GameQueryProtocolNames},
    {{"Condition"}, offsetof(QueryStep, Condition), Kind::EnumAlways, QueryPortConditionNames},
};
const RecordType kQueryStep{sizeof(QueryStep), kQueryStepFields};

// RegKey has to stay first, since a null RegKey marks the end of the list for IsEndRecord.
const Field kInstallPathKeyFields[] = {
    {{"RegKey"}, offsetof(InstallPathKey, RegKey), Kind::Text},
    {{"FileName"}, offsetof(InstallPathKey, FileName), Kind::Text},
};
const RecordType kInstallPathKey{sizeof(InstallPathKey), kInstallPathKeyFields};

// In the order errors are looked for.
const Field kGameFields[] = {
    {{"RegAcronym"}, GAME(RegAcronym), Kind::Text},
    {{"Name"}, GAME(Name), Kind::Text},
    {{"DefaultFileName"}, GAME(DefaultFileName), Kind::Text},
    {{"FileNameSubDir"}, GAME(FileNameSubDir), Kind::Text},
    {{"NoModGameDir"}, GAME(NoModGameDir), Kind::Text},
    {{"AddFileFilter"}, GAME(AddFileFilter), Kind::Text},
    {{"Manager"}, GAME(Manager), Kind::Enum, GameManagerNames, int32_t(GameManager::None)},
    {{"ConnectType"}, GAME(ConnectType), Kind::Enum, ConnectTypeNames, int32_t(ConnectType::None)},
    {{"RunningFileName"}, GAME(RunningFileName), Kind::Text},
    {{"Mods"}, GAME(Mods), Kind::KeyedRecords, {}, kMaxGameMods, &kMod},
    {{"Parameter", "Game"}, GAME(ParamGame), Kind::TextList, {}, kMaxLaunchPieces},
    {{"Parameter", "Connect"}, GAME(ParamConnect), Kind::TextList, {}, kMaxLaunchPieces},
    {{"Parameter", "Password"}, GAME(ParamPassword), Kind::TextList, {}, kMaxLaunchPieces},
    {{"Parameter", "Name"}, GAME(ParamName), Kind::TextList, {}, kMaxLaunchPieces},
    {{"Parameter", "Account"}, GAME(ParamAccount), Kind::TextList, {}, kMaxLaunchPieces},
    {{"Parameter", "AccountValues"}, GAME(ParamAccountValues), Kind::Int},
    {{"Parameter", "Default"}, GAME(ParamDefault), Kind::Text},
    {{"Parameter", "Display"}, GAME(ParamDisplay), Kind::Text},
    {{"Parameter", "List"}, GAME(ParamList), Kind::ParamListRef},
    {{"MapList", "Extension"}, GAME(MapListExtension), Kind::Text},
    {{"MapList", "Type"}, GAME(MapListType), Kind::Enum, MapArchiveTypeNames, int32_t(MapArchiveType::None)},
    {{"MapList", "FileDetection"}, GAME(MapListFileDetection), Kind::Text},
    {{"MapList", "UnrealCache"}, GAME(MapListUnrealCache), Kind::Text},
    {{"Query", "LAN", "DefaultQueryPort"}, GAME(LanDefaultQueryPort), Kind::Port},
    {{"Query", "LAN", "Protocol"}, GAME(LanProtocol), Kind::Enum, LanQueryFamilyNames,
     int32_t(LanQueryFamily::None), nullptr, true},
    {{"Query", "Protocol"}, GAME(QuerySteps), Kind::Records, {}, kMaxQuerySteps, &kQueryStep},
    {{"Query", "RconData"}, GAME(RconData), Kind::RconDataRef},
    {{"InstallPathKeys"}, GAME(InstallPathKeys), Kind::Records, {}, kMaxInstallPathKeys, &kInstallPathKey},
    {{"Icon"}, GAME(Icon), Kind::IntIfInt},
    {{"IconName"}, GAME(IconName), Kind::Text},
    {{"AddOns"}, GAME(AddOns), Kind::AddOnsRef},
    {{"Flags"}, GAME(Flags), Kind::Bits, GameDefFlagKeys},
    {{"TeamColor"}, GAME(TeamColors), Kind::TeamColors, {}, kMaxTeamColors},
};
#undef GAME
const RecordType kGame{sizeof(CGameDef), kGameFields};

const Field kAddOnFields[] = {
    {{"LongName"}, offsetof(AddOnDef, LongName), Kind::Text},
    {{"Name"}, offsetof(AddOnDef, Name), Kind::Text},
    {{"ParamRule"}, offsetof(AddOnDef, ParamRule), Kind::Text},
    {{"ParamFormat"}, offsetof(AddOnDef, ParamFormat), Kind::Text},
    {{"Mutator"}, offsetof(AddOnDef, Mutator), Kind::Text},
    {{"ActiveRule"}, offsetof(AddOnDef, ActiveRule), Kind::Text},
    {{"Type"}, offsetof(AddOnDef, Type), Kind::Enum, AddOnTypeNames, int32_t(AddOnType::None)},
    {{"URL"}, offsetof(AddOnDef, URL), Kind::Text},
};
const RecordType kAddOn{sizeof(AddOnDef), kAddOnFields};

// Options has no keys, so its bits are looked up in the dialect's own hash, beside RconProtocol
// and Command. The dialect's name isn't listed, because it is the hash key and ReadRconDataDefs
// sets it.
const Field kRconDataFields[] = {
    {{"RconProtocol"}, offsetof(RconDataDef, RconProtocol), Kind::EnumAlways, RconProtocolNames,
     int32_t(RconProtocol::None)},
    {{}, offsetof(RconDataDef, Options), Kind::BitsAlways, RconDataOptionKeys},
    {{"PermBanTime"}, offsetof(RconDataDef, PermBanTime), Kind::Text},
    {{"BanTimeMult"}, offsetof(RconDataDef, BanTimeMult), Kind::IntAlways},
    {{"Command"}, offsetof(RconDataDef, Commands), Kind::Commands, {}, kMaxRconCommandTexts},
};
const RecordType kRconData{sizeof(RconDataDef), kRconDataFields};

// --- members by offset ---

template <typename T>
T Load(const std::byte* member) {
    // Copied bytewise, so nothing is assumed about the alignment or declared type of the member. T
    // must have exactly the member's width, and enumerations are loaded as int32_t.
    T value;
    std::memcpy(&value, member, sizeof value);
    return value;
}

// The type of value decides how many bytes are written. That is why a port is cast to uint16_t
// first: storing the int32_t would also overwrite the two bytes after the member.
template <typename T>
void Store(std::byte* member, T value) {
    std::memcpy(member, &value, sizeof value);
}

// ['key'] as locations are written.
std::string KeyText(std::string_view key) { return "[" + CConfigValue::QuoteString(key) + "]"; }

// Unwinds to the catch in BuildGameTable. Because it never returns, callers can use a looked-up
// pointer right after the null check that calls it.
[[noreturn]] void Fail(std::string message) { throw GameConfigError(message); }

// The lists inside a record have fixed room; the meta format keeps files
// within it, and so does this for trees that were not checked.
void CheckRoom(const CConfigValue& value, int room, const std::string& location) {
    // Exactly room elements still pass; room + 1 is refused. Callers run this before copying,
    // since the loops that follow write into fixed arrays without checking again.
    if (value.GetSize() > size_t(room)) {
        Fail(StrFormat("Semantic Error: %s %s must have a maximum of %d elements",
                       value.IsHash() ? "Hash" : "Vector", location.c_str(), room));
    }
}

// The last element of items whose Name equals name; null when none.
template <typename Item>
const Item* FindNamed(const std::vector<Item>& items, const std::string& name) {
    // The search runs on after a match so that a later item of the same name wins, the same rule
    // FindParamEntry follows.
    const Item* found = nullptr;
    for (const Item& item : items) {
        if (name == item.Name) found = &item;
    }
    return found;
}

// The name of the item of items whose address is target; ERROR when none.
template <typename Item, typename Data>
CConfigValue NameOfOwner(const std::vector<Item>& items, const Data* target, const Data* (*data)(const Item&)) {
    // Compares addresses, not contents, so two groups with equal entries are still told apart.
    // This works for empty groups too, because the end entry each group gets when read gives it
    // storage of its own.
    for (const Item& item : items) {
        if (data(item) == target) return MakeStringValue(item.Name);
    }
    return CConfigValue::FromString("ERROR");
}

CConfigValue EnumValue(std::span<const char* const> names, int32_t value) {
    return MakeStringValue(EnumName(names, value));
}

// The full name of the last command row with id; ERROR when none.
std::string CommandName(RconCommandId id) {
    const std::span<const RconCommandInfo> rows = RconCommandRows();
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        if (row->Id == id) return row->GetFullName();
    }
    return "ERROR";
}

// --- tree to record ---

void ReadRecord(const RecordType& type, const CConfigValue& node, std::byte* record, const std::string& location,
                GameTable& table);

// Expects member to belong to a freshly initialised record. Absent references and the unused tail
// of a list are left untouched here, so the null or zero that later marks their end comes from
// that initialisation. location is used only for error messages.
void ReadField(const Field& field, const CConfigValue& value, std::byte* member, const std::string& location,
               GameTable& table) {
    StringPool& strings = table.strings;
    switch (field.kind) {
    case Kind::Text: Store(member, strings.Copy(value)); break;
    case Kind::Int:
    case Kind::IntAlways: Store(member, value.GetInt()); break;
    case Kind::IntIfInt: Store(member, IntOrDefault(value, 0)); break;
    case Kind::Port: Store(member, uint16_t(IntOrDefault(value, 0))); break;
    case Kind::Enum:
    case Kind::EnumAlways: Store(member, LookupEnum(location, value, field.names, field.fallback)); break;
    case Kind::TextList:
        CheckRoom(value, field.fallback, location);
        // The span covers one slot more than the capacity, so a list filled to the limit still
        // leaves room for the null that ends it.
        strings.CopyArray(value, {reinterpret_cast<const char**>(member), size_t(field.fallback) + 1});
        break;
    case Kind::Bits:
    case Kind::BitsAlways: {
        uint32_t bits = 0;
        // Only the listed names are looked up; other keys in the hash have no effect here. If just
        // names[0] and names[2] are true, bits becomes 1 + 4 = 5. The list may hold at most 32
        // names, one for each bit.
        for (size_t bit = 0; bit < field.names.size(); ++bit) {
            if (value.GetEntry(field.names[bit]).GetBool()) bits |= 1u << bit;
        }
        Store(member, bits);
        break;
    }
    case Kind::Records: {
        CheckRoom(value, field.fallback, location);
        const std::span<const CConfigValue> elements = value.GetVector();
        // Elements are laid out back to back in the member array. No end marker is written after
        // the last one: a shorter list ends at the zeroed record that follows it.
        for (size_t i = 0; i < elements.size(); ++i) {
            ReadRecord(*field.sub, elements[i], member + i * field.sub->size, StrFormat("%s[%zu]", location.c_str(), i),
                       table);
        }
        break;
    }
    case Kind::KeyedRecords: {
        CheckRoom(value, field.fallback, location);
        std::byte* record = member;
        for (const ConfigHashEntry& entry : value.Entries()) {
            // The key goes in first and separately, because ReadRecord fills only the members
            // listed in the field table.
            Store(record + field.sub->keyOffset, strings.Copy(std::string_view(entry.key)));
            ReadRecord(*field.sub, entry.value, record, location + KeyText(entry.key), table);
            record += field.sub->size;
        }
        break;
    }
    case Kind::TeamColors: {
        CheckRoom(value, field.fallback, location);
        // The fallback passed to LookupEnum equals the number of colour names, which makes it
        // refuse an undefined colour instead of returning a default.
        auto* colors = reinterpret_cast<TeamColorEntry*>(member);
        for (const ConfigHashEntry& color : value.Entries()) {
            // The location is given within the game's colours, as it always was.
            *colors++ = {strings.Copy(std::string_view(color.key)),
                         TeamColor(LookupEnum(KeyText(color.key), color.value, TeamColorNames,
                                              int32_t(TeamColorNames.size())))};
        }
        break;
    }
    case Kind::Commands: {
        CheckRoom(value, field.fallback, location);
        const std::span<const RconCommandInfo> rows = RconCommandRows();
        auto* commands = reinterpret_cast<RconCommandText*>(member);
        // Rows are matched by exact full name, and an unknown command fails the whole load. The
        // None marker goes after the last command, so a hash filled to the limit needs one slot
        // beyond field.fallback.
        for (const ConfigHashEntry& command : value.Entries()) {
            const auto row = std::find_if(rows.begin(), rows.end(), [&](const RconCommandInfo& info) {
                return info.GetFullName() == command.key;
            });
            if (row == rows.end()) Fail("Semantic Error: " + location + "['" + command.key + "'] is not a valid rcon command");
            *commands++ = {row->Id, strings.Copy(command.value)};
        }
        *commands = {RconCommandId::None, nullptr};
        break;
    }
    case Kind::ParamListRef:
        // An absent name leaves the member as it was, null in a new record, and WriteField then
        // writes nothing for it. A name that is given must exist.
        if (value.IsDefined()) {
            const ParamListGroup* group = FindNamed(table.paramListGroups, value.GetString());
            if (!group) Fail("Semantic Error: " + location + " is not defined in ['ParameterList']");
            Store(member, group->Entries.data());
        }
        break;
    case Kind::RconDataRef:
        if (value.IsDefined()) {
            // The stored pointer is to the element inside table.rconDataDefs itself. Adding a
            // dialect after a game has been read could move the elements and leave that pointer
            // dangling.
            const RconDataDef* dialect = FindNamed(table.rconDataDefs, value.GetString());
            if (!dialect) Fail("Semantic Error: " + location + " is not defined in ['RconData']");
            Store(member, dialect);
        }
        break;
    case Kind::AddOnsRef: {
        // A game that names no group still needs one, so a tree with games that leave ['AddOns']
        // out must define a group called "Default".
        const AddOnGroup* group = FindNamed(table.addOnGroups, value.IsDefined() ? value.GetString() : "Default");
        if (!group) Fail("Semantic Error: " + location + " is not defined in ['AddOns']");
        Store(member, group->AddOns.data());
        break;
    }
    }
}

void ReadRecord(const RecordType& type, const CConfigValue& node, std::byte* record, const std::string& location,
                GameTable& table) {
    // For the keys Query, LAN, Protocol the walk ends with value at Protocol, parent at LAN and at
    // extended by ['Query']['LAN']['Protocol']. Without keys, value and parent both stay at the
    // record's own node.
    for (const Field& field : type.fields) {
        const CConfigValue* value = &node;
        const CConfigValue* parent = &node;
        std::string at = location;
        for (const char* key : field.keys) {
            if (!key) break;
            parent = value;
            value = &value->GetEntry(key);
            at += KeyText(key);
        }
        // Skips LookupEnum, which would reject an undefined value when the fallback equals the
        // number of names. So a game without ['Query']['LAN'] loads with LanQueryFamily::None.
        // Only enumeration fields may set the flag, because a 32-bit value is stored.
        if (field.parentOptional && !parent->IsDefined()) {
            Store(record + field.offset, field.fallback);
            continue;
        }
        ReadField(field, *value, record + field.offset, at, table);
    }
}

// --- record to tree ---

void WriteRecord(const RecordType& type, const std::byte* record, CConfigValue& node, const GameTable& table);

// Whether a record of a list is its end marker: its first field is zero.
bool IsEndRecord(const RecordType& type, const std::byte* record) {
    // Keyed records are judged by their key, others by their first field. That field must be a
    // Text or a 32-bit value, as anything that isn't Text is loaded as int32_t.
    const Field& first = type.fields.front();
    const std::byte* member = record + (type.keyed ? type.keyOffset : first.offset);
    if (type.keyed || first.kind == Kind::Text) return Load<const char*>(member) == nullptr;
    return Load<int32_t>(member) == 0;
}

// A member that holds its default leaves value undefined instead of writing it. The empty entries
// that WriteRecord creates on the way are dropped at the end by GameTableToConfig.
void WriteField(const Field& field, const std::byte* member, CConfigValue& value, const GameTable& table) {
    switch (field.kind) {
    case Kind::Text: value = MakeStringValue(Load<const char*>(member)); break;
    case Kind::Int:
    case Kind::IntIfInt:
        if (const int32_t number = Load<int32_t>(member)) value.SetInt(number);
        break;
    case Kind::IntAlways: value.SetInt(Load<int32_t>(member)); break;
    case Kind::Port:
        if (const uint16_t port = Load<uint16_t>(member)) value.SetInt(port);
        break;
    case Kind::Enum:
        // The fallback isn't written, so a game whose Manager is None gets no ['Manager'] entry.
        if (const int32_t number = Load<int32_t>(member); number != field.fallback) {
            value = EnumValue(field.names, number);
        }
        break;
    case Kind::EnumAlways: value = EnumValue(field.names, Load<int32_t>(member)); break;
    case Kind::TextList: {
        const auto* texts = reinterpret_cast<const char* const*>(member);
        // Built apart and then assigned, so a list whose first text is null leaves the entry
        // undefined. The index limit keeps a full list from being read past its capacity.
        CConfigValue list;
        for (int i = 0; i < field.fallback && texts[i]; ++i) list.Append(MakeStringValue(texts[i]));
        value = list;
        break;
    }
    case Kind::Bits:
    case Kind::BitsAlways: {
        const uint32_t bits = Load<uint32_t>(member);
        // With bits equal to 5, Bits writes names[0] and names[2] as 1 and nothing else, while
        // BitsAlways also writes names[1] and the remaining names as 0.
        for (size_t bit = 0; bit < field.names.size(); ++bit) {
            const bool set = (bits >> bit) & 1;
            if (set || field.kind == Kind::BitsAlways) value.EntryAt(field.names[bit]).SetInt(set);
        }
        break;
    }
    case Kind::Records:
        // Both limits are needed: a short list stops at its end record, and a list filled to
        // capacity may have no end record inside it.
        for (int i = 0; i < field.fallback; ++i) {
            const std::byte* record = member + size_t(i) * field.sub->size;
            if (IsEndRecord(*field.sub, record)) break;
            WriteRecord(*field.sub, record, value.AppendNew(), table);
        }
        break;
    case Kind::KeyedRecords:
        for (int i = 0; i < field.fallback; ++i) {
            const std::byte* record = member + size_t(i) * field.sub->size;
            if (IsEndRecord(*field.sub, record)) break;
            WriteRecord(*field.sub, record, value.EntryAt(Load<const char*>(record + field.sub->keyOffset)), table);
        }
        break;
    case Kind::TeamColors:
        // Runs until a null Name without looking at the capacity. ReadField writes no such end
        // entry, so the array relies on a zeroed slot after its last colour.
        for (const auto* color = reinterpret_cast<const TeamColorEntry*>(member); color->Name; ++color) {
            value.EntryAt(color->Name) = EnumValue(TeamColorNames, int32_t(color->Color));
        }
        break;
    case Kind::Commands:
        // Stops at the None marker that ReadField puts behind the last command.
        for (const auto* command = reinterpret_cast<const RconCommandText*>(member);
             command->Id != RconCommandId::None; ++command) {
            value.EntryAt(CommandName(command->Id)) = MakeStringValue(command->Text);
        }
        break;
    case Kind::ParamListRef:
        if (const auto* entries = Load<const ParamListEntry*>(member)) {
            value = NameOfOwner<ParamListGroup, ParamListEntry>(
                table.paramListGroups, entries, [](const ParamListGroup& g) { return g.Entries.data(); });
        }
        break;
    case Kind::RconDataRef:
        if (const auto* dialect = Load<const RconDataDef*>(member)) {
            value = NameOfOwner<RconDataDef, RconDataDef>(table.rconDataDefs, dialect,
                                                          [](const RconDataDef& d) { return &d; });
        }
        break;
    case Kind::AddOnsRef:
        if (const auto* addOns = Load<const AddOnDef*>(member)) {
            CConfigValue group = NameOfOwner<AddOnGroup, AddOnDef>(table.addOnGroups, addOns,
                                                                  [](const AddOnGroup& g) { return g.AddOns.data(); });
            // Left out for the default group, since reading a game without ['AddOns'] picks
            // "Default" again.
            if (group.StringView() != "Default") value = group;
        }
        break;
    }
}

void WriteRecord(const RecordType& type, const std::byte* record, CConfigValue& node, const GameTable& table) {
    // EntryAt creates each entry on the path, even for a field that then writes nothing. Fields
    // sharing a first key, such as those under Parameter, end up in the same hash.
    for (const Field& field : type.fields) {
        CConfigValue* value = &node;
        for (const char* key : field.keys) {
            if (!key) break;
            value = &value->EntryAt(key);
        }
        WriteField(field, record + field.offset, *value, table);
    }
}

template <typename Record>
const std::byte* Bytes(const Record& record) {
    return reinterpret_cast<const std::byte*>(&record);
}
template <typename Record>
std::byte* Bytes(Record& record) {
    return reinterpret_cast<std::byte*>(&record);
}

// --- the sections ---

void ReadRconDataDefs(const CConfigValue& section, GameTable& table) {
    // Zeroing def first matters, because absent fields and unused list slots may keep what was
    // there. The hash key becomes the name that a game's ['Query']['RconData'] refers to.
    for (const ConfigHashEntry& entry : section.Entries()) {
        RconDataDef def{};
        def.Name = table.strings.Copy(std::string_view(entry.key));
        ReadRecord(kRconData, entry.value, Bytes(def), "['RconData']" + KeyText(entry.key), table);
        table.rconDataDefs.push_back(def);
    }
}

void ReadAddOnGroups(const CConfigValue& section, GameTable& table) {
    for (const ConfigHashEntry& entry : section.Entries()) {
        AddOnGroup group{table.strings.Copy(std::string_view(entry.key)), {}};
        const std::span<const CConfigValue> addOns = entry.value.GetVector();
        for (size_t i = 0; i < addOns.size(); ++i) {
            AddOnDef def{};
            ReadRecord(kAddOn, addOns[i], Bytes(def), StrFormat("['AddOns']%s[%zu]", KeyText(entry.key).c_str(), i),
                       table);
            group.AddOns.push_back(def);
        }
        // The nameless last add-on is the end marker: games keep only a pointer to the first
        // add-on and no count, and GameTableToConfig stops at the null Name.
        group.AddOns.push_back(AddOnDef{AddOnType::None, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr});
        table.addOnGroups.push_back(std::move(group));
    }
}

// The number of the last entry of entries whose Name equals name; -1 when none.
int FindParamEntry(std::span<const CConfigValue> entries, const CConfigValue& name) {
    // No early exit, so of several entries with the same name the last one is taken.
    int found = -1;
    for (size_t j = 0; j < entries.size(); ++j) {
        if (entries[j].GetEntry("Name").Compare(name) == 0) found = int(j);
    }
    return found;
}

// Parameter lists are not plain records: an entry refers to others of its
// group by name, and one without a name stands for the entry before it.
void ReadParamListGroups(const CConfigValue& section, GameTable& table) {
    StringPool& strings = table.strings;
    for (const ConfigHashEntry& entry : section.Entries()) {
        const std::string& groupName = entry.key;
        ParamListGroup group{strings.Copy(std::string_view(groupName)), {}};
        const std::span<const CConfigValue> entries = entry.value.GetVector();
        // Pushes exactly one record for each element, so an element's number in the tree is also
        // its number in group.Entries. The references below depend on this.
        for (size_t i = 0; i < entries.size(); ++i) {
            const CConfigValue& element = entries[i];
            ParamListEntry def{};
            def.Name = strings.Copy(element.GetEntry("Name"));
            const CConfigValue& values = element.GetEntry("Values");
            CheckRoom(values, kMaxParamValues,
                      StrFormat("['ParameterList']%s[%zu]['Values']", KeyText(groupName).c_str(), i));
            strings.CopyArray(values, def.Values);
            def.Desc = strings.Copy(element.GetEntry("Desc"));
            // The entry named by key, of the same group; -1 when the key is absent.
            const auto reference = [&](const char* key) {
                if (!element.HasKey(key, true)) return -1;
                // Searches the tree and not group.Entries, so an entry can refer to one further
                // down. If entry 0 names entry 1 as incompatible, it gets 1 before entry 1 has
                // been read. A name may also refer to its own entry.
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
        // Zero would mean the group's first entry, so "no reference" has to be set explicitly. The
        // end record is recognised by having neither a name nor a first value.
        end.Incompatible = end.ChangeTo = -1;
        group.Entries.push_back(end);
        table.paramListGroups.push_back(std::move(group));
    }
}

// Every record already in the table must be described exactly once and keeps its number. An
// unknown id is accepted only with the custom prefix and gets the next free number; an unknown id
// without it is an error.
void ReadGames(const CConfigValue& section, GameTable& table) {
    static constexpr std::string_view kCustomPrefix = "_Custom:";
    // id -> kind of every record in use; an entry turns undef once its game
    // is described.
    CConfigValue kinds;
    for (int kind = 0; kind < table.count; ++kind) kinds.EntryAt(table.defs[size_t(kind)].Id).SetInt(kind);

    for (const ConfigHashEntry& entry : section.Entries()) {
        const std::string& key = entry.key;
        const bool custom = key.starts_with(kCustomPrefix);
        // The prefix is 8 characters long, so "_Custom:Foo" gives the id "Foo". Ids are stored
        // without the prefix, and GameTableToConfig adds it back.
        const std::string id = custom ? key.substr(kCustomPrefix.size()) : key;
        int kind;
        // An id that was already described still counts as present here, only with an undefined
        // value. That is how a second description is noticed.
        if (kinds.HasKey(id)) {
            // Described before under the other form: "X" and "_Custom:X".
            if (kinds.GetEntry(id).IsUndef()) Fail("Semantic Error: Mixture of custom/official games (" + id + ")");
            kind = kinds.GetEntry(id).GetInt();
        } else if (!custom) {
            Fail("Semantic Error: Invalid key " + id + " in ['Games']");
        } else {
            // Tested before count is raised, so the new number stays inside defs.
            if (table.count >= kMaxGameDefs) {
                Fail(StrFormat("Semantic Error: Too many custom games in ['Games'] (%s; at most %d)", id.c_str(),
                               kMaxCustomGameDefs));
            }
            kind = table.count++;
            table.defs[size_t(kind)].Id = table.strings.Copy(std::string_view(id));
        }
        // Also marks a custom game that was only just added, so a later plain "X" after
        // "_Custom:X" is refused as a mixture.
        kinds.EntryAt(id) = CConfigValue();
        // Numbers below kOfficialGameDefs belong to official games and the rest to custom ones.
        // The form of the key has to agree with the side the number falls on.
        if (custom != (kind >= kOfficialGameDefs)) Fail("Semantic Error: Mixture of custom/official games (" + id + ")");
        CGameDef& def = table.defs[size_t(kind)];
        // Resets everything except the id and reportToMaster, so that no setting of an earlier
        // description survives where the new one is silent. ReadRecord depends on this clean
        // state.
        def = CGameDef{.Id = def.Id, .reportToMaster = def.reportToMaster};
        ReadRecord(kGame, entry.value, Bytes(def), "['Games']" + KeyText(key), table);
    }

    // Removes the described games, leaving those in use that the tree didn't mention. If A and B
    // are in use and only A is described, B remains and the load fails naming it.
    kinds.RemoveUndef(false);
    if (kinds.GetSize() > 0) {
        std::string missing;
        for (const ConfigHashEntry& entry : kinds.Entries()) missing.append(missing.empty() ? "" : ", ").append(entry.key);
        Fail("Semantic Error: Missing description of " + missing + " in ['Games']");
    }
}

CConfigValue ParameterListToConfig(const std::vector<ParamListGroup>& groups) {
    CConfigValue section;
    for (const ParamListGroup& group : groups) {
        CConfigValue& list = section.EntryAt(group.Name);
        // Starts again for each group, so an entry without a name is never tied to one in the
        // group before.
        const char* lastName = nullptr;
        for (const ParamListEntry& entry : group.Entries) {
            // This is the end record added by ReadParamListGroups. An entry without a name but
            // with a first value is real and is still written.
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
                // An entry without values is written with its own name as the single value: Name
                // "x" and no values give Values ["x"]. The next slot is then null and ends the
                // loop.
                const char* value = k == 0 && !entry.Values[0] ? entry.Name : entry.Values[k];
                if (!value) break;
                values.Append(MakeStringValue(value));
            }
            // Turns the stored number back into a name. The -1 for "none" is skipped, as is a
            // number beyond the group.
            if (entry.Incompatible >= 0 && size_t(entry.Incompatible) < group.Entries.size()) {
                out.EntryAt("Incompatible") = MakeStringValue(group.Entries[size_t(entry.Incompatible)].Name);
            }
            out.EntryAt("Desc") = MakeStringValue(entry.Desc);
        }
    }
    return section;
}

}  // namespace

// --- small conversions ---

CConfigValue MakeStringValue(const char* text) { return text ? CConfigValue::FromString(text) : CConfigValue(); }

// Values of other types aren't converted but give the default, unlike Kind::Int, which calls
// GetInt on whatever is there.
int32_t IntOrDefault(const CConfigValue& value, int32_t defaultValue) {
    return value.IsInt() ? value.GetInt() : defaultValue;
}

int32_t LookupEnum(std::string_view location, const CConfigValue& value, std::span<const char* const> names,
                   int32_t defaultValue) {
    // A fallback equal to the number of names means "required": with 8 names and a fallback of 8,
    // an undefined value goes on to the search instead of being returned. With any other fallback
    // it is simply replaced.
    if (value.IsUndef() && size_t(defaultValue) != names.size()) return defaultValue;
    const std::string text = value.GetString();
    // The result is the position in names, so the order of that list must match the values of the
    // enumeration. The comparison is exact, including case.
    for (size_t i = 0; i < names.size(); ++i) {
        if (text == names[i]) return int32_t(i);
    }
    std::string message = "Semantic Error: ";
    message.append(location).append(" is not a valid type\nPossible values: ");
    for (size_t i = 0; i < names.size(); ++i) message.append(i ? ", " : "").append(names[i]);
    throw GameConfigError(message);
}

// --- both directions ---

bool BuildGameTable(const CConfigValue& tree, GameTable& table, std::string& error) {
    try {
        // Games already in the table may point into these vectors. Those pointers are stale from
        // here until ReadGames has reset and refilled the records, so after a failure the table
        // must not be used.
        table.rconDataDefs.clear();
        table.addOnGroups.clear();
        table.paramListGroups.clear();
        ReadRconDataDefs(tree.GetEntry("RconData"), table);
        ReadAddOnGroups(tree.GetEntry("AddOns"), table);
        ReadParamListGroups(tree.GetEntry("ParameterList"), table);
        // Has to come after the three sections above, which it searches by name and points into.
        ReadGames(tree.GetEntry("Games"), table);
        // Kept as a tree without being interpreted, and written back unchanged by
        // GameTableToConfig.
        table.queryConfig = tree.GetEntry("Query");
        return true;
    } catch (const GameConfigError& e) {
        // Only configuration errors become a message; other exceptions, such as running out of
        // memory, pass on to the caller.
        error = e.what();
        return false;
    }
}

CConfigValue GameTableToConfig(const GameTable& table) {
    CConfigValue tree;
    tree.EntryAt("ParameterList") = ParameterListToConfig(table.paramListGroups);
    CConfigValue& dialects = tree.EntryAt("RconData");
    for (const RconDataDef& dialect : table.rconDataDefs) {
        WriteRecord(kRconData, Bytes(dialect), dialects.EntryAt(dialect.Name), table);
    }
    CConfigValue& addOns = tree.EntryAt("AddOns");
    for (const AddOnGroup& group : table.addOnGroups) {
        CConfigValue& list = addOns.EntryAt(group.Name);
        for (const AddOnDef& addOn : group.AddOns) {
            if (!addOn.Name) break;
            WriteRecord(kAddOn, Bytes(addOn), list.AppendNew(), table);
        }
    }
    CConfigValue& games = tree.EntryAt("Games");
    for (const CGameDef& def : table.Defs()) {
        // The distance from the start of defs is the game's number, so def must refer to the
        // element in the table and not to a copy. Custom games get the prefix that ReadGames
        // demands for them.
        const bool official = &def - table.defs.data() < kOfficialGameDefs;
        WriteRecord(kGame, Bytes(def), games.EntryAt(official ? std::string(def.Id) : std::string("_Custom:") + def.Id),
                    table);
    }
    tree.EntryAt("Query") = table.queryConfig;
    // Clears out the entries that were created for members holding their default, in nested hashes
    // as well.
    tree.RemoveUndef(true);
    return tree;
}

// Builds into a separate table and commits it only when the whole tree was read. On an error the
// current table stays in force and error says why.
bool CGameDef::FromConfig(CConfigValue tree, std::string& error) {
    std::unique_ptr<GameTable> table = CurrentGameTable().StartNext();
    if (!BuildGameTable(tree, *table, error)) return false;
    CommitGameTable(std::move(table));
    return true;
}

CConfigValue CGameDef::ToConfig() { return GameTableToConfig(CurrentGameTable()); }
