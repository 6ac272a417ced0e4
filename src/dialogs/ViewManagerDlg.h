#pragma once
// The view manager: a preview of the layout as nested boxes; a click on a box
// opens its menu (split, delete, put a view in it). OK is offered only for a
// layout the main window can show.
#include <QDialog>
#include <QPoint>
#include <functional>
#include <optional>

#include "views/ViewManagerEdit.h"

class QMenu;
class QPushButton;

class CViewManagerWnd : public QWidget {
    Q_OBJECT

public:
    // Runs the box menu at a global position; gives the chosen command, 0 when dismissed.
    using MenuRunner = std::function<int(QMenu& menu, const QPoint& globalPos)>;

    explicit CViewManagerWnd(ViewManagerEdit& edit, QWidget* parent = nullptr);
    void SetMenuRunner(MenuRunner runner) { menuRunner_ = std::move(runner); }
    PreviewRect Client() const { return {0, 0, width(), height()}; }
    // The desktop's colour, or the selection's where that would not stand out
    // from the boxes (dark palettes).
    static QColor HoverColor(const QPalette& palette);

Q_SIGNALS:
    // After every edit.
    void LayoutChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    ViewManagerEdit& edit_;
    MenuRunner menuRunner_;
    std::optional<QPoint> pointer_;
};

class CViewManagerDlg : public QDialog {
    Q_OBJECT

public:
    CViewManagerDlg(const CSplitterLayout& current, const CSplitterLayout& defaults, QWidget* parent = nullptr);

    const CSplitterLayout& Layout() const { return edit_.Layout(); }
    CViewManagerWnd* Preview() const { return preview_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* ResetButton() const { return reset_; }

private:
    void OnReset();
    void UpdateOk();

    ViewManagerEdit edit_;
    CViewManagerWnd* preview_;
    QPushButton* ok_;
    QPushButton* reset_;
};
