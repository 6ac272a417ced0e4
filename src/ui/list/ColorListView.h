#pragma once
// The colour list of the views and dialogs: a flat tree view over the rows of
// a CColorListDataMembers, which paints every row itself so that each cell can
// have its own colours, intensity, pictures, coloured runs and span, and a
// row can hold several lines. Sections are not movable; a hidden section is a
// column that is not shown.
#include <QPixmap>
#include <QTreeView>
#include <functional>
#include <initializer_list>
#include <memory>

#include "ui/list/ColorListData.h"

class CColorListModel;

class CColorListView : public QTreeView {
    Q_OBJECT

public:
    // The picture of a cell picture of a resource or handle kind at size
    // (logical pixels) and ratio; a null pixmap draws nothing.
    using PictureProvider = std::function<QPixmap(const CellImage& image, QSize size, qreal ratio)>;
    // The space a cell leaves on either side of its content.
    static constexpr int kCellInset = 2;

    // members: the rows and their getters (a default set when null).
    explicit CColorListView(QWidget* parent = nullptr, std::unique_ptr<CColorListDataMembers> members = {});
    ~CColorListView() override;

    CColorListDataMembers& Members() { return *members_; }
    const CColorListDataMembers& Members() const { return *members_; }

    // Appends or inserts a column with its title, alignment and width; the
    // header keeps it no narrower than its head (HeadedColumns.h).
    int InsertColumn(int index, std::string_view title, int format = kFormatLeft, int width = 100);

    // Columns of counts stay as wide as the widest of their rows' texts
    // with its digits as 0 needs (they only grow): call after the rows change.
    void FitCountColumns(std::initializer_list<int> columns);

    // One row or many may be selected (many by default).
    void SetSingleSelection(bool single);
    bool IsSingleSelection() const { return selectionMode() == SingleSelection; }
    // Whether the selection shows while the list has no focus (not by default).
    void SetShowSelectionAlways(bool show);
    // The selected rows, ascending.
    void GetSelectedItems(std::vector<int>& items) const;

    void SetPictureProvider(PictureProvider provider) { pictures_ = std::move(provider); }

    // The height of one line of a row: the one set, else from the font.
    int LineHeight() const;

    // Selects all rows unless the list is single-selection.
    void SelectAll();

    int sizeHintForColumn(int column) const override;

protected:
    // Draws one cell (its pictures and text) in rect; bk is the background
    // it stands on. Views override it for cells they draw otherwise.
    virtual void DrawCellText(QPainter& painter, int item, int cell, const QRect& rect, int alignment,
                              ColorRef defaultTextColor, ColorRef cellTextColor, int percent, ColorRef bk) const;
    // Draws text (server bytes) split by runs from the top left of rect.
    void DrawColoredText(QPainter& painter, const QRect& rect, std::string_view text, const ColorRuns& runs,
                         ColorRef defaultTextColor, ColorRef cellTextColor, int percent, ColorRef bk) const;

    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class CColorListModel;
    void LinesChanged();

    std::unique_ptr<CColorListDataMembers> members_;
    CColorListModel* model_ = nullptr;
    PictureProvider pictures_;
    bool showSelectionAlways_ = false;
};
