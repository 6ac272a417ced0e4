#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>

#include "support/ConsoleCapture.h"
#include "support/UiTestSupport.h"
#include "ui/list/ColorListView.h"
#include "ui/list/ReadableColor.h"
#include "ui/Colors.h"

using namespace colorlist;

namespace {
constexpr ColorRef kWhite = 0xFFFFFF;
constexpr ColorRef kBlack = 0x000000;
constexpr ColorRef kRed = 0x0000FF;
constexpr ColorRef kGreen = 0x00FF00;
constexpr ColorRef kBlue = 0xFF0000;
}  // namespace

TEST(ColorListRules, ColourRules) {
    // A red text on a selected row is drawn inverted: cyan.
    EXPECT_EQ(InvertColor(kRed), 0xFFFF00u);
    // A cell background on a selected row moves by the selection's difference from the window.
    EXPECT_EQ(SelectedCellBk(0x00FF00, 0xD77800, kWhite), 0x00FF00u ^ 0xD77800u ^ kWhite);
    EXPECT_EQ(SelectedCellBk(kWhite, kWhite, kWhite), kWhite);

    struct IntensityCase {
        uint8_t cell, row, list;
        int percent;
    };
    const IntensityCase cases[] = {
        {255, 255, 255, 100}, {50, 50, 255, 25}, {50, 255, 255, 50}, {255, 50, 50, 25},
        {0, 255, 255, 0},     {10, 10, 10, 0},   {200, 255, 255, 100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IntensityPercent(c.cell, c.row, c.list), c.percent) << int(c.cell) << " " << int(c.row);
    // 25 percent: a quarter of the way from the background to the text colour.
    EXPECT_EQ(ApplyIntensity(kBlack, kWhite, 25), MakeColorRef(191, 191, 191));
    EXPECT_EQ(ApplyIntensity(kRed, kBlack, 100), kRed);
    EXPECT_EQ(ApplyIntensity(kRed, kBlue, 0), kBlue);
}

TEST(ColorListRules, ContrastOfTintsAndFixedColours) {
    EXPECT_NEAR(ContrastRatio(kBlack, kWhite), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(kRed, kRed), 1.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(kRed, kWhite), 4.0, 0.01);

    const ColorRef darkBase = MakeColorRef(0x1E, 0x1E, 0x1E), lightText = MakeColorRef(0xE8, 0xE8, 0xE8);
    const ColorRef greyBase = MakeColorRef(0x80, 0x80, 0x80), face = MakeColorRef(0xF0, 0xF0, 0xF0);
    const ColorRef yellow = MakeColorRef(255, 255, 0), green = MakeColorRef(0, 160, 0);
    enum Move { kKept, kLighter, kDarker };
    struct Case {
        const char* what;
        ColorRef text, bk;
        Move move;
    } const cases[] = {
        {"red on white (4.0:1) is darkened", kRed, kWhite, kDarker},
        {"yellow on a light face is darkened", yellow, face, kDarker},
        {"blue on a light face reads already", MakeColorRef(0, 0, 255), face, kKept},
        {"red on a dark row is lightened", kRed, darkBase, kLighter},
        {"navy on a dark row is lightened", MakeColorRef(0, 0, 128), darkBase, kLighter},
        {"olive on a dark row reads already", MakeColorRef(176, 176, 0), darkBase, kKept},
        {"red on mid-grey: only black reaches it", kRed, greyBase, kDarker},
        {"green on mid-grey", green, greyBase, kDarker},
        {"white on mid-grey", kWhite, greyBase, kDarker},
        {"dark blue on mid-grey reads already", MakeColorRef(0, 0, 96), greyBase, kKept},
    };
    const auto sum = [](ColorRef c) { return RedOf(c) + GreenOf(c) + BlueOf(c); };
    for (const Case& c : cases) {
        const ColorRef shown = ReadableOn(c.text, c.bk);
        EXPECT_GE(ContrastRatio(shown, c.bk), kReadableContrast) << c.what;
        EXPECT_EQ(ReadableOn(c.text, c.bk), shown) << c.what << ": the same every time";
        if (c.move == kKept) {
            EXPECT_EQ(shown, c.text) << c.what;
            continue;
        }
        EXPECT_EQ(sum(shown) > sum(c.text), c.move == kLighter) << c.what;
        // Just far enough: a step less of the same move falls short.
        const ColorRef end = c.move == kLighter ? kWhite : kBlack;
        int weight = 0;
        while (weight < 1000 && BlendColor(end, c.text, weight, 1000 - weight) != shown) ++weight;
        ASSERT_LT(weight, 1000) << c.what;
        EXPECT_LT(ContrastRatio(BlendColor(end, c.text, weight - 1, 1001 - weight), c.bk), kReadableContrast) << c.what;
    }
    // A tint keeps its full weight while the text stays readable, and is
    // weakened where it would not: never below what the plain row allows.
    EXPECT_EQ(TintFor(kWhite, kRed, 10, kBlack), BlendColor(kWhite, kRed, 90, 10));
    const ColorRef strong = TintFor(darkBase, kWhite, 80, lightText);
    EXPECT_NE(strong, darkBase);
    EXPECT_GE(ContrastRatio(lightText, strong), kReadableContrast);
    EXPECT_LT(ContrastRatio(lightText, BlendColor(darkBase, kWhite, 20, 80)), kReadableContrast);
}

// A line's own background against the view's base: a mark the base would
// swallow, or too faint for its text, moves just far enough.
TEST(ColorListRules, OwnBackgroundsStayApartFromTheBase) {
    const ColorRef darkGrey = MakeColorRef(64, 64, 64), olive = MakeColorRef(128, 128, 0);
    const ColorRef lightYellow = MakeColorRef(255, 255, 192);
    struct Case {
        const char* what;
        ColorRef bk, base, text;
        bool kept;
    } const cases[] = {
        {"a command line on white", darkGrey, kWhite, kWhite, true},
        {"a command line on a near-black base", darkGrey, MakeColorRef(0x1E, 0x1E, 0x1E), kWhite, true},
        {"a command line on a base of its own grey", darkGrey, MakeColorRef(0x3D, 0x3D, 0x3D), kWhite, false},
        {"a command line on the same grey", darkGrey, darkGrey, kWhite, false},
        {"an automatic command: olive darkened for its white text", olive, kWhite, kWhite, false},
        {"an automatic command on a dark base", olive, MakeColorRef(0x3D, 0x3D, 0x3D), kWhite, false},
        {"the light yellow of a reply on white", lightYellow, kWhite, kBlack, true},
        {"a light mark on a light grey base", MakeColorRef(232, 232, 232), MakeColorRef(240, 240, 240), kBlack,
         false},
    };
    for (const Case& c : cases) {
        const ColorRef shown = ApartFrom(c.bk, c.base, c.text);
        EXPECT_EQ(shown == c.bk, c.kept) << c.what;
        EXPECT_GE(ColorDistance(shown, c.base), kApartDistance) << c.what;
        EXPECT_GE(ContrastRatio(c.text, shown), kReadableContrast) << c.what;
        // A small move, not a colour of its own.
        if (!c.kept) {
            EXPECT_LT(ColorDistance(shown, c.bk), 3 * 40) << c.what;
        }
    }
}

TEST(ColorListRules, HalosAndPieces) {
    const ColorRef mid = MidColor(kBlack, kWhite);
    EXPECT_EQ(mid, MakeColorRef(127, 127, 127));
    EXPECT_TRUE(NeedsHalo(kWhite, kWhite, mid));
    EXPECT_FALSE(NeedsHalo(kBlack, kWhite, mid));
    EXPECT_FALSE(NeedsHalo(kRed, kWhite, mid));

    // "ab" black, "cd" white, "ef" the cell's colour: the sender's white is
    // moved until it reads on the white row, so it needs no halo.
    const ColorRuns runs = {{2, kWhite}, {2, ColorRun::kDefaultColor}};
    const auto pieces = SplitColoredText("abcdef", runs, kBlack, kGreen, kWhite);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].color, kBlack);
    EXPECT_FALSE(pieces[0].halo);
    EXPECT_EQ(pieces[0].shift, 0);
    EXPECT_EQ(pieces[1].color, ReadableOn(kWhite, kWhite));
    EXPECT_GE(ContrastRatio(pieces[1].color, kWhite), kReadableContrast);
    EXPECT_FALSE(pieces[1].halo);
    EXPECT_EQ(pieces[2].color, kGreen);  // back to the cell's colour
    EXPECT_EQ(pieces[2].start, 4);
    EXPECT_EQ(pieces[2].end, 6);

    // A run's colour as sent ("^1" red) on white, dark and mid-grey rows.
    for (const ColorRef bk : {kWhite, MakeColorRef(0x2B, 0x2B, 0x2B), MakeColorRef(0x80, 0x80, 0x80)}) {
        const auto red = SplitColoredText("ab", {{1, kRed}}, kBlack, kBlack, bk);
        ASSERT_EQ(red.size(), 2u);
        EXPECT_GE(ContrastRatio(red[1].color, bk), kReadableContrast) << bk;
        EXPECT_GT(RedOf(red[1].color), GreenOf(red[1].color)) << bk;  // still a red
    }

    struct Case {
        const char* name;
        std::string text;
        ColorRuns runs;
        std::vector<std::pair<int, int>> ranges;
        std::vector<ColorRef> colors;
    };
    const Case cases[] = {
        {"no runs: one piece", "abc", {}, {{0, 3}}, {kBlack}},
        {"empty first piece", "abc", {{0, kBlue}}, {{0, 3}}, {kBlue}},
        {"run past the text stops", "abc", {{2, kBlue}, {5, kBlue}}, {{0, 2}}, {kBlack}},
        {"above the default colour changes nothing", "abcd", {{1, 0x1000001}, {1, kBlue}}, {{0, 1}, {1, 2}, {2, 4}},
         {kBlack, kBlack, kBlue}},
        {"run ends inside a UTF-8 character", "a\xC3\xA9z", {{2, kBlue}}, {{0, 3}, {3, 4}}, {kBlack, kBlue}},
        {"not UTF-8: bytes", "a\xE9z", {{2, kBlue}}, {{0, 2}, {2, 3}}, {kBlack, kBlue}},
        {"runs covering the text exactly", "ab", {{2, kBlue}}, {{0, 2}}, {kBlack}},
    };
    for (const Case& c : cases) {
        const auto got = SplitColoredText(c.text, c.runs, kBlack, kGreen, kWhite);
        ASSERT_EQ(got.size(), c.ranges.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].start, c.ranges[i].first) << c.name;
            EXPECT_EQ(got[i].end, c.ranges[i].second) << c.name;
            EXPECT_EQ(got[i].color, c.colors[i]) << c.name;
        }
    }
}

TEST(ColorListRules, ImageLayout) {
    const CellImage icon{kCellImageIconId, 7, 16, 16, 0};
    // Left-aligned: the picture at the left edge, the text after width + 1 + 5.
    auto layout = LayoutCellImages({icon, {}}, 10, 100, 0, 20, false);
    ASSERT_EQ(layout.images.size(), 1u);
    EXPECT_EQ(layout.images[0].x, 10);
    EXPECT_EQ(layout.images[0].y, 2);  // centred: (20 - 16 + 1) / 2
    EXPECT_EQ(layout.left, 10 + 17 + 5);
    EXPECT_EQ(layout.right, 100);

    // Right-aligned: from the right edge; the 5-pixel gap still moves the left edge.
    layout = LayoutCellImages({icon}, 10, 100, 0, 20, true);
    EXPECT_EQ(layout.images[0].x, 84);
    EXPECT_EQ(layout.right, 83);
    EXPECT_EQ(layout.left, 15);

    // Size 0 x 0 is a square as high as the cell; an overlay takes no space;
    // a space takes space and draws nothing; skipped pictures count for nothing.
    layout = LayoutCellImages({{kCellImageSkip}, {kCellImageBitmapId, 1, 0, 0, 1}, {kCellImageSpace, 0, 4, 4, 0}},
                              0, 100, 0, 18, false);
    ASSERT_EQ(layout.images.size(), 1u);
    EXPECT_EQ(layout.images[0].image.width, 18);
    EXPECT_EQ(layout.images[0].x, 0);
    EXPECT_EQ(layout.left, 5 + 5);

    // Too wide for what is left: not drawn, but its space is taken.
    layout = LayoutCellImages({icon, icon}, 0, 20, 0, 20, false);
    EXPECT_EQ(layout.images.size(), 1u);
    EXPECT_EQ(layout.left, 34 + 5);

    // Nothing at all: no gap.
    layout = LayoutCellImages({{kCellImageEnd}, icon}, 3, 50, 0, 20, false);
    EXPECT_TRUE(layout.images.empty());
    EXPECT_EQ(layout.left, 3);
}

TEST(ColorListData, RowsAndCells) {
    CColorListDataMembers list;
    list.InsertColumn(0, "Name");
    list.InsertColumn(1, "Ping", kFormatRight);
    list.SetItemLines(2, 16);
    EXPECT_EQ(list.InsertItem(0, "first"), 0);
    EXPECT_EQ(list.InsertItem(9, "second"), 1);  // past the end: appended
    EXPECT_EQ(list.InsertItem(-1, "bad"), -1);
    EXPECT_EQ(list.GetItemText(1, 0), "second");

    // Two lines: cells 0..1 the upper line, 2..3 the lower one; 4 is outside.
    EXPECT_NE(list.GetCell(0, 3), nullptr);
    EXPECT_EQ(list.GetCell(0, 4), nullptr);
    EXPECT_EQ(list.GetCell(5, 0), nullptr);
    EXPECT_EQ(list.GetItem(0)->cells.size(), 4u);
    // Outside the grid: defaults, nothing grows.
    list.SetCellSpan(0, 40, 3);
    list.SetCellTextColor(0, 1000000, kRed);
    EXPECT_EQ(list.GetItem(0)->cells.size(), 4u);
    EXPECT_EQ(list.GetCellSpan(0, 40), 1);
    EXPECT_EQ(list.GetCellTextColor(0, 1000000), kDefaultColor);
    EXPECT_EQ(list.GetCellIntensity(7, 0), kFullIntensity);
    EXPECT_FALSE(list.SetItemText(0, 4, "x"));
    EXPECT_EQ(list.GetItemIntensity(-3), kFullIntensity);
    EXPECT_FALSE(list.SetItemData(2, &list));
    EXPECT_EQ(list.GetItemData(2), nullptr);

    list.SetCellTextColor(0, 2, kRed);
    list.SetItemText(0, 3, "lower");
    list.SetItemData(0, &list);
    list.SetItemIntensity(0, 40);
    // A new column opens a slot on every line.
    list.InsertColumn(1, "Map");
    EXPECT_EQ(list.GetCellTextColor(0, 3), kRed);
    EXPECT_EQ(list.GetItemText(0, 5), "lower");
    EXPECT_EQ(list.GetItemText(0, 0), "first");
    list.DeleteColumn(1);
    EXPECT_EQ(list.GetCellTextColor(0, 2), kRed);
    EXPECT_EQ(list.GetItemText(0, 3), "lower");

    EXPECT_EQ(list.ClearAllCells(), 2);
    EXPECT_EQ(list.GetCellTextColor(0, 2), kDefaultColor);
    EXPECT_EQ(list.GetItemText(0, 3), "lower");
    EXPECT_EQ(list.GetItemData(0), &list);
    list.ResetItem(0);
    EXPECT_EQ(list.GetItemText(0, 0), "");
    EXPECT_EQ(list.GetItemData(0), nullptr);
    EXPECT_EQ(list.GetItemIntensity(0), kFullIntensity);

    EXPECT_TRUE(list.DeleteItem(0));
    EXPECT_FALSE(list.DeleteItem(1));
    EXPECT_EQ(list.GetItemText(0, 0), "second");
    list.DeleteAllItems();
    EXPECT_EQ(list.GetItemCount(), 0);

    list.InsertItem(0, "x");
    list.SetColumnFormat(kFormatCenter);
    EXPECT_EQ(list.GetColumnFormat(0), kFormatCenter);
    // Content width: a picture of width 0 counts 16, then the gap, then the text.
    list.SetCellImage(0, 0, {kCellImageIconId, 3, 0, 0, 0});
    EXPECT_EQ(list.GetCellContentWidth(0, 0, [](const std::string& t) { return int(t.size()) * 10; }), 16 + 5 + 10);
}

TEST(ColorListData, SortKeepsEqualRowsInOrder) {
    CColorListDataMembers list;
    list.InsertColumn(0, "Key");
    const char* keys[] = {"b", "a", "b", "a", "c"};
    for (int i = 0; i < 5; ++i) {
        list.InsertItem(i, keys[i]);
        list.SetItemData(i, reinterpret_cast<void*>(intptr_t(i)));
    }
    // The owner's data here: the row's first number; keys by tag.
    auto less = [&](const void* a, const void* b) {
        return keys[reinterpret_cast<intptr_t>(a)][0] < keys[reinterpret_cast<intptr_t>(b)][0];
    };
    list.SortRows(less);
    std::vector<intptr_t> order;
    for (int i = 0; i < 5; ++i) order.push_back(reinterpret_cast<intptr_t>(list.GetItemData(i)));
    EXPECT_EQ(order, (std::vector<intptr_t>{1, 3, 0, 2, 4}));
}

namespace {
// A two-line list of three columns: row 0 has a name spanning two columns
// with coloured runs on its upper line; row 1 plain texts.
struct TwoLineList {
    CColorListView view;
    int lineHeight = 0;

    TwoLineList() {
        view.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        view.resize(420, 200);
        view.InsertColumn(0, "Name", kFormatLeft, 80);
        view.InsertColumn(1, "Players", kFormatLeft, 120);
        view.InsertColumn(2, "Ping", kFormatRight, 80);
        auto& m = view.Members();
        lineHeight = QFontMetrics(view.font()).height() + 2;
        m.SetItemLines(2, lineHeight);
        m.InsertItem(0, "WWWWWWWWW");  // wider than the first column
        m.SetItemText(0, 1, "covered");
        m.SetCellSpan(0, 0, 2);
        m.SetCellColorRuns(0, 0, {{3, 0x0000FF}, {3, 0x00C000}});
        m.SetItemText(0, 2, "50");
        m.SetItemText(0, 3, "lower line");
        m.InsertItem(1, "plain");
        m.SetItemText(1, 2, "99");
        view.show();
        QApplication::processEvents();
    }
};
}  // namespace

class ColorListScreens : public ::testing::TestWithParam<bool> {};

TEST_P(ColorListScreens, TwoLineListWithSpanAndRuns) {
    testsupport::ScopedPalette palette(GetParam() ? testsupport::DarkPalette() : testsupport::LightPalette());
    TwoLineList list;
    CColorListView& view = list.view;
    view.setFocus();
    view.selectionModel()->select(view.model()->index(1, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QApplication::processEvents();

    // Row height = two lines.
    EXPECT_EQ(view.visualRect(view.model()->index(0, 0)).height(), 2 * list.lineHeight);
    EXPECT_EQ(view.visualRect(view.model()->index(1, 0)).top(), 2 * list.lineHeight);

    const QImage image = testsupport::Grab(view.viewport());
    testsupport::SaveImage(image, GetParam() ? "dark" : "light");
    const QPalette& pal = view.palette();
    const QColor base = pal.color(QPalette::Base);
    const QColor highlight = pal.color(QPalette::Active, QPalette::Highlight);

    // The span's text (black, red, green: the runs' colours as readable on
    // the base) crosses the first section's end (80).
    const qreal ratio = image.devicePixelRatio();
    auto area = [&](int left, int top, int width, int height) {
        QImage part = image.copy(QRect(QPoint(int(left * ratio), int(top * ratio)),
                                       QSize(int(width * ratio), int(height * ratio))));
        part.setDevicePixelRatio(ratio);
        return part;
    };
    const QImage upper = area(0, 2, 420, list.lineHeight - 4);  // inside the focus frame
    const QColor text = pal.color(QPalette::Text);
    const QRect black = testsupport::ColorBounds(upper, text, 60);
    const auto readable = [&](ColorRef run) { return ToQColor(ReadableOn(run, ToColorRef(base))); };
    const QRect red = testsupport::ColorBounds(upper, readable(0x0000FF), 40);
    const QRect green = testsupport::ColorBounds(upper, readable(0x00C000), 40);
    ASSERT_FALSE(red.isEmpty());
    ASSERT_FALSE(green.isEmpty());
    EXPECT_LT(black.left(), 6);
    EXPECT_GT(red.left(), black.left() + 10);
    EXPECT_GT(green.left(), red.right() - 2);
    EXPECT_GT(green.right(), 82);
    // The covered cell's own text is not drawn; the ping column's is.
    EXPECT_EQ(testsupport::CountColor(area(130, 2, 68, list.lineHeight - 4), text, 60), 0);
    EXPECT_GT(testsupport::CountColor(area(202, 2, 80, list.lineHeight - 4), text, 60), 0);  // "50"
    // The selected row is the palette's highlight; the other row the base colour.
    EXPECT_TRUE(testsupport::ColorNear(testsupport::ColorAt(image, QPointF(300, 2.5 * list.lineHeight)), highlight));
    EXPECT_TRUE(testsupport::ColorNear(testsupport::ColorAt(image, QPointF(300, 0.5 * list.lineHeight)), base));

    // Without focus and without show-always no selection shows.
    view.clearFocus();
    QWidget other;
    other.show();
    other.setFocus();
    QApplication::processEvents();
    view.setFocusPolicy(Qt::NoFocus);
    view.clearFocus();
    ASSERT_FALSE(view.hasFocus());
    QImage unfocused = testsupport::Grab(view.viewport());
    EXPECT_TRUE(testsupport::ColorNear(testsupport::ColorAt(unfocused, QPointF(300, 2.5 * list.lineHeight)), base));
    // With show-always the unfocused selection is the grey one, dark enough
    // (in the dark palette) for the selected text.
    view.SetShowSelectionAlways(true);
    unfocused = testsupport::Grab(view.viewport());
    const ColorRef selectedText = SystemColorRef(SystemColor::HighlightText, &view);
    const ColorRef grey = ReadableOn(SystemColorRef(SystemColor::GrayText, &view), selectedText);
    EXPECT_EQ(grey == SystemColorRef(SystemColor::GrayText, &view), !GetParam());
    EXPECT_GE(ContrastRatio(grey, selectedText), kReadableContrast);
    EXPECT_TRUE(testsupport::ColorNear(testsupport::ColorAt(unfocused, QPointF(300, 2.5 * list.lineHeight)),
                                       ToQColor(grey)));
}

INSTANTIATE_TEST_SUITE_P(Palettes, ColorListScreens, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

TEST(ColorListView, CellColoursOnSelectedRows) {
    testsupport::ScopedPalette palette(testsupport::LightPalette());
    CColorListView view;
    view.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    view.resize(300, 100);
    view.InsertColumn(0, "A", kFormatLeft, 150);
    view.InsertColumn(1, "B", kFormatLeft, 150);
    auto& m = view.Members();
    m.InsertItem(0, "\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88");  // full blocks: solid text colour
    m.SetCellTextColor(0, 0, 0x0000FF);
    m.SetItemText(0, 1, "\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88");
    m.SetCellBkColor(0, 1, 0x00FF00);
    m.SetCellIntensity(0, 1, 25);
    view.show();
    view.setFocus();
    QApplication::processEvents();
    QImage image = testsupport::Grab(view.viewport());
    const int h = view.visualRect(view.model()->index(0, 0)).height();
    // Red on a white row, darkened just far enough to read.
    const ColorRef red = colorlist::ReadableOn(0x0000FF, 0xFFFFFF);
    EXPECT_NE(red, 0x0000FFu);
    EXPECT_GT(testsupport::CountColor(image, ToQColor(red), 4), 0);
    // 25 percent of black on green.
    EXPECT_GT(testsupport::CountColor(image, QColor(0, 191, 0), 4), 0);

    view.selectionModel()->select(view.model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    image = testsupport::Grab(view.viewport());
    // Red on a selected row is cyan, moved as far as it needs to be readable
    // on the highlight; the green cell moves by highlight XOR window.
    const ColorRef highlight = ToColorRef(view.palette().color(QPalette::Highlight));
    const ColorRef selectedRed = colorlist::ReadableOn(0xFFFF00, highlight);
    EXPECT_GE(ContrastRatio(selectedRed, highlight), kReadableContrast);
    EXPECT_GT(testsupport::CountColor(image, ToQColor(selectedRed), 4), 0);
    const ColorRef shifted = SelectedCellBk(0x00FF00, ToColorRef(view.palette().color(QPalette::Highlight)), kWhite);
    EXPECT_TRUE(testsupport::ColorNear(testsupport::ColorAt(image, QPointF(297, h / 2.0)), ToQColor(shifted)));
}

// A list of 15 px rows under a larger desktop font: the rows grow with it, and
// a row's text keeps its underscore and descenders.
TEST(ColorListView, RowsGrowWithTheFont) {
    testsupport::ScopedPalette palette(testsupport::LightPalette());
    const QString sample = QStringLiteral("oa_dm1 Sarge gjpq");
    for (const int points : {9, 11, 12}) {
        SCOPED_TRACE(points);
        const QFont font(QStringLiteral("DejaVu Sans"), points);
        CColorListView view;
        view.setFont(font);
        view.resize(300, 200);
        view.InsertColumn(0, "Map", kFormatLeft, 280);
        view.Members().SetItemLines(1, 15);
        view.Members().InsertItem(0, sample.toStdString());
        view.show();
        QApplication::processEvents();
        const QRect cell = view.visualRect(view.model()->index(0, 0));
        EXPECT_GE(cell.height(), std::max(15, view.fontMetrics().height()));

        // The same text drawn without a clip, in the same font and ratio.
        const QImage grab = testsupport::Grab(view.viewport());
        QImage free(grab.size(), QImage::Format_RGB32);
        free.setDevicePixelRatio(grab.devicePixelRatio());
        free.fill(Qt::white);
        {
            QPainter painter(&free);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(QPoint(4, 3 * view.fontMetrics().height()), sample);
        }
        const QRect inked = testsupport::ColorBounds(grab, view.palette().color(QPalette::Text), 60);
        const QRect whole = testsupport::ColorBounds(free, Qt::black, 60);
        ASSERT_FALSE(inked.isEmpty());
        EXPECT_GE(inked.height(), whole.height() - 1) << "descenders or the underscore cut off";
        EXPECT_LE(inked.bottom(), cell.bottom());
    }
}

TEST(ColorListView, SelectAllKeys) {
    CColorListView view;
    view.InsertColumn(0, "A");
    for (int i = 0; i < 5; ++i) view.Members().InsertItem(i, "row");
    view.show();
    view.setFocus();
    std::vector<int> selected;
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
    view.GetSelectedItems(selected);
    EXPECT_LT(selected.size(), 5u);
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    view.GetSelectedItems(selected);
    EXPECT_EQ(selected, (std::vector<int>{0, 1, 2, 3, 4}));

    view.clearSelection();
    view.SetSingleSelection(true);
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    view.GetSelectedItems(selected);
    EXPECT_LE(selected.size(), 1u);
}

TEST(ColorListView, AutoWidthAndLongTexts) {
    testsupport::ScopedPalette palette(testsupport::LightPalette());
    CColorListView view;
    view.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    view.resize(400, 100);
    view.InsertColumn(0, "A", kFormatLeft, 30);
    auto& m = view.Members();
    m.InsertItem(0, "short");
    m.InsertItem(1, "a rather longer text");
    m.SetCellImage(1, 0, {kCellImageIconId, 1, 16, 16, 0});
    view.show();
    QApplication::processEvents();
    const QFontMetrics metrics(view.font());
    EXPECT_EQ(view.sizeHintForColumn(0), 16 + 5 + metrics.horizontalAdvance(QStringLiteral("a rather longer text")) + 4);
    view.resizeColumnToContents(0);
    EXPECT_GE(view.header()->sectionSize(0), view.sizeHintForColumn(0));

    // A text longer than 16384 characters is drawn cut, not left blank.
    view.header()->resizeSection(0, 380);
    m.SetItemText(0, 0, std::string(20000, 'W'));
    const QImage image = testsupport::Grab(view.viewport());
    const int h = view.visualRect(view.model()->index(0, 0)).height();
    EXPECT_GT(testsupport::CountColor(image.copy(0, 0, image.width(), int(h * image.devicePixelRatio())), Qt::black, 60), 20);
}

TEST(ColorListView, PicturesComeFromTheProvider) {
    testsupport::ScopedPalette palette(testsupport::LightPalette());
    CColorListView view;
    view.resize(300, 100);
    view.InsertColumn(0, "A", kFormatLeft, 200);
    view.Members().SetItemLines(1, 20);
    view.Members().InsertItem(0, "");
    view.Members().SetCellImage(0, 0, {kCellImageBitmapId, 42, 16, 16, 0});
    view.Members().InsertItem(1, "");
    view.Members().SetCellImage(1, 0, {kCellImageBitmapId, 43, 16, 16, 0});  // unknown id
    view.SetPictureProvider([](const CellImage& image, QSize size, qreal ratio) {
        if (image.id != 42) return QPixmap();
        QPixmap pixmap(size * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(QColor(255, 0, 255));
        return pixmap;
    });
    view.show();
    QApplication::processEvents();
    const QImage image = testsupport::Grab(view.viewport());
    const QRect magenta = testsupport::ColorBounds(image, QColor(255, 0, 255), 4);
    EXPECT_EQ(magenta, QRect(2, 2, 16, 16));
}

namespace {
class DrawingList : public CColorListView {
public:
    using CColorListView::drawRow;
};
}  // namespace

TEST(ColorListView, RowBeyondTheCountDrawsNothing) {
    DrawingList view;
    view.InsertColumn(0, "A");
    view.Members().InsertItem(0, "one");
    view.Members().InsertItem(1, "two");
    QStandardItemModel other(10, 1);
    QImage image(100, 20, QImage::Format_RGB32);
    image.fill(QColor(1, 2, 3));
    testsupport::ConsoleCapture console;
    {
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 100, 20);
        view.drawRow(&painter, option, other.index(7, 0));
    }
    EXPECT_TRUE(console.Contains("WARNING (CColorListDataMembers::DrawItem): Invalid ID 7 (max 2)\n"));
    EXPECT_EQ(testsupport::CountColor(image, QColor(1, 2, 3), 0), 100 * 20);
}

namespace {
// Rows computed from their number, as an owner-data list draws them.
class NumberRows : public CColorListDataMembers {
public:
    std::string GetItemText(int item, int) const override { return "row " + std::to_string(item); }
};
}  // namespace

TEST(ColorListView, OwnerDataKeepsThePlaceAndTheCurrentRow) {
    auto members = std::make_unique<NumberRows>();
    NumberRows& rows = *members;
    CColorListView view(nullptr, std::move(members));
    view.resize(200, 100);
    view.InsertColumn(0, "A", kFormatLeft, 150);
    rows.InsertItem(0, "stored");
    rows.SetOwnerDataCount(1000);
    EXPECT_EQ(rows.GetItemCount(), 1000);
    EXPECT_EQ(rows.GetItem(0), nullptr);      // the stored row went
    EXPECT_EQ(rows.InsertItem(0, "x"), -1);   // rows are not stored now
    EXPECT_FALSE(rows.DeleteItem(0));
    EXPECT_EQ(rows.GetCell(5, 0), nullptr);
    view.show();
    QApplication::processEvents();
    view.setCurrentIndex(view.model()->index(500, 0));
    view.scrollTo(view.model()->index(500, 0));
    const int place = view.verticalScrollBar()->value();
    rows.SetOwnerDataCount(800);
    rows.SetOwnerDataCount(900);
    EXPECT_EQ(view.model()->rowCount(), 900);
    EXPECT_EQ(view.currentIndex().row(), 500);
    EXPECT_EQ(view.verticalScrollBar()->value(), place);
    rows.SetOwnerDataCount(100);
    EXPECT_EQ(view.model()->rowCount(), 100);
    rows.DeleteAllItems();
    EXPECT_EQ(rows.GetItemCount(), 0);
}
