#include "dialogs/QtAppDialogs.h"

#include <QFileDialog>
#include <QStringList>

#include "dialogs/AboutDlg.h"
#include "dialogs/ChangePortDlg.h"
#include "dialogs/ViewManagerDlg.h"
#include "dialogs/WaitForFreeSlotDlg.h"
#include "dialogs/ChangeRuleDlg.h"
#include "dialogs/options/OptionsSheet.h"
#include "dialogs/options/PasswordDlg.h"

QString QtFileFilter(const std::vector<core::FileFilter>& filters) {
    QStringList parts;
    for (const core::FileFilter& filter : filters) {
        const QString pattern = filter.pattern == "*.*" ? QStringLiteral("*") : QString::fromStdString(filter.pattern);
        parts << QStringLiteral("%1 (%2)").arg(QString::fromStdString(filter.label), pattern);
    }
    return parts.join(QStringLiteral(";;"));
}

std::optional<std::string> CQtAppDialogs::ChooseFileToOpen(const std::vector<core::FileFilter>& filters) {
    const QString path = QFileDialog::getOpenFileName(owner_, QString(), QString(), QtFileFilter(filters), nullptr,
                                                      QFileDialog::ReadOnly);
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

void CQtAppDialogs::ShowAboutDialog() {
    CAboutDlg dialog({&ui_, workingFolder_}, owner_);
    dialog.exec();
}

bool CQtAppDialogs::WaitForFreeSlot(CServerEntry& server) {
    if (!waitForFreeSlot_) return CMissingAppDialogs::WaitForFreeSlot(server);
    CWaitForFreeSlotDlg dialog(*waitForFreeSlot_, ui_, owner_);
    return dialog.exec() == QDialog::Accepted;
}

std::optional<std::string> CQtViewDialogs::ChangeValue(const ValueRequest& request) {
    CChangeValueDlg dialog(owner_);
    dialog.SetTexts(request.caption, request.information, request.label, request.value);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Value();
}

std::optional<std::vector<uint32_t>> CQtViewDialogs::ChangePorts(const std::vector<uint32_t>& ranges) {
    CChangePortDlg dialog(owner_);
    dialog.SetRanges(ranges);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Ranges();
}

void CQtViewDialogs::SendConsoleMessage(const std::string& address, const std::string& message) {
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
    CTraceRouteDlg::Services services = *traceRoute_;
    services.mainWindow = owner_;
    // Deletes itself when closed.
    new CTraceRouteDlg(std::move(services), host);
}

std::optional<std::string> CQtViewDialogs::ChangeRule(const std::string& key, const std::string& value) {
    CChangeRuleDlg dialog(owner_);
    dialog.SetRule(key, value);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Value();
}

bool CQtViewDialogs::EditLayout(CSplitterLayout& layout, const CSplitterLayout& defaults) {
    CViewManagerDlg dialog(layout, defaults, owner_);
    if (dialog.exec() != QDialog::Accepted) return false;
    layout = dialog.Layout();
    return true;
}

void CQtViewDialogs::ShowOptions() {
    if (!options_) return CMissingViewDialogs::ShowOptions();
    COptionsSheet::Open(owner_, *options_, settings_);
}

void CQtViewDialogs::ChangeSettingsPassword() {
    CSettingsPasswordDlg dialog(ui_, owner_);
    dialog.exec();
}
