// The RCON section's mIRC bot page: why no bot can start, which controls
// are enabled, the bots of the current server, the stored options reaching
// a new bot, and the page as drawn.
// The model's headers come before Qt's, whose "slots" would swallow a member.
#include "launch/BotWindowFixture.h"
#include "views/RconMIRCView.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTabBar>

#include "foundation/text/StringEx.h"
#include "launch/bot/MIRCBot.h"
#include "model/ServerState.h"
#include "support/TestSupport.h"
#include "support/UiTestSupport.h"
#include "ui/ControlIds.h"
#include "views/ManualEventLoop.h"
#include "views/ViewTable.h"

namespace {

// Looks expected wording up by string id, through the translation call itself, so a check on a
// reason names the string and not its text.
QString Text(unsigned id) { return QString::fromStdString(CStringEx::LoadTranslated(id)); }

std::vector<std::string> Items(const QComboBox* box) {
    std::vector<std::string> items;
    for (int i = 0; i < box->count(); ++i) items.push_back(box->itemText(i).toStdString());
    return items;
}

// Each test gets a fresh fixture, so servers, bots and settings don't leak between tests. The
// usual order is to set up the server, the stored settings and the existing bots first, then call
// View(), then change something and read the controls back.
class RconMIRCViewTest : public testsupport::BotWindowFixture {
protected:
    std::unique_ptr<CRconMIRCView> View() {
        // The page works on the fixture's own controller and bot list, so a test can change either
        // one directly and see the page follow. The settings folder is the one under which the
        // skin test creates BotSkins.
        auto view = std::make_unique<CRconMIRCView>(CRconMIRCView::Services{controller, bots, settings.Dir(), {}});
        view->resize(640, 260);
        return view;
    }
    // Chooses the first connection and types the channel, as the user would.
    static void ChooseConnectionAndChannel(CRconMIRCView& view, const char* channel) {
        // A failed ASSERT leaves only this helper; the calling test runs on with no connection
        // chosen.
        ASSERT_GT(view.ConnectionBox()->count(), 0);
        view.ConnectionBox()->setCurrentIndex(0);
        // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the
        // signal is raised by hand.
        emit view.ConnectionBox()->activated(0);
        view.ChannelBox()->setEditText(QString::fromUtf8(channel));
        // Typing is only imitated by setting the edit text, so the page is told explicitly to work
        // out its state again and to take over the options. Afterwards the channel is also in the
        // stored settings, which StoredOptionsReachTheNextBot reads back.
        view.RefreshState();
        view.ApplyOptions();
    }

    // Declared in the derived class, so it is built after the fixture's controller, whose source
    // it takes, and destroyed before it. A view local to a test is gone before either.
    CMIRCBotList bots{Context(), controller.serverListSource};
};

TEST_F(RconMIRCViewTest, AQuakeServerCannotHaveABotWhateverIsChosen) {
    Server("baseq3", 27960, "Quake", GameKind::Q3);
    auto view = View();
    ChooseConnectionAndChannel(*view, "#clan");
    EXPECT_EQ(view->ConnectionBox()->currentText(), QStringLiteral("Net - me on irc.example"));
    // Only the first reason is pinned down; others may follow it. The ASSERT guards the read of
    // entry 0.
    ASSERT_GE(view->StateBox()->count(), 1);
    EXPECT_EQ(view->StateBox()->itemText(0), Text(61302));
    EXPECT_EQ(view->StateBox()->currentIndex(), 0);
    EXPECT_FALSE(view->StartStopButton()->isEnabled());
    EXPECT_EQ(view->StartStopButton()->text(), QStringLiteral("Start mIRC Bot"));
    EXPECT_FALSE(view->CheckBox(CRconMIRCView::kIdShowChat)->isEnabled());
}

TEST_F(RconMIRCViewTest, TheLogMustHaveComeWithinTheRoundTimeAndChatFollowsTheRule) {
    CServerState& state = Server("cstrike", 27015, "Arena");
    auto view = View();
    ChooseConnectionAndChannel(*view, "#clan");
    QCheckBox* chat = view->CheckBox(CRconMIRCView::kIdShowChat);
    QCheckBox* teamChat = view->CheckBox(CRconMIRCView::kIdShowTeamChat);
    // mp_roundtime counts minutes: "3" is 180 s, so a log 120 s old passes and one 240 s old does
    // not. With the rule absent or "0" the limit lies between 329 s and 331 s, so zero must act
    // like a missing rule and not as a limit of no time at all.
    const struct {
        const char* roundTime;  // null: no such rule
        int64_t logAgeMs;
        bool startable;
    } cases[] = {
        {"3", 120'000, true}, {"3", 240'000, false}, {nullptr, 329'000, true},
        {nullptr, 331'000, false}, {"0", 329'000, true}, {"0", 331'000, false},
    };
    for (const auto& c : cases) {
        // Without this the "3" of an earlier row would still be present in the rows that test a
        // missing rule.
        state.rules.clear();
        if (c.roundTime) state.rules.Add("mp_roundtime", c.roundTime);
        state.Rcon().lastLogTime = clock.NowMs1601() - c.logAgeMs;
        // The state was changed behind the page's back; firing the source is what makes it look
        // again.
        controller.rconDataSource.Fire(nullptr, 0, 0);
        const std::string where = std::string(c.roundTime ? c.roundTime : "absent") + " " + std::to_string(c.logAgeMs);
        EXPECT_EQ(view->StartStopButton()->isEnabled(), c.startable) << where;
        if (c.startable)
            EXPECT_EQ(view->StateBox()->count(), 0) << where;
        else
            EXPECT_EQ(Items(view->StateBox()), std::vector<std::string>{CStringEx::LoadTranslated(61305)}) << where;
        EXPECT_EQ(chat->isEnabled(), c.startable) << where;
    }

    state.rules.clear();
    // A log time of now keeps the bot startable, so mp_logmessages alone can account for the
    // disabled chat boxes.
    state.Rcon().lastLogTime = clock.NowMs1601();
    state.rules.Add("mp_logmessages", "0");
    controller.serverSource.Fire(nullptr, kServerChangeRules, 0);
    EXPECT_TRUE(view->StartStopButton()->isEnabled());
    EXPECT_FALSE(chat->isEnabled());
    EXPECT_FALSE(teamChat->isEnabled());
    state.rules.clear();
    controller.serverSource.Fire(nullptr, kServerChangeRules, 0);
    EXPECT_TRUE(chat->isEnabled());
    EXPECT_TRUE(teamChat->isEnabled());
}

TEST_F(RconMIRCViewTest, TwoBotsOfTheServerAreNumberedAndShownWithTheirOptions) {
    CServerState& state = Server("cstrike", 27015, "Arena");
    // The same options object is changed for the second bot below; the first must still show
    // "#clan" afterwards.
    bots.AddBot(&state, CMIRCWindow(1), options);
    options.channel = "#second";
    options.showEfficiency = true;
    options.maxNameLength = 20;
    bots.AddBot(&state, CMIRCWindow(2), options);
    auto view = View();
    EXPECT_EQ(Items(view->BotNumberBox()), (std::vector<std::string>{"1", "2", "New Bot"}));
    EXPECT_EQ(view->Bot(), bots.GetAt(0));
    EXPECT_EQ(view->ChannelBox()->currentText(), QStringLiteral("#clan"));

    view->BotNumberBox()->setCurrentIndex(1);
    emit view->BotNumberBox()->activated(1);
    EXPECT_EQ(view->Bot(), bots.GetAt(1));
    EXPECT_EQ(view->ChannelBox()->currentText(), QStringLiteral("#second"));
    EXPECT_TRUE(view->CheckBox(CRconMIRCView::kIdShowEfficiency)->isChecked());
    EXPECT_EQ(view->NameLengthBox()->currentText(), QStringLiteral("20"));
    // The second bot was added with CMIRCWindow(2), which the box shows at index 1.
    EXPECT_EQ(view->ConnectionBox()->currentIndex(), 1);
    // Connection and channel are locked while a running bot is shown; the channel opens again once
    // the bot is stopped.
    EXPECT_FALSE(view->ConnectionBox()->isEnabled());
    EXPECT_FALSE(view->ChannelBox()->isEnabled());
    EXPECT_EQ(view->StartStopButton()->text(), QStringLiteral("Stop mIRC Bot"));
    EXPECT_TRUE(view->StartStopButton()->isEnabled());
    // For a running bot the box lists its states instead of the reasons against starting. The
    // paused entry's index equals BOTSTATE_PAUSED, so the order of the entries matters.
    EXPECT_EQ(view->StateBox()->count(), 5);
    EXPECT_EQ(view->StateBox()->currentText(), QStringLiteral("Running"));

    // A state chosen in the box reaches the bot; the box follows.
    view->ChooseState(BOTSTATE_PAUSED);
    EXPECT_TRUE(bots.GetAt(1)->IsPaused());
    EXPECT_EQ(view->StateBox()->currentIndex(), BOTSTATE_PAUSED);

    // Stopping it shows "New Bot" (the number it had is gone).
    view->StartOrStop();
    EXPECT_EQ(bots.GetCount(), 1u);
    EXPECT_EQ(Items(view->BotNumberBox()), (std::vector<std::string>{"1", "New Bot"}));
    EXPECT_EQ(view->BotNumberBox()->currentIndex(), 1);
    EXPECT_EQ(view->Bot(), nullptr);
    EXPECT_TRUE(view->ChannelBox()->isEnabled());

    // Another current server shows its first bot, or "New Bot".
    Server("cstrike", 27016, "Other");
    // The remaining bot belongs to port 27015, so it must not be listed for port 27016.
    EXPECT_EQ(Items(view->BotNumberBox()), std::vector<std::string>{"New Bot"});
    controller.SetCurrentServer(CServerEntry(registry, testsupport::Host("127.0.0.1", 27015), 0, CServerUserData()),
                                kServerChangeAll, nullptr);
    EXPECT_EQ(view->Bot(), bots.GetAt(0));
}

TEST_F(RconMIRCViewTest, StoredOptionsReachTheNextBot) {
    Server("cstrike", 27015, "Arena");
    // A stored 11 is shown as 16, and the bot started below must get 16 too, not the raw value.
    CRegistrySettings::WriteDword("Settings", "MIRCMaxNameLen", 11);
    CRegistrySettings::WriteString("Settings", "MIRCSkin", "clan");
    std::filesystem::create_directories(settings.Dir() / "BotSkins");
    // An empty file is enough for the skin to be listed, under its name without the extension. It
    // has to exist before the page is built.
    testsupport::WriteFile(settings.Dir() / "BotSkins" / "clan.cfg", "");
    auto view = View();
    EXPECT_EQ(view->NameLengthBox()->currentText(), QStringLiteral("16"));
    EXPECT_EQ(Items(view->SkinBox()), (std::vector<std::string>{"Default (English)", "clan"}));
    EXPECT_EQ(view->SkinBox()->currentText(), QStringLiteral("clan"));
    EXPECT_EQ(view->Options().skin, "clan");

    view->SkinBox()->setCurrentIndex(0);
    emit view->SkinBox()->activated(0);
    // The setting keeps the entry's displayed text, while the bot started below gets an empty skin
    // name for the same choice.
    EXPECT_EQ(CRegistrySettings::ReadString("Settings", "MIRCSkin"), "Default (English)");
    ChooseConnectionAndChannel(*view, "#clan");
    EXPECT_EQ(CRegistrySettings::ReadString("Settings", "MIRCChannel"), "#clan");
    // click() does nothing on a disabled button, so this stops the test before a misleading bot
    // count.
    ASSERT_TRUE(view->StartStopButton()->isEnabled());
    view->StartStopButton()->click();
    ASSERT_EQ(bots.GetCount(), 1u);
    const MIRCBotOptions& started = bots.GetAt(0)->GetOptions();
    EXPECT_EQ(started.maxNameLength, 16);
    EXPECT_EQ(started.skin, "");
    EXPECT_EQ(started.channel, "#clan");
    EXPECT_EQ(view->Bot(), bots.GetAt(0));

    // A change of a shown bot's option reaches it at once.
    view->CheckBox(CRconMIRCView::kIdShowFrags)->click();
    // The click toggles the box, so false here also means the option was on before.
    EXPECT_FALSE(bots.GetAt(0)->GetOptions().showFrags);
}

TEST_F(RconMIRCViewTest, LooksTidyInLightAndDark) {
    CServerState& state = Server("cstrike", 27015, "Arena");
    bots.AddBot(&state, CMIRCWindow(1), options);
    auto view = View();
    view->show();
    for (const bool dark : {false, true}) {
        const QPalette palette = dark ? testsupport::DarkPalette() : testsupport::LightPalette();
        testsupport::ScopedPalette scoped(palette);
        view->repaint();
        const QImage image = testsupport::Grab(view.get());
        testsupport::SaveImage(image, dark ? "dark" : "light");
        // At 640 by 260 and one device pixel per unit, the background must cover more than 55466
        // pixels.
        EXPECT_GT(testsupport::CountColor(image, palette.color(QPalette::Window)), image.width() * image.height() / 3);
        EXPECT_GT(testsupport::CountColor(image, palette.color(QPalette::WindowText), 40), 50);
    }
    // Every control fits in the page.
    for (QWidget* control : std::initializer_list<QWidget*>{view->StateBox(), view->SkinBox(), view->StartStopButton()})
        EXPECT_TRUE(view->rect().contains(QRect(control->mapTo(view.get(), QPoint()), control->size())));
    // 640 is the width View() gives the page.
    EXPECT_LE(view->minimumSizeHint().width(), 640);
}

TEST_F(RconMIRCViewTest, TheRconSectionPlacesItAsItsBotTab) {
    Server("cstrike", 27015, "Arena");
    // The loop, the timer source and the counter are declared before the widget, so they outlive
    // it; the context holds only pointers and a reference to them.
    viewtest::ManualEventLoop loop;
    CEventSource timer100{kEventTimer100};
    CViewContext context;
    context.controller = &controller;
    context.ui = &ui;
    context.loop = &loop;
    context.timer100 = &timer100;
    context.bots = &bots;
    int opened = 0;
    context.showIrcConnections = [&opened](QWidget*) { ++opened; };
    const ViewTableRow* row = FindViewRow(views::kRconSectionView);
    ASSERT_NE(row, nullptr);
    std::unique_ptr<QWidget> widget(row->factory(*row, context, nullptr));
    auto* section = qobject_cast<CRconSectionView*>(widget.get());
    ASSERT_NE(section, nullptr);
    ASSERT_EQ(section->PageCount(), 7);
    EXPECT_EQ(section->TabBar()->tabText(5), QStringLiteral("mIRC Bot"));
    auto* page = qobject_cast<CRconMIRCView*>(section->Page(5));
    ASSERT_NE(page, nullptr);
    QPushButton* connections = nullptr;
    // The button is searched for by control id, which leaves its text free to be checked
    // separately.
    for (auto* button : page->findChildren<QPushButton*>())
        if (ControlId(button) == CRconMIRCView::kIdConnections) connections = button;
    ASSERT_NE(connections, nullptr);
    EXPECT_EQ(connections->text(), QStringLiteral("Connections..."));
    connections->click();
    EXPECT_EQ(opened, 0);  // another tab is shown: the page is disabled
    section->SetActiveView(5);
    // The same button now works because its page is the active one. A count of exactly one also
    // shows that the earlier click was dropped, not kept for later.
    connections->click();
    EXPECT_EQ(opened, 1);
}

}  // namespace
