#pragma once
// The filter groups of the filter tree as a tree, below its hidden root,
// filled once when the view is made. It only shows them; without groups it
// says what it shows and where they come from.
#include <QTreeWidget>

class CFilterTreeNode;
struct CViewContext;
struct ViewTableRow;

class CServerListFilterView : public QTreeWidget {
    Q_OBJECT

public:
    // root: the tree's root node (the program's g_FilterTree by default);
    // its nodes must outlive the view.
    explicit CServerListFilterView(QWidget* parent = nullptr);
    CServerListFilterView(const CFilterTreeNode& root, QWidget* parent = nullptr);

    // The node an item shows.
    static const CFilterTreeNode* NodeOf(const QTreeWidgetItem* item);
    // A line of the tree: the splitter never takes it away.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void AddChildren(const CFilterTreeNode& node, QTreeWidgetItem* parent);
};

// The view table's factory: the tree of the program's g_FilterTree.
QWidget* CreateServerListFilterView(const ViewTableRow& row, const CViewContext& context, QWidget* parent);
