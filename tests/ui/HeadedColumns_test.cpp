// The heads and counts of every list show whole: a width set too narrow for
// the head is widened, a drag of a column's edge stops at its least, a new
// title, a larger font and a wider count widen it again, and it never
// shrinks below what it was given.
#include <QApplication>
#include <QHeaderView>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "support/UiTestSupport.h"
#include "ui/list/ColorListView.h"
#include "ui/list/HeadedColumns.h"

namespace {

// Drags the right edge of column to the left by distance, as a user does.
void DragEdgeLeft(QHeaderView* header, int column, int distance) {
    const int edge = header->sectionViewportPosition(column) + header->sectionSize(column) - 1;
    const int y = header->height() / 2;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
    for (int x = edge - 2; x >= edge - distance; x -= 4) QTest::mouseMove(header->viewport(), QPoint(x, y));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(edge - distance, y));
}

TEST(HeadedColumns, AReportListKeepsItsHeadsWholeThroughWidthsDragsTitlesAndFonts) {
    QTreeWidget list;
    list.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    list.setRootIsDecorated(false);
    list.setHeaderLabels({QStringLiteral("Paketanzahl"), QStringLiteral("Datenmenge"), QStringLiteral("Name")});
    QHeaderView* header = list.header();
    header->setStretchLastSection(true);
    // Widths of an English layout, too narrow for these heads.
    SetHeadedColumnWidth(header, 0, 30);
    SetHeadedColumnWidth(header, 1, 30);
    new QTreeWidgetItem(&list, {QStringLiteral("12"), QStringLiteral("3456"), QStringLiteral("Arena")});
    list.resize(400, 150);
    list.show();
    QApplication::processEvents();
    const auto whole = [&](const std::string& label) {
        // Every head in sight.
        list.resize(std::max(list.width(), header->length() + 40), list.height());
        QApplication::processEvents();
        const QImage grab = testsupport::Grab(&list);
        testsupport::SaveImage(grab, label);
        for (int column = 0; column < 3; ++column) {
            EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << label << " column " << column;
            EXPECT_TRUE(testsupport::HeadShowsWhole(grab, &list, column)) << label << " column " << column;
        }
    };
    whole("set");
    const int least = header->sectionSize(0);

    DragEdgeLeft(header, 0, 40);
    EXPECT_EQ(header->sectionSize(0), least) << "the drag stops at the head";
    // A wider width stays as it was given, and a drag down to the least works.
    SetHeadedColumnWidth(header, 1, 200);
    EXPECT_EQ(header->sectionSize(1), 200);
    DragEdgeLeft(header, 1, 60);
    EXPECT_LT(header->sectionSize(1), 200);

    // The language changes the titles.
    list.setHeaderLabels({QStringLiteral("Paketanzahl insgesamt"), QStringLiteral("Datenmenge"), QStringLiteral("Name")});
    QApplication::processEvents();
    whole("longer-title");
    for (const int points : {12, 16}) {
        list.setFont(QFont(QStringLiteral("DejaVu Sans"), points));
        QApplication::processEvents();
        whole(std::to_string(points) + "pt");
    }
}

TEST(HeadedColumns, ACountsColumnGrowsWithItsWidestCountAndNeverShrinks) {
    CColorListView list;
    list.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    list.InsertColumn(0, "Type", kFormatLeft, 60);
    list.InsertColumn(1, "Traffic", kFormatRight, 20);
    CColorListDataMembers& rows = list.Members();
    rows.InsertItem(0, "Q3");
    rows.InsertItem(1, "HL");
    rows.SetItemText(0, 1, "7 Bytes/s");
    rows.SetItemText(1, 1, "12 Bytes/s");
    list.resize(400, 120);
    list.show();
    QHeaderView* header = list.header();
    EXPECT_GE(header->sectionSize(1), header->sectionSizeHint(1)) << "the head, even before any count";

    list.FitCountColumns({1});
    QApplication::processEvents();
    const QFontMetrics metrics = list.fontMetrics();
    const int inset = 2 * CColorListView::kCellInset;
    EXPECT_GE(header->sectionSize(1), metrics.horizontalAdvance(QStringLiteral("00 Bytes/s")) + inset);
    rows.SetItemText(0, 1, "123456789 Bytes/s");
    list.FitCountColumns({1});
    QApplication::processEvents();
    EXPECT_GE(header->sectionSize(1), metrics.horizontalAdvance(QStringLiteral("000000000 Bytes/s")) + inset);
    const QImage grab = testsupport::Grab(&list);
    testsupport::SaveImage(grab);
    EXPECT_TRUE(testsupport::CellShowsWhole(grab, &list, 0, 1));
    EXPECT_TRUE(testsupport::CellShowsWhole(grab, &list, 1, 1));

    // The count falls back: the column keeps its room, as a count that
    // grew once grows again.
    const int grown = header->sectionSize(1);
    rows.SetItemText(0, 1, "1 Bytes/s");
    list.FitCountColumns({1});
    EXPECT_EQ(header->sectionSize(1), grown);
    DragEdgeLeft(header, 1, 50);
    EXPECT_EQ(header->sectionSize(1), grown) << "the drag stops at the widest count";
}

}  // namespace
