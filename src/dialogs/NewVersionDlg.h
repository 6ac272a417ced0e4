#pragma once
// The new-version notice: the version and its detail as the master sent
// them, and Install, which starts the updater of the settings. Without an
// updater the program is updated by the system's package manager: the text
// says so, Install is hidden and the home page is offered when one is set.
#include <QDialog>
#include <QPointer>
#include <string>

#include "master/UpdateCheck.h"

class CStaticEx;
class QLabel;
class QLineEdit;
class QPushButton;

namespace core {
class IUserInterface;
}

class CNewVersionDlg final : public QDialog {
    Q_OBJECT

public:
    enum ControlId : int {
        kDialogId = 175,
        kVersionId = 11423,
        kTextId = 11424,
        kVersionLabelId = 11425,
        kInstallId = 1,
        kCancelId = 2,
    };

    // ui opens the home page; the texts are shown as plain text.
    CNewVersionDlg(const std::string& version, const std::string& detail, core::IUserInterface* ui,
                   QWidget* parent = nullptr);

    QLabel* Text() const { return text_; }
    QLineEdit* VersionEdit() const { return version_; }
    QPushButton* InstallButton() const { return install_; }
    QPushButton* CancelButton() const { return cancel_; }
    // Null unless the home page is offered.
    CStaticEx* HomePageLink() const { return homePage_; }

private:
    QLabel* text_;
    QLineEdit* version_;
    QPushButton* install_;
    QPushButton* cancel_;
    CStaticEx* homePage_ = nullptr;
};

// The notice's window for the master part: one dialog per notice, modal to
// the application but not waiting, gone once it is closed.
class CNewVersionDialogs final : public master::INewVersionDialog {
public:
    explicit CNewVersionDialogs(core::IUserInterface* ui) : ui_(ui) {}
    // The window the dialogs are centred on; null: the screen.
    void SetOwner(QWidget* owner) { owner_ = owner; }

    void ShowNewVersion(const std::string& version, const std::string& detail,
                        std::function<void(bool install)> done) override;

private:
    core::IUserInterface* ui_;
    QPointer<QWidget> owner_;
};
