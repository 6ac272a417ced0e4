// The chat windows, the search, the authorisation question and the away
// message over a connection fed by the fake master.
#include "BuddyListFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include "support/UiTestSupport.h"
#include "ui/controls/SmallControls.h"
#include "views/buddy/BuddyDialogs.h"
#include "views/buddy/BuddyListChat.h"
#include "views/buddy/BuddyListRules.h"

using namespace buddytest;
using namespace std::string_literals;

namespace {

class BuddyWindowsTest : public BuddyListFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(BuddyListFixture::SetUp());
        Receive({Message(6, "\x01"s + Record(1, "me", BUDDY_ONLINE, "old away")),
                 BuddyList({{3, "alice", BUDDY_ONLINE, ""}, {4, "bob", BUDDY_OFFLINE, ""}})});
    }
    static std::string Hex(const std::string& bytes) { return testsupport::ToHex(bytes); }
    CBuddyListChat& Chat(uint32_t id) { return *windows_.ShowChatWindow(id, false); }
    // The history as shown.
    static std::string History(CBuddyListChat& chat) { return chat.History()->toPlainText().toStdString(); }
    static void Type(CBuddyListChat& chat, const QString& text) { chat.Input()->setPlainText(text); }
};

}  // namespace

TEST_F(BuddyWindowsTest, SendingToAnOfflineBuddyAddsTheSystemLineAndKeepsTheText) {
    CBuddyListChat& chat = Chat(4);
    EXPECT_EQ(chat.windowTitle(), "QVOX - bob");
    EXPECT_TRUE(chat.History()->isReadOnly());
    Type(chat, "hello");
    QTest::keyClick(chat.Input(), Qt::Key_Return);
    EXPECT_EQ(History(chat), "System:\nCan't send message. User is offline\n");
    EXPECT_EQ(chat.Input()->toPlainText(), "hello");
    EXPECT_TRUE(connection_.SendBuffer().empty());
}

TEST_F(BuddyWindowsTest, EmptyTextSendsNothingAndTypedTextGoesOut) {
    CBuddyListChat& chat = Chat(3);
    chat.Send();
    EXPECT_TRUE(connection_.SendBuffer().empty());
    EXPECT_TRUE(connection_.ChatLines(3).empty());

    Type(chat, "hi <b>you</b>");
    QTest::keyClick(chat.Input(), Qt::Key_Enter);
    EXPECT_TRUE(chat.Input()->toPlainText().isEmpty());
    EXPECT_EQ(History(chat), "me:\nhi <b>you</b>\n");
    // Flag 0, the buddy's id, the length and the text.
    EXPECT_EQ(Sent(1), std::vector<std::string>{"0600" "03000000" "0d000000" + Hex("hi <b>you</b>")});
}

TEST_F(BuddyWindowsTest, ReceivedLinesShowTheWindowAndSurviveARefresh) {
    Receive({Message(5, "\x00"s + master::MasterWriter().U32(3).U32(4).Raw("yo!?").Take())});
    QPointer<CBuddyListChat> chat = windows_.ChatWindow(3);
    ASSERT_TRUE(chat);
    EXPECT_TRUE(chat->isVisible());
    EXPECT_TRUE(chat->IsFlashing() || chat->isActiveWindow());
    EXPECT_EQ(History(*chat), "alice:\nyo!?\n");

    Receive({BuddyList({{3, "alice", BUDDY_INGAME, ""}})});
    EXPECT_EQ(windows_.ChatWindow(3), chat.data());
    EXPECT_EQ(History(*chat), "alice:\nyo!?\n");
    // Escape only hides; a line from a buddy in game is kept without showing it.
    QTest::keyClick(chat, Qt::Key_Escape);
    EXPECT_FALSE(chat->isVisible());
    Receive({Message(5, "\x00"s + master::MasterWriter().U32(3).U32(2).Raw("gg").Take())});
    ASSERT_TRUE(chat);
    EXPECT_FALSE(chat->isVisible());
    EXPECT_EQ(History(*chat), "alice:\nyo!?\nalice:\ngg\n");
}

TEST_F(BuddyWindowsTest, SearchChecksTheTextAndAddsTheSelectedUser) {
    CBuddyListSearch search(connection_, management_, ui_);
    EXPECT_FALSE(search.AddButton()->isEnabled());
    for (const QString& bad : {QString(), QString(65, u'x')}) {
        search.SearchText()->setText(bad);
        search.Search();
    }
    search.Add();
    ASSERT_EQ(ui_.messages.size(), 3u);
    EXPECT_EQ(ui_.messages[0].text, "Enter 1 to 64 characters to search for.");
    EXPECT_EQ(ui_.messages[1].text, "Enter 1 to 64 characters to search for.");
    EXPECT_EQ(ui_.messages[2].text, "Select a user in the list first.");
    EXPECT_TRUE(connection_.SendBuffer().empty());

    // 64 characters, by name (kind 1).
    search.SearchText()->setText(QString(63, u'y') + QChar(0xE9));
    search.ByName()->setChecked(true);
    search.Search();
    EXPECT_EQ(Sent(1), std::vector<std::string>{"00" "01000000" + Hex(std::string(63, 'y') + "\xC3\xA9") + "00"});

    Receive({Message(4, master::MasterWriter().U32(2).U32(7).Text("dave").U32(8).Text("<i>eve</i>").Take())});
    ASSERT_EQ(search.Results()->topLevelItemCount(), 2);
    EXPECT_EQ(search.Results()->topLevelItem(1)->text(0), "<i>eve</i>");
    search.Results()->setCurrentItem(search.Results()->topLevelItem(1));
    EXPECT_TRUE(search.AddButton()->isEnabled());
    search.Add();
    EXPECT_EQ(ui_.messages.back().text, "User added! Waiting for authorisation.");
    EXPECT_EQ(Sent(1), std::vector<std::string>{"0b08000000"});
}

TEST_F(BuddyWindowsTest, AuthorisationFromABuddyAddsThemBack) {
    Receive({Message(3, Record(3, "alice", BUDDY_ONLINE))});
    CAuthRequestDlg* dialog = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<CAuthRequestDlg*>(widget); found && found->isVisible()) dialog = found;
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Text()->text(), "Username: alice");
    EXPECT_TRUE(dialog->AddUser()->isChecked());
    EXPECT_FALSE(dialog->AddUser()->isEnabled());
    dialog->accept();
    // The add request, then the answer: accepted, alice's id.
    EXPECT_EQ(Sent(2), (std::vector<std::string>{"0b03000000", "030100000003000000"}));
    EXPECT_EQ(ui_.messages.back().text, "User added! Waiting for authorisation.");
}

TEST_F(BuddyWindowsTest, AuthorisationFromAStrangerMayBeRefused) {
    Receive({Message(3, Record(9, "zed", BUDDY_ONLINE))});
    QPointer<CAuthRequestDlg> dialog;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<CAuthRequestDlg*>(widget); found && found->isVisible()) dialog = found;
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->AddUser()->isEnabled());
    dialog->reject();
    EXPECT_EQ(Sent(1), std::vector<std::string>{"030000000009000000"});
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);
}

TEST_F(BuddyWindowsTest, AwayBoxStoresAndSendsTheStatus) {
    CAwayBox box(connection_);
    EXPECT_EQ(box.AwayText()->text(), "old away");
    box.AwayText()->setText("lunch");
    box.accept();
    EXPECT_EQ(connection_.OwnRecord().awayText, "lunch");
    // Name, status and away text.
    EXPECT_EQ(Sent(1), std::vector<std::string>{"07" + Hex("me") + "00" "02000000" + Hex("lunch") + "00"});
}

// The history on white whatever the palette; when the window grows, the
// history takes the height and the input keeps to the bottom, growing in width.
TEST_F(BuddyWindowsTest, ChatWindowAsDrawn) {
    Receive({Message(5, "\x00"s + master::MasterWriter().U32(3).U32(5).Raw("hello").Take())});
    CBuddyListChat& chat = *windows_.ChatWindow(3);
    for (const bool dark : {false, true}) {
        testsupport::ScopedPalette palette(dark ? testsupport::DarkPalette() : testsupport::LightPalette());
        chat.setPalette(QApplication::palette());
        chat.resize(380, 300);
        QApplication::processEvents();
        const QRect input = chat.Input()->geometry();
        chat.resize(500, 450);
        QApplication::processEvents();
        EXPECT_EQ(chat.Input()->height(), input.height());
        EXPECT_EQ(chat.height() - chat.Input()->geometry().bottom(), 300 - input.bottom());
        EXPECT_EQ(chat.Input()->width() - input.width(), 120);
        const QImage image = testsupport::Grab(&chat);
        testsupport::SaveImage(image, dark ? "dark" : "light");
        const QRect history = chat.History()->geometry();
        EXPECT_TRUE(testsupport::ColorNear(testsupport::ColorAt(image, history.center()), Qt::white));
    }
}

// Lines of any size from strangers: each chat keeps its bytes within the cap
// and a cut line says so; the history shows exactly the lines kept (new ones
// appended, dropped ones gone from its top, line breaks inside a line
// counted right) and a long run without blanks wraps instead of widening it.
TEST_F(BuddyWindowsTest, LongLinesFromStrangersKeepEachChatWithinItsCap) {
    constexpr size_t kNearlyAFrame = master::CMasterServerConnectionNew::kMaxFrameBytes - 64;
    struct Case {
        uint32_t sender;
        size_t size;
        bool blanks;  // words, blanks and CR LF line breaks; else one run of 'x'
        int count;
    } cases[] = {
        {100, 200, false, 250},         {101, 200, true, 250},          {102, 64 * 1024, false, 70},
        {103, 64 * 1024, true, 70},     {104, kNearlyAFrame, false, 3}, {105, kNearlyAFrame, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + (c.blanks ? " with blanks" : " without"));
        std::string text;
        while (text.size() < c.size) text += c.blanks ? "some words\r\n" : "xxxxxxxxxxxx";
        text.resize(c.size);
        // A write of at most about 512 KiB at a time: the peer's send must not
        // wait for reads that only come after it.
        std::vector<std::string> batch;
        size_t batchBytes = 0;
        for (int i = 0; i < c.count; ++i) {
            const std::string line = std::to_string(i) + text.substr(std::to_string(i).size());
            batch.push_back(Message(5, "\x00"s + master::MasterWriter().U32(c.sender).U32(uint32_t(line.size())).Raw(line).Take()));
            batchBytes += line.size();
            if (batchBytes >= 512 * 1024 || i + 1 == c.count) {
                Receive(batch);
                batch.clear();
                batchBytes = 0;
            }
        }
        const master::ChatHistory& kept = connection_.Chat(c.sender);
        EXPECT_EQ(kept.Added(), uint64_t(c.count));
        EXPECT_LE(kept.Bytes(), master::ChatHistory::kMaxBytes);
        EXPECT_LE(kept.Lines().size(), master::ChatHistory::kMaxLines);
        // Enough lines of a size pass a cap.
        if (c.count > 64) EXPECT_LT(kept.Lines().size(), size_t(c.count));
        if (c.size > master::ChatHistory::kMaxLineBytes) {
            EXPECT_TRUE(kept.Lines().back().text.ends_with(" ... [cut: " + std::to_string(c.size) + " bytes]"));
        }

        CBuddyListChat* chat = windows_.ChatWindow(c.sender);
        ASSERT_NE(chat, nullptr);
        std::string shown;
        for (const master::ChatLine& line : kept.Lines()) shown += buddylist::HistoryText(line);
        for (size_t at; (at = shown.find("\r\n")) != std::string::npos;) shown.erase(at, 1);
        const std::string history = History(*chat);
        EXPECT_TRUE(history == shown) << history.size() << " characters shown, " << shown.size() << " kept";
        QApplication::processEvents();
        EXPECT_EQ(chat->History()->horizontalScrollBar()->maximum(), 0);
        if (c.sender == 104) testsupport::SaveImage(testsupport::Grab(chat), "cut");
    }
}
