// The details view's lines and layout without widgets, on a controller with
// its lists and a manual clock.
#include "views/DetailsText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "config/games/GameDef.h"
#include "foundation/text/TextConvert.h"
#include "engine/controller/ControllerTestSupport.h"
#include "model/ServerChange.h"
#include "ui/IconIds.h"
#include "ui/list/ReadableColor.h"
#include "views/DetailsLayout.h"

namespace {

using controllertest::ControllerFixture;
using linkmarkup::Segment;

// ColorRef keeps red in its lowest byte, as the 0x0000FF used for red below shows. The grey text
// and face here read the same in either byte order.
constexpr DetailsColors kColors{0x000000, 0xF0F0F0};
// Fading blends text and button face in equal parts: in each channel (0x00 + 0xF0) / 2 = 0x78.
constexpr ColorRef kFadedDefault = 0x787878;  // window text and button face 1:1

std::string Plain(const DetailsLine& line) { return linkmarkup::PlainText(line.segments); }
// A server's text as the details draw it.
std::string Isle(const std::string& text) { return IsolatedText(text); }

// Each test changes the controller's current server, calls Build and checks the returned lines.
// The content is a snapshot, so a later change shows only after another Build.
class DetailsTextTest : public ControllerFixture {
protected:
    DetailsTextTest() {
        addOns_ = {{AddOnType::Plugin, "amx", "AMX Mod X", nullptr, nullptr, nullptr, nullptr, "https://amx.test/"},
                   {AddOnType::None, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};
        // The game definition gets a bare pointer without a length, so the row of type None closes
        // the table. addOns_ must not grow or be replaced while the definition points into it.
        games.defs[GameKind::HL].AddOns = addOns_.data();
    }

    // A current Half-Life server that answered just now.
    CServerEntry& MakeCurrent(const std::string& name, const std::string& password = {}) {
        // The local entry goes into the list and is then made current. Tests get the controller's
        // own entry back, not this local one, so what they change afterwards is what Build reads.
        CServerEntry e = Answering("10.0.0.1", 27015, GameKind::HL);
        e.password = password;
        CServerState& s = e.State();
        s.info.name = name;
        s.info.map = "de_dust";
        s.info.players = 3;
        s.info.maxPlayers = 16;
        s.limits.time = context.Now();
        s.locationShort = "DE";
        controller.GetCurrentServerList().AddServer(e);
        controller.SetCurrentServer(e, kServerChangeAll, nullptr);
        return controller.GetCurrentServer();
    }
    DetailsContent Build(const DetailsText::Fits& fits = {}) { return DetailsText::Build(controller, kColors, fits); }

    std::vector<AddOnDef> addOns_;
};

TEST_F(DetailsTextTest, OldInformationAndOldLimitsFadeTheirLines) {
    // Ages are in milliseconds before now; faded names the lines expected to fade, and the loop
    // requires every other line not to.
    struct Case {
        int infoAge;
        int limitsAge;
        std::vector<int> faded;
    };
    // The two ages work independently: old information fades seven lines, old limits three others.
    // Heading, ping and last connected are in neither set and must stay unfaded in every case.
    const Case cases[] = {
        {0, 0, {}},
        {11000, 0, {kLineLocation, kLineGame, kLinePlayers, kLineMap, kLineFriendlyFire, kLineVersion, kLineAddOns}},
        {0, 11000, {kLineLimits, kLineAntiCheat, kLineRanking}},
        {10000, 10000, {}},  // exactly 10 s is not old yet
    };
    for (const Case& c : cases) {
        CServerEntry& entry = MakeCurrent("Fading");
        // Gives the last connected line a text, as it stays empty for a server never joined.
        entry.lastConnected = context.Now();
        entry.State().infoTime = context.Now() - c.infoAge;
        entry.State().limits.time = context.Now() - c.limitsAge;
        const DetailsContent content = Build();
        for (int line = 0; line < kDetailsLineCount; ++line) {
            const bool expected = std::find(c.faded.begin(), c.faded.end(), line) != c.faded.end();
            const DetailsLine& l = content.lines[size_t(line)];
            EXPECT_EQ(l.faded, expected) << "info " << c.infoAge << " limits " << c.limitsAge << " line " << line;
            // The players line can have a colour of its own, which the next test covers, so here
            // only its faded flag is compared.
            if (expected && line != kLinePlayers) {
                EXPECT_EQ(l.color, kFadedDefault) << line;
            }
        }
    }
}

TEST_F(DetailsTextTest, FadedColouredLinesMixTheirOwnColour) {
    // MakeCurrent allows 16 players, so 16 present leave no slot free; information 20 s old is
    // past the 10 s limit.
    CServerEntry& entry = MakeCurrent("Full");
    entry.State().info.players = 16;  // no slot free: red
    entry.State().infoTime = context.Now() - 20000;
    const DetailsContent content = Build();
    // The red, darkened to be read on the button face, then faded.
    const ColorRef red = colorlist::ReadableOn(0x0000FF, kColors.buttonFace);
    // If the red were already readable on this face, the next check could not tell whether the
    // darkening had been done at all.
    EXPECT_NE(red, 0x0000FFu);
    // The order matters: the colour is made readable first and the result is blended 1:1 with the
    // face.
    EXPECT_EQ(content.lines[kLinePlayers].color, BlendColor(red, kColors.buttonFace, 1, 1));
}

TEST_F(DetailsTextTest, WithoutAValidEntryOnlyTheHeadingCountsTheSelection) {
    CServerList& list = controller.GetCurrentServerList();
    for (int i = 1; i <= 3; ++i) {
        CServerEntry e = Answering(("10.0.1." + std::to_string(i)).c_str(), 27015, GameKind::HL);
        e.selected = 1;
        list.AddServer(e);
    }
    // With no current server, Build has only the list's selection to report.
    controller.ClearCurrentServer(nullptr);
    DetailsContent content = Build();
    EXPECT_EQ(Plain(content.lines[kLineHeading]), "3 servers selected");
    for (int line = 1; line < kDetailsLineCount; ++line) EXPECT_TRUE(content.lines[size_t(line)].segments.empty());
    EXPECT_EQ(content.keyIcon, kIconKeyGray);
    EXPECT_TRUE(content.flagCode.empty());

    // One selected entry is not counted: the heading stays empty, where three gave "3 servers
    // selected".
    list.SetAllSelected(false);
    (*list.begin())->selected = 1;
    content = Build();
    EXPECT_TRUE(content.lines[kLineHeading].segments.empty());
}

TEST_F(DetailsTextTest, MapColourFollowsItsStatusAndTheNextMapFollows) {
    // The last argument is the map's status: 2 gives yellow, 0 red and 1 the default colour.
    EXPECT_EQ(DetailsText::MapSegments("de_dust", "", 2),
              (std::vector<Segment>{{Isle("de_dust"), linkmarkup::kYellow, {}}}));
    EXPECT_EQ(DetailsText::MapSegments("de_dust", "", 0), (std::vector<Segment>{{Isle("de_dust"), linkmarkup::kRed, {}}}));
    // The next map gets a segment of its own in the default colour, so the current map's colour
    // never runs into it.
    EXPECT_EQ(DetailsText::MapSegments("de_dust", "cs_office", 1),
              (std::vector<Segment>{{Isle("de_dust"), linkmarkup::kDefault, {}},
                                    {" (" + Isle("cs_office") + " next)", linkmarkup::kDefault, {}}}));

    // A map name that is a path is never looked for: missing.
    CServerEntry& entry = MakeCurrent("Maps");
    entry.State().info.map = "../de_dust";
    entry.State().info.nextMap = "[color=blue]x[/color]";
    // The path is red like a map with status 0, and the colour tags in the next map's name stay
    // plain text within its segment.
    const DetailsContent content = Build();
    EXPECT_EQ(content.lines[kLineMap].segments,
              (std::vector<Segment>{{Isle("../de_dust"), linkmarkup::kRed, {}},
                                    {" (" + Isle("[color=blue]x[/color]") + " next)", linkmarkup::kDefault, {}}}));
}

TEST_F(DetailsTextTest, LastConnectedInLocalTime) {
    const char* oldTz = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    CServerEntry& entry = MakeCurrent("Joined");
    EXPECT_TRUE(Build().lines[kLineLastConnected].segments.empty());  // never joined
    // 2006-12-31 23:59:59 UTC in milliseconds since 1601.
    entry.lastConnected = CTimeMs(1167609599LL * 1000 + 11644473600000LL);
    // 11644473600000 ms lie between 1601 and 1970. The time is one second before the new year, so
    // a wrong zone offset or rounding up would change the day or the year as well.
    EXPECT_EQ(Plain(Build().lines[kLineLastConnected]), "31 Dec 06   23:59:59");
    // saved is empty both for an unset and for an empty TZ; only the pointer tells them apart.
    if (oldTz) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    // The zone belongs to the whole process, so it must be put back for later tests. The checks
    // above are EXPECT, not ASSERT, so a failed one still gets here.
    tzset();
}

TEST_F(DetailsTextTest, ServerTextsNeverBecomeMarkupOrLinks) {
    // The name and the version both carry link markup; only the location has a real link, through
    // its own field.
    CServerEntry& entry = MakeCurrent("[url=file:///etc/passwd]x[/url]");
    entry.State().info.version = "[url=http://evil.test]1.0[/url]";
    entry.State().locationLong = "Germany";
    entry.State().locationLink = "https://where.test/de";
    const DetailsContent content = Build();
    EXPECT_EQ(content.lines[kLineHeading].segments,
              (std::vector<Segment>{{Isle("[url=file:///etc/passwd]x[/url]"), linkmarkup::kDefault, {}}}));
    for (int line = 0; line < kDetailsLineCount; ++line) {
        // Sends each line through the markup and back, as text that only looks harmless in its
        // segments could still turn into a link there.
        const linkmarkup::Parsed parsed = linkmarkup::FromSegments(content.lines[size_t(line)].segments);
        if (line == kLineLocation) {
            // ASSERT, since links[0] is read next.
            ASSERT_EQ(parsed.links.size(), 1u);
            EXPECT_EQ(parsed.links[0].address, u"https://where.test/de");
            EXPECT_EQ(parsed.text, u"Germany");
        } else {
            EXPECT_TRUE(parsed.links.empty()) << line;
        }
    }
    // The tags are kept letter by letter, not stripped.
    EXPECT_NE(Plain(content.lines[kLineVersion]).find("[url=http://evil.test]1.0[/url]"), std::string::npos);
    // The flag comes from the short location that MakeCurrent set, while the line shows the long
    // one.
    EXPECT_EQ(content.flagCode, "DE");
}

TEST_F(DetailsTextTest, KeyPictureFollowsPasswordAndStoredPassword) {
    struct Case {
        bool serverPassword;
        const char* stored;
        uintptr_t icon;
    };
    // The stored password counts only if the server asks for one: then it decides between the
    // green and the plain key. Without a server password the key is gray either way.
    for (const Case& c : {Case{true, "secret", kIconGreenKey}, Case{true, "", kIconKey}, Case{false, "", kIconKeyGray},
                          Case{false, "secret", kIconKeyGray}}) {
        CServerEntry& entry = MakeCurrent("Key", c.stored);
        entry.State().info.password = c.serverPassword;
        EXPECT_EQ(Build().keyIcon, c.icon) << c.serverPassword << c.stored;
    }
}

TEST_F(DetailsTextTest, AddOnsShowLongNamesOnlyWhenTheyFit) {
    CServerEntry& entry = MakeCurrent("AddOns");
    // "amx" is in the fixture's table, which supplies its long name and link. "evil" is not, so it
    // keeps the name and link it came with.
    entry.State().info.addOns.push_back({0, "amx", "1.8", ""});
    entry.State().info.addOns.push_back({0, "evil", "", "[url=x]"});
    std::string measured;
    // The callback gets the whole line as plain text, separators included, and its answer picks
    // long or short names for the line as a whole.
    const auto fits = [&](int line, const std::string& plain) {
        EXPECT_EQ(line, kLineAddOns);
        measured = plain;
        return plain.size() < 40;
    };
    DetailsContent content = Build(fits);
    EXPECT_EQ(measured, Isle("AMX Mod X 1.8") + ", " + Isle("evil"));
    EXPECT_EQ(content.lines[kLineAddOns].segments,
              (std::vector<Segment>{
                  {Isle("AMX Mod X 1.8"), 0, "https://amx.test/"}, {", ", 0, {}}, {Isle("evil"), 0, "[url=x]"}}));
    // Too narrow: the short names, with their links.
    content = Build([](int, const std::string&) { return false; });
    // The short form still has the version: "amx 1.8" instead of "AMX Mod X 1.8".
    EXPECT_EQ(Plain(content.lines[kLineAddOns]), Isle("amx 1.8") + ", " + Isle("evil"));
    EXPECT_TRUE(content.lines[kLineAntiCheat].segments.empty());
}

TEST(DetailsLayout, LinesGraphAndPicturesFollowTheMetrics) {
    const int L = 80;
    const DetailsPlacement shown = DetailsLayout::Place(300, 0, L, false);
    // Rectangles are x, y, width, height. A margin of 4 on both sides leaves 300 - 8 = 292.
    EXPECT_EQ(shown.values[kLineHeading], (DetailsRect{4, 4, 292, 24}));
    EXPECT_TRUE(shown.graphShown);
    // The graph starts at 4 + 24 + 4 = 32, and the first line below it at 32 + 36 + 4 = 72.
    EXPECT_EQ(shown.graph, (DetailsRect{4, 32, 292, 36}));
    EXPECT_EQ(shown.captions[kLinePing], (DetailsRect{4, 72, L, 18}));
    // Values start 10 after the captions, 4 + 80 + 10 = 94, and end at the right margin: 300 - 4 -
    // 94 = 202.
    EXPECT_EQ(shown.values[kLinePing], (DetailsRect{94, 72, 202, 18}));
    EXPECT_EQ(shown.captions[kLineLocation].y, 90);
    EXPECT_EQ(shown.flag, (DetailsRect{94, 90, 21, 14}));
    // The flag takes 21 plus a gap of 3.
    EXPECT_EQ(shown.values[kLineLocation].x, 94 + 24);
    // 90 + 18 for the line + 4 for the gap.
    EXPECT_EQ(shown.captions[kLineGame].y, 112);  // the location's gap
    EXPECT_EQ(shown.key, (DetailsRect{94, 130, 16, 16}));
    // The key is 16 wide with a gap of 4, so the players' text moves right by 20.
    EXPECT_EQ(shown.values[kLinePlayers].x, 94 + 20);
    // The content needs the measured width; its height ends 4 below the last line.
    EXPECT_EQ(shown.width, L + 34 + 24 + 4);
    EXPECT_EQ(shown.height, shown.values[kLineLastConnected].y + 18 + 4);

    const DetailsPlacement hidden = DetailsLayout::Place(300, 0, L, true);
    EXPECT_FALSE(hidden.graphShown);
    EXPECT_EQ(hidden.captions[kLinePing].y, 4 + 24 + 4);  // right under the heading's gap
    // 36 for the graph and 4 for the gap below it.
    EXPECT_EQ(hidden.height, shown.height - 40);

    // Narrower than the content: as wide as measured; scrolled: moved up.
    const DetailsPlacement narrow = DetailsLayout::Place(50, 30, L, false);
    // The measured width is 80 + 34 + 24 + 4 = 142, more than the 50 given, so the heading is 142
    // - 8 = 134 wide. Scrolling by 30 puts it at 4 - 30 = -26.
    EXPECT_EQ(narrow.values[kLineHeading], (DetailsRect{4, -26, L + 34 + 24 - 4, 24}));
}

}  // namespace
