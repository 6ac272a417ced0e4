/*
 * Runs a LAN server while its dialog is open and shows two counts from it. The constructor sets
 * the server up on a socket that is not bound yet; Open binds the port and starts the server, and
 * done stops it. DoModal joins these steps. The server reports changed counts through a callback,
 * which rewrites the read-only fields.
 */
#include "dialogs/LanServerDlg.h"

#include "model/UserInterface.h"
#include "dialogs/DialogParts.h"
#include "foundation/text/StringEx.h"
#include "ui/ControlIds.h"
#include "ui/WindowTranslator.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

enum : int {
    kOkId = 1,
    kScansId = 11399,
    kServersId = 11400,
    kStrScans = 63200,
    kStrServers = 63201,
    kStrNoSocket = 63205,
};

QLineEdit* Counter(QWidget* parent, int id) {
    auto* edit = new QLineEdit(parent);
    SetControlId(edit, id);
    edit->setReadOnly(true);
    edit->setAlignment(Qt::AlignRight);
    edit->setMaximumWidth(edit->fontMetrics().averageCharWidth() * 12);
    return edit;
}

}  // namespace

// The services are kept by reference, so the caller's object must outlive the dialog. The socket
// must be declared before the server, which is built on it.
CQVOXLANServerDlg::CQVOXLANServerDlg(const LanServerDlgServices& services, QWidget* parent)
    : QDialog(parent),
      services_(services),
      socket_(services.loop),
      server_(std::make_unique<CLanServer>(services.server, socket_)),
      scans_(Counter(this, kScansId)),
      servers_(Counter(this, kServersId)) {
    SetControlId(this, kDialogId, QStringLiteral("!QVOX LAN Server"));
    auto* form = new QFormLayout;
    form->addRow(MakeLabel(this, kStrScans, "!Scans:", scans_), scans_);
    form->addRow(MakeLabel(this, kStrServers, "!Server:", servers_), servers_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    SetControlId(buttons->button(QDialogButtonBox::Ok), kOkId, QStringLiteral("OK"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    TranslateDialog(this, kDialogId);
    // The window is only as wide as its counters; its title needs more.
    layout->addSpacerItem(new QSpacerItem(TitleBarWidth(*this) - 2 * layout->contentsMargins().left(), 0));
    // Set before Open can start the server, so that no change is missed.
    server_->countsChanged = [this] { ShowCounts(); };
    ShowCounts();
}

CQVOXLANServerDlg::~CQVOXLANServerDlg() {
    // The server goes before the socket it answers on.
    server_.reset();
}

bool CQVOXLANServerDlg::Open() {
    std::string error;
    // The server starts only once the port is bound.
    if (!socket_.Open(services_.port, error)) {
        services_.ui.ShowErrorBox(CStringEx::FormatTranslated(kStrNoSocket, int(services_.port), error.c_str()), false);
        return false;
    }
    server_->Start();
    return true;
}

int CQVOXLANServerDlg::DoModal() { return Open() ? exec() : QDialog::Rejected; }

void CQVOXLANServerDlg::done(int result) {
    // Accepting, rejecting and closing the window all pass through done, so one Stop covers them.
    server_->Stop();
    QDialog::done(result);
}

void CQVOXLANServerDlg::ShowCounts() {
    scans_->setText(QString::number(server_->Scans()));
    // The cast picks one overload of QString::number whatever the count's integer type is.
    servers_->setText(QString::number(qulonglong(server_->Servers())));
}
