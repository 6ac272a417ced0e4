#pragma once
// The header of a managed colour list: each section filled with the button
// face tinted towards the highlight by its sort weight (a third of it for the
// primary sort column, a sixth for the secondary), its title inset, aligned
// by its format and elided; the primary sort column shows the style's sort
// arrow (Qt's sort indicator) beside its title, which keeps room for it. Left clicks
// and right clicks inside the header go to the callbacks, and so does a
// change of its font. A drag never takes a column below its least.
#include <QHeaderView>
#include <functional>
#include <string_view>
#include <vector>

#include "ui/list/ColumnManager.h"

class CSortHeaderCtrl : public QHeaderView, public IColumnHeader {
    Q_OBJECT

public:
    explicit CSortHeaderCtrl(QWidget* parent = nullptr);

    // logical column clicked; right click at a global position.
    void SetClickHandler(std::function<void(int column)> handler) { onClick_ = std::move(handler); }
    void SetMenuHandler(std::function<void(const QPoint& globalPos)> handler) { onMenu_ = std::move(handler); }
    // Keeps the widths the user gave the columns (the window's state at the
    // program's end).
    void SetStoreHandler(std::function<void()> handler) { onStore_ = std::move(handler); }
    void StoreWidths() const {
        if (onStore_) onStore_();
    }
    void SetFontHandler(std::function<void()> handler) { onFont_ = std::move(handler); }

    int ColumnWidth(int column) const override;
    void ShowColumn(int column, bool shown) override;
    void SetColumn(int column, int width, int format, int tint) override;
    // The head's need, and the form's in the list's font with the cells' insets.
    int LeastWidth(int column, std::string_view form) override;
    void ShowSortOrder(int column, bool descending) override;
    int Tint(int column) const;

    // The fill of a section with the given tint in palette.
    static QColor TintColor(const QPalette& palette, int tint);

    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    // What paintSection needs to show the title whole.
    QSize sectionSizeFromContents(int logicalIndex) const override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The width a section keeps for the sort arrow.
    int ArrowRoom() const;

    std::vector<int> tints_;
    std::vector<int> formats_;
    std::function<void(int)> onClick_;
    std::function<void(const QPoint&)> onMenu_;
    std::function<void()> onStore_;
    std::function<void()> onFont_;
};
