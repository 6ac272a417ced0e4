// The capture dialog over a controller of its own: without libpcap it opens
// and shows zeros; with a capture file read by the real libpcap its rows
// count the servers, packets, traffic and bandwidth per game, a batch per
// tick; the interfaces to choose from; grabs in the light and dark palettes.
// Before Qt: the model has fields named "slots", a word Qt defines.
#include "capture/CaptureHarness.h"
#include "dialogs/ServerCaptureDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>

#include "foundation/text/Translator.h"
#include "ui/ControlIds.h"
#include "ui/GameIconProvider.h"
#include "ui/list/ColorListView.h"
#include "support/UiTestSupport.h"

namespace {

using capturetest::At;

// Runs the capture dialog on a clock and timers that the test moves by hand. Packets pass from the
// source into a queue, timer100 drains the queue into the counts per game, and the rows are read
// after timer1000 has fired as well, so a test waits for the source, sets the clock and then fires
// the timers in that order. The fixture starts with a libpcap path that does not exist; tests that
// need the real library put the default paths back before Open() and skip themselves if it cannot
// be loaded.
class ServerCaptureDlgTest : public ::testing::Test {
protected:
    ServerCaptureDlgTest() {
        services.pcap.libraries = {"/nonexistent/libpcap.so.0.8"};
    }
    // Builds the dialog from services as they are at this moment, so libraries and file must be
    // set before the call. The wait is an EXPECT because a fatal assertion cannot be used in a
    // function that returns a value.
    std::unique_ptr<CServerCaptureDlg> Open() {
        auto dialog = std::make_unique<CServerCaptureDlg>(services);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }
    std::string Text(const CServerCaptureDlg& dialog, int row, int column) const {
        return dialog.List()->Members().GetItemText(row, column);
    }

    capturetest::CaptureWorld world;
    CEventSource timer100{kEventTimer100};
    CEventSource timer1000{kEventTimer1000};
    // Initialised from world and both timers, which therefore have to be declared above it.
    ServerCaptureServices services{world.engine.Services(), CurrentGameTable(), world.clock, timer100, timer1000,
                                   [this] {
                                       // Adds a list for the capture and returns its index, the
                                       // count less one. The first dialog gets 2, so two lists
                                       // existed before.
                                       world.lists.Add();
                                       return int(world.lists.GetCount()) - 1;
                                   }};
    // The table's index of a game is also its row in the dialog, which has one row per entry; row
    // 0 is the LAN scans.
    const int q3 = FindGameDef("Q3");
};

TEST_F(ServerCaptureDlgTest, WithoutLibpcapItOpensAndShowsZeros) {
    auto dialog = Open();
    EXPECT_EQ(dialog->windowTitle(), "Server Capture");
    EXPECT_EQ(ControlId(dialog.get()), CServerCaptureDlg::kDialogId);
    EXPECT_EQ(ControlId(dialog->List()), CServerCaptureDlg::kListId);
    EXPECT_FALSE(dialog->Source().Available());
    EXPECT_EQ(dialog->ListIndex(), 2);
    EXPECT_EQ(world.controller.GetCurrentListIndex(), 0) << "the capture's list is not made current";

    const CColorListDataMembers& rows = dialog->List()->Members();
    ASSERT_EQ(rows.GetColumnCount(), 5);
    const char* titles[] = {"Type", "Count", "Pkt Count", "Traffic", "\xC3\x98 Bandwidth"};
    for (int c = 0; c < 5; ++c) EXPECT_EQ(rows.GetColumnTitle(c), titles[c]);
    EXPECT_EQ(rows.GetColumnFormat(0), kFormatLeft);
    EXPECT_EQ(rows.GetColumnFormat(4), kFormatRight);
    ASSERT_EQ(rows.GetItemCount(), CurrentGameTable().count);
    EXPECT_EQ(Text(*dialog, 0, 0), "QVOX LAN Scans");
    EXPECT_EQ(Text(*dialog, q3, 0), "Q3");

    // The time is moved first, so that the timers see 3 seconds gone by and still have to show a
    // bandwidth of 0, not leave the cell blank.
    world.clock.SetTick(world.clock.TickMs() + 3000);
    timer100.Fire(nullptr, 0, 0);
    timer1000.Fire(nullptr, 0, 0);
    for (int row : {0, q3}) {
        EXPECT_EQ(Text(*dialog, row, 1), "0");
        EXPECT_EQ(Text(*dialog, row, 2), "0");
        EXPECT_EQ(Text(*dialog, row, 3), "0");
        EXPECT_EQ(Text(*dialog, row, 4), "0 Bytes/s");
    }
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST_F(ServerCaptureDlgTest, ACaptureFileFillsTheRowsInLightAndDarkPalettes) {
    const std::string status = capturetest::Fixture("getstatus.bin");
    const CEndpoint server = At("192.0.2.7", 27960);
    const testsupport::TempDir dir;
    services.pcap.libraries = PcapOptions().libraries;
    services.pcap.file = (dir / "capture.pcap").string();
    // Two equal replies from one server and one broadcast from another address: the Q3 row should
    // get one server with two packets, and row 0 one packet.
    testsupport::WriteFile(services.pcap.file,
                           capturetest::PcapFile({capturetest::Frame(server, At("192.0.2.1", 50000), status),
                                                  capturetest::Frame(server, At("192.0.2.1", 50000), status),
                                                  capturetest::Frame(At("10.0.0.9", 7130), capturetest::kBroadcast,
                                                                     std::string(18, 'x'))}));
    // Each round opens a new dialog that reads the same file from the start, so the same numbers
    // are expected twice and no counts carry over.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Set before Open(), so the widgets are built under the palette being tested.
        testsupport::ScopedPalette palette(dark ? testsupport::DarkPalette() : testsupport::LightPalette());
        auto dialog = Open();
        if (!dialog->Source().Available()) GTEST_SKIP() << "libpcap is not installed (./test.sh installs libpcap0.8)";
        // The file must be read to its end before the timers fire, or the tick would count only
        // part of the frames.
        ASSERT_TRUE(capturetest::WaitFinished(dialog->Source()));
        world.clock.SetTick(world.clock.TickMs() + 2000);
        timer100.Fire(nullptr, 0, 0);
        timer1000.Fire(nullptr, 0, 0);

        // Each of the two frames counts its payload and 42 bytes more. For a reply of 100 bytes
        // that is 2 * 142 = 284, and over the 2 seconds set on the clock 142 Bytes/s.
        const int64_t traffic = 2 * (int64_t(status.size()) + 42);
        EXPECT_EQ(Text(*dialog, q3, 1), "1");
        EXPECT_EQ(Text(*dialog, q3, 2), "2");
        EXPECT_EQ(Text(*dialog, q3, 3), std::to_string(traffic));
        EXPECT_EQ(Text(*dialog, q3, 4), std::to_string(traffic / 2) + " Bytes/s");
        EXPECT_EQ(Text(*dialog, 0, 2), "1");
        // The server sent two frames but stands in the list once, and the sender of the broadcast
        // is not added.
        EXPECT_EQ(world.lists.GetAt(size_t(dialog->ListIndex())).Size(), 1u);

        // The Q3 row in view with its game's badge in the first column.
        CColorListView* list = dialog->List();
        // The row may lie below the visible part. It is scrolled into view and the events are
        // processed before its rectangle is taken, which would otherwise be out of date.
        list->scrollTo(list->model()->index(q3, 0));
        QApplication::processEvents();
        const QRect cell = list->visualRect(list->model()->index(q3, 0));
        const QImage image = testsupport::Grab(list->viewport());
        testsupport::SaveImage(testsupport::Grab(dialog.get()), dark ? "dark" : "light");
        // visualRect() is in logical units and the grab in device pixels, so position and size are
        // scaled: a row 18 high at a ratio of 2 gives a square of 36 by 36 pixels at the left end
        // of the cell.
        const QImage badge = image.copy(QRect(cell.topLeft() * image.devicePixelRatio(),
                                              QSize(cell.height(), cell.height()) * image.devicePixelRatio()));
        EXPECT_GT(testsupport::CountColor(badge, CGameIconProvider::BadgeColor("Q3"), 12), 0);
        // The numbers stand right in their columns: the count's text ends
        // near the right edge of its column.
        const QHeaderView* header = list->header();
        EXPECT_GE(header->sectionSize(0), 100);
        EXPECT_GE(header->sectionSize(0), list->fontMetrics().horizontalAdvance("QVOX LAN Scans")) << "shown whole";
        EXPECT_GE(header->sectionSize(4), 85);
        const QColor text = list->palette().color(QPalette::Text);
        // The right edge of the count column in the viewport. A column starting at 120 and 60 wide
        // ends at 180, and the strip from 160 to 180 must contain text; a number aligned left
        // would leave it bare.
        const int countRight = header->sectionViewportPosition(1) + header->sectionSize(1);
        const QRect countCell(countRight - 20, cell.top(), 20, cell.height());
        EXPECT_GT(testsupport::CountColor(image.copy(QRect(countCell.topLeft() * image.devicePixelRatio(),
                                                           countCell.size() * image.devicePixelRatio())),
                                          text, 90),
                  0);
        dialog->accept();
        EXPECT_TRUE(dialog->Source().Finished());
    }
}

// In German the heads are longer than the English widths ("Paketanzahl",
// "Datenmenge"): every head and count shows whole, at the default font and
// at 12 pt, in every palette.
TEST_F(ServerCaptureDlgTest, HeadsAndCountsShowWholeInGerman) {
    CTranslator german;
    german.LoadLanguage(0x0407);
    ScopedTranslator scoped(german);
    testsupport::ForEachFontAndPalette({0, 12}, [&](const std::string& label) {
        auto dialog = Open();
        world.clock.SetTick(world.clock.TickMs() + 1000);
        // Fires only the slower timer, as nothing was captured; the zeros in the cells are enough
        // for measuring.
        timer1000.Fire(nullptr, 0, 0);
        QApplication::processEvents();
        CColorListView* list = dialog->List();
        // Makes sure the German heads are really in use before their widths are judged; a failure
        // leaves only this round.
        ASSERT_EQ(list->Members().GetColumnTitle(3), "Datenmenge");
        const QImage grab = testsupport::Grab(list);
        testsupport::SaveImage(testsupport::Grab(dialog.get()), "de-" + label);
        for (int column = 0; column < 5; ++column) {
            EXPECT_TRUE(testsupport::HeadShowsWhole(grab, list, column)) << column;
            // Column 0 holds names, not counts, so there only the head is checked.
            if (column > 0) EXPECT_TRUE(testsupport::CellShowsWhole(grab, list, 0, column)) << column;
        }
        // The sections together must fit the viewport, so that no column needs horizontal
        // scrolling.
        EXPECT_LE(list->header()->length(), list->viewport()->width()) << "the window opens wide enough for them";
    });
}

TEST_F(ServerCaptureDlgTest, EachTickAppliesOneBatchOfTheCaptured) {
    const testsupport::TempDir dir;
    services.pcap.libraries = PcapOptions().libraries;
    services.pcap.file = (dir / "scans.pcap").string();
    // One full batch and 500 more, so the first tick must leave exactly 500 in the queue and the
    // second must empty it.
    const size_t frames = CServerCaptureDlg::kDrainPerTick + 500;
    testsupport::WriteFile(services.pcap.file,
                           capturetest::PcapFile(std::vector<std::string>(
                               frames, capturetest::Frame(At("10.0.0.9", 7130), capturetest::kBroadcast, "scan"))));
    auto dialog = Open();
    if (!dialog->Source().Available()) GTEST_SKIP() << "libpcap is not installed (./test.sh installs libpcap0.8)";
    // All frames have to be queued before the first tick, otherwise the 500 left over would not be
    // exact.
    ASSERT_TRUE(capturetest::WaitFinished(dialog->Source()));
    // A capture file has no interface to choose.
    EXPECT_FALSE(dialog->Interfaces()->isEnabled());
    timer100.Fire(nullptr, 0, 0);
    // Read from the drain itself, since timer1000 never fires here. Entry 0 is the LAN scans,
    // where the broadcasts are counted.
    EXPECT_EQ(dialog->Drain().Counts()[0].packets, int64_t(CServerCaptureDlg::kDrainPerTick));
    EXPECT_EQ(dialog->Queue().Size(), 500u);
    timer100.Fire(nullptr, 0, 0);
    EXPECT_EQ(dialog->Drain().Counts()[0].packets, int64_t(frames));
    EXPECT_TRUE(dialog->Queue().Empty());
}

TEST_F(ServerCaptureDlgTest, TheInterfacesIncludeLoopbackAndAnyAndAChoiceCapturesThere) {
    // Only the libraries are set and no file, so the dialog offers the machine's interfaces.
    services.pcap.libraries = PcapOptions().libraries;
    auto dialog = Open();
    if (!dialog->Source().Available()) GTEST_SKIP() << "libpcap is not installed (./test.sh installs libpcap0.8)";
    QComboBox* interfaces = dialog->Interfaces();
    EXPECT_EQ(ControlId(interfaces), CServerCaptureDlg::kInterfaceId);
    EXPECT_TRUE(interfaces->isEnabled());
    // findData() searches the device names stored with the entries, not the texts shown, and gives
    // -1 if there is none.
    EXPECT_GE(interfaces->findData(QStringLiteral("any")), 0);
    EXPECT_GE(interfaces->findData(QStringLiteral("lo")), 0);
    // The default is the first device that is up and no loopback (none here
    // may be up: then nothing is chosen and nothing captured).
    EXPECT_EQ(interfaces->currentData().toString().toStdString(), dialog->Source().Device());
    EXPECT_NE(dialog->Source().Device(), "lo");
    EXPECT_NE(dialog->Source().Device(), "any");

    testsupport::SaveImage(testsupport::Grab(dialog.get()), "interfaces");
    // Emits the signal of a user's choice, which setCurrentIndex() would not send. The signal
    // alone does not move the selection, so the check of currentData() below shows that the dialog
    // did that itself.
    interfaces->activated(interfaces->findData(QStringLiteral("lo")));
    EXPECT_EQ(dialog->Source().Device(), "lo");
    EXPECT_EQ(interfaces->currentData().toString(), "lo");
    dialog->reject();
    // A live capture has no end of its own as a file has, so this shows that closing the dialog
    // stopped it.
    EXPECT_TRUE(dialog->Source().Finished());
}

}  // namespace
