#pragma once
// A view whose own work has not come yet: an empty pane that shows the
// view's translated title, so the layout, its storing and toggling work with
// every view of the table from the start.
#include <QFrame>

#include "views/ViewTable.h"

class CPlaceholderView final : public QFrame {
    Q_OBJECT

public:
    CPlaceholderView(const ViewTableRow& row, QWidget* parent = nullptr);

    QString Title() const;
    QSize sizeHint() const override { return {200, 100}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    unsigned titleId_;
};

// The view table's factory for such a view.
QWidget* CreatePlaceholderView(const ViewTableRow& row, const CViewContext& context, QWidget* parent);
