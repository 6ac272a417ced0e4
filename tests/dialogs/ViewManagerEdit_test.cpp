// The view manager's editing without widgets: the preview's boxes, the menu
// of a box, and the layouts its commands give.
#include "views/ViewManagerEdit.h"

#include <gtest/gtest.h>

#include "foundation/text/Translator.h"
#include "views/ViewTable.h"

namespace {

using Edit = ViewManagerEdit;

// "rows[A,cols[B-,_]]": "_" a leaf without a view, "-" a hidden leaf.
std::string Tree(const CSplitterPane& pane) {
    // A leaf prints its view name or "_", then "-" when hidden, so one string comparison covers
    // nesting, order, views and visibility together.
    if (pane.IsLeaf()) return (pane.GetName().empty() ? "_" : pane.GetName()) + (pane.IsVisible() ? "" : "-");
    std::string text = pane.Rows() ? "rows[" : "cols[";
    for (size_t i = 0; i < pane.ChildCount(); ++i) text += (i ? "," : "") + Tree(pane.Child(i));
    return text + "]";
}

// The four numbers are edges: left, top, right, bottom. A height of 200 leaves 198 inside a
// one-pixel border, which three rows divide evenly, so the expected boxes need no rounding.
const PreviewRect kClient{0, 0, 248, 200};

class ViewManagerEditTest : public ::testing::Test {
protected:
    ViewManagerEditTest() { translator.LoadLanguage(CTranslator::kDefaultLanguage); }

    // The leaf of a view, else the i-th leaf in pre-order.
    static const CSplitterPane& Leaf(const Edit& edit, std::string_view name, size_t i = 0) {
        // The vector is local, but box.leaf points at a pane of the edit's own layout, so the
        // returned reference outlives the vector. Look the leaf up again after a command, since
        // Apply can replace panes.
        const std::vector<Edit::Box> boxes = edit.Boxes(kClient);
        for (const Edit::Box& box : boxes)
            if (!name.empty() && box.leaf->GetName() == name) return *box.leaf;
        // A name that no box holds also ends here and gives box i, the first by default. An index
        // past the last box throws from at().
        return *boxes.at(i).leaf;
    }
    static std::vector<std::string> Labels(const Edit& edit) {
        std::vector<std::string> labels;
        for (const Edit::Box& box : edit.Boxes(kClient)) labels.push_back(Edit::Label(*box.leaf));
        return labels;
    }
    // The root is itself the leaf here, so there is no parent pane: the special case for deleting
    // and for the first split.
    static CSplitterLayout Single(const char* name) {
        CSplitterLayout layout;
        layout.Root().SetName(name);
        layout.SetVisible(layout.Root(), true, false);
        return layout;
    }

    // Declared before scoped, which takes a reference to it, so it is built first and destroyed
    // last.
    CTranslator translator;
    ScopedTranslator scoped{translator};
};

TEST_F(ViewManagerEditTest, DefaultLayoutBoxesAndMenu) {
    // The first argument is the layout to edit, the second the one that Reset restores.
    const Edit edit(DefaultViewLayout(), DefaultViewLayout());
    // Hidden views are boxes like shown ones.
    EXPECT_EQ(Labels(edit), (std::vector<std::string>{"Server List", GetViewTitle(views::kServerDetailsView),
                                                      GetViewTitle(views::kBuddyListView),
                                                      GetViewTitle(views::kPlayerListView),
                                                      GetViewTitle(views::kRulesListView),
                                                      GetViewTitle(views::kRconSectionView)}));
    EXPECT_TRUE(edit.CanAccept());

    // There are seven views and the default layout places six, hidden ones included, so the filter
    // view is the one free view offered. The item with command 0 and no text separates the box
    // commands from the view choices.
    const std::vector<Edit::MenuItem> menu = edit.Menu(Leaf(edit, views::kServerListView));
    std::vector<std::pair<int, std::string>> items;
    for (const auto& item : menu) items.emplace_back(item.command, item.text);
    EXPECT_EQ(items, (std::vector<std::pair<int, std::string>>{{1, "Split horizontal"},
                                                               {2, "Split vertical"},
                                                               {3, "Delete"},
                                                               {0, ""},
                                                               {0xFF04, "(Empty)"},
                                                               {4, "Server List Filter"}}));
}

TEST_F(ViewManagerEditTest, EqualSharesWithOnePixelFramesWhateverTheStoredSizes) {
    CSplitterLayout layout = DefaultViewLayout();
    // Uneven stored sizes must not reach the preview, which divides each pane equally among its
    // children.
    layout.Resize(900, 300);
    const Edit edit(layout, layout);
    std::vector<PreviewRect> frames;
    std::vector<Edit::Box> boxes;
    edit.Geometry(kClient, frames, boxes);
    ASSERT_EQ(boxes.size(), 6u);
    EXPECT_EQ(frames.front(), kClient);
    // Three rows of 198 / 3 inside the border; the lower middle row in two
    // columns of two rows each.
    EXPECT_EQ(boxes[0].rect, (PreviewRect{2, 2, 246, 66}));
    // The middle row spans y 67 to 133. Its columns pane takes one pixel of frame, giving 2..246
    // by 68..132, and halves the width at 124. The left rows pane takes another, giving 3..123 by
    // 69..131, and halves the height at 100. The leaf's own frame then leaves 4..122 by 70..99.
    EXPECT_EQ(boxes[1].rect, (PreviewRect{4, 70, 122, 99}));
    EXPECT_EQ(boxes[2].rect, (PreviewRect{4, 101, 122, 130}));
    EXPECT_EQ(boxes[3].rect, (PreviewRect{126, 70, 244, 99}));
    EXPECT_EQ(boxes[5].rect, (PreviewRect{2, 134, 246, 198}));

    EXPECT_EQ(edit.LeafAt(kClient, 124, 34), boxes[0].leaf);
    EXPECT_EQ(edit.LeafAt(kClient, 245, 197), boxes[5].leaf);
    // Frames belong to no leaf, and right and bottom edges are exclusive: y 66 is just below the
    // first box, whose last line is 65. The last two points lie outside the client area.
    for (auto [x, y] : {std::pair{0, 0}, {1, 30}, {124, 66}, {124, 67}, {247, 199}, {-5, 10}, {300, 10}})
        EXPECT_EQ(edit.LeafAt(kClient, x, y), nullptr) << x << "," << y;
}

TEST_F(ViewManagerEditTest, Commands) {
    const std::string kDefault = "rows[CServerListView,cols[rows[CServerDetailsView,CBuddyListViewEx-],"
                                 "rows[CPlayerListView,CRulesListView]],CRconSectionView-]";
    struct Case {
        const char* name;
        CSplitterLayout start;
        const char* leaf;  // the view of the clicked box; "" the first box
        int command;
        std::string tree;
        bool canAccept;
    };
    // A split empties the clicked box and gives two visible empty ones. When the parent already
    // runs in the split's direction they join it as siblings, as in "rows[_,_,cols[...". Otherwise
    // a new pane takes the box's place, as in "rows[cols[_,_],...".
    const Case cases[] = {
        {"split the server list into rows at the rows root", DefaultViewLayout(), views::kServerListView,
         Edit::kSplitRows,
         "rows[_,_,cols[rows[CServerDetailsView,CBuddyListViewEx-],rows[CPlayerListView,CRulesListView]],"
         "CRconSectionView-]",
         false},
        {"split a box of a rows pane into columns", DefaultViewLayout(), views::kServerDetailsView,
         Edit::kSplitColumns,
         "rows[CServerListView,cols[rows[cols[_,_],CBuddyListViewEx-],rows[CPlayerListView,CRulesListView]],"
         "CRconSectionView-]",
         false},
        {"split a box of a columns pane into columns", Single(views::kServerListView), "", Edit::kSplitColumns,
         "cols[_,_]", false},
        {"delete one of two boxes: the other takes the inner pane's place", DefaultViewLayout(),
         views::kBuddyListView, Edit::kDelete,
         "rows[CServerListView,cols[CServerDetailsView,rows[CPlayerListView,CRulesListView]],CRconSectionView-]",
         true},
        {"deleting the players box", DefaultViewLayout(), views::kPlayerListView, Edit::kDelete,
         "rows[CServerListView,cols[rows[CServerDetailsView,CBuddyListViewEx-],CRulesListView],CRconSectionView-]",
         false},
        {"emptying the details box", DefaultViewLayout(), views::kServerDetailsView, Edit::kAssignNone,
         "rows[CServerListView,cols[rows[_,CBuddyListViewEx-],rows[CPlayerListView,CRulesListView]],"
         "CRconSectionView-]",
         false},
        {"assigning the free filter view", DefaultViewLayout(), views::kRulesListView, Edit::AssignCommand(0),
         "rows[CServerListView,cols[rows[CServerDetailsView,CBuddyListViewEx-],"
         "rows[CPlayerListView,CServerListFilterView]],CRconSectionView-]",
         true},
        {"an index beyond the free views", DefaultViewLayout(), views::kRulesListView, Edit::AssignCommand(1),
         kDefault, true},
        {"a dismissed menu", DefaultViewLayout(), views::kServerListView, 0, kDefault, true},
        {"the root is never deleted", Single(views::kServerListView), "", Edit::kDelete, "CServerListView",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Edit edit(c.start, DefaultViewLayout());
        // An empty leaf name picks the first box, which in the Single layouts is the root.
        edit.Apply(Leaf(edit, c.leaf), c.command);
        EXPECT_EQ(Tree(edit.Layout().Root()), c.tree);
        // An empty box blocks acceptance, and so does a missing players view; the buddy list can
        // go, and the rules list can be replaced.
        EXPECT_EQ(edit.CanAccept(), c.canAccept);
    }
}

TEST_F(ViewManagerEditTest, SplitBoxesAcceptedOnceBothHoldViews) {
    Edit edit(DefaultViewLayout(), DefaultViewLayout());
    edit.Apply(Leaf(edit, views::kServerListView), Edit::kSplitRows);
    // The split freed the server list view. The position in this list is the index that
    // AssignCommand takes.
    EXPECT_EQ(edit.FreeViewNames(), (std::vector<std::string>{"CServerListFilterView", "CServerListView"}));
    edit.Apply(Leaf(edit, "", 1), Edit::AssignCommand(1));
    EXPECT_FALSE(edit.CanAccept());
    // The server list view left the free list with the previous assignment, so the filter view is
    // now its only entry, at index 0.
    edit.Apply(Leaf(edit, "", 0), Edit::AssignCommand(0));
    EXPECT_TRUE(edit.CanAccept());
    EXPECT_EQ(Labels(edit).at(0), "Server List Filter");
    EXPECT_EQ(Labels(edit).at(1), "Server List");
}

TEST_F(ViewManagerEditTest, SingleViewRootHasNoDeleteAndSplitsIntoTwoEmptyBoxes) {
    Edit edit(Single(views::kServerListView), DefaultViewLayout());
    // The menu leaves Delete out for the root, and Apply ignores the command as well, as the last
    // case of the Commands test shows.
    for (const auto& item : edit.Menu(edit.Layout().Root())) EXPECT_NE(item.text, "Delete");
    edit.Apply(edit.Layout().Root(), Edit::kSplitRows);
    EXPECT_EQ(Tree(edit.Layout().Root()), "rows[_,_]");
    EXPECT_EQ(Labels(edit), (std::vector<std::string>{"(Empty)", "(Empty)"}));
    // Both boxes are empty, so all seven views are free.
    EXPECT_EQ(edit.FreeViewNames().size(), 7u);
}

TEST_F(ViewManagerEditTest, ResetGivesTheDefaultLayoutWithHiddenViews) {
    Edit edit(Single(views::kServerListView), DefaultViewLayout());
    EXPECT_FALSE(edit.CanAccept());  // the details and players views are missing
    edit.Reset();
    ASSERT_TRUE(edit.CanAccept());
    EXPECT_EQ(edit.Layout().Store(), DefaultViewLayout().Store());
    // Reset must bring back visibility as well as structure: these two views have boxes but stay
    // hidden.
    EXPECT_FALSE(edit.Layout().IsViewVisible(views::kBuddyListView));
    EXPECT_FALSE(edit.Layout().IsViewVisible(views::kRconSectionView));
    EXPECT_TRUE(edit.Layout().IsViewVisible(views::kServerListView));
}

}  // namespace
