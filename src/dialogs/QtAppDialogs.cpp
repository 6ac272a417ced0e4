/*
 * Answers the program's requests for dialogs with Qt windows. A dialog that returns something is
 * typically built on the stack with owner_ as its parent and run with exec; a cancel comes back as
 * nullopt or false. Where a dialog depends on services that may not be set, the method tests for
 * them first and otherwise hands the request to its base class. File choices share one remembered
 * folder, read by StartFolder and written by RememberFolder.
 */
#include "dialogs/QtAppDialogs.h"

#include <QStringList>

#include "dialogs/AboutDlg.h"
#include "dialogs/ChangePortDlg.h"
#include "dialogs/ViewManagerDlg.h"
#include "dialogs/WaitForFreeSlotDlg.h"
#include "dialogs/WONIDDatabaseDlg.h"
#include "dialogs/ChangeRuleDlg.h"
#include "config/games/GameDef.h"
#include "dialogs/options/GameConfigDlg.h"
#include "dialogs/options/OptionsSheet.h"
#include "dialogs/options/PasswordDlg.h"
#include "dialogs/ImportServerListDlg.h"
#include "dialogs/ServerListDlgs.h"
#include "dialogs/ServerPropertiesDlg.h"
#include "foundation/settings/RegistrySettings.h"
#include "model/ServerState.h"

QString QtFileFilter(const std::vector<core::FileFilter>& filters) {
    QStringList parts;
    for (const core::FileFilter& filter : filters) {
        // In a Qt filter "*.*" can miss names without a dot, so it becomes "*", which matches
        // every name.
        const QString pattern = filter.pattern == "*.*" ? QStringLiteral("*") : QString::fromStdString(filter.pattern);
        // Passing both texts in one call substitutes them in a single pass, so a "%2" inside a
        // label stays as it is. A label "Lists" with "*.txt" gives "Lists (*.txt)".
        parts << QStringLiteral("%1 (%2)").arg(QString::fromStdString(filter.label), pattern);
    }
    return parts.join(QStringLiteral(";;"));
}

// files_ starts out as the chooser owned here, and the methods below go through files_. lists may
// be null; ImportServerList then falls back to the base class.
CQtAppDialogs::CQtAppDialogs(QWidget* owner, core::IUserInterface& ui, std::filesystem::path workingFolder,
                             CAllServerLists* lists)
    : CMissingAppDialogs(ui),
      owner_(owner),
      workingFolder_(std::move(workingFolder)),
      lists_(lists),
      ownFiles_(std::make_unique<CQtOpenFileChooser>(owner)),
      files_(ownFiles_.get()) {}

namespace {
constexpr const char* kSettings = "Settings";
constexpr const char* kLastFolderValue = "LastFileFolder";
}  // namespace

std::string CQtAppDialogs::StartFolder() const {
    // Never the folder the program was started from.
    const std::string last = CRegistrySettings::ReadString(kSettings, kLastFolderValue);
    // With an error code, a folder that cannot be examined counts as missing instead of throwing,
    // and the working folder is used.
    std::error_code ec;
    if (!last.empty() && std::filesystem::is_directory(last, ec)) return last;
    return workingFolder_.string();
}

// Takes a file's path and keeps its folder: "/a/b.txt" stores "/a". An empty path or a bare file
// name leaves the setting alone, and an unchanged folder is not written again.
void CQtAppDialogs::RememberFolder(const std::string& chosen) {
    if (chosen.empty()) return;
    const std::filesystem::path folder = std::filesystem::path(chosen).parent_path();
    if (!folder.empty() && folder.string() != CRegistrySettings::ReadString(kSettings, kLastFolderValue))
        CRegistrySettings::WriteString(kSettings, kLastFolderValue, folder.string());
}

std::optional<std::string> CQtAppDialogs::ChooseFileToOpen(const std::vector<core::FileFilter>& filters) {
    std::optional<std::string> chosen = files_->ChooseOpenFile({filters, StartFolder(), true});
    // A cancelled choice keeps the folder remembered before.
    if (chosen) RememberFolder(*chosen);
    return chosen;
}

std::optional<core::IAppDialogs::NewList> CQtAppDialogs::AskNewServerList(std::string_view extension) {
    CNewServerListDlg dialog(extension, owner_);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return NewList{dialog.FileName(), dialog.DisplayName()};
}

void CQtAppDialogs::ImportServerList(core::ImportKind kind, const std::filesystem::path& startFolder) {
    if (lists_ == nullptr) {
        CMissingAppDialogs::ImportServerList(kind, startFolder);
        return;
    }
    CImportServerListDlg dialog({*lists_, ui_, *files_}, owner_);
    // A folder given by the caller wins over the remembered one.
    dialog.Import(kind, startFolder.empty() ? std::filesystem::path(StartFolder()) : startFolder);
    RememberFolder(dialog.ImportedFile());
}

void CQtAppDialogs::ShowAboutDialog() {
    CAboutDlg dialog({&ui_, workingFolder_}, owner_);
    dialog.exec();
}

void CQtAppDialogs::ShowPlayerDatabaseEditor() { RunWONIDDatabaseEditor(owner_, ui_, files_); }

bool CQtAppDialogs::WaitForFreeSlot(CServerEntry& server) {
    // Without the service the base class decides the answer, so the result need not come from a
    // dialog.
    if (!waitForFreeSlot_) return CMissingAppDialogs::WaitForFreeSlot(server);
    CWaitForFreeSlotDlg dialog(*waitForFreeSlot_, ui_, owner_);
    return dialog.exec() == QDialog::Accepted;
}

bool CQtAppDialogs::ShowGameSettings(CServerEntry& server) {
    const int kind = server.State().GetGameKind();
    // Only kinds from 0 to g_nGameDefs - 1 are accepted. For others no dialog opens, and the
    // caller gets the same false as for a cancel.
    if (kind < 0 || kind >= g_nGameDefs) return false;
    CCfgGameDlg dialog(kind, files_, owner_);
    return dialog.exec() == QDialog::Accepted;
}

void CQtViewDialogs::ShowServerProperties(const CServerEntry& server, ServerPage page) {
    if (controller_ == nullptr) {
        CMissingViewDialogs::ShowServerProperties(server, page);
        return;
    }
    // The sheet is given the controller and the server's endpoint, not the entry itself. A page
    // other than Rcon opens the main page.
    CServerPropertiesSheet sheet(*controller_, server.Address().endpoint,
                                 page == ServerPage::Rcon ? CServerPropertiesSheet::kRconPage
                                                          : CServerPropertiesSheet::kMainPage,
                                 owner_);
    sheet.exec();
}

// Unlike the editor opened by CQtAppDialogs, this one gets no file chooser.
void CQtViewDialogs::ShowPlayerIdEditor() { RunWONIDDatabaseEditor(owner_, ui_, nullptr); }

void CQtViewDialogs::ShowPlayerIdEditorFor(const CGlobalPlayerID& id) {
    RunWONIDDatabaseEditor(owner_, ui_, nullptr, id);
}

std::optional<std::vector<CServerURL>> CQtViewDialogs::MultiServerInsert() {
    CMultiServerInsertDlg dialog(owner_);
    // nullopt stands for a cancel, which lets the caller tell it from an accepted list of servers.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Servers();
}

void CQtAppDialogs::ShowServerListProperties(CServerList& list, bool filterPage) {
    // Returning the base call is allowed because both functions return void; it forwards the
    // request and leaves in one step.
    if (!listProperties_) return CMissingAppDialogs::ShowServerListProperties(list, filterPage);
    CServerListPropertiesSheet sheet(list, filterPage, *listProperties_, owner_);
    sheet.exec();
}

void CQtAppDialogs::ShowLanServerDialog() {
    if (!lanServer_) return CMissingAppDialogs::ShowLanServerDialog();
    CQVOXLANServerDlg dialog(*lanServer_, owner_);
    dialog.DoModal();
}

void CQtAppDialogs::ShowCaptureDialog() {
    if (!capture_) return CMissingAppDialogs::ShowCaptureDialog();
    CServerCaptureDlg dialog(*capture_, owner_);
    dialog.exec();
}

std::optional<std::string> CQtViewDialogs::ChangeValue(const ValueRequest& request) {
    CChangeValueDlg dialog(owner_);
    dialog.SetTexts(request.caption, request.information, request.label, request.value);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Value();
}

// The caller's ranges are only read; the edited ones come back as a new vector.
std::optional<std::vector<uint32_t>> CQtViewDialogs::ChangePorts(const std::vector<uint32_t>& ranges) {
    CChangePortDlg dialog(owner_);
    dialog.SetRanges(ranges);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Ranges();
}

void CQtViewDialogs::SendConsoleMessage(const std::string& address, const std::string& message) {
    // The services count as present once their send function is set; the other parts are not
    // tested.
    if (!consoleMessage_.send) {
        CMissingViewDialogs::SendConsoleMessage(address, message);
        return;
    }
    CSendConsoleMessageDlg dialog(address, message, consoleMessage_, owner_);
    dialog.exec();
}

void CQtViewDialogs::ShowTraceRoute(const std::string& host) {
    if (!traceRoute_) {
        CMissingViewDialogs::ShowTraceRoute(host);
        return;
    }
    // A copy, so that the main window is filled in for this dialog only and the shared services
    // stay unchanged. It is the owner at the time of the call.
    CTraceRouteDlg::Services services = *traceRoute_;
    services.mainWindow = owner_;
    // Deletes itself when closed.
    new CTraceRouteDlg(std::move(services), host);
}

std::optional<std::string> CQtViewDialogs::ChangeRule(const std::string& key, const std::string& value) {
    CChangeRuleDlg dialog(owner_);
    // The key is only handed to the dialog; what comes back is the value alone.
    dialog.SetRule(key, value);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Value();
}

bool CQtViewDialogs::EditLayout(CSplitterLayout& layout, const CSplitterLayout& defaults) {
    CViewManagerDlg dialog(layout, defaults, owner_);
    if (dialog.exec() != QDialog::Accepted) return false;
    // Written only after acceptance, so a cancel leaves the caller's layout untouched.
    layout = dialog.Layout();
    return true;
}

void CQtViewDialogs::ShowOptions() {
    if (!options_) return CMissingViewDialogs::ShowOptions();
    COptionsSheet::Open(owner_, *options_, settings_);
}

void CQtViewDialogs::ChangeSettingsPassword() {
    CSettingsPasswordDlg dialog(ui_, owner_);
    // The outcome is not passed on: the caller cannot tell a change from a cancel.
    dialog.exec();
}
