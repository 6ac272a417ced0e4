#pragma once
// The main window's central area: every view of the view table, built once,
// shown in nested splitters made from the current layout's visible tree.
// Only the splitters are rebuilt when the layout changes; the views are taken
// out first and put back, so each keeps its scroll position and selection.
//
// Every shown view sits in a pane frame: a sunken 2-pixel border, with the
// 3-pixel splitter handle between two frames (the layout's 7 pixels a bar).
// The frame is the view's only border, so views built in a frame of their own
// lose it here. When no view is shown, an empty list fills the area. No
// view goes below its least (its minimumSizeHint): a drag stops there, and
// hiding a view is a command of its own.
#include <QPointer>
#include <QWidget>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "views/SplitterLayout.h"
#include "views/ViewTable.h"

class QListView;
class QVBoxLayout;

class CSplitterHost final : public QWidget {
    Q_OBJECT

public:
    // Builds the views in byte order of their class names; a view that
    // cannot be built is left out.
    explicit CSplitterHost(const CViewContext& context, QWidget* parent = nullptr);
    ~CSplitterHost() override;

    // Rebuilds the splitters. First the sizes on screen go back into the
    // current layout; then layout (when given) becomes the current one, sized
    // to this area, and the view of name (when not empty) is shown or hidden,
    // its size going to or coming from its neighbours. Without keepRedraw the
    // window does not paint in between. An active view that ends up hidden
    // is active no more, and the window takes the focus.
    void UpdateSplitter(std::string_view name, const CSplitterLayout* layout, bool keepRedraw);
    // The stored layout (or the default one) made current: the start.
    void LoadStoredLayout();
    // The sizes on screen (when the window is visible) and then the current
    // layout, unless it is empty or the stored one was refused at the load,
    // go to the settings: the close.
    void StoreLayout(bool windowVisible);

    bool IsViewVisible(std::string_view name) const { return layout_.IsViewVisible(name); }
    QWidget* FindView(std::string_view name) const;
    const CSplitterLayout& Layout() const { return layout_; }
    // The outermost splitter, the pane frame of a single view, or the empty list.
    QWidget* MainPane() const { return mainPane_; }
    QListView* EmptyPane() const { return emptyPane_; }
    // What the shown views need at the least, their frames and the bars
    // between them included.
    QSize LeastSize() const;

    // The view the focus was last in (Ctrl+Tab moves from it); null when none.
    QWidget* ActiveView() const { return activeView_; }
    // Makes view active and gives it the focus.
    void SetActiveView(QWidget* view);
    void ActivateNextView();
    void ActivatePreviousView();

private:
    bool storedRefused_ = false;  // the stored layout did not read: never written over
    QWidget* ViewContaining(QWidget* widget) const;
    std::string NameOf(const QWidget* view) const;
    void StorePaneSizes();
    void DetachPaneWindows();
    bool HasAllViews(const CSplitterPane& pane) const;
    QWidget* CreatePaneWindows(CSplitterPane* pane);
    QWidget* WrapView(CSplitterPane& leaf);
    void ActivateRingView(bool forward);

    CSplitterLayout layout_;
    QVBoxLayout* box_;
    QListView* emptyPane_;
    QWidget* mainPane_ = nullptr;
    // The created views in creation order, with their class names.
    std::vector<std::pair<std::string, QWidget*>> views_;
    // The window each pane of the visible tree was built into: the view of a
    // leaf, the splitter of a split.
    std::vector<std::pair<CSplitterPane*, QWidget*>> paneWindows_;
    QPointer<QWidget> activeView_;
    bool rebuilding_ = false;
    // Cut first in the destructor: the views it destroys move the focus.
    QMetaObject::Connection focusWatch_;
};
