/*
 * Turns a filter tree into a tree widget in one recursive pass from the constructor. Each item
 * carries its node's address, which NodeOf reads back. Painting adds a hint when that pass made no
 * items.
 */
#include "views/ServerListFilterView.h"

#include <QPainter>

#include "foundation/text/StringEx.h"
#include "model/FilterTree.h"
#include "ui/SafeText.h"
#include "views/ViewLeast.h"
#include "views/ViewTable.h"

CServerListFilterView::CServerListFilterView(QWidget* parent)
    : CServerListFilterView(g_FilterTree.Root(), parent) {}

CServerListFilterView::CServerListFilterView(const CFilterTreeNode& root, QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setFrameShape(QFrame::StyledPanel);
    // The null parent makes the root's children top-level items; the root itself gets none, so a
    // childless root leaves the count at zero that paintEvent tests.
    AddChildren(root, nullptr);
}

const CFilterTreeNode* CServerListFilterView::NodeOf(const QTreeWidgetItem* item) {
    // The type must match the quintptr stored by AddChildren; an item without that data gives 0,
    // hence null.
    return item ? reinterpret_cast<const CFilterTreeNode*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

QSize CServerListFilterView::minimumSizeHint() const {
    return {QTreeWidget::minimumSizeHint().width(), LinesHeight(*this, 0, 1, false)};
}

void CServerListFilterView::AddChildren(const CFilterTreeNode& node, QTreeWidgetItem* parent) {
    // Depth first, in the order of the file.
    for (const auto& child : node.Children()) {
        // A null item as parent would leave the new item outside the tree, so top-level items take
        // the widget.
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
        item->setText(0, ServerText(child->Name()));
        item->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(child.get())));
        AddChildren(*child, item);
    }
}

void CServerListFilterView::paintEvent(QPaintEvent* event) {
    QTreeWidget::paintEvent(event);
    if (topLevelItemCount() != 0) return;
    // "No filter groups: this view shows the groups of default.cfg in the working folder."
    constexpr unsigned kNoGroupsText = 64067;
    // A scroll area's paint events belong to its viewport, so the painter must open there.
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    // A font height of 16 gives 8 pixels on each side.
    const int margin = fontMetrics().height() / 2;
    painter.drawText(viewport()->rect().adjusted(margin, margin, -margin, -margin),
                     Qt::AlignTop | Qt::AlignHCenter | Qt::TextWordWrap,
                     QString::fromStdString(CStringEx::LoadTranslated(kNoGroupsText)));
}

QWidget* CreateServerListFilterView(const ViewTableRow&, const CViewContext&, QWidget* parent) {
    return new CServerListFilterView(parent);
}
