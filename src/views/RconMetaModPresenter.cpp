/*
 * Shows the plug-in table stored for the current server and sends the "meta" commands that list,
 * load and control plug-ins. Commands go out through one timed sequence; the answer is not read
 * here but arrives as stored server data, which an event makes Refresh turn into columns and rows.
 * Columns, widths_ and columnNames_ have to change together, because GetItemText finds a cell by
 * its column's name. Start must run once before the page is used, as it makes the first column
 * that later refreshes keep.
 */
#include "views/RconMetaModPresenter.h"

#include <span>

#include "engine/ServerController.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Str.h"
#include "model/LogLine.h"
#include "model/ServerChange.h"
#include "model/ServerState.h"
#include "model/UserInterface.h"

namespace {

constexpr unsigned kStrColumnNo = 61270;
constexpr int kNoWidth = 25;
constexpr int kPlaceholderWidth = 300;

// The columns before any answer; their texts are not translated.
struct InitialColumn {
    const char* title;
    int width;
};
constexpr InitialColumn kInitialColumns[] = {
    {"description", 100}, {"status", 50}, {"pending", 50},  {"file", 100},
    {"version", 50},      {"source", 50}, {"loadable", 60}, {"unloadable", 75},
};

// The order of the rows is the order of the menu, and BuildMenu relies on the numeric order of the
// command ids.
struct MetaMenuRow {
    int command;
    unsigned text;
    const char* verb;  // followed by the plug-in's number
};
constexpr MetaMenuRow kMenuCommands[] = {
    {MetaModPresenter::kCommandUnload, 64580, "meta unload"},
    {MetaModPresenter::kCommandForceUnload, 64581, "meta force_unload"},
    {MetaModPresenter::kCommandReload, 64582, "meta reload"},
    {MetaModPresenter::kCommandPause, 64583, "meta pause"},
    {MetaModPresenter::kCommandUnpause, 64584, "meta unpause"},
    {MetaModPresenter::kCommandRetry, 64585, "meta retry"},
    {MetaModPresenter::kCommandClear, 64586, "meta clear"},
};

// The reply kinds of the "meta" commands.
constexpr int kFirstMetaKind = 21;
constexpr int kLastMetaKind = 38;

// Strings pass unchanged, other defined values are converted, and an undefined one gives an empty
// cell.
std::string CellText(const CConfigValue& value) {
    if (value.IsString()) return std::string(value.StringView());
    return value.IsDefined() ? value.GetString() : std::string();
}

}  // namespace

MetaModPresenter::MetaModPresenter(RconPageServices services)
    : services_(std::move(services)), sequence_(services_.loop, services_.clock, rconpage::Sender(services_),
                CurrentServerTarget(services_.controller)) {}

MetaModPresenter::~MetaModPresenter() { DisconnectAll(); }

// The columns come first because Refresh keeps column 0 and drops the rest. Listening starts
// before the first Refresh.
void MetaModPresenter::Start() {
    AppendColumn(CStringEx::LoadTranslated(kStrColumnNo), kFormatRight, kNoWidth);
    for (const InitialColumn& column : kInitialColumns) AppendColumn(column.title, kFormatLeft, column.width);
    ++columnsVersion_;
    SetOwnerDataCount(0);
    CRegistrySettings::LoadComboHistory(kViewSection, kHistoryValue, form_.history);
    services_.controller.rconDataSource.Connect(this, "CRconMetaModView::OnInitialUpdate");
    services_.controller.serverSource.Connect(this, "CRconMetaModView::OnInitialUpdate");
    Refresh();
    // Replaces the initial "x": the load text is still empty here, so the path becomes empty too.
    form_.loadPath = LoadPath(form_.loadText);
    Changed();
}

void MetaModPresenter::Changed() {
    if (formChanged_) formChanged_();
}

// Keeps widths_ as long as the column list, with the width at the index InsertColumn returned.
int MetaModPresenter::AppendColumn(std::string_view title, int format, int width) {
    const int column = InsertColumn(GetColumnCount(), title, format);
    widths_.resize(size_t(column) + 1);
    widths_[size_t(column)] = width;
    return column;
}

// Column 0, the row number, stays. It has no entry in columnNames_, so that list is emptied
// completely while widths_ keeps one element.
void MetaModPresenter::DropColumnsAfterFirst() {
    while (GetColumnCount() > 1) DeleteColumn(GetColumnCount() - 1);
    widths_.resize(1);
    columnNames_.clear();
}

bool MetaModPresenter::HasAddOn(const char* name) const {
    return services_.controller.GetCurrentServer().State().info.addOns.FindByName(name) >= 0;
}

// Rebuilds the list from the stored answer: plugins[0] describes the columns, plugins[1] holds the
// rows. Without the add-on the list is emptied but the old columns stay, and the columns version
// does not move.
void MetaModPresenter::Refresh() {
    form_.enabled = HasMetaMod();
    // The row count drops to zero before the rows and columns it refers to are replaced.
    SetOwnerDataCount(0);
    placeholder_ = false;
    rows_ = CConfigValue();
    const CServerRconData* rcon = services_.controller.GetCurrentServer().State().RconIfAny();
    shownPlugins_ = rcon ? rcon->pluginsTime : CTimeMs();
    if (form_.enabled) {
        DropColumnsAfterFirst();
        // A time of zero means no table has been stored yet, so the single placeholder row is
        // shown.
        if (rcon && rcon->pluginsTime != 0) {
            for (const CConfigValue& column : rcon->plugins[0].GetVector()) {
                const std::string name = CellText(column.GetEntry("Name"));
                AppendColumn(name, kFormatLeft, column.GetEntry("Size").GetInt());
                // Cell 1 belongs to columnNames_[0], cell 2 to columnNames_[1] and so on.
                columnNames_.push_back(name);
            }
            rows_ = rcon->plugins[1];
            SetOwnerDataCount(int(rows_.GetVector().size()));
        } else {
            AppendColumn("", kFormatCenter, kPlaceholderWidth);
            placeholder_ = true;
            SetOwnerDataCount(1);
        }
        ++columnsVersion_;
    }
    RowsChanged(0, -1);
    Changed();
}

// "abc" gives "addons/abc/bin/abc_mm", while "my/abc" is returned as it stands.
std::string MetaModPresenter::LoadPath(std::string_view text) {
    if (text.empty()) return {};
    if (text.find_first_of("/\\") != std::string_view::npos) return std::string(text);
    std::string path = "addons/%/bin/%_mm";
    // The search goes on behind the inserted text, so a "%" typed by the user is not replaced
    // again, which would never end.
    for (size_t at = path.find('%'); at != std::string::npos; at = path.find('%', at + text.size()))
        path.replace(at, 1, text);
    return path;
}

void MetaModPresenter::OnActivateView(bool active) {
    if (active) Refresh();
}

void MetaModPresenter::LoadTextEdited(std::string_view text) {
    form_.loadText = text;
    form_.loadPath = LoadPath(text);
    Changed();
}

void MetaModPresenter::Update() { sequence_.Run({{0, "meta list"}}); }

// The list request carries a pause of 250 ms so that it follows the refresh instead of going out
// together with it.
void MetaModPresenter::RefreshPlugins() { sequence_.Run({{0, "meta refresh"}, {kPauseMs, "meta list"}}); }

void MetaModPresenter::Load() {
    if (form_.loadText.empty()) return;
    // Onto the stored history as it is now: another copy of the program
    // may have changed it since it was shown.
    StringList& history = form_.history;
    CRegistrySettings::LoadComboHistory(kViewSection, kHistoryValue, history);
    // The first entry that begins with the typed text, whatever its case, makes way for it: "abc"
    // takes the place of "ABCdef". The loop ends at once because erase invalidates the iterator.
    for (auto it = history.begin(); it != history.end(); ++it) {
        if (it->size() >= form_.loadText.size() &&
            EqualsNoCase(std::string_view(*it).substr(0, form_.loadText.size()), form_.loadText)) {
            history.erase(it);
            break;
        }
    }
    history.insert(history.begin(), form_.loadText);
    CRegistrySettings::SaveComboHistory(kViewSection, kHistoryValue, history, 0);
    // loadPath, not the typed text, is sent; LoadTextEdited keeps the two in step.
    sequence_.Run({{0, "meta load " + form_.loadPath}, {kPauseMs, "meta list"}});
    Changed();
}

// ------------------------------------------------------------------ menu

std::vector<ServerListMenuItem> MetaModPresenter::BuildMenu(int row) const {
    using Item = ServerListMenuItem;
    std::vector<Item> menu;
    const bool hasRow = !placeholder_ && row >= 0 && row < GetItemCount();
    rconpage::AppendCopyMenu(menu, *this, hasRow);
    menu.push_back({Item::kSeparator, {}, 0, true});
    // With neither add-on the menu ends after the copy commands.
    if (!HasMetaMod()) return menu;
    const bool metaMod = HasAddOn("MM");
    for (const MetaMenuRow& c : kMenuCommands) {
        // Unload, force unload and reload (ids 2 to 4) need "MM"; a server with only "MM:S" gets
        // the commands from Pause on.
        if (c.command <= kCommandReload && !metaMod) continue;
        if (c.command == kCommandPause || c.command == kCommandRetry) menu.push_back({Item::kSeparator, {}, 0, true});
        menu.push_back({Item::kCommand, CStringEx::LoadTranslated(c.text), c.command, true});
    }
    return menu;
}

// Copy commands are tried first, then the table of "meta" verbs; an unknown id does nothing. Pause
// on two rows with the IDs 1 and 5 sends "meta pause 1", "meta pause 5" and then "meta list".
void MetaModPresenter::RunMenu(int command, int row, const std::vector<int>& selectedRows) {
    if (rconpage::RunCopy(command, row, *this, services_.clipboard)) return;
    const MetaMenuRow* chosen = nullptr;
    for (const MetaMenuRow& c : kMenuCommands)
        if (c.command == command) chosen = &c;
    if (!chosen) return;
    std::vector<CTimedCommandSequence::Step> steps;
    // The placeholder row stands for no plug-in, so only the closing "meta list" is sent.
    if (!placeholder_) {
        const std::span<const CConfigValue> rows = rows_.GetVector();
        for (const int selected : selectedRows) {
            // The selection may be older than the table, so rows that no longer exist are passed
            // over.
            if (selected < 0 || size_t(selected) >= rows.size()) continue;
            // The server's own ID is used, which need not match the number shown in the first
            // column.
            const int32_t id = rows[size_t(selected)].GetEntry("ID").GetInt();
            steps.push_back({0, std::string(chosen->verb) + " " + std::to_string(id)});
        }
    }
    steps.push_back({kPauseMs, "meta list"});
    sequence_.Run(std::move(steps));
}

// ------------------------------------------------------------------ cells

std::string MetaModPresenter::GetItemText(int item, int cell) const {
    if (item < 0 || item >= GetItemCount()) return {};
    if (placeholder_) return cell == 0 ? kPlaceholder : std::string();
    if (cell == 0) return std::to_string(item + 1);
    // With three names the cells 1 to 3 are valid; a larger cell has no key to look up.
    if (size_t(cell) > columnNames_.size()) return {};
    return CellText(rows_.GetElement(size_t(item)).GetEntry(columnNames_[size_t(cell) - 1]));
}

// The placeholder text starts in the narrow number column, so it spans that one and the wide
// column beside it.
uint8_t MetaModPresenter::GetCellSpan(int item, int cell) const {
    return placeholder_ && item == 0 && cell == 0 ? 2 : 1;
}

// ------------------------------------------------------------------ events

void MetaModPresenter::OnEvent(int sourceId, intptr_t a, intptr_t) {
    if (sourceId == kEventServer) {
        if ((uint32_t(a) & kServerChangeRconLists) != 0) Refresh();
        return;
    }
    if (sourceId != kEventRcvRconData) return;
    const auto* line = reinterpret_cast<const CServerLogLine*>(a);
    if (!line || line->IsCommand()) return;
    const CServerRconData* rcon = services_.controller.GetCurrentServer().State().RconIfAny();
    // Other log lines arrive here too, so the table is rebuilt only when its time has changed.
    if (rcon && rcon->pluginsTime != shownPlugins_) Refresh();
    if (line->GetOrigin() == 1 && line->kind >= kFirstMetaKind && line->kind <= kLastMetaKind &&
        (line->flags & kLineFailure) != 0) {
        // Not while the server's answer is being handled.
        core::IUserInterface& ui = services_.ui;
        // The task captures the text as a copy and the user interface by reference, but not this,
        // so it can still run after the page is gone.
        services_.loop.Post([&ui, text = line->text] { ui.ShowMessage(text, "QVOX", core::MessageIcon::Error); });
    }
}
