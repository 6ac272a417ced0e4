// The dialog port's stand-ins: each tells the user its dialog is missing and
// answers as a cancelled dialog.
#include "views/ViewDialogs.h"

#include <gtest/gtest.h>

#include "foundation/text/Translator.h"
#include "support/FakeUserInterface.h"
#include "views/MainFrame.h"

namespace {

TEST(ViewDialogs, StandInsSayTheyAreMissingAndCancel) {
    struct Case {
        uint16_t language;
        const char* value;  // the first and the last text
        const char* trace;
    } cases[] = {
        {CTranslator::kDefaultLanguage, "The value dialog is not available in this version.",
         "Trace route is not available in this version."},
        {0x0407, "Der Dialog zum \xC3\x84ndern eines Werts ist in dieser Version nicht verf\xC3\xBCgbar.",
         "Trace Route ist in dieser Version nicht verf\xC3\xBCgbar."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        CTranslator translator;
        translator.LoadLanguage(c.language);
        // The translator is put in place before the dialogs are called, so their messages come out
        // in this case's language. It is declared after translator and so is released before it.
        ScopedTranslator scoped(translator);
        testsupport::FakeUserInterface ui;
        CMissingViewDialogs dialogs(ui);
        // False is the answer of a cancelled dialog, so a caller has no new value to apply.
        EXPECT_FALSE(dialogs.ChangeValue({"Change ID", "", "ID:", "3"}));
        EXPECT_FALSE(dialogs.ChangePorts({27015}));
        EXPECT_FALSE(dialogs.ChangeRule("sv_gravity", "800"));
        EXPECT_FALSE(dialogs.MultiServerInsert());
        dialogs.ShowTraceRoute("127.0.0.1");
        // Each of the five calls leaves exactly one message, which makes index 4 the trace route
        // text. The ui is new in each round, so the count starts from zero. ASSERT stops here
        // before a short list is indexed.
        ASSERT_EQ(ui.messages.size(), 5u);
        EXPECT_EQ(ui.messages[0].text, c.value);
        EXPECT_EQ(ui.messages[4].text, c.trace);
    }
}

TEST(ViewDialogs, TheFramePassesOnTheDialogsItWasGiven) {
    testsupport::FakeUserInterface ui;
    CMissingViewDialogs given(ui);
    CMainFrame frame;
    // The frame already returns a usable dialogs object before one is set, and it is not the one
    // given later.
    EXPECT_NE(&frame.Dialogs(), &given);
    // The frame gets a bare pointer. Since given is declared before frame, it is destroyed after
    // it.
    frame.SetDialogs(&given);
    EXPECT_EQ(&frame.Dialogs(), &given);
}

TEST(ViewDialogs, ForwardingKeepsThePlayerIdTheEditorOpensOn) {
    struct Recorder : CMissingViewDialogs {
        using CMissingViewDialogs::CMissingViewDialogs;
        void ShowPlayerIdEditorFor(const CGlobalPlayerID& id) override { shown = id.ToString(); }
        std::string shown;
    };
    testsupport::FakeUserInterface ui;
    Recorder target(ui);
    // The return type is spelled out because a deduced one would return a copy of target, and
    // shown would then be set on the copy.
    CForwardingViewDialogs forwarding([&target]() -> IViewDialogs& { return target; });
    forwarding.ShowPlayerIdEditorFor(CGlobalPlayerID::Make(CGlobalPlayerID::kWONID, 1234));
    EXPECT_EQ(target.shown, "1234");
    EXPECT_TRUE(ui.messages.empty());
}

}  // namespace
