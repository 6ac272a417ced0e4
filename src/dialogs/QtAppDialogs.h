#pragma once
// The application's and the views' dialogs as Qt windows. A dialog that is
// not built yet says so through its stand-in.
#include <QString>
#include <filesystem>
#include <optional>
#include <memory>
#include <vector>

#include "dialogs/FileChooser.h"
#include "dialogs/LanServerDlg.h"
#include "dialogs/SendConsoleMessageDlg.h"
#include "dialogs/ServerCaptureDlg.h"
#include "dialogs/listprops/ServerListPropertiesSheet.h"
#include "dialogs/options/OptionsPage.h"
#include "dialogs/TraceRouteDlg.h"
#include "launch/WaitForFreeSlot.h"
#include "program/AppCommands.h"
#include "views/ViewDialogs.h"

class CAllServerLists;
class CServerController;
class QWidget;

// "QVOX Server List (*.sl??);;All files (*)": "*.*" matches every file.
QString QtFileFilter(const std::vector<core::FileFilter>& filters);

// The application's commands' dialogs, modal to owner.
class CQtAppDialogs final : public core::CMissingAppDialogs {
public:
    // workingFolder holds the About box's "splash.bmp"; imports add their
    // lists to lists (without lists they say they are missing). A file to
    // open or import is chosen starting in the folder the last one was
    // chosen in (kept in the settings), else in workingFolder.
    CQtAppDialogs(QWidget* owner, core::IUserInterface& ui, std::filesystem::path workingFolder,
                  CAllServerLists* lists = nullptr);
    std::optional<std::string> ChooseFileToOpen(const std::vector<core::FileFilter>& filters) override;
    std::optional<NewList> AskNewServerList(std::string_view extension) override;
    void ImportServerList(core::ImportKind kind, const std::filesystem::path& startFolder) override;
    void ShowAboutDialog() override;
    void ShowPlayerDatabaseEditor() override;
    // Without services set, joining goes on at once.
    bool WaitForFreeSlot(CServerEntry& server) override;
    bool ShowGameSettings(CServerEntry& server) override;
    void SetWaitForFreeSlotServices(WaitForFreeSlotServices services) { waitForFreeSlot_.emplace(std::move(services)); }
    // Where files are chosen (tests give a fake); by default Qt's dialog.
    void SetFileChooser(IOpenFileChooser* files) { files_ = files ? files : ownFiles_.get(); }
    // Without services set, the stand-in says the sheet is missing.
    void ShowServerListProperties(CServerList& list, bool filterPage) override;
    void SetListPropertiesServices(ListPropertiesServices services) { listProperties_.emplace(std::move(services)); }
    // Without services set, the stand-in says the dialog is missing.
    void ShowLanServerDialog() override;
    void SetLanServerServices(LanServerDlgServices services) { lanServer_.emplace(std::move(services)); }
    // Without services set, the stand-in says the capture is missing.
    void ShowCaptureDialog() override;
    void SetCaptureServices(ServerCaptureServices services) { capture_.emplace(std::move(services)); }

private:
    // Where a chooser given no folder starts.
    std::string StartFolder() const;
    // Keeps the folder of a chosen file for the next chooser.
    static void RememberFolder(const std::string& chosen);

    QWidget* owner_;
    std::filesystem::path workingFolder_;
    std::optional<WaitForFreeSlotServices> waitForFreeSlot_;
    CAllServerLists* lists_;
    std::unique_ptr<IOpenFileChooser> ownFiles_;
    IOpenFileChooser* files_;
    std::optional<ListPropertiesServices> listProperties_;
    std::optional<LanServerDlgServices> lanServer_;
    std::optional<ServerCaptureServices> capture_;
};

// The dialogs of the views and the main frame, modal to owner.
class CQtViewDialogs final : public CMissingViewDialogs {
public:
    // The server properties sheet edits entries of controller's current
    // list (without one it says it is missing).
    CQtViewDialogs(QWidget* owner, core::IUserInterface& ui, CServerController* controller = nullptr)
        : CMissingViewDialogs(ui), owner_(owner), controller_(controller) {}
    void ShowServerProperties(const CServerEntry& server, ServerPage page) override;
    std::optional<std::vector<CServerURL>> MultiServerInsert() override;
    void ShowPlayerIdEditor() override;
    void ShowPlayerIdEditorFor(const CGlobalPlayerID& id) override;
    std::optional<std::string> ChangeValue(const ValueRequest& request) override;
    std::optional<std::vector<uint32_t>> ChangePorts(const std::vector<uint32_t>& ranges) override;
    // Without a sender set, the stand-in says the dialog is missing.
    void SendConsoleMessage(const std::string& address, const std::string& message) override;
    void SetConsoleMessageServices(CSendConsoleMessageDlg::Services services) {
        consoleMessage_ = std::move(services);
    }
    std::optional<std::string> ChangeRule(const std::string& key, const std::string& value) override;
    bool EditLayout(CSplitterLayout& layout, const CSplitterLayout& defaults) override;
    // The settings password's prompt, then the options sheet; OK fires
    // settings (the application's "Settings" source, may be null). Without
    // services set, the stand-in says the sheet is missing.
    void ShowOptions() override;
    void ChangeSettingsPassword() override;
    void SetOptionsServices(OptionsServices services, CEventSource* settings) {
        options_.emplace(std::move(services));
        settings_ = settings;
    }
    // A new trace-route window on the desktop, centred on the owner. Without
    // services the stand-in says the window is missing.
    void ShowTraceRoute(const std::string& host) override;
    void SetTraceRouteServices(CTraceRouteDlg::Services services) { traceRoute_.emplace(std::move(services)); }

private:
    QWidget* owner_;
    CServerController* controller_;
    CSendConsoleMessageDlg::Services consoleMessage_;
    std::optional<OptionsServices> options_;
    CEventSource* settings_ = nullptr;
    std::optional<CTraceRouteDlg::Services> traceRoute_;
};
