#pragma once
// The main window's layout without widgets: a tree of panes whose leaves name
// views and whose inner panes split their space into rows or columns. The
// windows are built from the visible tree, in which hidden leaves are left
// out, a split inside a split of the same direction is merged into it and a
// chain of single children collapses to its end, so rows[A, columns[B hidden,
// rows[C, D]]] shows as the three rows A, C, D.
//
// Sizes are pixels of the views themselves: every view sits in a pane frame
// of kPaneBorder pixels per side, a nested split fills its frame, and
// neighbours are kSplitterGap apart, so one bar between two views takes
// kSplitterBar pixels.
//
// Structure and visibility change only through the layout, which keeps the
// visible tree up to date after every change.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class Archive;
class ArchiveReader;
class ArchiveWriter;

namespace splitter {
constexpr int kSplitterGap = 3;
constexpr int kPaneBorder = 2;
constexpr int kSplitterBar = kSplitterGap + 2 * kPaneBorder;
// A shown pane narrower than this (with its frame) along its split is given
// room when the windows are built: a view never shown has size 0.
constexpr int kMinShownSize = 48;

// Bounds of a stored layout: anything beyond them is refused when loading.
constexpr int kMaxDepth = 16;  // levels, the root counting as one
constexpr int kMaxPanes = 64;
constexpr int32_t kMaxSize = 100000;

constexpr uint8_t kStoredVersion = 2;
}  // namespace splitter

class CSplitterPane {
public:
    CSplitterPane() = default;
    CSplitterPane(const CSplitterPane&) = delete;
    CSplitterPane& operator=(const CSplitterPane&) = delete;

    // The view class name of a leaf; empty for an inner pane (and for a leaf
    // that holds no view yet, while a layout is being edited).
    const std::string& GetName() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    int32_t Cx() const { return cx_; }
    int32_t Cy() const { return cy_; }
    void SetSize(int32_t cx, int32_t cy) {
        cx_ = cx;
        cy_ = cy;
    }
    // The size along this pane's parent's split: heights in rows.
    int32_t SizeAlong(bool rows) const { return rows ? cy_ : cx_; }
    // Children stacked top to bottom (rows) or side by side (columns).
    bool Rows() const { return rows_; }
    // Changes the direction only while the pane has no children.
    void SetSplitDirection(bool rows);
    // A leaf's own choice; an inner pane is visible while a descendant is.
    bool IsVisible() const { return visible_; }
    bool IsLeaf() const { return children_.empty(); }

    CSplitterPane* Parent() const { return parent_; }
    size_t ChildCount() const { return children_.size(); }
    CSplitterPane& Child(size_t i) const { return *children_[i]; }
    // Position among the parent's children, -1 for the root.
    int IndexInParent() const;

    // In the visible tree: the pane this one is shown in, and the panes
    // shown in this one (empty for a leaf and for a pane merged or collapsed
    // away).
    CSplitterPane* VisibleParent() const { return visibleParent_; }
    const std::vector<CSplitterPane*>& VisibleChildren() const { return visibleChildren_; }

    // This pane, else its children from the last to the first, depth-first.
    CSplitterPane* FindPane(std::string_view name);
    // A named pane has no children, an unnamed one at least two, and no view
    // is named twice in the subtree.
    bool IsValid() const;
    // The leaf names of the subtree.
    std::set<std::string> GetViewNames() const;

private:
    friend class CSplitterLayout;

    bool CheckTree(std::set<std::string>& seen) const;
    void CopyFrom(const CSplitterPane& other);
    CSplitterPane* ComputeVisible();
    void ClearVisible();
    void Normalize(bool dropEmpty);

    std::string name_;
    int32_t cx_ = 0;
    int32_t cy_ = 0;
    bool rows_ = false;
    bool visible_ = false;
    CSplitterPane* parent_ = nullptr;
    std::vector<std::unique_ptr<CSplitterPane>> children_;
    CSplitterPane* visibleParent_ = nullptr;
    std::vector<CSplitterPane*> visibleChildren_;
};

class CSplitterLayout {
public:
    CSplitterLayout() = default;
    CSplitterLayout(const CSplitterLayout& other) { Assign(other); }
    CSplitterLayout& operator=(const CSplitterLayout& other) {
        Assign(other);
        return *this;
    }

    CSplitterPane& Root() { return root_; }
    const CSplitterPane& Root() const { return root_; }
    // The root of the visible tree; null when no view is shown.
    CSplitterPane* VisibleRoot() const { return visibleRoot_; }
    // Neither children nor a name.
    bool IsEmpty() const { return root_.IsLeaf() && root_.GetName().empty(); }
    CSplitterPane* FindPane(std::string_view name) { return root_.FindPane(name); }
    const CSplitterPane* FindPane(std::string_view name) const { return const_cast<CSplitterPane&>(root_).FindPane(name); }
    // The visible flag of the named pane; false when there is none.
    bool IsViewVisible(std::string_view name) const;

    // A deep copy of other, visible tree included.
    void Assign(const CSplitterLayout& other);
    // Back to an empty root.
    void Clear();
    void UpdateVisibleTree();

    // Gives the visible tree the size (cx, cy): each split shares the change
    // among its shown children in proportion to their sizes (equally while
    // they are all 0); across the split a child takes the whole span, a
    // view that less its frame.
    void Resize(int32_t cx, int32_t cy);
    // Shows or hides one leaf. With redistribute, a hidden view's size plus
    // one bar goes to its shown siblings in proportion to their sizes, and a
    // view shown again takes that much back from them. A split that stood
    // collapsed to its one shown pane and comes back (with redistribute) takes
    // that pane's size.
    void SetVisible(CSplitterPane& pane, bool visible, bool redistribute);
    // Resize (cx, cy), then room for every shown pane: in each split, a pane
    // below kMinShownSize (or its equal share, when smaller) gets the equal
    // share, taken from its neighbours in proportion to their sizes.
    void GiveRoom(int32_t cx, int32_t cy);

    // Editing (the view manager): a new inner pane splitting the other way
    // than parent, or a new leaf, at index (clamped to the children).
    CSplitterPane& AddPane(CSplitterPane& parent, size_t index);
    CSplitterPane& AddView(CSplitterPane& parent, std::string name, size_t index, bool visible);
    // Deletes the pane with its subtree; the root stays.
    void RemovePane(CSplitterPane& pane);
    // Tidies the tree: a split inside a split of the same direction merges
    // into it, a pane with one child takes that child's place, and with
    // dropEmpty a leaf that names no view goes.
    void Normalize(bool dropEmpty);

    // Stored form: version byte 2, then the panes in pre-order (name, cx, cy,
    // rows flag, hidden flag, child count). Loading answers false, the
    // layout left empty, for another version, a cut or invalid tree, or one
    // beyond the splitter:: bounds; it throws nothing.
    bool Serialize(Archive& ar);
    std::string Store() const;
    bool Load(std::string_view bytes);

    // One line per pane in pre-order, two spaces per level: "<name> <visible>
    // <cx>x<cy>" for a leaf, "Split <-|> <visible> <cx>x<cy>" for a split.
    std::string DumpText() const;
    // DumpText on the debug console.
    void DebugDump() const;

private:
    // The pane has a place of its own in the visible tree.
    bool Stands(const CSplitterPane& pane) const { return &pane == visibleRoot_ || pane.visibleParent_; }
    void StorePane(ArchiveWriter& out, const CSplitterPane& pane) const;
    bool LoadPane(ArchiveReader& in, CSplitterPane& pane, int depth, int& panes);

    CSplitterPane root_;
    CSplitterPane* visibleRoot_ = nullptr;
};

// The layout a stored value gives at start: the stored one when it loads,
// names only known views, and holds every one of required (the views that
// cannot be hidden, which are then shown); else fallback. refused, when
// given, tells whether a stored value was there but not taken.
CSplitterLayout LoadSplitterLayout(std::string_view bytes, const std::set<std::string>& known,
                                   const std::vector<std::string>& required, const CSplitterLayout& fallback,
                                   bool* refused = nullptr);

// The shown views in pre-order form a ring: the view after current (forward)
// or before it. A current view not in the ring counts as position -1, so
// forward gives the first view and backward the one before the last.
// Empty when no view is shown.
std::string NextViewInRing(const CSplitterLayout& layout, std::string_view current, bool forward);
