/*
 * Checks the message boxes of CQtUserInterface and the helpers that show outside text without
 * reading it as markup. A modal box blocks its caller in a loop of its own, so a test queues the
 * click with a zero timer before it makes the call. AskLater returns with the box still open, and
 * the answer arrives after a click and a round of event processing. Inside a handler of
 * QtEventLoop a modal question is refused, while notices open windows that do not block.
 */
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

#include "support/FakeUserInterface.h"
#include "support/UiTestSupport.h"
#include "ui/ControlIds.h"
#include "platform/gui/QtEventLoop.h"
#include "ui/QtUserInterface.h"
#include "ui/SafeText.h"

using namespace testsupport;

namespace {
// Returns the first visible box, or null when none is open. The visibility test skips boxes that
// are closed but may not be deleted yet.
QMessageBox* OpenBox() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
    return nullptr;
}
// A question inside a handler is reported and refused without a box, so
// no build runs a loop there.
TEST(UiSafeText, AskInsideAHandlerIsReportedAndRefused) {
    CQtUserInterface ui;
    std::vector<std::string> reports;
    ui.SetNestedAskReport([&](const char* reason) { reports.emplace_back(reason); });
    // The zero timer fires only when a loop runs, which here is the loop of the box itself. It
    // therefore has to be queued before Ask, which would otherwise never return.
    auto answerOk = [] { QTimer::singleShot(0, [] { OpenBox()->button(QMessageBox::Ok)->click(); }); };
    answerOk();
    EXPECT_EQ(ui.Ask("From a command", "", core::MessageButtons::Ok, core::MessageIcon::None), core::MessageAnswer::Ok);
    EXPECT_TRUE(reports.empty());

    platform::QtEventLoop loop;
    platform::EventLoop::Id timer = 0;
    std::vector<core::MessageAnswer> answers;
    bool boxShown = false;
    timer = loop.AddTimer(1, [&] {
        // Removed on its first call, so the handler runs once.
        loop.RemoveTimer(timer);
        for (core::MessageButtons buttons : {core::MessageButtons::YesNo, core::MessageButtons::YesNoCancel})
            answers.push_back(ui.Ask("From a timer", "", buttons, core::MessageIcon::None));
        // Looked up while the handler still runs, as a box opened by Ask would be visible at this
        // point.
        boxShown = OpenBox() != nullptr;
        loop.Quit();
    });
    loop.Run();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].find("AskLater"), std::string::npos);
    // A refused question gets the answer that does nothing: No for YesNo, Cancel for YesNoCancel.
    EXPECT_EQ(answers, (std::vector<core::MessageAnswer>{core::MessageAnswer::No, core::MessageAnswer::Cancel}));
    EXPECT_FALSE(boxShown);
}

std::vector<QMessageBox*> OpenBoxes() {
    std::vector<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) boxes.push_back(box);
    return boxes;
}

// A burst of notices from the network, each posted from a handler: one
// window per kind, the newest text in it, and no loop inside another. A
// modal question from a posted call is refused like one from a handler.
TEST(UiNotices, ABurstOpensOneWindowPerKindAndNeverNests) {
    QWidget owner;
    CQtUserInterface ui;
    ui.SetOwner(&owner);
    std::vector<std::string> reports;
    ui.SetNestedAskReport([&](const char* reason) { reports.emplace_back(reason); });
    platform::QtEventLoop loop;
    int shown = 0;
    int deepest = 0;
    platform::EventLoop::Id timer = 0;
    timer = loop.AddTimer(1, [&] {
        loop.RemoveTimer(timer);
        for (int i = 0; i < 1000; ++i)
            loop.Post([&, i] {
                // Level 1 means that only loop.Run is active. A notice that ran a loop of its own
                // would let later posted calls run at level 2.
                deepest = std::max(deepest, QThread::currentThread()->loopLevel());
                if (i % 2)
                    ui.ShowMessage("Buddy not added " + std::to_string(i), "Buddylist System",
                                   core::MessageIcon::Warning);
                else
                    ui.ShowErrorBox("Cannot execute " + std::to_string(i), false);
                ++shown;
            });
        // Posted after the 1000 notices, so it ends the loop only once they have run.
        loop.Post([&] { loop.Quit(); });
    });
    loop.Run();
    EXPECT_EQ(shown, 1000);
    EXPECT_EQ(deepest, 1);
    std::vector<QString> texts;
    for (QMessageBox* box : OpenBoxes()) texts.push_back(box->windowTitle() + "|" + box->text());
    // The order of top-level widgets is not fixed, so the texts are sorted before comparing.
    std::sort(texts.begin(), texts.end());
    // Odd numbers went to ShowMessage and even ones to ShowErrorBox, so the newest texts are 999
    // and 998.
    EXPECT_EQ(texts, (std::vector<QString>{"Buddylist System|Buddy not added 999", "Error|Cannot execute 998"}));
    EXPECT_TRUE(reports.empty());

    // Closed, a kind opens anew; an error box that ends the program does so
    // once it is closed, also when it took over an open one.
    int exitCode = -1;
    ui.SetExitHandler([&](int code) { exitCode = code; });
    // OpenBoxes returns a list of its own, so closing a box does not disturb the iteration.
    for (QMessageBox* box : OpenBoxes()) box->button(QMessageBox::Ok)->click();
    QApplication::processEvents();
    EXPECT_TRUE(OpenBoxes().empty());
    loop.Post([&] {
        ui.ShowErrorBox("first", false);
        ui.ShowErrorBox("last", true);
        loop.Quit();
    });
    loop.Run();
    // The second error reuses the window of the first and brings its wish to end the program with
    // it. The exit handler must wait for the click, hence -1 before and 1 after.
    ASSERT_EQ(OpenBoxes().size(), 1u);
    EXPECT_EQ(OpenBoxes()[0]->text(), QStringLiteral("last"));
    EXPECT_EQ(exitCode, -1);
    OpenBoxes()[0]->button(QMessageBox::Ok)->click();
    QApplication::processEvents();
    EXPECT_EQ(exitCode, 1);

    loop.Post([&] {
        // Still refused although the call was posted, because posted calls run inside the loop as
        // well. It is the first report in this test; the notices made none.
        ui.Ask("From a posted call", "", core::MessageButtons::Ok, core::MessageIcon::None);
        loop.Quit();
    });
    loop.Run();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("AskLater"), std::string::npos);
}

}  // namespace

TEST(UiSafeText, MarkupFromOutsideIsShownLiterally) {
    const QString markup = QStringLiteral("<b>x</b>");
    QLabel label;
    SetPlainText(&label, markup);
    QLabel rich(markup);
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    // Shown as eight characters, not as a bold x.
    EXPECT_GE(label.sizeHint().width(), label.fontMetrics().horizontalAdvance(markup));
    // The rich label is narrower because its tags are read as markup and take up no width.
    EXPECT_LT(rich.sizeHint().width(), label.fontMetrics().horizontalAdvance(markup));

    // The control-text setter is plain too.
    QLabel translated;
    SetControlText(&translated, markup);
    EXPECT_EQ(translated.textFormat(), Qt::PlainText);

    // Tool tips keep their text and its line breaks.
    QTextDocument tip;
    const QString tipText = PlainToolTip(QStringLiteral("<b>x</b>\n&amp; <i>"));
    // The tip itself must count as rich text, or Qt would show the escaped characters as they are.
    // Rendering it as HTML then has to give back the original text.
    ASSERT_TRUE(Qt::mightBeRichText(tipText));
    tip.setHtml(tipText);
    EXPECT_EQ(tip.toPlainText(), QStringLiteral("<b>x</b>\n&amp; <i>"));
    EXPECT_EQ(PlainToolTip(QStringLiteral("a < b\nc")), QStringLiteral("a < b\nc"));  // shown as it is
    EXPECT_TRUE(PlainToolTip(QString()).isEmpty());

    // Server bytes: UTF-8 when valid, else Windows-1252.
    EXPECT_EQ(ServerText("caf\xC3\xA9"), QStringLiteral("caf\u00E9"));
    EXPECT_EQ(ServerText("caf\xE9"), QStringLiteral("caf\u00E9"));
}

TEST(UiSafeText, PortBoxesShowPlainTextAndAnswerLater) {
    QWidget owner;
    CQtUserInterface ui;
    ui.SetOwner(&owner);
    int exitCode = -1;
    ui.SetExitHandler([&](int code) { exitCode = code; });

    // Modal boxes: closed from the loop they run.
    QString seen;
    QTimer::singleShot(0, [&] {
        QMessageBox* box = OpenBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        seen = box->windowTitle() + "|" + box->text();
        box->button(QMessageBox::Ok)->click();
    });
    // No handler is running here, so this box is modal, and the exit handler has been called by
    // the time it returns.
    ui.ShowErrorBox("<b>x</b>", true);
    EXPECT_EQ(seen, QStringLiteral("Error|<b>x</b>"));
    EXPECT_EQ(exitCode, 1);

    QTimer::singleShot(0, [&] { OpenBox()->button(QMessageBox::No)->click(); });
    EXPECT_EQ(ui.Ask("Delete?", "", core::MessageButtons::YesNoCancel, core::MessageIcon::Question),
              core::MessageAnswer::No);
    // Closing a YesNo box without a choice counts as No.
    QTimer::singleShot(0, [&] { OpenBox()->reject(); });  // Escape
    EXPECT_EQ(ui.Ask("Delete?", "", core::MessageButtons::YesNo, core::MessageIcon::Question),
              core::MessageAnswer::No);

    int answers = 0;
    core::MessageAnswer answer = core::MessageAnswer::Cancel;
    ui.AskLater("Delete \"<i>list</i>\"?", "", core::MessageButtons::YesNo, core::MessageIcon::Question,
                [&](core::MessageAnswer given) {
                    ++answers;
                    answer = given;
                });
    // The callback has not run yet, but the box is already open, so it can be found and clicked
    // next.
    EXPECT_EQ(answers, 0);  // never from inside the call
    QMessageBox* box = OpenBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Delete \"<i>list</i>\"?"));
    // The empty title passed to AskLater is replaced by a default.
    EXPECT_EQ(box->windowTitle(), QStringLiteral("QVOX"));
    box->button(QMessageBox::Yes)->click();
    QApplication::processEvents();
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer, core::MessageAnswer::Yes);

    // A question whose yes cannot be undone has no preselected.
    ui.AskLater("Delete bob?", "", core::MessageButtons::YesNoDefaultNo, core::MessageIcon::Question,
                [&](core::MessageAnswer given) { answer = given; });
    box = OpenBox();
    ASSERT_NE(box, nullptr);
    // Pressing Enter in this box therefore chooses No, and rejecting it gives No as well.
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
    box->reject();
    QApplication::processEvents();
    EXPECT_EQ(answer, core::MessageAnswer::No);

    // Without a main window the frame's parts read as absent.
    EXPECT_EQ(ui.GetWindowState(), core::WindowState::NoWindow);
    EXPECT_FALSE(ui.IsServerListViewShown());
    // With no main window to write to, this call must simply do nothing.
    ui.SetStatusText("ignored");
    EXPECT_FALSE(ui.OpenUrl("file:///etc/passwd"));
}

TEST(UiSafeText, FakeKeepsLaterQuestionsWaiting) {
    FakeUserInterface ui;
    int answered = 0;
    // Yes adds 1 and any other answer adds 10, so the sum shows both which answer came and how
    // often: 10 means a single No.
    ui.AskLater("q", "", core::MessageButtons::YesNo, core::MessageIcon::Question,
                [&](core::MessageAnswer given) { answered += given == core::MessageAnswer::Yes ? 1 : 10; });
    ui.ShowMessage("m", "", core::MessageIcon::Information);
    EXPECT_EQ(answered, 0);
    EXPECT_TRUE(ui.AnswerLater(core::MessageAnswer::No));
    EXPECT_EQ(answered, 10);
    // Nothing is waiting any more, so the call reports false. The answered question still stays in
    // the recorded list.
    EXPECT_FALSE(ui.AnswerLater(core::MessageAnswer::Yes));
    EXPECT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.messages.size(), 1u);
}
