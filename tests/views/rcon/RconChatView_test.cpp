// The "Chat" page: its forms follow the server's add-ons and players and
// keep the chosen one, Enter sends the message in that form, the chat text
// is rebuilt when the page is shown, and the page as drawn.
// The model's headers come before Qt's, whose "slots" would swallow a member.
#include "engine/controller/ControllerTestSupport.h"
#include "views/RconChatView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "foundation/settings/RegistrySettings.h"
#include "model/ServerChange.h"
#include "support/UiTestSupport.h"
#include "ui/text/LogCtrl.h"

namespace {

// Drives the chat page against a controller whose RCON sender only records, so each message can be
// compared as the exact command and flags. The constructor makes a Half-Life server with one
// add-on and three players current; tests then change its state directly and call Announce,
// because editing the state alone tells the page nothing. Chat reaches the page as parsed events
// in the console's line cache, and its log buffer is read back as text. A page must be both shown
// and activated before it is checked, which Shown does in one go.
class RconChatViewTest : public controllertest::ControllerFixture {
protected:
    RconChatViewTest() {
        CServerEntry e(registry, testsupport::Host("10.0.0.1", 27015), 0, CServerUserData());
        e.State().SetGameKind(GameKind::HL);
        e.State().info.addOns.push_back({0, "AM", "2.50", {}});
        for (const char* name : {"Alice", "Bob", "Carl"}) {
            CPlayerInfo p;
            p.name = name;
            p.slot = 1;
            e.State().players.push_back(p);
        }
        chat.GetCurrentServerList().AddServer(e);
        chat.SetCurrentServer(e, kServerChangeAll, nullptr);
    }
    ServerControllerServices Recording() {
        ServerControllerServices s = services;
        // The recorder replaces the real sender in a copy of the fixture's services, so nothing
        // goes out to the network.
        s.sendRcon = [this](CServerEntry&, std::string_view text, uint32_t flags, int) {
            sent.emplace_back(text);
            sentFlags.push_back(flags);
        };
        return s;
    }
    CServerState& State() { return chat.GetCurrentServer().State(); }
    void AddSay(const char* name, const char* message) {
        // The raw line stops at "say"; name, team and message exist only in the event, so what the
        // page prints must come from there.
        CServerLogLine line(context.Now(), RLK_LOG, "L 01/02/2006 - 10:11:12: say", kStateNone, 0);
        line.event = std::make_unique<CLogEvent>();
        line.event->kind = LOGEVENT_SAY;
        line.event->flags = kEventFromLogStream;
        line.event->player1.name = name;
        line.event->player1.team = "CT";
        line.event->args[0] = message;
        State().Rcon().AddLine(line, false);
    }
    void Announce(uint32_t mask) { chat.serverSource.Fire(nullptr, mask, 0); }
    static std::vector<std::string> Texts(CRconChatView& view) {
        std::vector<std::string> out;
        const CCrystalTextWndBuffer& buffer = view.Log()->Buffer();
        // Empty buffer lines are skipped, so the counts in the tests are counts of lines with
        // text.
        for (int i = 0; i < buffer.GetLineCount(); ++i)
            if (!buffer.GetLineText(i).empty()) out.emplace_back(buffer.GetLineText(i));
        return out;
    }
    std::unique_ptr<CRconChatView> Shown() {
        auto view = std::make_unique<CRconChatView>(chat);
        view->resize(600, 200);
        view->show();
        view->OnActivateView(true);
        return view;
    }

    std::vector<std::string> sent;
    std::vector<uint32_t> sentFlags;
    ServerControllerServices chatServices = Recording();
    CServerController chat{chatServices};
};

TEST_F(RconChatViewTest, FormsFollowTheServerAndKeepTheChosenOne) {
    auto view = Shown();
    QComboBox* forms = view->Forms();
    // One form remains without the add-on, so the other nine come from it. The private ones start
    // at index 7 with one per player: 7 + 3 = 10.
    ASSERT_EQ(forms->count(), 10);
    EXPECT_EQ(forms->currentText(), "/say");
    EXPECT_EQ(forms->itemText(7), "admin_psay (Alice)");

    forms->setCurrentIndex(4);
    // A text change must not reset the box; the choice made a line earlier has to survive it.
    Announce(kServerChangeRconText);
    EXPECT_EQ(forms->currentText(), "admin_tsay");

    // Without AdminMod the form is gone: back to the plain say.
    State().info.addOns.clear();
    Announce(kServerChangeRconLists);
    EXPECT_EQ(forms->count(), 1);
    EXPECT_EQ(forms->currentText(), "/say");
}

TEST_F(RconChatViewTest, EnterSendsTheMessageOnceInTheChosenForm) {
    auto view = Shown();
    QLineEdit* message = view->Message();
    message->setText("it's \"ok\"");
    QTest::keyClick(message, Qt::Key_Return);
    // The message is wrapped in double quotes, so its own double quotes become single ones;
    // otherwise the argument would end at the first of them.
    EXPECT_EQ(sent, std::vector<std::string>{"/say \"it's 'ok'\""});
    EXPECT_EQ(sentFlags, std::vector<uint32_t>{1});
    // The message stays, selected, so typing replaces it.
    EXPECT_EQ(message->selectedText(), "it's \"ok\"");

    view->Forms()->setCurrentIndex(8);
    message->setText("psst");
    view->Forms()->setFocus();
    // The key goes to the page itself while the form box has the focus, so Enter has to send from
    // outside the message field too.
    QTest::keyClick(view.get(), Qt::Key_Enter);
    EXPECT_EQ(sent.back(), "admin_command admin_psay \"Bob\" psst");
    // Two presses of Enter, two commands: neither was sent twice.
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(RconChatViewTest, ChatIsRebuiltWhileShownAndOnActivation) {
    CRconChatView view(chat);
    // This line is cached before the page is shown and must appear through the activation alone,
    // with no announcement.
    AddSay("Alice", "hello");
    view.resize(600, 200);
    view.show();
    view.OnActivateView(true);
    std::vector<std::string> texts = Texts(view);
    ASSERT_EQ(texts.size(), 1u);
    // Only the end is compared, which leaves the start of the line open. The name is padded to 12
    // characters: "Alice" and seven spaces.
    EXPECT_TRUE(texts[0].ends_with("(CT) Alice       : hello")) << texts[0];

    AddSay("Bob", "hi");
    Announce(kServerChangeRconText);
    EXPECT_EQ(Texts(view).size(), 2u);

    // A hidden page waits for its activation.
    view.hide();
    AddSay("Carl", "later");
    Announce(kServerChangeRconText);
    // The cache holds three messages by now, but the hidden page still shows the two from its last
    // rebuild.
    EXPECT_EQ(Texts(view).size(), 2u);
    view.show();
    view.OnActivateView(true);
    EXPECT_EQ(Texts(view).size(), 3u);

    // A game without the chat only says so.
    State().SetGameKind(GameKind::Q3);
    Announce(kServerChangeGameKind);
    // Comparing the whole text also proves that the three earlier messages are gone and not merely
    // followed by the note.
    EXPECT_EQ(Texts(view), std::vector<std::string>{"QVOX NOTE: This feature is not supported by this game."});
}

TEST_F(RconChatViewTest, DrawnWithNotesInBothPalettes) {
    // Pixels are counted: a font of our own, whatever "Courier" is here.
    CRegistrySettings::WriteString("View", "ConsoleFont", "\"DejaVu Sans Mono\" -13");
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        testsupport::ScopedPalette palette(dark ? testsupport::DarkPalette() : testsupport::LightPalette());
        // A new page for each palette, with no chat added, so the text drawn in the log is the
        // note.
        auto view = Shown();
        QApplication::processEvents();
        const QImage image = testsupport::Grab(view.get());
        testsupport::SaveImage(image, dark ? "dark" : "light");
        // The note about the missing log stream is drawn in the palette's text colour.
        const QColor text = QApplication::palette().color(QPalette::Text);
        // The picture covers the whole page, so the log's corner is mapped into page coordinates
        // first. This keeps text in the form box and message field out of the count.
        const QRect log(view->Log()->mapTo(view.get(), QPoint(0, 0)), view->Log()->size());
        EXPECT_GT(testsupport::CountColor(image.copy(QRect(log.topLeft() * image.devicePixelRatio(),
                                                           log.size() * image.devicePixelRatio())),
                                          text, 40),
                  20);
    }
}

}  // namespace
