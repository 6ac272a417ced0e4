#pragma once
// The IRC connections of the settings: a list with each connection's state,
// and a dialog for one connection's values. Every change is stored at once
// and the connections read their settings again, so a changed connection
// connects anew.
#include <QDialog>

#include "launch/irc/IrcConnection.h"

class CIrcConnections;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class QTreeWidget;

class CIrcConnectionDlg final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kDialogId = 62710;
    CIrcConnectionDlg(const IrcConnectionSettings& values, QWidget* parent = nullptr);
    IrcConnectionSettings Values() const;

    QLineEdit* NameEdit() const { return name_; }
    QLineEdit* HostEdit() const { return host_; }
    QLineEdit* PasswordEdit() const { return password_; }
    QLineEdit* ChannelsEdit() const { return channels_; }

private:
    QLineEdit* name_;
    QLineEdit* host_;
    QSpinBox* port_;
    QCheckBox* tls_;
    QLineEdit* caFile_;
    QLineEdit* nick_;
    QLineEdit* user_;
    QLineEdit* realName_;
    QLineEdit* password_;
    QLineEdit* channels_;
    QCheckBox* autoConnect_;
    QSpinBox* burst_;
    QSpinBox* lineMs_;
};

class CIrcConnectionsDlg final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kDialogId = 62700;
    explicit CIrcConnectionsDlg(CIrcConnections& connections, QWidget* parent = nullptr);

    // What the buttons do once their questions are answered.
    void AddConnection(const IrcConnectionSettings& values);
    void ReplaceConnection(int row, const IrcConnectionSettings& values);
    void RemoveConnection(int row);
    void ConnectRow(int row, bool connect);

    QTreeWidget* List() const { return list_; }
    // The state texts again.
    void RefreshStates();

private:
    void Store(const std::vector<IrcConnectionSettings>& all);
    void Fill();
    int CurrentRow() const;
    void UpdateButtons();
    void EditCurrent();

    CIrcConnections& connections_;
    QTreeWidget* list_;
    QPushButton* edit_;
    QPushButton* remove_;
    QPushButton* connect_;
    QPushButton* disconnect_;
    QTimer* refresh_;
};
