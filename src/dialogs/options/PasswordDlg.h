#pragma once
// The settings password's two dialogs: the prompt before the options sheet
// and the dialog that sets, changes or removes the password.
#include <QDialog>
#include <string>

#include "dialogs/options/SettingsPassword.h"

class CPasswordEdit;
namespace core {
class IUserInterface;
}

// "Password": one password field.
class CPasswordDlg : public QDialog {
    Q_OBJECT

public:
    explicit CPasswordDlg(QWidget* parent = nullptr);
    std::string Password() const;
    CPasswordEdit* Edit() const { return edit_; }

private:
    CPasswordEdit* edit_;
};

// "Change Settings Password": the old password (only while one is set), the
// new one and its confirmation. OK stores the new password or, when empty,
// removes it; a mismatch or a wrong old password is said through ui, empties
// the three fields and keeps the dialog open.
class CSettingsPasswordDlg : public QDialog {
    Q_OBJECT

public:
    explicit CSettingsPasswordDlg(core::IUserInterface& ui, QWidget* parent = nullptr);

    CPasswordEdit* OldEdit() const { return old_; }
    CPasswordEdit* NewEdit() const { return new_; }
    CPasswordEdit* ConfirmEdit() const { return confirm_; }

    void accept() override;

private:
    core::IUserInterface& ui_;
    options::SettingsPasswordRules rules_;
    CPasswordEdit* old_;
    CPasswordEdit* new_;
    CPasswordEdit* confirm_;
};
