#pragma once
// The server properties sheet: the "Main" page (join and admin passwords,
// reserved slots, comment, launch parameters) and the "Rcon" page (RCON
// password, alternative passwords, old protocol, user and port) of one entry
// of the current list. A page reads its entry when it first shows; OK stores
// every page that was shown. The rules live in ServerPropertiesPages.
#include <QDialog>
#include <QWidget>

#include "dialogs/ServerPropertiesPages.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;

class CServerMainPage : public QWidget {
    Q_OBJECT

public:
    enum : int { kPageId = 1255 };
    CServerMainPage(CServerController& controller, const CEndpoint& key, QWidget* parent = nullptr);

    // Reads the entry the first time; later calls do nothing.
    void Init();
    bool IsInitialised() const { return initialised_; }
    // Stores the values when the page was shown.
    void Apply();

private:
    void Show();

    ServerMainPageValues values_;
    bool initialised_ = false;
    QLineEdit* address_;
    QLineEdit* serverName_;
    QLineEdit* password_;
    QLineEdit* adminKey_;
    QLineEdit* adminPassword_;
    QComboBox* reservedSlots_;
    QLineEdit* comment_;
    QLineEdit* extraParameters_;
};

class CServerRconPage : public QWidget {
    Q_OBJECT

public:
    enum : int { kPageId = 1284 };
    CServerRconPage(CServerController& controller, const CEndpoint& key, QWidget* parent = nullptr);

    void Init();
    bool IsInitialised() const { return initialised_; }
    void Apply();

    QTreeWidget* PairList() const { return pairs_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Show();
    void FillPairs();
    void UpdateEnabled();

    ServerRconPageValues values_;
    bool initialised_ = false;
    QLineEdit* rconPassword_;
    QCheckBox* multiRcon_;
    QTreeWidget* pairs_;
    QLineEdit* newPassword_;
    QLineEdit* newId_;
    QPushButton* add_;
    QCheckBox* oldProtocol_;
    QLineEdit* user_;
    QLineEdit* port_;
};

class CServerPropertiesSheet : public QDialog {
    Q_OBJECT

public:
    enum Page { kMainPage = 0, kRconPage = 1 };
    enum : int { kCaptionId = 62980 };
    CServerPropertiesSheet(CServerController& controller, const CEndpoint& key, Page start,
                           QWidget* parent = nullptr);

    QTabWidget* Tabs() const { return tabs_; }
    CServerMainPage* MainPage() const { return main_; }
    CServerRconPage* RconPage() const { return rcon_; }

    void accept() override;

private:
    void InitPage(int index);

    QTabWidget* tabs_;
    CServerMainPage* main_;
    CServerRconPage* rcon_;
};
