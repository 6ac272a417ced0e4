// The server model names a field "slots": its headers come before Qt's.
#include "engine/ServerController.h"
#include "model/AllServerLists.h"
#include "views/MainFrameCommands.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include "ui/ControlIds.h"
#include "ui/SafeText.h"
#include "views/MainMenu.h"
#include "views/SplitterHost.h"

namespace {

// The bars the view toggles show and hide, by command.
constexpr std::pair<int, CMainFrame::Bar> kBarCommands[] = {
    {framecmd::kViewPassword, CMainFrame::kPasswordBar},
    {framecmd::kViewAdminModPassword, CMainFrame::kAdminModPasswordBar},
    {framecmd::kViewPlayerName, CMainFrame::kPlayerNamesBar},
    {framecmd::kViewFilter, CMainFrame::kFilterBar},
    {framecmd::kViewComment, CMainFrame::kCommentBar},
    {framecmd::kViewReservedSlots, CMainFrame::kReservedSlotsBar},
    {framecmd::kViewToolBar, CMainFrame::kToolBar},
    {framecmd::kViewStatusBar, CMainFrame::kStatusBar},
};

// The pop-up an item of the menu bar stands in.
QMenu* PopupHolding(const QAction* action) {
    // An action can stand in a tool bar as well as in a menu, so the other holders are skipped;
    // null when no menu holds it.
    for (QObject* object : action->associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(object)) return menu;
    return nullptr;
}

// A server's text as a menu caption: shown as it is, no mnemonic.
QString Caption(const std::string& text) { return ServerText(text).replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace

// --- the frame's link of the command chain ---

bool CMainFrame::FrameTarget::UpdateCommand(int id, CommandState& state) {
    // Asks the frame's commands first, then the map that also works before the start. The separate
    // state keeps the caller's untouched when the first declines; its text is not passed on here,
    // the copy items fetch theirs in UpdateCopyCaptions.
    FrameCommandState own;
    if (frame_.frameCommands_ && frame_.frameCommands_->Update(id, own)) {
        state.enabled = own.enabled;
        state.checked = own.checked;
        return true;
    }
    return frame_.commands_.UpdateCommand(id, state);
}

void CMainFrame::FrameTarget::RunCommand(int id) {
    // Same order as in UpdateCommand, so the link that reports a command's state is also the one
    // that runs it.
    if (frame_.frameCommands_ && frame_.frameCommands_->Run(id)) return;
    frame_.commands_.RunCommand(id);
}

// --- the window as the commands' port ---

CMainFrame::Bar CMainFrame::CommandWindow::BarOf(int command) {
    for (const auto& [id, bar] : kBarCommands)
        if (id == command) return bar;
    return kBarCount;
}

bool CMainFrame::CommandWindow::IsBarVisible(int command) const {
    const Bar bar = BarOf(command);
    // kBarCount is one past the last index of the frame's shown flags, so it has to be ruled out
    // before the lookup.
    return bar != kBarCount && frame_.IsBarShown(bar);
}

void CMainFrame::CommandWindow::ShowBar(int command, bool visible) {
    if (const Bar bar = BarOf(command); bar != kBarCount) frame_.ShowBar(bar, visible);
}

const CSplitterLayout& CMainFrame::CommandWindow::CurrentLayout() const { return frame_.splitter_->Layout(); }

// --- CMainFrame ---

void CMainFrame::MakeFrameCommands() {
    // Without services there is no controller to work on: frameCommands_ stays null, and
    // FrameTarget falls through to the command map.
    if (!services_) return;
    FrameCommandPorts ports(*commandWindow_, viewDialogs_, clipboard_,
                            services_->settings ? *services_->settings : ownSettings_);
    ports.showListProperties = services_->showListProperties;
    ports.showLogin = services_->showLogin;
    ports.workingDir = services_->workingDir;
    ports.ui = &ownUi_;
    frameCommands_ = std::make_unique<CFrameCommands>(services_->controller, std::move(ports));
}

void CMainFrame::BuildMenu() {
    // A menu bar that already has entries is left alone, so a second call neither doubles the
    // menus nor connects their pop-ups twice.
    if (!menuBar()->actions().isEmpty()) return;
    BuildMainMenu(menuBar(), *router_);
    // After the router's own update, so these see the states just set.
    if (QMenu* server = PopupHolding(router_->Action(kCmdMoveToList)))
        connect(server, &QMenu::aboutToShow, this, [this] { UpdateListPopups(); });
    if (QMenu* copy = PopupHolding(router_->Action(framecmd::kCopyAddress)))
        connect(copy, &QMenu::aboutToShow, this, [this] { UpdateCopyCaptions(); });
}

void CMainFrame::UpdateCopyCaptions() {
    if (!frameCommands_) return;
    for (int id : {framecmd::kCopyAddress, framecmd::kCopyAddressName, framecmd::kCopyUrl}) {
        FrameCommandState state;
        // An item without a text keeps its caption. Caption doubles each ampersand, so a server
        // named "Red & Blue" is set as "Red && Blue" and shows with one.
        if (frameCommands_->Update(id, state) && state.text) router_->Action(id)->setText(Caption(*state.text));
    }
}

// Builds both pop-ups anew each time the menu holding them opens, so they follow the present
// server lists; index 0 is the move menu, index 1 the copy menu.
void CMainFrame::UpdateListPopups() {
    for (int i = 0; i < 2; ++i) {
        const bool move = i == 0;
        QAction* action = router_->Action(move ? kCmdMoveToList : kCmdCopyToList);
        QMenu* menu = MakeListMenu(move, this);
        action->setMenu(menu);
        // The old menu goes only after the action has its new one, and through the event loop, not
        // in the middle of the opening. setMenu takes no ownership, so without this each opening
        // would leave one more menu with the frame until the window ends.
        if (listMenus_[i]) listMenus_[i]->deleteLater();
        listMenus_[i] = menu;
    }
}

void CMainFrame::UpdateToolBarStates() {
    // States nobody can see are not worked out.
    if (!isVisible() || toolBar_->isHidden()) return;
    std::vector<int> ids;
    // Actions without a command id, which give 0, are left out of the update.
    for (QAction* action : toolBar_->actions())
        if (const int id = ControlId(action)) ids.push_back(id);
    router_->UpdateActions(ids);
}

std::string CMainFrame::GetCurrentServerText(int kind) const {
    return services_ ? CurrentServerText(services_->controller.GetCurrentServer(), kind) : std::string();
}

// Before the start, with neither an address bar nor the openers in place, the text is dropped.
void CMainFrame::GoToAddress(std::string_view text) {
    if (addressBarInput_)
        addressBarInput_(text);
    else if (openers_)
        openers_->GoToAddress(text);
}
