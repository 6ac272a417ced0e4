// The filter groups shown as a tree.
#include "views/ServerListFilterView.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "foundation/text/Translator.h"
#include "model/FilterTree.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"

namespace {

// Builds filter trees, one from a small config text and one left empty, and checks the tree widget
// made from them: its items, their order, the link from an item back to its node, and what is
// painted. A view takes its items from the root when it is constructed, so the tree is loaded
// first, and being declared first it also outlives the view. Geometry and pixels are read only
// after the view was shown and events were processed.
TEST(ServerListFilterView, GroupsNestedThreeDeepInFileOrder) {
    testsupport::TempDir dir;
    // Neither pair of siblings is in alphabetical order (Zulu before Modes, Clan before Alpha), so
    // a view that sorted its items would fail below.
    testsupport::WriteFile(dir / "default.cfg", R"(
['Groups'][0]['Name'] = 'Zulu';
['Groups'][0]['Groups'][0]['Name'] = 'Clan';
['Groups'][0]['Groups'][0]['Groups'][0]['Name'] = 'Members';
['Groups'][0]['Groups'][1]['Name'] = 'Alpha';
['Groups'][1]['Name'] = 'Modes';
)");
    CFilterTree tree;
    ASSERT_TRUE(tree.LoadFromText((dir / "default.cfg").string()));
    CServerListFilterView view(tree.Root());
    ASSERT_EQ(view.topLevelItemCount(), 2);
    QTreeWidgetItem* zulu = view.topLevelItem(0);
    EXPECT_EQ(zulu->text(0), "Zulu");
    EXPECT_EQ(view.topLevelItem(1)->text(0), "Modes");
    ASSERT_EQ(zulu->childCount(), 2);
    EXPECT_EQ(zulu->child(0)->text(0), "Clan");
    EXPECT_EQ(zulu->child(1)->text(0), "Alpha");
    ASSERT_EQ(zulu->child(0)->childCount(), 1);
    QTreeWidgetItem* members = zulu->child(0)->child(0);
    EXPECT_EQ(members->text(0), "Members");
    // The three steps follow Zulu, Clan and Members. Comparing addresses shows that the item leads
    // to the tree's own node, not to a copy of the same name.
    EXPECT_EQ(CServerListFilterView::NodeOf(members), tree.Root().Children()[0]->Children()[0]->Children()[0].get());
    EXPECT_TRUE(view.rootIsDecorated());

    view.resize(200, 150);
    view.expandAll();
    view.show();
    QApplication::processEvents();
    // Each level is indented further than its parent.
    const int x0 = view.visualItemRect(zulu).left();
    const int x1 = view.visualItemRect(zulu->child(0)).left();
    const int x2 = view.visualItemRect(members).left();
    EXPECT_LT(x0, x1);
    EXPECT_LT(x1, x2);
    testsupport::SaveImage(testsupport::Grab(&view));
}

TEST(ServerListFilterView, AnEmptyRootSaysWhatTheViewShows) {
    CTranslator english;
    english.LoadLanguage(CTranslator::kDefaultLanguage);
    ScopedTranslator scoped(english);
    CFilterTree tree;
    CServerListFilterView view(tree.Root());
    EXPECT_EQ(view.topLevelItemCount(), 0);
    view.resize(220, 160);
    view.show();
    QApplication::processEvents();
    // The words stand at the top of the pane, wrapped within it, in the
    // placeholder colour of either palette.
    testsupport::ForEachPaletteGrab(&view, [&](const QImage& grab, const QPalette& colours, bool) {
        const QRect text = testsupport::ColorBounds(grab, colours.color(QPalette::PlaceholderText), 40);
        ASSERT_FALSE(text.isEmpty());
        EXPECT_LT(text.top(), view.height() / 3);
        EXPECT_GT(text.height(), 2 * view.fontMetrics().height()) << "wrapped over several lines";
        EXPECT_LE(text.right(), view.width());
    });
}

}  // namespace
