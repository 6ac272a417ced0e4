#pragma once
// The "Chat" page of the RCON section: what is said on the current server,
// in columns, rebuilt from its line cache, and a message sent in one of the
// forms the server's add-ons and players allow.
#include <QWidget>
#include <vector>

#include "foundation/events/Events.h"
#include "views/ChatForms.h"
#include "views/RconSectionView.h"

class CLogCtrl;
class CServerController;
class QComboBox;
class QLineEdit;
class QPushButton;

class CRconChatView final : public QWidget, public IRconPage, public CEventListener {
    Q_OBJECT

public:
    enum : int {
        kIdLog = 11041,
        kIdMessage = 11043,
        kIdForm = 11082,
        kIdSend = 11042,
        kIdAutoScroll = 11663,
    };

    explicit CRconChatView(CServerController& controller, QWidget* parent = nullptr);
    ~CRconChatView() override;

    CLogCtrl* Log() const { return log_; }
    QLineEdit* Message() const { return message_; }
    QComboBox* Forms() const { return forms_; }

    // Rebuilds the forms (keeping the chosen one when it still exists) and
    // the text.
    void Refresh();
    void Send();

    void OnActivateView(bool active) override;
    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    CServerController& controller_;
    CLogCtrl* log_;
    QComboBox* forms_;
    QLineEdit* message_;
    QPushButton* send_;
    std::vector<ChatForm> shownForms_;
};
