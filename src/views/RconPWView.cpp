/*
 * Lays out the password and server log page and connects its controls to a presenter that makes
 * the decisions. User actions go to the presenter, which reports back through one callback, and
 * ShowForm then writes the whole form into the controls. The widgets therefore hold no state of
 * their own that counts. The factory at the end builds the page only when the services it cannot
 * do without are present.
 */
#include "views/RconPWView.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Clock.h"
#include "ui/Colors.h"
#include "ui/WindowTranslator.h"
#include "views/FormControls.h"
#include "ui/controls/EditEx.h"
#include "ui/list/ReadableColor.h"
#include "views/ViewTable.h"

namespace {

// The string of the map-change box: its control id names another text.
constexpr int kStrMapChange = 62900;

}  // namespace

// The controls are first made as children of the page; adding them to a group's layout later moves
// them into that group, as Qt layouts do.
CRconPWView::CRconPWView(RconConfigPresenter::Services services, QWidget* parent)
    : QWidget(parent),
      presenter_(std::move(services)),
      password_(MakeControl<QLineEdit>(this, kIdPassword)),
      hide_(MakeControl<QCheckBox>(this, kIdHide, "!Hide")),
      save_(MakeControl<QCheckBox>(this, kIdSave, "!Save")),
      status_(MakeControl<CEditEx>(this, kIdStatus)),
      test_(MakeControl<QPushButton>(this, kIdTest, "!Test")),
      tryAll_(MakeControl<QPushButton>(this, kIdTryAll, "!Try All")),
      properties_(MakeControl<QPushButton>(this, kIdProperties, "!Properties...")),
      getLog_(MakeControl<QPushButton>(this, kIdGetLog, "!Get Log (I-Net)")),
      getLogLan_(MakeControl<QPushButton>(this, kIdGetLogLan, "!Get Log (LAN)")),
      mapChange_(MakeControl<QCheckBox>(this, kStrMapChange, "!Retrieve log on mapchange")),
      autoUpdate_(MakeControl<QCheckBox>(this, kIdAutoUpdate, "!Auto Update Status")) {
    setObjectName(QStringLiteral("CRconPWView"));
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    // The status is an edit control used purely for display, so it takes no input, draws no frame
    // and stays out of the tab order.
    status_->setReadOnly(true);
    status_->setFrame(false);
    status_->setFocusPolicy(Qt::NoFocus);

    auto* passwordGroup = MakeControl<QGroupBox>(this, kIdPasswordGroup, "!Rcon Password");
    auto* statusLabel = MakeControl<QLabel>(passwordGroup, kIdStatusLabel, "!Status:");
    auto* passwordGrid = new QGridLayout(passwordGroup);
    passwordGrid->addWidget(password_, 0, 0, 1, 2);
    passwordGrid->addWidget(hide_, 0, 2);
    passwordGrid->addWidget(save_, 0, 3);
    passwordGrid->addWidget(statusLabel, 1, 0);
    passwordGrid->addWidget(status_, 1, 1, 1, 3);
    // Made without a parent; addLayout below hands it to the grid, which then owns it and gives
    // its buttons their parent.
    auto* passwordButtons = new QHBoxLayout;
    passwordButtons->addWidget(test_);
    passwordButtons->addWidget(tryAll_);
    passwordButtons->addWidget(properties_);
    passwordGrid->addLayout(passwordButtons, 2, 0, 1, 4);
    passwordGrid->setColumnStretch(1, 1);

    auto* logGroup = MakeControl<QGroupBox>(this, kIdLogGroup, "!Receive Server Log");
    auto* logBox = new QVBoxLayout(logGroup);
    auto* logButtons = new QHBoxLayout;
    logButtons->addWidget(getLog_);
    logButtons->addWidget(getLogLan_);
    logBox->addLayout(logButtons);
    logBox->addWidget(mapChange_);

    auto* column = new QVBoxLayout;
    column->addWidget(passwordGroup);
    column->addWidget(logGroup);
    column->addWidget(autoUpdate_);
    column->addStretch(1);
    // A form of fixed size in the page's top left corner (the section
    // scrolls a page it has no room for).
    auto* formRow = new QHBoxLayout(this);
    formRow->addLayout(column);
    formRow->addStretch(1);
    // The groups keep their natural height, and the stretch at the end of the column takes what is
    // left over.
    for (QWidget* child : {static_cast<QWidget*>(passwordGroup), static_cast<QWidget*>(logGroup)})
        child->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // Runs once all controls exist, and before the presenter starts, so that it cannot overwrite
    // the log button captions ShowForm sets.
    TranslateDialog(this, 0);

    // textEdited and clicked fire for user input but not for setText or setChecked. ShowForm can
    // therefore write to the controls without its changes coming back as edits; textChanged or
    // toggled would send them to the presenter again.
    connect(password_, &QLineEdit::textEdited, this,
            [this](const QString& text) { presenter_.PasswordEdited(text.toStdString()); });
    connect(hide_, &QCheckBox::clicked, this, [this](bool on) { presenter_.HideClicked(on); });
    connect(save_, &QCheckBox::clicked, this, [this](bool on) { presenter_.SaveClicked(on); });
    connect(autoUpdate_, &QCheckBox::clicked, this, [this](bool on) { presenter_.AutoUpdateClicked(on); });
    connect(mapChange_, &QCheckBox::clicked, this, [this](bool on) { presenter_.MapChangeClicked(on); });
    connect(test_, &QPushButton::clicked, this, [this] { presenter_.Test(); });
    connect(tryAll_, &QPushButton::clicked, this, [this] { presenter_.TryAll(); });
    connect(properties_, &QPushButton::clicked, this, [this] { presenter_.Properties(); });
    // The two log buttons share one presenter call; the flag is true for the LAN one.
    connect(getLog_, &QPushButton::clicked, this, [this] { presenter_.GetLog(false); });
    connect(getLogLan_, &QPushButton::clicked, this, [this] { presenter_.GetLog(true); });

    // Set before Start, so that form changes made while starting already reach the controls.
    presenter_.SetFormChanged([this] { ShowForm(); });
    presenter_.Start();
}

// The callback captures this. Clearing it keeps a change reported during the presenter's own
// destruction from reaching a view that is already partly destroyed.
CRconPWView::~CRconPWView() { presenter_.SetFormChanged({}); }

void CRconPWView::ShowForm() {
    const RconConfigForm& form = presenter_.Form();
    password_->setEchoMode(form.hide ? QLineEdit::Password : QLineEdit::Normal);
    const QString password = Utf8(form.password);
    // setText moves the cursor to the end, so writing back an unchanged password would disturb
    // someone typing in the middle of it.
    if (password_->text() != password) password_->setText(password);
    hide_->setChecked(form.hide);
    save_->setChecked(form.save);
    autoUpdate_->setChecked(form.autoUpdate);
    mapChange_->setChecked(form.mapChange);
    status_->SetText(form.status);
    // The status colours are meant for a light face: on any other they move
    // as far as they must to stay readable.
    status_->SetTextColor(colorlist::ReadableOn(form.statusColor, SystemColorRef(SystemColor::BtnFace, this)));
    getLog_->setText(Utf8(form.logCaption));
    getLogLan_->setText(Utf8(form.lanCaption));
    test_->setEnabled(form.testEnabled);
    tryAll_->setEnabled(form.tryAllEnabled);
    // Both log buttons follow the same flag; only their captions differ.
    getLog_->setEnabled(form.getLogEnabled);
    getLogLan_->setEnabled(form.getLogEnabled);
    mapChange_->setEnabled(form.mapChangeEnabled);
    properties_->setEnabled(form.propertiesEnabled);
}

// The readable status colour depends on the button face colour, so a new palette means working it
// out again even though the form has not changed.
void CRconPWView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) ShowForm();
}

// Returns null when the controller, user interface, loop or timer is missing, because these are
// dereferenced below; callers must expect that. The remaining services are passed on as they are,
// even if unset. A given parent owns the new page.
QWidget* CreateRconPWView(const CViewContext& context, QWidget* parent) {
    if (!context.controller || !context.ui || !context.loop || !context.timer100) return nullptr;
    RconConfigPresenter::Services services(*context.controller, *context.ui, *context.loop,
                                           platform::CurrentClock(), *context.timer100);
    services.master = context.master;
    services.udpPort = context.udpPort;
    services.sendLogMod = context.sendLogMod;
    services.dialogs = context.dialogs;
    return new CRconPWView(std::move(services), parent);
}
