/*
 * Holds the main window's commands as a table from id to handlers. The constructor fills the table
 * once; afterwards Update answers for the enabled state, check mark and caption of an id, and Run
 * asks Update first and then calls the handler. The handlers keep no state of their own: they read
 * the controller, the window port or the settings at the moment they are called. Toggles therefore
 * show what is really in force, even when something else changed it.
 */
#include "views/FrameCommands.h"

#include <algorithm>
#include <memory>

#include "engine/ServerController.h"
#include "foundation/events/Events.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/ClipboardPort.h"
#include "foundation/text/StringEx.h"
#include "foundation/text/Translator.h"
#include "model/ServerEntry.h"
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "views/SplitterLayout.h"
#include "views/ViewTable.h"

using namespace framecmd;

namespace {

constexpr unsigned kStrConsoleMessage = 61236;  // "QVOX Console Message: "
constexpr unsigned kStrCannotOpenFile = 64200;  // the file, then why the opener did not start

// Guards each place where CurrentServerText adds the password: one must be stored and also marked
// public.
bool PublicPassword(const CServerEntry& server) { return !server.password.empty() && server.passwordPublic != 0; }

}  // namespace

std::string CurrentServerText(const CServerEntry& server, int kind) {
    if (!server.IsValid()) return {};
    const std::string address = server.GetAddressText(true, false);
    const std::string password = PublicPassword(server) ? "  Password: " + server.password : std::string();
    switch (kind) {
        case 0:
            return address + password;
        case 1:
            return address + " " + server.State().info.name + password;
        default:
            return "qvox://" + (PublicPassword(server) ? server.password + "@" : std::string()) + address;
    }
}

// The handlers capture this, so a copied or moved object would still act on the original one. Keep
// the instance in place for as long as its commands are used.
CFrameCommands::CFrameCommands(CServerController& controller, FrameCommandPorts ports)
    : controller_(controller), ports_(std::move(ports)) {
    // Tests the member because the parameter has already been moved from. The default reduces the
    // result of SpawnProcess to whether the program started.
    if (!ports_.spawn)
        ports_.spawn = [](const platform::SpawnRequest& request, std::string* error) {
            return platform::SpawnProcess(request, error).has_value();
        };
    Add(kTrayNoTraffic, [this] { ports_.window.MinimizeToTray(false); });
    Add(kTray, [this] { ports_.window.MinimizeToTray(true); });
    Add(kTrayOpen, [this] { ports_.window.OpenFromTray(); });
    Add(kViewConnectLog, [this] { ViewConnectLog(); });
    Add(kSendConsoleMessage, [this] {
             ports_.dialogs.SendConsoleMessage(":27005", CTranslator::Global().GetString(kStrConsoleMessage));
         });
    Add(kLogoutExit, [this] {
             // Written before the close, so the stored setting is already off when the window
             // starts to shut down.
             CRegistrySettings::WriteDword("Managment", "AutoLogin", 0);
             ports_.window.Close();
         });
    Add(kActivatedLogin, [this] {
             CRegistrySettings::WriteDword("Managment", "LoginActive", 1);
             if (ports_.showLogin) ports_.showLogin();
         });
    Add(kMultiServerInsert, [this] { MultiServerInsert(); });
    // The empty argument is the enable rule, so this command is always enabled; its check mark
    // shows whether the list has a refresh position, with -1 for none.
    Add(kRefresh, [this] { Refresh(); }, {},
         [this] { return controller_.GetCurrentServerList().refreshPosition != -1; });
    Add(kUpdate, [this] { controller_.GetCurrentServerList().StartRefresh(); },
         [this] { return controller_.GetCurrentServerList().CanRefresh(); });
    Add(kListProperties, [this] {
             if (ports_.showListProperties) ports_.showListProperties();
         });
    const int copies[] = {kCopyAddress, kCopyAddressName, kCopyUrl};
    for (int kind = 0; kind < 3; ++kind) {
        // One function serves both as caption and as clipboard source, so the menu item shows the
        // text it would copy. The index in copies is the kind passed to CurrentServerText.
        const auto text = [this, kind] { return CurrentServerText(controller_.GetCurrentServer(), kind); };
        Add(copies[kind], [this, text] { ports_.clipboard.SetText(text()); }, {}, {}, text);
    }
    Add(kDeleteServers, [this] { controller_.DeleteSelectedServers(true, -1); });
    Add(kSelectAll, [this] { controller_.SelectAllServers(); });
    Add(kServerProperties,
         [this] { ports_.dialogs.ShowServerProperties(controller_.GetCurrentServer(), IViewDialogs::ServerPage::Main); },
         [this] { return CurrentServerValid(); });
    Add(kTraceRoute, [this] { ports_.dialogs.ShowTraceRoute(controller_.GetCurrentServer().Address().host); });
    Add(kSettings, [this] { ports_.dialogs.ShowOptions(); });
    Add(kChangeSettingsPassword, [this] { ports_.dialogs.ChangeSettingsPassword(); });
    AddViewToggle(kViewRconSection, views::kRconSectionView);
    AddViewToggle(kViewServerList, views::kServerListView);
    AddViewToggle(kViewRules, views::kRulesListView);
    AddViewToggle(kViewBuddyList, views::kBuddyListView);
    for (int bar : {kViewPassword, kViewAdminModPassword, kViewPlayerName, kViewFilter, kViewComment,
                    kViewReservedSlots, kViewToolBar, kViewStatusBar})
        AddBarToggle(bar);
    // The two settings have opposite senses: HidePingGraph is checked at 0 and ViewColoredNames at
    // any other value. With their defaults of 0 and 1 both start out checked.
    AddSettingToggle(kViewPingGraph, "HidePingGraph", 0, true);
    AddSettingToggle(kViewColoredNames, "ViewColoredNames", 1, false);
    Add(kViewManager, [this] { EditLayout(); });
    Add(kViewNext, [this] { ports_.window.ActivateNextView(true); });
    Add(kViewPrevious, [this] { ports_.window.ActivateNextView(false); });
}

// Captures the pointer and not the characters, so view must outlive the table; the names given to
// AddSettingToggle follow the same rule.
void CFrameCommands::AddViewToggle(int id, const char* view) {
    Add(id, [this, view] { ports_.window.UpdateSplitter(view, nullptr); }, {},
         [this, view] { return ports_.window.IsViewVisible(view); });
}

void CFrameCommands::AddBarToggle(int id) {
    Add(id,
         [this, id] {
             // Read before ShowBar changes it, and used again below so that the stored value
             // matches what was asked for.
             const bool visible = !ports_.window.IsBarVisible(id);
             ports_.window.ShowBar(id, visible);
             // The only bar whose state is kept at once, not at the close.
             if (id == kViewPlayerName) CRegistrySettings::WriteDword("View", "PlayerNames", visible ? 1 : 0);
         },
         {}, [this, id] { return ports_.window.IsBarVisible(id); });
}

void CFrameCommands::AddSettingToggle(int id, const char* name, uint32_t def, bool checkedWhenZero) {
    Add(id,
         [this, name, def] {
             const uint32_t value = CRegistrySettings::ReadDword("Settings", name, def);
             // Any nonzero value counts as on and becomes 0. For HidePingGraph, a stored 0 turns
             // into 1 and the check mark goes away.
             CRegistrySettings::WriteDword("Settings", name, value == 0 ? 1 : 0);
             // Fired after the write, so listeners that read the setting in response get the new
             // value.
             ports_.settingsSource.Fire(nullptr, 0, 0);
         },
         {},
         [name, def, checkedWhenZero] {
             return (CRegistrySettings::ReadDword("Settings", name, def) == 0) == checkedWhenZero;
         });
}

// The first entry with the id wins, so a second Add with the same id would never be reached. The
// pointer stays valid only while nothing is added to the table.
const CFrameCommands::Entry* CFrameCommands::Find(int id) const {
    for (const Entry& entry : entries_)
        if (entry.id == id) return &entry;
    return nullptr;
}

bool CFrameCommands::Update(int id, FrameCommandState& state) const {
    const Entry* entry = Find(id);
    if (!entry) return false;
    // A command without an enable rule is enabled, and one without a check rule is unchecked.
    state.enabled = !entry->enabled || entry->enabled();
    state.checked = entry->checked && entry->checked();
    // Left untouched for commands without a caption, so a state reused for several ids would carry
    // the earlier text along.
    if (entry->text) state.text = entry->text();
    return true;
}

bool CFrameCommands::Run(int id) {
    FrameCommandState state;
    // The enable rule is evaluated again here, so a key press cannot run a command whose menu
    // state is out of date. After a successful Update the Find below cannot return null.
    if (!Update(id, state) || !state.enabled) return false;
    Find(id)->run();
    return true;
}

std::vector<int> CFrameCommands::Ids() const {
    std::vector<int> ids;
    for (const Entry& entry : entries_) ids.push_back(entry.id);
    return ids;
}

bool CFrameCommands::CurrentServerValid() const { return controller_.GetCurrentServer().IsValid(); }

void CFrameCommands::Refresh() { controller_.ToggleRefresh(); }

void CFrameCommands::MultiServerInsert() {
    const std::optional<std::vector<CServerURL>> urls = ports_.dialogs.MultiServerInsert();
    // Covers both a dialog that returned nothing and one that returned an empty list.
    if (!urls || urls->empty()) return;
    std::vector<std::unique_ptr<CServerEntry>> entries;
    std::vector<const CServerEntry*> pointers;
    for (const CServerURL& url : *urls) {
        auto entry = std::make_unique<CServerEntry>(controller_.GetRegistry());
        url.ApplyTo(*entry);
        // AddServers takes an array of plain pointers, so entries holds the ownership beside it.
        // Moving the unique_ptr does not move the object, and entries keeps them all alive until
        // the call has returned.
        pointers.push_back(entry.get());
        entries.push_back(std::move(entry));
    }
    controller_.AddServers(pointers.data(), pointers.size(), -1);
}

void CFrameCommands::ViewConnectLog() {
    const std::string file = (ports_.workingDir / "connect.log").string();
    platform::SpawnRequest request;
    request.program = "xdg-open";
    request.args = {file};
    std::string error;
    // A true result means only that the opener started, not that it could show the file. Without a
    // user interface port a failure passes silently.
    if (ports_.spawn(request, &error) || ports_.ui == nullptr) return;
    // Without the desktop's opener the user still learns where the file is.
    if (error.empty()) error = "xdg-open";
    ports_.ui->ShowMessage(CStringEx::FormatTranslated(kStrCannotOpenFile, file.c_str(), error.c_str()), {},
                           core::MessageIcon::Error);
}

void CFrameCommands::EditLayout() {
    // A copy, so a cancelled dialog leaves the window's layout as it was. The empty view name
    // below selects the other use of UpdateSplitter, which makes the given layout current instead
    // of toggling a view.
    CSplitterLayout edited = ports_.window.CurrentLayout();
    if (ports_.dialogs.EditLayout(edited, DefaultViewLayout())) ports_.window.UpdateSplitter({}, &edited);
}
