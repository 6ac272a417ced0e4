#pragma once
// Drop-down lists as wide as their rows need, within the screen: a field in
// a narrow bar (bars sharing a row) still shows each row whole in its list.
#include <QComboBox>

class QAbstractScrollArea;

// The width of field's drop-down list whose rows need rowsWidth: that, its
// frame and its scroll bar, never narrower than the field nor least, never
// wider than the free area of the field's screen.
int DropDownWidth(const QWidget& field, const QAbstractScrollArea& list, int rowsWidth, int least = 0);
// Where that list lies below field: at the field's left edge, moved left as
// far as it must to stay on the screen.
QRect DropDownRect(const QWidget& field, QSize size);

// A combo box whose list is as wide as its rows need (RowsWidth).
class CWideComboBox : public QComboBox {
    Q_OBJECT

public:
    using QComboBox::QComboBox;
    void showPopup() override;

protected:
    // What the widest row needs: by default the widest item as the list draws it.
    virtual int RowsWidth() const;
};
