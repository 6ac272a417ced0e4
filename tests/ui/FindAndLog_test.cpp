/*
 * Drives the text find code and the log control built on the same text view, from the bare search
 * function up to key presses, dialogs and menus. The find tests first run the search over a view
 * state with no window, then go through a shown window, where a search record kept in the view
 * state links the dialog to F3 and Shift+F3. The log tests append coloured lines and check how
 * caret, view, scroll ranges and auto scroll button move together. Small fixtures set up language,
 * settings and widget in that order, and message boxes are collected rather than shown. Modal
 * dialogs are driven by a timer queued before the call that opens them, because that call returns
 * only once the dialog is closed.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Translator.h"
#include "support/IsolatedSettings.h"
#include "support/FakeUserInterface.h"
#include "support/UiTestSupport.h"
#include "ui/text/CrystalTextWnd.h"
#include "ui/text/FindTextDlg.h"
#include "ui/text/LogCtrl.h"
#include "ui/text/TextFind.h"

namespace {

// The dialog's own section name, so that values written here are the ones it reads, and the other
// way round.
constexpr const char* kFind = CFindTextDlg::kSection;

// The translator must be declared before the scoped object built from it, so that it also outlives
// it. The language is loaded last, in the constructor body, when both members exist.
struct Translated {
    CTranslator translator;
    ScopedTranslator scoped{translator};
    explicit Translated(uint16_t language = CTranslator::kDefaultLanguage) { translator.LoadLanguage(language); }
};

void Fill(CCrystalTextWndBuffer& buffer, const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        buffer.InitEmpty();
        buffer.InsertText({0, buffer.GetLineCount() - 1}, line);
    }
}

// Member order matters: wnd comes last and so is destroyed first, while the buffer and the user
// interface it was given pointers to still exist. Language and settings are in place before the
// window is made.
struct Window {
    Translated english;
    testsupport::IsolatedSettings settings;
    testsupport::FakeUserInterface ui;
    CCrystalTextWndBuffer buffer;
    std::unique_ptr<CCrystalTextWnd> wnd = std::make_unique<CCrystalTextWnd>();

    // The buffer is filled before it is attached, so the window starts with the whole text and
    // these tests need no change notices from the buffer.
    explicit Window(const std::vector<std::string>& lines) {
        Fill(buffer, lines);
        wnd->SetUserInterface(&ui);
        wnd->resize(300, 200);
        wnd->AttachBuffer(&buffer);
        wnd->show();
        wnd->setFocus();
    }
    std::pair<TextPos, TextPos> Selection() const { return wnd->State().Selection(); }
    // The texts of every box shown: messages, then questions and errors.
    std::vector<std::string> Boxes() const {
        // The order is by kind, not by time. Comparing the result with a one-element list
        // therefore also proves that no second box of these three kinds came up.
        std::vector<std::string> texts;
        for (const auto& box : ui.messages) texts.push_back(box.text);
        for (const auto& box : ui.questions) texts.push_back(box.text);
        texts.insert(texts.end(), ui.errors.begin(), ui.errors.end());
        return texts;
    }
};

TEST(TextFind, MatchesCaseWordsAndDirections) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        const char* what;
        // Positions are {column, line}: {8, 0} is the second "foo" of the first line.
        TextPos start;
        // Zero means downward, ignoring case and accepting parts of words.
        uint32_t flags;
        bool wrap;
        // Start and length of the match, counted in bytes of the line and not of the sought text.
        // The three letters found at column 2 take 6 bytes in UTF-8, while "caf\xE9" is 4 bytes
        // although the text sought for it has 5.
        std::optional<FoundText> found;
    };
    const std::vector<std::string> foo{"foo bar foo", "foo"};
    // A downward search accepts a match beginning at the start itself; an upward one needs a match
    // beginning before it, though it may reach past it: from {10, 0} the match at 8 to 11 counts,
    // from {8, 0} it does not. The whole word test looks at the character before a match even when
    // the search starts right at the match, as in my_foo from column 3. A start of {99, 99}
    // becomes the text's end, from where the search wraps to {0, 0}.
    const Case cases[] = {
        {"down from the start", foo, "foo", {0, 0}, 0, true, FoundText{{0, 0}, 3}},
        {"down from inside the first", foo, "foo", {1, 0}, 0, true, FoundText{{8, 0}, 3}},
        {"down to the next line", foo, "foo", {11, 0}, 0, true, FoundText{{0, 1}, 3}},
        {"down wraps once", foo, "foo", {3, 1}, 0, true, FoundText{{0, 0}, 3}},
        {"down without wrap", foo, "foo", {3, 1}, 0, false, std::nullopt},
        {"up: the last one before the start", foo, "foo", {8, 0}, kFindUp, true, FoundText{{0, 0}, 3}},
        {"up: before the start, not after", foo, "foo", {10, 0}, kFindUp, true, FoundText{{8, 0}, 3}},
        {"up to the line above", foo, "foo", {0, 1}, kFindUp, true, FoundText{{8, 0}, 3}},
        {"up wraps to the last line", foo, "foo", {0, 0}, kFindUp, true, FoundText{{0, 1}, 3}},
        {"up without wrap", foo, "foo", {0, 0}, kFindUp, false, std::nullopt},
        {"whole word: not in foobar", {"foobar"}, "foo", {0, 0}, kFindWholeWord, true, std::nullopt},
        {"whole word: not in my_foo", {"my_foo"}, "foo", {0, 0}, kFindWholeWord, true, std::nullopt},
        {"whole word: not in my_foo from inside it", {"my_foo"}, "foo", {3, 0}, kFindWholeWord, true, std::nullopt},
        {"whole word: in foo-bar", {"foo-bar"}, "foo", {0, 0}, kFindWholeWord, true, FoundText{{0, 0}, 3}},
        {"whole word: the second of two", {"foox foo"}, "foo", {0, 0}, kFindWholeWord, true, FoundText{{5, 0}, 3}},
        {"FOO without match case", {"a foo"}, "FOO", {0, 0}, 0, true, FoundText{{2, 0}, 3}},
        {"FOO with match case", {"a foo"}, "FOO", {0, 0}, kFindMatchCase, true, std::nullopt},
        {"letters of any script fold", {"x \xC3\xA4\xC3\x9F\xD0\xAF"}, "\xC3\x84\xC3\x9F\xD1\x8F", {0, 0}, 0, true,
         FoundText{{2, 0}, 6}},
        {"a Windows-1252 line matches by character", {"caf\xE9!"}, "CAF\xC3\x89", {0, 0}, 0, true, FoundText{{0, 0}, 4}},
        {"one empty line finds nothing", {""}, "x", {0, 0}, 0, true, std::nullopt},
        {"an empty text finds nothing", foo, "", {0, 0}, 0, true, std::nullopt},
        {"a start outside the text is clamped", foo, "foo", {99, 99}, 0, true, FoundText{{0, 0}, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new buffer for each case, because Fill would add its lines after those of the case
        // before.
        CCrystalTextWndBuffer buffer;
        Fill(buffer, c.lines);
        TextViewState view;
        view.AttachBuffer(&buffer);
        EXPECT_EQ(FindInText(view, c.what, c.start, c.flags, c.wrap), c.found);
    }
}

TEST(TextFind, FindNextAndPreviousThroughTheWindow) {
    Window w({"foo bar foo", "foo"});
    // Before a search F3 and Shift+F3 are disabled.
    CommandState state;
    // The window remains the target of a command it has disabled; only the enabled flag tells the
    // two states apart. Hence the target is asserted first and the flag checked separately.
    ASSERT_EQ(FindCommandTarget(w.wnd.get(), textcmd::kFindNext, &state), w.wnd.get());
    EXPECT_FALSE(state.enabled);
    QTest::keyClick(w.wnd.get(), Qt::Key_F3);
    EXPECT_TRUE(w.wnd->State().SelectionEmpty());

    // Stands in for a finished dialog: the first member marks a search as made, which is what
    // enables F3, followed by the text and the flags.
    w.wnd->State().LastSearch() = {true, "foo", 0};
    // Three matches and then the first again, as the fourth press wraps. The caret ends behind
    // each match, so the next press starts after it, and every step depends on the one before.
    const std::pair<TextPos, TextPos> expected[] = {
        {{0, 0}, {3, 0}}, {{8, 0}, {11, 0}}, {{0, 1}, {3, 1}}, {{0, 0}, {3, 0}}};
    for (const auto& selection : expected) {
        QTest::keyClick(w.wnd.get(), Qt::Key_F3);
        EXPECT_EQ(w.Selection(), selection);
        EXPECT_EQ(w.wnd->GetCursorPosition(), selection.second);
    }
    // Back to the second match, then find previous: the match before it.
    QTest::keyClick(w.wnd.get(), Qt::Key_F3);
    // The search starts from the selection's start, {8, 0}. From the caret at {11, 0} the nearest
    // match upward would be the selected one again, and the command would never move.
    QTest::keyClick(w.wnd.get(), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(w.Selection(), std::make_pair(TextPos{0, 0}, TextPos{3, 0}));
    // Counts from the window's creation, so it also shows that the F3 pressed while disabled
    // raised no box.
    EXPECT_TRUE(w.Boxes().empty());

    // Nothing found: the box, and the selection stays.
    w.wnd->State().LastSearch() = {true, "nope", kFindMatchCase};
    QTest::keyClick(w.wnd.get(), Qt::Key_F3);
    EXPECT_EQ(w.Boxes(), std::vector<std::string>{"Cannot find string \"nope\""});
    EXPECT_EQ(w.Selection(), std::make_pair(TextPos{0, 0}, TextPos{3, 0}));
}

// Three dialogs run in turn on one window, each starting from the settings and search record the
// one before left behind. The blocks can't be reordered or run alone.
TEST(TextFind, DialogSeedsFindsAndStores) {
    Window w({"foo bar", "bar baz", ""});
    // No last search: the stored values; a selection over two lines keeps the text.
    CRegistrySettings::WriteDword(kFind, "MatchCase", 1);
    CRegistrySettings::WriteString(kFind, "FindWhat", "baz");
    w.wnd->SetSelection({4, 0}, {3, 1});
    {
        CFindTextDlg dialog(w.wnd.get());
        EXPECT_EQ(dialog.WhatEdit()->text(), QStringLiteral("baz"));
        EXPECT_TRUE(dialog.MatchCaseBox()->isChecked());
        EXPECT_FALSE(dialog.WholeWordBox()->isChecked());
        EXPECT_FALSE(dialog.UpButton()->isChecked());
        // The open flag is set by constructing the dialog, before any show, and cleared again by
        // reject below.
        EXPECT_TRUE(w.wnd->State().FindDialogOpen());
        EXPECT_TRUE(w.wnd->State().SelectionShown());
        // Translated when opened; the find button shows "Find Next".
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Find"));
        EXPECT_EQ(dialog.FindButton()->text(), QStringLiteral("Find &Next"));
        EXPECT_EQ(dialog.WholeWordBox()->text(), QStringLiteral("Match &whole word only"));
        // Find Next only with a text.
        EXPECT_TRUE(dialog.FindButton()->isEnabled());
        dialog.WhatEdit()->clear();
        EXPECT_FALSE(dialog.FindButton()->isEnabled());
        // Cancelling with an empty text stores it, but makes no search.
        dialog.WholeWordBox()->setChecked(true);
        dialog.reject();
        EXPECT_FALSE(w.wnd->State().LastSearch().made);
        EXPECT_FALSE(w.wnd->State().FindDialogOpen());
        // The fallback 9 is a value no check box stores, so a missing entry fails the test instead
        // of passing as unchecked. The fallback "x" in the next check does the same for the text.
        EXPECT_EQ(CRegistrySettings::ReadDword(kFind, "WholeWord", 9), 1u);
        EXPECT_EQ(CRegistrySettings::ReadString(kFind, "FindWhat", "x"), "");
    }
    // A one-line selection gives the text; cancelling stores the values and
    // makes find next available.
    w.wnd->SetSelection({4, 1}, {7, 1});
    {
        CFindTextDlg dialog(w.wnd.get());
        // Columns 4 to 7 of "bar baz". The stored text was emptied by the first dialog, so "baz"
        // can only come from the selection.
        EXPECT_EQ(dialog.WhatEdit()->text(), QStringLiteral("baz"));
        dialog.WhatEdit()->setText(QStringLiteral("bar"));
        // The first dialog stored both boxes as checked, so the zeros read back further down prove
        // that this one wrote its own values.
        dialog.MatchCaseBox()->setChecked(false);
        dialog.WholeWordBox()->setChecked(false);
        dialog.UpButton()->setChecked(true);
        dialog.show();
        // Escape takes the same path as a direct reject: the values are stored and, as there is a
        // text this time, the search record is made.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    EXPECT_EQ(CRegistrySettings::ReadDword(kFind, "MatchCase", 9), 0u);
    EXPECT_EQ(CRegistrySettings::ReadDword(kFind, "WholeWord", 9), 0u);
    EXPECT_EQ(CRegistrySettings::ReadString(kFind, "FindWhat"), "bar");
    const TextViewState::Search& last = w.wnd->State().LastSearch();
    EXPECT_TRUE(last.made);
    EXPECT_EQ(last.text, "bar");
    // Exactly this flag, since both boxes were cleared.
    EXPECT_EQ(last.flags, kFindUp);
    CommandState state;
    FindCommandTarget(w.wnd.get(), textcmd::kFindNext, &state);
    EXPECT_TRUE(state.enabled);

    // The last search seeds the next dialog; Enter finds upward from the
    // selection's start and closes.
    w.wnd->SetSelection({0, 2}, {0, 2});
    // The caret is on the empty third line with nothing selected, so the selection offers no text
    // for the dialog.
    w.wnd->SetCursorPosition({0, 2});
    {
        CFindTextDlg dialog(w.wnd.get());
        EXPECT_EQ(dialog.WhatEdit()->text(), QStringLiteral("bar"));
        EXPECT_TRUE(dialog.UpButton()->isChecked());
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Return);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(w.Selection(), std::make_pair(TextPos{0, 1}, TextPos{3, 1}));
    EXPECT_TRUE(w.Boxes().empty());
}

TEST(TextFind, NotFoundShowsTheBoxAndStartsAgainAtTheTop) {
    Window w({""});
    w.wnd->SetCursorPosition({0, 0});
    CFindTextDlg dialog(w.wnd.get());
    dialog.show();
    dialog.WhatEdit()->setText(QStringLiteral("x"));
    // A failed search leaves the dialog open with its text, while a hit closes it, as the Enter
    // key did in the test above.
    QTest::mouseClick(dialog.FindButton(), Qt::LeftButton);
    EXPECT_EQ(w.Boxes(), std::vector<std::string>{"Cannot find string \"x\""});
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.Start(), (TextPos{0, 0}));
    EXPECT_TRUE(w.wnd->State().SelectionEmpty());
    dialog.reject();
}

TEST(TextFind, CtrlFOpensTheDialogModally) {
    Window w({"one two", "two"});
    bool seen = false;
    // Must be queued before Ctrl+F is sent: the key click returns only when the modal dialog
    // closes, so this runs inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<CFindTextDlg*>(QApplication::activeModalWidget());
        // A failed assertion here leaves only the lambda. The seen flag then stays false and is
        // checked by the test itself.
        ASSERT_NE(dialog, nullptr);
        seen = true;
        dialog->WhatEdit()->setText(QStringLiteral("two"));
        // The hit also closes the dialog, which is what lets the Ctrl+F key click return.
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    QTest::keyClick(w.wnd.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(seen);
    EXPECT_EQ(w.Selection(), std::make_pair(TextPos{4, 0}, TextPos{7, 0}));
    QTest::keyClick(w.wnd.get(), Qt::Key_F3);
    EXPECT_EQ(w.Selection(), std::make_pair(TextPos{0, 1}, TextPos{3, 1}));
}

// A log with its button, at a known size.
struct Log {
    // Declared before the control, so that its texts are looked up in this language and the
    // control is destroyed before language and settings go.
    Translated translated;
    testsupport::IsolatedSettings settings;
    std::unique_ptr<CLogCtrl> log = std::make_unique<CLogCtrl>();

    explicit Log(bool button = true, uint16_t language = CTranslator::kDefaultLanguage) : translated(language) {
        log->resize(300, 160);
        log->Init(button);
        log->show();
        QApplication::setActiveWindow(log.get());
        // Focus checks such as hasFocus hold only in an active window, so the constructor waits
        // for activation. It uses EXPECT because a fatal assertion can't return from a
        // constructor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(log.get()));
    }
    CCrystalTextWndBuffer& Buffer() { return log->Buffer(); }
    bool Checked() const { return log->AutoScrollButton()->isChecked(); }
};

TEST(LogCtrl, AppendColoursTheLinesItFinishes) {
    {
        Log l;
        l.log->AppendText("one\r\n", 0x0000FF, kDefaultColor, true, 3, {{0, 1, 0xFF0000, 0}});
        ColorRef text = 0, bk = 0;
        l.Buffer().GetLineColors(0, text, bk);
        EXPECT_EQ(text, 0x0000FFu);
        EXPECT_EQ(bk, kDefaultColor);
        EXPECT_EQ(l.Buffer().GetLineData(0), 3u);
        EXPECT_EQ(l.Buffer().LineColorRanges(0).size(), 1u);
        l.Buffer().GetLineColors(1, text, bk);
        EXPECT_EQ(text, kDefaultColor);
        EXPECT_EQ(l.Buffer().GetLineCount(), 2);
    }
    {
        Log l;
        l.log->AppendText("ab", 0x0000FF);
        // A line put together from several calls takes the colour of the call that ends it, here
        // green, not that of the call that began it.
        l.log->AppendText("cd\r\n", 0x00FF00);
        ColorRef text = 0, bk = 0;
        l.Buffer().GetLineColors(0, text, bk);
        EXPECT_EQ(l.Buffer().GetLineText(0), "abcd");
        EXPECT_EQ(text, 0x00FF00u);
    }
    {
        Log l;
        // A lone carriage return ends a line too, so this one call finishes two. Both get the
        // colours and the data value 7, but the range is dropped, unlike in the one-line call
        // above.
        l.log->AppendText("one\rtwo\r\n", 0x0000FF, 0xFFFFFF, true, 7, {{0, 1, 0xFF0000, 0}});
        for (int line : {0, 1}) {
            ColorRef text = 0, bk = 0;
            l.Buffer().GetLineColors(line, text, bk);
            EXPECT_EQ(text, 0x0000FFu);
            EXPECT_EQ(bk, 0xFFFFFFu);
            EXPECT_EQ(l.Buffer().GetLineData(line), 7u);
            EXPECT_TRUE(l.Buffer().LineColorRanges(line).empty());
        }
    }
}

TEST(LogCtrl, ClearAutoScrollAndTheButton) {
    Log l;
    // Clear on a fresh log does nothing.
    l.log->SetCursorPosition({0, 0});
    l.log->Clear();
    EXPECT_EQ(l.Buffer().GetLineCount(), 1);
    // On a filled log: one empty line of default colours, the view at the top.
    for (int i = 0; i < 40; ++i) l.log->AppendText("line " + std::to_string(i) + "\r\n", 0x0000FF);
    l.log->SetAutoScroll(true);
    // Makes sure the view has really left the top, as the zero expected after Clear would
    // otherwise prove nothing.
    EXPECT_GT(l.log->State().TopLine(), 0);
    l.log->State().LastSearch() = {true, "line", 0};
    l.Buffer().SetLineColors(0, 0x00FF00, 0x000000);
    l.log->Clear();
    ASSERT_EQ(l.Buffer().GetLineCount(), 1);
    ColorRef text = 0, bk = 0;
    l.Buffer().GetLineColors(0, text, bk);
    EXPECT_EQ(text, kDefaultColor);
    EXPECT_EQ(bk, kDefaultColor);
    EXPECT_EQ(l.log->State().TopLine(), 0);
    EXPECT_FALSE(l.log->State().LastSearch().made);
    EXPECT_TRUE(l.Checked());

    // Off at (0, 5) on the empty last line 5: (0, 4), the button unchecked.
    for (int i = 0; i < 5; ++i) l.log->AppendText("x\r\n");
    l.log->SetCursorPosition({0, 5});
    l.log->SetAutoScroll(false);
    // The button follows the caret, and a caret at the end means following. Switching off must
    // therefore move it one line up, not just uncheck the button.
    EXPECT_EQ(l.log->GetCursorPosition(), (TextPos{0, 4}));
    EXPECT_FALSE(l.Checked());
    // Ctrl+End goes to the end and checks it; Up leaves it.
    l.log->setFocus();
    QTest::keyClick(l.log.get(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(l.Checked());
    QTest::keyClick(l.log.get(), Qt::Key_Up);
    EXPECT_FALSE(l.Checked());
    // A click on the button follows the end again and focuses the log.
    l.log->clearFocus();
    // The focus was taken away just before, so hasFocus below can only be true because of this
    // click.
    QTest::mouseClick(l.log->AutoScrollButton(), Qt::LeftButton);
    EXPECT_TRUE(l.log->IsCursorAtEnd());
    EXPECT_TRUE(l.Checked());
    EXPECT_TRUE(l.log->hasFocus());
}

TEST(LogCtrl, NewLinesScrollOnlyALogFollowingTheEnd) {
    for (const bool following : {true, false}) {
        SCOPED_TRACE(following ? "following" : "elsewhere");
        Log l;
        for (int i = 0; i < 30; ++i) l.log->AppendText("line\r\n");
        l.log->SetAutoScroll(true);
        if (!following) l.log->SetCursorPosition({0, 2});
        // Read after the caret was placed, as that may scroll the view itself.
        const int top = l.log->State().TopLine();
        // As the owners append: remember, append without redraw, refresh.
        const bool atEnd = l.log->IsCursorAtEnd();
        // atEnd has to be read before this loop, because the new lines move the end. With redraw
        // off, the view catches up in the single Refresh that follows.
        for (int i = 0; i < 10; ++i) l.log->AppendText("more\r\n", kDefaultColor, kDefaultColor, false);
        l.log->Refresh(atEnd);
        if (following) {
            EXPECT_EQ(l.log->State().TopLine(), top + 10);
            EXPECT_EQ(l.log->GetCursorPosition(), (TextPos{0, 40}));
            // The last line is the lowest fully visible row.
            const int rows = l.log->viewport()->height() / l.log->GetLineHeight();
            EXPECT_EQ(l.log->State().TopLine(), 40 - (rows - 1));
        } else {
            EXPECT_EQ(l.log->State().TopLine(), top);
            EXPECT_EQ(l.log->GetCursorPosition(), (TextPos{0, 2}));
        }
        EXPECT_EQ(l.Checked(), following);
        // The scroll range depends on the 41 lines alone, so it grows even when the view stays
        // where it is.
        EXPECT_EQ(l.log->verticalScrollBar()->maximum(), 41 - l.log->GetScreenLines());
    }
}

// Dropping the oldest lines: what is in view, the cursor and the selection
// stay on their text; a point in a dropped line goes to the start; the last
// open line always stays; the widest line left sets the scroll range.
TEST(LogCtrl, RemovingTheFirstLinesKeepsTheViewOnItsText) {
    Log l;
    l.log->AppendText(std::string(200, 'w') + "\r\n");
    for (int i = 1; i < 60; ++i) l.log->AppendText("line " + std::to_string(i) + "\r\n");
    l.log->Refresh(false);
    EXPECT_GT(l.log->horizontalScrollBar()->maximum(), 0);
    l.log->ScrollToTopLine(30);
    l.log->SetSelection({1, 35}, {3, 37});
    l.log->SetCursorPosition({3, 37});

    l.log->RemoveFirstLines(20);
    ASSERT_EQ(l.Buffer().GetLineCount(), 41);
    EXPECT_EQ(l.Buffer().GetLineText(0), "line 20");
    EXPECT_EQ(l.log->State().TopLine(), 10);
    EXPECT_EQ(l.log->GetCursorPosition(), (TextPos{3, 17}));
    EXPECT_EQ(l.log->State().Selection(), std::make_pair(TextPos{1, 15}, TextPos{3, 17}));
    EXPECT_EQ(l.log->GetSelectedText(), "ine 35\r\nline 36\r\nlin");
    // The only line wider than the window was among those dropped, so the width has to be measured
    // anew over the remaining ones.
    EXPECT_EQ(l.log->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(l.log->verticalScrollBar()->maximum(), 41 - l.log->GetScreenLines());

    l.log->RemoveFirstLines(30);
    EXPECT_EQ(l.log->GetCursorPosition(), (TextPos{0, 0}));
    EXPECT_EQ(l.log->State().TopLine(), 0);
    // Only 11 lines are left, so the count is cut to 10 and the open line stays. The caret at {0,
    // 0} is then also at the end, which checks the button.
    l.log->RemoveFirstLines(1000);
    EXPECT_EQ(l.Buffer().GetLineCount(), 1);
    EXPECT_TRUE(l.log->IsCursorAtEnd());
    EXPECT_TRUE(l.Checked());
}

TEST(LogCtrl, StoredFontAndTheFontCommand) {
    Translated english;
    testsupport::IsolatedSettings settings;
    auto store = [](const char* value) { CRegistrySettings::WriteString("View", "ConsoleFont", value); };
    const QFont builtIn = CLogCtrl::DefaultLogFont();
    EXPECT_EQ(builtIn.family(), QStringLiteral("Courier"));
    EXPECT_EQ(builtIn.pixelSize(), 13);
    EXPECT_EQ(builtIn.styleHint(), QFont::TypeWriter);
    struct Case {
        const char* stored;
        QString family;
        int pixels;
    };
    // The value must hold exactly two items, a family (quoted if it has spaces) and a size;
    // otherwise both are ignored. With two items, an unusable size such as 0, -201 or x costs only
    // the size, which falls back to 13. The sign is dropped and trailing letters are skipped, so
    // 12px gives 12.
    const Case cases[] = {
        {"\"DejaVu Sans Mono\" -14 extra", QStringLiteral("Courier"), 13},  // three items: ignored
        {"\"DejaVu Sans Mono\" -14", QStringLiteral("DejaVu Sans Mono"), 14},
        {"Mono", QStringLiteral("Courier"), 13},
        {"Mono 0", QStringLiteral("Mono"), 13},
        {"Mono -201", QStringLiteral("Mono"), 13},
        {"Mono 12px", QStringLiteral("Mono"), 12},
        {"Mono x", QStringLiteral("Mono"), 13},
        // Cut to 31 bytes, not inside the two-byte character at bytes 30-31.
        {"\"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\xC3\xA9Z\" -14", QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"), 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        store(c.stored);
        const QFont font = CLogCtrl::ReadStoredFont();
        EXPECT_EQ(font.family(), c.family);
        EXPECT_EQ(font.pixelSize(), c.pixels);
    }

    // The font command: Qt's dialog over fixed-pitch fonts; the choice is
    // taken and stored quoted, and the next log reads it back.
    CLogCtrl log;
    log.Init(false);
    bool monospacedOnly = false;
    // Queued first, since the font command returns only after its dialog closes. The option is
    // copied out to be checked afterwards; without a dialog it stays false and the test fails.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        monospacedOnly = dialog->testOption(QFontDialog::MonospacedFonts);
        QFont chosen(QStringLiteral("DejaVu Sans Mono"));
        chosen.setPixelSize(15);
        dialog->setCurrentFont(chosen);
        dialog->accept();
    });
    EXPECT_TRUE(RouteCommand(&log, CLogCtrl::kFontCommand));
    EXPECT_TRUE(monospacedOnly);
    // The size is written as a negative number, the form that the cases above read back as pixels.
    EXPECT_EQ(CRegistrySettings::ReadString("View", "ConsoleFont"), "\"DejaVu Sans Mono\" -15");
    EXPECT_EQ(log.GetTextFont().family(), QStringLiteral("DejaVu Sans Mono"));
    CLogCtrl next;
    next.Init(false);
    EXPECT_EQ(next.GetTextFont().family(), QStringLiteral("DejaVu Sans Mono"));
    // QFontInfo reports the font actually used for drawing, not just the one asked for.
    EXPECT_EQ(QFontInfo(next.GetTextFont()).pixelSize(), 15);
}

TEST(LogCtrl, CornerButtonAndTheGermanContextMenu) {
    Log l(true, 0x0407);
    // The button: 16 x 16 at the lower right, inside the frame.
    QToolButton* button = l.log->AutoScrollButton();
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isCheckable());
    EXPECT_EQ(button->size(), QSize(16, 16));
    EXPECT_EQ(button->geometry().bottomRight(), l.log->contentsRect().bottomRight());
    l.log->resize(420, 230);
    // The button is placed again on each resize; without that it would stay at the corner of the
    // old size.
    EXPECT_EQ(button->geometry().bottomRight(), l.log->contentsRect().bottomRight());
    EXPECT_TRUE(button->isVisible());
    for (int i = 0; i < 30; ++i) l.log->AppendText("line " + std::to_string(i) + "\r\n", 0x0000C0);
    l.log->SetAutoScroll(true);
    const QImage image = testsupport::Grab(l.log.get());
    testsupport::SaveImage(image);
    // Following the end, it shows checked (the picture is kept beside the test).
    EXPECT_TRUE(button->isChecked());

    // The menu: eight items, translated, Find Next and Find Previous greyed
    // before a search, Copy without a selection.
    std::unique_ptr<QMenu> menu(l.log->CreateContextMenu());
    const QList<QAction*> actions = menu->actions();
    // Fatal on a mismatch, because the checks below index into this list.
    ASSERT_EQ(actions.size(), 8);
    QStringList texts;
    for (QAction* action : actions) texts << action->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("&Suchen...\tStrg+F"), QStringLiteral("&Weitersuchen\tF3"),
                                  QStringLiteral("&Vorheriges suchen\tUmschalt+F3"), QString(),
                                  QStringLiteral("&Kopieren\tStrg+C"), QStringLiteral("&Alles auswählen\tStrg+A"),
                                  QString(), QStringLiteral("Schriftart...")}));
    EXPECT_EQ(actions[4]->statusTip(), QStringLiteral("Die Auswahl in die Zwischenablage kopieren"));
    // By index: find, next, previous, separator, copy, select all, separator, font. The values at
    // 3 and 6 only keep the places of the separators, which the loop skips.
    const bool enabled[] = {true, false, false, false, false, true, false, true};
    for (int i = 0; i < 8; ++i)
        if (!actions[i]->isSeparator()) {
            EXPECT_EQ(actions[i]->isEnabled(), enabled[i]) << i;
        }
    // Select all from the menu; copy is then enabled.
    l.log->AppendText("text\r\n");
    // The action belongs to the first menu, which must still be alive here.
    actions[5]->trigger();
    EXPECT_FALSE(l.log->State().SelectionEmpty());
    // A newly built menu, made with the selection already in place, is the one asked about Copy.
    std::unique_ptr<QMenu> again(l.log->CreateContextMenu());
    EXPECT_TRUE(again->actions()[4]->isEnabled());

    // The Menu key opens it at the caret.
    l.log->setFocus();
    QTest::keyClick(l.log.get(), Qt::Key_Menu);
    QMenu* shown = nullptr;
    // The key click returns with the menu still open. Being visible, not merely being a child of
    // the log, picks out the one the key opened.
    for (QMenu* m : l.log->findChildren<QMenu*>())
        if (m->isVisible()) shown = m;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->actions().size(), 8);
    shown->close();
}

}  // namespace
