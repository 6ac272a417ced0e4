/*
 * Tests the way from a console dump on disk to the answer sent to the game. A dump is picked from
 * a folder, loaded and split into lines, parsed into a request with players and a mode, and
 * answered from the player database. The first three tests take these steps apart; the last runs
 * them together through CGameReturn, with a UDP listener in the place of the game. The mode
 * matters for the database: a lookup leaves it unchanged, while an add request also stores the
 * names it read.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "launch/Condump.h"
#include "launch/GameReturn.h"
#include "platform/PollEventLoop.h"
#include "rcon/playerdb/WONIDDatabase.h"
#include "support/LocalUdp.h"
#include "support/TestSupport.h"

namespace {

std::filesystem::path Fixture(const char* name) {
    return testsupport::SourceDir() / "tests" / "launch" / "fixtures" / name;
}

// A dump that can't be loaded is reported under its name and then goes on as an empty list, so the
// caller fails at its own check instead of reading an empty optional.
StringList FixtureLines(const char* name) {
    std::optional<StringList> lines = LoadCondump(Fixture(name));
    EXPECT_TRUE(lines.has_value()) << name;
    return lines.value_or(StringList{});
}

using Players = std::vector<std::pair<std::string, std::string>>;  // name, unique id

Players PlayersOf(const CondumpRequest& request) {
    Players players;
    for (const CondumpPlayer& p : request.players) players.emplace_back(p.name, p.uniqueId);
    return players;
}

}  // namespace

TEST(CondumpTest, StatusOutputIsReadBackFromTheEndOfTheDump) {
    const struct {
        const char* file;
        bool answered;
        bool addMode;
        Players players;
    } cases[] = {
        {"condump_three.txt", true, false,
         {{"Alice", "STEAM_0:1:1234"}, {"Bob the Builder", "STEAM_0:0:999"}, {"Carol", "1234567"}}},
        // A name wrapped over two console lines; a line after the users line.
        {"condump_wrapped_add.txt", true, true,
         {{"A very long player name that the console wrapped over the end of its line", "STEAM_0:1:1234"},
          {"Newcomer", "STEAM_0:1:777"}}},
        {"condump_own_status.txt", false, false, {}},  // the user's own "status"
        {"condump_typed_after.txt", false, false, {}},  // a command typed after the output
    };
    for (const auto& c : cases) {
        const std::optional<CondumpRequest> request = ReadCondumpRequest(FixtureLines(c.file));
        ASSERT_EQ(request.has_value(), c.answered) << c.file;
        if (!request) continue;
        EXPECT_EQ(request->addMode, c.addMode) << c.file;
        EXPECT_EQ(PlayersOf(*request), c.players) << c.file;
    }

    // A header further up than two lines per player is not this output's.
    StringList lines = FixtureLines("condump_three.txt");
    // The four rows go in before the last line. Together with the rows of the three players that
    // makes at least seven, more than the six that two lines for each player allow.
    lines.insert(lines.end() - 1, 4, "# 9 \"x\" 1 STEAM_0:0:1 0 00:01 1 0");
    EXPECT_FALSE(ReadCondumpRequest(lines).has_value());
    // More than four lines after the users line: not found.
    lines = FixtureLines("condump_three.txt");
    for (int i = 0; i < 5; ++i) lines.push_back("noise");
    EXPECT_FALSE(ReadCondumpRequest(lines).has_value());
    EXPECT_FALSE(ReadCondumpRequest({}).has_value());
}

// The wrapped name belongs to an id already known as Al and then Alice, so the answer gives the
// known names, newest first, with type and comment. Newcomer is unknown while the answer is made
// and is left out of it, yet is in the database afterwards.
TEST(CondumpTest, AnswerListsKnownPlayersAndAddsNamesOnlyAfterwards) {
    CWONIDDatabase database;
    database.AddName(CGlobalPlayerID::Parse("STEAM_0:1:1234"), "Al", false, false);
    database.AddName(CGlobalPlayerID::Parse("STEAM_0:1:1234"), "Alice", false, false);
    database.SetType(CGlobalPlayerID::Parse("STEAM_0:1:1234"), WONID_TYPE_FRIEND)->comment = "plays fair";

    const std::optional<CondumpRequest> add = ReadCondumpRequest(FixtureLines("condump_wrapped_add.txt"));
    ASSERT_TRUE(add.has_value());
    EXPECT_EQ(AnswerCondumpRequest(*add, database),
              "QVOX WONID Database:\n"
              "A very long player name that the console wrapped over the end of its line: (Friend) Alice, Al plays fair");
    const CWONIDEntry* added = database.Find(CGlobalPlayerID::Parse("STEAM_0:1:777"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->type, WONID_TYPE_AUTO_ADDED);
    EXPECT_EQ(added->names, std::vector<std::string>{"Newcomer"});
    EXPECT_EQ(database.Find(CGlobalPlayerID::Parse("STEAM_0:1:1234"))->names.size(), 3u) << "names kept";

    CWONIDDatabase empty;
    const std::optional<CondumpRequest> lookup = ReadCondumpRequest(FixtureLines("condump_three.txt"));
    ASSERT_TRUE(lookup.has_value());
    EXPECT_EQ(AnswerCondumpRequest(*lookup, empty), "QVOX WONID Database:");
    EXPECT_EQ(empty.Size(), 0u) << "a lookup adds nothing";
}

TEST(CondumpTest, OnlyTheNewestRegularDumpIsReadAndLongLinesAreCut) {
    testsupport::TempDir dir;
    const auto write = [&](const char* name, const std::string& text, int ageSeconds) {
        std::ofstream(dir / name) << text;
        std::filesystem::last_write_time(dir / name,
                                         std::filesystem::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
    };
    EXPECT_FALSE(FindNewestCondump(dir.path()).has_value());
    EXPECT_FALSE(FindNewestCondump(dir.path() / "missing").has_value());
    write("condump001.txt", "old", 100);
    write("CONDUMP002.TXT", "new", 50);
    // This is the newest regular file, so nothing but its name keeps it from being picked.
    write("other.txt", "newest but not a dump", 0);
    // The link has a dump's name and leads to the newest text; if links were followed, it would
    // win over CONDUMP002.TXT.
    std::filesystem::create_symlink(dir / "other.txt", dir / "condump003.txt");
    // Opening a FIFO for reading normally blocks until a writer comes, so a loader that did this
    // would hang the test.
    ASSERT_EQ(mkfifo((dir / "condump004.txt").c_str(), 0600), 0);
    EXPECT_EQ(FindNewestCondump(dir.path()), dir / "CONDUMP002.TXT");
    EXPECT_FALSE(LoadCondump(dir / "condump003.txt").has_value()) << "a link is not followed";
    EXPECT_FALSE(LoadCondump(dir / "condump004.txt").has_value()) << "a FIFO is not waited on";

    // The carriage return goes with its line break, the rest of the long line is dropped and
    // doesn't become a line of its own, and the last line needs no line break.
    const StringList lines = SplitCondumpLines("a\r\n" + std::string(5000, 'x') + "\nlast");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "a");
    EXPECT_EQ(lines[1].size(), kMaxCondumpLine);
    EXPECT_EQ(lines[2], "last");
}

// A query that must stay silent is checked through the next datagram: an answer too many would
// arrive first and fail the following comparison, so no wait for silence is needed.
TEST(CondumpTest, QueryAnswersEachNewDumpOnceToTheLocalGame) {
    testsupport::TempDir dir;
    platform::PollEventLoop loop;
    platform::ManualClock clock;
    CWONIDDatabase database;
    database.AddName(CGlobalPlayerID::Parse("1234567"), "Carol", false, false);
    testsupport::UdpListener game;
    testsupport::UdpQuerySender sender;
    GameReturnContext context{loop, clock};
    context.database = &database;
    context.gameConsolePort = game.Port();
    // The lambda refers to sender and the context points to the database; both are declared before
    // returns and so outlive it.
    context.sendConsoleMessage = [&](const CEndpoint& to, std::string_view text) { sender.SendConsoleMessage(to, text); };
    CGameReturn returns(std::move(context));
    const std::string modDir = (dir.path() / "").string();

    returns.InGameWONIDQuery(modDir);  // no dump yet
    std::filesystem::copy_file(Fixture("condump_three.txt"), dir / "condump000.txt");
    returns.InGameWONIDQuery(modDir);
    EXPECT_EQ(game.Receive(5000), std::string("\xFF\xFF\xFF\xFFlQVOX WONID Database:\nCarol: (None) Carol "));
    returns.InGameWONIDQuery(modDir);
    // The same name written again later in the run is not read again either.
    std::filesystem::remove(dir / "condump000.txt");
    std::filesystem::copy_file(Fixture("condump_three.txt"), dir / "condump000.txt");
    returns.InGameWONIDQuery(modDir);
    // A new dump is: its answer is the next datagram.
    std::filesystem::copy_file(Fixture("condump_wrapped_add.txt"), dir / "condump001.txt");
    // Ten seconds ahead makes this dump clearly the newer one; two copies made in quick succession
    // could otherwise carry the same time.
    std::filesystem::last_write_time(dir / "condump001.txt", std::filesystem::file_time_type::clock::now() +
                                                                 std::chrono::seconds(10));
    returns.InGameWONIDQuery(modDir);
    // Neither id of this dump is in the database, so the heading stands alone.
    EXPECT_EQ(game.Receive(5000), std::string("\xFF\xFF\xFF\xFFlQVOX WONID Database:"));
}
