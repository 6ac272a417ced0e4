#pragma once
// "QVOX LAN Server": while open, the program runs its LAN server and shows
// how many requests it answered and how many servers its list holds. Every
// way of closing it stops the server.
#include <QDialog>
#include <cstdint>
#include <memory>

#include "program/LanServer.h"

class QLineEdit;

namespace core {
class IUserInterface;
}

struct LanServerDlgServices {
    LanServerDlgServices(platform::EventLoop& l, core::IUserInterface& u, LanServerServices s)
        : loop(l), ui(u), server(std::move(s)) {}
    platform::EventLoop& loop;
    core::IUserInterface& ui;
    LanServerServices server;
    uint16_t port = kLanSearchPort;
};

class CQVOXLANServerDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int kDialogId = 1305;

    explicit CQVOXLANServerDlg(const LanServerDlgServices& services, QWidget* parent = nullptr);
    ~CQVOXLANServerDlg() override;

    // Binds the port and starts the server; false after telling the user
    // why the port cannot be had.
    bool Open();
    // Open, then the dialog modally; Rejected without showing it when Open fails.
    int DoModal();
    void done(int result) override;

    CLanServer& Server() { return *server_; }
    QLineEdit* Scans() const { return scans_; }
    QLineEdit* Servers() const { return servers_; }

private:
    void ShowCounts();

    const LanServerDlgServices& services_;
    CLanServerSocket socket_;
    std::unique_ptr<CLanServer> server_;
    QLineEdit* scans_;
    QLineEdit* servers_;
};
