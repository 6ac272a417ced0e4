#pragma once
// Sends one text to the console of a game client: a connectionless "l"
// datagram to the client's own address. Send is offered only while the
// address text parses; a host name is looked up on the worker when Send is
// pressed, and the dialog closes once the datagram went.
#include <QDialog>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/net/Endpoint.h"

class HostNameLookup;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class CSendConsoleMessageDlg : public QDialog {
    Q_OBJECT

public:
    struct Services {
        // Puts the datagram for text on the wire (CQuerySender::SendConsoleMessage).
        std::function<void(const CEndpoint& to, std::string_view text)> send;
        // Looks host names up; null: only dotted addresses are sent.
        HostNameLookup* lookup = nullptr;
    };

    CSendConsoleMessageDlg(std::string address, std::string message, Services services, QWidget* parent = nullptr);
    ~CSendConsoleMessageDlg() override;

    QLineEdit* AddressEdit() const { return address_; }
    QPlainTextEdit* MessageEdit() const { return message_; }
    QPushButton* SendButton() const;
    // The message as sent: line breaks as CR LF.
    std::string MessageBytes() const;

    // Send: the datagram goes (after the lookup of a name) and the dialog closes.
    void accept() override;

private:
    void CheckAddress();
    void SendTo(const CEndpoint& to);

    Services services_;
    QLineEdit* address_;
    QPlainTextEdit* message_;
    QLabel* status_;
    QDialogButtonBox* buttons_;
    CHostAddress parsed_;
    bool looking_ = false;
};
