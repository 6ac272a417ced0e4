/*
 * Wraps a list widget around RulesRows, which fills the list, changes rules, and builds and runs
 * the menu. The constructor connects host, dialogs, descriptions and columns before it calls
 * Start; afterwards double clicks and menu choices become calls on rows_ with a row index. The
 * rows reach back to the widget through IRulesHost, a link the destructor has to cut.
 */
#include "views/RulesListView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include "model/UserInterface.h"
#include "ui/Clipboard.h"
#include "ui/Colors.h"
#include "views/ViewLeast.h"

namespace {

std::unique_ptr<RulesRows> MakeRows(const CRulesListView::Services& s) {
    // Static because the rows go on using it after this function returns; views created without a
    // clipboard share this one.
    static QtClipboard systemClipboard;
    return std::make_unique<RulesRows>(s.controller, s.ui, s.clipboard ? *s.clipboard : systemClipboard);
}

}  // namespace

// The base class takes ownership of the rows and rows_ points at the same object. The static_cast
// holds because MakeRows creates nothing but RulesRows.
CRulesListView::CRulesListView(Services services, QWidget* parent)
    : CColorListView(parent, MakeRows(services)), rows_(static_cast<RulesRows*>(&Members())) {
    setFocusPolicy(Qt::StrongFocus);
    SetSingleSelection(true);
    rows_->SetHost(this);
    rows_->SetDialogs(services.dialogs);
    rows_->SetWindowTextColor(SystemColorRef(SystemColor::WindowText, this));
    // Order matters from here: the league columns depend on the descriptions, and the stored
    // layout is loaded once the columns have been added.
    rows_->SetDescriptions(std::move(services.descriptions));
    CColumnManager& columns = rows_->Columns();
    columns.Attach(this, services.viewKey, "Rules");
    rows_->AddColumns();
    columns.LoadSettings();
    columns.UpdateColumns();
    rows_->Start();
    if (!services.warnings.empty()) {
        // One box, once the main window is up, instead of one per bad line
        // while it is being built.
        core::IUserInterface& ui = services.ui;
        // The text is built now and captured by value, since services ends with the constructor.
        // With this as context the timer's call is dropped if the widget goes first; ui is held by
        // reference and must still exist when it runs.
        QTimer::singleShot(0, this, [&ui, text = RuleDescriptions::WarningsText(services.warnings)] {
            ui.AskLater(text, {}, core::MessageButtons::Ok, core::MessageIcon::Warning, [](core::MessageAnswer) {});
        });
    }
}

CRulesListView::~CRulesListView() {
    // The rows outlive the widget's parts: they must not call back into it.
    rows_->DisconnectAll();
    rows_->SetHost(nullptr);
}

QSize CRulesListView::minimumSizeHint() const {
    return {CColorListView::minimumSizeHint().width(), LinesHeight(*this, LineHeight(), 0, false)};
}

int CRulesListView::RowAtPos(const QPoint& viewportPos) const {
    const QModelIndex index = indexAt(viewportPos);
    return index.isValid() ? index.row() : -1;
}

void CRulesListView::showEvent(QShowEvent* event) {
    CColorListView::showEvent(event);
    rows_->FillList(true);
}

void CRulesListView::paintEvent(QPaintEvent* event) {
    // Done at each paint because the keys in view change with scrolling and refilling.
    FitKeys();
    CColorListView::paintEvent(event);
}

void CRulesListView::FitKeys() {
    constexpr int kLongKey = 24;  // characters
    CColumnManager& manager = rows_->Columns();
    const std::vector<ColumnInfo>& columns = manager.Columns();
    // With an average character width of 7 pixels the limit is 24 * 7 = 168: a widest key of 120
    // asks for 120, one of 300 for 168.
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].id == kRulesColumnKey && columns[i].shown)
            manager.FitToContent(int(i), std::min(sizeHintForColumn(int(i)), kLongKey * fontMetrics().averageCharWidth()));
}

void CRulesListView::mouseDoubleClickEvent(QMouseEvent* event) {
    CColorListView::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const int row = RowAtPos(event->position().toPoint());
    // A double click below the last row gives -1 and changes nothing.
    if (row >= 0) rows_->ChangeRule(row);
}

void CRulesListView::contextMenuEvent(QContextMenuEvent* event) {
    ShowContextMenu(event->pos(), event->globalPos());
    event->accept();
}

void CRulesListView::changeEvent(QEvent* event) {
    CColorListView::changeEvent(event);
    // The rows keep a colour value rather than the palette, so it must be fetched again when the
    // widget's or the application's palette changes.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
        rows_->SetWindowTextColor(SystemColorRef(SystemColor::WindowText, this));
        viewport()->update();
    }
}

void CRulesListView::ShowContextMenu(const QPoint& viewportPos, const QPoint& globalPos) {
    const int row = RowAtPos(viewportPos);
    QMenu root(this);
    // A stack of open menus: kPopupBegin pushes a sub-menu, kPopupEnd returns to its parent, and
    // items go to the one on top. The size test at kPopupEnd keeps root in place, so back() is
    // valid even after a surplus end.
    std::vector<QMenu*> menus{&root};
    for (const RulesMenuItem& item : rows_->BuildMenu(row)) {
        QMenu* menu = menus.back();
        switch (item.kind) {
            case RulesMenuItem::kSeparator: menu->addSeparator(); break;
            case RulesMenuItem::kPopupBegin: {
                QMenu* popup = menu->addMenu(QString::fromStdString(item.text));
                popup->setEnabled(item.enabled);
                menus.push_back(popup);
                break;
            }
            case RulesMenuItem::kPopupEnd:
                if (menus.size() > 1) menus.pop_back();
                break;
            case RulesMenuItem::kCommand: {
                QAction* action = menu->addAction(QString::fromStdString(item.text));
                action->setData(item.command);
                action->setEnabled(item.enabled);
                break;
            }
        }
    }
    // 0 stands for "nothing chosen", as when the menu is dismissed, so an item whose command is 0
    // would have no effect.
    int command = 0;
    if (menuRunner_) {
        command = menuRunner_(root, globalPos);
    } else if (const QAction* chosen = root.exec(globalPos)) {
        command = chosen->data().toInt();
    }
    if (command != 0) rows_->RunCommand(command, row);
}
