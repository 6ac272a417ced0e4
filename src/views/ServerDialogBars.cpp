/*
 * Builds rows of labelled controls around one controller and keeps them in step with it in both
 * directions. A bar's constructor adds its controls, translates them, connects to an event source
 * and then fills itself, most by calling their own OnEvent as if a change had arrived. User edits
 * go out through the ServerBarFields functions; changes come back through OnEvent, which reads the
 * state again. The two directions must not feed each other, so the bars listen to signals that
 * only the user causes, or block signals while they fill a control.
 */
#include "engine/ServerController.h"
#include "model/ServerChange.h"
#include "foundation/text/StringEx.h"
#include "model/ServerFilter.h"
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "views/ServerDialogBars.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>

#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Str.h"
#include "program/PlayerNameList.h"
#include "ui/ControlIds.h"
#include "ui/SafeText.h"
#include "ui/controls/ImageButton.h"
#include "views/MainFrame.h"

namespace {

// These numbers reach only SetTooltipText; the images themselves are drawn in code below.
constexpr int kDeleteNamePicture = 1239;
constexpr int kPropertiesPicture = 1272;

// Text and Bytes are the two ways across the widget border: stored bytes are decoded by
// ServerText, while what the user typed goes back as UTF-8.
QString Text(const std::string& bytes) { return ServerText(bytes); }
std::string Bytes(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace

// Runs the same drawing twice, so draw must not depend on being called once. The painter is
// scaled, so a drawing uses 16 by 16 units for both sizes: a line from (4, 4) to (12, 12) covers
// (8, 8) to (24, 24) in the 32 pixel image.
CImageButton::Bitmap DrawnBitmap(const std::function<void(QPainter&)>& draw) {
    CImageButton::Bitmap bitmap;
    for (const int scale : {1, 2}) {
        QImage image(16 * scale, 16 * scale, QImage::Format_RGB32);
        // Whatever the drawing leaves untouched keeps this key colour, so a drawing must not use
        // it for its own shapes.
        image.fill(QColor(255, 0, 255));
        QPainter painter(&image);
        // No smoothing: a blend with the key colour would stay pink.
        painter.scale(scale, scale);
        draw(painter);
        // Painting has to end before the image is handed on, because the painter still holds it
        // until then.
        painter.end();
        (scale == 1 ? bitmap.image : bitmap.image2x) = image;
    }
    return bitmap;
}

namespace {

constexpr unsigned kStrAuto = 64563;

// A red cross: remove the name.
CImageButton::Bitmap DeleteNameBitmap() {
    return DrawnBitmap([](QPainter& p) {
        p.setPen(QPen(QColor(190, 30, 30), 2.5, Qt::SolidLine, Qt::SquareCap));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
    });
}

// A sheet with lines and a funnel: the filter's properties.
CImageButton::Bitmap PropertiesBitmap() {
    // Painted back to front: the sheet, its lines, then the funnel over the sheet's lower right
    // corner. Another order would let the sheet hide part of the funnel.
    return DrawnBitmap([](QPainter& p) {
        p.setPen(QColor(90, 90, 90));
        p.setBrush(QColor(250, 250, 250));
        p.drawRect(QRectF(2.5, 1.5, 9, 12));
        p.setPen(QColor(120, 120, 120));
        for (const qreal y : {4.5, 6.5, 8.5}) p.drawLine(QPointF(4.5, y), QPointF(9.5, y));
        // Without this the polygon would get an outline in the grey of the lines.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 100, 190));
        const QPointF funnel[] = {{7, 8}, {15, 8}, {12, 11.5}, {12, 15}, {10, 15}, {10, 11.5}};
        p.drawPolygon(funnel, 6);
    });
}

// Sets the control id itself, so callers pass 0 as the id when they hand the button to AddControl.
CImageButton* MakeImageButton(QWidget* parent, int id, int picture, const CImageButton::Bitmap& bitmap) {
    auto* button = new CImageButton(parent);
    SetControlId(button, id);
    button->SetBitmaps(bitmap);
    button->SetTooltipText(picture);
    return button;
}

}  // namespace

// ---- common ---------------------------------------------------------------

CServerDialogBar::CServerDialogBar(CServerController& controller, const char* objectName, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    setObjectName(QString::fromLatin1(objectName));
    // AddControl casts layout() to QHBoxLayout without a check, so the bar's layout has to stay of
    // this type.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 1, 4, 1);
    layout->setSpacing(6);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The derived bars connect in their constructors and none of them disconnects, so this is the one
// place where it happens.
CServerDialogBar::~CServerDialogBar() { DisconnectAll(); }

QLabel* CServerDialogBar::AddLabel(int id, const char* text) {
    auto* label = new QLabel(this);
    // Id 0 makes AddControl only place the label; the id is set on the next line together with the
    // template text.
    AddControl(label, 0);
    SetControlId(label, id, QString::fromUtf8(text));
    return label;
}

QCheckBox* CServerDialogBar::AddCheckBox(int id, const char* text) {
    auto* box = new QCheckBox(this);
    AddControl(box, 0);
    SetControlId(box, id, QString::fromUtf8(text));
    return box;
}

// An id of 0 means that the control has its id already or gets it from the caller. With stretch 0
// a control takes no share of the spare width, which goes to those added with 1.
void CServerDialogBar::AddControl(QWidget* control, int id, int stretch) {
    if (id != 0) SetControlId(control, id);
    static_cast<QHBoxLayout*>(layout())->addWidget(control, stretch);
}

// Call it after the last AddLabel or AddCheckBox, since the groups name controls by id. The bar is
// then marked as one that translates itself.
void CServerDialogBar::Translate(const ControlGroups& groups) {
    TranslateWindow(this, 0, &groups);
    SetTranslatesItself(this);
}

// ---- password --------------------------------------------------------------

CPasswordDlgBar::CPasswordDlgBar(CServerController& controller, QWidget* parent)
    : CServerDialogBar(controller, "PasswordDlgBar", parent) {
    AddLabel(11302, "!Password:");
    edit_ = new QLineEdit(this);
    edit_->setMinimumWidth(56);  // with the player names beside it on a small screen
    AddControl(edit_, 11003, 1);
    hide_ = AddCheckBox(11004, "!Hide");
    save_ = AddCheckBox(11005, "!Save");
    public_ = AddCheckBox(11006, "!Public");
    // One group for each caption; the edit, 11003, has no text to translate and is left out.
    Translate({{11302}, {11004}, {11005}, {11006}});
    controller_.serverSource.Connect(this, "CPasswordDlgBar::CPasswordDlgBar");
    // textEdited and clicked come from the user only, not from setText or setChecked. Show can
    // therefore fill the controls without starting another write.
    connect(edit_, &QLineEdit::textEdited, this, [this] { WriteBack(); });
    connect(hide_, &QCheckBox::clicked, this, [this] { HideClicked(); });
    connect(save_, &QCheckBox::clicked, this, [this] { WriteBack(); });
    connect(public_, &QCheckBox::clicked, this, [this] { WriteBack(); });
    // Fills the bar at once, through the same path as a later change, so it must follow the
    // creation of all four controls.
    OnEvent(kEventServer, kServerChangeEntry, 0);
}

// The values are matched by position, so their order must stay that of ServerBarFields::Password:
// password, hide, save, public.
ServerBarFields::Password CPasswordDlgBar::Fields() const {
    return {Bytes(edit_->text()), hide_->isChecked(), save_->isChecked(), public_->isChecked()};
}

void CPasswordDlgBar::Show(const ServerBarFields::Password& fields) {
    const QString text = Text(fields.password);
    // setText moves the cursor to the end. If the user types x after the a of "abc", the edit
    // holds "axbc" with the cursor at 2; setting the same text again would throw it to 4.
    if (edit_->text() != text) edit_->setText(text);
    const QLineEdit::EchoMode echo = fields.hide ? QLineEdit::Password : QLineEdit::Normal;
    if (edit_->echoMode() != echo) edit_->setEchoMode(echo);
    hide_->setChecked(fields.hide);
    save_->setChecked(fields.save);
    public_->setChecked(fields.isPublic);
}

// Names this bar as the sender and then shows the fields itself, rather than waiting for an event
// of its own change. The same object goes through the write and into Show, so the controls end up
// with what it holds afterwards.
void CPasswordDlgBar::WriteBack() {
    ServerBarFields::Password fields = Fields();
    ServerBarFields::WritePassword(controller_, fields, this);
    Show(fields);
}

// Hide has a rule of its own in ServerBarFields, hence the separate path. The box has already
// flipped when clicked arrives, so Fields holds the new state.
void CPasswordDlgBar::HideClicked() {
    ServerBarFields::Password fields = Fields();
    ServerBarFields::PasswordHideClicked(controller_, fields, this);
    Show(fields);
}

// Shows the whole set again for a change that concerns the current server; other events leave a
// half-typed password alone.
void CPasswordDlgBar::OnEvent(int sourceId, intptr_t a, intptr_t) {
    if (ServerBarFields::ShowsCurrentServer(sourceId, a))
        Show(ServerBarFields::ReadPassword(controller_.GetCurrentServer()));
}

// ---- Admin-Mod -------------------------------------------------------------

CAdminModPasswordDlgBar::CAdminModPasswordDlgBar(CServerController& controller, QWidget* parent)
    : CServerDialogBar(controller, "AdminModPasswordDlgBar", parent) {
    AddLabel(11246, "!AdminMod PW:");
    key_ = new QLineEdit(this);
    key_->setMinimumWidth(80);
    AddControl(key_, 11085, 1);
    password_ = new QLineEdit(this);
    password_->setMinimumWidth(80);
    // Id 11006 is also the Public box of the password bar and the list of the reserved slots bar,
    // so it identifies a control only within its own bar.
    AddControl(password_, 11006, 1);
    hide_ = AddCheckBox(11086, "!Hide");
    save_ = AddCheckBox(11087, "!Save");
    Translate({{11246}, {11086}, {11087}});
    controller_.serverSource.Connect(this, "CAdminModPasswordDlgBar::CAdminModPasswordDlgBar");
    // It writes without a sender, so the event of its own change shows it.
    const auto write = [this] { ServerBarFields::WriteAdminMod(controller_, Fields()); };
    // As in the password bar, only user actions write, so the Show that follows a write cannot
    // start a second one.
    connect(key_, &QLineEdit::textEdited, this, write);
    connect(password_, &QLineEdit::textEdited, this, write);
    connect(save_, &QCheckBox::clicked, this, write);
    connect(hide_, &QCheckBox::clicked, this, [this] {
        ServerBarFields::AdminMod fields = Fields();
        ServerBarFields::AdminModHideClicked(controller_, fields);
        Show(fields);
    });
    OnEvent(kEventServer, kServerChangeEntry, 0);
}

ServerBarFields::AdminMod CAdminModPasswordDlgBar::Fields() const {
    // Matched by position: key, password, hide, save.
    return {Bytes(key_->text()), Bytes(password_->text()), hide_->isChecked(), save_->isChecked()};
}

void CAdminModPasswordDlgBar::Show(const ServerBarFields::AdminMod& fields) {
    const QLineEdit::EchoMode echo = fields.hide ? QLineEdit::Password : QLineEdit::Normal;
    // Both edits get the same treatment, each paired with its bytes by pointer so that nothing is
    // copied; the one hide flag masks them together.
    for (const auto& [edit, bytes] : {std::pair{key_, &fields.key}, std::pair{password_, &fields.password}}) {
        const QString text = Text(*bytes);
        // Only when it differs, so typing keeps its cursor.
        if (edit->text() != text) edit->setText(text);
        if (edit->echoMode() != echo) edit->setEchoMode(echo);
    }
    hide_->setChecked(fields.hide);
    save_->setChecked(fields.save);
}

// Also the second half of the bar's own writes: the edit is stored, its event arrives here, and
// Show finds the text equal and leaves the cursor in place.
void CAdminModPasswordDlgBar::OnEvent(int sourceId, intptr_t a, intptr_t) {
    if (ServerBarFields::ShowsCurrentServer(sourceId, a))
        Show(ServerBarFields::ReadAdminMod(controller_.GetCurrentServer()));
}

// ---- player names ----------------------------------------------------------

void CPlayerNamesComboBox::showPopup() {
    // Runs before the base class opens the list, so the pop-up appears with the refilled items. An
    // unset function is skipped.
    if (aboutToOpen) aboutToOpen();
    CWideComboBox::showPopup();
}

CPlayerNamesDlgBar::CPlayerNamesDlgBar(CServerController& controller, core::CPlayerNameList& names, QWidget* parent)
    : CServerDialogBar(controller, "PlayerNamesDlgBar", parent), names_(names) {
    AddLabel(11305, "!Player name:");
    combo_ = new CPlayerNamesComboBox(this);
    // Must come before lineEdit() is used below, which is null for a box that is not editable.
    combo_->setEditable(true);
    combo_->setInsertPolicy(QComboBox::NoInsert);
    // Narrow enough that the label stays whole beside the password bar
    // on a small screen; the stretch widens it wherever there is room.
    combo_->setMinimumWidth(80);
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    AddControl(combo_, 11089, 1);
    delete_ = MakeImageButton(this, 11469, kDeleteNamePicture, DeleteNameBitmap());
    AddControl(delete_, 0);
    Translate({{11305}});
    controller_.serverSource.Connect(this, "CPlayerNamesDlgBar::OnInitDialogBar");
    combo_->aboutToOpen = [this] { Refill(); };
    // Typing and text set by the program both keep the list's current name in step. Refill blocks
    // this signal and reports the name itself.
    connect(combo_, &QComboBox::editTextChanged, this, [this](const QString& text) { names_.SetCurrentName(Bytes(text)); });
    // Choosing the item whose text is already in the box changes no text, so editTextChanged stays
    // silent and this connection reports the choice.
    connect(combo_, &QComboBox::activated, this, [this](int index) { names_.SetCurrentName(Bytes(combo_->itemText(index))); });
    connect(delete_, &QAbstractButton::clicked, this, [this] { RemoveName(); });
    // Keys may reach the box, its line edit or the open list, depending on the focus, so all three
    // are watched; eventFilter tells the list apart.
    combo_->installEventFilter(this);
    combo_->lineEdit()->installEventFilter(this);
    combo_->view()->installEventFilter(this);
    names_.Load();
    Refill();
    // Starts with kServerReplaced, unlike the other bars, because OnEvent here ignores changes
    // without the replaced bit.
    OnEvent(kEventServer, kServerReplaced, 0);
}

// The text is read first, because clear() and the first addItem change the line edit of an
// editable box. With no item selected, the kept text is put back even if it is not in the list.
void CPlayerNamesDlgBar::Refill() {
    const QString kept = combo_->currentText();
    std::vector<std::string> sorted = names_.Names();
    // Sorts a copy, so the list keeps its own order. Names that compare equal without case stay in
    // the order the list has them.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
    // Without this, emptying and filling the box would report passing texts to names_ as the
    // current name.
    const QSignalBlocker quiet(combo_);
    combo_->clear();
    for (const std::string& name : sorted) combo_->addItem(Text(name));
    combo_->setCurrentIndex(-1);
    names_.SetCurrentName(Bytes(kept));
    combo_->setEditText(kept);
}

void CPlayerNamesDlgBar::RemoveName() {
    names_.Remove(Bytes(combo_->currentText()), true);
    // Cleared before Refill, which keeps whatever text it finds and would otherwise bring the
    // removed name back into the box.
    combo_->setEditText(QString());
    Refill();
}

void CPlayerNamesDlgBar::OnEvent(int sourceId, intptr_t a, intptr_t) {
    // Only a replaced server may change the name. Reacting to smaller changes could overwrite what
    // the user is typing.
    if (sourceId != kEventServer || (uint32_t(a) & kServerChangeReplaced) == 0) return;
    // A value of 0 turns off the automatic choice of a name; when the value is absent it counts as
    // 1.
    if (CRegistrySettings::ReadDword("View", "PlayerNames", 1) == 0) return;
    const CServerEntry& current = controller_.GetCurrentServer();
    // Takes the box's text as it is before the refill. An empty result means no new name, and the
    // text then stays as Refill kept it.
    const std::optional<std::string> shown = ServerBarFields::PlayerNameForServer(
        names_, current.State().GetPlayerName(), current.State().GetGameKind(), Bytes(combo_->currentText()),
        lastGame_);
    Refill();
    if (shown) {
        combo_->setEditText(Text(*shown));
        // Gives the list the original bytes. The signal from setEditText passes on only their trip
        // through Text and Bytes, and is not sent at all if the text did not change.
        names_.SetCurrentName(*shown);
    }
}

// Handles Delete in the open list and Return or Enter outside it. Delete in the line edit and
// Return in the list go on to the base class and keep their usual meaning.
bool CPlayerNamesDlgBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return CServerDialogBar::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool inList = watched == combo_->view();
    if (key == Qt::Key_Delete && inList) {
        const int row = combo_->view()->currentIndex().row();
        if (row >= 0) {
            const QString name = combo_->itemText(row);
            names_.Remove(Bytes(name), true);
            // Otherwise the next Refill would keep the removed name as the box's text.
            if (combo_->currentText() == name) combo_->setEditText(QString());
            // Read before the pop-up closes, so that the reopened list can stand where it was.
            // Reopening goes through showPopup and so through Refill, which drops the removed row.
            const int top = combo_->view()->verticalScrollBar()->value();
            combo_->hidePopup();
            // Opened again from the loop, once the closing pop-up is done.
            QTimer::singleShot(0, combo_, [combo = combo_, top] {
                combo->showPopup();
                combo->view()->verticalScrollBar()->setValue(top);
            });
        }
        // Delete is consumed in the list even when no row is highlighted.
        return true;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !inList) {
        // Adds the name without refilling the box; the new item appears when the list is next
        // opened.
        names_.Add(Bytes(combo_->currentText()), true);
        combo_->lineEdit()->selectAll();
        return true;
    }
    return CServerDialogBar::eventFilter(watched, event);
}

// ---- reserved slots --------------------------------------------------------

CReservedSlotsDlgBar::CReservedSlotsDlgBar(CServerController& controller, QWidget* parent)
    : CServerDialogBar(controller, "ReservedSlotsDlgBar", parent) {
    AddLabel(11287, "!Reserved Slots:");
    combo_ = new CWideComboBox(this);
    combo_->addItem(QString::fromStdString(CStringEx::LoadTranslated(kStrAuto)));
    // The numbers sit one place after their value, because the automatic entry is item 0: 0 slots
    // is item 1 and 20 slots is item 21. That makes 22 items, which the next line lets show
    // without scrolling.
    for (int i = 0; i <= 20; ++i) combo_->addItem(QString::number(i));
    combo_->setMaxVisibleItems(22);
    AddControl(combo_, 11006);
    Translate({{11287}});
    controller_.serverSource.Connect(this, "CReservedSlotsDlgBar::CReservedSlotsDlgBar");
    // Passes on the item's index, not the number shown: choosing "5" sends 6. ReservedSlotsIndex
    // is used as an index in the same way in OnEvent.
    connect(combo_, &QComboBox::activated, this,
            [this](int index) { ServerBarFields::WriteReservedSlots(controller_, index, this); });
    OnEvent(kEventServer, kServerChangeEntry, 0);
}

void CReservedSlotsDlgBar::OnEvent(int sourceId, intptr_t a, intptr_t) {
    if (!ServerBarFields::ShowsCurrentServer(sourceId, a)) return;
    const int index = ServerBarFields::ReservedSlotsIndex(controller_.GetCurrentServer());
    const QSignalBlocker quiet(combo_);
    // An index outside the items leaves the box without a choice instead of showing a wrong
    // number.
    combo_->setCurrentIndex(index >= 0 && index < combo_->count() ? index : -1);
}

// ---- comment ---------------------------------------------------------------

namespace {

// Stored with the line ends the comment had on the other platform.
std::string StoredComment(const QString& shown) {
    // Puts a carriage return before each line feed, so "a\nb" becomes "a\r\nb". The result can
    // outgrow the reserved size, which is only a first estimate.
    std::string text = Bytes(shown);
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The reverse of StoredComment. OnEvent compares its result with the edit's text, which uses bare
// line feeds, so the line ends have to agree.
QString ShownComment(const std::string& stored) {
    QString text = Text(stored);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

}  // namespace

CCommentDlgBar::CCommentDlgBar(CServerController& controller, QWidget* parent)
    : CServerDialogBar(controller, "CommentDlgBar", parent) {
    AddLabel(11303, "!Comment:");
    edit_ = new QPlainTextEdit(this);
    // Tab moves on to the next control, so a comment cannot trap the keyboard focus.
    edit_->setTabChangesFocus(true);
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit_->setMinimumWidth(200);
    // Two lines, as tall as the other bars allow.
    const int frame = 2 * edit_->frameWidth() + int(edit_->document()->documentMargin() * 2);
    // For example, a line spacing of 16, a frame width of 1 and a document margin of 4 give 32 + 2
    // + 8 = 42 pixels.
    edit_->setFixedHeight(edit_->fontMetrics().lineSpacing() * 2 + frame);
    AddControl(edit_, 11007, 1);
    Translate({{11303}});
    controller_.serverSource.Connect(this, "CCommentDlgBar::CCommentDlgBar");
    // textChanged also reports text set by the program, unlike textEdited of a line edit, which is
    // why OnEvent blocks the signals while it sets the comment.
    connect(edit_, &QPlainTextEdit::textChanged, this,
            [this] { ServerBarFields::WriteComment(controller_, StoredComment(edit_->toPlainText()), this); });
    OnEvent(kEventServer, kServerChangeEntry, 0);
}

void CCommentDlgBar::OnEvent(int sourceId, intptr_t a, intptr_t) {
    if (!ServerBarFields::ShowsCurrentServer(sourceId, a)) return;
    const QString text = ShownComment(controller_.GetCurrentServer().comment);
    // Setting equal text again would lose the cursor and the undo history.
    if (edit_->toPlainText() == text) return;
    const QSignalBlocker quiet(edit_);
    edit_->setPlainText(text);
}

// ---- filter ----------------------------------------------------------------

namespace {
constexpr unsigned kStrNoSavedFilters = 64251;
constexpr unsigned kStrSavedFiltersTip = 64252;

// Filled again each time it opens, so that a filter saved meanwhile is there.
class CSavedFilterCombo final : public CWideComboBox {
public:
    using CWideComboBox::CWideComboBox;
    std::function<void()> opening;

    void showPopup() override {
        if (opening) opening();
        CWideComboBox::showPopup();
    }
};
}  // namespace

CServerFilterDlgBar::CServerFilterDlgBar(CServerController& controller, const CServerFilterList& filters,
                                         std::function<void()> showProperties, QWidget* parent)
    : CServerDialogBar(controller, "ServerFilterDlgBar", parent),
      filters_(filters),
      showProperties_(std::move(showProperties)) {
    // Follows the server list rather than the current server, since the filter belongs to the
    // list.
    controller_.serverListSource.Connect(this, "CServerFilterDlgBar::OnInitDialogBar");
    AddLabel(11324, "!Filter:");
    auto* combo = new CSavedFilterCombo(this);
    // Set through the local pointer, because combo_ is a plain QComboBox pointer and has no such
    // member.
    combo->opening = [this] { Refill(); };
    combo_ = combo;
    combo_->setMinimumWidth(120);
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    AddControl(combo_, 11229, 1);
    properties_ = MakeImageButton(this, 11230, kPropertiesPicture, PropertiesBitmap());
    AddControl(properties_, 0);
    Translate({{11324}});
    // activated comes only from the user, so the selection that Refill sets never applies a
    // filter.
    connect(combo_, &QComboBox::activated, this, [this] { ApplyFilter(); });
    connect(properties_, &QAbstractButton::clicked, this, [this] {
        if (showProperties_) showProperties_();
    });
    Refill();
}

// Sorts positions instead of names, because choice.selected counts in the unsorted order. With the
// names "b" and "A" and selected 0, order becomes 1, 0; "A" is added first, and "b" is met when
// the box holds one item, so selected becomes 1.
void CServerFilterDlgBar::Refill() {
    const ServerBarFields::FilterChoice choice = ServerBarFields::FilterChoices(filters_, controller_);
    std::vector<int> order(choice.names.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return CompareNoCase(choice.names[size_t(a)], choice.names[size_t(b)]) < 0;
    });
    const QSignalBlocker quiet(combo_);
    combo_->clear();
    int selected = -1;
    for (const int i : order) {
        if (i == choice.selected) selected = combo_->count();
        combo_->addItem(Text(choice.names[size_t(i)]));
    }
    // Stays -1 when no name matches the choice. That also undoes the selection Qt makes when the
    // first item enters an empty box, and lets the placeholder show.
    combo_->setCurrentIndex(selected);
    // With no saved filter, the bar says so and points at its button, the
    // way to the Filter page where filters are saved.
    combo_->setPlaceholderText(order.empty() ? QString::fromStdString(CStringEx::LoadTranslated(kStrNoSavedFilters))
                                             : QString());
    combo_->setToolTip(QString::fromStdString(CStringEx::LoadTranslated(kStrSavedFiltersTip)));
}

void CServerFilterDlgBar::ApplyFilter() {
    if (combo_->currentIndex() < 0) return;
    // Looks the filter up by name, because the row in the sorted box is not its position in
    // filters_.
    ServerBarFields::ApplySavedFilter(filters_, Bytes(combo_->currentText()), controller_, this);
}

void CServerFilterDlgBar::OnEvent(int sourceId, intptr_t a, intptr_t) {
    // A switched list may have another filter, and a changed filter may no longer be the one
    // selected here, so both fill the box again.
    if (sourceId == kEventServerList && (a == kListSwitched || a == kFilterChanged)) Refill();
}

// ---- the frame -------------------------------------------------------------

void InstallServerDialogBars(CMainFrame& frame, const ServerDialogBarServices& s) {
    // The bars keep references to the controller, the names and the filters, so these must outlive
    // them; the struct itself is needed only during this call.
    frame.SetBarWidget(CMainFrame::kPasswordBar, new CPasswordDlgBar(s.controller));
    frame.SetBarWidget(CMainFrame::kAdminModPasswordBar, new CAdminModPasswordDlgBar(s.controller));
    frame.SetBarWidget(CMainFrame::kPlayerNamesBar, new CPlayerNamesDlgBar(s.controller, s.names));
    frame.SetBarWidget(CMainFrame::kReservedSlotsBar, new CReservedSlotsDlgBar(s.controller));
    frame.SetBarWidget(CMainFrame::kCommentBar, new CCommentDlgBar(s.controller));
    frame.SetBarWidget(CMainFrame::kFilterBar,
                       new CServerFilterDlgBar(s.controller, s.filters, s.showFilterProperties));
}
