#include "views/SplitterHost.h"

#include <QApplication>
#include <QFrame>
#include <QListView>
#include <QResizeEvent>
#include <QSplitter>
#include <QVBoxLayout>

#include "foundation/events/DebugLog.h"
#include "foundation/settings/RegistrySettings.h"

namespace {

constexpr const char* kSection = "View";
constexpr const char* kValue = "SplitterDisposition";

// The border the splitter draws around one view. Its least is the view's
// (minimumSizeHint) and the border: neither a drag nor a resize of the
// window takes a view below it.
class CPaneFrame final : public QFrame {
public:
    explicit CPaneFrame(QWidget* view) {
        setFrameStyle(QFrame::WinPanel | QFrame::Sunken);  // always 2 pixels
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(view);
    }
};

// A split that shares what it gains or loses on resizing equally among its
// panes; so its first resize from sizes all 0 shares the whole space equally.
class CPaneSplitter final : public QSplitter {
public:
    CPaneSplitter(Qt::Orientation orientation, QList<int> sizes) : QSplitter(orientation), wanted_(std::move(sizes)) {
        setHandleWidth(splitter::kSplitterGap);
        // Hiding a view is a command of its own (the View menu's).
        setChildrenCollapsible(false);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QList<int> current = laidOut_ ? sizes() : wanted_;
        const int n = int(current.size());
        if (n > 0 && event->size().width() > 0 && event->size().height() > 0) {
            const int total = (orientation() == Qt::Vertical ? event->size().height() : event->size().width()) -
                              (n - 1) * handleWidth();
            int sum = 0;
            for (const int size : current) sum += size;
            const int surplus = total - sum;
            for (int& size : current) size = std::max(0, size + surplus / n);
            setSizes(current);
            laidOut_ = true;
        }
        QSplitter::resizeEvent(event);
    }

private:
    QList<int> wanted_;
    bool laidOut_ = false;
};

}  // namespace

CSplitterHost::CSplitterHost(const CViewContext& context, QWidget* parent)
    : QWidget(parent), box_(new QVBoxLayout(this)), emptyPane_(new QListView(this)) {
    box_->setContentsMargins(0, 0, 0, 0);
    // The views' least does not make the window larger than its screen: the
    // frame gives bars up for it instead (MainFrameBars.h).
    setMinimumSize(1, 1);
    emptyPane_->setObjectName(QStringLiteral("EmptyPane"));
    box_->addWidget(emptyPane_);
    mainPane_ = emptyPane_;
    for (const std::string& name : GetViewClassNames()) {
        const ViewTableRow& row = *FindViewRow(name);
        QWidget* view = row.factory ? row.factory(row, context, this) : nullptr;
        if (!view) {
            ConsoleTrace("Cannot create view %s\n", name.c_str());
            continue;
        }
        if (auto* frame = qobject_cast<QFrame*>(view)) frame->setFrameShape(QFrame::NoFrame);
        view->hide();
        views_.emplace_back(name, view);
    }
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (rebuilding_) return;
        if (QWidget* view = ViewContaining(now)) activeView_ = view;
    });
}

CSplitterHost::~CSplitterHost() { disconnect(focusWatch_); }

QSize CSplitterHost::LeastSize() const { return box_->minimumSize(); }

QWidget* CSplitterHost::FindView(std::string_view name) const {
    for (const auto& [viewName, view] : views_)
        if (viewName == name) return view;
    return nullptr;
}

std::string CSplitterHost::NameOf(const QWidget* view) const {
    for (const auto& [viewName, v] : views_)
        if (v == view) return viewName;
    return {};
}

QWidget* CSplitterHost::ViewContaining(QWidget* widget) const {
    if (!widget) return nullptr;
    for (const auto& entry : views_)
        if (entry.second == widget || entry.second->isAncestorOf(widget)) return entry.second;
    return nullptr;
}

void CSplitterHost::StorePaneSizes() {
    for (const auto& [pane, window] : paneWindows_) pane->SetSize(window->width(), window->height());
}

void CSplitterHost::DetachPaneWindows() {
    for (const auto& entry : views_) {
        QWidget* view = entry.second;
        if (view->parentWidget() == this) continue;
        view->hide();
        view->setParent(this);
    }
    paneWindows_.clear();
}

bool CSplitterHost::HasAllViews(const CSplitterPane& pane) const {
    if (pane.IsLeaf()) return FindView(pane.GetName()) != nullptr;
    for (const CSplitterPane* child : pane.VisibleChildren())
        if (!HasAllViews(*child)) return false;
    return true;
}

QWidget* CSplitterHost::WrapView(CSplitterPane& leaf) {
    QWidget* view = FindView(leaf.GetName());
    auto* frame = new CPaneFrame(view);
    view->show();
    paneWindows_.emplace_back(&leaf, view);
    return frame;
}

QWidget* CSplitterHost::CreatePaneWindows(CSplitterPane* pane) {
    if (pane->IsLeaf()) return WrapView(*pane);
    QList<int> sizes;
    // A view's size leaves out its frame; a nested split fills its place.
    for (const CSplitterPane* child : pane->VisibleChildren())
        sizes.append(std::max(child->SizeAlong(pane->Rows()) + (child->IsLeaf() ? 2 * splitter::kPaneBorder : 0), 0));
    auto* splitter = new CPaneSplitter(pane->Rows() ? Qt::Vertical : Qt::Horizontal, sizes);
    paneWindows_.emplace_back(pane, splitter);
    for (CSplitterPane* child : pane->VisibleChildren()) splitter->addWidget(CreatePaneWindows(child));
    splitter->setSizes(sizes);
    return splitter;
}

void CSplitterHost::UpdateSplitter(std::string_view name, const CSplitterLayout* layout, bool keepRedraw) {
    const std::string shownName(name.empty() ? std::string_view("NULL") : name);
    ConsoleTrace("CMainFrame::UpdateSplitter(%s,%d,%d)\n", shownName.c_str(), layout ? 1 : 0, keepRedraw ? 1 : 0);
    const QSize area = size();
    QWidget* window = this->window();
    if (!keepRedraw) window->setUpdatesEnabled(false);
    const QPointer<QWidget> focus = QApplication::focusWidget();
    const bool focusInView = ViewContaining(focus) != nullptr;
    rebuilding_ = true;

    StorePaneSizes();
    DetachPaneWindows();
    box_->removeWidget(mainPane_);
    if (mainPane_ == emptyPane_)
        emptyPane_->hide();
    else
        delete mainPane_;  // the splitters and frames; the views are out
    mainPane_ = nullptr;

    if (layout) {
        layout_.Assign(*layout);
        layout_.DebugDump();
        layout_.Resize(area.width(), area.height());
    }
    if (!name.empty())
        if (CSplitterPane* pane = layout_.FindPane(name)) layout_.SetVisible(*pane, !pane->IsVisible(), true);
    // A view shown for the first time, or placed by the view manager, has
    // no size yet.
    if (area.width() > 0 && area.height() > 0) layout_.GiveRoom(area.width(), area.height());

    // A leaf naming a view the table could not build shows nothing of the
    // layout rather than half of it.
    CSplitterPane* root = layout_.VisibleRoot();
    mainPane_ = root && HasAllViews(*root) ? CreatePaneWindows(root) : emptyPane_;
    box_->addWidget(mainPane_);
    mainPane_->show();  // now, with the splitters inside, not on a later turn

    rebuilding_ = false;
    if (!keepRedraw) window->setUpdatesEnabled(true);
    box_->activate();
    update();
    if (activeView_ && activeView_->isHidden()) {
        activeView_ = nullptr;
        window->setFocus();
    } else if (focusInView && focus && focus->isVisibleTo(window)) {
        focus->setFocus();
    }
    ConsoleTrace("Update Splitter End\n");
}

void CSplitterHost::LoadStoredLayout() {
    std::string bytes;
    CRegistrySettings::ReadBinaryArray(kSection, kValue, bytes);
    const CSplitterLayout layout = StoredViewLayout(bytes, &storedRefused_);
    // A layout of a later version or a damaged one stays as it is.
    if (storedRefused_)
        g_DebugLog.Write("The stored window layout cannot be read; it is left as it is and this run's is not saved\n");
    UpdateSplitter({}, &layout, true);
}

void CSplitterHost::StoreLayout(bool windowVisible) {
    if (windowVisible) StorePaneSizes();
    if (layout_.IsEmpty() || storedRefused_) return;
    const std::string bytes = layout_.Store();
    CRegistrySettings::WriteBinary(kSection, kValue, bytes.data(), bytes.size());
}

void CSplitterHost::SetActiveView(QWidget* view) {
    activeView_ = view;
    if (view) view->setFocus(Qt::OtherFocusReason);
}

void CSplitterHost::ActivateRingView(bool forward) {
    const std::string next = NextViewInRing(layout_, NameOf(activeView_), forward);
    if (QWidget* view = FindView(next)) SetActiveView(view);
}

void CSplitterHost::ActivateNextView() { ActivateRingView(true); }
void CSplitterHost::ActivatePreviousView() { ActivateRingView(false); }
