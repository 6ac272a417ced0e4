/*
 * Sends key, mouse and focus events to a text window and checks the cursor, selection, clipboard,
 * bookmarks, scrolling and text drag that result. A fixture puts the window beside a plain line
 * edit in one owner widget, so focus can move between the two, and test doubles record what goes
 * to the clipboard, into a drag and to the owner's menu. The first test replays a table of input
 * steps, with a fresh fixture for each case; the other tests run longer sequences in which later
 * checks build on the state left by earlier ones. Mouse events go to the viewport and key events
 * to the window itself.
 */
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/text/ClipboardPort.h"
#include "support/UiTestSupport.h"
#include "ui/Colors.h"
#include "ui/text/CrystalTextWnd.h"

namespace {

// Keeps every text in order, so a test can check both the content and the number of copies; an
// empty list means that nothing was copied at all.
class FakeClipboard : public IClipboard {
public:
    std::vector<std::string> texts;
    bool SetText(std::string_view text) override {
        texts.emplace_back(text);
        return true;
    }
};

// A text window whose drag runs no drop loop (none can finish offscreen).
class DragWnd : public CCrystalTextWnd {
public:
    using CCrystalTextWnd::CCrystalTextWnd;
    QStringList dragFormats;
    QString dragText;
    Qt::DropActions dragActions;
    std::vector<Qt::DropAction> dropped;

protected:
    // This override disposes of the data, so the formats and text must be read out before the
    // delete. It returns at once with CopyAction, as a finished drop would, and the drag test
    // expects that same value to reach OnDropSource.
    Qt::DropAction ExecDrag(QMimeData* data) override {
        dragFormats = data->formats();
        dragText = data->text();
        dragActions = GetDropEffect();
        delete data;
        return Qt::CopyAction;
    }
    void OnDropSource(Qt::DropAction action) override { dropped.push_back(action); }
};

// The owner: takes the menu events the window leaves to it.
class Owner : public QWidget {
public:
    std::vector<QContextMenuEvent::Reason> reasons;
    std::vector<QPoint> points;  // in the window's coordinates
    // Must be set before the first menu event arrives, because contextMenuEvent uses it without a
    // null check.
    QWidget* wnd = nullptr;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        reasons.push_back(event->reason());
        points.push_back(wnd->mapFromGlobal(event->globalPos()));
    }
};

// The member order matters. The owner must exist before the two child widgets are created with it
// as parent, and it deletes them, so the raw pointers need no delete. Members are destroyed in
// reverse order, so the owner and its window go first, while the buffer and clipboard the window
// was given still exist.
struct Window {
    CCrystalTextWndBuffer buffer;
    FakeClipboard clipboard;
    Owner owner;
    DragWnd* wnd = new DragWnd(&owner);
    QLineEdit* other = new QLineEdit(&owner);

    explicit Window(const std::vector<std::string>& lines) {
        for (const auto& line : lines) {
            buffer.InitEmpty();
            buffer.InsertText({0, buffer.GetLineCount() - 1}, line);
        }
        // Without this a fixture made from no lines would attach a buffer with no line at all.
        if (lines.empty()) buffer.InitEmpty();
        owner.wnd = wnd;
        auto* layout = new QVBoxLayout(&owner);
        layout->addWidget(wnd);
        layout->addWidget(other);
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        // A pixel size, unlike a point size, does not depend on the screen's resolution.
        font.setPixelSize(14);
        EXPECT_TRUE(wnd->SetTextFont(font));
        wnd->SetClipboard(&clipboard);
        wnd->AttachBuffer(&buffer);
        owner.resize(360, 260);
        owner.show();
        QApplication::setActiveWindow(&owner);
        // A widget only gets the keyboard focus in an active window, so this wait has to come
        // before setFocus. The keys and the display of the selection both depend on that focus.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&owner));
        wnd->setFocus();
    }
    QWidget* View() const { return wnd->viewport(); }
    int Lh() const { return wnd->GetLineHeight(); }
    // A point just right of the boundary of pos, half a line down.
    QPoint At(TextPos pos) const {
        // One pixel past the boundary puts the point in the character that starts at pos, not the
        // one before it, and half a line down keeps it off the edge between two rows.
        const auto [x, y] = wnd->State().TextPosToPoint(pos);
        return {x + 1, y + Lh() / 2};
    }
    QPoint MarginAt(int line) const { return {6, (line - wnd->State().TopLine()) * Lh() + Lh() / 2}; }
    std::pair<TextPos, TextPos> Selection() const { return wnd->State().Selection(); }
    QTimer* SelectionTimer() const { return wnd->findChild<QTimer*>(QStringLiteral("selectionTimer")); }
    // Delivers the timer's own event directly, so a test gets one tick at a chosen moment without
    // waiting for the interval. QTimer compares the id before it emits timeout, so the timer must
    // be running.
    void Tick() const {
        QTimerEvent tick(SelectionTimer()->timerId());
        QApplication::sendEvent(SelectionTimer(), &tick);
    }
};

// One input of a table case. Which fields count depends on the kind; a margin click, for example,
// reads only pos.y.
struct Step {
    enum Kind { Key, Click, MarginClick, DoubleClick, Cursor, Unfocus, Run } kind;
    int key = 0;  // a key or, for Run, a command id
    Qt::KeyboardModifiers modifiers{};
    TextPos pos{};
    int repeat = 1;
};
Step K(int key, Qt::KeyboardModifiers modifiers = {}, int repeat = 1) { return {Step::Key, key, modifiers, {}, repeat}; }
Step Click(TextPos pos, Qt::KeyboardModifiers modifiers = {}) { return {Step::Click, 0, modifiers, pos}; }
Step Margin(int line, Qt::KeyboardModifiers modifiers = {}) { return {Step::MarginClick, 0, modifiers, {0, line}}; }
Step DClick(TextPos pos) { return {Step::DoubleClick, 0, {}, pos}; }
Step SetCursor(TextPos pos) { return {Step::Cursor, 0, {}, pos}; }
Step Unfocus() { return {Step::Unfocus}; }
Step Command(int id) { return {Step::Run, id}; }

// For indexes 0 to 9 each text is 6 characters long, which is why the end of the last of ten lines
// is expected at {6, 9}.
std::vector<std::string> Numbered(int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back("line " + std::to_string(i));
    return lines;
}

// Each case gets its own window, so no selection, bookmark or copied text passes from one case to
// the next.
TEST(TextWindowInput, KeysAndMouseSelectMoveCopyAndMark) {
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<Step> steps;
        TextPos cursor;
        // The ends are in text order, whichever way the selection was made, so the cursor tells
        // the direction. Shift+Left twice from {1, 1} over "ab", "cd" gives the cursor {2, 0},
        // which is also selStart, and the starting point {1, 1} as selEnd.
        TextPos selStart, selEnd;  // ordered
        // No value means that the clipboard must not have been called; a value means exactly one
        // copy.
        std::optional<std::string> copied = std::nullopt;
        std::vector<int> numbered3 = {};  // lines holding numbered bookmark 3
    };
    const std::vector<std::string> ten = Numbered(10);
    // Positions are {column, line}, and columns count bytes. In the case with escaped characters,
    // 10 bytes come before the second escaped run, the run has 6 and a blank follows, so the
    // cursor ends at column 17, just before the x.
    const Case cases[] = {
        {"Shift+Down keeps the column it can", {"abcdef", "ab"}, {Click({3, 0}), K(Qt::Key_Down, shift)}, {2, 1}, {3, 0}, {2, 1}},
        {"then Up collapses to the start", {"abcdef", "ab"}, {Click({3, 0}), K(Qt::Key_Down, shift), K(Qt::Key_Up)},
         {3, 0}, {3, 0}, {3, 0}},
        {"Left collapses a selection", {"hello world"}, {Click({2, 0}), K(Qt::Key_Right, shift, 3), K(Qt::Key_Left)},
         {2, 0}, {2, 0}, {2, 0}},
        {"Shift+Left over a line start", {"ab", "cd"}, {Click({1, 1}), K(Qt::Key_Left, shift, 2)}, {2, 0}, {2, 0}, {1, 1}},
        {"Home once", {"  x"}, {Click({3, 0}), K(Qt::Key_Home)}, {2, 0}, {2, 0}, {2, 0}},
        {"Home twice", {"  x"}, {Click({3, 0}), K(Qt::Key_Home), K(Qt::Key_Home)}, {0, 0}, {0, 0}, {0, 0}},
        {"Ctrl+Shift+Right over words of any script",
         {"\xD0\xBF\xD1\x80\xD0\xB8_1, \xE6\x97\xA5\xE6\x9C\xAC x"},
         {K(Qt::Key_Right, ctrl | shift, 3)}, {17, 0}, {0, 0}, {17, 0}},
        {"Ctrl+Left from a line start", {"ab cd", "x"}, {Click({0, 1}), K(Qt::Key_Left, ctrl)}, {3, 0}, {3, 0}, {3, 0}},
        {"a margin click selects its line", ten, {Margin(4)}, {0, 5}, {0, 4}, {0, 5}},
        {"the last line to its end", ten, {Margin(9)}, {6, 9}, {0, 9}, {6, 9}},
        {"a Ctrl click in the margin selects all", {"ab", "cde"}, {Margin(0, ctrl)}, {3, 1}, {0, 0}, {3, 1}},
        {"a double click selects the word", {"hello_world 42"}, {DClick({5, 0})}, {11, 0}, {0, 0}, {11, 0}},
        {"a Ctrl click selects whole words", {"one two three"}, {Click({5, 0}, ctrl)}, {7, 0}, {4, 0}, {7, 0}},
        {"a Shift click extends", {"one two three"}, {Click({2, 0}), Click({9, 0}, shift)}, {9, 0}, {2, 0}, {9, 0}},
        {"a selection copied without the focus", {"abc", "def"},
         {Click({1, 0}), K(Qt::Key_Down, shift), Unfocus(), Command(textcmd::kCopy)}, {1, 1}, {1, 0}, {1, 1}, "bc\r\nd"},
        {"Ctrl+A then Ctrl+C", {"ab", "", "cd"}, {K(Qt::Key_A, ctrl), K(Qt::Key_C, ctrl)}, {2, 2}, {0, 0}, {2, 2},
         "ab\r\n\r\ncd"},
        {"Ctrl+Insert copies too", {"ab"}, {K(Qt::Key_End, shift), K(Qt::Key_Insert, ctrl)}, {2, 0}, {0, 0}, {2, 0}, "ab"},
        {"Ctrl+C copies nothing of an empty selection", {"ab"}, {K(Qt::Key_C, ctrl)}, {0, 0}, {0, 0}, {0, 0}, std::nullopt},
        {"Ctrl+3 moves numbered bookmark 3, Alt+3 goes there", ten,
         {SetCursor({2, 7}), K(Qt::Key_3, ctrl), SetCursor({2, 9}), K(Qt::Key_3, ctrl), SetCursor({1, 1}),
          K(Qt::Key_3, Qt::AltModifier)},
         {0, 9}, {0, 9}, {0, 9}, std::nullopt, {9}},
        {"Ctrl+3 twice takes it off", ten, {SetCursor({0, 7}), K(Qt::Key_3, ctrl), K(Qt::Key_3, ctrl), K(Qt::Key_3, Qt::AltModifier)},
         {0, 7}, {0, 0}, {0, 0}, std::nullopt, {}},
        {"F2 wraps from line 8 to line 2", ten,
         {SetCursor({0, 2}), K(Qt::Key_F2, ctrl), SetCursor({3, 8}), K(Qt::Key_F2, ctrl), K(Qt::Key_F2)}, {0, 2}, {0, 2}, {0, 2}},
        {"Shift+F2 back from line 2 to line 8", ten,
         {SetCursor({0, 2}), K(Qt::Key_F2, ctrl), SetCursor({3, 8}), K(Qt::Key_F2, ctrl), SetCursor({0, 2}),
          K(Qt::Key_F2, shift)},
         {0, 8}, {0, 8}, {0, 8}},
        {"F2 does nothing without bookmarks", ten, {Click({2, 3}), K(Qt::Key_F2)}, {2, 3}, {2, 3}, {2, 3}},
        {"Ctrl+Shift+F2 clears them, F2 then does nothing", ten,
         {SetCursor({0, 2}), K(Qt::Key_F2, ctrl), K(Qt::Key_F2, ctrl | shift), Click({1, 5}), K(Qt::Key_F2)}, {1, 5}, {1, 5},
         {1, 5}},
        {"Ctrl+End and Shift+Ctrl+Home", {"ab", "cde"}, {K(Qt::Key_End, ctrl), K(Qt::Key_Home, ctrl | shift)}, {0, 0}, {0, 0},
         {3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w(c.lines);
        for (const Step& s : c.steps) {
            for (int i = 0; i < s.repeat; ++i) {
                switch (s.kind) {
                case Step::Key: QTest::keyClick(w.wnd, Qt::Key(s.key), s.modifiers); break;
                case Step::Click: QTest::mouseClick(w.View(), Qt::LeftButton, s.modifiers, w.At(s.pos)); break;
                case Step::MarginClick:
                    QTest::mouseClick(w.View(), Qt::LeftButton, s.modifiers, w.MarginAt(s.pos.y));
                    break;
                case Step::DoubleClick: QTest::mouseDClick(w.View(), Qt::LeftButton, {}, w.At(s.pos)); break;
                // This moves the cursor but not the selection. In the case where Ctrl+3 is pressed
                // twice, the cursor ends at {0, 7} while the selection stays at {0, 0}, because
                // Alt+3 then finds no bookmark to jump to.
                case Step::Cursor: w.wnd->SetCursorPosition(s.pos); break;
                case Step::Unfocus: w.other->setFocus(); break;
                // Goes to the window directly, so a command can still run after the focus has
                // moved to the line edit.
                case Step::Run: RouteCommand(w.wnd, s.key); break;
                }
            }
        }
        EXPECT_EQ(w.wnd->GetCursorPosition(), c.cursor);
        EXPECT_EQ(w.Selection().first, c.selStart);
        EXPECT_EQ(w.Selection().second, c.selEnd);
        if (c.copied)
            EXPECT_EQ(w.clipboard.texts, std::vector<std::string>{*c.copied});
        else
            EXPECT_TRUE(w.clipboard.texts.empty());
        // The line count selects the cases built on the ten numbered lines. Those that leave
        // numbered3 empty also check that no line holds bookmark 3; a case with another number of
        // lines is not checked for it.
        if (c.lines.size() == 10) {
            std::vector<int> holders;
            for (int line = 0; line < 10; ++line)
                if (w.buffer.GetLineFlags(line) & CCrystalTextWndBuffer::NumberedBookmark(3)) holders.push_back(line);
            EXPECT_EQ(holders, c.numbered3);
        }
        // Only a case with an Unfocus step gets here. The selection still exists, as the checks
        // above show, but it must be neither reported by IsInsideSelection nor drawn.
        if (!w.wnd->hasFocus()) {
            // Not shown without the focus: the selected cells keep the background.
            EXPECT_FALSE(w.wnd->State().IsInsideSelection(c.selStart));
            const auto [x, y] = w.wnd->State().TextPosToPoint(c.selStart);
            const QImage image = testsupport::Grab(w.View());
            // Two cells from the start of the selection, so such a case must select at least two
            // characters there, as "bc" does.
            const QRect cells(x, y, w.wnd->State().CharWidth() * 2, w.Lh());
            // The grabbed image is measured in device pixels, so the logical rectangle and the
            // pixel count are scaled by this ratio.
            const qreal r = image.devicePixelRatio();
            const int pixels = int(cells.width() * cells.height() * r * r);
            const QImage part = image.copy(QRectF(cells.x() * r, cells.y() * r, cells.width() * r, cells.height() * r).toRect());
            // The letters cover part of the cells, so more than half is enough to show the plain
            // background; an inverted selection would fail this.
            EXPECT_GT(testsupport::CountColor(part, ToQColor(w.wnd->GetColor(1)), 24), pixels / 2);
        }
    }
}

TEST(TextWindowInput, CommandsFollowTheirRulesAndTheFocus) {
    Window w({"abc", "def"});
    CommandState state;
    // The window is found as the target even when the command cannot run; only the state says that
    // copying is disabled while nothing is selected.
    EXPECT_EQ(FindCommandTarget(w.wnd, textcmd::kCopy, &state), w.wnd);
    EXPECT_FALSE(state.enabled);
    EXPECT_FALSE(RouteCommand(w.wnd, textcmd::kCopy));  // as from a stale menu item
    EXPECT_FALSE(RouteCommand(w.wnd, textcmd::kNextBookmark));
    EXPECT_TRUE(RouteCommand(w.wnd, textcmd::kSelectAll));
    EXPECT_TRUE(RouteCommand(w.wnd, textcmd::kCopy));
    // One entry shows that the refused copy above left nothing on the clipboard. Lines are joined
    // by CR LF, with none after the last.
    EXPECT_EQ(w.clipboard.texts, std::vector<std::string>{"abc\r\ndef"});
    EXPECT_TRUE(RouteCommand(w.wnd, textcmd::kToggleBookmark));
    EXPECT_TRUE(w.wnd->State().HasBookmarks());
    EXPECT_TRUE(RouteCommand(w.wnd, textcmd::kNextBookmark));

    // The window's keys do nothing while another widget has the focus.
    RouteCommand(w.wnd, textcmd::kTextBegin);
    // Gives Ctrl+A something to select in the edit, so the check of selectedText below shows where
    // the key went.
    w.other->setText(QStringLiteral("xyz"));
    w.other->setFocus();
    // With the focus in the text window, these keys would extend the selection, move the cursor or
    // set a bookmark, and F2 would have the bookmark set above to go to.
    for (const auto& [key, modifiers] : std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>{
             {Qt::Key_Down, Qt::ShiftModifier}, {Qt::Key_End, Qt::ControlModifier}, {Qt::Key_F2, {}},
             {Qt::Key_A, Qt::ControlModifier}, {Qt::Key_3, Qt::ControlModifier}})
        QTest::keyClick(w.other, key, modifiers);
    EXPECT_EQ(w.wnd->GetCursorPosition(), (TextPos{0, 0}));
    EXPECT_TRUE(w.wnd->State().SelectionEmpty());
    // -1 means that no line has the flag, so Ctrl+3 set nothing.
    EXPECT_EQ(w.buffer.FindLineWithFlag(CCrystalTextWndBuffer::NumberedBookmark(3)), -1);
    EXPECT_EQ(w.other->selectedText(), QStringLiteral("xyz"));  // Ctrl+A reached the edit

    // Keys at the caret open the owner's menu there.
    w.wnd->setFocus();
    // Moves the caret off the start of the text, so the menu point checked below belongs to {1,
    // 0}.
    QTest::keyClick(w.wnd, Qt::Key_Right);
    QTest::keyClick(w.wnd, Qt::Key_Menu);
    QTest::keyClick(w.wnd, Qt::Key_F10, Qt::ShiftModifier);
    // An ASSERT, because the loop below indexes both lists.
    ASSERT_EQ(w.owner.reasons.size(), 2u);
    const auto [x, y] = w.wnd->State().TextPosToPoint({1, 0});
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(w.owner.reasons[i], QContextMenuEvent::Keyboard);
        // The menu opens at the bottom of the caret's line. The caret point is in viewport
        // coordinates, while the owner recorded window coordinates, hence the mapping.
        EXPECT_EQ(w.owner.points[i], w.View()->mapTo(w.wnd, QPoint(x, y + w.Lh())));
    }
}

TEST(TextWindowInput, MouseCursorsRightPressAndAutoScroll) {
    Window w(Numbered(100));
    // Cursors: the margin's own arrow, the arrow over the selection, else the I-beam.
    RouteCommand(w.wnd, textcmd::kRight + 1);
    // The id after kRight extends the selection as it moves. Two runs from {0, 0} select columns 0
    // to 2, so {1, 0} below is inside the selection and {3, 0} is outside.
    RouteCommand(w.wnd, textcmd::kRight + 1);
    QTest::mouseMove(w.View(), w.MarginAt(3));
    EXPECT_EQ(w.View()->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(w.View()->cursor().hotSpot(), QPoint(20, 1));
    QTest::mouseMove(w.View(), w.At({1, 0}));
    EXPECT_EQ(w.View()->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseMove(w.View(), w.At({3, 0}));
    EXPECT_EQ(w.View()->cursor().shape(), Qt::IBeamCursor);

    // A right press inside the selection keeps it; outside it moves the cursor.
    QTest::mousePress(w.View(), Qt::RightButton, {}, w.At({1, 0}));
    QTest::mouseRelease(w.View(), Qt::RightButton, {}, w.At({1, 0}));
    EXPECT_EQ(w.Selection().second, (TextPos{2, 0}));
    QTest::mousePress(w.View(), Qt::RightButton, {}, w.At({4, 2}));
    QTest::mouseRelease(w.View(), Qt::RightButton, {}, w.At({4, 2}));
    EXPECT_EQ(w.wnd->GetCursorPosition(), (TextPos{4, 2}));
    EXPECT_TRUE(w.wnd->State().SelectionEmpty());

    // Held two line heights below the view: 3 lines a tick, the selection following.
    QTest::mousePress(w.View(), Qt::LeftButton, {}, w.At({2, 1}));
    ASSERT_TRUE(w.SelectionTimer()->isActive());
    EXPECT_EQ(w.SelectionTimer()->interval(), 100);
    // The pointer stays at this point for both ticks, so no further move is needed between them;
    // the top line goes from 0 to 3 and then to 6.
    const QPoint below(w.At({2, 0}).x(), w.View()->height() + 2 * w.Lh());
    QTest::mouseMove(w.View(), below);
    w.Tick();
    EXPECT_EQ(w.wnd->State().TopLine(), 3);
    w.Tick();
    EXPECT_EQ(w.wnd->State().TopLine(), 6);
    EXPECT_EQ(w.wnd->verticalScrollBar()->value(), 6);
    const TextPos cursor = w.wnd->GetCursorPosition();
    // The cursor follows the row the pointer would be on if the view went on downwards, limited to
    // 99, the last of the 100 lines.
    EXPECT_EQ(cursor.y, std::min(6 + below.y() / w.Lh(), 99));
    // The end fixed by the press stays at {2, 1}; it comes first because the cursor is now below
    // it.
    EXPECT_EQ(w.Selection().first, (TextPos{2, 1}));
    // Just below the view: one line.
    QTest::mouseMove(w.View(), QPoint(below.x(), w.View()->height() + 1));
    w.Tick();
    EXPECT_EQ(w.wnd->State().TopLine(), 7);
    QTest::mouseRelease(w.View(), Qt::LeftButton, {}, QPoint(below.x(), w.View()->height() + 1));
    EXPECT_FALSE(w.SelectionTimer()->isActive());
    EXPECT_FALSE(w.Selection().first == w.Selection().second);

    // Losing the focus ends a selection by mouse.
    QTest::mousePress(w.View(), Qt::LeftButton, {}, w.MarginAt(8));
    // The button is not released after this press, so the change of focus alone has to stop the
    // timer and end the mouse selection.
    EXPECT_TRUE(w.SelectionTimer()->isActive());
    w.other->setFocus();
    EXPECT_FALSE(w.SelectionTimer()->isActive());
    EXPECT_FALSE(w.wnd->State().MouseSelecting());
}

TEST(TextWindowInput, MarginDragSelectsLinesAndDragOutCarriesTheText) {
    Window w(Numbered(10));
    // Pressed on line 5, moved up to line 2 in the margin: lines 2-5, the
    // cursor at the start of line 2.
    QTest::mousePress(w.View(), Qt::LeftButton, {}, w.MarginAt(5));
    QTest::mouseMove(w.View(), w.MarginAt(2));
    QTest::mouseRelease(w.View(), Qt::LeftButton, {}, w.MarginAt(2));
    EXPECT_EQ(w.Selection(), std::make_pair(TextPos{0, 2}, TextPos{0, 6}));
    EXPECT_EQ(w.wnd->GetCursorPosition(), (TextPos{0, 2}));

    // A press on the selection and a move drag its text out, copy only.
    QTest::mousePress(w.View(), Qt::LeftButton, {}, w.At({2, 3}));
    QTest::mouseMove(w.View(), w.At({2, 3}) + QPoint(0, 2 * w.Lh()));
    QTest::mouseRelease(w.View(), Qt::LeftButton, {}, w.At({2, 3}) + QPoint(0, 2 * w.Lh()));
    EXPECT_TRUE(w.wnd->dragFormats.contains(QStringLiteral("text/plain")));
    EXPECT_EQ(w.wnd->dragText, QStringLiteral("line 2\r\nline 3\r\nline 4\r\nline 5\r\n"));
    EXPECT_EQ(w.wnd->dragActions, Qt::DropActions(Qt::CopyAction));
    EXPECT_EQ(w.wnd->dropped, std::vector<Qt::DropAction>{Qt::CopyAction});
    // The drag must leave the selection as it was, since the click below needs {3, 4} to lie
    // inside it.
    EXPECT_EQ(w.Selection(), std::make_pair(TextPos{0, 2}, TextPos{0, 6}));

    // A press on the selection released unmoved collapses it there; the
    // anchor stays, so Shift+Right extends from it.
    QTest::mouseClick(w.View(), Qt::LeftButton, {}, w.At({3, 4}));
    EXPECT_EQ(w.wnd->GetCursorPosition(), (TextPos{3, 4}));
    EXPECT_TRUE(w.wnd->State().SelectionEmpty());
    // Still the one drop from before: a press and release without a move starts no second drag.
    EXPECT_EQ(w.wnd->dropped.size(), 1u);
}

TEST(TextWindowInput, SelectAllAndCopyOfALongText) {
    // Starts with one empty line, so the loop adds a line only from its second pass on.
    Window w({});
    std::string expected;
    for (int i = 0; i < 100000; ++i) {
        if (i) w.buffer.InitEmpty();
        w.buffer.InsertText({0, i}, "line " + std::to_string(i));
        expected += (i ? "\r\n" : "") + ("line " + std::to_string(i));
    }
    // The lines went straight into the attached buffer, so the window has to be told to take in
    // the new content before keys are sent.
    w.wnd->UpdateView(TextViewState::kUpdateReset, 0);
    QTest::keyClick(w.wnd, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w.wnd, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(w.wnd->State().TopLine(), 0);  // select-all does not scroll
    ASSERT_EQ(w.clipboard.texts.size(), 1u);
    EXPECT_EQ(w.clipboard.texts[0].size(), expected.size());
    // The text is 1,188,888 bytes long: 988,890 in the lines and 2 for each of the 99,999 breaks.
    // EXPECT_TRUE keeps both strings out of the failure message, which EXPECT_EQ would print.
    EXPECT_TRUE(w.clipboard.texts[0] == expected);
}

}  // namespace
