#pragma once
// The RCON section of the main window: a tab strip at the bottom and one
// page per tab above it, each page working on the controller's current
// server and scrolled when the section is smaller than the page's least size. Exactly one page is enabled and shown at a time. Choosing a tab or
// clicking into a page makes that page the active view, which is what
// brings the page up to date; a click on the strip makes the section itself
// active.
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <vector>

#include "views/ViewLeast.h"

class QAbstractScrollArea;
class QTabBar;
class QToolButton;

// A page that refreshes when it becomes the active view.
class IRconPage {
public:
    virtual ~IRconPage() = default;
    virtual void OnActivateView(bool active) = 0;
};

class CRconSectionView final : public QWidget {
    Q_OBJECT

public:
    // Builds a page under parent; null when it cannot be made (no tab then).
    using PageFactory = std::function<QWidget*(QWidget* parent)>;
    struct PageRow {
        unsigned captionId;
        PageFactory factory;
    };
    static constexpr int kTabControlId = 1104;
    // The strip's height below the pages, and their side margin.
    static constexpr int kStripHeight = 26;
    static constexpr int kPageMargin = 2;

    explicit CRconSectionView(const std::vector<PageRow>& pages, QWidget* parent = nullptr);
    ~CRconSectionView() override;

    // Shows the page of index and makes it the active view; the current
    // index, -1 and an index of no page change nothing.
    void SetActiveView(int index);
    int CurrentIndex() const { return current_; }
    int PageCount() const { return int(pages_.size()); }
    QWidget* Page(int index) const;
    QTabBar* TabBar() const { return tabs_; }
    QRect PageArea() const { return pageArea_; }

    // The frame's active view as far as the section goes: the current page,
    // the section itself, or null once another view took the focus.
    QWidget* ActiveView() const { return activeView_; }
    // Makes view (the section or one of its pages) the active view; a page
    // that becomes active refreshes, the one before hears it is not.
    void ActivateView(QWidget* view);

    QSize sizeHint() const override { return {400, 200}; }
    // The strip below the page that needs least room: the console keeps its
    // lines in sight.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnMousePress(const QPoint& globalPos);

    QTabBar* tabs_;
    std::vector<QWidget*> pages_;
    std::vector<QWidget*> holders_;  // the scroll area of each page
    int current_ = 0;
    QRect pageArea_;
    QPointer<QWidget> activeView_;
    QMetaObject::Connection focusWatch_;
};

// A checkable tool button of the console and chat pages: its text is a
// letter, its tip the translated string whose id is the control id.
QToolButton* MakeToolTipButton(QWidget* parent, int controlId, const QString& text);
