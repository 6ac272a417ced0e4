/*
 * Keeps the window's layout as a tree of panes: named leaves are views, unnamed panes are splits
 * into rows or columns. A second tree of raw pointers, the visible tree, lies over the owned one
 * and holds the panes on screen, so each change of structure or leaf visibility must end in
 * UpdateVisibleTree before sizes are worked out. Sizes flow down the visible tree: ResizePane
 * scales proportionally, then FitPane makes windows, frames and gaps add up. A leaf's size leaves
 * out its frame, a split's does not. Stored bytes are checked while read and again as a tree, and
 * a refused layout gives way to the fallback.
 */
#include "views/SplitterLayout.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "foundation/data/Archive.h"
#include "foundation/events/DebugLog.h"

using namespace splitter;

namespace {

// A pane in the archive takes at least its name length byte, two sizes, two
// flags and its child count.
constexpr size_t kMinStoredPane = 1 + 4 + 4 + 1 + 1 + 4;

// Products of two sizes leave 32 bits for large windows; the share itself
// always fits.
int32_t ShareOf(int32_t size, int32_t delta, int32_t total) {
    // The quotient is cut toward zero, so shares may add up to less than delta; callers that need
    // an exact sum give the rest to one pane. total must not be 0.
    return static_cast<int32_t>(int64_t(size) * delta / total);
}

}  // namespace

// ---- pane ---------------------------------------------------------------------

void CSplitterPane::SetSplitDirection(bool rows) {
    // A pane that already has children keeps its direction; the call then changes nothing.
    if (children_.empty()) rows_ = rows;
}

int CSplitterPane::IndexInParent() const {
    if (!parent_) return -1;
    const auto& siblings = parent_->children_;
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == this) return static_cast<int>(i);
    return -1;
}

// Searches depth first with the last child before the first. An empty name matches the first
// unnamed pane met, which can be the root itself, so callers looking for a view test for an empty
// name first.
CSplitterPane* CSplitterPane::FindPane(std::string_view name) {
    if (name_ == name) return this;
    for (auto it = children_.rbegin(); it != children_.rend(); ++it)
        if (CSplitterPane* found = (*it)->FindPane(name)) return found;
    return nullptr;
}

// A named pane must be a leaf with a name not seen before, an unnamed one a split of at least two
// children. An empty layout, a root with neither name nor children, therefore does not pass.
bool CSplitterPane::CheckTree(std::set<std::string>& seen) const {
    if (!name_.empty()) return children_.empty() && seen.insert(name_).second;
    if (children_.size() < 2) return false;
    return std::all_of(children_.begin(), children_.end(), [&](const auto& c) { return c->CheckTree(seen); });
}

bool CSplitterPane::IsValid() const {
    std::set<std::string> seen;
    return CheckTree(seen);
}

// An unnamed pane without children adds the empty string, so an empty layout gives a set of one
// name, not an empty set.
std::set<std::string> CSplitterPane::GetViewNames() const {
    std::set<std::string> names;
    if (children_.empty()) names.insert(name_);
    for (const auto& c : children_) names.merge(c->GetViewNames());
    return names;
}

// Makes a deep copy with new child panes, parent_ of this pane staying as it is. The visible links
// are not copied, as they would point into the other tree: the caller must run UpdateVisibleTree.
// Pointers to the former children are dead afterwards.
void CSplitterPane::CopyFrom(const CSplitterPane& other) {
    name_ = other.name_;
    cx_ = other.cx_;
    cy_ = other.cy_;
    rows_ = other.rows_;
    visible_ = other.visible_;
    children_.clear();
    for (const auto& c : other.children_) {
        auto copy = std::make_unique<CSplitterPane>();
        copy->parent_ = this;
        copy->CopyFrom(*c);
        children_.push_back(std::move(copy));
    }
}

// Resets what ComputeVisible derives. A leaf's flag is kept because it is the input; a split's
// flag is only a result and starts again at false.
void CSplitterPane::ClearVisible() {
    visibleParent_ = nullptr;
    visibleChildren_.clear();
    if (!children_.empty()) visible_ = false;
    for (auto& c : children_) c->ClearVisible();
}

// Builds the visible tree bottom up and returns the pane that stands for this subtree: itself, a
// single pane left in it, or null when nothing in it is shown. It appends to visibleChildren_, so
// ClearVisible must have run first.
CSplitterPane* CSplitterPane::ComputeVisible() {
    if (children_.empty()) {
        if (!visible_) return nullptr;
        visibleParent_ = parent_;
        return this;
    }
    for (auto& c : children_) {
        CSplitterPane* shown = c->ComputeVisible();
        if (!shown) continue;
        // This arises when a split in between collapses: in columns(A, rows(B, columns(C, D)))
        // with B hidden, the rows give way to columns(C, D), and A, C and D become three panes of
        // one split.
        if (!shown->visibleChildren_.empty() && shown->rows_ == rows_) {
            // A split of the same direction adds its panes to this one.
            for (CSplitterPane* grandchild : shown->visibleChildren_) {
                grandchild->visibleParent_ = this;
                visibleChildren_.push_back(grandchild);
            }
            shown->visibleChildren_.clear();
            shown->visibleParent_ = nullptr;
        } else {
            visibleChildren_.push_back(shown);
        }
    }
    if (visibleChildren_.empty()) return nullptr;
    visible_ = true;
    CSplitterPane* end = this;
    // A split with one shown pane is no split on screen, so that pane takes its place. The split
    // keeps its true visible_ flag but no visible children.
    while (end->visibleChildren_.size() == 1) {
        CSplitterPane* only = end->visibleChildren_.front();
        end->visibleChildren_.clear();
        end = only;
    }
    // The standing pane hangs where this split would have, not under the split it replaced. For
    // the root this is null. A parent that merges or collapses in turn overwrites it.
    end->visibleParent_ = parent_;
    return end;
}

// Simplifies the owned tree for good, children first, so that a child's own collapse is done
// before its direction is compared with this one's. The visible links are stale afterwards, which
// CSplitterLayout::Normalize mends.
void CSplitterPane::Normalize(bool dropEmpty) {
    for (size_t i = 0; i < children_.size();) {
        CSplitterPane& child = *children_[i];
        child.Normalize(dropEmpty);
        if (dropEmpty && child.children_.empty() && child.name_.empty()) {
            children_.erase(children_.begin() + i);
        } else if (!child.children_.empty() && child.rows_ == rows_) {
            // The grandchildren are moved out first, since erasing the child destroys it and
            // whatever it still owns; the reference child must not be used after that.
            std::vector<std::unique_ptr<CSplitterPane>> moved = std::move(child.children_);
            for (auto& m : moved) m->parent_ = this;
            const size_t count = moved.size();
            children_.erase(children_.begin() + i);
            children_.insert(children_.begin() + i, std::make_move_iterator(moved.begin()),
                             std::make_move_iterator(moved.end()));
            // Skips the panes just moved in: they were normalized with the child, and none of
            // their splits has its direction.
            i += count;
        } else {
            ++i;
        }
    }
    if (children_.size() == 1) {
        std::unique_ptr<CSplitterPane> only = std::move(children_.front());
        children_.clear();
        // The pane becomes its only child but keeps its own address and parent_, so the root can
        // collapse too. The grandchildren then need their parent_ set to this pane.
        name_ = std::move(only->name_);
        rows_ = only->rows_;
        visible_ = only->visible_;
        cx_ = only->cx_;
        cy_ = only->cy_;
        children_ = std::move(only->children_);
        for (auto& c : children_) c->parent_ = this;
    }
}

// ---- layout -------------------------------------------------------------------

bool CSplitterLayout::IsViewVisible(std::string_view name) const {
    const CSplitterPane* pane = FindPane(name);
    return pane && pane->IsVisible();
}

void CSplitterLayout::Assign(const CSplitterLayout& other) {
    // Copying onto itself would clear the children before they were read.
    if (&other == this) return;
    root_.CopyFrom(other.root_);
    UpdateVisibleTree();
}

void CSplitterLayout::Clear() {
    root_.CopyFrom(CSplitterPane());
    UpdateVisibleTree();
}

// The two steps belong together: the first drops old links, which may point to destroyed panes,
// without following them. visibleRoot_ is null when no view is shown.
void CSplitterLayout::UpdateVisibleTree() {
    root_.ClearVisible();
    visibleRoot_ = root_.ComputeVisible();
}

namespace {

// Sets the pane's size and hands the change, not the whole size, down to its visible children.
// Negative sizes become 0. Rounding losses stay, and bars are not counted; FitPane settles both.
void ResizePane(CSplitterPane& pane, int32_t cx, int32_t cy) {
    cx = std::max(cx, 0);
    cy = std::max(cy, 0);
    const bool rows = pane.Rows();
    const int32_t delta = rows ? cy - pane.Cy() : cx - pane.Cx();
    pane.SetSize(cx, cy);
    const auto& shown = pane.VisibleChildren();
    if (shown.empty()) return;
    int32_t total = 0;
    for (const CSplitterPane* c : shown) total += c->SizeAlong(rows);
    const int32_t n = static_cast<int32_t>(shown.size());
    for (CSplitterPane* c : shown) {
        // Children of 100 and 300 with a delta of 40 become 110 and 330. When all are 0 there is
        // no proportion to follow, and each gets delta / n.
        const int32_t along = c->SizeAlong(rows) + (total != 0 ? ShareOf(c->SizeAlong(rows), delta, total) : delta / n);
        // Across the split a child spans the whole pane; a leaf loses its frame's two borders
        // there.
        const int32_t across = (rows ? cx : cy) - (c->IsLeaf() ? 2 * kPaneBorder : 0);
        if (rows)
            ResizePane(*c, across, along);
        else
            ResizePane(*c, along, across);
    }
}

int32_t FrameOf(const CSplitterPane& pane) { return pane.IsLeaf() ? 2 * kPaneBorder : 0; }

// Scales the windows not marked fixed to add up to target, in proportion to
// their sizes, with none below least: one that would drop below it stays at
// least and the others share the rest. Needs target >= least per window.
void ScaleKeepingLeast(std::vector<int32_t>& windows, std::vector<bool> fixed, int32_t target, int32_t least) {
    // Each further pass has fixed at least one more window, so the loop ends. With 100, 30 and
    // 270, target 200 and least 24, the 30 would fall to 15 and is fixed at 24; the next pass
    // shares 176 as 47 and 128, and the last takes the missing 1, giving 47, 24 and 129.
    for (;;) {
        int32_t sum = 0;
        int32_t count = 0;
        for (size_t i = 0; i < windows.size(); ++i)
            if (!fixed[i]) {
                sum += windows[i];
                ++count;
            }
        if (count == 0) return;
        bool clamped = false;
        for (size_t i = 0; i < windows.size(); ++i)
            if (!fixed[i] && (sum <= 0 || ShareOf(windows[i], target, sum) < least)) {
                windows[i] = least;
                fixed[i] = true;
                target -= least;
                clamped = true;
            }
        if (clamped) continue;
        int32_t remaining = target;
        size_t last = 0;
        for (size_t i = 0; i < windows.size(); ++i)
            if (!fixed[i]) {
                windows[i] = ShareOf(windows[i], target, sum);
                remaining -= windows[i];
                last = i;
            }
        // Makes the sum exact. last is a window not fixed, as count was above 0 and nothing was
        // clamped in this pass.
        windows[last] += remaining;
        return;
    }
}

// Makes the windows along the split fill it exactly, then does the same inside each child. It
// reads the pane's own size, so that must be set before the call.
void FitPane(CSplitterPane& pane) {
    const auto& shown = pane.VisibleChildren();
    if (shown.empty()) return;
    const bool rows = pane.Rows();
    const int32_t n = static_cast<int32_t>(shown.size());
    // Window sizes, frames included, share the pane less the gaps.
    const int32_t space = std::max(pane.SizeAlong(rows) - (n - 1) * kSplitterGap, 0);
    // least never exceeds the equal share, so that in a narrow pane all windows can still have it.
    const int32_t share = space / n;
    const int32_t least = std::min(kMinShownSize, share);
    std::vector<int32_t> windows;
    int32_t sum = 0;
    for (const CSplitterPane* c : shown) {
        windows.push_back(std::max(c->SizeAlong(rows), 0) + FrameOf(*c));
        sum += windows.back();
    }
    const auto isStarved = [least](int32_t w) { return w < least; };
    if (std::none_of(windows.begin(), windows.end(), isStarved)) {
        // What the sizes miss or exceed goes to every pane in equal parts,
        // the rounding rest to the last.
        const int32_t surplus = space - sum;
        // With a space of 400 and a sum of 390 in three panes, each gains 3 and the last one 1
        // more. A negative surplus shrinks them the same way, which can leave some below least for
        // the next step.
        for (int32_t& w : windows) w = std::max(w + surplus / n, 0);
        windows.back() = std::max(windows.back() + surplus % n, 0);
    }
    // Panes still too small take their equal share from the others, in
    // proportion to their sizes, but none of those goes below the least it
    // had; when they cannot spare it, all share equally.
    std::vector<bool> starved;
    int32_t starvedCount = 0;
    for (const int32_t w : windows) {
        starved.push_back(isStarved(w));
        starvedCount += starved.back() ? 1 : 0;
    }
    if (starvedCount > 0) {
        // Windows of 0, 200 and 200 in a space of 400, the first starved: it gets the share of
        // 133, and the other two scale to 267 as 133 and 134.
        const int32_t donorTarget = space - starvedCount * share;
        const bool fromDonors = starvedCount < n && donorTarget >= (n - starvedCount) * least;
        for (int32_t i = 0; i < n; ++i)
            if (!fromDonors || starved[size_t(i)]) windows[size_t(i)] = share;
        if (fromDonors)
            ScaleKeepingLeast(windows, starved, donorTarget, least);
        else
            windows.back() += space - n * share;
    }
    // Goes back from window sizes to pane sizes. ResizePane first scales what is inside the child,
    // so FitPane then finds its new size and has only the rest to correct.
    for (int32_t i = 0; i < n; ++i) {
        CSplitterPane& c = *shown[size_t(i)];
        const int32_t along = windows[size_t(i)] - FrameOf(c);
        const int32_t across = (rows ? pane.Cx() : pane.Cy()) - FrameOf(c);
        if (rows)
            ResizePane(c, across, along);
        else
            ResizePane(c, along, across);
        FitPane(c);
    }
}

// The first pane of the subtree (in pre-order) that stands in the visible tree.
template <class StandsFn>
CSplitterPane* FirstStanding(CSplitterPane& pane, const StandsFn& stands) {
    for (size_t i = 0; i < pane.ChildCount(); ++i) {
        CSplitterPane& c = pane.Child(i);
        if (stands(c)) return &c;
        if (CSplitterPane* found = FirstStanding(c, stands)) return found;
    }
    return nullptr;
}

}  // namespace

// Scales proportionally only; the sizes need not add up with the gaps, unlike after GiveRoom.
void CSplitterLayout::Resize(int32_t cx, int32_t cy) {
    if (visibleRoot_) ResizePane(*visibleRoot_, cx, cy);
}

// The scaling comes first so that the panes keep their proportions and FitPane has to correct only
// what is left.
void CSplitterLayout::GiveRoom(int32_t cx, int32_t cy) {
    if (!visibleRoot_) return;
    ResizePane(*visibleRoot_, cx, cy);
    FitPane(*visibleRoot_);
}

// Shows or hides one leaf; a split's flag is derived and cannot be set here. With redistribute the
// neighbours in the same split give or take the room. A hidden pane keeps its size and asks for
// that much when shown again.
void CSplitterLayout::SetVisible(CSplitterPane& pane, bool visible, bool redistribute) {
    if (!pane.IsLeaf() || pane.visible_ == visible) return;
    // A split collapsed to its one shown pane has no size of its own: shown
    // again, it takes the place that pane had.
    std::vector<std::pair<CSplitterPane*, CSplitterPane*>> standIns;
    if (visible && redistribute) {
        const auto stands = [this](const CSplitterPane& p) { return Stands(p); };
        for (CSplitterPane* a = pane.parent_; a; a = a->parent_)
            if (!Stands(*a))
                if (CSplitterPane* s = FirstStanding(*a, stands)) standIns.emplace_back(a, s);
    }
    // When showing, the visible tree is rebuilt at once so that the pane is among its parent's
    // visible children; when hiding, only at the end, while the pane is still needed there.
    pane.visible_ = visible;
    if (visible) {
        UpdateVisibleTree();
        for (const auto& [split, standIn] : standIns) {
            if (!Stands(*split) || (standIn->cx_ <= 0 && standIn->cy_ <= 0)) continue;
            // Its place along the split it stands in; across, that split's span.
            int32_t cx = standIn->cx_ + FrameOf(*standIn);
            int32_t cy = standIn->cy_ + FrameOf(*standIn);
            if (const CSplitterPane* outer = split->visibleParent_) (outer->rows_ ? cx : cy) = outer->rows_ ? outer->cx_ : outer->cy_;
            // Sets the split alone; its children are not scaled here.
            split->SetSize(cx, cy);
        }
    }
    CSplitterPane* parent = pane.parent_;
    // Sizes move only inside a split the parent still stands for; one merged
    // into its own parent or collapsed to a single pane keeps them.
    if (redistribute && parent && pane.visibleParent_ == parent) {
        // Until the final update a pane being hidden is still in this list, and one being shown
        // already is, so both cases leave it out in the same way.
        const auto& shown = parent->visibleChildren_;
        if (std::find(shown.begin(), shown.end(), &pane) != shown.end()) {
            const bool rows = parent->rows_;
            // The pane takes its bar along. If pane and bar make 100, hiding turns neighbours of
            // 100 and 300 into 125 and 375, and showing it again turns them back into 100 and 300.
            int32_t d = pane.SizeAlong(rows) + kSplitterBar;
            if (visible) d = -d;
            std::vector<CSplitterPane*> others;
            int32_t sum = 0;
            for (CSplitterPane* c : shown)
                if (c != &pane) {
                    others.push_back(c);
                    sum += c->SizeAlong(rows);
                }
            // The last neighbour gets what the others leave, so the rounding is not lost.
            int32_t remaining = sum + d;
            const int32_t n = static_cast<int32_t>(shown.size());
            for (size_t i = 0; i < others.size(); ++i) {
                CSplitterPane& c = *others[i];
                const int32_t size = c.SizeAlong(rows);
                const int32_t along =
                    i + 1 == others.size() ? remaining : size + (sum != 0 ? ShareOf(size, d, sum) : d / n);
                remaining -= along;
                if (rows)
                    ResizePane(c, c.Cx(), along);
                else
                    ResizePane(c, along, c.Cy());
            }
        }
    }
    if (!visible) UpdateVisibleTree();
}

// The new pane splits the other way from its parent. An index past the end appends. The returned
// reference outlives later insertions, as the panes are held by pointer.
CSplitterPane& CSplitterLayout::AddPane(CSplitterPane& parent, size_t index) {
    auto pane = std::make_unique<CSplitterPane>();
    pane->parent_ = &parent;
    pane->rows_ = !parent.rows_;
    CSplitterPane& added = *pane;
    index = std::min(index, parent.children_.size());
    parent.children_.insert(parent.children_.begin() + index, std::move(pane));
    UpdateVisibleTree();
    return added;
}

CSplitterPane& CSplitterLayout::AddView(CSplitterPane& parent, std::string name, size_t index, bool visible) {
    CSplitterPane& leaf = AddPane(parent, index);
    leaf.name_ = std::move(name);
    leaf.rows_ = false;
    if (visible) SetVisible(leaf, true, false);
    return leaf;
}

// The root cannot be removed. The pane and all below it are destroyed, so the caller's reference
// is dead on return, and the neighbours' sizes are not changed.
void CSplitterLayout::RemovePane(CSplitterPane& pane) {
    CSplitterPane* parent = pane.parent_;
    if (!parent) return;
    SetVisible(pane, false, false);
    parent->children_.erase(parent->children_.begin() + pane.IndexInParent());
    // The visible tree may still point to the destroyed pane until this has run.
    UpdateVisibleTree();
}

void CSplitterLayout::Normalize(bool dropEmpty) {
    root_.Normalize(dropEmpty);
    UpdateVisibleTree();
}

// ---- stored form --------------------------------------------------------------

void CSplitterLayout::StorePane(ArchiveWriter& out, const CSplitterPane& pane) const {
    out.WriteString(pane.name_);
    out.WriteI32(pane.cx_);
    out.WriteI32(pane.cy_);
    out.WriteU8(pane.rows_ ? 1 : 0);
    // Stored the other way round: 0 means visible. LoadPane must read the fields in this same
    // order.
    out.WriteU8(pane.visible_ ? 0 : 1);
    out.WriteU32(static_cast<uint32_t>(pane.children_.size()));
    for (const auto& c : pane.children_) StorePane(out, *c);
}

// Reads a pane and its subtree in the order StorePane wrote them. panes counts over the whole
// tree, depth along one branch. On false or an ArchiveError the tree is left half read, and
// Serialize clears it.
bool CSplitterLayout::LoadPane(ArchiveReader& in, CSplitterPane& pane, int depth, int& panes) {
    if (depth > kMaxDepth || ++panes > kMaxPanes) return false;
    pane.name_ = in.ReadString();
    pane.cx_ = in.ReadI32();
    pane.cy_ = in.ReadI32();
    if (pane.cx_ < 0 || pane.cx_ > kMaxSize || pane.cy_ < 0 || pane.cy_ > kMaxSize) return false;
    pane.rows_ = in.ReadU8() != 0;
    pane.visible_ = in.ReadU8() == 0;
    const uint32_t count = in.ReadU32();
    // Tested before any child is made, so a damaged count cannot start a long loop: with 100 bytes
    // left and at least 15 a pane, no more than 6 children are accepted.
    if (count > uint32_t(kMaxPanes - panes) || count > in.Remaining() / kMinStoredPane) return false;
    for (uint32_t i = 0; i < count; ++i) {
        auto child = std::make_unique<CSplitterPane>();
        child->parent_ = &pane;
        CSplitterPane& added = *child;
        pane.children_.push_back(std::move(child));
        if (!LoadPane(in, added, depth + 1, panes)) return false;
    }
    return true;
}

bool CSplitterLayout::Serialize(Archive& ar) {
    if (ar.IsStoring()) {
        ArchiveWriter& out = ar.Writer();
        out.WriteU8(kStoredVersion);
        StorePane(out, root_);
        return true;
    }
    // The former layout is gone from here on: a failed load leaves an empty layout, not the old
    // one.
    Clear();
    bool ok = false;
    try {
        ArchiveReader& in = ar.Reader();
        int panes = 0;
        // Another version ends the test before any pane is read.
        ok = in.ReadU8() == kStoredVersion && LoadPane(in, root_, 1, panes);
    } catch (const ArchiveError&) {
        ok = false;
    }
    UpdateVisibleTree();
    if (!ok || !root_.IsValid()) {
        Clear();
        return false;
    }
    return true;
}

std::string CSplitterLayout::Store() const {
    ArchiveWriter out;
    Archive ar(out);
    // The storing branch of Serialize only reads the tree, which is what makes the cast sound.
    const_cast<CSplitterLayout*>(this)->Serialize(ar);
    return out.Take();
}

bool CSplitterLayout::Load(std::string_view bytes) {
    ArchiveReader in(bytes);
    Archive ar(in);
    return Serialize(ar);
}

namespace {

// Writes one line a pane, two spaces deeper for each level; a split shows - for rows and | for
// columns. Names are cut at 100 characters so that the sizes still fit in the line.
void DumpPane(const CSplitterPane& pane, int depth, std::string& text) {
    char line[160];
    const int indent = 2 * depth;
    if (pane.IsLeaf())
        snprintf(line, sizeof line, "%*s%.100s %d %" PRId32 "x%" PRId32 "\n", indent, "", pane.GetName().c_str(),
                 pane.IsVisible() ? 1 : 0, pane.Cx(), pane.Cy());
    else
        snprintf(line, sizeof line, "%*sSplit %s %d %" PRId32 "x%" PRId32 "\n", indent, "", pane.Rows() ? "-" : "|",
                 pane.IsVisible() ? 1 : 0, pane.Cx(), pane.Cy());
    text += line;
    for (size_t i = 0; i < pane.ChildCount(); ++i) DumpPane(pane.Child(i), depth + 1, text);
}

// Walks the owned tree, so the order is that of the leaves in the layout and does not shift when
// splits merge or collapse on screen.
void CollectShownViews(const CSplitterPane& pane, std::vector<const CSplitterPane*>& views) {
    if (pane.IsLeaf()) {
        if (pane.IsVisible()) views.push_back(&pane);
        return;
    }
    for (size_t i = 0; i < pane.ChildCount(); ++i) CollectShownViews(pane.Child(i), views);
}

}  // namespace

std::string CSplitterLayout::DumpText() const {
    std::string text;
    DumpPane(root_, 0, text);
    return text;
}

void CSplitterLayout::DebugDump() const {
    if (IsConsoleOpen()) ConsoleTrace("%s", DumpText().c_str());
}

// Takes the stored layout only if it reads, names no view outside known and holds every required
// one; otherwise the fallback is copied.
CSplitterLayout LoadSplitterLayout(std::string_view bytes, const std::set<std::string>& known,
                                   const std::vector<std::string>& required, const CSplitterLayout& fallback,
                                   bool* refused) {
    CSplitterLayout layout;
    // Refused until proven usable. Having no stored bytes is not a refusal, so the caller may
    // still save a layout later.
    if (refused) *refused = !bytes.empty();
    if (!bytes.empty() && layout.Load(bytes)) {
        const std::set<std::string> names = layout.Root().GetViewNames();
        // std::includes needs both ranges sorted, which the sets are.
        const bool usable = std::includes(known.begin(), known.end(), names.begin(), names.end()) &&
                            std::all_of(required.begin(), required.end(),
                                        [&](const std::string& name) { return names.count(name) != 0; });
        if (usable) {
            if (refused) *refused = false;
            // A required view stored as hidden is shown again, without moving sizes. FindPane
            // cannot give null here, since usable has found every required name.
            for (const std::string& name : required) layout.SetVisible(*layout.FindPane(name), true, false);
        } else {
            layout.Clear();
        }
    }
    if (layout.IsEmpty()) layout.Assign(fallback);
    return layout;
}

std::string NextViewInRing(const CSplitterLayout& layout, std::string_view current, bool forward) {
    std::vector<const CSplitterPane*> ring;
    CollectShownViews(layout.Root(), ring);
    const int n = static_cast<int>(ring.size());
    if (n == 0) return {};
    int k = -1;
    for (int i = 0; i < n; ++i)
        if (ring[i]->GetName() == current) k = i;
    // With three views, forward from the last gives 3 % 3 = 0, and back from the first (0 + 2) % 3
    // = 2. When current is not shown, forward starts at the first view.
    const int next = forward ? (k + 1) % n : (k + n - 1) % n;
    return ring[next]->GetName();
}
