// The main window's layout as a tree without widgets: the visible tree,
// sizes when the area or a view's visibility changes, tidying, the stored
// form and the view ring.
#include "views/SplitterLayout.h"

#include <gtest/gtest.h>

#include <cctype>

#include "foundation/data/Archive.h"
#include "foundation/text/Translator.h"
#include "support/ConsoleCapture.h"
#include "views/ViewTable.h"

namespace {

// Layouts written as text: "rows[A, cols[B-, rows[C, D]]]"; a leaf is a
// name, "-" after it hides it, ":<cx>x<cy>" after any pane sets its size,
// "_" is a leaf without a name.
class LayoutText {
public:
    static CSplitterLayout Parse(std::string_view text) {
        CSplitterLayout layout;
        LayoutText parser(text, layout);
        parser.ReadPane(layout.Root());
        EXPECT_EQ(parser.at_, text.size()) << text;
        layout.UpdateVisibleTree();
        return layout;
    }

    // The same notation for a tree as stored (no sizes).
    static std::string Tree(const CSplitterPane& pane) {
        if (pane.IsLeaf()) return (pane.GetName().empty() ? "_" : pane.GetName()) + (pane.IsVisible() ? "" : "-");
        std::string text = pane.Rows() ? "rows[" : "cols[";
        for (size_t i = 0; i < pane.ChildCount(); ++i) text += (i ? "," : "") + Tree(pane.Child(i));
        return text + "]";
    }

    // The visible tree; checks the visible parents on the way.
    static std::string Shown(const CSplitterPane* pane) {
        if (!pane) return "";
        if (pane->VisibleChildren().empty()) return pane->GetName();
        std::string text = pane->Rows() ? "rows[" : "cols[";
        bool first = true;
        for (const CSplitterPane* child : pane->VisibleChildren()) {
            EXPECT_EQ(child->VisibleParent(), pane) << child->GetName();
            text += (first ? "" : ",") + Shown(child);
            first = false;
        }
        return text + "]";
    }

private:
    LayoutText(std::string_view text, CSplitterLayout& layout) : text_(text), layout_(layout) {}

    void Skip() {
        while (at_ < text_.size() && text_[at_] == ' ') ++at_;
    }
    bool Take(char c) {
        Skip();
        if (at_ < text_.size() && text_[at_] == c) return ++at_, true;
        return false;
    }
    std::string Word() {
        Skip();
        size_t start = at_;
        while (at_ < text_.size() && (isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_')) ++at_;
        return std::string(text_.substr(start, at_ - start));
    }
    int Number() {
        int n = 0;
        while (at_ < text_.size() && isdigit(static_cast<unsigned char>(text_[at_]))) n = n * 10 + (text_[at_++] - '0');
        return n;
    }

    void ReadPane(CSplitterPane& pane) {
        const std::string word = Word();
        if ((word == "rows" || word == "cols") && Take('[')) {
            pane.SetSplitDirection(word == "rows");
            do {
                CSplitterPane& child = layout_.AddPane(pane, pane.ChildCount());
                ReadPane(child);
            } while (Take(','));
            EXPECT_TRUE(Take(']')) << text_;
        } else {
            pane.SetName(word == "_" ? "" : word);
            pane.SetSplitDirection(false);  // as the layout's own leaves
            if (!Take('-')) layout_.SetVisible(pane, true, false);
        }
        if (Take(':')) {
            const int cx = Number();
            EXPECT_TRUE(Take('x'));
            pane.SetSize(cx, Number());
        }
    }

    std::string_view text_;
    CSplitterLayout& layout_;
    size_t at_ = 0;
};

std::string SizeOf(const CSplitterLayout& layout, std::string_view name) {
    const CSplitterPane* pane = layout.FindPane(name);
    return pane ? std::to_string(pane->Cx()) + "x" + std::to_string(pane->Cy()) : "missing";
}

TEST(SplitterLayout, VisibleTree) {
    const struct {
        const char* layout;
        const char* shown;
    } cases[] = {
        {"rows[A, cols[B-, rows[C, D]]]", "rows[A,C,D]"},
        {"rows[A-, B]", "B"},
        {"rows[A-, B-]", ""},
        {"A", "A"},
        {"A-", ""},
        {"cols[rows[A, B-], rows[C, D]]", "cols[A,rows[C,D]]"},
        {"rows[cols[A-, B-], C, cols[D, E]]", "rows[C,cols[D,E]]"},
        {"rows[rows[A, B], C]", "rows[A,B,C]"},
        {"rows[cols[rows[A, B]], C]", "rows[A,B,C]"},
        {"cols[rows[cols[A, B], C-], D]", "cols[A,B,D]"},
    };
    for (const auto& c : cases) {
        const CSplitterLayout layout = LayoutText::Parse(c.layout);
        EXPECT_EQ(LayoutText::Shown(layout.VisibleRoot()), c.shown) << c.layout;
        if (layout.VisibleRoot()) {
            EXPECT_EQ(layout.VisibleRoot()->VisibleParent(), nullptr) << c.layout;
        }
        // A split is visible exactly while one of its views is.
        EXPECT_EQ(layout.Root().IsVisible(), *c.shown != 0) << c.layout;
    }
}

TEST(SplitterLayout, DefaultLayoutSharesTheAreaEqually) {
    CSplitterLayout layout = DefaultViewLayout();
    EXPECT_EQ(LayoutText::Tree(layout.Root()),
              "rows[CServerListView,cols[rows[CServerDetailsView,CBuddyListViewEx-],"
              "rows[CPlayerListView,CRulesListView]],CRconSectionView-]");
    EXPECT_EQ(LayoutText::Shown(layout.VisibleRoot()),
              "rows[CServerListView,cols[CServerDetailsView,rows[CPlayerListView,CRulesListView]]]");
    EXPECT_TRUE(layout.Root().IsValid());
    EXPECT_EQ(layout.FindPane("CServerListFilterView"), nullptr);

    layout.Resize(1000, 700);
    EXPECT_EQ(SizeOf(layout, "CServerListView"), "996x350");
    EXPECT_EQ(SizeOf(layout, "CServerDetailsView"), "500x346");
    EXPECT_EQ(SizeOf(layout, "CPlayerListView"), "496x175");
    EXPECT_EQ(SizeOf(layout, "CRulesListView"), "496x175");
    // Hidden views keep their sizes.
    EXPECT_EQ(SizeOf(layout, "CRconSectionView"), "0x0");

    // Growing shares the change in proportion to the sizes.
    layout.Resize(1000, 1400);
    EXPECT_EQ(SizeOf(layout, "CServerListView"), "996x700");
    EXPECT_EQ(SizeOf(layout, "CPlayerListView"), "496x350");
    layout.Resize(-5, -5);  // counts as 0
    EXPECT_EQ(layout.VisibleRoot()->Cx(), 0);
    EXPECT_EQ(SizeOf(layout, "CServerListView"), "0x0");
}

TEST(SplitterLayout, ShowingAndHidingMovesSizes) {
    const struct {
        const char* layout;
        const char* view;
        const char* afterHide;  // the sizes of the named panes after hiding
    } cases[] = {
        // Its height plus one bar to the others in proportion, the rest to the last.
        {"rows[A:0x100, B:0x200, C:0x300]", "B", "A 0x151 C 0x456"},
        {"cols[A:100x0, B:200x0, C:300x0]", "B", "A 151x0 C 456x0"},
        {"rows[A:0x0, B:0x50, C:0x0]", "B", "A 0x19 C 0x38"},
        {"rows[A:0x100, B:0x200, C:0x300]", "C", "A 0x202 B 0x405"},
        // The split it stood in is merged into its parent: nothing moves.
        {"rows[A:0x100, rows[B:0x200, C:0x300]]", "C", "A 0x100 B 0x200"},
    };
    for (const auto& c : cases) {
        CSplitterLayout layout = LayoutText::Parse(c.layout);
        const CSplitterLayout before = layout;
        CSplitterPane& pane = *layout.FindPane(c.view);
        layout.SetVisible(pane, false, true);
        std::string sizes;
        for (size_t i = 0; i < layout.Root().ChildCount(); ++i) {
            const CSplitterPane& child = layout.Root().Child(i);
            for (const std::string& name : child.GetViewNames())
                if (name != c.view) sizes += (sizes.empty() ? "" : " ") + name + " " + SizeOf(layout, name);
        }
        EXPECT_EQ(sizes, c.afterHide) << c.layout;
        EXPECT_FALSE(pane.IsVisible());

        // Shown again, it takes back its size and the bar.
        layout.SetVisible(pane, true, true);
        for (const std::string& name : layout.Root().GetViewNames())
            EXPECT_EQ(SizeOf(layout, name), SizeOf(before, name)) << c.layout << " " << name;
    }

    // Without redistribution only the flag changes.
    CSplitterLayout layout = LayoutText::Parse("rows[A:0x100, B:0x200]");
    layout.SetVisible(*layout.FindPane("B"), false, false);
    EXPECT_EQ(SizeOf(layout, "A"), "0x100");
    EXPECT_EQ(LayoutText::Shown(layout.VisibleRoot()), "A");
}

TEST(SplitterLayout, TogglingRulesInTheDefaultLayout) {
    CSplitterLayout layout = DefaultViewLayout();
    layout.Resize(1000, 700);
    CSplitterPane& rules = *layout.FindPane("CRulesListView");
    layout.SetVisible(rules, false, true);
    // The players view fills the column: its height and the rules' plus a bar.
    EXPECT_EQ(SizeOf(layout, "CPlayerListView"), "496x357");
    EXPECT_EQ(LayoutText::Shown(layout.VisibleRoot()),
              "rows[CServerListView,cols[CServerDetailsView,CPlayerListView]]");
    layout.SetVisible(rules, true, true);
    EXPECT_EQ(SizeOf(layout, "CPlayerListView"), "496x175");
    EXPECT_EQ(SizeOf(layout, "CRulesListView"), "496x175");

    // Hiding the server list hands its height and a bar to the lower split.
    layout.SetVisible(*layout.FindPane("CServerListView"), false, true);
    EXPECT_EQ(LayoutText::Shown(layout.VisibleRoot()), "cols[CServerDetailsView,rows[CPlayerListView,CRulesListView]]");
    EXPECT_EQ(SizeOf(layout, "CServerDetailsView"), "500x703");
    EXPECT_EQ(SizeOf(layout, "CRulesListView"), "496x353");
}

// The share of its split that a shown pane's window (frame included) takes,
// and whether the windows of every split fill it exactly.
double ShareInSplit(const CSplitterPane& pane) {
    const CSplitterPane& split = *pane.VisibleParent();
    const int32_t n = static_cast<int32_t>(split.VisibleChildren().size());
    const int32_t frame = pane.IsLeaf() ? 2 * splitter::kPaneBorder : 0;
    return double(pane.SizeAlong(split.Rows()) + frame) / (split.SizeAlong(split.Rows()) - (n - 1) * splitter::kSplitterGap);
}
bool SplitsAreFilled(const CSplitterPane& pane) {
    const auto& shown = pane.VisibleChildren();
    if (shown.empty()) return true;
    int32_t sum = (int32_t(shown.size()) - 1) * splitter::kSplitterGap;
    for (const CSplitterPane* c : shown) {
        sum += c->SizeAlong(pane.Rows()) + (c->IsLeaf() ? 2 * splitter::kPaneBorder : 0);
        if (!SplitsAreFilled(*c)) return false;
    }
    return sum == pane.SizeAlong(pane.Rows());
}

TEST(SplitterLayout, AViewShownForTheFirstTimeGetsAnEqualShare) {
    const struct {
        const char* layout;  // laid out at 1000x700 first (the window as it was)
        const char* show;
        const char* split;  // the split it is shown in, by one of its other views
        double share;       // at least
    } cases[] = {
        // The RCON section (a root row) and the buddy list (below the details,
        // whose split stood collapsed to them) have never been shown.
        {"default", "CRconSectionView", "CServerListView", 0.33},
        {"default", "CBuddyListViewEx", "CServerDetailsView", 0.49},
        // Shown into a split merged into its parent's: no bar moves, room all the same.
        {"rows[A, rows[B, C-]]", "C", "A", 0.33},
        // A view placed by the view manager (no size at all).
        {"cols[A, B, rows[C, F]]", "", "C", 0.49},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout + std::string(" ") + c.show);
        CSplitterLayout layout = std::string_view(c.layout) == "default" ? DefaultViewLayout() : LayoutText::Parse(c.layout);
        layout.Resize(1000, 700);
        if (*c.show) {
            layout.SetVisible(*layout.FindPane(c.show), true, true);
        } else {
            // The new leaf comes with no size.
            layout.FindPane("F")->SetSize(0, 0);
            layout.FindPane("C")->SetSize(996, 700);
        }
        layout.GiveRoom(1000, 700);
        const CSplitterPane& shown = *layout.FindPane(*c.show ? c.show : "F");
        ASSERT_NE(shown.VisibleParent(), nullptr);
        EXPECT_EQ(shown.VisibleParent(), layout.FindPane(c.split)->VisibleParent());
        EXPECT_GE(ShareInSplit(shown), c.share);
        EXPECT_TRUE(SplitsAreFilled(*layout.VisibleRoot()));
        for (const std::string& name : layout.Root().GetViewNames())
            if (const CSplitterPane* p = layout.FindPane(name); p->IsVisible()) EXPECT_GE(ShareInSplit(*p), 0.2) << name;
    }
}

TEST(SplitterLayout, TheBuddyListComesAndGoesBelowTheDetails) {
    CSplitterLayout layout = DefaultViewLayout();
    layout.Resize(1000, 700);
    // The user made the details column narrow.
    CSplitterPane& details = *layout.FindPane("CServerDetailsView");
    details.SetSize(300, 346);
    layout.FindPane("CPlayerListView")->VisibleParent()->SetSize(693, 350);
    CSplitterPane& buddy = *layout.FindPane("CBuddyListViewEx");
    layout.SetVisible(buddy, true, true);
    // The split of details and buddy list takes the details' place.
    EXPECT_EQ(SizeOf(layout, "CServerDetailsView"), "300x339");
    const CSplitterPane& split = *buddy.VisibleParent();
    EXPECT_EQ(split.Cx(), 304);
    // The bars of a window of 700 pixels: each view of the column gets half of it.
    layout.GiveRoom(1000, 700);
    EXPECT_EQ(SizeOf(layout, "CServerDetailsView"), "300x168");
    EXPECT_EQ(SizeOf(layout, "CBuddyListViewEx"), "300x167");

    // Hidden again, the details view has its column back, as wide as it was.
    layout.SetVisible(buddy, false, true);
    layout.GiveRoom(1000, 700);
    EXPECT_EQ(SizeOf(layout, "CServerDetailsView"), "300x342");
    EXPECT_TRUE(SplitsAreFilled(*layout.VisibleRoot()));
}

// A split too small for the least size shares itself equally; one too small
// for anything gives 0 rather than negative sizes.
TEST(SplitterLayout, GivingRoomInSmallSplits) {
    CSplitterLayout layout = LayoutText::Parse("rows[A:0x80, B:0x0, C:0x0]");
    layout.GiveRoom(100, 60);
    EXPECT_EQ(SizeOf(layout, "A"), "96x14");
    EXPECT_EQ(SizeOf(layout, "B"), "96x14");
    EXPECT_EQ(SizeOf(layout, "C"), "96x14");
    layout.GiveRoom(0, 0);
    EXPECT_EQ(SizeOf(layout, "C"), "0x0");
}

// A view below the least gets its share from its neighbours, and a
// neighbour that had the least keeps it (a view is 4 pixels narrower than
// its window, so the least of a view is 44).
TEST(SplitterLayout, GivingRoomKeepsTheLeastOfTheViewsThatHadIt) {
    const struct {
        const char* layout;  // in an 800 x 600 window
        const char* sizes;   // widths of A, B, C after
    } cases[] = {
        {"cols[A:40x596, B:686x596, C:56x596]:800x600", "260 478 44"},
        // Two views give: each in proportion to its width.
        {"cols[A:10x596, B:500x596, C:270x596]:800x600", "260 339 183"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        CSplitterLayout layout = LayoutText::Parse(c.layout);
        layout.GiveRoom(800, 600);
        const auto width = [&layout](const char* name) { return std::to_string(layout.FindPane(name)->Cx()); };
        EXPECT_EQ(width("A") + " " + width("B") + " " + width("C"), c.sizes);
        EXPECT_TRUE(SplitsAreFilled(*layout.VisibleRoot()));
    }
}

TEST(SplitterLayout, Normalize) {
    const struct {
        const char* layout;
        bool dropEmpty;
        const char* tidy;
    } cases[] = {
        {"rows[A, cols[B]]", false, "rows[A,B]"},
        {"rows[A, rows[B, C], D]", false, "rows[A,B,C,D]"},
        {"rows[cols[A, B]]", false, "cols[A,B]"},
        {"rows[A-, _]", false, "rows[A-,_]"},
        {"rows[A-, _]", true, "A-"},
        {"cols[rows[_, _], B]", true, "B"},
        {"cols[A, rows[B, cols[C, D]]]", false, "cols[A,rows[B,cols[C,D]]]"},
        {"cols[A, rows[cols[C, D]]]", false, "cols[A,C,D]"},
    };
    for (const auto& c : cases) {
        CSplitterLayout layout = LayoutText::Parse(c.layout);
        layout.Normalize(c.dropEmpty);
        EXPECT_EQ(LayoutText::Tree(layout.Root()), c.tidy) << c.layout;
        for (size_t i = 0; i < layout.Root().ChildCount(); ++i)
            EXPECT_EQ(layout.Root().Child(i).Parent(), &layout.Root()) << c.layout;
    }
}

TEST(SplitterLayout, Validity) {
    const struct {
        const char* layout;
        bool valid;
    } cases[] = {
        {"A", true},         {"A-", true},           {"_", false},
        {"rows[A, B]", true}, {"rows[A, _]", false},  {"rows[A, rows[B]]", false},
        {"rows[A, A]", false}, {"rows[A, cols[B, A-]]", false},
    };
    for (const auto& c : cases) EXPECT_EQ(LayoutText::Parse(c.layout).Root().IsValid(), c.valid) << c.layout;
}

TEST(SplitterLayout, Editing) {
    CSplitterLayout layout = LayoutText::Parse("rows[A, B]");
    CSplitterPane& root = layout.Root();
    root.SetSplitDirection(false);  // has children: stays rows
    EXPECT_TRUE(root.Rows());

    // Split B into two columns, as the view manager does.
    CSplitterPane& b = *layout.FindPane("B");
    EXPECT_EQ(b.IndexInParent(), 1);
    EXPECT_EQ(root.IndexInParent(), -1);
    layout.RemovePane(b);
    CSplitterPane& split = layout.AddPane(root, 1);
    EXPECT_FALSE(split.Rows());
    layout.AddView(split, "C", 0, true);
    layout.AddView(split, "D", 5, false);  // index beyond the end: appended
    EXPECT_EQ(LayoutText::Tree(root), "rows[A,cols[C,D-]]");
    EXPECT_EQ(LayoutText::Shown(layout.VisibleRoot()), "rows[A,C]");
    EXPECT_EQ(root.GetViewNames(), (std::set<std::string>{"A", "C", "D"}));

    layout.RemovePane(*layout.FindPane("C"));
    layout.RemovePane(root);  // the root stays
    EXPECT_EQ(LayoutText::Shown(layout.VisibleRoot()), "A");
    EXPECT_TRUE(layout.IsViewVisible("A"));
    EXPECT_FALSE(layout.IsViewVisible("D"));
    EXPECT_FALSE(layout.IsViewVisible("X"));

    // The search takes a pane, then its children from the last.
    CSplitterLayout twice = LayoutText::Parse("rows[A:1x1, cols[A:2x2, B]]");
    EXPECT_EQ(SizeOf(twice, "A"), "2x2");

    layout.Clear();
    EXPECT_TRUE(layout.IsEmpty());
    EXPECT_EQ(layout.VisibleRoot(), nullptr);
}

TEST(SplitterLayout, DebugDump) {
    CSplitterLayout layout = DefaultViewLayout();
    layout.Resize(1000, 700);
    const char* expected =
        "Split - 1 1000x700\n"
        "  CServerListView 1 996x350\n"
        "  Split | 1 1000x350\n"
        "    Split - 1 0x0\n"
        "      CServerDetailsView 1 500x346\n"
        "      CBuddyListViewEx 0 0x0\n"
        "    Split - 1 500x350\n"
        "      CPlayerListView 1 496x175\n"
        "      CRulesListView 1 496x175\n"
        "  CRconSectionView 0 0x0\n";
    EXPECT_EQ(layout.DumpText(), expected);
    testsupport::ConsoleCapture console;
    layout.DebugDump();
    EXPECT_EQ(console.Text(), expected);
}

std::string Hex(std::string_view bytes) {
    std::string text;
    char hex[4];
    for (unsigned char b : bytes) {
        snprintf(hex, sizeof hex, "%s%02X", text.empty() ? "" : " ", b);
        text += hex;
    }
    return text;
}

TEST(SplitterLayout, StoredForm) {
    const CSplitterLayout two = LayoutText::Parse("cols[A, B]");
    EXPECT_EQ(Hex(two.Store()),
              "02 00 00 00 00 00 00 00 00 00 00 00 02 00 00 00 "
              "01 41 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
              "01 42 00 00 00 00 00 00 00 00 00 00 00 00 00 00");

    CSplitterLayout layout = DefaultViewLayout();
    layout.Resize(1000, 700);
    const std::string bytes = layout.Store();
    CSplitterLayout loaded;
    ASSERT_TRUE(loaded.Load(bytes));
    EXPECT_EQ(loaded.DumpText(), layout.DumpText());
    EXPECT_EQ(loaded.Store(), bytes);

    // Through the archive directly; loading drops whatever was there.
    const std::string twoBytes = two.Store();
    ArchiveReader in(twoBytes);
    Archive ar(in);
    ASSERT_TRUE(loaded.Serialize(ar));
    EXPECT_EQ(LayoutText::Tree(loaded.Root()), "cols[A,B]");
}

// A stored pane: name, sizes, flags, child count.
std::string Pane(std::string_view name, int32_t cx, int32_t cy, bool rows, bool hidden, uint32_t children) {
    ArchiveWriter out;
    out.WriteString(name);
    out.WriteI32(cx);
    out.WriteI32(cy);
    out.WriteU8(rows);
    out.WriteU8(hidden);
    out.WriteU32(children);
    return out.Take();
}

std::string Stored(std::string_view panes) { return std::string("\x02", 1) + std::string(panes); }

// A stored tree depth levels deep: a chain of splits, each with a leaf
// beside the next.
std::string Nested(int depth) {
    std::string panes;
    for (int level = 1; level < depth; ++level) panes += Pane("", 0, 0, level % 2, false, 2);
    panes += Pane("V" + std::to_string(depth), 0, 0, false, false, 0);
    for (int level = depth - 1; level >= 1; --level) panes += Pane("V" + std::to_string(level), 0, 0, false, false, 0);
    return Stored(panes);
}

// A root with leaves side by side.
std::string Wide(uint32_t leaves) {
    std::string panes = Pane("", 0, 0, false, false, leaves);
    for (uint32_t i = 0; i < leaves; ++i) panes += Pane("W" + std::to_string(i), 0, 0, false, false, 0);
    return Stored(panes);
}

TEST(SplitterLayout, LoadingTheStoredLayout) {
    const std::string details = Pane("CServerDetailsView", 300, 200, false, false, 0);
    const std::string players = Pane("CPlayerListView", 300, 200, false, true, 0);  // hidden
    const std::string good = Stored(Pane("", 604, 204, false, false, 2) + details + players);
    const std::string fallback = DefaultViewLayout().DumpText();

    const struct {
        const char* what;
        std::string bytes;
        bool kept;
    } cases[] = {
        {"sound", good, true},
        {"trailing bytes", good + "xyz", true},
        {"nothing stored", "", false},
        {"truncated", good.substr(0, good.size() - 1), false},
        {"version 3", "\x03" + good.substr(1), false},
        {"unknown view", Stored(Pane("", 0, 0, false, false, 3) + details + players + Pane("CMapView", 0, 0, 0, 0, 0)),
         false},
        {"view twice", Stored(Pane("", 0, 0, false, false, 3) + details + players + details), false},
        {"no players view", Stored(Pane("", 0, 0, false, false, 2) + details + Pane("CRulesListView", 0, 0, 0, 0, 0)),
         false},
        {"single view", Stored(details), false},
        {"split of one", Stored(Pane("", 0, 0, false, false, 1) + details), false},
        {"named split", Stored(Pane("CRulesListView", 0, 0, false, false, 2) + details + players), false},
        {"negative size", Stored(Pane("", -1, 0, false, false, 2) + details + players), false},
        {"size too large", Stored(Pane("", 604, 100001, false, false, 2) + details + players), false},
        {"largest size", Stored(Pane("", 100000, 100000, false, false, 2) + details + players), true},
        {"count beyond the bytes", Stored(Pane("", 0, 0, false, false, 0xFFFFFFFF) + details + players), false},
    };
    for (const auto& c : cases) {
        const CSplitterLayout layout = StoredViewLayout(c.bytes);
        if (!c.kept) {
            EXPECT_EQ(layout.DumpText(), fallback) << c.what;
            continue;
        }
        EXPECT_NE(layout.DumpText(), fallback) << c.what;
        // The views that cannot be hidden are shown again.
        EXPECT_TRUE(layout.IsViewVisible("CPlayerListView")) << c.what;
        EXPECT_TRUE(layout.IsViewVisible("CServerDetailsView")) << c.what;
    }
    EXPECT_EQ(StoredViewLayout(good).DumpText(),
              "Split | 1 604x204\n  CServerDetailsView 1 300x200\n  CPlayerListView 1 300x200\n");
}

TEST(SplitterLayout, StoredTreeBounds) {
    const struct {
        const char* what;
        std::string bytes;
        bool loads;
    } cases[] = {
        {"16 levels", Nested(16), true},
        {"17 levels", Nested(17), false},
        {"64 panes", Wide(63), true},
        {"65 panes", Wide(64), false},
        {"100000 levels", Nested(100000), false},
    };
    for (const auto& c : cases) {
        CSplitterLayout layout = LayoutText::Parse("rows[A, B]");
        EXPECT_EQ(layout.Load(c.bytes), c.loads) << c.what;
        EXPECT_EQ(layout.IsEmpty(), !c.loads) << c.what;
        if (c.loads) {
            EXPECT_EQ(layout.Store(), c.bytes) << c.what;
        }
    }
}

TEST(SplitterLayout, ViewRing) {
    const CSplitterLayout layout = LayoutText::Parse("rows[A, cols[B-, C], D-, E]");
    const struct {
        const char* current;
        const char* next;
        const char* previous;
    } cases[] = {
        {"A", "C", "E"}, {"C", "E", "A"}, {"E", "A", "C"},
        {"B", "A", "C"},  // a hidden view is not in the ring
        {"", "A", "C"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NextViewInRing(layout, c.current, true), c.next) << c.current;
        EXPECT_EQ(NextViewInRing(layout, c.current, false), c.previous) << c.current;
    }
    EXPECT_EQ(NextViewInRing(LayoutText::Parse("A"), "A", false), "A");
    EXPECT_EQ(NextViewInRing(LayoutText::Parse("rows[A-, B-]"), "", true), "");
}

TEST(ViewTable, Rows) {
    CTranslator translator;
    translator.LoadLanguage(CTranslator::kDefaultLanguage);
    ScopedTranslator scoped(translator);
    EXPECT_EQ(ViewTable().size(), 7u);
    const std::set<std::string> names = GetViewClassNames();
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()),
              (std::vector<std::string>{"CBuddyListViewEx", "CPlayerListView", "CRconSectionView", "CRulesListView",
                                        "CServerDetailsView", "CServerListFilterView", "CServerListView"}));
    EXPECT_EQ(GetViewTitle("CServerListFilterView"), "Server List Filter");
    EXPECT_EQ(GetViewTitle("CRconSectionView"), "Rcon Section");
    EXPECT_EQ(GetViewTitle("CMapView"), "");
    translator.LoadLanguage(0x0407);
    EXPECT_EQ(GetViewTitle("CServerListFilterView"), "Serverlisten-Filter");
    EXPECT_FALSE(CanHideView("CServerDetailsView"));
    EXPECT_FALSE(CanHideView("CPlayerListView"));
    EXPECT_TRUE(CanHideView("CServerListView"));
    EXPECT_FALSE(CanHideView("CMapView"));
}

}  // namespace
