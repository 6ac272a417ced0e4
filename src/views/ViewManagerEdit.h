#pragma once
// The view manager's editing without widgets: the preview's boxes (every
// child of a split gets an equal share, whatever its stored size, hidden
// views included), the menu of a box and what its commands do to the layout.
#include <string>
#include <vector>

#include "views/SplitterLayout.h"

// A rectangle whose right and bottom edges lie outside it.
struct PreviewRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    PreviewRect Shrunk(int by) const { return {left + by, top + by, right - by, bottom - by}; }
    bool operator==(const PreviewRect&) const = default;
};

class ViewManagerEdit {
public:
    // The menu's commands: the low byte is the action, for kAssign the next
    // byte the index into FreeViewNames (kNoView: none).
    enum Action { kSplitRows = 1, kSplitColumns = 2, kDelete = 3, kAssign = 4 };
    static constexpr int kNoView = 0xFF;
    static constexpr int kAssignNone = kNoView << 8 | kAssign;
    static constexpr int AssignCommand(int index) { return index << 8 | kAssign; }

    // A leaf of the layout with the area it is drawn in.
    struct Box {
        const CSplitterPane* leaf;
        PreviewRect rect;
    };
    // Command 0 is a separator.
    struct MenuItem {
        int command;
        std::string text;
    };

    ViewManagerEdit(const CSplitterLayout& current, const CSplitterLayout& defaults);

    const CSplitterLayout& Layout() const { return layout_; }
    // The frames drawn (the client's border first, then one around every
    // child's share) and the leaves inside them, in pre-order.
    void Geometry(PreviewRect client, std::vector<PreviewRect>& frames, std::vector<Box>& boxes) const;
    std::vector<Box> Boxes(PreviewRect client) const;
    // The leaf under a point; null when none.
    const CSplitterPane* LeafAt(PreviewRect client, int x, int y) const;
    // The translated view title, "(Empty)" for a leaf without a view.
    static std::string Label(const CSplitterPane& leaf);

    // The class names of the views not in the layout, in byte order.
    std::vector<std::string> FreeViewNames() const;
    std::vector<MenuItem> Menu(const CSplitterPane& leaf) const;
    // Applies a menu command to a leaf of Layout(); 0 (a dismissed menu) and
    // unknown commands change nothing. Pointers to panes may then be stale.
    void Apply(const CSplitterPane& leaf, int command);
    // The default layout again.
    void Reset() { layout_.Assign(defaults_); }

    // Every box holds a view, every split two panes or more, and the views
    // that cannot be hidden are all placed.
    bool CanAccept() const;

private:
    void Split(CSplitterPane& leaf, bool rows);

    CSplitterLayout layout_;
    CSplitterLayout defaults_;
};
