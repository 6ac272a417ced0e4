/*
 * Lets the user type an address and a text and sends the text as one console message. Every edit
 * of the address is parsed again and decides whether Send can be pressed. Pressing it sends at
 * once if the parse gave an IP address; otherwise the host name goes to the lookup service and the
 * sending happens in its callback. looking_ marks that wait, during which the whole dialog is
 * disabled. A failed lookup leaves the dialog open with the reason shown.
 */
#include "dialogs/SendConsoleMessageDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "foundation/net/HostNameLookup.h"
#include "foundation/text/StringEx.h"

namespace {

constexpr unsigned kStrTitle = 1141;
constexpr unsigned kStrAddress = 11288;
constexpr unsigned kStrMessage = 11289;
constexpr char kLookupPurpose[] = "console message";

QString Text(const std::string& utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

}  // namespace

CSendConsoleMessageDlg::CSendConsoleMessageDlg(std::string address, std::string message, Services services,
                                               QWidget* parent)
    : QDialog(parent),
      services_(std::move(services)),
      address_(new QLineEdit(this)),
      message_(new QPlainTextEdit(this)),
      status_(new QLabel(this)),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
    setWindowTitle(Text(CStringEx::LoadTranslated(kStrTitle)));
    auto* addressLabel = new QLabel(Text(CStringEx::LoadTranslated(kStrAddress)), this);
    auto* messageLabel = new QLabel(Text(CStringEx::LoadTranslated(kStrMessage)), this);
    addressLabel->setBuddy(address_);
    messageLabel->setBuddy(message_);
    // The status can hold the typed host name and the lookup's error, so it is shown as plain text
    // and not read as markup.
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->hide();
    address_->setText(Text(address));
    message_->setPlainText(Text(message));
    message_->setTabChangesFocus(true);
    message_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const int chars = address_->fontMetrics().averageCharWidth();
    message_->setMinimumSize(chars * 50, address_->fontMetrics().lineSpacing() * 6);

    auto* layout = new QGridLayout(this);
    layout->addWidget(addressLabel, 0, 0);
    layout->addWidget(address_, 0, 1);
    layout->addWidget(messageLabel, 1, 0, Qt::AlignTop);
    layout->addWidget(message_, 1, 1);
    layout->addWidget(status_, 2, 0, 1, 2);
    layout->addWidget(buttons_, 3, 0, 1, 2);
    connect(buttons_, &QDialogButtonBox::accepted, this, &CSendConsoleMessageDlg::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(address_, &QLineEdit::textChanged, this, &CSendConsoleMessageDlg::CheckAddress);
    // The signal was connected after the address was filled in, so the first state of Send has to
    // be set by hand.
    CheckAddress();
}

CSendConsoleMessageDlg::~CSendConsoleMessageDlg() {
    // An answer that comes after the dialog went is dropped unseen.
    if (looking_ && services_.lookup) services_.lookup->Cancel(kLookupPurpose);
}

QPushButton* CSendConsoleMessageDlg::SendButton() const { return buttons_->button(QDialogButtonBox::Ok); }

// toPlainText gives one \n per line break, so putting \r before each turns "a\nb" into "a\r\nb".
std::string CSendConsoleMessageDlg::MessageBytes() const {
    std::string out;
    for (const char c : message_->toPlainText().toStdString()) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

void CSendConsoleMessageDlg::CheckAddress() {
    // Names are looked up only when Send is pressed, never while typing.
    parsed_.Clear();
    // ":27005" names no host yet (an empty name would count as one to look up).
    const bool ok = parsed_.Parse(address_->text().toStdString(), 0, true) && !parsed_.host.empty();
    SendButton()->setEnabled(ok && !looking_);
}

void CSendConsoleMessageDlg::accept() {
    CheckAddress();
    // The button's state doubles as the result of the check just made.
    if (!SendButton()->isEnabled()) return;
    if (parsed_.endpoint.ip != kIpNone) {
        SendTo(parsed_.endpoint);
        return;
    }
    // Without a lookup service a name cannot be resolved, and the dialog stays open.
    if (!services_.lookup) return;
    // Set before the call, so that a callback run inside Lookup would still leave looking_ false
    // at the end.
    looking_ = true;
    setEnabled(false);
    // Copied now because CheckAddress refills parsed_; the lookup's answer supplies only the IP
    // address.
    const uint16_t port = parsed_.endpoint.port;
    services_.lookup->Lookup(kLookupPurpose, parsed_.host, [this, port](const HostNameLookup::Result& result) {
        looking_ = false;
        setEnabled(true);
        if (!result.Ok()) {
            status_->setText(Text(result.error.empty() ? result.name : result.name + ": " + result.error));
            status_->show();
            CheckAddress();
            return;
        }
        SendTo(CEndpoint(result.ip, port));
    });
}

void CSendConsoleMessageDlg::SendTo(const CEndpoint& to) {
    if (services_.send) services_.send(to, MessageBytes());
    // The base class is named outright: the override would check and send again, without end for a
    // numeric address.
    QDialog::accept();
}
