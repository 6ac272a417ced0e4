/*
 * Fills, draws and serves a combo box of server lists and keeps it in step with the controller.
 * Changes arrive through OnEvent, which has the combo rebuild its rows, and both the closed field
 * and the pop-up then paint from those same rows through DrawRow. A user's pick runs the other
 * way: activated calls SelectList, which asks the controller to switch and then shows whatever
 * list the controller reports as current. The combo's items and the stored rows are matched by
 * index, so they must have the same length and order, which RebuildRows sees to. Delete and the
 * exports come in through the command chain and work on the controller's current list.
 */
#include "engine/ServerController.h"
#include "model/ForeignLists.h"
#include "model/ServerList.h"
#include "model/UserInterface.h"
#include "views/ServerListBar.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>
#include <QStylePainter>

#include "foundation/events/DebugLog.h"
#include "foundation/text/StringEx.h"
#include "platform/AtomicFile.h"
#include "ui/Colors.h"
#include "ui/ControlIds.h"
#include "ui/GameIconProvider.h"
#include "ui/SafeText.h"
#include "ui/list/ReadableColor.h"

namespace {

QString Translated(int id) { return QString::fromStdString(CStringEx::LoadTranslated(unsigned(id))); }

// BarRect's right and bottom lie one past the last pixel, while a QRect built from two corner
// points includes both. Left 0 and right 10 thus become pixels 0 to 9, a width of 10; without the
// minus 1 each column would be a pixel too wide.
QRect ToQRect(const BarRect& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

// The pop-up's rows drawn by the combo box.
class RowDelegate final : public QStyledItemDelegate {
public:
    // The combo is also the delegate's parent, so Qt deletes the delegate with it and the stored
    // reference stays valid for as long as the delegate lives.
    explicit RowDelegate(CServerListComboBox& combo) : QStyledItemDelegate(&combo), combo_(combo) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // A row that merely has the focus is drawn like a selected one, so moving by keyboard
        // shows the highlight too.
        const bool selected = (option.state & (QStyle::State_Selected | QStyle::State_HasFocus)) != 0;
        combo_.DrawRow(*painter, option.rect, index.row(), selected);
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // The height must be the one RowsWidth hands to the width calculation, as both describe
        // the same drawn row.
        return QSize(combo_.width(), combo_.ItemHeight());
    }

private:
    CServerListComboBox& combo_;
};

}  // namespace

// ---- the save dialog --------------------------------------------------------

std::optional<std::string> CQtSaveFileChooser::ChooseSaveFile(const Request& request) {
    QFileDialog dialog(parent_, QString(), QString(), request.filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile accepts a name that doesn't exist yet, which an export normally needs.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.defaultName.isEmpty()) dialog.selectFile(request.defaultName);
    // exec blocks in its own event loop until the dialog closes, so lists may change meanwhile.
    // Cancelling and an empty selection give the same result: no path.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

// Expects the caller to have filled rect with background already, since only the frame is drawn
// here. The caller must also set the returned colour on its painter itself.
ColorRef DrawSelectedRow(QPainter& painter, const QRect& rect, const QWidget* widget, ColorRef background,
                         ColorRef textBase) {
    const ColorRef text = SystemColorRef(SystemColor::Window, widget);
    QStyleOptionFocusRect focus;
    focus.initFrom(widget);
    focus.rect = rect;
    focus.backgroundColor = ToQColor(background);
    widget->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, widget);
    // Lightness runs from 0 to 255. A window colour of 255 on a highlight of 107 differs by 148
    // and is kept; in a dark palette 40 against 90 differs by only 50, so textBase is used
    // instead.
    return qAbs(ToQColor(text).lightness() - ToQColor(background).lightness()) < 60 ? textBase : text;
}

const ControlGroups& TopBarLabelGroups() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference or its address.
    static const ControlGroups groups{{CServerListDlgBar::kLabelId, 61376}};
    return groups;
}

// ---- the list selector -----------------------------------------------------

CServerListComboBox::CServerListComboBox(CServerController& controller, QWidget* parent)
    : CWideComboBox(parent), rows_(controller) {
    SetControlId(this, CServerListDlgBar::kComboId);
    setItemDelegate(new RowDelegate(*this));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumContentsLength(12);
    setMaxVisibleItems(20);
}

// Two pixels more than the font height, but at least 16: a font of 13 pixels gives 16, one of 18
// gives 20.
int CServerListComboBox::ItemHeight() const { return std::max(fontMetrics().height() + 2, 16); }

// Items are added or removed at the end only until the counts match, then all texts are set again.
// The combo is never emptied on the way, so this can also run while the pop-up is open.
void CServerListComboBox::RebuildRows() {
    rows_.Rebuild();
    const int count = int(rows_.Rows().size());
    // Adding the first item or removing the current one changes the combo's index by itself.
    // Blocking the signals keeps these passing states from anyone listening to the combo.
    const QSignalBlocker quiet(this);
    while (this->count() > count) removeItem(this->count() - 1);
    while (this->count() < count) addItem(QString());
    // The item texts serve type-ahead and accessibility; the rows are drawn.
    for (int i = 0; i < count; ++i) setItemText(i, ServerText(rows_.Rows()[size_t(i)].name));
    // Comes after the items are in place, because an index without an item can't be selected and
    // the changes above may have moved it.
    setCurrentIndex(rows_.SelectedRow());
    // Counts, colours or pictures may differ although index and item texts are the same, and Qt
    // wouldn't repaint for that.
    update();
}

// A list's number and its row are different indexes, so rows_ translates between them. When it
// finds no row, the combo keeps the index it had.
void CServerListComboBox::SelectRowOfList(int list) {
    rows_.SelectList(list);
    const int row = rows_.SelectedRow();
    if (row >= 0) {
        const QSignalBlocker quiet(this);
        setCurrentIndex(row);
    }
    update();
}

void CServerListComboBox::showPopup() {
    // Set before the rows are rebuilt and the pop-up opens, so that an event arriving from then on
    // finds the combo marked as open.
    droppedDown_ = true;
    RebuildRows();
    CWideComboBox::showPopup();
}

// Each width is the maximum over all rows, so the columns line up: with counts "3" and "128" every
// row reserves the width of "128". File names are left out because their width is passed for each
// row separately. Without rows all widths are 0.
CServerListComboBox::TextWidths CServerListComboBox::MeasureTexts() const {
    const QFontMetrics metrics = fontMetrics();
    TextWidths widths;
    for (const ServerListBarRow& each : rows_.Rows()) {
        widths.name = std::max(widths.name, metrics.horizontalAdvance(ServerText(each.name)));
        widths.count = std::max(widths.count, metrics.horizontalAdvance(QString::fromStdString(each.countText)));
        widths.kind = std::max(widths.kind, metrics.horizontalAdvance(QString::fromStdString(each.kindText)));
    }
    return widths;
}

// Name, count and kind take the same room in every row, so only the file name and the number of
// pictures make one row wider than another. Without rows the result is 0.
int CServerListComboBox::RowsWidth() const {
    const TextWidths widths = MeasureTexts();
    const QFontMetrics metrics = fontMetrics();
    int widest = 0;
    for (const ServerListBarRow& row : rows_.Rows())
        widest = std::max(widest, ServerListRowWidth(widths.name, widths.count, widths.kind,
                                                     metrics.horizontalAdvance(ServerText(row.fileName)),
                                                     int(row.gameIds.size()), ItemHeight()));
    return widest;
}

void CServerListComboBox::hidePopup() {
    droppedDown_ = false;
    QComboBox::hidePopup();
}

// The style draws the frame and arrow, then DrawRow puts the current row into the edit field, so
// the closed combo shows the same columns as the pop-up.
void CServerListComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Text and icon are emptied so that a style can't draw the plain item text beneath the row
    // painted later.
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The selection field never has the selected look.
    if (currentIndex() >= 0) DrawRow(painter, field, currentIndex(), false);
}

// Used by the pop-up's delegate and by paintEvent, each with its own painter. The row number
// indexes rows_ directly and not the combo's items.
void CServerListComboBox::DrawRow(QPainter& painter, const QRect& rect, int row, bool selected) const {
    const auto& rows = rows_.Rows();
    // Covers a paint that asks for an item with no stored row. It is logged and nothing is drawn;
    // the row >= 0 test must come first, as the cast would turn a negative number into a huge one.
    if (row < 0 || size_t(row) >= rows.size()) {
        ConsoleTrace("WARNING (CServerListComboBox::DrawItem): Invalid ID %d (max %d)\n", row, int(rows.size()));
        return;
    }
    const ServerListBarRow& r = rows[size_t(row)];
    const bool enabled = isEnabled();
    // Being disabled outranks being selected: a disabled combo gets the button face even for the
    // highlighted row.
    const ColorRef background = SystemColorRef(
        !enabled ? SystemColor::BtnFace : selected ? SystemColor::Highlight : SystemColor::Window, this);
    const ColorRef textBase =
        SystemColorRef(selected && enabled ? SystemColor::HighlightText : SystemColor::WindowText, this);
    // A list's own colour stays readable on the row.
    const ColorRef own = r.color == -1 ? textBase : colorlist::ReadableOn(ColorRef(r.color), background);
    // The two weights add up to 100: an intensity of 70 mixes 70 parts of the list's colour with
    // 30 of the background, and 100 leaves the colour unmixed.
    ColorRef text = BlendColor(own, background, r.intensity, 100 - r.intensity);
    // The delegate's painter belongs to the view and goes on to draw other rows, so the pen set
    // here has to be undone at the end.
    painter.save();
    painter.fillRect(rect, ToQColor(background));
    // Has to follow the fill, which would paint over the focus frame. The returned colour replaces
    // the blended one, so a selected row shows neither the list's own colour nor its intensity.
    if (selected) text = DrawSelectedRow(painter, rect, this, background, textBase);
    painter.setPen(ToQColor(text));

    // Column widths over every row, measured at each draw as the lists change.
    const TextWidths widths = MeasureTexts();
    const QString file = ServerText(r.fileName);
    // QRect's right and bottom are the last pixels inside, so 1 is added for the layout's
    // exclusive edges: pixels 0 to 99 are passed as 0 and 100. ToQRect takes the 1 off again.
    const ServerListRowLayout layout =
        LayOutServerListRow({rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1}, widths.name, widths.count,
                            widths.kind, fontMetrics().horizontalAdvance(file), int(r.gameIds.size()));
    const int single = Qt::TextSingleLine | Qt::AlignVCenter;
    painter.drawText(ToQRect(layout.name), single | Qt::AlignLeft, ServerText(r.name));
    painter.drawText(ToQRect(layout.count), single | Qt::AlignRight, QString::fromStdString(r.countText));
    painter.drawText(ToQRect(layout.file), single | Qt::AlignLeft, file);
    // The kind is drawn only where the layout left it some width.
    if (layout.kind.right > layout.kind.left)
        painter.drawText(ToQRect(layout.kind), single | Qt::AlignRight, QString::fromStdString(r.kindText));
    // The pictures are asked for at the pixel density of the surface painted on, which may differ
    // from the widget's own; the widget's ratio serves when the painter has no device.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : devicePixelRatioF();
    // Pictures and gameIds are paired by index, so the layout must not return more pictures than
    // the number of games it was given.
    for (size_t i = 0; i < layout.pictures.size(); ++i) {
        const QRect at = ToQRect(layout.pictures[i]);
        painter.drawPixmap(at, CGameIconProvider::GameIcon(r.gameIds[i], at.height(), ratio));
    }
    painter.restore();
}

// ---- the bar ---------------------------------------------------------------

CServerListDlgBar::CServerListDlgBar(const Services& services, QWidget* parent)
    : QWidget(parent), services_(services) {
    // services_ is the bar's own copy, so filling the pointer doesn't touch the caller's struct.
    // ownFiles_ keeps the chooser alive as long as the bar.
    if (!services_.files) {
        ownFiles_ = std::make_unique<CQtSaveFileChooser>(this);
        services_.files = ownFiles_.get();
    }
    setObjectName(QStringLiteral("ServerListDlgBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 1, 4, 1);
    layout->setSpacing(6);
    label_ = new QLabel(this);
    SetControlId(label_, kLabelId, QStringLiteral("!Server list:"));
    combo_ = new CServerListComboBox(services_.controller, this);
    layout->addWidget(label_);
    layout->addWidget(combo_, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // Runs after the label and combo have received their control ids, since the label groups refer
    // to controls by id.
    TranslateWindow(this, 0, &TopBarLabelGroups());
    SetTranslatesItself(this);
    // From here on OnEvent may be called, and it uses combo_, so the combo must exist before this.
    services_.controller.serverListSource.Connect(this, "CServerListDlgBar::OnInitDialogBar");
    // The combo has no items yet, so this only tells rows_ which list is selected; RebuildRows
    // then adds the items and shows that list's row.
    combo_->SelectRowOfList(services_.controller.GetCurrentListIndex());
    combo_->RebuildRows();
    // activated is sent for a user's choice and not for setCurrentIndex, so SelectList can set the
    // row itself without calling itself again.
    connect(combo_, &QComboBox::activated, this, [this](int) { SelectList(); });
}

// Events and commands are cut off first, while the members they use still exist.
CServerListDlgBar::~CServerListDlgBar() {
    DisconnectAll();
    CCommandRouter::LeaveLeading(this, this);
}

void CServerListDlgBar::JoinCommandChain() { CCommandRouter::JoinLeading(this, this); }

void CServerListDlgBar::SelectList() {
    const int list = combo_->SelectedList();
    try {
        services_.controller.SelectServerList(list);
    } catch (const std::invalid_argument&) {
        // The list went while the pop-up was open.
    }
    // Reads back what the controller made current rather than trusting the pick, so after a
    // refused switch the combo returns to the list still in use.
    combo_->SelectRowOfList(services_.controller.GetCurrentListIndex());
    combo_->setToolTip(ServerText(services_.controller.GetCurrentServerList().GetCaption()));
}

void CServerListDlgBar::DeleteList() {
    // The answer may come after the bar is destroyed, so the callback holds a weak pointer to
    // self_ and not the bar itself. Once self_ is gone, lock gives null and the callback returns.
    std::weak_ptr<CServerListDlgBar*> alive = self_;
    services_.controller.DeleteServerList(services_.controller.GetCurrentListIndex(), [alive](bool deleted) {
        // The rows are rebuilt before row 0's list is selected, so that the deleted list is no
        // longer among them. SelectList comes last because it reads its list from the combo.
        const auto bar = alive.lock();
        if (!bar || !deleted) return;
        // The custom server list becomes current.
        (*bar)->combo_->RebuildRows();
        (*bar)->combo_->SelectRowOfList(0);
        (*bar)->SelectList();
    });
}

// Any kind other than kCmdExportSslf is written in the favsvrs form.
void CServerListDlgBar::ExportList(int kind) {
    const bool sslf = kind == kCmdExportSslf;
    ISaveFileChooser::Request request;
    if (sslf) {
        request.filter = QStringLiteral("%1 (*.sslf);;%2 (*)").arg(Translated(61330), Translated(61217));
        request.defaultSuffix = QStringLiteral("sslf");
    } else {
        request.filter = QStringLiteral("%1 (favsvrs.dat);;%2 (*)").arg(Translated(61332), Translated(61217));
        request.defaultSuffix = QStringLiteral("dat");
        request.defaultName = QStringLiteral("favsvrs.dat");
    }
    const std::optional<std::string> path = services_.files->ChooseSaveFile(request);
    if (!path) return;
    // Fetched only after the dialog has closed, so the reference can't go stale while it is open;
    // what is written is the list current at that moment.
    const CServerList& list = services_.controller.GetCurrentServerList();
    const std::string text = sslf ? ExportSSLF(list) : ExportFavsvrs(list);
    // Written aside and renamed: a failed export never leaves a cut file.
    if (platform::WriteFileAtomically(*path, text) != 0)
        services_.ui.ShowMessage(CStringEx::LoadTranslated(61331), "QVOX", core::MessageIcon::Error);
}

void CServerListDlgBar::OnEvent(int sourceId, intptr_t a, intptr_t) {
    if (sourceId != kEventServerList || (a != kListSwitched && a != kServersChanged)) return;
    // Must be read before RebuildRows, which sets the index to the selected list's row.
    const int shown = combo_->currentIndex();
    combo_->RebuildRows();
    combo_->SelectRowOfList(services_.controller.GetCurrentListIndex());
    // An open pop-up keeps its highlight where the user had it.
    if (combo_->IsDroppedDown() && shown >= 0 && shown < combo_->count()) {
        // Only the combo's index goes back; rows_ keeps the controller's current list. With row 2
        // current and index 4 before the event, the index ends at 4 again, without a signal.
        const QSignalBlocker quiet(combo_);
        combo_->setCurrentIndex(shown);
    }
}

bool CServerListDlgBar::UpdateCommand(int id, CommandState& state) {
    // False leaves state untouched and tells the command chain that the id isn't the bar's.
    if (id != kCmdDelete && id != kCmdExportSslf && id != kCmdExportFavsvrs) return false;
    state.enabled = ServerListBarRows::CommandsEnabled();
    return true;
}

// Relies on receiving only the three ids UpdateCommand accepts: whatever isn't the delete command
// goes on to an export.
void CServerListDlgBar::RunCommand(int id) {
    if (id == kCmdDelete)
        DeleteList();
    else
        ExportList(id);
}
