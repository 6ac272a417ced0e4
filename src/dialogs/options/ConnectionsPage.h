/*
 * Declares an options page that works on its own copy of the connection values, from loading
 * through checking to storing.
 */
#pragma once
// The "Connections" page: the SOCKS5 relay (its password stored protected)
// and the program's UDP port, which must be 1..65535.
#include "dialogs/options/OptionsPage.h"
#include "dialogs/options/OptionsValues.h"

// The source file needs the full type, because it treats the field as a QLineEdit.
class CPasswordEdit;

class CCfg10PropertyPage : public COptionsPage {
    Q_OBJECT

public:
    static constexpr int kPageId = 1318;
    static constexpr unsigned kStrBadPort = 62942;
    explicit CCfg10PropertyPage(const OptionsServices& services, QWidget* parent = nullptr);

    bool TakeFields() override;
    void Apply() override;

    QCheckBox* Socks5() const { return socks5_; }
    QLineEdit* Host() const { return host_; }
    QCheckBox* Auth() const { return auth_; }
    QLineEdit* Username() const { return username_; }
    CPasswordEdit* Password() const { return password_; }
    QLineEdit* UdpPort() const { return udpPort_; }

protected:
    void ReadValues() override;

private:
    void Enable();

    // Filled by ReadValues and TakeFields; Apply writes this copy and does not look at the
    // controls.
    options::ConnectionsValues values_;
    QCheckBox* socks5_;
    QLineEdit* host_;
    QCheckBox* auth_;
    QLineEdit* username_;
    CPasswordEdit* password_;
    QLineEdit* udpPort_;
};
