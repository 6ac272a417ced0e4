#pragma once
// The "Rcon Config" page of the RCON section: the current server's RCON
// password with its Hide and Save boxes, the RCON status, Test, Try All,
// Properties, the two Get Log buttons and the two option boxes. The rules
// live in RconConfigPresenter; the widget shows its form and hands it the
// user's clicks.
#include <QWidget>

#include "views/RconConfigPresenter.h"
#include "views/RconSectionView.h"

class CEditEx;
class QCheckBox;
class QLineEdit;
class QPushButton;

class CRconPWView final : public QWidget, public IRconPage {
    Q_OBJECT

public:
    // Control ids.
    enum : int {
        kIdPasswordGroup = 11274,
        kIdPassword = 11010,
        kIdHide = 11011,
        kIdSave = 11012,
        kIdStatusLabel = 11275,
        kIdStatus = 11019,
        kIdTest = 11027,
        kIdTryAll = 11430,
        kIdProperties = 11531,
        kIdLogGroup = 11278,
        kIdGetLog = 11026,
        kIdGetLogLan = 11029,
        kIdMapChange = 11470,
        kIdAutoUpdate = 11028,
    };

    explicit CRconPWView(RconConfigPresenter::Services services, QWidget* parent = nullptr);
    ~CRconPWView() override;

    RconConfigPresenter& Presenter() { return presenter_; }
    QLineEdit* PasswordEdit() const { return password_; }
    CEditEx* StatusEdit() const { return status_; }

    // IRconPage: the page shows the current server as it is, nothing to
    // rebuild.
    void OnActivateView(bool) override {}

protected:
    void changeEvent(QEvent* event) override;

private:
    void ShowForm();

    RconConfigPresenter presenter_;
    QLineEdit* password_;
    QCheckBox* hide_;
    QCheckBox* save_;
    CEditEx* status_;
    QPushButton* test_;
    QPushButton* tryAll_;
    QPushButton* properties_;
    QPushButton* getLog_;
    QPushButton* getLogLan_;
    QCheckBox* mapChange_;
    QCheckBox* autoUpdate_;
};

struct CViewContext;
// The section's first page; null when the context lacks the controller,
// the loop, the user interface or the tenth-second tick.
QWidget* CreateRconPWView(const CViewContext& context, QWidget* parent);
