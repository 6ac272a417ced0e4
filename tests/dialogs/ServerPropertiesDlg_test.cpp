// The server properties sheet on a real controller and list: what its pages
// show of an entry, what they store back, the pair list's rules, an entry
// that went away meanwhile, and the sheet's looks.
// Before Qt: the model has fields named "slots", a word Qt defines.
#include "program/commands/AppFixture.h"
#include "dialogs/ServerPropertiesDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "dialogs/QtAppDialogs.h"
#include "support/UiTestSupport.h"
#include "ui/ControlIds.h"

namespace {

using apptest::Host;
using apptest::kLoopback;

constexpr uint16_t kPort = 27960;

// Finds a control by type and ID anywhere below the window, so controls inside the tab pages are
// reached too. It reports a missing one with ADD_FAILURE because the fatal assertions of
// GoogleTest need a function returning void.
template <class T>
T* Control(QWidget* window, int id) {
    for (T* child : window->findChildren<T*>())
        if (ControlId(child) == id) return child;
    ADD_FAILURE() << "no control " << id;
    return nullptr;
}

// Puts entries into the fixture's current list through the controller and reads them back the same
// way, so the tests see what was stored and not what a page holds.
class ServerPropertiesTest : public ::testing::Test, protected apptest::AppFixture {
protected:
    // An entry of the current list at 127.0.0.1:port, named by host text.
    void AddEntry(const CServerUserData& data, uint16_t port = kPort) {
        controller.AddServer(CServerEntry(registry, Host("games.example", kLoopback, port), 0, data));
    }
    // Looks the entry up anew on each call, so a value read after Apply is the list's own. The
    // returned reference may also be written to, which the tests use to change an entry behind a
    // page's back.
    CServerEntry& Entry(uint16_t port = kPort) {
        CServerEntry* entry = controller.FindServer(kLoopback, port);
        EXPECT_NE(entry, nullptr);
        return *entry;
    }
    // The pages and the sheet are given this key instead of an entry, so they can notice that the
    // entry has gone.
    CEndpoint Key(uint16_t port = kPort) const { return CEndpoint(kLoopback, port); }
};

// ---- the pages' rules ------------------------------------------------------

TEST_F(ServerPropertiesTest, MainPageShowsAndStoresTheEntrysValues) {
    CServerUserData data;
    data.password = "join";
    data.adminModKey = "_pw";
    data.adminModPassword = "admin";
    data.comment = "clan";
    data.extraParameters = "-console";
    data.reservedSlots = 2;
    AddEntry(data);
    // The server's name belongs to its state, not to the user data passed to AddEntry, so it is
    // set separately.
    Entry().State().info.name = "Big Server";

    ServerMainPageValues page(controller, Key());
    // The fields are filled by Load, not by the constructor; true means the entry was found.
    ASSERT_TRUE(page.Load());
    // The address is shown with the host text it was added under, not as 127.0.0.1.
    EXPECT_EQ(page.address, "games.example:27960");
    EXPECT_EQ(page.serverName, "Big Server");
    EXPECT_EQ(page.password, "join");
    EXPECT_EQ(page.adminKey, "_pw");
    EXPECT_EQ(page.adminPassword, "admin");
    // "Auto" takes index 0, so a count sits one place further on: 2 slots give index 3.
    EXPECT_EQ(page.reservedSlotsIndex, 3);
    EXPECT_EQ(page.comment, "clan");
    EXPECT_EQ(page.extraParameters, "-console");

    // Changes stay in the page until Apply. Fields left alone, like the admin password, are stored
    // back with the values they were loaded with.
    page.password = "new";
    page.comment = "";
    ASSERT_TRUE(page.Apply());
    EXPECT_EQ(Entry().password, "new");
    EXPECT_EQ(Entry().comment, "");
    EXPECT_EQ(Entry().adminModPassword, "admin");

    // "Auto", "0" and "20"; a count the list does not offer stays until chosen.
    for (const auto& [index, stored] : {std::pair{0, -1}, {1, 0}, {21, 20}}) {
        // The way back subtracts one: index 0 gives -1 for "Auto", 1 gives 0 and 21 gives 20.
        page.reservedSlotsIndex = index;
        ASSERT_TRUE(page.Apply());
        EXPECT_EQ(Entry().reservedSlots, stored) << index;
    }
    // 40 lies beyond the last choice, 20, so Load gives index -1. Apply has to take that as
    // nothing chosen; subtracting one as usual would store -2.
    Entry().reservedSlots = 40;
    ASSERT_TRUE(page.Load());
    EXPECT_EQ(page.reservedSlotsIndex, -1);
    ASSERT_TRUE(page.Apply());
    EXPECT_EQ(Entry().reservedSlots, 40);
}

TEST_F(ServerPropertiesTest, RconPageDefaultPairAndFlagOffKeepsTheEntrysPairs) {
    CServerUserData data;
    data.rconPassword = "secret";
    data.multiRcon = {{"other", "Alt"}};
    data.rconPort = 4711;
    data.rconUser = "admin";
    AddEntry(data);

    ServerRconPageValues page(controller, Key());
    ASSERT_TRUE(page.Load());
    // A pair is the password first, then its ID. With the flag off, the page builds one pair from
    // the RCON password and does not show the entry's own pair.
    EXPECT_EQ(page.pairs, (std::vector<MultiRconPassword>{{"secret", "Default"}}));
    EXPECT_FALSE(page.PairsEnabled());
    EXPECT_EQ(page.port, "4711");
    EXPECT_EQ(page.user, "admin");
    // Only the password field changes. The pair made at Load keeps "secret", which is why that
    // word is still stored when the flag goes on below.
    page.rconPassword = "changed";
    ASSERT_TRUE(page.Apply());
    EXPECT_EQ(Entry().rconPassword, "changed");
    EXPECT_EQ(Entry().multiRcon, (std::vector<MultiRconPassword>{{"other", "Alt"}}));

    // With the flag on the page's pairs replace the entry's.
    page.multiRcon = true;
    ASSERT_TRUE(page.Apply());
    EXPECT_EQ(Entry().multiRconEnabled, 1);
    EXPECT_EQ(Entry().multiRcon, (std::vector<MultiRconPassword>{{"secret", "Default"}}));

    // No password, no flag: no pair.
    Entry().rconPassword.clear();
    Entry().multiRconEnabled = 0;
    // The entry still holds a pair, but with the flag off Load does not look at it, and without a
    // password there is nothing to make the default pair from.
    ASSERT_TRUE(page.Load());
    EXPECT_TRUE(page.pairs.empty());
}

TEST_F(ServerPropertiesTest, PairRules) {
    CServerUserData data;
    // With the flag on, Load takes the entry's pairs instead of building the default one.
    data.multiRconEnabled = 1;
    data.multiRcon = {{"one", "First"}, {"two", "Second"}};
    AddEntry(data);
    ServerRconPageValues page(controller, Key());
    ASSERT_TRUE(page.Load());
    ASSERT_TRUE(page.PairsEnabled());

    // A listed password is refused whatever its ID; Add needs both fields.
    for (const char* id : {"First", "Second", "Third", ""}) {
        // "two" is already listed under "Second", so it is refused with the same ID, with another
        // listed ID, with a new one and with none.
        page.newPassword = "two";
        page.newId = id;
        EXPECT_FALSE(page.Add()) << id;
    }
    page.newPassword = "";
    page.newId = "Third";
    EXPECT_FALSE(page.AddEnabled());
    page.newPassword = "three";
    EXPECT_TRUE(page.AddEnabled());
    // The new pair goes to the end, giving "one", "two", "three" at indexes 0 to 2.
    ASSERT_TRUE(page.Add());
    EXPECT_EQ(page.pairs.size(), 3u);
    page.multiRcon = false;
    EXPECT_FALSE(page.AddEnabled());

    // With three pairs, -1 and 3 are the nearest indexes outside the range; both are refused and
    // nothing is removed.
    EXPECT_FALSE(page.Delete(-1));
    EXPECT_FALSE(page.Delete(3));
    // Removing the first pair moves the others up. Index 2 is then out of range and index 1 is
    // "three".
    EXPECT_TRUE(page.Delete(0));
    EXPECT_FALSE(page.Choose(2));
    ASSERT_TRUE(page.Choose(1));
    // Choosing copies the pair's password into the RCON field and leaves the list of pairs as it
    // was.
    EXPECT_EQ(page.rconPassword, "three");
    EXPECT_EQ(page.pairs, (std::vector<MultiRconPassword>{{"two", "Second"}, {"three", "Third"}}));
}

TEST_F(ServerPropertiesTest, PortTextAsAtoiKeptIn16Bits) {
    // Text is read up to the first character that does not fit, then cut to 16 bits: 70000 - 65536
    // = 4464, and -1 becomes 65535. The number too long for an integer stops at the largest one,
    // whose low 16 bits are all set, so it gives 65535 too.
    const struct {
        const char* text;
        uint16_t port;
    } cases[] = {{"27960", 27960}, {"abc", 0}, {"", 0}, {" 12x", 12}, {"70000", 4464}, {"-1", 65535},
                 {"99999999999999999999", 65535}};
    for (const auto& c : cases) EXPECT_EQ(ServerRconPageValues::PortOf(c.text), c.port) << c.text;

    AddEntry({});
    ServerRconPageValues page(controller, Key());
    ASSERT_TRUE(page.Load());
    page.port = "abc";
    // A port that is no number does not stop Apply; it is stored as 0.
    ASSERT_TRUE(page.Apply());
    EXPECT_EQ(Entry().rconPort, 0);
}

TEST_F(ServerPropertiesTest, EntryGoneMeanwhileGivesEmptyFieldsAndStoresNothing) {
    CServerUserData data;
    data.password = "join";
    data.rconPassword = "secret";
    AddEntry(data);
    // A neighbour with the same data on the next port, to show that a page whose entry has gone
    // does not write to another one.
    AddEntry(data, kPort + 1);
    ServerMainPageValues main(controller, Key());
    ServerRconPageValues rcon(controller, Key());
    ASSERT_TRUE(main.Load());
    ASSERT_TRUE(rcon.Load());

    // Both pages were loaded while the entry existed, so what they still hold is out of date from
    // here on.
    controller.DeleteServer(Key(), false);
    ASSERT_EQ(controller.FindServer(kLoopback, kPort), nullptr);
    main.password = "new";
    rcon.rconPassword = "new";
    // Apply looks the entry up by its key, finds none and returns false. It must not bring the
    // entry back either.
    EXPECT_FALSE(main.Apply());
    EXPECT_FALSE(rcon.Apply());
    EXPECT_EQ(controller.FindServer(kLoopback, kPort), nullptr);
    EXPECT_EQ(Entry(kPort + 1).password, "join");
    EXPECT_EQ(Entry(kPort + 1).rconPassword, "secret");

    // A failed Load also empties the fields, so neither the old values nor the "new" typed above
    // remain.
    EXPECT_FALSE(main.Load());
    EXPECT_FALSE(rcon.Load());
    EXPECT_EQ(main.address, "");
    EXPECT_EQ(main.password, "");
    EXPECT_EQ(rcon.rconPassword, "");
    EXPECT_EQ(rcon.port, "");
    EXPECT_TRUE(rcon.pairs.empty());
}

TEST_F(ServerPropertiesTest, CurrentServerTakesTheChange) {
    SelectServer(Host("games.example", kLoopback, kPort), true);
    ServerMainPageValues page(controller, Key());
    ASSERT_TRUE(page.Load());
    page.comment = "now";
    ASSERT_TRUE(page.Apply());
    // The change has to reach both the controller's current server and the entry in the list.
    EXPECT_EQ(controller.GetCurrentServer().comment, "now");
    EXPECT_EQ(controller.GetCurrentServerList().FindServer(kLoopback, kPort)->comment, "now");
}

// ---- the sheet -------------------------------------------------------------

TEST_F(ServerPropertiesTest, RconPageShowsMaskedPairsAndItsFieldsFollowTheFlag) {
    CServerUserData data;
    data.rconPassword = "secret";
    data.multiRcon = {{"kept", "Kept"}};
    AddEntry(data);
    CServerPropertiesSheet sheet(controller, Key(), CServerPropertiesSheet::kRconPage);
    sheet.show();
    // The key and mouse events and the item positions used below need a window that is really on
    // screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    QTreeWidget* list = sheet.RconPage()->PairList();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->headerItem()->text(0), "ID");
    EXPECT_EQ(list->headerItem()->text(1), "Password");
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Default");
    // One star for each character: "secret" has six.
    EXPECT_EQ(list->topLevelItem(0)->text(1), "******");
    auto* password = Control<QLineEdit>(&sheet, 11181);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Control<QLineEdit>(&sheet, 11186)->echoMode(), QLineEdit::Password);
    auto* id = Control<QLineEdit>(&sheet, 11184);
    auto* pw = Control<QLineEdit>(&sheet, 11186);
    auto* add = Control<QPushButton>(&sheet, 11185);
    // The flag is off, so the list of pairs is disabled along with the fields for a new one.
    for (QWidget* off : std::initializer_list<QWidget*>{list, id, pw, add}) EXPECT_FALSE(off->isEnabled());

    // Flag on: typing the ID and then the PW turns Add on at the PW's first key.
    Control<QCheckBox>(&sheet, 11182)->click();
    EXPECT_TRUE(list->isEnabled() && id->isEnabled() && pw->isEnabled());
    QTest::keyClicks(id, "Second");
    EXPECT_FALSE(add->isEnabled());
    QTest::keyClicks(pw, "x");
    EXPECT_TRUE(add->isEnabled());
    QTest::keyClicks(pw, "yz");
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->text(0), "Second");
    // Three stars for "xyz", the text typed into the PW field in two steps.
    EXPECT_EQ(list->topLevelItem(1)->text(1), "***");

    // A double click on the second pair makes it the RCON password.
    const QRect second = list->visualItemRect(list->topLevelItem(1));
    // The rectangle is in viewport coordinates. Were its centre outside the viewport, the clicks
    // below would miss the item.
    ASSERT_TRUE(list->viewport()->rect().contains(second.center()));
    // A user's double click begins with a single one, so that is sent first.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(password->text(), "xyz");

    // Delete removes the pair at the mark.
    list->setCurrentItem(list->topLevelItem(0));
    // The key goes to the list itself and acts on its current item, which is why that was set just
    // before.
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Second");

    sheet.accept();
    EXPECT_EQ(Entry().rconPassword, "xyz");
    EXPECT_EQ(Entry().multiRconEnabled, 1);
    // The page began with "Default", gained "Second" and lost "Default". With the flag on, what is
    // left replaces the entry's earlier "Kept" pair.
    EXPECT_EQ(Entry().multiRcon, (std::vector<MultiRconPassword>{{"xyz", "Second"}}));
}

TEST_F(ServerPropertiesTest, OkStoresOnlyThePagesThatWereShown) {
    CServerUserData data;
    data.rconPassword = "secret";
    AddEntry(data);
    CServerPropertiesSheet sheet(controller, Key(), CServerPropertiesSheet::kMainPage);
    // A page is initialised when it is first shown. The RCON page stays uninitialised as long as
    // its tab is not opened.
    EXPECT_TRUE(sheet.MainPage()->IsInitialised());
    EXPECT_FALSE(sheet.RconPage()->IsInitialised());
    auto* reserved = Control<QComboBox>(&sheet, 11176);
    // "Auto" and the counts 0 to 20 make 22 items.
    EXPECT_EQ(reserved->count(), 22);
    EXPECT_EQ(reserved->currentText(), "Auto");
    reserved->setCurrentIndex(21);
    // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the test
    // has to emit it for the page to take note.
    emit reserved->activated(21);
    // Text set by the page is no edit; a typed one is.
    Control<QLineEdit>(&sheet, 11177)->setText("not typed");
    // Key presses make a QLineEdit send textEdited, while setText does not. That is why "-dev" is
    // stored and "not typed" is not.
    QTest::keyClicks(Control<QLineEdit>(&sheet, 11178), "-dev");
    // The RCON page was not shown, so OK must leave this value alone instead of storing an older
    // or empty one over it.
    Entry().rconPassword = "changed elsewhere";
    sheet.accept();
    EXPECT_EQ(Entry().reservedSlots, 20);
    EXPECT_EQ(Entry().comment, "");
    EXPECT_EQ(Entry().extraParameters, "-dev");
    EXPECT_EQ(Entry().rconPassword, "changed elsewhere");
}

TEST_F(ServerPropertiesTest, ThePortOpensOnTheAskedPage) {
    AddEntry({});
    CQtViewDialogs dialogs(nullptr, ui, &controller);
    for (const auto page : {IViewDialogs::ServerPage::Main, IViewDialogs::ServerPage::Rcon}) {
        // Stays -1 if the callback does not get as far as the tab, so the comparison below fails
        // in that case.
        int shown = -1;
        // Capturing by reference works because ShowServerProperties blocks until the reject in
        // here, so the locals are still alive.
        QTimer::singleShot(0, [&] {
            auto* sheet = qobject_cast<CServerPropertiesSheet*>(QApplication::activeModalWidget());
            ASSERT_NE(sheet, nullptr);
            shown = sheet->Tabs()->currentIndex();
            sheet->reject();
        });
        dialogs.ShowServerProperties(Entry(), page);
        EXPECT_EQ(shown, page == IViewDialogs::ServerPage::Main ? 0 : 1);
    }
}

TEST_F(ServerPropertiesTest, LooksInLightAndDarkInEnglishAndGerman) {
    CServerUserData data;
    data.password = "join";
    data.rconPassword = "secret";
    data.comment = "clan";
    AddEntry(data);
    Entry().State().info.name = "Big Server";
    for (const uint16_t language : {uint16_t(0x0409), uint16_t(0x0407)}) {
        // Loaded before the sheets are built, and a new sheet is made for each mix of two
        // languages, two palettes and two pages, eight in all.
        translator.LoadLanguage(language);
        const bool german = language == 0x0407;
        for (const auto& [name, palette] :
             {std::pair{"light", testsupport::LightPalette()}, std::pair{"dark", testsupport::DarkPalette()}}) {
            testsupport::ScopedPalette scoped(palette);
            for (const auto page : {CServerPropertiesSheet::kMainPage, CServerPropertiesSheet::kRconPage}) {
                CServerPropertiesSheet sheet(controller, Key(), page);
                sheet.show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
                EXPECT_EQ(sheet.windowTitle(), german ? "Servereigenschaften" : "Server Properties");
                EXPECT_EQ(sheet.Tabs()->tabText(0), german ? "Allgemein" : "Main");
                EXPECT_EQ(sheet.Tabs()->tabText(1), "Rcon");
                const QImage grab = testsupport::Grab(&sheet);
                // The edits' base and the window's own colour both show.
                EXPECT_GT(testsupport::CountColor(grab, palette.color(QPalette::Base), 4), 1000) << name;
                EXPECT_GT(testsupport::CountColor(grab, palette.color(QPalette::Window), 4), 1000) << name;
                // Every control fits: the sheet is no smaller than its layout asks.
                EXPECT_GE(sheet.width(), sheet.minimumSizeHint().width());
                // Each mix gets a name of its own, for example "de-dark-rcon", so the images do
                // not overwrite one another.
                testsupport::SaveImage(grab, std::string(german ? "de-" : "en-") + name +
                                                 (page == CServerPropertiesSheet::kMainPage ? "-main" : "-rcon"));
            }
        }
    }
}

}  // namespace
