/*
 * Builds the login window from Qt widgets and runs it in one of two ways. The widgets hold the
 * typed values; the controller reads and writes them through GetFields and SetFields, and hears of
 * clicks through the connections made in the constructor. The port first runs the controller's
 * opening step, which may end the login with no window shown. Otherwise it waits in exec when no
 * event loop runs yet, or shows the window and returns. The answer goes to the caller's callback
 * as an accepted flag and the controller's result.
 */
#include "dialogs/LoginDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include "foundation/text/StringEx.h"
#include "master/MasterSettings.h"
#include "model/UserInterface.h"
#include "ui/ControlIds.h"
#include "ui/WindowTranslator.h"
#include "ui/controls/PasswordEdit.h"
#include "ui/controls/SmallControls.h"

namespace {

constexpr int kEditChars = 32;
// Texts whose control ids name other texts of the string tables.
constexpr unsigned kStrTitle = 64300;
constexpr unsigned kStrEmail = 64301;
constexpr unsigned kStrPassword = 64302;
constexpr unsigned kStrOffline = 64303;
constexpr unsigned kStrRegister = 64304;

// The explicit length keeps a text with an embedded zero character whole.
QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The table's text, the English one when the tables lack it.
QString Text(unsigned id, const char* english) {
    const std::string text = CStringEx::LoadTranslated(id);
    return text.empty() ? QString::fromUtf8(english) : Utf8(text);
}

// The address is taken once, when the window is built. A link without one is hidden, and the
// layout then gives it no room; with one it appears together with its still hidden parent.
CStaticEx* NewLink(core::IUserInterface& ui, QWidget* parent, int id, const QString& text, const std::string& url) {
    auto* link = new CStaticEx(&ui, parent);
    SetControlId(link, id, text);
    link->SetFont(10, 400, 0, QStringLiteral("MS Sans Serif"));
    link->SetTextColor(CStaticEx::LinkColor(QApplication::palette()));
    link->setAutoFillBackground(false);
    link->SetURL(url);
    link->SetLink(true);
    link->setVisible(!url.empty());
    return link;
}

}  // namespace

// Members are initialised in the order the class declares them, so the widgets exist by the time
// the controller receives this window.
CQVOX_Login::CQVOX_Login(master::CLoginController::Services services, core::IUserInterface& ui, QWidget* parent)
    : QDialog(parent, Qt::Window),
      ui_(ui),
      email_(new QLineEdit(this)),
      password_(new CPasswordEdit(this)),
      login_(new QPushButton(QStringLiteral("!Login"), this)),
      offline_(new QPushButton(Text(kStrOffline, "Offline"), this)),
      autoLogin_(new QCheckBox(QStringLiteral("!Auto Login on startup"), this)),
      savePassword_(new QCheckBox(QStringLiteral("!Save Password"), this)),
      register_(NewLink(ui, this, kRegisterId, Text(kStrRegister, "Register"), master::RegisterUrl())),
      forgot_(NewLink(ui, this, kForgotId, QStringLiteral("!Forgot Password"), master::ForgotPasswordUrl())),
      controller_(std::move(services), *this) {
    SetControlId(this, kDialogId, Text(kStrTitle, "QVOX Login"));
    setWindowTitle(Text(kStrTitle, "QVOX Login"));
    SetControlId(email_, kEmailId);
    SetControlId(password_, kPasswordId);
    SetControlId(login_, kLoginId, login_->text());
    SetControlId(offline_, kOfflineId, offline_->text());
    SetControlId(autoLogin_, kAutoLoginId, autoLogin_->text());
    SetControlId(savePassword_, kSavePasswordId, savePassword_->text());
    // Room for 32 average characters, measured in the field's own font so that the width follows
    // the font size.
    email_->setMinimumWidth(email_->fontMetrics().averageCharWidth() * kEditChars);
    login_->setDefault(true);
    // Buttons in a dialog are auto-default, so a focused Offline button would otherwise take Enter
    // away from Login.
    offline_->setAutoDefault(false);

    auto* emailLabel = new QLabel(Text(kStrEmail, "E-Mail:"), this);
    auto* passwordLabel = new QLabel(Text(kStrPassword, "Password:"), this);
    emailLabel->setBuddy(email_);
    passwordLabel->setBuddy(password_);
    auto* form = new QGridLayout;
    form->addWidget(emailLabel, 0, 0);
    form->addWidget(email_, 0, 1);
    form->addWidget(passwordLabel, 1, 0);
    form->addWidget(password_, 1, 1);
    form->addWidget(autoLogin_, 2, 1);
    form->addWidget(savePassword_, 3, 1);
    auto* links = new QHBoxLayout;
    links->addWidget(register_);
    links->addWidget(forgot_);
    links->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(login_);
    buttons->addWidget(offline_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(links);
    layout->addLayout(buttons);
    // The window takes the layout's size hint and cannot be resized, so it also follows texts that
    // change length later.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    TranslateDialog(this, 0);

    connect(login_, &QPushButton::clicked, this, [this] { controller_.Login(); });
    connect(offline_, &QPushButton::clicked, this, [this] { controller_.Offline(); });
    // The clicked signal comes only from the user: setChecked does not emit it, so SetFields can
    // restore the boxes without the controller taking that for a choice.
    connect(autoLogin_, &QCheckBox::clicked, this, [this](bool on) { controller_.AutoLoginClicked(on); });
    connect(savePassword_, &QCheckBox::clicked, this, [this](bool on) { controller_.SavePasswordClicked(on); });
}

CQVOX_Login::~CQVOX_Login() = default;

// Offline is not in the list, so the user can still choose it while the login controls are locked.
void CQVOX_Login::EnableControls(bool enabled) {
    for (QWidget* control : std::initializer_list<QWidget*>{email_, password_, autoLogin_, savePassword_, login_})
        control->setEnabled(enabled);
}

master::LoginFields CQVOX_Login::GetFields() const {
    master::LoginFields fields;
    fields.email = email_->text().toStdString();
    fields.password = password_->Password();
    fields.autoLogin = autoLogin_->isChecked();
    fields.savePassword = savePassword_->isChecked();
    return fields;
}

void CQVOX_Login::SetFields(const master::LoginFields& fields) {
    email_->setText(Utf8(fields.email));
    password_->SetPassword(fields.password);
    autoLogin_->setChecked(fields.autoLogin);
    savePassword_->setChecked(fields.savePassword);
}

void CQVOX_Login::ShowMessage(const std::string& text) {
    ui_.ShowMessage(text, Text(kStrTitle, "QVOX Login").toStdString(), core::MessageIcon::Warning);
}

// The number is dropped because callers read it from Result(). Accepted therefore means that the
// controller ended the window, while Escape or the close button gives Rejected.
void CQVOX_Login::End(int) { accept(); }

CQtLoginDialog::~CQtLoginDialog() {
    if (!window_) return;
    // Cut first, so that nothing reaches the done callback while the window is taken down.
    QObject::disconnect(window_, &QDialog::finished, nullptr, nullptr);
    delete window_.data();
}

// A call while a window is open is dropped and its done is not called. An empty done is allowed.
void CQtLoginDialog::Open(std::function<void(Result)> done) {
    if (IsOpen()) return;
    auto dialog = std::make_unique<CQVOX_Login>(services_, ui_);
    // If the controller ends the window in this step, finished is emitted before anything is
    // connected to it, so the answer is delivered here.
    if (dialog->Open()) {
        const Result result{true, dialog->Result()};
        dialog.reset();
        if (done) done(result);
        return;
    }
    if (QThread::currentThread()->loopLevel() == 0) {
        // Start-up: no loop runs yet, so the window is the only one and
        // start-up goes on once it closes.
        waiting_ = true;
        dialog->show();
        dialog->activateWindow();
        // The result is copied out before the window goes, and waiting_ is cleared before done
        // runs, so the callback finds IsOpen false and may open the window again.
        const Result result{dialog->exec() == QDialog::Accepted, dialog->Result()};
        dialog.reset();
        waiting_ = false;
        if (done) done(result);
        return;
    }
    // From here no smart pointer owns the window: the finished handler deletes it, or the
    // destructor does if it is still open.
    window_ = dialog.release();
    window_->setWindowModality(Qt::ApplicationModal);
    // Here IsOpen stays true while done runs, because window_ becomes null only when the deferred
    // delete takes place.
    QObject::connect(window_, &QDialog::finished, window_, [window = window_.data(), done = std::move(done)](int code) {
        const Result result{code == QDialog::Accepted, window->Result()};
        // Its controller may be the caller: the window goes once that returned.
        window->deleteLater();
        if (done) done(result);
    });
    window_->show();
    window_->activateWindow();
}
