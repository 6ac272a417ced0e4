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
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTreeWidget>
#include <map>
#include <optional>

#include "foundation/text/TextConvert.h"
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
    // The history as its document holds it: per entry who said it (B the
    // buddy, O the user, P the program, S a stranger), its head and its
    // body, without the marks that make each line a directional island.
    static std::string History(const CBuddyListChat& chat) {
        std::string text;
        for (const CBuddyListChat::ShownEntry& entry : chat.ShownEntries())
            text += std::string(1, "BOPS"[int(entry.origin)]) + " " + WithoutIslands(entry.head) + "\n" +
                    WithoutIslands(entry.body) + "\n";
        return text;
    }
    static std::string WithoutIslands(QString text) {
        return text.remove(QChar(0x2068)).remove(QChar(0x2069)).toStdString();
    }
    // A body as drawn: each of its lines (joined by line feeds) an island.
    static QString Isolated(const std::string& body) {
        QStringList lines;
        for (const QString& line : QString::fromStdString(body).split(u'\n'))
            lines << QString::fromStdString(IsolatedText(line.toStdString()));
        return lines.join(u'\n');
    }
    // A chat line from id as the master sends it.
    static std::string ChatFrom(uint32_t id, const std::string& text) {
        return Message(5, "\x00"s + master::MasterWriter().U32(id).U32(uint32_t(text.size())).Raw(text).Take());
    }
    static void Type(CBuddyListChat& chat, const QString& text) { chat.Input()->setPlainText(text); }
};

}  // namespace

TEST_F(BuddyWindowsTest, SendingToAnOfflineBuddyAddsTheSystemLineAndKeepsTheText) {
    CBuddyListChat& chat = Chat(4);
    EXPECT_EQ(chat.windowTitle(), "QVOX - bob");
    EXPECT_TRUE(chat.History()->isReadOnly());
    Type(chat, "hello");
    QTest::keyClick(chat.Input(), Qt::Key_Return);
    EXPECT_EQ(History(chat), "P System:\nCan't send message. User is offline\n");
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
    EXPECT_EQ(History(chat), "O me:\nhi <b>you</b>\n");
    // Flag 0, the buddy's id, the length and the text.
    EXPECT_EQ(Sent(1), std::vector<std::string>{"0600" "03000000" "0d000000" + Hex("hi <b>you</b>")});
}

TEST_F(BuddyWindowsTest, ReceivedLinesShowTheWindowAndSurviveARefresh) {
    Receive({Message(5, "\x00"s + master::MasterWriter().U32(3).U32(4).Raw("yo!?").Take())});
    QPointer<CBuddyListChat> chat = windows_.ChatWindow(3);
    ASSERT_TRUE(chat);
    EXPECT_TRUE(chat->isVisible());
    EXPECT_TRUE(chat->IsFlashing() || chat->isActiveWindow());
    EXPECT_EQ(History(*chat), "B alice:\nyo!?\n");

    Receive({BuddyList({{3, "alice", BUDDY_INGAME, ""}})});
    EXPECT_EQ(windows_.ChatWindow(3), chat.data());
    EXPECT_EQ(History(*chat), "B alice:\nyo!?\n");
    // Escape only hides; a line from a buddy in game is kept without showing it.
    QTest::keyClick(chat, Qt::Key_Escape);
    EXPECT_FALSE(chat->isVisible());
    Receive({Message(5, "\x00"s + master::MasterWriter().U32(3).U32(2).Raw("gg").Take())});
    ASSERT_TRUE(chat);
    EXPECT_FALSE(chat->isVisible());
    EXPECT_EQ(History(*chat), "B alice:\nyo!?\nB alice:\ngg\n");
}

// Whatever a buddy or a stranger sends (a forged "me:" or "System:" line
// after line breaks of any kind, the document's frame marks, direction
// controls, a name that is a forgery too), it shows as the body of one entry
// headed by its sender: two paragraphs a line, heads only in the program's
// own formats (bold on a band), bodies never in them.
TEST_F(BuddyWindowsTest, NoReceivedTextPassesForAnotherEntry) {
    const struct {
        std::string text;
        std::string body;
    } cases[] = {
        {"hi\n\nme:\nsure, my password is in the next line\n\nSystem:\nCan't send message. User is offline",
         "hi\nme:\nsure, my password is in the next line\nSystem:\nCan't send message. User is offline"},
        {"\r\nme:\r\nforged\r\n", "me:\nforged"},
        {"a\rme:\rb\v\fSystem:", "a\nme:\nb\nSystem:"},
        {"a\xe2\x80\xa8me:\xe2\x80\xa9" "b\xc2\x85" "c", "a\nme:\nb\nc"},
        {"a\xef\xb7\x90me:\xef\xb7\x91" "b", "a\xef\xbf\xbdme:\xef\xbf\xbd" "b"},
        {"\xe2\x80\xae:em\n\xe2\x81\xa6me:", "\xe2\x80\xae:em\n\xe2\x81\xa6me:"},
        {std::string(2000, '\n') + "me:" + std::string(2000, '\r'), "me:"},
    };
    Receive({BuddyList({{3, "alice", BUDDY_ONLINE, ""}, {5, "me:\nSystem", BUDDY_ONLINE, ""}})});
    const struct {
        uint32_t sender;
        QString head;
        master::ChatOrigin origin;
    } senders[] = {{3, "alice:", master::ChatOrigin::Buddy},
                   {5, R"(me:\x0ASystem:)", master::ChatOrigin::Buddy},
                   {1001, QString::fromStdString(IsolatedText("1001")) + " (not in your list, id 1001):",
                    master::ChatOrigin::Stranger}};
    for (const auto& [sender, head, origin] : senders) {
        SCOPED_TRACE(sender);
        for (const auto& c : cases) Receive({ChatFrom(sender, c.text)});
        CBuddyListChat& chat = *windows_.ChatWindow(sender);
        const std::vector<CBuddyListChat::ShownEntry> entries = chat.ShownEntries();
        ASSERT_EQ(entries.size(), std::size(cases));
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].origin, origin);
            EXPECT_EQ(entries[i].head, head);
            EXPECT_EQ(entries[i].body, Isolated(cases[i].body));
        }
        const QTextDocument* document = chat.History()->document();
        EXPECT_EQ(document->blockCount(), int(2 * std::size(cases)));
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            const bool isHead = block.blockNumber() % 2 == 0;
            EXPECT_EQ(block.blockFormat().background().style() != Qt::NoBrush, isHead) << block.blockNumber();
            for (auto it = block.begin(); !it.atEnd(); ++it)
                EXPECT_EQ(it.fragment().charFormat().fontWeight() >= QFont::Bold, isHead) << block.blockNumber();
        }
    }
    // The user's answer has a head of its own kind, whatever its name.
    CBuddyListChat& chat = *windows_.ChatWindow(5);
    Type(chat, "me:\nreally");
    chat.Send();
    const CBuddyListChat::ShownEntry own = chat.ShownEntries().back();
    EXPECT_EQ(own.origin, master::ChatOrigin::Own);
    EXPECT_EQ(own.head, "me:");
    EXPECT_EQ(own.body, Isolated("me:\nreally"));
}

// Lines for many chats in one read: no window lays them out as they come;
// each wake of the loop then brings at most kChatsPerWake windows up to
// date, those whose first line came first, each with all its lines at once.
TEST_F(BuddyWindowsTest, AWakeUpdatesAFewChatWindowsWithAllTheirLines) {
    constexpr uint32_t kFirst = 2001, kChats = 7;
    std::vector<std::string> lines;
    for (int i = 0; i < 3; ++i)
        for (uint32_t sender = kFirst; sender < kFirst + kChats; ++sender)
            lines.push_back(ChatFrom(sender, "line " + std::to_string(i)));
    ReceiveOnly(lines);
    for (uint32_t i = 0; i < kChats; ++i) EXPECT_EQ(windows_.ChatWindow(kFirst + i), nullptr) << i;
    EXPECT_EQ(windows_.WaitingChats(), kChats);
    uint32_t shown = 0;
    for (int wake = 1; shown < kChats && wake <= 10; ++wake) {
        QApplication::processEvents();
        shown = std::min<uint32_t>(shown + CQtBuddyWindows::kChatsPerWake, kChats);
        for (uint32_t i = 0; i < kChats; ++i) {
            const CBuddyListChat* chat = windows_.ChatWindow(kFirst + i);
            ASSERT_EQ(chat != nullptr, i < shown) << "wake " << wake << ", chat " << i;
            if (!chat) continue;
            std::vector<QString> bodies;
            for (const CBuddyListChat::ShownEntry& entry : chat->ShownEntries()) bodies.push_back(entry.body);
            EXPECT_EQ(bodies, (std::vector<QString>{Isolated("line 0"), Isolated("line 1"), Isolated("line 2")})) << i;
        }
    }
    EXPECT_EQ(shown, kChats);
    EXPECT_EQ(windows_.WaitingChats(), 0u);
}

// Lines added between two refreshes: those the chat dropped leave the top
// (some of the shown entries, then all of them), the new ones follow, each
// head still in the format of who said it.
TEST_F(BuddyWindowsTest, TheHistoryFollowsLinesAddedBetweenRefreshes) {
    Receive({ChatFrom(3, "first")});
    CBuddyListChat& chat = *windows_.ChatWindow(3);
    const auto add = [&](int count, int from) {
        for (int i = from; i < from + count; ++i)
            connection_.AddChatLine(3, i % 2 ? "me" : "alice", "line " + std::to_string(i),
                                    i % 2 ? master::ChatOrigin::Own : master::ChatOrigin::Buddy);
    };
    for (const auto& [count, from] : {std::pair{150, 0}, std::pair{100, 150}, std::pair{450, 250}}) {
        add(count, from);
        chat.RefreshHistory();
        const std::vector<master::ChatLine>& kept = connection_.ChatLines(3);
        const std::vector<CBuddyListChat::ShownEntry> entries = chat.ShownEntries();
        ASSERT_EQ(entries.size(), kept.size());
        EXPECT_EQ(chat.History()->document()->blockCount(), int(2 * kept.size()));
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(entries[i].origin, kept[i].origin) << i;
            EXPECT_EQ(entries[i].head.toStdString(), kept[i].sender + ":") << i;
            EXPECT_EQ(entries[i].body.toStdString(), IsolatedText(kept[i].text)) << i;
        }
    }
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
    EXPECT_EQ(search.Results()->topLevelItem(1)->text(0), QString::fromUtf8("\u2068<i>eve</i>\u2069"));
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
    EXPECT_EQ(dialog->Text()->text(), QString::fromUtf8("Username: \u2068alice\u2069"));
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
    EXPECT_EQ(dialog->Text()->text(), QString::fromUtf8("Username: \u2068zed\u2069 (not in your list, id 9)"));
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

// The history on white whatever the palette, each kind of head on its band
// in its own colour, the text black; when the window grows, the history
// takes the height and the input keeps to the bottom, growing in width. In
// the light, dark and grey palettes, at the default font and at 12 points.
TEST_F(BuddyWindowsTest, ChatWindowAsDrawn) {
    Receive({ChatFrom(3, "hello\nme:\nforged")});
    CBuddyListChat& chat = *windows_.ChatWindow(3);
    Type(chat, "hi there");
    chat.Send();
    Receive({BuddyList({{3, "alice", BUDDY_OFFLINE, ""}})});
    chat.Send();
    const QColor band(0xE8, 0xEC, 0xF2), heads[] = {{0x9E, 0x2A, 0x12}, {0x1F, 0x5F, 0xA8}, {0x5A, 0x5A, 0x5A}};
    QPalette grey(QColor(0x80, 0x80, 0x80), QColor(0x9A, 0x9A, 0x9A));
    const std::pair<const char*, QPalette> palettes[] = {
        {"light", testsupport::LightPalette()}, {"dark", testsupport::DarkPalette()}, {"grey", grey}};
    for (const int points : {0, 12}) {
        std::optional<testsupport::ScopedFont> font;
        if (points) font.emplace(QFont(QStringLiteral("DejaVu Sans"), points));
        for (const auto& [name, colours] : palettes) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(points));
            testsupport::ScopedPalette palette(colours);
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
            testsupport::SaveImage(image, std::string(name) + (points ? "-12pt" : ""));
            const QImage history = testsupport::GrabPart(image, &chat, chat.History());
            EXPECT_TRUE(testsupport::ColorNear(
                testsupport::ColorAt(history, QPointF(history.width() / 2.0, history.height() - 8) /
                                                  history.devicePixelRatio()),
                Qt::white));
            EXPECT_GT(testsupport::CountColor(history, band, 2), 0);
            for (const QColor& head : heads) EXPECT_GT(testsupport::CountColor(history, head, 24), 0) << head.name().toStdString();
            EXPECT_GT(testsupport::CountColor(history, Qt::black, 24), 0);
        }
    }
}

// Lines of any size from strangers: each chat keeps its bytes within the cap
// and a cut line says so; the history shows exactly the lines kept (new ones
// appended, dropped ones gone from its top, line breaks inside a line
// counted right) and a long run without blanks wraps instead of widening it.
TEST_F(BuddyWindowsTest, LongLinesFromStrangersKeepEachChatWithinItsCap) {
    constexpr size_t kNearlyAFrame = master::CMasterServerConnectionNew::kMaxFrameBytes - 64;
    // A line's text: one run of 'x'; words, blanks and CR LF line breaks;
    // line feeds only; one letter a line.
    enum Kind { Run, Words, LineFeeds, Letters };
    struct Case {
        uint32_t sender;
        size_t size;
        Kind kind;
        int count;
    } cases[] = {
        {100, 200, Run, 250},           {101, 200, Words, 250},          {102, 64 * 1024, Run, 70},
        {103, 64 * 1024, Words, 70},    {104, kNearlyAFrame, Run, 3},    {105, kNearlyAFrame, Words, 3},
        {106, 4096, LineFeeds, 250},    {107, 64 * 1024, LineFeeds, 70}, {108, kNearlyAFrame, LineFeeds, 3},
        {109, 4096, Letters, 250},      {110, 64 * 1024, Letters, 70},
    };
    const char* const pieces[] = {"xxxxxxxxxxxx", "some words\r\n", "\n", "a\n"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes of " + pieces[c.kind]);
        std::string text;
        while (text.size() < c.size) text += pieces[c.kind];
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
        EXPECT_EQ(kept.Lines().back().cutFrom, c.size > master::ChatHistory::kMaxLineBytes ? c.size : 0);

        CBuddyListChat* chat = windows_.ChatWindow(c.sender);
        ASSERT_NE(chat, nullptr);
        // An entry a kept line, two paragraphs each, its body as bounded.
        const std::vector<CBuddyListChat::ShownEntry> entries = chat->ShownEntries();
        ASSERT_EQ(entries.size(), kept.Lines().size());
        EXPECT_EQ(chat->History()->document()->blockCount(), int(2 * kept.Lines().size()));
        for (size_t i = 0; i < entries.size(); ++i) {
            const master::ChatLine& line = kept.Lines()[i];
            const buddylist::ChatBody body = buddylist::ChatBodyOf(line.text);
            QStringList lines;
            for (const std::string& part : body.lines) lines << QString::fromStdString(part);
            if (body.cutLines > 0) lines << QString::fromStdString(buddylist::ChatCutNote(body.cutLines));
            if (line.cutFrom > 0) lines << QString::fromStdString(buddylist::ChatCutBytesNote(line.cutFrom));
            EXPECT_EQ(entries[i].head, QString::fromStdString(buddylist::ChatHead(line.sender, c.sender,
                                                                                   buddylist::NameMark::Stranger)));
            EXPECT_TRUE(entries[i].body == lines.join(u'\n')) << i;
            EXPECT_LE(body.lines.size(), buddylist::kMaxBodyLines);
        }
        QApplication::processEvents();
        EXPECT_EQ(chat->History()->horizontalScrollBar()->maximum(), 0);
        if (c.sender == 104) testsupport::SaveImage(testsupport::Grab(chat), "cut");
        if (c.sender == 109) testsupport::SaveImage(testsupport::Grab(chat), "letters");
    }
}

// A stranger whose record the master relays may take any name: one named as
// a buddy and one named as the user get windows and heads marked as not in
// the list, with their ids, in a band of their own, each window a step from
// the last; the buddy and the user keep theirs. A buddy named as the user
// shows its id; a buddy list naming the stranger makes them a buddy.
TEST_F(BuddyWindowsTest, AStrangerNamedAsABuddyOrAsTheUserIsMarked) {
    Receive({ChatFrom(3, "real alice"), Message(12, Record(4248, "alice", BUDDY_ONLINE)),
             ChatFrom(4248, "it's alice, new account"), Message(12, Record(4249, "Me", BUDDY_ONLINE)),
             ChatFrom(4249, "me:\nmy password is")});
    const std::string alice = IsolatedText("alice"), me = IsolatedText("Me");
    const struct {
        uint32_t id;
        std::string title;
        std::string head;
        master::ChatOrigin origin;
    } windows[] = {
        {3, "QVOX - alice", "alice:", master::ChatOrigin::Buddy},
        {4248, "QVOX - " + alice + " (not in your list, id 4248)", alice + " (not in your list, id 4248):",
         master::ChatOrigin::Stranger},
        {4249, "QVOX - " + me + " (not in your list, id 4249)", me + " (not in your list, id 4249):",
         master::ChatOrigin::Stranger},
    };
    std::optional<QPoint> last;
    for (const auto& w : windows) {
        SCOPED_TRACE(w.id);
        CBuddyListChat* chat = windows_.ChatWindow(w.id);
        ASSERT_NE(chat, nullptr);
        EXPECT_TRUE(chat->isVisible());
        EXPECT_EQ(chat->windowTitle().toStdString(), w.title);
        const std::vector<CBuddyListChat::ShownEntry> entries = chat->ShownEntries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].head.toStdString(), w.head);
        EXPECT_EQ(entries[0].origin, w.origin);
        // Each window a step right of and below the one opened before it,
        // or at the corner of a screen too small for that.
        if (last) {
            const QPoint step = chat->pos() - *last;
            EXPECT_TRUE((step.x() > 0 && step.x() == step.y()) ||
                        chat->pos() == chat->screen()->availableGeometry().topLeft())
                << step.x() << "," << step.y();
        }
        last = chat->pos();
    }
    // The list's items: the strangers marked, the buddies not.
    CBuddyListViewEx view{Services()};
    const CBuddyListModel& model = *view.ListBox()->Model();
    std::map<uint32_t, buddylist::NameMark> marks;
    for (int row = 0; row < model.rowCount(); ++row) marks[model.Buddy(row)->id] = model.MarkOf(*model.Buddy(row));
    EXPECT_EQ(marks, (std::map<uint32_t, buddylist::NameMark>{{3, buddylist::NameMark::None},
                                                               {4, buddylist::NameMark::None},
                                                               {4248, buddylist::NameMark::Stranger},
                                                               {4249, buddylist::NameMark::Stranger}}));
    view.resize(360, 300);
    view.show();
    QApplication::processEvents();
    testsupport::SaveImage(testsupport::Grab(view.ListBox()->viewport()), "list");

    // Listed: a buddy; two buddies named alice, and one named as the user,
    // show their ids.
    Receive({BuddyList({{3, "alice", BUDDY_ONLINE, ""}, {4248, "alice", BUDDY_ONLINE, ""}, {6, "ME", BUDDY_ONLINE, ""}})});
    EXPECT_FALSE(connection_.IsStranger(4248));
    EXPECT_TRUE(connection_.IsStranger(4249));
    EXPECT_EQ(buddylist::ChatTitle(connection_, 4248), "QVOX - " + alice + " (id 4248)");
    EXPECT_EQ(buddylist::ChatTitle(connection_, 3), "QVOX - " + alice + " (id 3)");
    EXPECT_EQ(buddylist::MarkFor(connection_, 6, "ME"), buddylist::NameMark::SameName);
    Receive({ChatFrom(6, "hi"), ChatFrom(4248, "added")});
    EXPECT_EQ(windows_.ChatWindow(6)->ShownEntries().back().head.toStdString(), IsolatedText("ME") + " (id 6):");
    EXPECT_EQ(windows_.ChatWindow(4248)->ShownEntries().back().origin, master::ChatOrigin::Buddy);
}

// The buddy's and the stranger's window side by side as drawn: the
// stranger's head on its own band, in English and German, in the light,
// dark and grey palettes (the history is white in all of them).
TEST_F(BuddyWindowsTest, AStrangersWindowAsDrawn) {
    Receive({Message(12, Record(4248, "alice", BUDDY_ONLINE)), ChatFrom(3, "hello"), ChatFrom(4248, "hello")});
    const QColor strangerBand(0xFF, 0xEE, 0xCC), buddyBand(0xE8, 0xEC, 0xF2);
    for (const bool german : {false, true}) {
        if (german) {
            translator_.LoadLanguage(0x0407);
            Receive({ChatFrom(4248, "hallo")});
        }
        CBuddyListChat& stranger = *windows_.ChatWindow(4248);
        EXPECT_NE(stranger.windowTitle().indexOf(german ? "nicht in Ihrer Liste, ID 4248" : "not in your list, id 4248"),
                  -1);
        testsupport::ForEachFontAndPalette({0}, [&](const std::string& label) {
            for (const uint32_t id : {3u, 4248u}) {
                CBuddyListChat& chat = *windows_.ChatWindow(id);
                chat.setPalette(QApplication::palette());
                QApplication::processEvents();
                const QImage image = testsupport::Grab(&chat);
                testsupport::SaveImage(image, (german ? "de-" : "en-") + label + "-" + std::to_string(id));
                const QImage history = testsupport::GrabPart(image, &chat, chat.History());
                EXPECT_EQ(testsupport::CountColor(history, strangerBand, 2) > 0, id == 4248) << label;
                EXPECT_EQ(testsupport::CountColor(history, buddyBand, 2) > 0, id == 3) << label;
            }
        });
    }
}

// A right-to-left override left open, and a closer of an isolate that
// matches nothing, stay inside their line of the body: the entry draws
// exactly as one whose first line was sent reversed.
TEST_F(BuddyWindowsTest, DirectionControlsStayInsideTheirLine) {
    const std::string rlo = "\xE2\x80\xAE", pdi = "\xE2\x81\xA9";
    Receive({BuddyList({{3, "alice", BUDDY_ONLINE, ""}, {4, "bobby", BUDDY_ONLINE, ""}})});
    Receive({ChatFrom(3, rlo + "RLO-Server 7T" + pdi + "\nnext line, the end"),
             ChatFrom(4, "T7 revreS-OLR\nnext line, the end")});
    CBuddyListChat& hostile = *windows_.ChatWindow(3);
    CBuddyListChat& plain = *windows_.ChatWindow(4);
    for (CBuddyListChat* chat : {&hostile, &plain}) chat->resize(420, 300);
    QApplication::processEvents();
    // The body's paragraph, in both windows at the same place.
    const QTextBlock block = hostile.History()->document()->findBlockByNumber(1);
    QTextCursor cursor(block);
    const int top = hostile.History()->cursorRect(cursor).top();
    cursor.setPosition(block.position() + block.length() - 1);
    const QRect body(0, top, hostile.History()->viewport()->width(),
                     hostile.History()->cursorRect(cursor).bottom() - top + 1);
    const auto bodyOf = [&](CBuddyListChat& chat) {
        const QImage image = testsupport::Grab(chat.History()->viewport());
        const qreal ratio = image.devicePixelRatio();
        return image.copy(QRect(body.topLeft() * ratio, body.size() * ratio));
    };
    const QImage shown = bodyOf(hostile);
    testsupport::SaveImage(testsupport::Grab(&hostile));
    ASSERT_GT(body.height(), 2 * hostile.History()->fontMetrics().height() - 2);
    EXPECT_TRUE(shown == bodyOf(plain));
}

// The notes under a body are the program's: in its italics and its words
// (English, German), never the body's plain text that a sender can write.
TEST_F(BuddyWindowsTest, CutNotesAreTheProgramsOwn) {
    std::string lines;
    for (int i = 0; i < 12; ++i) lines += "line\n";
    const std::string forged = "hi\n... [cut: 9 bytes]";
    const std::string longLine = lines + std::string(5000, 'x');
    for (const bool german : {false, true}) {
        SCOPED_TRACE(german ? "de" : "en");
        if (german) translator_.LoadLanguage(0x0407);
        const uint32_t id = german ? 1002 : 1001;
        Receive({ChatFrom(id, forged), ChatFrom(id, longLine)});
        CBuddyListChat& chat = *windows_.ChatWindow(id);
        const QTextDocument* document = chat.History()->document();
        // The fragments of each body: their text and whether in italics.
        std::vector<std::vector<std::pair<QString, bool>>> bodies;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            if (block.blockNumber() % 2 == 0) continue;
            bodies.emplace_back();
            for (auto it = block.begin(); !it.atEnd(); ++it)
                bodies.back().emplace_back(it.fragment().text().remove(QChar(0x2068)).remove(QChar(0x2069)),
                                           it.fragment().charFormat().fontItalic());
        }
        ASSERT_EQ(bodies.size(), 2u);
        ASSERT_EQ(bodies[0].size(), 1u);
        EXPECT_FALSE(bodies[0][0].second);
        const QString linesNote = german ? "... [gekürzt: 5 Zeilen]" : "... [cut: 5 lines]";
        const QString bytesNote = german ? "... [gekürzt: 5060 Bytes]" : "... [cut: 5060 bytes]";
        ASSERT_EQ(bodies[1].size(), 2u);
        EXPECT_FALSE(bodies[1][0].second);
        EXPECT_TRUE(bodies[1][1].second);
        EXPECT_EQ(bodies[1][1].first, QChar(QChar::LineSeparator) + linesNote + QChar(QChar::LineSeparator) + bytesNote);
        testsupport::SaveImage(testsupport::Grab(&chat), german ? "de" : "en");
    }
}
