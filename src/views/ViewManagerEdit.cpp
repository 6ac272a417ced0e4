/*
 * Edits a private copy of a splitter layout for a preview in which every leaf is a box. Geometry
 * turns the tree into rectangles, LeafAt finds the leaf under a point, Menu lists what can be done
 * with it and Apply carries out the chosen command and tidies the tree. Empty leaves are allowed
 * while editing, but CanAccept refuses a layout that still has one.
 */
#include "views/ViewManagerEdit.h"

#include "foundation/text/StringEx.h"
#include "views/ViewTable.h"

namespace {

constexpr unsigned kStrEmpty = 64587;  // "(Empty)"
constexpr unsigned kStrSplitRows = 64552, kStrSplitColumns = 64553, kStrDelete = 61226;

// Walks the tree depth-first, giving children equal shares whatever their stored sizes. Each child
// adds a frame, and each leaf a box inside its frame.
void Collect(const CSplitterPane& pane, PreviewRect rect, std::vector<PreviewRect>& frames,
             std::vector<ViewManagerEdit::Box>& boxes) {
    if (pane.IsLeaf()) {
        boxes.push_back({&pane, rect});
        return;
    }
    const int n = int(pane.ChildCount());
    for (int c = 0; c < n; ++c) {
        PreviewRect part = rect;
        if (pane.Rows()) {
            // Multiplying before dividing makes neighbours share an edge and the last one end at
            // the parent's: height 100 in three parts gives edges 0, 33, 66 and 100.
            part.top = rect.top + rect.Height() * c / n;
            part.bottom = rect.top + rect.Height() * (c + 1) / n;
        } else {
            part.left = rect.left + rect.Width() * c / n;
            part.right = rect.left + rect.Width() * (c + 1) / n;
        }
        frames.push_back(part);
        Collect(pane.Child(size_t(c)), part.Shrunk(1), frames, boxes);
    }
}

}  // namespace

ViewManagerEdit::ViewManagerEdit(const CSplitterLayout& current, const CSplitterLayout& defaults)
    : layout_(current), defaults_(defaults) {}

void ViewManagerEdit::Geometry(PreviewRect client, std::vector<PreviewRect>& frames, std::vector<Box>& boxes) const {
    frames.push_back(client);
    Collect(layout_.Root(), client.Shrunk(1), frames, boxes);
}

std::vector<ViewManagerEdit::Box> ViewManagerEdit::Boxes(PreviewRect client) const {
    std::vector<PreviewRect> frames;
    std::vector<Box> boxes;
    Geometry(client, frames, boxes);
    return boxes;
}

const CSplitterPane* ViewManagerEdit::LeafAt(PreviewRect client, int x, int y) const {
    for (const Box& box : Boxes(client))
        if (box.rect.Contains(x, y)) return box.leaf;
    return nullptr;
}

std::string ViewManagerEdit::Label(const CSplitterPane& leaf) {
    // An unnamed leaf and a view without a title both show the empty label.
    std::string title = leaf.GetName().empty() ? std::string() : GetViewTitle(leaf.GetName());
    return title.empty() ? CStringEx::LoadTranslated(kStrEmpty) : title;
}

std::vector<std::string> ViewManagerEdit::FreeViewNames() const {
    const std::set<std::string> used = layout_.Root().GetViewNames();
    std::vector<std::string> free;
    for (const std::string& name : GetViewClassNames())
        if (!used.count(name)) free.push_back(name);
    return free;
}

std::vector<ViewManagerEdit::MenuItem> ViewManagerEdit::Menu(const CSplitterPane& leaf) const {
    std::vector<MenuItem> menu = {{kSplitRows, CStringEx::LoadTranslated(kStrSplitRows)},
                                  {kSplitColumns, CStringEx::LoadTranslated(kStrSplitColumns)}};
    // The root has no parent and cannot be removed, so it gets no delete entry.
    if (leaf.Parent()) menu.push_back({kDelete, CStringEx::LoadTranslated(kStrDelete)});
    menu.push_back({0, {}});
    menu.push_back({kAssignNone, CStringEx::LoadTranslated(kStrEmpty)});
    const std::vector<std::string> free = FreeViewNames();
    // The command carries only a position in the free list. Apply builds that list anew, so the
    // layout must not change between Menu and Apply.
    for (size_t i = 0; i < free.size(); ++i) menu.push_back({AssignCommand(int(i)), GetViewTitle(free[i])});
    return menu;
}

void ViewManagerEdit::Apply(const CSplitterPane& constLeaf, int command) {
    // The leaf is one of ours: the preview hands out const pointers only.
    auto& leaf = const_cast<CSplitterPane&>(constLeaf);
    switch (command & 0xFF) {
        case kSplitRows:
        case kSplitColumns: Split(leaf, (command & 0xFF) == kSplitRows); break;
        case kDelete: layout_.RemovePane(leaf); break;
        case kAssign: {
            // The low byte selects the action and the next byte the view: index 2 is 0x200 plus
            // kAssign. An index past the free list leaves the layout as it was.
            const int index = (command >> 8) & 0xFF;
            const std::vector<std::string> free = FreeViewNames();
            if (index == kNoView)
                leaf.SetName({});
            else if (size_t(index) < free.size())
                leaf.SetName(free[size_t(index)]);
            else
                return;
            break;
        }
        default: return;
    }
    // False keeps the empty leaves a split has just made. Deleting one of two siblings leaves a
    // single child, which takes its parent's place here.
    layout_.Normalize(false);
}

void ViewManagerEdit::Split(CSplitterPane& leaf, bool rows) {
    // Splitting gives up the leaf's view, which becomes free to assign again; the root also must
    // lose its name because it turns into an inner pane.
    leaf.SetName({});
    CSplitterPane* parent = leaf.Parent();
    if (!parent) {
        // The direction can change only while there are no children, so it is set before the views
        // are added.
        leaf.SetSplitDirection(rows);
        layout_.AddView(leaf, {}, 0, true);
        layout_.AddView(leaf, {}, 1, true);
    } else if (parent->Rows() == rows) {
        // The parent already splits this way, so a new sibling before the leaf is enough; a nested
        // split would only be merged again.
        layout_.AddView(*parent, {}, size_t(leaf.IndexInParent()), true);
    } else {
        // The position is read first because RemovePane destroys leaf.
        const auto index = size_t(leaf.IndexInParent());
        layout_.RemovePane(leaf);
        // AddPane splits the other way than parent, which in this branch is the direction asked
        // for.
        CSplitterPane& inner = layout_.AddPane(*parent, index);
        layout_.AddView(inner, {}, 0, true);
        layout_.AddView(inner, {}, 1, true);
    }
}

bool ViewManagerEdit::CanAccept() const {
    // An unnamed pane needs at least two children to be valid, so any box still empty fails here.
    if (!layout_.Root().IsValid()) return false;
    // Without these the user could not reach them again.
    const std::set<std::string> used = layout_.Root().GetViewNames();
    for (const std::string& name : GetViewClassNames())
        if (!CanHideView(name) && !used.count(name)) return false;
    return true;
}
