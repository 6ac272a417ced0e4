// The details view widget: its lines and pictures in both palettes, the
// graph's samples and the layout that follows the settings.
// The model's headers come before Qt's, whose "slots" would swallow a member.
#include "engine/controller/ControllerTestSupport.h"
#include "views/ServerDetailsView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Translator.h"
#include "model/ServerChange.h"
#include "support/UiTestSupport.h"
#include "ui/Colors.h"
#include "ui/IconIds.h"
#include "ui/controls/PingGraphCtrl.h"
#include "ui/list/ColorListData.h"
#include "ui/list/ReadableColor.h"

namespace {

using controllertest::ControllerFixture;

class ServerDetailsViewTest : public ControllerFixture {
protected:
    CServerEntry& MakeCurrent(const std::string& name, int infoAgeMs = 0) {
        CServerEntry e = Answering("10.0.0.1", 27960, GameKind::Q3);
        CServerState& s = e.State();
        s.info.name = name;
        s.info.map = "q3dm17";
        s.info.maxPlayers = 16;
        s.info.password = 1;
        s.infoTime = context.Now() - infoAgeMs;
        s.limits.time = context.Now();
        e.password = "secret";
        controller.GetCurrentServerList().AddServer(e);
        controller.SetCurrentServer(e, kServerChangeAll, nullptr);
        return controller.GetCurrentServer();
    }
    std::unique_ptr<CServerDetailsView> MakeView() {
        auto view = std::make_unique<CServerDetailsView>(
            CServerDetailsView::Services{controller, &settingsSource, [this](const std::string& url) {
                                             opened.push_back(url);
                                             return true;
                                         }});
        view->resize(420, 420);
        return view;
    }
    // Pixels of image inside the logical rect of widget (a child of the view's content).
    static QImage Part(const QImage& image, const QWidget* widget, const QWidget* view) {
        const QRect r(widget->mapTo(view, QPoint(0, 0)), widget->size());
        const qreal ratio = image.devicePixelRatio();
        return image.copy(QRect(r.topLeft() * ratio, r.size() * ratio));
    }

    CEventSource settingsSource{kEventSettings};
    std::vector<std::string> opened;
};

TEST_F(ServerDetailsViewTest, LinesGraphAndKeyInBothPalettes) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        testsupport::ScopedPalette palette(dark ? testsupport::DarkPalette() : testsupport::LightPalette());
        MakeCurrent("[url=file:///etc/passwd]x[/url]", 11000);
        auto view = MakeView();
        view->show();
        for (int i = 0; i < 40; ++i) view->Graph()->AddSample(i % 4 == 0 ? -1 : 40 + i, 1000 + i * 1000);
        QApplication::processEvents();
        const QImage image = testsupport::Grab(view.get());
        testsupport::SaveImage(image, dark ? "dark" : "light");

        // The heading is 24 and the graph 36 high; a lost answer fills the
        // graph's height inside its one-pixel frame in red.
        EXPECT_EQ(view->Value(kLineHeading)->height(), 24);
        EXPECT_EQ(view->Graph()->height(), 36);
        const QRect red = testsupport::ColorBounds(Part(image, view->Graph(), view.get()), QColor(255, 0, 0), 30);
        EXPECT_EQ(red.height(), 36 - 2);
        // Between the values the form shows the button face.
        const QRect gap(view->Value(kLineLocation)->x() - 10, view->Value(kLineLocation)->y() + 2, 4, 4);
        EXPECT_TRUE(testsupport::ColorNear(testsupport::ColorAt(image, gap.center()),
                                           SystemQColor(SystemColor::BtnFace, view.get()), 2));

        // The server's name is shown as it is, an island of its own, with no link.
        const CLinkRichEditCtrl* heading = view->Value(kLineHeading);
        EXPECT_EQ(heading->Parsed().text, u"\u2068[url=file:///etc/passwd]x[/url]\u2069");
        EXPECT_TRUE(heading->Parsed().links.empty());

        // Information 11 s old: the map is drawn in the blend of text and
        // button face, the ping line in the plain text colour.
        const ColorRef text = SystemColorRef(SystemColor::WindowText, view.get());
        const ColorRef face = SystemColorRef(SystemColor::BtnFace, view.get());
        const QImage map = Part(image, view->Value(kLineMap), view.get());
        EXPECT_GT(testsupport::CountColor(map, ToQColor(BlendColor(text, face, 1, 1)), 12), 0);
        EXPECT_EQ(testsupport::CountColor(map, ToQColor(text), 12), 0);

        // Password asked and stored: the green key, on the players line.
        EXPECT_EQ(view->KeyIcon(), kIconGreenKey);
        EXPECT_EQ(view->KeyPicture()->y(), view->Caption(kLinePlayers)->y());
        EXPECT_GT(testsupport::CountColor(Part(image, view->KeyPicture(), view.get()), QColor(60, 180, 60), 12), 0);
    }
}

// The colours that say something (a full server's player count, a missing
// map, a link) stay readable on the view's background in both palettes.
TEST_F(ServerDetailsViewTest, FixedColoursReadableInBothPalettes) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        testsupport::ScopedPalette palette(dark ? testsupport::DarkPalette() : testsupport::LightPalette());
        CServerEntry& entry = MakeCurrent("Full");
        entry.State().info.players = 16;
        entry.State().info.map = "../q3dm17";
        entry.State().locationLong = "Germany";
        entry.State().locationLink = "https://where.test/de";
        auto view = MakeView();
        view->show();
        QApplication::processEvents();
        const ColorRef face = SystemColorRef(SystemColor::BtnFace, view.get());
        const ColorRef players = ToColorRef(view->Value(kLinePlayers)->palette().color(QPalette::WindowText));
        EXPECT_NE(players, SystemColorRef(SystemColor::WindowText, view.get()));
        EXPECT_GE(colorlist::ContrastRatio(players, face), colorlist::kReadableContrast);
        // The colours written into the map's and the location's rich text.
        for (const int line : {kLineMap, kLineLocation}) {
            const QString html = view->Value(line)->text();
            const qsizetype at = html.indexOf(QLatin1String("color:#"));
            ASSERT_GE(at, 0) << line;
            const ColorRef color = ToColorRef(QColor(html.mid(at + 6, 7)));
            EXPECT_GE(colorlist::ContrastRatio(color, face), colorlist::kReadableContrast) << line;
        }
        controller.ClearCurrentServer(nullptr);
    }
}

// A map name holding a right-to-left override draws reversed in its own
// island: the next map's words after it (English, German) draw as they do
// beside a map named so by hand.
TEST_F(ServerDetailsViewTest, AMapsDirectionControlsStayInsideTheMap) {
    CTranslator translator;
    ScopedTranslator scoped{translator};
    for (const uint16_t language : {CTranslator::kDefaultLanguage, uint16_t(0x0407)}) {
        SCOPED_TRACE(language);
        translator.LoadLanguage(language);
        const auto mapLine = [&](const std::string& map) {
            CServerEntry& entry = MakeCurrent("Maps");
            entry.State().info.map = map;
            entry.State().info.nextMap = "q3dm1";
            auto view = MakeView();
            view->show();
            QApplication::processEvents();
            const QImage image = testsupport::Grab(view.get());
            testsupport::SaveImage(image, std::to_string(language) + (map.starts_with("\xE2") ? "-rlo" : "-plain"));
            controller.ClearCurrentServer(nullptr);
            return Part(image, view->Value(kLineMap), view.get());
        };
        const QImage hostile = mapLine("\xE2\x80\xAE" "q3dm17");
        EXPECT_FALSE(hostile.isNull());
        EXPECT_TRUE(hostile == mapLine("71md3q"));
    }
}

TEST_F(ServerDetailsViewTest, PingSamplesSelectionAndSettings) {
    CServerEntry& entry = MakeCurrent("Pings");
    auto view = MakeView();
    view->show();
    QApplication::processEvents();

    entry.State().ping = 55;
    entry.State().lastPingTime = context.Now();
    controller.serverSource.Fire(nullptr, kServerChangePing, 0);
    EXPECT_EQ(view->Graph()->Samples().Count(), 1);
    EXPECT_EQ(view->Value(kLinePing)->Parsed().text.empty(), false);
    controller.serverSource.Fire(nullptr, kServerChangeInfo, 0);  // no new sample
    EXPECT_EQ(view->Graph()->Samples().Count(), 1);
    controller.serverListSource.Fire(nullptr, kSelectionChanged, 0);
    EXPECT_EQ(view->Graph()->Samples().Count(), 0);

    // Hiding the graph relays at once, without rewriting the texts.
    const int sets = view->Value(kLineHeading)->TextSets();
    const int pingWithGraph = view->Caption(kLinePing)->y();
    CRegistrySettings::WriteDword(CServerDetailsView::kSettingsSection, CServerDetailsView::kHidePingGraph, 1);
    settingsSource.Fire(nullptr, 0, 0);
    EXPECT_FALSE(view->Graph()->isVisible());
    EXPECT_EQ(view->Caption(kLinePing)->y(), 4 + 24 + 4);
    EXPECT_EQ(pingWithGraph - view->Caption(kLinePing)->y(), 40);
    EXPECT_EQ(view->Value(kLineHeading)->TextSets(), sets);
    CRegistrySettings::WriteDword(CServerDetailsView::kSettingsSection, CServerDetailsView::kHidePingGraph, 0);
    settingsSource.Fire(nullptr, 0, 0);
    EXPECT_TRUE(view->Graph()->isVisible());

    // No valid server: grey key, empty lines.
    controller.ClearCurrentServer(nullptr);
    EXPECT_EQ(view->KeyIcon(), kIconKeyGray);
    EXPECT_TRUE(view->Value(kLineMap)->Parsed().text.empty());
}

TEST_F(ServerDetailsViewTest, OnlyTheLocationLinkOpens) {
    CServerEntry& entry = MakeCurrent("Links");
    entry.State().locationLong = "Germany";
    entry.State().locationLink = "https://where.test/de";
    auto view = MakeView();
    view->show();
    QApplication::processEvents();
    const CLinkRichEditCtrl* location = view->Value(kLineLocation);
    ASSERT_EQ(location->Parsed().links.size(), 1u);
    EXPECT_EQ(location->Parsed().links[0].address, u"https://where.test/de");
    for (int line = 0; line < kDetailsLineCount; ++line)
        if (line != kLineLocation) {
            EXPECT_TRUE(view->Value(line)->Parsed().links.empty()) << line;
        }
}

}  // namespace
