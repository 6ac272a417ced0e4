/*
 * Shows and stores the SOCKS5 and UDP port settings. ReadValues loads them into the controls,
 * TakeFields checks the port and collects the controls, and Apply writes the collected values, so
 * TakeFields must run before Apply. Enable greys out the fields that the two check boxes make
 * pointless, both after loading and after each click.
 */
#include "dialogs/options/ConnectionsPage.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "foundation/text/StringEx.h"
#include "ui/ControlIds.h"
#include "ui/controls/PasswordEdit.h"

namespace {

// The table's text of id, the English one when the tables lack it.
QString TextOr(unsigned id, const char* english) {
    const std::string text = CStringEx::LoadTranslated(id);
    return QString::fromUtf8(text.empty() ? english : text.c_str());
}

// The first of these string ids has the same number as the port field's control id below.
constexpr unsigned kStrUdpPort = 11508, kStrPortGroup = 64311, kStrPortRestart = 64312;

enum : int {
    kSocks5GroupId = 11415,
    kSocks5Id = 11412,
    kHostId = 11414,
    kHostLabelId = 11416,
    kAuthGroupId = 11417,
    kAuthId = 11413,
    kUsernameId = 11103,
    kUsernameLabelId = 11418,
    kPasswordId = 11104,
    kPasswordLabelId = 11419,
    kUdpPortId = 11508,
};

}  // namespace

CCfg10PropertyPage::CCfg10PropertyPage(const OptionsServices& services, QWidget* parent)
    : COptionsPage(kPageId, services, parent),
      socks5_(Check(kSocks5Id, "!Enable Socks 5")),
      host_(Edit(kHostId)),
      auth_(Check(kAuthId, "!Enable autentication")),
      username_(Edit(kUsernameId)),
      password_(new CPasswordEdit(this)),
      udpPort_(NumberEdit(kUdpPortId)) {
    SetControlId(password_, kPasswordId);
    QGroupBox* authGroup = Group(kAuthGroupId, "!Autentication");
    auto* authLayout = new QFormLayout(authGroup);
    authLayout->addRow(auth_);
    authLayout->addRow(Label(kUsernameLabelId, "!Username:", username_), username_);
    authLayout->addRow(Label(kPasswordLabelId, "!Password:", password_), password_);

    QGroupBox* socks5Group = Group(kSocks5GroupId, "!Socks 5");
    auto* socks5Layout = new QFormLayout(socks5Group);
    socks5Layout->addRow(socks5_);
    socks5Layout->addRow(Label(kHostLabelId, "!Host:Port:", host_), host_);
    socks5Layout->addRow(authGroup);

    // This group's controls have no ids of their own.
    auto* portGroup = new QGroupBox(TextOr(kStrPortGroup, "Connection Settings"), this);
    auto* portLayout = new QFormLayout(portGroup);
    portLayout->addRow(new QLabel(TextOr(kStrUdpPort, "UDP Port:"), portGroup), udpPort_);
    portLayout->addRow(
        new QLabel(TextOr(kStrPortRestart, "Port changes take effect after programm restart "), portGroup));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(socks5Group);
    layout->addWidget(portGroup);
    layout->addStretch();

    // clicked comes only from the user, not from setChecked, so loading the values does not mark
    // the page. For the same reason ReadValues has to call Enable itself.
    for (QCheckBox* check : {socks5_, auth_}) connect(check, &QCheckBox::clicked, this, [this] {
        MarkModified();
        Enable();
    });
    // The cast gives the list a single element type, without which its type could not be deduced.
    for (QLineEdit* edit : {host_, username_, static_cast<QLineEdit*>(password_)}) MarkOnChange(edit);
    // The port alone does not mark the page: it is written on OK all the same.
}

void CCfg10PropertyPage::ReadValues() {
    values_.Read();
    socks5_->setChecked(values_.socks5Enable);
    host_->setText(QString::fromStdString(values_.socks5Addr));
    auth_->setChecked(values_.socks5EnableAuth);
    username_->setText(QString::fromStdString(values_.socks5Username));
    password_->SetPassword(values_.socks5Password);
    udpPort_->setText(QString::number(values_.udpPort));
    Enable();
}

// Only the enabled state changes. A disabled field keeps its text, and TakeFields still collects
// it, so switching SOCKS5 off does not lose the host or the credentials.
void CCfg10PropertyPage::Enable() {
    const auto enabled = options::ConnectionsValues::EnableRule(socks5_->isChecked(), auth_->isChecked());
    host_->setEnabled(enabled.host);
    auth_->setEnabled(enabled.auth);
    username_->setEnabled(enabled.credentials);
    password_->setEnabled(enabled.credentials);
}

bool CCfg10PropertyPage::TakeFields() {
    // The port is parsed before anything is assigned, so a refused number leaves values_ wholly
    // unchanged instead of half updated.
    const std::optional<uint16_t> port = options::ParseUdpPort(udpPort_->text().toStdString());
    if (!port) return RefuseNumber(udpPort_, kStrBadPort);
    values_.udpPort = *port;
    values_.socks5Enable = socks5_->isChecked();
    values_.socks5Addr = host_->text().toStdString();
    values_.socks5EnableAuth = auth_->isChecked();
    values_.socks5Username = username_->text().toStdString();
    values_.socks5Password = password_->Password();
    return true;
}

// The reset comes after the write, so that settings read again because of it are already the new
// ones. The callback is optional.
void CCfg10PropertyPage::Apply() {
    values_.Write();
    if (services_.resetSocks5) services_.resetSocks5();
}
