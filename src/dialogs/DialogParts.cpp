/*
 * Builds labels, button rows and lists with control ids for dialogs, and estimates a title bar's
 * width. The widgets belong to the parent given.
 */
#include "dialogs/DialogParts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "ui/ControlIds.h"
#include "ui/list/HeadedColumns.h"

QLabel* MakeLabel(QWidget* parent, int id, const char* text, QWidget* buddy) {
    auto* label = new QLabel(parent);
    SetControlId(label, id, QString::fromUtf8(text));
    label->setBuddy(buddy);
    return label;
}

QDialogButtonBox* MakeOkCancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    SetControlId(buttons->button(QDialogButtonBox::Ok), 1, QStringLiteral("OK"));
    SetControlId(buttons->button(QDialogButtonBox::Cancel), 2, QStringLiteral("Cancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

QTreeWidget* MakeReportList(QWidget* parent, int id, const QStringList& columns, const std::vector<int>& widths,
                            int rows) {
    auto* list = new QTreeWidget(parent);
    SetControlId(list, id);
    list->setRootIsDecorated(false);
    // Lets the tree measure one row for all, so rows must not differ in height.
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setHeaderLabels(columns);
    // The labels set above create the columns, so widths come after them. Columns beyond the end
    // of widths keep their default width.
    for (size_t i = 0; i < widths.size(); ++i) SetHeadedColumnWidth(list->header(), int(i), widths[i]);
    list->header()->setSectionsClickable(false);
    // The last column fills the remaining space, whatever width it was given.
    list->header()->setStretchLastSection(true);
    // With a font height of 16 and 8 rows this is 128, header and frame included.
    list->setMinimumHeight(list->fontMetrics().height() * rows);
    return list;
}

int TitleBarWidth(const QWidget& window) {
    // An icon and three buttons of about a line's height each, and padding.
    const QFontMetrics metrics(window.font());
    // Uses the current title, so it must be set before. A title 100 wide at height 16 gives 100 +
    // 5 * 16 = 180.
    return metrics.horizontalAdvance(window.windowTitle()) + 5 * metrics.height();
}
