#include "ui/text/LinkRichEditCtrl.h"

#include <QApplication>
#include <QMainWindow>
#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/UiTestSupport.h"
#include "ui/Colors.h"

namespace {

struct Window {
    QMainWindow main;
    std::vector<std::string> opened;
    CLinkRichEditCtrl* ctrl = new CLinkRichEditCtrl(nullptr, [this](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    Window() {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        ctrl->setFont(font);
        main.setCentralWidget(ctrl);
        main.statusBar()->show();
        main.resize(400, 120);
        main.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&main));
    }
    // A point over the start of the text (links begin there in these tests).
    QPoint First() const { return QPoint(ctrl->contentsRect().left() + 4, ctrl->height() / 2); }
};

TEST(LinkRichEditCtrl, HoverShowsTheAddressAndAStillClickOpensIt) {
    Window w;
    w.ctrl->SetMarkupText("[url=http://example.test/?a&b=1]serverlink[/url] rest");
    QTest::mouseMove(w.ctrl, w.First());
    EXPECT_EQ(w.main.statusBar()->currentMessage(), QStringLiteral("http://example.test/?a&b=1"));
    EXPECT_EQ(w.ctrl->cursor().shape(), Qt::PointingHandCursor);

    // Press, move, release: a drag opens nothing.
    QTest::mousePress(w.ctrl, Qt::LeftButton, {}, w.First());
    QTest::mouseMove(w.ctrl, w.First() + QPoint(3, 0));
    QTest::mouseRelease(w.ctrl, Qt::LeftButton, {}, w.First() + QPoint(3, 0));
    EXPECT_TRUE(w.opened.empty());

    QTest::mouseClick(w.ctrl, Qt::LeftButton, {}, w.First());
    EXPECT_EQ(w.opened, (std::vector<std::string>{"http://example.test/?a&b=1"}));

    // Tab reaches the link and Enter opens it.
    w.ctrl->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w.ctrl, Qt::Key_Return);
    EXPECT_EQ(w.opened.size(), 2u);
    w.opened.pop_back();

    // Files and other schemes never reach the opener.
    w.ctrl->SetMarkupText("[url=file:///etc/passwd]serverlink[/url]");
    QTest::mouseClick(w.ctrl, Qt::LeftButton, {}, w.First());
    EXPECT_EQ(w.opened.size(), 1u);
}

TEST(LinkRichEditCtrl, ServerTextIsShownLiterallyAndSetOnce) {
    Window w;
    w.ctrl->SetMarkupText("<b>x</b> <a href=\"http://evil/\">y</a>");
    EXPECT_EQ(w.ctrl->TextSets(), 1);
    EXPECT_EQ(w.ctrl->focusPolicy(), Qt::NoFocus);  // no links: no Tab stop
    // Nothing to colour or link: shown as plain text, never read as markup.
    EXPECT_EQ(w.ctrl->textFormat(), Qt::PlainText);
    EXPECT_EQ(w.ctrl->text(), QStringLiteral("<b>x</b> <a href=\"http://evil/\">y</a>"));
    // Beside a coloured stretch the same text is escaped in the rich text.
    w.ctrl->SetMarkupText("[color=red]r[/color]<b>x</b> <a href=\"http://evil/\">y</a>");
    EXPECT_EQ(w.ctrl->textFormat(), Qt::RichText);
    EXPECT_TRUE(w.ctrl->text().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")));
    EXPECT_FALSE(w.ctrl->text().contains(QStringLiteral("<a href=\"http://evil")));
    w.ctrl->SetMarkupText("<b>x</b> <a href=\"http://evil/\">y</a>");
    EXPECT_EQ(w.ctrl->TextSets(), 3);
    EXPECT_EQ(w.ctrl->textFormat(), Qt::PlainText);
    w.ctrl->SetMarkupText("<b>x</b> <a href=\"http://evil/\">y</a>");
    EXPECT_EQ(w.ctrl->TextSets(), 3);
    w.ctrl->SetMarkupText("<b>x</b> <a href=\"http://evil/\">y</a>", 0x0000FF);  // a new colour always sets
    EXPECT_EQ(w.ctrl->TextSets(), 4);

    // CR LF does not break the line; the red of a colour element shows.
    EXPECT_FALSE(LinkMarkupHtml(linkmarkup::ParseUtf8("a\r\nb")).contains(QLatin1Char('\n')));
    w.ctrl->SetMarkupText("a\r\nb");
    EXPECT_EQ(w.ctrl->text(), QStringLiteral("ab"));
    w.ctrl->SetMarkupText("[color=red]XXXXXXXXXXXX[/color]", kDefaultColor);
    const QImage image = testsupport::Grab(w.ctrl);
    testsupport::SaveImage(image);
    EXPECT_GT(testsupport::CountColor(image, QColor(255, 0, 0), 40), 10);
    EXPECT_TRUE(testsupport::ColorNear(testsupport::ColorAt(image, QPointF(w.ctrl->width() - 3, 3)),
                                       SystemQColor(SystemColor::BtnFace), 0));
}

TEST(LinkRichEditCtrl, SegmentsAreTakenAsTheyAre) {
    Window w;
    using linkmarkup::Segment;
    const std::vector<Segment> segments = {{"[url=file:///etc/passwd]x[/url] ", linkmarkup::kDefault, {}},
                                           {"map", linkmarkup::kRed, {}},
                                           {" site", linkmarkup::kDefault, "https://site.test/"}};
    w.ctrl->SetSegments(segments);
    EXPECT_EQ(w.ctrl->Parsed().text, u"[url=file:///etc/passwd]x[/url] map site");
    ASSERT_EQ(w.ctrl->Parsed().links.size(), 1u);
    EXPECT_EQ(w.ctrl->Parsed().links[0], (linkmarkup::Link{35, 40, u"https://site.test/"}));
    EXPECT_EQ(w.ctrl->Parsed().colors, (std::vector<linkmarkup::Span>{{32, 35, linkmarkup::kRed}}));
    EXPECT_EQ(w.ctrl->TextSets(), 1);
    w.ctrl->SetSegments(segments);
    EXPECT_EQ(w.ctrl->TextSets(), 1);
    // The same text in another colour is set again.
    std::vector<Segment> yellow = segments;
    yellow[1].color = linkmarkup::kYellow;
    w.ctrl->SetSegments(yellow);
    EXPECT_EQ(w.ctrl->TextSets(), 2);
    EXPECT_EQ(w.ctrl->focusPolicy(), Qt::StrongFocus);  // a link to reach
}

}  // namespace
