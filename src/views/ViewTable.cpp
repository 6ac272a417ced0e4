/*
 * Turns view class names into widgets, titles and layouts by way of one constant table. A row
 * pairs a class name with its title id, its hide flag and a factory. The lookups search that
 * table, and both layout functions take their names and rules from it, so a stored layout is
 * checked against the same rows that build the views. The factories written here check the parts
 * of the context they dereference and hand over to a placeholder when one is missing.
 */
#include "views/ViewTable.h"

#include <algorithm>
#include <vector>

#include "config/games/GameDef.h"
#include "foundation/text/Translator.h"
#include "views/PlaceholderView.h"
#include "views/PlayerListView.h"
#include "views/RconChatView.h"
#include "views/RconConsoleView.h"
#include "views/RconListPages.h"
#include "views/RconMIRCView.h"
#include "views/RconPWView.h"
#include "views/RconSectionView.h"
#include "views/RulesListView.h"
#include "views/ServerDetailsView.h"
#include "views/ServerListFilterView.h"
#include "views/ServerListView.h"
#include "views/buddy/BuddyListBox.h"
#include "views/buddy/QtBuddyWindows.h"

namespace {

// Only the controller is needed. The settings source is passed on even when null, in which case
// the view hears of no new settings.
QWidget* CreateServerDetailsView(const ViewTableRow& row, const CViewContext& context, QWidget* parent) {
    if (!context.controller) return CreatePlaceholderView(row, context, parent);
    return new CServerDetailsView({*context.controller, context.settings, {}}, parent);
}

QWidget* CreateRulesListView(const ViewTableRow& row, const CViewContext& context, QWidget* parent) {
    if (!context.controller || !context.ui) return CreatePlaceholderView(row, context, parent);
    CRulesListView::Services services{*context.controller, *context.ui};
    services.clipboard = context.clipboard;
    services.dialogs = context.dialogs;
    services.viewKey = context.viewKey;
    // Without a working folder no rule sets are read and the descriptions keep their default
    // value. Otherwise they come from its "Rules" folder for the current game, and the loader puts
    // its warnings into the services that the view receives.
    if (!context.workingDir.empty())
        services.descriptions =
            RuleDescriptions::LoadFolder(context.workingDir + "/Rules", CurrentGameTable(), services.warnings);
    return new CRulesListView(std::move(services), parent);
}

QWidget* CreateBuddyListView(const ViewTableRow& row, const CViewContext& context, QWidget* parent) {
    // The order matters: buddyWindows is tested before its Connection() is asked for, and both
    // must be there before the references below are formed.
    if (!context.buddyWindows || !context.buddyWindows->Connection() || !context.management || !context.ui)
        return CreatePlaceholderView(row, context, parent);
    BuddyListServices services(*context.buddyWindows->Connection(), *context.management, *context.buddyWindows,
                               *context.ui);
    services.clipboard = context.clipboard;
    services.goToAddress = context.goToAddress;
    return new CBuddyListViewEx(std::move(services), parent);
}

QWidget* CreateRconSectionView(const ViewTableRow& row, const CViewContext& context, QWidget* parent) {
    if (!context.controller || !context.ui || !context.loop || !context.timer100)
        return CreatePlaceholderView(row, context, parent);
    // The page functions each capture this copy by value, so they don't depend on how long the
    // caller's context lives. The pointers in it are still borrowed, and the controller they
    // dereference was checked above.
    const CViewContext pageContext = context;
    const std::vector<CRconSectionView::PageRow> pages = {
        {61228, [pageContext](QWidget* p) { return CreateRconPWView(pageContext, p); }},
        {61229, [pageContext](QWidget* p) -> QWidget* { return new CRconConsoleView(*pageContext.controller, p); }},
        {61230, [pageContext](QWidget* p) -> QWidget* { return new CRconChatView(*pageContext.controller, p); }},
        {61231, [pageContext](QWidget* p) { return CreateRconBanListView(pageContext, p); }},
        {61233, [pageContext](QWidget* p) { return CreateRconMapListView(pageContext, p); }},
        {61232, [pageContext](QWidget* p) -> QWidget* {
             // The bot list is the one part not checked above, as it matters to this page alone:
             // without it the page is null and the section's other pages are still offered.
             if (!pageContext.bots) return nullptr;
             return new CRconMIRCView({*pageContext.controller, *pageContext.bots, pageContext.workingDir,
                                       pageContext.showIrcConnections},
                                      p);
         }},
        {61441, [pageContext](QWidget* p) { return CreateRconMetaModView(pageContext, p); }},
    };
    return new CRconSectionView(pages, parent);
}

// The rows appear in ViewTable() in this order. The third column is canHide: the details and the
// player list carry false, which makes them required in a stored layout.
const ViewTableRow kRows[] = {
    {views::kServerListView, 11575, true, CreateServerListView},
    {views::kServerDetailsView, 11576, false, CreateServerDetailsView},
    {views::kBuddyListView, 11577, true, CreateBuddyListView},
    {views::kPlayerListView, 11578, false, CreatePlayerListView},
    {views::kRulesListView, 11579, true, CreateRulesListView},
    {views::kRconSectionView, 11580, true, CreateRconSectionView},
    {views::kServerListFilterView, 11328, true, CreateServerListFilterView},
};

}  // namespace

std::span<const ViewTableRow> ViewTable() { return kRows; }

const ViewTableRow* FindViewRow(std::string_view className) {
    for (const ViewTableRow& row : kRows)
        if (className == row.className) return &row;
    return nullptr;
}

std::set<std::string> GetViewClassNames() {
    std::set<std::string> names;
    for (const ViewTableRow& row : kRows) names.insert(row.className);
    return names;
}

std::string GetViewTitle(std::string_view className) {
    const ViewTableRow* row = FindViewRow(className);
    return row ? CTranslator::Global().GetString(row->titleId) : std::string();
}

// An unknown name counts as not hideable, so a true result also proves that the table holds the
// view.
bool CanHideView(std::string_view className) {
    const ViewTableRow* row = FindViewRow(className);
    return row && row->canHide;
}

// The number given to AddView and AddPane is the child's place in its parent, the flag whether the
// view is shown. The root thus gets the server list at 0, the lower pane at 1 and the hidden RCON
// section at 2. The filter view is left out, which is allowed because it can be hidden.
CSplitterLayout DefaultViewLayout() {
    CSplitterLayout layout;
    CSplitterPane& root = layout.Root();
    root.SetSplitDirection(true);
    layout.AddView(root, views::kServerListView, 0, true);
    CSplitterPane& lower = layout.AddPane(root, 1);
    CSplitterPane& details = layout.AddPane(lower, 0);
    layout.AddView(details, views::kServerDetailsView, 0, true);
    layout.AddView(details, views::kBuddyListView, 1, false);
    CSplitterPane& players = layout.AddPane(lower, 1);
    layout.AddView(players, views::kPlayerListView, 0, true);
    layout.AddView(players, views::kRulesListView, 1, true);
    layout.AddView(root, views::kRconSectionView, 2, false);
    return layout;
}

CSplitterLayout StoredViewLayout(std::string_view bytes, bool* refused) {
    // Collected from the table on each call, so changing a row's canHide changes what a stored
    // layout must contain.
    std::vector<std::string> required;
    for (const ViewTableRow& row : kRows)
        if (!row.canHide) required.push_back(row.className);
    return LoadSplitterLayout(bytes, GetViewClassNames(), required, DefaultViewLayout(), refused);
}
