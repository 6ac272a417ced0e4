/*
 * Puts a wait machine on screen and feeds the user's input back to it. The machine is started when
 * the dialog is shown and stopped when it is destroyed. In between it calls back through Show to
 * refresh the fields, AskPassword to open the password field, and CloseWithOk to end the dialog.
 * Input goes the other way: typed password text is passed to the machine, while the two buttons
 * close the dialog directly.
 */
#include "dialogs/WaitForFreeSlotDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/text/StringEx.h"
#include "model/UserInterface.h"
#include "ui/ControlIds.h"
#include "ui/SafeText.h"
#include "ui/WindowTranslator.h"
#include "ui/controls/PasswordEdit.h"

namespace {

// The labels' strings (the captions of the value fields).
enum : int {
    kTimeLabelId = 11273,
    kPingLabelId = 63060,
    kPlayersLabelId = 11201,
    kMapLabelId = 63061,
    kNameLabelId = 11196,
    kStatusLabelId = 11275,
    kPasswordLabelId = 11419,
    kStrConnect = 62707,
};

constexpr int kValueChars = 40;

// The desktop's style, with "*" as the password character.
class StarPasswordStyle final : public QProxyStyle {
public:
    // Only the password character is overridden; every other hint goes to the base style, so the
    // field otherwise looks like the rest of the desktop.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

QLabel* NewValue(QWidget* parent, int id) {
    auto* value = new QLabel(parent);
    SetControlId(value, id);
    // With QLabel's default format, a server name holding markup would be rendered as rich text;
    // plain text shows it literally.
    value->setTextFormat(Qt::PlainText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long server name is cut, not a reason for the window to grow.
    value->setMinimumWidth(value->fontMetrics().averageCharWidth() * kValueChars);
    // Ignored keeps the text's own width out of the layout, so the minimum width set above
    // decides: room for 40 average characters, however long the text is.
    value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return value;
}

void AddRow(QFormLayout* form, QWidget* parent, int labelId, const char* text, QWidget* value) {
    auto* label = new QLabel(parent);
    SetControlId(label, labelId, QString::fromUtf8(text));
    label->setBuddy(value);
    form->addRow(label, value);
}

// Sets text only when it differs, so a label does not repaint nor an edit
// lose its cursor on every tick.
template <typename Widget>
void Update(Widget* widget, const QString& text) {
    // Works for both QLabel and the password edit, since each has text() and setText().
    if (widget->text() != text) widget->setText(text);
}

}  // namespace

// The machine is given this dialog before the labels and buttons exist, so it must not call back
// during construction; that is why it is started from showEvent and not here.
CWaitForFreeSlotDlg::CWaitForFreeSlotDlg(WaitForFreeSlotServices services, core::IUserInterface& ui, QWidget* parent)
    : QDialog(parent),
      ui_(ui),
      machine_(std::move(services), *this),
      time_(NewValue(this, kTimeId)),
      ping_(NewValue(this, kPingId)),
      players_(NewValue(this, kPlayersId)),
      map_(NewValue(this, kMapId)),
      name_(NewValue(this, kNameId)),
      status_(NewValue(this, kStatusId)),
      password_(new CPasswordEdit(this)) {
    SetControlId(this, kDialogId, QStringLiteral("!Connecting..."));
    status_->setWordWrap(true);
    SetControlId(password_, kPasswordId);
    // setStyle does not take ownership of the style, so the password field is made its parent and
    // deletes it.
    auto* style = new StarPasswordStyle;
    style->setParent(password_);
    password_->setStyle(style);
    // Stays disabled until the machine calls AskPassword.
    password_->setEnabled(false);

    auto* form = new QFormLayout;
    AddRow(form, this, kNameLabelId, "!Name:", name_);
    AddRow(form, this, kMapLabelId, "!Map:", map_);
    AddRow(form, this, kPlayersLabelId, "!Players:", players_);
    AddRow(form, this, kPingLabelId, "!Ping:", ping_);
    AddRow(form, this, kTimeLabelId, "!Time:", time_);
    AddRow(form, this, kStatusLabelId, "!Status:", status_);
    AddRow(form, this, kPasswordLabelId, "!Password:", password_);

    auto* buttons = new QDialogButtonBox(this);
    connect_ = buttons->addButton(QStringLiteral("Connect"), QDialogButtonBox::AcceptRole);
    cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
    SetControlId(connect_, kConnectId);
    SetControlId(cancel_, kCancelId, QStringLiteral("Cancel"));
    connect_->setDefault(true);
    // Enabled by Show, once the machine's texts say connecting is possible.
    connect_->setEnabled(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Needs the control ids, so it comes after all of them are set, and it must run before Connect
    // gets its caption below, which it would otherwise replace.
    TranslateDialog(this, kDialogId);
    // Its id is OK's, whose string says "OK".
    connect_->setText(Utf8(CStringEx::LoadTranslated(kStrConnect)));

    // Only what the user types reaches the entry, not what Show puts there.
    connect(password_, &QLineEdit::textEdited, this,
            [this](const QString& text) { machine_.SetPassword(text.toStdString()); });
}

// Stopped in the destructor's body, while the dialog is still whole, so that no step of the
// machine calls into a partly destroyed window.
CWaitForFreeSlotDlg::~CWaitForFreeSlotDlg() { machine_.Stop(); }

// The password field is not a QLabel, so kPasswordId gives null here; PasswordEdit() returns that
// control.
QLabel* CWaitForFreeSlotDlg::Value(int id) const {
    switch (id) {
        case kTimeId: return time_;
        case kPingId: return ping_;
        case kPlayersId: return players_;
        case kMapId: return map_;
        case kNameId: return name_;
        case kStatusId: return status_;
        default: return nullptr;
    }
}

// By now the constructor has finished, so callbacks made from within Start find every control in
// place.
void CWaitForFreeSlotDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    machine_.Start();
}

// Writing the password with setText does not emit textEdited, so a value coming from the machine
// is not sent back to it as if the user had typed it.
void CWaitForFreeSlotDlg::Show(const WaitForFreeSlotTexts& texts) {
    connect_->setEnabled(texts.connectEnabled);
    Update(time_, Utf8(texts.time));
    Update(ping_, Utf8(texts.ping));
    Update(players_, Utf8(texts.players));
    Update(map_, ServerText(texts.map));
    Update(name_, ServerText(texts.name));
    Update(status_, Utf8(texts.status));
    Update(password_, Utf8(texts.password));
}

// The field is enabled first because a disabled widget cannot take the keyboard focus.
void CWaitForFreeSlotDlg::AskPassword() {
    password_->setEnabled(true);
    password_->setFocus();
    ui_.Beep();
}

// Ends with the same result as a click on Connect. If the dialog is destroyed before the queued
// call runs, Qt discards the call.
void CWaitForFreeSlotDlg::CloseWithOk() {
    // Queued: the machine may step while the dialog is still being shown.
    QMetaObject::invokeMethod(this, &QDialog::accept, Qt::QueuedConnection);
}
