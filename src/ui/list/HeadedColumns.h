#pragma once
// Every list with a header keeps its heads and counts whole: a column is
// never narrower than its head's title in the header's font, nor than its
// form (a sample of its widest fixed content, "000") in the list's font with
// the cells' insets. The least is measured again when a font, the style, a
// title or the sort arrow changes, and a column below it widens; a drag of
// its edge stops there. A width above the least stays as it was set.
#include <QObject>
#include <QString>
#include <vector>

class QHeaderView;

class CHeadedColumns final : public QObject {
    Q_OBJECT

public:
    // The keeper of header, made on first use (once the header has its
    // model, whose title changes it follows); it goes with the header.
    static CHeadedColumns& Of(QHeaderView* header);

    // The column's form; empty: only its head counts.
    void SetForm(int column, const QString& form);
    // Takes text with its digits as 0 as the form when that is wider: a
    // count's column grows with the widest count it was given.
    void WidenForm(int column, const QString& text);
    // What the column needs at the current fonts.
    int Least(int column);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit CHeadedColumns(QHeaderView* header);
    int FormWidth(int column) const;
    // Measures every column again and widens those below their least.
    void MeasureAll();
    void Keep(int column);

    QHeaderView* header_;
    std::vector<QString> forms_;
    bool keeping_ = false;
};

// Sets a column's width, never narrower than its least, and keeps every
// column of header whole from then on.
void SetHeadedColumnWidth(QHeaderView* header, int column, int width);
