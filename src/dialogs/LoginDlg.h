#pragma once
// The login window: e-mail and password, Login (the default button, so
// Enter logs in), the two check boxes, Offline, and the links to register
// and to a forgotten password, hidden while their addresses are empty. Its
// rules are master::CLoginController's; this class is the widgets. A
// top-level window of its own, so it has its own taskbar entry while the
// main window is not shown yet.
#include <QDialog>
#include <QPointer>
#include <filesystem>
#include <memory>

#include "master/LoginController.h"
#include "program/AppPorts.h"

class CPasswordEdit;
class CStaticEx;
class QCheckBox;
class QLineEdit;
class QPushButton;

namespace core {
class IUserInterface;
}

class CQVOX_Login final : public QDialog, private master::ILoginWindow {
    Q_OBJECT

public:
    enum ControlId : int {
        kDialogId = 1356,
        kEmailId = 11511,
        kPasswordId = 11468,
        kLoginId = 11473,
        kAutoLoginId = 11470,
        kSavePasswordId = 11469,
        kOfflineId = 11474,
        kRegisterId = 11471,
        kForgotId = 11521,
    };

    // ui shows the boxes and opens the links.
    CQVOX_Login(master::CLoginController::Services services, core::IUserInterface& ui, QWidget* parent = nullptr);
    ~CQVOX_Login() override;

    // The opening step: true when the window ended before it was shown
    // (auto login while offline was chosen).
    bool Open() { return controller_.Open(); }
    int Result() const { return controller_.GetResult(); }
    const master::CLoginController& Controller() const { return controller_; }

    QLineEdit* EmailEdit() const { return email_; }
    CPasswordEdit* PasswordEdit() const { return password_; }
    QPushButton* LoginButton() const { return login_; }
    QPushButton* OfflineButton() const { return offline_; }
    QCheckBox* AutoLoginBox() const { return autoLogin_; }
    QCheckBox* SavePasswordBox() const { return savePassword_; }
    CStaticEx* RegisterLink() const { return register_; }
    CStaticEx* ForgotLink() const { return forgot_; }

private:
    void EnableControls(bool enabled) override;
    master::LoginFields GetFields() const override;
    void SetFields(const master::LoginFields& fields) override;
    void ShowMessage(const std::string& text) override;
    void End(int result) override;

    core::IUserInterface& ui_;
    QLineEdit* email_;
    CPasswordEdit* password_;
    QPushButton* login_;
    QPushButton* offline_;
    QCheckBox* autoLogin_;
    QCheckBox* savePassword_;
    CStaticEx* register_;
    CStaticEx* forgot_;
    // Last: it may call the window back until it goes.
    master::CLoginController controller_;
};

// The application's login port: one window at a time, modal to the
// application. While a loop runs it opens without a loop of its own, so the
// ticks and datagrams go on under it; only at start-up, before any loop,
// does it wait.
class CQtLoginDialog final : public core::ILoginDialog {
public:
    CQtLoginDialog(master::CLoginController::Services services, core::IUserInterface& ui)
        : services_(std::move(services)), ui_(ui) {}
    // An open window closes without an answer.
    ~CQtLoginDialog() override;
    CQtLoginDialog(const CQtLoginDialog&) = delete;
    CQtLoginDialog& operator=(const CQtLoginDialog&) = delete;

    bool IsOpen() const override { return waiting_ || window_; }
    void Open(std::function<void(Result)> done) override;
    // The window opened without waiting, until it is gone.
    CQVOX_Login* Window() const { return window_; }

private:
    master::CLoginController::Services services_;
    core::IUserInterface& ui_;
    bool waiting_ = false;
    QPointer<CQVOX_Login> window_;
};
