#include "views/ServerListFilterView.h"

#include "model/FilterTree.h"
#include "ui/SafeText.h"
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
    AddChildren(root, nullptr);
}

const CFilterTreeNode* CServerListFilterView::NodeOf(const QTreeWidgetItem* item) {
    return item ? reinterpret_cast<const CFilterTreeNode*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

void CServerListFilterView::AddChildren(const CFilterTreeNode& node, QTreeWidgetItem* parent) {
    // Depth first, in the order of the file.
    for (const auto& child : node.Children()) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
        item->setText(0, ServerText(child->Name()));
        item->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(child.get())));
        AddChildren(*child, item);
    }
}

QWidget* CreateServerListFilterView(const ViewTableRow&, const CViewContext&, QWidget* parent) {
    return new CServerListFilterView(parent);
}
