// The server list bar: its rows follow the lists, a choice selects a list,
// Delete and the exports with their secure-mode rule, and its pictures in
// both palettes.
// The model's headers come before Qt's, whose "slots" would swallow a member.
#include "engine/controller/ControllerTestSupport.h"
#include "model/ForeignLists.h"
#include "views/ServerListBar.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <fstream>
#include <sstream>

#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "ui/Colors.h"
#include "ui/ControlIds.h"
#include "ui/GameIconProvider.h"
#include "ui/list/ReadableColor.h"
#include "views/AddressBar.h"
#include "views/MainFrame.h"

namespace {

using controllertest::ControllerFixture;

// Answers at once with the path a test has set, so that no dialog opens, and keeps each request,
// so that the proposed name, suffix and filter can be checked.
class FakeChooser : public ISaveFileChooser {
public:
    std::optional<std::string> ChooseSaveFile(const Request& r) override {
        requests.push_back(r);
        return path;
    }
    // Without a value it stands for a cancelled dialog. That is also the state at the start, so a
    // test that sets no path cancels each export.
    std::optional<std::string> path;
    std::vector<Request> requests;
};

// Opened as binary so that line ends come through unchanged. A file that does not exist gives an
// empty string and no error.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Needed only to build an address bar beside the list bar. It does nothing, since no test here
// types an address.
class NoLookup : public IAddressLookup {
public:
    void Lookup(const std::string&, Done) override {}
    void Cancel() override {}
};

class ServerListBarTest : public ControllerFixture {
protected:
    // The bar is not shown, and its rows are there as soon as it is made. A test that takes
    // pictures has to show it and run the event loop itself.
    std::unique_ptr<CServerListDlgBar> MakeBar() {
        auto bar = std::make_unique<CServerListDlgBar>(CServerListDlgBar::Services{controller, ui, &chooser});
        bar->resize(600, bar->sizeHint().height());
        return bar;
    }
    // Reads the box row by row as a user would see it, so the order is checked along with the
    // names.
    std::vector<std::string> Names(CServerListDlgBar& bar) {
        std::vector<std::string> names;
        for (int i = 0; i < bar.Combo()->count(); ++i) names.push_back(bar.Combo()->itemText(i).toStdString());
        return names;
    }
    FakeChooser chooser;
    NoLookup lookup;
};

TEST_F(ServerListBarTest, RowsFollowTheListsAndAChoiceSelectsAList) {
    lists.lists[0]->displayName = "beta";
    lists.lists[1]->displayName = "Alpha";
    lists.Add().displayName = "gamma";
    auto bar = MakeBar();
    // Sorted by name, not by the lists' own order: row 0 is list 1, row 1 is list 0 and row 2 is
    // list 2. The checks below depend on the bar translating between the two.
    EXPECT_EQ(Names(*bar), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    EXPECT_EQ(bar->Combo()->currentIndex(), 1) << "list 0, the current one";

    // Choosing a row makes its list current.
    bar->Combo()->setCurrentIndex(2);
    // Takes the row the box stands on and makes its list current: row 2 is "gamma", list 2.
    bar->SelectList();
    EXPECT_EQ(controller.GetCurrentListIndex(), 2);
    EXPECT_EQ(bar->Combo()->currentIndex(), 2);

    // SelectionChanged leaves the selector alone; ServersChanged rebuilds it.
    lists.lists[1]->displayName = "zeta";
    controller.serverListSource.Fire(nullptr, kSelectionChanged, 0);
    // The renamed list still shows its old name, because this news does not make the bar read the
    // lists again.
    EXPECT_EQ(Names(*bar)[0], "Alpha");
    controller.serverListSource.Fire(nullptr, kServersChanged, 0);
    // With "Alpha" now called "zeta", "gamma" moves from row 2 to row 1. The selection has to
    // follow the list and not the row number, or it would land on "zeta".
    EXPECT_EQ(Names(*bar), (std::vector<std::string>{"beta", "gamma", "zeta"}));
    EXPECT_EQ(bar->Combo()->currentIndex(), 1) << "gamma stays selected";

    // A list switched elsewhere shows in the bar.
    controller.SelectServerList(0);
    EXPECT_EQ(bar->Combo()->currentIndex(), 0);
}

TEST_F(ServerListBarTest, DeleteRefusesTheCustomListAndFallsBackToIt) {
    auto bar = MakeBar();
    // List 0 is current and cannot be deleted. The bar passes the request on, and the refusal
    // arrives as an error message.
    bar->DeleteList();
    EXPECT_EQ(lists.GetCount(), 2u);
    EXPECT_EQ(ui.errors.size(), 1u) << "the controller's refusal";
    EXPECT_EQ(controller.GetCurrentListIndex(), 0);

    controller.SelectServerList(1);
    // Queued before the delete but handed over only by DeliverAnswers, so the check in between
    // sees the lists as they are while the question is open.
    ui.answers.push_back(core::MessageAnswer::Yes);
    bar->DeleteList();
    EXPECT_EQ(lists.GetCount(), 2u) << "nothing goes before the answer";
    ui.DeliverAnswers();
    EXPECT_EQ(lists.GetCount(), 1u);
    // The deleted list was the current one, so the controller has to go back to list 0, the one
    // that is sure to exist. The bar's rows and selection follow.
    EXPECT_EQ(controller.GetCurrentListIndex(), 0);
    EXPECT_EQ(Names(*bar), (std::vector<std::string>{"Custom"}));
    EXPECT_EQ(bar->Combo()->currentIndex(), 0);
}

TEST_F(ServerListBarTest, ExportsWriteTheWholeListOrNothing) {
    CServerList& list = controller.GetCurrentServerList();
    CServerEntry e = Answering("10.0.0.1", 27960, GameKind::HL);
    // Quotes in the name and a saved password are there so that the export has more than plain
    // fields to write.
    e.State().info.name = "a \"quoted\" server";
    e.password = "pw";
    e.passwordSave = 1;
    list.AddServer(e);
    auto bar = MakeBar();

    chooser.path = (settings.Dir() / "out.sslf").string();
    bar->RunCommand(CServerListDlgBar::kCmdExportSslf);
    // Compared with what the export function returns for the same list. This checks that the bar
    // writes the text whole and unchanged; the format itself is not tested here.
    EXPECT_EQ(ReadAll(settings.Dir() / "out.sslf"), ExportSSLF(list));
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_EQ(chooser.requests[0].defaultSuffix, "sslf");
    EXPECT_TRUE(chooser.requests[0].filter.contains("(*.sslf)"));

    chooser.path = (settings.Dir() / "favsvrs.dat").string();
    bar->RunCommand(CServerListDlgBar::kCmdExportFavsvrs);
    EXPECT_EQ(ReadAll(settings.Dir() / "favsvrs.dat"), ExportFavsvrs(list));
    // This export proposes a complete file name, where the other one was checked for its suffix
    // and filter.
    EXPECT_EQ(chooser.requests[1].defaultName, "favsvrs.dat");
    EXPECT_TRUE(ui.messages.empty());

    // A folder that cannot be written: the message, and no file at all.
    const std::filesystem::path locked = settings.Dir() / "locked";
    std::filesystem::create_directory(locked);
    // Reading and entering stay allowed and writing does not, so the folder can be looked into but
    // no file can be made in it.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    chooser.path = (locked / "out.sslf").string();
    bar->RunCommand(CServerListDlgBar::kCmdExportSslf);
    // Given back before the checks, because a failed ASSERT leaves the test at once and would
    // leave behind a folder that cannot be written to.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    // Permissions do not stop root from writing, so the export would succeed and these checks
    // would not apply.
    if (::geteuid() != 0) {
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, "Can't open file!");
        EXPECT_TRUE(std::filesystem::is_empty(locked));
    }

    // Cancelled: nothing.
    chooser.path.reset();
    bar->RunCommand(CServerListDlgBar::kCmdExportSslf);
    // The one message allowed is that of the locked folder; as root there was none. Cancelling
    // must not add another.
    EXPECT_LE(ui.messages.size(), 1u);
}

TEST_F(ServerListBarTest, SecureModeDisablesDeleteAndExportsAtTheNextUpdate) {
    auto bar = MakeBar();
    for (const int id : {CServerListDlgBar::kCmdDelete, CServerListDlgBar::kCmdExportSslf,
                         CServerListDlgBar::kCmdExportFavsvrs}) {
        // The same state is used for both calls. After the first has disabled the command, the
        // second has to enable it itself and cannot rely on the starting value.
        CommandState state;
        CRegistrySettings::WriteDword("Settings", "SecureMode", 1);
        // The result says whether the command belongs to the bar, and the state whether it may run
        // now. The mode is changed after the bar was made, so the bar has to read it at each
        // update.
        ASSERT_TRUE(bar->UpdateCommand(id, state));
        EXPECT_FALSE(state.enabled) << id;
        CRegistrySettings::WriteDword("Settings", "SecureMode", 0);
        ASSERT_TRUE(bar->UpdateCommand(id, state));
        EXPECT_TRUE(state.enabled) << id;
    }
    CommandState state;
    EXPECT_FALSE(bar->UpdateCommand(32879, state)) << "not the bar's command";
}

TEST_F(ServerListBarTest, TheFrameRoutesTheListCommandsToTheBar) {
    {
        // Lives in a block of its own, so that frame and bar are destroyed while the controller
        // goes on. The news sent after the block would reach a dead bar if it had stayed
        // registered.
        CMainFrame frame;
        auto* bar = new CServerListDlgBar({controller, ui, &chooser});
        frame.SetBarWidget(CMainFrame::kServerListBar, bar);
        bar->JoinCommandChain();
        EXPECT_EQ(bar->window(), &frame);
        CommandState state;
        CRegistrySettings::WriteDword("Settings", "SecureMode", 1);
        // The bar is found as the target even while the command is disabled. Finding the target
        // and being allowed to run are separate answers.
        EXPECT_EQ(FindCommandTarget(&frame, CServerListDlgBar::kCmdExportSslf, &state), bar);
        EXPECT_FALSE(state.enabled);
        // A disabled command is refused before the bar acts, which the chooser shows by having no
        // request.
        EXPECT_FALSE(RouteCommand(&frame, CServerListDlgBar::kCmdExportSslf));
        EXPECT_TRUE(chooser.requests.empty());
        CRegistrySettings::WriteDword("Settings", "SecureMode", 0);
        EXPECT_TRUE(RouteCommand(&frame, CServerListDlgBar::kCmdExportSslf));
        // No path was set, so the chooser cancels and nothing is written. The request alone shows
        // that the command arrived.
        EXPECT_EQ(chooser.requests.size(), 1u);
    }
    // The frame and its bar are gone: the lists' news reach nobody.
    controller.serverListSource.Fire(nullptr, kServersChanged, 0);
}

TEST_F(ServerListBarTest, TemporaryLanListIsDrawnHalfFadedInBothPalettes) {
    games.defs[GameKind::HL].Icon = 1;
    CServerList& lan = controller.GetServerList(1);
    lan.displayName = "LAN";
    // Both the temporary mark and the LAN kind are set on the list, and it is made current below
    // so that the closed box draws it.
    lan.temporary = true;
    lan.listType = CServerList::kLanSearch;
    lan.AddServer(Answering("10.0.0.1", 27960, GameKind::HL));
    controller.SelectServerList(1);

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        testsupport::ScopedPalette palette(dark ? testsupport::DarkPalette() : testsupport::LightPalette());
        auto bar = MakeBar();
        bar->show();
        QApplication::processEvents();
        const QImage image = testsupport::Grab(bar->Combo());
        testsupport::SaveImage(image, dark ? "dark" : "light");
        const ColorRef window = SystemColorRef(SystemColor::Window, bar->Combo());
        // The list's red as readable on the row, then half faded.
        const QColor half = ToQColor(BlendColor(colorlist::ReadableOn(0x0000FF, window), window, 50, 50));
        // A ColorRef keeps red in its low byte, so the 0x0000FF above and the QColor(255, 0, 0)
        // below are the same red, once blended and once pure.
        EXPECT_GT(testsupport::CountColor(image, half, 10), 4);
        EXPECT_EQ(testsupport::CountColor(image, QColor(255, 0, 0), 10), 0) << "never the full colour";
        // The game's picture stands right of the kind text.
        const QColor badge = CGameIconProvider::BadgeColor(games.defs[GameKind::HL].Id);
        // The picture is recognised by the badge colour that belongs to the game, so its exact
        // place need not be known.
        const QRect picture = testsupport::ColorBounds(image, badge, 16);
        EXPECT_FALSE(picture.isEmpty());

        // Too narrow for the picture: none drawn.
        bar->resize(260, bar->height());
        QApplication::processEvents();
        // At 260 pixels the texts leave no room for the picture. It has to go entirely and not be
        // drawn cut off or over the text.
        const QImage narrow = testsupport::Grab(bar->Combo());
        testsupport::SaveImage(narrow, dark ? "dark-narrow" : "light-narrow");
        EXPECT_TRUE(testsupport::ColorBounds(narrow, badge, 16).isEmpty());
    }
}

// Beside other bars the box is narrow: its list is as wide as its rows need
// (name, count, file name, kind and pictures whole), within the screen.
TEST_F(ServerListBarTest, TheListShowsEveryRowWholeOnANarrowBar) {
    games.defs[GameKind::HL].Icon = 1;
    lists.lists[0]->displayName = "Custom";
    lists.lists[1]->displayName = "Clan servers of the weekend league";
    // A long list name together with a long file name makes this row far wider than the bar of 220
    // pixels.
    lists.lists[1]->captionFile = "clan-servers-of-the-weekend-league.sl28";
    for (int i = 1; i <= 12; ++i)
        lists.lists[1]->AddServer(Answering(("10.0.0." + std::to_string(i)).c_str(), 27015, GameKind::HL));
    testsupport::ForEachFontAndPalette({0, 12}, [&](const std::string& label) {
        auto bar = MakeBar();
        bar->resize(220, bar->sizeHint().height());
        bar->show();
        QApplication::processEvents();
        CServerListComboBox* box = bar->Combo();
        box->showPopup();
        QApplication::processEvents();
        QAbstractItemView* list = box->view();
        const QImage grab = testsupport::Grab(list->viewport());
        testsupport::SaveImage(testsupport::Grab(list->window()), label);
        // Never beyond the screen's sides (the offscreen platform keeps a
        // window 2 pixels off them).
        const QRect screen = box->screen()->availableGeometry();
        const QRect frame = list->window()->geometry();
        EXPECT_TRUE(frame.left() >= screen.left() && frame.right() <= screen.right() + 2);
        // A list that takes up the whole screen width, less the 2 pixels of the offscreen gap,
        // counts as cut. On a screen 800 wide, 797 is the most that still fits.
        const bool fits = frame.width() < screen.width() - 2;
        if (label.starts_with("0pt") && testsupport::ScaleFactor() == 1) EXPECT_TRUE(fits);
        const QFontMetrics metrics = box->fontMetrics();
        int name = 0, count = 0, kind = 0;
        // The columns are shared by all rows, so each is as wide as its widest text. The layout
        // below needs these three widths to put the file name where the bar draws it.
        for (const ServerListBarRow& row : box->Rows().Rows()) {
            name = std::max(name, metrics.horizontalAdvance(QString::fromStdString(row.name)));
            count = std::max(count, metrics.horizontalAdvance(QString::fromStdString(row.countText)));
            kind = std::max(kind, metrics.horizontalAdvance(QString::fromStdString(row.kindText)));
        }
        for (int r = 0; r < box->count(); ++r) {
            const ServerListBarRow& row = box->Rows().Rows()[size_t(r)];
            const QRect rect = list->visualRect(list->model()->index(r, 0));
            const QString file = QString::fromStdString(row.fileName);
            // Works out the layout with the same function the bar's rows are laid out by. QRect's
            // right and bottom are the last pixels inside, hence the + 1: a row at 0 that is 300
            // wide has right() 299 and ends at 300.
            const ServerListRowLayout layout =
                LayOutServerListRow({rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1}, name, count, kind,
                                    metrics.horizontalAdvance(file), int(row.gameIds.size()));
            if (!fits) continue;  // the rows are cut at the screen's edge
            // A picture without room is left out of the layout, so equal numbers mean that the row
            // had space for each of its games.
            EXPECT_EQ(layout.pictures.size(), row.gameIds.size()) << row.name;
            const QRect fileArea(layout.file.left, rect.top(), metrics.horizontalAdvance(file) + 3, rect.height());
            // The colour of normal text. The current row is left out of the check below because it
            // is highlighted and its text has another colour.
            const QColor ink = box->palette().color(QPalette::WindowText);
            if (r != box->currentIndex())
                EXPECT_TRUE(testsupport::ShowsWhole(grab, fileArea, file, box->font(), ink)) << row.fileName;
        }
        box->hidePopup();
    });
}

// The labels differ in length from one language to the next, so the fields line up only if both
// bars leave the same room for their labels.
TEST_F(ServerListBarTest, FieldsLineUpWithTheAddressBarInEveryLanguage) {
    for (const uint16_t language : {uint16_t(0x0409), uint16_t(0x0407)}) {
        SCOPED_TRACE(language);
        // Loaded before the bars are made, so that they build their labels in this language.
        translator.LoadLanguage(language);
        auto bar = MakeBar();
        CIPPortDlgBar address({controller, lookup, nullptr});
        address.resize(600, address.sizeHint().height());
        bar->show();
        address.show();
        QApplication::processEvents();
        // Each bar is a window of its own here and x counts from the bar's left edge, so the two
        // values can be compared directly.
        EXPECT_EQ(bar->Combo()->x(), address.Combo()->x());
        EXPECT_EQ(bar->Label()->text().toStdString(), language == 0x0407 ? "Serverliste:" : "Server list:");
    }
}

}  // namespace
