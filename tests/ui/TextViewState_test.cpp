#include "ui/text/TextViewState.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct View {
    CCrystalTextWndBuffer buffer;
    TextViewState state;

    explicit View(std::initializer_list<std::string> lines, int lineHeight = 16, int charWidth = 8) {
        for (const auto& line : lines) {
            buffer.InitEmpty();
            buffer.InsertText({0, buffer.GetLineCount() - 1}, line);
        }
        state.AttachBuffer(&buffer);
        state.SetMetrics(lineHeight, charWidth);
        state.SetClientSize(TextViewState::kMarginWidth + 10 * charWidth, 5 * lineHeight);  // 10 x 5
    }
};

View Lines(int count) {
    View v({});
    for (int i = 0; i < count; ++i) {
        v.buffer.InitEmpty();
        v.buffer.InsertText({0, i}, "line " + std::to_string(i));
    }
    v.state.UpdateView(TextViewState::kUpdateHorzScrollBar | TextViewState::kUpdateVertScrollBar, 0);
    return v;
}

TEST(TextViewState, ColumnsOfTabsAndCharacters) {
    View v({"a\tb", "\xC3\xA9t\xC3\xA9", "caf\xE9!", "\t\tx"});
    // A tab at column 1 covers columns 1 to 3.
    EXPECT_EQ(v.state.DisplayColumn(0, 1), 1);
    EXPECT_EQ(v.state.DisplayColumn(0, 2), 4);
    EXPECT_EQ(v.state.LineDisplayLength(0), 5);
    // Column to offset: a tab passed by the column is taken when more than
    // half of it lies before the column.
    EXPECT_EQ(v.state.OffsetAtColumn(0, 2), 1);
    EXPECT_EQ(v.state.OffsetAtColumn(0, 3), 2);
    EXPECT_EQ(v.state.OffsetAtColumn(0, 4), 2);
    EXPECT_EQ(v.state.OffsetAtColumn(0, 99), 3);

    // A two-byte character takes one column and one step; the cursor never
    // stands inside it.
    EXPECT_TRUE(v.state.LineIsUtf8(1));
    EXPECT_EQ(v.state.LineDisplayLength(1), 3);
    EXPECT_EQ(v.state.NextCharOffset(1, 0), 2);
    EXPECT_EQ(v.state.PrevCharOffset(1, 5), 3);
    EXPECT_EQ(v.state.Clamp({1, 1}), (TextPos{0, 1}));
    EXPECT_EQ(v.state.OffsetAtColumn(1, 2), 3);
    v.state.SetCursor({4, 1});
    EXPECT_EQ(v.state.Cursor(), (TextPos{3, 1}));
    // A line that is not UTF-8 goes byte by byte.
    EXPECT_FALSE(v.state.LineIsUtf8(2));
    EXPECT_EQ(v.state.LineDisplayLength(2), 5);
    EXPECT_EQ(v.state.NextCharOffset(2, 3), 4);
    EXPECT_EQ(v.state.LineDisplayLength(3), 9);
    EXPECT_EQ(v.state.LongestLine(), 9);
    // Out of the text: clamped, never thrown.
    EXPECT_EQ(v.state.Clamp({50, 9}), (TextPos{3, 3}));
    EXPECT_EQ(v.state.Clamp({-3, -2}), (TextPos{0, 0}));
}

TEST(TextViewState, PointsAndPositions) {
    View v({"abcdef", "a\tbc", "xyz"});
    // Line height 16, character width 8, margin 20.
    struct Case {
        int x, y;
        bool mouse;
        TextPos want;
    };
    const Case cases[] = {
        {20, 0, false, {0, 0}},   {27, 0, false, {0, 0}},  {28, 0, false, {1, 0}},  // plain: the cell hit
        {23, 0, true, {0, 0}},    {24, 0, true, {1, 0}},   {44, 0, true, {3, 0}},   // mouse: the nearer boundary
        {5, 20, true, {0, 1}},    {30, 20, false, {1, 1}}, {44, 20, false, {1, 1}},  // inside the tab
        {52, 20, false, {2, 1}},  {500, 40, true, {3, 2}}, {20, 900, false, {0, 2}}, // past the end / the last line
        {20, -40, false, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << (c.mouse ? " mouse" : ""));
        const TextPos got = c.mouse ? v.state.MousePointToTextPos(c.x, c.y) : v.state.PointToTextPos(c.x, c.y);
        EXPECT_EQ(got, c.want);
    }
    EXPECT_EQ(v.state.TextPosToPoint({2, 1}), (std::pair<int, int>{20 + 4 * 8, 16}));
    ASSERT_TRUE(v.state.SetFirstColumn(2));
    ASSERT_TRUE(v.state.SetTopLine(1));
    EXPECT_EQ(v.state.TextPosToPoint({2, 1}), (std::pair<int, int>{20 + 2 * 8, 0}));
    EXPECT_EQ(v.state.PointToTextPos(20, 0), (TextPos{1, 1}));  // column 2 lies in the tab
}

TEST(TextViewState, SelectionCountsOnlyWhileShown) {
    View v({"abcdef", "ghij", "klmn", ""});
    struct Case {
        TextPos a, b, pos;
        bool inside;
    };
    const Case cases[] = {
        {{1, 0}, {4, 0}, {1, 0}, true},  {{1, 0}, {4, 0}, {4, 0}, false}, {{4, 0}, {1, 0}, {3, 0}, true},
        {{3, 0}, {2, 2}, {3, 0}, true},  {{3, 0}, {2, 2}, {2, 0}, false}, {{3, 0}, {2, 2}, {6, 0}, true},
        {{3, 0}, {2, 2}, {0, 1}, true},  {{3, 0}, {2, 2}, {4, 1}, true},  {{3, 0}, {2, 2}, {1, 2}, true},
        {{3, 0}, {2, 2}, {2, 2}, false}, {{2, 2}, {3, 0}, {0, 1}, true},  {{1, 1}, {1, 1}, {1, 1}, false},
        {{0, 2}, {0, 3}, {4, 2}, true},  {{0, 2}, {0, 3}, {0, 3}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a.x << "," << c.a.y << "-" << c.b.x << "," << c.b.y << " at "
                                          << c.pos.x << "," << c.pos.y);
        v.state.SetSelection(c.a, c.b);
        v.state.SetFocus(false);
        EXPECT_FALSE(v.state.IsInsideSelection(c.pos));
        v.state.SetFindDialogOpen(true);
        EXPECT_EQ(v.state.IsInsideSelection(c.pos), c.inside);
        v.state.SetFindDialogOpen(false);
        v.state.SetFocus(true);
        EXPECT_EQ(v.state.IsInsideSelection(c.pos), c.inside);
    }
}

TEST(TextViewState, ScrollingWheelAndVisibility) {
    View v = Lines(30);  // 5 screen lines, 10 columns
    EXPECT_EQ(v.state.ScreenLines(), 5);
    EXPECT_EQ(v.state.ScreenColumns(), 10);
    EXPECT_EQ(v.state.VertScrollMax(), 25);

    // One notch down at line height 16 moves the top 7 lines; the cursor stays.
    EXPECT_TRUE(v.state.Wheel(-120));
    EXPECT_EQ(v.state.TopLine(), 7);
    EXPECT_EQ(v.state.Cursor(), (TextPos{0, 0}));
    EXPECT_TRUE(v.state.Wheel(120));
    EXPECT_EQ(v.state.TopLine(), 0);
    // Touchpad steps add up: fifteen steps of 8 make 120, so 7 lines, the
    // rest (8) kept for the next step.
    for (int i = 0; i < 15; ++i) (void)v.state.Wheel(-8);
    EXPECT_EQ(v.state.TopLine(), 7);
    EXPECT_TRUE(v.state.Wheel(-8));
    EXPECT_EQ(v.state.TopLine(), 8);
    EXPECT_FALSE(v.state.Wheel(-120 * 10) && v.state.TopLine() != 29);
    EXPECT_EQ(v.state.TopLine(), 29);  // at most the last line

    using Action = TextViewState::ScrollAction;
    struct Case {
        Action action;
        int from, position, want;
    };
    const Case cases[] = {
        {Action::LineDown, 3, 0, 4}, {Action::LineUp, 0, 0, 0},      {Action::PageDown, 3, 0, 7},
        {Action::PageUp, 3, 0, 0},   {Action::Bottom, 3, 0, 26},     {Action::Top, 9, 0, 0},
        {Action::Track, 0, 12, 12},  {Action::Track, 0, 99, 29},
    };
    for (const auto& c : cases) {
        (void)v.state.SetTopLine(c.from);
        (void)v.state.ScrollVert(c.action, c.position);
        EXPECT_EQ(v.state.TopLine(), c.want) << int(c.action);
    }

    (void)v.state.SetTopLine(10);
    EXPECT_EQ(v.state.MakeVisible({0, 20}), (std::pair{true, false}));
    EXPECT_EQ(v.state.TopLine(), 16);
    EXPECT_EQ(v.state.MakeVisible({0, 3}), (std::pair{true, false}));
    EXPECT_EQ(v.state.TopLine(), 3);
    EXPECT_EQ(v.state.MakeVisible({0, 5}), (std::pair{false, false}));
    v.buffer.InsertText({6, 4}, std::string(20, 'x'));
    v.state.UpdateView(TextViewState::kUpdateSingleLine | TextViewState::kUpdateHorzScrollBar, 4);
    EXPECT_EQ(v.state.LongestLine(), 26);
    EXPECT_EQ(v.state.MakeVisible({25, 4}), (std::pair{false, true}));
    EXPECT_EQ(v.state.FirstColumn(), 15);
    EXPECT_EQ(v.state.HorzScrollMax(), 16);

    // When everything fits the view returns to the top.
    View few({"a", "b"});
    (void)few.state.SetTopLine(1);
    EXPECT_TRUE(few.state.FitVert());
    EXPECT_EQ(few.state.TopLine(), 0);
    EXPECT_EQ(few.state.VertScrollMax(), 0);
}

TEST(TextViewState, UpdateViewResetAndShrinkingText) {
    View v = Lines(30);
    v.state.SetCursor({3, 20});
    v.state.SetSelection({1, 18}, {4, 22});
    (void)v.state.SetTopLine(15);
    v.state.LastSearch() = {true, "line", 1};
    v.state.UpdateView(TextViewState::kUpdateReset, 0);
    EXPECT_EQ(v.state.Cursor(), (TextPos{0, 0}));
    EXPECT_EQ(v.state.TopLine(), 0);
    EXPECT_FALSE(v.state.LastSearch().made);
    EXPECT_TRUE(v.state.SelectionEmpty());

    // The buffer loses lines: cursor and selection come back into the text.
    v.state.SetCursor({6, 29});
    v.state.SetSelection({2, 10}, {5, 28});
    v.buffer.DeleteText({0, 5}, {7, 29});
    v.state.UpdateView(TextViewState::kUpdateVertScrollBar | TextViewState::kUpdateHorzScrollBar, 5);
    EXPECT_EQ(v.state.Cursor(), (TextPos{0, 5}));
    EXPECT_EQ(v.state.Selection().second, (TextPos{0, 5}));
    EXPECT_EQ(v.state.LineCount(), 6);

    // No buffer: one empty line.
    TextViewState none;
    EXPECT_EQ(none.LineCount(), 1);
    EXPECT_EQ(none.LineText(0), "");
    EXPECT_EQ(none.LineDisplayLength(5), 0);
}

}  // namespace

TEST(TextViewStateMoves, SelectionRowsPagesAndWordEdges) {
    View v = Lines(30);  // 5 screen lines
    using Span = TextViewState::LineSpan;
    v.state.SetSelectionPoints({0, 3}, {2, 5});
    EXPECT_EQ(v.state.TakeDirtyLines(), (std::vector<Span>{{3, 5}}));
    // Only the end moved: the rows between the two ends.
    v.state.SetSelectionPoints({0, 3}, {1, 9});
    EXPECT_EQ(v.state.TakeDirtyLines(), (std::vector<Span>{{5, 9}}));
    // The start moved: the old selection's rows and the new one's.
    v.state.SetSelectionPoints({0, 20}, {0, 21});
    EXPECT_EQ(v.state.TakeDirtyLines(), (std::vector<Span>{{3, 9}, {20, 21}}));
    v.state.SetSelectionPoints({0, 20}, {0, 21});
    EXPECT_TRUE(v.state.TakeDirtyLines().empty());

    // Pages move the top line and the cursor by screen lines - 1.
    v.state.SetCursor({6, 2});
    v.state.MovePageDown(false);
    EXPECT_EQ(v.state.TopLine(), 4);
    EXPECT_EQ(v.state.Cursor(), (TextPos{6, 6}));
    v.state.MovePageDown(true);
    EXPECT_EQ(v.state.Cursor(), (TextPos{6, 10}));
    EXPECT_EQ(v.state.Selection(), std::make_pair(TextPos{6, 6}, TextPos{6, 10}));
    v.state.MovePageUp(false);
    v.state.MovePageUp(false);
    v.state.MovePageUp(false);
    EXPECT_EQ(v.state.Cursor(), (TextPos{6, 0}));
    EXPECT_EQ(v.state.TopLine(), 0);
    // Scrolling by a line leaves cursor and selection.
    v.state.ScrollDownLine();
    EXPECT_EQ(v.state.TopLine(), 1);
    EXPECT_EQ(v.state.Cursor(), (TextPos{6, 0}));

    View w({"ab", "", "cd", "x"});
    w.state.MoveWordLeft(false);  // at (0, 0): nothing at all
    EXPECT_EQ(w.state.Cursor(), (TextPos{0, 0}));
    w.state.SetCursor({2, 0});
    w.state.MoveWordRight(false);  // over the empty line to the start of the next
    EXPECT_EQ(w.state.Cursor(), (TextPos{0, 2}));
    w.state.MoveTextEnd(false);
    w.state.MoveWordRight(true);  // at the end: nothing
    EXPECT_EQ(w.state.Cursor(), (TextPos{1, 3}));
    // Positions from outside are clamped into the text.
    w.state.MouseDownText({99, 99}, false, false);
    w.state.MouseUp({-5, -5});
    EXPECT_EQ(w.state.Selection(), std::make_pair(TextPos{0, 0}, TextPos{1, 3}));
    EXPECT_EQ(w.state.Cursor(), (TextPos{0, 0}));
}
