// The "Console" page: lines that came while it was hidden show once it is
// activated, new lines follow the end only while the cursor is there, the
// command history, and the option buttons.
// The model's headers come before Qt's, whose "slots" would swallow a member.
#include "engine/controller/ControllerTestSupport.h"
#include "views/ConsoleHistory.h"
#include "views/RconConsoleView.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "foundation/settings/RegistrySettings.h"
#include "model/ServerChange.h"
#include "support/UiTestSupport.h"
#include "ui/Colors.h"
#include "ui/list/ColorListData.h"
#include "ui/list/ReadableColor.h"
#include "ui/text/LogCtrl.h"
#include "views/ConsoleHistory.h"

namespace {

class RconConsoleViewTest : public controllertest::ControllerFixture {
protected:
    RconConsoleViewTest() {
        context.rcvRconData = [this](CServerState& s, CServerLogLine& l) { console.OnRconData(s, l); };
        CServerEntry e(registry, testsupport::Host("10.0.0.1", 27960), 0, CServerUserData());
        e.State().SetGameKind(GameKind::Q3);
        console.GetCurrentServerList().AddServer(e);
        console.SetCurrentServer(e, kServerChangeAll, nullptr);
    }
    // The controller keeps a copy of its services: this one records what the
    // console sends.
    ServerControllerServices Recording() {
        ServerControllerServices s = services;
        s.sendRcon = [this](CServerEntry&, std::string_view text, uint32_t, int) { sent.emplace_back(text); };
        return s;
    }
    void Add(const std::string& text, int kind = RLK_REPLY, int state = kStateNone, int origin = 0) {
        console.GetCurrentServer().State().Rcon().AddLine(CServerLogLine(context.Now(), kind, text, state, origin),
                                                           false);
    }
    static std::vector<std::string> Texts(CRconConsoleView& view) {
        std::vector<std::string> out;
        const CCrystalTextWndBuffer& buffer = view.Log()->Buffer();
        for (int i = 0; i < buffer.GetLineCount(); ++i) {
            const std::string_view line = buffer.GetLineText(i);
            if (!line.empty()) out.emplace_back(line.substr(line.size() > 9 ? 9 : 0));
        }
        return out;
    }

    std::vector<std::string> sent;
    ServerControllerServices consoleServices = Recording();
    CServerController console{consoleServices};
    std::unique_ptr<CRconConsoleView> Shown() {
        auto view = std::make_unique<CRconConsoleView>(console);
        view->resize(600, 200);
        view->show();
        view->OnActivateView(true);
        return view;
    }
};

TEST_F(RconConsoleViewTest, LinesOfAHiddenPageShowOnceItIsActivated) {
    CRconConsoleView view(console);
    Add("first");
    Add("second");
    EXPECT_TRUE(Texts(view).empty());
    view.resize(600, 200);
    view.show();
    view.OnActivateView(true);
    EXPECT_EQ(Texts(view), (std::vector<std::string>{"first", "second"}));
    Add("third");
    EXPECT_EQ(Texts(view).back(), "third");
}

TEST_F(RconConsoleViewTest, NewLinesScrollOnlyWithTheCursorAtTheEnd) {
    // A cache that drops nothing here: the log keeps what the cache keeps.
    ASSERT_TRUE(CRegistrySettings::WriteDword("Settings", "RconCache", 1000));
    auto view = Shown();
    for (int i = 0; i < 100; ++i) Add("line " + std::to_string(i));
    CLogCtrl& log = *view->Log();
    ASSERT_TRUE(log.IsCursorAtEnd());
    const int followed = log.State().TopLine();
    EXPECT_GT(followed, 0);

    log.SetCursorPosition({0, 10});
    ASSERT_FALSE(log.IsCursorAtEnd());
    const int held = log.State().TopLine();
    for (int i = 0; i < 20; ++i) Add("more " + std::to_string(i));
    EXPECT_EQ(log.State().TopLine(), held);

    log.SetAutoScroll(true);
    const int before = log.State().TopLine();
    for (int i = 0; i < 20; ++i) Add("end " + std::to_string(i));
    EXPECT_GT(log.State().TopLine(), before);
}

// The log holds the lines of what the cache holds, as a rebuild would show
// them: those of the lines the cache dropped go from its top.
TEST_F(RconConsoleViewTest, TheLogKeepsNoMoreThanTheCache) {
    ASSERT_TRUE(CRegistrySettings::WriteDword("Settings", "RconCache", 10));
    auto view = Shown();
    for (int i = 0; i < 30; ++i) {
        Add("reply " + std::to_string(i) + "\nsecond\nthird");
        Add("");  // hidden without "E"
    }
    const CCrystalTextWndBuffer& buffer = view->Log()->Buffer();
    EXPECT_EQ(buffer.GetLineCount(), 5 * 3 + 1);
    const std::vector<std::string> appended = Texts(*view);
    ASSERT_FALSE(appended.empty());
    EXPECT_EQ(appended.front(), "reply 25");
    view->Rebuild();
    EXPECT_EQ(Texts(*view), appended);
}

// A peer's flood of prints: line feeds cost the log a line or two each, and
// a line of the cache past the bounds ends with the program's note.
TEST_F(RconConsoleViewTest, APrintCostsTheLogAFewLinesAndABoundedText) {
    auto view = Shown();
    for (int i = 0; i < 150; ++i) Add(std::string(6000, '\n'));
    const CCrystalTextWndBuffer& buffer = view->Log()->Buffer();
    EXPECT_LE(buffer.GetLineCount(), 2 * int(CServerRconData::kDefaultCacheLimit + 1) + 1);

    std::string lines;
    for (int i = 0; i < 3000; ++i) lines += "line " + std::to_string(i) + "\n";
    Add(lines);
    const int last = buffer.GetLineCount() - 2;
    EXPECT_EQ(buffer.GetLineText(last - 1).substr(9), "line 999");
    const std::string note(buffer.GetLineText(last).substr(9));
    const size_t cut = lines.size() - lines.find("line 1000");
    EXPECT_EQ(note, "QVOX: " + std::to_string(cut) + " more bytes of the line above are not shown.");
    ColorRef text = 0, back = 0;
    buffer.GetLineColors(last, text, back);
    EXPECT_EQ(text, MakeColorRef(255, 0, 0)) << "drawn as the program's notes are";
}

// A long command in the history leaves the page as narrow as it was.
TEST_F(RconConsoleViewTest, ALongCommandInTheHistoryLeavesThePageItsWidth) {
    const int narrow = CRconConsoleView(console).minimumSizeHint().width();
    ConsoleHistory::Save({std::string(130, 'w'), "status"});
    CRconConsoleView view(console);
    ASSERT_EQ(view.CommandBox()->count(), 2);
    EXPECT_EQ(view.minimumSizeHint().width(), narrow);
    EXPECT_LT(view.sizeHint().width(), 640);
}

TEST_F(RconConsoleViewTest, HistoryKeepsSentCommandsFirstAndDeleteRemovesOne) {
    {
        auto view = Shown();
        for (const char* text : {"status", "map oa_dm2 now", "MAP OA_DM2"}) {
            view->CommandBox()->setEditText(text);
            QTest::keyClick(view->CommandBox()->lineEdit(), Qt::Key_Return);
        }
        EXPECT_EQ(sent, (std::vector<std::string>{"status", "map oa_dm2 now", "MAP OA_DM2"}));
        view->CommandBox()->setEditText("ma");
        QTest::keyClick(view->CommandBox()->lineEdit(), Qt::Key_Tab);
        EXPECT_EQ(sent, (std::vector<std::string>{"status", "map oa_dm2 now", "MAP OA_DM2", "ma\t"}));
    }
    auto view = Shown();
    QComboBox* box = view->CommandBox();
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), "MAP OA_DM2");
    EXPECT_EQ(box->itemText(1), "status");

    box->showPopup();
    box->view()->setCurrentIndex(box->model()->index(0, 0));
    QTest::keyClick(box->view(), Qt::Key_Delete);
    EXPECT_EQ(box->count(), 1);
    EXPECT_EQ(box->itemText(0), "status");
    box->hidePopup();
}

// Another copy of the program shares the history: a command sent goes onto
// the history stored now, and a delete takes out only its own item.
TEST_F(RconConsoleViewTest, HistoryKeepsWhatAnotherCopyStoredMeanwhile) {
    auto view = Shown();
    ConsoleHistory::Save({"theirs", "status"});
    view->CommandBox()->setEditText("mine");
    QTest::keyClick(view->CommandBox()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(ConsoleHistory::Load(), (std::vector<std::string>{"mine", "theirs", "status"}));
    QComboBox* box = view->CommandBox();
    ASSERT_EQ(box->count(), 3);
    ConsoleHistory::Save({"mine", "theirs", "status", "later"});
    box->showPopup();
    box->view()->setCurrentIndex(box->model()->index(1, 0));
    QTest::keyClick(box->view(), Qt::Key_Delete);
    box->hidePopup();
    EXPECT_EQ(ConsoleHistory::Load(), (std::vector<std::string>{"mine", "status", "later"}));
}

TEST_F(RconConsoleViewTest, OptionButtonsToggleTheirSettingAndRebuild) {
    auto view = Shown();
    Add("");
    EXPECT_TRUE(Texts(*view).empty());
    QToolButton* empty = view->OptionButton(32822);
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->isChecked());
    EXPECT_EQ(empty->toolTip(), "Show Empty Lines");
    empty->click();
    EXPECT_EQ(CRegistrySettings::ReadDword("Settings", "RconShowEmptyLines", 0), 1u);
    EXPECT_TRUE(empty->isChecked());
    // The rebuild shows the empty line now (time prefix only).
    EXPECT_EQ(view->Log()->Buffer().GetLineText(0).substr(8), " ");
}

// The part of image in the logical rectangle area.
QImage Part(const QImage& image, const QRect& area) {
    const qreal ratio = image.devicePixelRatio();
    return image.copy(QRect((QPointF(area.topLeft()) * ratio).toPoint(), (QSizeF(area.size()) * ratio).toSize()));
}

TEST_F(RconConsoleViewTest, LineColoursReadableInBothPalettes) {
    const QColor white(255, 255, 255), darkGrey(64, 64, 64), red(255, 0, 0), black(0, 0, 0);
    const QColor lightBlue(192, 192, 255), lightYellow(255, 255, 192);
    Add("status", RLK_STATUS, kStateWaiting, 0);
    Add("Unknown command \"x\"", RLK_NOTE);
    CServerLogLine log(context.Now(), RLK_LOG, "L 01/02/2006 - 10:11:12: World triggered \"Round_Start\"",
                       kStateNone, 0);
    log.event = std::make_unique<CLogEvent>();
    log.event->kind = LOGEVENT_WORLD_TRIGGERED;
    log.event->flags = kEventFromLogStream;
    console.GetCurrentServer().State().Rcon().AddLine(log, false);
    Add("sv_hostname: Test", RLK_REPLY, kStateNone, 1);
    // Pixels are counted: a font of our own, whatever "Courier" is here.
    CRegistrySettings::WriteString("View", "ConsoleFont", "\"DejaVu Sans Mono\" -13");

    // A dark palette whose base is the command lines' own grey, near enough.
    QPalette greyBase = testsupport::DarkPalette();
    greyBase.setColor(QPalette::Base, QColor(0x3D, 0x3D, 0x3D));
    const struct {
        const char* name;
        QPalette colours;
    } palettes[] = {{"light", testsupport::LightPalette()},
                    {"dark", testsupport::DarkPalette()},
                    {"dark-grey-base", greyBase},
                    {"grey", testsupport::GreyPalette()}};
    for (const auto& [name, colours] : palettes) {
        SCOPED_TRACE(name);
        testsupport::ScopedPalette palette(colours);
        auto view = Shown();
        QApplication::processEvents();
        const QImage image = testsupport::Grab(view.get());
        testsupport::SaveImage(image, name);

        // The command line: white on dark grey, a band apart from the base.
        const ColorRef base = ToColorRef(colours.color(QPalette::Base));
        const ColorRef band = colorlist::ApartFrom(ToColorRef(darkGrey), base, 0xFFFFFF);
        EXPECT_GE(colorlist::ColorDistance(band, base), colorlist::kApartDistance);
        EXPECT_GE(colorlist::ContrastRatio(band, 0xFFFFFF), colorlist::kReadableContrast);
        const QRect command = testsupport::ColorBounds(image, ToQColor(band), 4);
        ASSERT_FALSE(command.isEmpty());
        EXPECT_GT(command.width(), view->width() / 2) << "the whole line is marked";
        EXPECT_GT(testsupport::CountColor(Part(image, command), white, 40), 10);
        // The note in red, moved on any base as far as it needs, lighter or darker.
        const ColorRef note = colorlist::ReadableOn(ToColorRef(red), base);
        EXPECT_GE(colorlist::ContrastRatio(note, base), colorlist::kReadableContrast);
        EXPECT_GT(testsupport::CountColor(image, ToQColor(note), 12), 10);
        EXPECT_EQ(testsupport::CountColor(image, red, 12), 0) << "no pure red falls short on this base";
        // Dark text on the fixed light backgrounds.
        for (const QColor& back : {lightBlue, lightYellow}) {
            const QRect area = testsupport::ColorBounds(image, back, 4);
            ASSERT_FALSE(area.isEmpty()) << back.name().toStdString();
            EXPECT_GT(testsupport::CountColor(Part(image, area), black, 60), 10) << back.name().toStdString();
            EXPECT_EQ(testsupport::CountColor(Part(image, area), white, 30), 0) << back.name().toStdString();
        }
    }
}

}  // namespace
