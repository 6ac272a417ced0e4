// The buddy list view over a connection fed by the fake master: which
// buddies it shows and when it refreshes, its context menu, and the list as
// drawn in a light and a dark palette.
#include "BuddyListFixture.h"

#include <QApplication>
#include <QMenu>
#include <QScrollBar>
#include <optional>

#include "foundation/text/StringEx.h"
#include "foundation/text/TextConvert.h"
#include "support/UiTestSupport.h"
#include "views/MainFrame.h"
#include "views/buddy/BuddyListChat.h"

using namespace buddytest;
using buddylist::MenuCommand;

namespace {

const std::vector<BuddySpec> kThree = {
    {3, "alice", BUDDY_ONLINE, "back soon"},
    {4, "bob", BUDDY_OFFLINE, ""},
    {5, "carol", BUDDY_INGAME, ""},
};

class BuddyListBoxTest : public BuddyListFixture {
protected:
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (int row = 0; row < box_.Model()->rowCount(); ++row) names.push_back(box_.Model()->Buddy(row)->name);
        return names;
    }
    void Select(int row) { box_.setCurrentIndex(box_.Model()->index(row)); }
    static QAction* Find(QMenu* menu, const QString& text) {
        for (QAction* action : menu->actions()) {
            if (action->text() == text) return action;
            if (action->menu())
                if (QAction* inner = Find(action->menu(), text)) return inner;
        }
        return nullptr;
    }

    CBuddyListViewEx view_{Services()};
    CBuddyListBox& box_ = *view_.ListBox();
};

}  // namespace

TEST(BuddyListRules, StatusLines) {
    CTranslator english;
    english.LoadLanguage(CTranslator::kDefaultLanguage);
    ScopedTranslator scoped{english};
    master::CBuddy buddy;
    const struct {
        uint32_t status;
        const char* line;
    } cases[] = {{BUDDY_ONLINE, "QVOX"},
                 {BUDDY_OFFLINE, "Offline"},
                 {BUDDY_INGAME, "Ingame (\xE2\x81\xA8HL\xE2\x81\xA9 \xE2\x81\xA8" "cstrike\xE2\x81\xA9)"},
                 {0, ""},
                 {7, ""}};
    buddy.game = "HL";
    buddy.mod = "cstrike";
    for (const auto& c : cases) {
        buddy.status = c.status;
        EXPECT_EQ(buddylist::StatusLine(buddy), c.line) << c.status;
    }
}

// What a chat entry's body shows of a received text: line breaks of every
// kind, runs of them folded, the lines bounded, nothing that starts a
// paragraph of the document; and a head of one line.
TEST(BuddyListRules, ChatBodiesAreBoundedAndHeadsOneLine) {
    using buddylist::kMaxBodyLines;
    std::string lines;
    for (int i = 0; i < 2048; ++i) lines += "a\n";
    const struct {
        std::string text;
        std::vector<std::string> lines;
        size_t cut;
    } cases[] = {
        {"hi", {"hi"}, 0},
        {"a\r\nb\rc\nd\ve\ff", {"a", "b", "c", "d", "e", "f"}, 0},
        // NEL, U+2028 and U+2029 break; in Windows-1252 0x85 is an ellipsis.
        {"a\xc2\x85" "b\xe2\x80\xa8" "c\xe2\x80\xa9" "d", {"a", "b", "c", "d"}, 0},
        {"caf\xe9\x85" "\nx", {"caf\xc3\xa9\xe2\x80\xa6", "x"}, 0},
        // Runs fold, blank lines between included; none at the ends.
        {"\n\n\r\n  \n\tme:\n\n\n \t \n\nyes\n\n", {"\tme:", "yes"}, 0},
        {std::string(4096, '\n'), {}, 0},
        {"", {}, 0},
        // The document's frame marks would start a paragraph.
        {"a\xef\xb7\x90" "b\xef\xb7\x91", {"a\xef\xbf\xbd" "b\xef\xbf\xbd"}, 0},
        {lines, std::vector<std::string>(kMaxBodyLines, "a"), 2048 - kMaxBodyLines},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testsupport::ToHex(c.text.substr(0, 32)));
        const buddylist::ChatBody body = buddylist::ChatBodyOf(c.text);
        std::vector<std::string> isolated;
        for (const std::string& line : c.lines) isolated.push_back(IsolatedText(line));
        EXPECT_EQ(body.lines, isolated);
        EXPECT_EQ(body.cutLines, c.cut);
    }
    // An override left open ends with its line, whatever it holds.
    const std::string rlo = "\xE2\x80\xAE", pdi = "\xE2\x81\xA9";
    EXPECT_EQ(buddylist::ChatBodyOf(rlo + "abc" + pdi + "\nxyz").lines,
              (std::vector<std::string>{IsolatedText(rlo + "abc"), IsolatedText("xyz")}));
    EXPECT_EQ(buddylist::ChatCutNote(2040), "... [cut: 2040 lines]");
    EXPECT_EQ(buddylist::ChatCutBytesNote(70000), "... [cut: 70000 bytes]");
    EXPECT_EQ(buddylist::ChatHead("alice"), "alice:");
    EXPECT_EQ(buddylist::ChatHead("me:\nSystem\xe2\x80\xa9\xef\xb7\x90"), R"(me:\x0ASystem\xE2\x80\xA9)" "\xef\xbf\xbd:");
}

// A chat window opened while another shows steps right and down from it,
// and starts again at the area's corner where it would leave the area.
TEST(BuddyListRules, ChatWindowsCascadeWithinTheArea) {
    using buddylist::WindowFrame;
    const WindowFrame area{0, 30, 1000, 700};
    const struct {
        WindowFrame last;
        int x, y;
    } cases[] = {
        {{100, 100, 380, 300}, 124, 124},
        {{600, 100, 380, 300}, 0, 30},    // would pass the right edge
        {{100, 420, 380, 300}, 0, 30},    // would pass the bottom
        {{-50, 10, 380, 300}, 0, 30},     // the last one stood partly outside
        {{596, 406, 380, 300}, 620, 430}, // fits exactly
    };
    for (const auto& c : cases) {
        const WindowFrame next = buddylist::CascadeFrame(c.last, 380, 300, area, 24);
        EXPECT_EQ(std::pair(next.x, next.y), std::pair(c.x, c.y)) << c.last.x << "," << c.last.y;
    }
}

TEST_F(BuddyListBoxTest, HidingOfflineBuddiesKeepsTheArrayOrder) {
    Receive({BuddyList(kThree)});
    EXPECT_EQ(Names(), (std::vector<std::string>{"alice", "bob", "carol"}));

    box_.RunCommand(MenuCommand::HideOffline);
    EXPECT_TRUE(buddylist::HideOfflineBuddies());
    EXPECT_EQ(Names(), (std::vector<std::string>{"alice", "carol"}));

    box_.RunCommand(MenuCommand::HideOffline);
    EXPECT_EQ(CRegistrySettings::ReadDword("View", "BuddyList_HideOfflineBuddies", 9), 0u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"alice", "bob", "carol"}));
}

TEST_F(BuddyListBoxTest, EveryManagementEventRefreshes) {
    Receive({BuddyList(kThree)});
    Select(2);
    // A presence change of another buddy keeps the selection on its buddy.
    Receive({Message(12, Record(4, "bob", BUDDY_ONLINE))});
    EXPECT_EQ(box_.SelectedBuddy()->name, "carol");
    EXPECT_EQ(box_.Model()->rowCount(), 3);
    // A failed login empties the buddies, and so the list.
    Receive({Message(6, "\x08")});
    EXPECT_EQ(box_.Model()->rowCount(), 0);
    EXPECT_EQ(box_.SelectedBuddy(), nullptr);
    // An event of any other code refreshes too: a search result here, after
    // the hide setting changed behind the list's back.
    Receive({BuddyList(kThree)});
    buddylist::SetHideOfflineBuddies(true);
    EXPECT_EQ(box_.Model()->rowCount(), 3);
    Receive({Message(4, master::MasterWriter().U32(0).Take())});
    EXPECT_EQ(box_.Model()->rowCount(), 2);
}

TEST_F(BuddyListBoxTest, MenuGreysWhatNeedsASelectionAndWatchesInGameBuddies) {
    Receive({BuddyList(kThree)});
    std::unique_ptr<QMenu> menu(box_.MakeContextMenu(nullptr));
    EXPECT_FALSE(Find(menu.get(), "Delete")->isEnabled());
    EXPECT_FALSE(Find(menu.get(), "Send Message")->isEnabled());
    EXPECT_FALSE(Find(menu.get(), "Copy")->isEnabled());
    EXPECT_EQ(Find(menu.get(), "Watch Server"), nullptr);
    EXPECT_TRUE(Find(menu.get(), "Search")->isEnabled());
    EXPECT_FALSE(Find(menu.get(), "Hide offline buddies")->isChecked());

    Select(0);
    menu.reset(box_.MakeContextMenu(nullptr));
    EXPECT_TRUE(Find(menu.get(), "Delete")->isEnabled());
    EXPECT_FALSE(Find(menu.get(), "Watch Server")->isEnabled());

    Select(2);
    menu.reset(box_.MakeContextMenu(nullptr));
    Find(menu.get(), "Watch Server")->trigger();
    Find(menu.get(), "Addr")->trigger();
    Find(menu.get(), "Name")->trigger();
    EXPECT_EQ(addresses_, (std::vector<std::string>{"10.0.0.5:27015:27016"}));
    EXPECT_EQ(clipboard_.texts, (std::vector<std::string>{"10.0.0.5:27015:27016", "carol"}));
}

// Every item of the menu, and a buddy's status line, in the chosen language.
TEST_F(BuddyListBoxTest, TheMenuAndStatusLinesSpeakGerman) {
    translator_.LoadLanguage(0x0407);
    Receive({BuddyList(kThree)});
    Select(2);
    std::unique_ptr<QMenu> menu(box_.MakeContextMenu(nullptr));
    QStringList texts;
    const std::function<void(QMenu*)> collect = [&](QMenu* m) {
        for (QAction* action : m->actions()) {
            if (!action->text().isEmpty()) texts << action->text();
            if (action->menu()) collect(action->menu());
        }
    };
    collect(menu.get());
    EXPECT_EQ(texts, (QStringList{"Suchen", "Abwesenheitsnachricht setzen", "L\xC3\xB6schen", "Nachricht senden",
                                  "Server beobachten", "Kopieren", "Name", "Adresse", "Abwesenheitstext",
                                  "Offline-Buddys ausblenden", "Aktualisieren"}));
    master::CBuddy buddy;
    buddy.status = BUDDY_INGAME;
    buddy.game = "HL";
    buddy.mod = "cstrike";
    EXPECT_EQ(buddylist::StatusLine(buddy), "Im Spiel (" + IsolatedText("HL") + " " + IsolatedText("cstrike") + ")");
}

TEST_F(BuddyListBoxTest, DeleteAsksFirst) {
    Receive({BuddyList(kThree)});
    Select(1);
    ui_.answers = {core::MessageAnswer::No, core::MessageAnswer::Yes};
    box_.RunCommand(MenuCommand::Delete);
    ui_.DeliverAnswers();
    EXPECT_TRUE(connection_.SendBuffer().empty());
    ASSERT_EQ(ui_.questions.size(), 1u);
    EXPECT_EQ(ui_.questions[0].text, "Delete bob from your buddy list?");
    EXPECT_EQ(ui_.questions[0].caption, "Buddylist System");
    EXPECT_EQ(ui_.questions[0].buttons, core::MessageButtons::YesNoDefaultNo);

    // The answer comes later; the buddy asked about is deleted even when
    // the list changed meanwhile.
    box_.RunCommand(MenuCommand::Delete);
    Select(0);
    EXPECT_TRUE(connection_.SendBuffer().empty());
    ui_.DeliverAnswers();
    // The delete of id 4, then the buddy-list request.
    EXPECT_EQ(Sent(2), (std::vector<std::string>{"0204000000", "0a0a"}));
}

TEST_F(BuddyListBoxTest, DoubleClickOpensTheChatOfTheSelectedBuddy) {
    Receive({BuddyList(kThree)});
    box_.OpenChat();
    EXPECT_EQ(windows_.ChatWindow(3), nullptr);
    Select(0);
    box_.OpenChat();
    ASSERT_NE(windows_.ChatWindow(3), nullptr);
    EXPECT_TRUE(windows_.ChatWindow(3)->isVisible());
    EXPECT_EQ(windows_.ChatWindow(3)->windowTitle(), "QVOX - alice");
}

// Three buddies (online, in game, offline), the second selected: items as
// high as their lines on a band, the selected band in the highlight colour, the
// offline buddy's icon grey.
TEST_F(BuddyListBoxTest, ItemsAsDrawn) {
    Receive({BuddyList({{3, "alice", BUDDY_ONLINE, "back soon"}, {5, "carol", BUDDY_INGAME, ""},
                        {4, "bob", BUDDY_OFFLINE, ""}})});
    const QColor green(0x2E, 0x8B, 0x57);
    for (const bool dark : {false, true}) {
        testsupport::ScopedPalette palette(dark ? testsupport::DarkPalette() : testsupport::LightPalette());
        view_.setPalette(QApplication::palette());
        view_.resize(360, 200);
        Select(1);
        view_.show();
        QApplication::processEvents();
        const int height = CBuddyItemDelegate::ItemHeight(box_.font());
        EXPECT_EQ(box_.visualRect(box_.Model()->index(0)).height(), height);
        EXPECT_EQ(box_.visualRect(box_.Model()->index(1)).top(), height);
        const QImage image = testsupport::Grab(box_.viewport());
        testsupport::SaveImage(image, dark ? "dark" : "light");
        const QColor highlight = QApplication::palette().color(QPalette::Highlight);
        // The band right of the texts: the highlight only on the selected item.
        EXPECT_TRUE(testsupport::ColorNear(testsupport::ColorAt(image, QPointF(330, height * 3 / 2)), highlight));
        EXPECT_FALSE(testsupport::ColorNear(testsupport::ColorAt(image, QPointF(330, height / 2)), highlight));
        EXPECT_FALSE(testsupport::ColorNear(testsupport::ColorAt(image, QPointF(330, height * 5 / 2)), highlight));
        // The icons: coloured for the online and in-game buddies, grey offline.
        const qreal ratio = image.devicePixelRatio();
        const auto iconAt = [&](int row) {
            return image.copy(QRect(QPoint(1, row * height + 1) * ratio, QSize(16, 16) * ratio));
        };
        EXPECT_GT(testsupport::CountColor(iconAt(0), green, 24), 0);
        EXPECT_GT(testsupport::CountColor(iconAt(1), green, 24), 0);
        const QImage offline = iconAt(2);
        int coloured = 0;
        for (int y = 0; y < offline.height(); ++y)
            for (int x = 0; x < offline.width(); ++x) {
                const QColor c = offline.pixelColor(x, y);
                if (std::abs(c.red() - c.green()) + std::abs(c.green() - c.blue()) > 24) ++coloured;
            }
        EXPECT_EQ(coloured, 0);
        view_.hide();
    }
}

namespace {

// The bands of rows that hold ink in the text column of an item (right of
// the icon, left of the band's or the item's end), in device pixels.
std::vector<std::pair<int, int>> InkBands(const QImage& image, const QRect& item) {
    const qreal ratio = image.devicePixelRatio();
    const int left = int(21 * ratio), right = int(std::min(330, item.right()) * ratio);
    std::vector<std::pair<int, int>> bands;
    for (int y = int(item.top() * ratio); y < int((item.bottom() + 1) * ratio); ++y) {
        // The band's shade at this height, between the icon and the texts.
        const QColor shade = image.pixelColor(int(19 * ratio), y);
        bool inked = false;
        for (int x = left; x < right && !inked; ++x) {
            const QColor c = image.pixelColor(x, y);
            inked = std::abs(c.red() - shade.red()) + std::abs(c.green() - shade.green()) +
                        std::abs(c.blue() - shade.blue()) > 90;
        }
        if (!inked) continue;
        if (!bands.empty() && bands.back().second == y - 1)
            bands.back().second = y;
        else
            bands.emplace_back(y, y);
    }
    return bands;
}

}  // namespace

// The name, the status and the away text each stand on a line of their own,
// at the default font, 11 and 12 pt, in every palette: descenders and an
// underscore of the name never touch the status below, and the away text
// ends inside its item.
TEST_F(BuddyListBoxTest, TheLinesOfAnItemStackAtEveryFont) {
    Receive({BuddyList({{3, "Gyp_q", BUDDY_OFFLINE, "gone away_"}, {4, "Quigley_", BUDDY_ONLINE, "yes"}})});
    testsupport::ForEachFontAndPalette({0, 11, 12}, [&](const std::string& label) {
        view_.setPalette(QApplication::palette());
        view_.resize(360, 300);
        view_.show();
        QApplication::processEvents();
        const QImage image = testsupport::Grab(box_.viewport());
        testsupport::SaveImage(image, label);
        for (const int row : {0, 1}) {
            const QRect item = box_.visualRect(box_.Model()->index(row));
            const auto bands = InkBands(image, item);
            std::string shown;
            for (const auto& [from, to] : bands) shown += " " + std::to_string(from) + "-" + std::to_string(to);
            ASSERT_EQ(bands.size(), 3u) << row << " in " << item.top() << "-" << item.bottom() << ":" << shown;
            // The last line's ink ends above the rule between items.
            EXPECT_LT(bands.back().second, int(item.bottom() * image.devicePixelRatio())) << row;
        }
        view_.hide();
    });
}

// A pane narrower than the band, as small as the splitter lets it be: the
// one item it keeps shows all three lines, elided to the pane's width, with
// no sideways scroll bar over the away text; a wider pane widens the item.
TEST_F(BuddyListBoxTest, ANarrowPaneAtItsLeastShowsTheWholeItem) {
    Receive({BuddyList({{3, "Gyp_q with a name longer than the pane", BUDDY_ONLINE,
                         "gone away for a good while, back later tonight"}})});
    testsupport::ForEachFontAndPalette({0, 12}, [&](const std::string& label) {
        view_.setPalette(QApplication::palette());
        view_.resize(200, view_.minimumSizeHint().height());
        view_.show();
        QApplication::processEvents();
        EXPECT_FALSE(box_.horizontalScrollBar()->isVisible());
        const QRect item = box_.visualRect(box_.Model()->index(0));
        EXPECT_EQ(item.width(), box_.viewport()->width());
        EXPECT_LE(item.bottom(), box_.viewport()->rect().bottom());
        const QImage image = testsupport::Grab(box_.viewport());
        testsupport::SaveImage(image, "narrow-" + label);
        EXPECT_EQ(InkBands(image, item.intersected(box_.viewport()->rect())).size(), 3u);
        // Widened by a splitter drag, the item follows.
        view_.resize(420, view_.height());
        QApplication::processEvents();
        EXPECT_EQ(box_.visualRect(box_.Model()->index(0)).width(), box_.viewport()->width());
        view_.hide();
    });
}
