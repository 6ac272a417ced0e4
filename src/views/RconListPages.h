#pragma once
// The "Ban List", "Change Level" and "Metamod Plugins" pages of the RCON
// section: forms over BanListPresenter, MapListPresenter and
// MetaModPresenter, which hold the rules; the widgets show their forms and
// lists and hand them the user's clicks.
#include <QPoint>
#include <QWidget>
#include <functional>
#include <memory>

#include "views/RconBanListPresenter.h"
#include "views/RconMapListPresenter.h"
#include "views/RconMetaModPresenter.h"
#include "views/RconSectionView.h"

class CColorListView;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
struct CViewContext;

// Opens a context menu and gives the chosen command, 0 for none
// (QMenu::exec by default; tests replace it).
using RconPageMenuRunner = std::function<int(QMenu& menu, const QPoint& globalPos)>;

class CRconBanListView final : public QWidget, public IRconPage {
    Q_OBJECT

public:
    enum : int {
        kIdUpdate = 11030,
        kIdList = 11031,
        kIdRemove = 11032,
        kIdWrite = 11033,
        kIdReload = 11034,
        kIdGroup = 11271,
        kIdIdLabel = 11272,
        kIdTimeLabel = 11273,
        kIdBanValue = 11111,
        kIdBan = 11112,
        kIdBanTime = 11113,
        kIdUnban = 11514,
    };

    explicit CRconBanListView(RconPageServices services, QWidget* parent = nullptr);
    ~CRconBanListView() override;

    BanListPresenter& Presenter() { return *presenter_; }
    CColorListView* List() const { return list_; }
    void SetMenuRunner(RconPageMenuRunner runner) { menuRunner_ = std::move(runner); }
    // The list's context menu for a click on row (-1: none).
    void ShowContextMenu(const QPoint& globalPos, int row);

    void OnActivateView(bool active) override { presenter_->OnActivateView(active); }

private:
    void ShowForm();

    BanListPresenter* presenter_;  // the list owns it
    CColorListView* list_;
    QPushButton* update_;
    QPushButton* remove_;
    QPushButton* write_;
    QPushButton* reload_;
    QLineEdit* id_;
    QLineEdit* time_;
    QPushButton* ban_;
    QPushButton* unban_;
    RconPageMenuRunner menuRunner_;
};

class CRconMapListView final : public QWidget, public IRconPage {
    Q_OBJECT

public:
    enum : int {
        kIdUpdate = 11035,
        kIdList = 11036,
        kIdKickAll = 11038,
        kIdChangeLevel = 11039,
        kIdShortNames = 11040,
        kIdVoteMap = 11041,
    };

    // Without a "shown" test of its own the page asks whether it is enabled,
    // which the section makes only the shown page.
    explicit CRconMapListView(RconPageServices services, QWidget* parent = nullptr);
    ~CRconMapListView() override;

    MapListPresenter& Presenter() { return presenter_; }
    QListWidget* List() const { return list_; }

    void OnActivateView(bool active) override;

private:
    void ShowForm();
    int SelectedItem() const;

    MapListPresenter presenter_;
    QListWidget* list_;
    QPushButton* update_;
    QPushButton* changeLevel_;
    QCheckBox* kickAll_;
    QCheckBox* shortNames_;
    QPushButton* voteMap_;
    int shownItems_ = -1;
};

class CRconMetaModView final : public QWidget, public IRconPage {
    Q_OBJECT

public:
    enum : int {
        kIdList = 11427,
        kIdUpdate = 11428,
        kIdLoadBox = 11429,
        kIdGroup = 11431,
        kIdRefresh = 11432,
        kIdLoad = 11440,
        kIdLoadPath = 11520,
    };

    explicit CRconMetaModView(RconPageServices services, QWidget* parent = nullptr);
    ~CRconMetaModView() override;

    MetaModPresenter& Presenter() { return *presenter_; }
    CColorListView* List() const { return list_; }
    QComboBox* LoadBox() const { return loadBox_; }
    QLineEdit* LoadPath() const { return loadPath_; }
    void SetMenuRunner(RconPageMenuRunner runner) { menuRunner_ = std::move(runner); }
    void ShowContextMenu(const QPoint& globalPos, int row);

    void OnActivateView(bool active) override { presenter_->OnActivateView(active); }

private:
    void ShowForm();

    MetaModPresenter* presenter_;  // the list owns it
    CColorListView* list_;
    QPushButton* update_;
    QComboBox* loadBox_;
    QPushButton* load_;
    QPushButton* refresh_;
    QLineEdit* loadPath_;
    RconPageMenuRunner menuRunner_;
    int shownColumns_ = -1;
    StringList shownHistory_;
};

// The pages as the section builds them; null when the context lacks the
// controller, the user interface or the loop.
QWidget* CreateRconBanListView(const CViewContext& context, QWidget* parent);
QWidget* CreateRconMapListView(const CViewContext& context, QWidget* parent);
QWidget* CreateRconMetaModView(const CViewContext& context, QWidget* parent);
