/*
 * Shows the running bots as list rows and passes the user's choices back to them. The timer and
 * the bot list's own event source both arrive in OnEvent and lead to Refresh, which updates the
 * row model and copies its cells into the view. Menu choices and double clicks go back by row
 * number, so view and model must keep the same order. The port creates the window on demand,
 * reuses it while it exists and leaves its deletion to the event loop when the bots are gone.
 */
#include "dialogs/MIRCBotStatusDlg.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include "foundation/text/StringEx.h"
#include "ui/ControlIds.h"
#include "ui/WindowTranslator.h"
#include "ui/list/ColorListView.h"

namespace {

QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace

CMIRCBotStatusDlg::CMIRCBotStatusDlg(CMIRCBotList& list, CServerController& controller, const platform::Clock& clock,
                                     CEventSource& timer1000, QWidget* parent)
    : QDialog(parent), bots_(list), rows_(list, controller, clock), list_(new CColorListView(this)) {
    SetControlId(this, kDialogId, QStringLiteral("!MIRC Bot Status"));
    SetControlId(list_, kListId);
    auto* note = new QLabel(this);
    SetControlId(note, kNoteId, QStringLiteral("!Note: All bots will be stopped if you change the active server list."));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);

    list_->SetShowSelectionAlways(true);
    for (size_t column = 0; column < CMIRCBotStatusRows::kColumns; ++column)
        list_->InsertColumn(int(column), CStringEx::LoadTranslated(CMIRCBotStatusRows::kTitleIds[column]), kFormatLeft,
                            CMIRCBotStatusRows::kWidths[column]);
    // Every column in sight, each at least as wide as its head.
    list_->setMinimumSize(list_->header()->length() + 2 * list_->frameWidth() + 4, list_->LineHeight() * 6);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addWidget(note);
    TranslateDialog(this, kDialogId);

    connect(list_, &QAbstractItemView::doubleClicked, this, [this] { MakeCurrent(); });
    // The position is relative to the viewport, not to the list with its header, so it is mapped
    // from there. A dismissed menu returns null and changes nothing.
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (bots_.GetCount() == 0) return;
        const std::unique_ptr<QMenu> menu = MakeMenu(this);
        if (const QAction* chosen = menu->exec(list_->viewport()->mapToGlobal(pos))) Choose(chosen->data().toInt());
    });
    // Both sources end in Refresh, which ignores them until the window is shown.
    timer1000.Connect(this, "CMIRCBotStatusDlg");
    bots_.source.Connect(this, "CMIRCBotStatusDlg");
}

// Done before the members go, so that no event reaches a half destroyed window.
CMIRCBotStatusDlg::~CMIRCBotStatusDlg() { DisconnectAll(); }

void CMIRCBotStatusDlg::Refresh() {
    if (!isVisible()) return;
    rows_.Refresh();
    CColorListDataMembers& members = list_->Members();
    const std::vector<CMIRCBotStatusRows::Row>& rows = rows_.Rows();
    // Existing items are overwritten instead of clearing the list. With 3 items and 2 rows, items
    // 0 and 1 get new texts and item 2 is deleted below; with 1 item and 2 rows, item 1 is
    // inserted.
    for (int row = 0; row < int(rows.size()); ++row) {
        if (row >= members.GetItemCount()) members.InsertItem(row, "");
        for (size_t cell = 0; cell < CMIRCBotStatusRows::kColumns; ++cell)
            members.SetItemText(row, int(cell), rows[size_t(row)][cell]);
    }
    while (members.GetItemCount() > int(rows.size())) members.DeleteItem(members.GetItemCount() - 1);
    // Players, ping and the last log's age.
    list_->FitCountColumns({1, 2, 5});
    list_->viewport()->update();
}

std::unique_ptr<QMenu> CMIRCBotStatusDlg::MakeMenu(QWidget* parent) {
    auto menu = std::make_unique<QMenu>(parent);
    QMenu* states = menu->addMenu(Utf8(CStringEx::LoadTranslated(CMIRCBotStatusRows::kMenuTitleId)));
    // The command id travels in the action's data, where the context menu handler reads it for
    // Choose.
    for (const auto& [id, text] : CMIRCBotStatusRows::StateMenu()) states->addAction(Utf8(text))->setData(id);
    std::vector<int> selected;
    list_->GetSelectedItems(selected);
    states->menuAction()->setEnabled(!selected.empty());
    return menu;
}

void CMIRCBotStatusDlg::Choose(int id) {
    // Read again instead of kept from MakeMenu, since events go on while the menu is open and the
    // list may have changed.
    std::vector<int> selected;
    list_->GetSelectedItems(selected);
    rows_.ApplyMenuChoice(id, selected);
}

void CMIRCBotStatusDlg::MakeCurrent() {
    const QModelIndex mark = list_->currentIndex();
    if (mark.isValid()) rows_.MakeCurrent(mark.row(), this);
}

void CMIRCBotStatusDlg::OnEvent(int sourceId, intptr_t, intptr_t) {
    if (sourceId == kEventTimer1000 || sourceId == kEventMIRCBot) Refresh();
}

void CMIRCBotStatusDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Refresh skips a hidden window, so the rows may be out of date until this point.
    Refresh();
}

void CMIRCBotStatusDlg::closeEvent(QCloseEvent* event) {
    // The list destroys the window once the last bot stopped.
    bots_.StopAllBots();
    event->accept();
}

CQtMIRCBotStatusPort::~CQtMIRCBotStatusPort() { delete window_.data(); }

void CQtMIRCBotStatusPort::CreateStatusWindow(CMIRCBotList& list) {
    // The parent counts only at creation: a later SetParent does not move an existing window.
    if (!window_) window_ = new CMIRCBotStatusDlg(list, controller_, clock_, timer1000_, parent_);
    window_->show();
}

void CQtMIRCBotStatusPort::DestroyStatusWindow() {
    if (!window_) return;
    // It may be the caller (closing it stops the bots).
    window_->hide();
    // The window lives on until the loop deletes it, and must not receive events until then.
    window_->DisconnectAll();
    window_->deleteLater();
    // Makes the next CreateStatusWindow build a new window instead of showing the one about to be
    // deleted.
    window_ = nullptr;
}
