#pragma once
// The modal wait before the game starts: shows how long it waited and what
// the current server reports, asks for the connect password when neither
// the entry nor the server's RCON gives it, and ends with OK by itself once
// a slot is free. Connect goes on at once (once the server answered);
// Cancel stops the join.
#include <QDialog>

#include "launch/WaitForFreeSlot.h"

class CPasswordEdit;
class QLabel;
class QPushButton;

namespace core {
class IUserInterface;
}

class CWaitForFreeSlotDlg final : public QDialog, private IWaitForFreeSlotWindow {
    Q_OBJECT

public:
    enum ControlId : int {
        kDialogId = 135,
        kTimeId = 1003,
        kPingId = 1021,
        kPlayersId = 1020,
        kMapId = 1019,
        kNameId = 1022,
        kStatusId = 1015,
        kPasswordId = 1016,
        kConnectId = 1,
        kCancelId = 2,
    };

    CWaitForFreeSlotDlg(WaitForFreeSlotServices services, core::IUserInterface& ui, QWidget* parent = nullptr);
    ~CWaitForFreeSlotDlg() override;

    const CWaitForFreeSlot& Machine() const { return machine_; }
    // The value shown by a control of the ids above; null for another id.
    QLabel* Value(int id) const;
    CPasswordEdit* PasswordEdit() const { return password_; }
    QPushButton* ConnectButton() const { return connect_; }
    QPushButton* CancelButton() const { return cancel_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Show(const WaitForFreeSlotTexts& texts) override;
    void AskPassword() override;
    void CloseWithOk() override;

    core::IUserInterface& ui_;
    CWaitForFreeSlot machine_;
    QLabel* time_;
    QLabel* ping_;
    QLabel* players_;
    QLabel* map_;
    QLabel* name_;
    QLabel* status_;
    CPasswordEdit* password_;
    QPushButton* connect_;
    QPushButton* cancel_;
};
