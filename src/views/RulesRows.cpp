/*
 * Turns the current server's rules into sorted, coloured list rows and sends changes back as rcon
 * commands. FillList copies both rule lists into records_, SortRows builds order_ as pointers into
 * those copies, and the getters reach a row through RowAt, so row numbers mean sorted positions.
 * League rule sets take part through Prescribed, which finds a set's entry by lower-case name, and
 * ValuesMatch, which decides both the cell colour and what ApplyLeague sends. SetDescriptions has
 * to run before AddColumns, because a set's position in files_ fixes its column id and its menu
 * command.
 */
#include "views/RulesRows.h"

#include <algorithm>
#include <charconv>

#include "engine/ServerController.h"
#include "foundation/text/ClipboardPort.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "foundation/text/Translator.h"
#include "model/ServerChange.h"
#include "model/ServerState.h"
#include "model/UserInterface.h"
#include "views/ViewDialogs.h"

namespace {

// The order matters: ValuesMatch takes the larger class of its two values, so the less numeric one
// decides how both are compared.
enum ValueClass { kWhole = 0, kDecimal = 1, kText = 2 };

// "12" is whole, ".5" and "3." are decimal, while "1.2.3", "." and "-1" are text. A sign or an
// exponent is not counted as numeric, so such values have to match as exact text.
ValueClass Classify(std::string_view text) {
    int points = 0;
    int digits = 0;
    for (char c : text) {
        if (c == '.') ++points;
        else if (c >= '0' && c <= '9') ++digits;
        else return kText;
    }
    if (points == 0) return kWhole;  // the empty text too
    return points == 1 && digits > 0 ? kDecimal : kText;
}

// A text of zeros alone shrinks to the empty one, so "0", "000" and "" all compare equal as whole
// numbers.
std::string_view WithoutLeadingZeros(std::string_view digits) {
    while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
    return digits;
}

double ToDouble(std::string_view text) {
    double value = 0;
    if (text == ".") return 0;
    // from_chars ignores the locale and leaves value untouched when it finds no number. An empty
    // text therefore counts as 0 and matches "0.0".
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Changes ASCII letters alone. The index and its lookups both go through here, so the two sides
// fold names in the same way.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = AsciiToLower(c);
    return lower;
}

std::string Text(unsigned id) { return CTranslator::Global().GetString(id); }

// "name \"value\"": the command that sets a rule, and the copy form of one.
std::string RuleCommand(std::string_view name, std::string_view value) {
    return std::string(name) + " \"" + std::string(value) + "\"";
}

}  // namespace

// "007" and "7" match as whole numbers. "1" against "1.0" gives kDecimal and matches as 1 == 1.
// "1.0" against "on" gives kText, so the exact characters count, including their case.
bool RulesRows::ValuesMatch(std::string_view a, std::string_view b) {
    const ValueClass kind = std::max(Classify(a), Classify(b));
    // Whole numbers compare digit by digit, so no length overflows.
    if (kind == kWhole) return WithoutLeadingZeros(a) == WithoutLeadingZeros(b);
    if (kind == kDecimal) return ToDouble(a) == ToDouble(b);
    return a == b;
}

RulesRows::RulesRows(CServerController& controller, core::IUserInterface& ui, IClipboard& clipboard)
    : controller_(controller), ui_(ui), clipboard_(clipboard) {
    SetOwnerDataCount(0);
}

RulesRows::~RulesRows() = default;

// fileIndex_ runs parallel to files_ and stores positions in entries, so both are replaced
// together. emplace keeps the first entry when a set names a rule twice in different case.
void RulesRows::SetDescriptions(std::vector<RuleDescriptionFile> files) {
    files_ = std::move(files);
    fileIndex_.assign(files_.size(), {});
    for (size_t f = 0; f < files_.size(); ++f)
        for (size_t e = 0; e < files_[f].entries.size(); ++e) fileIndex_[f].emplace(Lower(files_[f].entries[e].name), e);
}

void RulesRows::AddColumns() {
    columns_.AddColumnById(61270, 0, kFormatRight, true, false, 25, kRulesColumnNo);
    columns_.SetColumnForm(-1, "000");
    columns_.AddColumnById(61321, 0, kFormatLeft, true, false, 106, kRulesColumnKey);
    columns_.AddColumnById(61322, 0, kFormatLeft, true, false, 125, kRulesColumnValue);
    // Set f gets the id 4 + f, so the third set (f = 2) has column 6. ColumnState, Prescribed and
    // BuildMenu work back from the same sum, which means files_ must not be reordered afterwards.
    for (size_t f = 0; f < files_.size(); ++f) {
        const RuleDescriptionFile& file = files_[f];
        const bool shown = file.name == "ESL" || file.name == "CB";
        columns_.AddColumn(file.fileName, file.name, nullptr, kFormatLeft, shown, false, 75,
                           kRulesColumnFirstFile + int(f));
    }
}

void RulesRows::Start() {
    controller_.serverSource.Connect(this, "CRulesListView::CRulesListView");
    FillList(false);
}

// Gives 0 for a column on offer and 2 for one left out. The built-in columns give 0, and a set
// gives 0 when its game kind and its mod, ignoring case, are those of the current server. The
// answer can change with the server, so it is worked out on every call.
int RulesRows::ColumnState(int id) const {
    if (id < kRulesColumnFirstFile) return 0;
    const size_t f = size_t(id - kRulesColumnFirstFile);
    if (f >= files_.size()) return 2;
    const CServerState& state = controller_.GetCurrentServer().State();
    return files_[f].gameKind == state.GetGameKind() && EqualsNoCase(files_[f].mod, state.info.gameDir) ? 0 : 2;
}

void RulesRows::OnEvent(int sourceId, intptr_t a, intptr_t) {
    if (sourceId == kEventServer && (uint32_t(a) & kServerChangeRules)) FillList(false);
}

// Rebuilds everything from the current server. An unforced call returns early without a shown
// host, so the rows keep their former content until a later fill.
void RulesRows::FillList(bool force) {
    if (!force && (!host_ || !host_->IsShown())) return;
    columns_.UpdateColumns();

    const CServerState& state = controller_.GetCurrentServer().State();
    // From here until SortRows has run, order_ still points at the discarded records. Nothing may
    // read a row in between.
    records_.clear();
    records_.reserve(state.rules.size() + state.infoRules.size());
    // The index runs on across both lists: with three rules in the first, the second starts at
    // index 3. Sorting by number therefore restores the combined order.
    int index = 0;
    for (const CRuleList* list : {&state.rules, &state.infoRules})
        for (const CServerRule rule : *list)
            records_.push_back({index++, list == &state.infoRules, std::string(rule.name), std::string(rule.value)});
    SortRows();

    SetOwnerDataCount(int(order_.size()));
    RowsChanged(0, -1);
    // Data exactly 30000 ms old still draws at full intensity; one millisecond more fades the
    // list. The age is taken at refill time.
    const int64_t age = state.Context().Now() - state.rulesTime;
    SetListIntensity(age <= kOldMs ? kFullIntensity : kOldIntensity);
}

// Takes addresses inside records_, so it must run after the last push_back; a vector that grows
// later would move the rows and break the pointers.
void RulesRows::SortRows() {
    order_.clear();
    order_.reserve(records_.size());
    for (const Row& row : records_) order_.push_back(&row);
    const CColumnManager::Compare compare = [](const void* a, const void* b, int id) {
        const Row& x = *static_cast<const Row*>(a);
        const Row& y = *static_cast<const Row*>(b);
        if (id == kRulesColumnNo) return x.index < y.index ? -1 : x.index > y.index ? 1 : 0;
        const int c = id == kRulesColumnKey ? x.name.compare(y.name) : x.value.compare(y.value);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    };
    // Stable, so rows that compare equal on the sort columns stay in the order of the combined
    // list.
    std::stable_sort(order_.begin(), order_.end(),
                     [&](const Row* a, const Row* b) { return columns_.CompareByColumns(a, b, compare); });
}

const RulesRows::Row* RulesRows::RowAt(int row) const {
    return row >= 0 && row < RowCount() ? order_[size_t(row)] : nullptr;
}

// Cells are positions among the current columns, which are not the same as ids. A cell outside
// them gives 0, an id no column here uses, and the callers then end with an empty text or the
// default colour.
int RulesRows::ColumnId(int cell) const {
    const auto& columns = columns_.Columns();
    return cell >= 0 && size_t(cell) < columns.size() ? columns[size_t(cell)].id : 0;
}

// A file below 0 is allowed for: GetItemText subtracts 4 from whatever id it has, so id 0 arrives
// as -4 and yields null. The result points into files_ and lasts until the sets are replaced.
const RuleDescription* RulesRows::Prescribed(const Row& row, int file) const {
    if (file < 0 || size_t(file) >= files_.size()) return nullptr;
    const auto& index = fileIndex_[size_t(file)];
    const auto it = index.find(Lower(row.name));
    return it == index.end() ? nullptr : &files_[size_t(file)].entries[it->second];
}

std::string RulesRows::GetItemText(int item, int cell) const {
    const Row* row = RowAt(item);
    if (!row) return {};
    const int id = ColumnId(cell);
    switch (id) {
        // The number comes from the combined list, not from the place on screen: index 0 shows
        // "01" even when sorting moves the row down.
        case kRulesColumnNo: return StrFormat("%02d", row->index + 1);
        case kRulesColumnKey: return row->name;
        case kRulesColumnValue: return row->value;
        default: {
            const RuleDescription* entry = Prescribed(*row, id - kRulesColumnFirstFile);
            return entry ? entry->value : std::string();
        }
    }
}

ColorRef RulesRows::GetCellTextColor(int item, int cell) const {
    const Row* row = RowAt(item);
    const int id = ColumnId(cell);
    if (!row || id < kRulesColumnFirstFile) return kDefaultColor;
    const RuleDescription* entry = Prescribed(*row, id - kRulesColumnFirstFile);
    // Cells of a league column are coloured when the server's value differs from the prescribed
    // one. A rule the set does not mention keeps the default colour.
    if (!entry || ValuesMatch(row->value, entry->value)) return kDefaultColor;
    return entry->tolerant ? kTolerantColor : kStrictColor;
}

ColorRef RulesRows::GetItemBkColor(int item, ColorRef defaultColor) const {
    const Row* row = RowAt(item);
    return row && row->second ? BlendColor(defaultColor, windowText_, 90, 10) : defaultColor;
}

bool RulesRows::CanChangeRule(int row) const {
    const Row* r = RowAt(row);
    // The name goes back to the server as a command's first word.
    return r && controller_.GetCurrentServer().HasRconAccess() && RuleDescriptions::IsSafeRuleName(r->name);
}

void RulesRows::ChangeRule(int row) {
    if (!CanChangeRule(row) || !dialogs_) return;
    // A copy: the dialog runs the loop, and a refill may replace the rows.
    const Row rule = *RowAt(row);
    const std::optional<std::string> value = dialogs_->ChangeRule(rule.name, rule.value);
    if (!value) return;
    // The value is checked before RuleCommand puts it between quotes. A refused value ends in the
    // message, and nothing is sent.
    if (!RuleDescriptions::IsSafeRuleValue(*value)) {
        ui_.ShowMessage(Text(62827), Text(62825), core::MessageIcon::Warning);
        return;
    }
    SendRule(rule.name, *value);
}

void RulesRows::SendRule(std::string_view name, std::string_view value) {
    controller_.SendRconToCurrentServer(RuleCommand(name, value), 1, 0);
}

// Sends a command for each entry that the first rule list lacks or holds with a different value.
// With "10" on the server and "10.0" in the set nothing is sent, since ValuesMatch treats them as
// equal.
void RulesRows::ApplyLeague(int file) {
    if (file < 0 || size_t(file) >= files_.size() || !controller_.GetCurrentServer().HasRconAccess()) return;
    // Copies: a send may change the current server's rules.
    const std::vector<RuleDescription> entries = files_[size_t(file)].entries;
    const CRuleList rules = controller_.GetCurrentServer().State().rules;
    for (const RuleDescription& entry : entries) {
        const int at = rules.Find(entry.name);
        if (at < 0 || !ValuesMatch(rules[size_t(at)].value, entry.value)) SendRule(entry.name, entry.value);
    }
}

// The single-row commands give an empty text without a row. The two "all" commands ignore the row
// and follow the sorted order, one rule per line or the quoted names joined as "a", "b".
std::string RulesRows::CopyText(int command, int row) const {
    const Row* r = RowAt(row);
    std::string text;
    switch (command) {
        case kRulesCopyKey: return r ? r->name : text;
        case kRulesCopyValue: return r ? r->value : text;
        case kRulesCopyBoth: return r ? RuleCommand(r->name, r->value) : text;
        case kRulesCopyAll:
            for (const Row* each : order_) text += RuleCommand(each->name, each->value) + "\r\n";
            return text;
        case kRulesCopyAllKeys:
            for (const Row* each : order_) {
                if (!text.empty()) text += ", ";
                text += "\"" + each->name + "\"";
            }
            return text;
        default: return text;
    }
}

std::vector<RulesMenuItem> RulesRows::BuildMenu(int row) {
    const bool hasRow = RowAt(row) != nullptr;
    const bool rcon = controller_.GetCurrentServer().HasRconAccess();
    std::vector<RulesMenuItem> items;
    items.push_back({RulesMenuItem::kPopupBegin, Text(61273), 0, hasRow});
    items.push_back({RulesMenuItem::kCommand, Text(61321), kRulesCopyKey, hasRow});
    items.push_back({RulesMenuItem::kCommand, Text(61322), kRulesCopyValue, hasRow});
    items.push_back({RulesMenuItem::kCommand, Text(62820), kRulesCopyBoth, hasRow});
    items.push_back({RulesMenuItem::kSeparator, {}, 0, true});
    items.push_back({RulesMenuItem::kCommand, Text(62821), kRulesCopyAll, hasRow});
    items.push_back({RulesMenuItem::kCommand, Text(62822), kRulesCopyAllKeys, hasRow});
    items.push_back({RulesMenuItem::kPopupEnd, {}, 0, true});
    items.push_back({RulesMenuItem::kCommand, Text(62823), kRulesChangeValue, CanChangeRule(row)});
    items.push_back({RulesMenuItem::kPopupBegin, Text(62824), 0, rcon});
    for (size_t f = 0; f < files_.size(); ++f) {
        const int id = kRulesColumnFirstFile + int(f);
        // Sets for another game or mod are skipped, but the rest keep their index f in the
        // command. The command of set 2 is 3 + 256 * 2 = 515 even when it is the first one listed.
        if (ColumnState(id) == 2) continue;
        items.push_back({RulesMenuItem::kCommand, files_[f].name, kRulesLeague + 256 * int(f), rcon});
    }
    items.push_back({RulesMenuItem::kPopupEnd, {}, 0, true});
    return items;
}

// The low byte selects the action and the rest is its parameter: 515 & 0xFF is 3 and 515 >> 8 is
// 2, so set 2 is applied. The five copy commands share low byte 1 and are told apart in CopyText
// by the full number.
void RulesRows::RunCommand(int command, int row) {
    if (command == kRulesChangeValue) {
        ChangeRule(row);
    } else if ((command & 0xFF) == kRulesLeague) {
        ApplyLeague(command >> 8);
    } else if ((command & 0xFF) == kRulesCopyKey) {
        const std::string text = CopyText(command, row);
        // The whole pop-up is off without a row.
        if (RowAt(row)) clipboard_.SetText(text);
    }
}
