/*
 * Exercises the readers and writers for server lists in other programs' formats: SSLF text,
 * favsvrs.dat and serverbrowser.vdf. Most tests feed text straight to a reader, which fills a
 * CServerList and returns an error text that is empty on success, and the export tests read their
 * own output back. The last two go through CServerList instead, with a CForeignListFormats plugged
 * into its services, once from disk and once over HTTP. Host names are kept as pending entries,
 * and a failing resolver stands in wherever they occur in an otherwise valid list.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "config/games/GameDef.h"
#include "model/ForeignLists.h"
#include "model/ServerState.h"
#include "foundation/http/DownloadThread.h"
#include "support/ConsoleCapture.h"
#include "support/FakeUserInterface.h"
#include "support/HostAddress.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

namespace {

// These numbers serve both as the kind given to SetGameKind and as the index into GameTable::defs,
// so they must agree with the game table.
constexpr int kHl = 1;
constexpr int kHlWon = 34;
constexpr const char* kHeader = "SSLF - Shared Server List Format - Version 1.01\r\n";

// Answers kIpNone for whatever name it is given, so a test that installs it does not depend on the
// network.
uint32_t FailLookup(std::string_view) { return kIpNone; }

using testsupport::Host;

// A list with its own registry, so what an import shows came from the text.
struct Lists {
    // The order of these members matters: each one from context on is built from the one before
    // it, and C++ initialises them in declaration order and destroys them in reverse.
    platform::ManualClock clock;
    core::ServerModelContext context{clock};
    CServerStateRegistry registry{context};
    ServerListServices services{registry};
    CServerList list{services};

    // Appends a server and returns the entry stored in the list, so callers can set its password
    // or comment afterwards. It takes the last entry as the new one, so each call on a list needs
    // an address and port not used there before.
    CServerEntry& Add(const char* dotted, uint16_t port, int kind, const char* name, uint16_t queryPort = 0) {
        list.AddServer(CServerEntry(registry, Host(dotted, port), queryPort, CServerUserData()));
        CServerEntry& e = list.At(list.Size() - 1);
        e.State().SetGameKind(kind);
        e.State().info.name = name;
        return e;
    }
};

// ------------------------------------------------------------------- SSLF

TEST(ForeignLists, SslfErrorsStopTheReaderAndKeepEarlierServers) {
    const std::string h = kHeader;
    struct Case {
        std::string text;
        std::string error;
        size_t servers;
    } cases[] = {
        {"", "", 0},
        {h, "", 0},
        {"SSLF - Shared Server List Format - Version 1.00", "", 0},
        {"SSLF - Shared Server List Format - Version 1.001\n", "Invalid Header", 0},
        {"SSLF - Shared Server List Format - Versio 1.01\n", "Invalid Header", 0},
        {"SSLF - Shared Server List Format - Version 1.02\n", "Invalid Version", 0},
        {h + " #not a comment\n", "Syntax error (line 2)!", 0},
        {h + "#c\n// c\n   \n\nServer=HL 10.0.0.1:27015 \"\" a\nname=x\n", "Unknown key 'name' (line 7)!", 1},
        {h + "Name=a b\n", "Invalid parameter count for 'Name' key (line 2)!", 0},
        {h + "Name=\n", "Invalid parameter count for 'Name' key (line 2)!", 0},
        {h + "Server=HL 10.0.0.1:27015 \"\"\n", "Invalid parameter count for 'Server' key (line 2)!", 0},
        {h + "Server=HL 10.0.0.1:27015 \"\" a b\n", "Invalid parameter count for 'Server' key (line 2)!", 0},
        {h + "Server=HL 10.0.0.1 \"\" a\n", "Invalid address parameter (line 2)!", 0},
        {h + "Server=HL 10.0.0.1:27015 \"\" a\r\nServer=HL :1 x y\r\n", "Invalid address parameter (line 3)!", 1},
        {h + "Server =HL 10.0.0.1:27015 \"\" a\n", "Unknown key 'Server ' (line 2)!", 0},
    };
    // A fresh list for each case makes the server count come from that text alone: servers read
    // before the faulty line remain, and nothing after it is added.
    for (const Case& c : cases) {
        Lists l;
        EXPECT_EQ(ReadSSLF(l.list, c.text), c.error) << c.text;
        EXPECT_EQ(l.list.Size(), c.servers) << c.text;
    }
}

TEST(ForeignLists, SslfReadsServersWithGamePasswordAndName) {
    Lists l;
    const std::string text = std::string(kHeader) +
                             "Name=\"My list\"\n"
                             "Server=HL 10.0.0.1:27015:27016 secret \"Big server\"\n"
                             "Server=NoSuchGame 10.0.0.2:27960 \"\" plain\n"
                             "Server=Q3 unresolved.example:27960 \"\" \"Named host\"\n"
                             "Server=Q3 \"no\\\"such:27960\" \"\" \"Never a host name\"\n";
    // Must be in place before the read, and it stays active until the end of the test, so the
    // export below runs under it too.
    ScopedHostResolver noLookups(FailLookup);
    ASSERT_EQ(ReadSSLF(l.list, text), "");
    EXPECT_EQ(l.list.displayName, "My list");
    // The text has four Server lines, but the last one names a host containing a quote character.
    // That line is dropped without an error, which leaves three entries.
    ASSERT_EQ(l.list.Size(), 3u);
    const CServerEntry& a = l.list.At(0);
    // The third number in the file's address is the query port, and it appears here because of the
    // flags passed.
    EXPECT_EQ(a.GetAddressText(true, true), "10.0.0.1:27015:27016");
    EXPECT_EQ(a.password, "secret");
    // A non-empty password in the file also marks the entry for saving, while the empty one of the
    // next server leaves the mark at 0.
    EXPECT_EQ(a.passwordSave, 1);
    EXPECT_EQ(a.State().GetGameKind(), kHl);
    EXPECT_EQ(a.State().info.name, "Big server");
    const CServerEntry& b = l.list.At(1);
    EXPECT_EQ(b.State().GetGameKind(), 0);  // unknown game kept
    EXPECT_EQ(b.passwordSave, 0);
    // A host name waits for the resolver with what the file said; nothing was
    // looked up, and an export writes it back.
    const CServerEntry& c = l.list.At(2);
    EXPECT_TRUE(IsPendingLookup(c));
    EXPECT_EQ(c.Address().host, "unresolved.example");
    EXPECT_EQ(c.State().info.name, "Named host");
    EXPECT_EQ(c.State().GetGameKind(), FindGameDef("Q3"));
    // The line above would also hold if the game were unknown and both sides were 0, so this check
    // makes it meaningful.
    EXPECT_NE(c.State().GetGameKind(), 0);
    // Three entries but two registered states: the entry that waits for its address adds nothing
    // to the registry.
    EXPECT_EQ(l.registry.Size(), 2u);
    EXPECT_NE(ExportSSLF(l.list).find("\r\nServer=Q3 unresolved.example:27960 \"\" \"Named host\"\r\n"),
              std::string::npos);
}

TEST(ForeignLists, SslfExportReadsBackWithQuotesAndEscapes) {
    Lists out;
    out.list.displayName = "Say \"hi\" \\ list";
    CServerEntry& a = out.Add("10.0.0.1", 27015, kHl, "say \"hi\" \\ server", 27016);
    a.password = "p w";
    a.passwordSave = 1;
    CServerEntry& b = out.Add("10.0.0.2", 27960, 0, "plain");
    b.password = "unsaved";  // not marked for saving

    const std::string text = ExportSSLF(out.list);
    // The header has 47 characters plus CR and LF, and the blank line and comment sign add four
    // more, giving 53.
    EXPECT_EQ(text.substr(0, 53), std::string(kHeader) + "\r\n//");
    EXPECT_NE(text.find("\r\nName=\"Say \\\"hi\\\" \\\\ list\"\r\n\r\n"), std::string::npos) << text;
    // Text with blanks is quoted, and quotes and backslashes inside it get a backslash in front. A
    // single word such as "plain" below is written bare.
    EXPECT_NE(text.find("\r\nServer=HL 10.0.0.1:27015:27016 \"p w\" \"say \\\"hi\\\" \\\\ server\"\r\n"),
              std::string::npos)
        << text;
    // Kind 0 is written as a question mark, and a password not marked for saving as an empty pair
    // of quotes. The pair cannot be left out, because the reader demands exactly four parameters.
    EXPECT_NE(text.find("\r\nServer=? 10.0.0.2:27960 \"\" plain\r\n"), std::string::npos) << text;

    Lists in;
    ASSERT_EQ(ReadSSLF(in.list, text), "");
    EXPECT_EQ(in.list.displayName, out.list.displayName);
    ASSERT_EQ(in.list.Size(), 2u);
    EXPECT_EQ(in.list.At(0).State().info.name, "say \"hi\" \\ server");
    EXPECT_EQ(in.list.At(0).password, "p w");
    EXPECT_EQ(in.list.At(0).QueryPort(), 27016);
    EXPECT_EQ(in.list.At(1).password, "");

    // With false as the second argument even a password marked for saving is left empty, while the
    // address and the other fields are still written.
    const std::string withoutPasswords = ExportSSLF(out.list, false);
    EXPECT_EQ(withoutPasswords.find("p w"), std::string::npos);
    EXPECT_NE(withoutPasswords.find("Server=HL 10.0.0.1:27015:27016 \"\" "), std::string::npos);
}

// ------------------------------------------------------------ favsvrs.dat

// One server of each Half-Life kind with rules and a player, as written.
constexpr const char* kFavsvrs =
    "{\r\n"
    "\t\"server\"\r\n\t{\r\n"
    "\t\t\"address\" \"10.0.0.1\"\r\n"
    "\t\t\"port\" \"27015\"\r\n"
    "\t\t\"name\" \"say \\\"hi\\\"\\\\\"\r\n"
    "\t\t\"map\" \"crossfire\"\r\n"
    "\t\t\"game\" \"Half-Life\"\r\n"
    "\t\t\"dir\" \"tfc\"\r\n"
    "\t\t\"url\" \"\"\r\n"
    "\t\t\"dl\" \"\"\r\n"
    "\t\t\"maxplayers\" \"16\"\r\n"
    "\t\t\"currentplayers\" \"1\"\r\n"
    "\t\t\"favorite\" \"0\"\r\n"
    "\t\t\"ipx\" \"0\"\r\n"
    "\t\t\"version\" \"0\"\r\n"
    "\t\t\"size\" \"0\"\r\n"
    "\t\t\"password\" \"1\"\r\n"
    "\t\t\"secure\" \"1\"\r\n"
    "\t\t\"svside\" \"1\"\r\n"
    "\t\t\"cldll\" \"0\"\r\n"
    "\t\t\"lan\" \"0\"\r\n"
    "\t\t\"svping\" \"0.000000\"\r\n"
    "\t\t\"noresponse\" \"0\"\r\n"
    "\t\t\"packetloss\" \"0.000000\"\r\n"
    "\t\t\"status\" \"8\"\r\n"
    "\t\t\"filtered\" \"0\"\r\n"
    "\t\t\"fullmax\" \"64\"\r\n"
    "\t\t\"hlversion\" \"1.1.0.8\"\r\n"
    "\t\t\"proxy\" \"0\"\r\n"
    "\t\t\"proxytarget\" \"0\"\r\n"
    "\t\t\"proxyaddress\" \"\"\r\n"
    "\t\t\t\"rules\"\r\n\t\t\t{\r\n"
    "\t\t\t\"mp_timelimit\" \"30\"\r\n"
    "\t\t\t}\r\n"
    "\t\t\tplayers 64\r\n\t\t\t{\r\n"
    "\t\t\t\tplayer 00\r\n\t\t\t\t{\r\n"
    "\t\t\t\t\t\"name\" \"Gordon F\"\r\n"
    "\t\t\t\t\t\"id\" \"1\"\r\n"
    "\t\t\t\t\t\"colors\" \"0\"\r\n"
    "\t\t\t\t\t\"frags\" \"7\"\r\n"
    "\t\t\t\t\t\"time\" \"60\"\r\n"
    "\t\t\t\t}\r\n"
    "\t\t\t}\r\n"
    "\t}\r\n"
    "}\r\n";

TEST(ForeignLists, FavouritesExportWritesTheTemplateAndReadsBack) {
    // The mod folder comes from the game records of both Half-Life kinds.
    ScopedGameTable scope;
    // Ownership of the table passes to CommitGameTable, so the records have to be filled in before
    // that call.
    auto table = std::make_unique<GameTable>();
    table->defs[kHl].NoModGameDir = "valve";
    table->defs[kHlWon].NoModGameDir = "valve";
    CommitGameTable(std::move(table));
    Lists out;
    // The exporter leaves out servers that are not Half-Life. This one comes first in the list,
    // yet the expected text holds just the second server.
    out.Add("10.0.0.9", 27960, 0, "not Half-Life");
    CServerEntry& e = out.Add("10.0.0.1", 27015, kHlWon, "say \"hi\"\\");
    CServerState& s = e.State();
    s.info.map = "crossfire";
    s.info.description = "Half-Life";
    s.info.gameDir = "tfc";
    s.info.maxPlayers = 16;
    s.info.players = 1;
    s.info.password = 1;
    // The "secure" line of the file comes from the info rules and not from a field of info, and
    // the import puts it back in the same place.
    s.infoRules.Add("secure", "1");
    s.rules.Add("mp_timelimit", "30");
    s.rulesTime = CTimeMs(5);
    // The 3 given here does not reach the file: the player is written with id 1, and the import
    // below gives it number 1.
    s.players.Add(NewPlayer(3, "Gordon F", 7, 60));
    s.playersTime = CTimeMs(5);
    EXPECT_EQ(ExportFavsvrs(out.list), kFavsvrs);

    Lists in;
    ASSERT_EQ(ReadFavsvrsDat(in.list, kFavsvrs), "");
    ASSERT_EQ(in.list.Size(), 1u);
    const CServerState& r = in.list.At(0).State();
    EXPECT_EQ(in.list.At(0).GetAddressText(false, true), "10.0.0.1:27015");
    // The server was exported as kHlWon but comes back as kHl, because the import assigns this
    // kind to what it reads.
    EXPECT_EQ(r.GetGameKind(), kHl);
    EXPECT_EQ(r.info.name, "say \"hi\"\\");
    EXPECT_EQ(r.info.map, "crossfire");
    EXPECT_EQ(r.info.description, "Half-Life");
    EXPECT_EQ(r.info.gameDir, "tfc");
    EXPECT_EQ(r.info.maxPlayers, 16);
    EXPECT_EQ(r.info.players, 1);
    EXPECT_EQ(r.info.password, 1);
    EXPECT_EQ(r.infoRules.GetStringOr("secure", ""), "1");
    EXPECT_EQ(r.rules, (CRuleList{{"mp_timelimit", "30"}}));
    ASSERT_EQ(r.players.size(), 1u);
    EXPECT_EQ(r.players[0].name, "Gordon F");
    EXPECT_EQ(r.players[0].number, 1);
    EXPECT_EQ(r.players[0].frags, 7);
    EXPECT_EQ(r.players[0].time, 60u);
    // The file has no query time for the server's info, yet the import leaves a non-zero one.
    EXPECT_EQ(r.infoTime.Value(), 1u);

    // The import's kind is Half-Life through Steam: saved back, it stays.
    EXPECT_EQ(ExportFavsvrs(in.list), kFavsvrs);
    // Without a Half-Life server the export is still a well-formed file, just an outer pair of
    // braces with nothing inside.
    Lists none;
    none.Add("10.0.0.9", 27960, 0, "x");
    EXPECT_EQ(ExportFavsvrs(none.list), "{\r\n}\r\n");
}

TEST(ForeignLists, FavouritesErrors) {
    const std::string server = "{\nserver\n{\n\"address\" \"10.0.0.1\"\n\"port\" \"27015\"\n";
    struct Case {
        std::string text;
        std::string error;
        size_t servers;
    } cases[] = {
        {"", "", 0},
        {"server\n", "'{' expected", 0},
        {"{\nserver\nname x\n", "'{' expected", 0},
        {"{\nbogus\n}\n", "Parser error at line 2", 0},
        {server + "}\n", "File incomplete", 1},
        {server + "\"players\" \"32\"\n", "Unknown server key 'players'", 0},
        {server + "\"bogus\" \"1\"\n", "Unknown server key 'bogus'", 0},
        {server + "a b c\n", "Parser error at line 6", 0},
        {server + "players 64\n{\nplayer 00\n{\n\"skin\" \"x\"\n", "Unknown player key 'skin'", 0},
        {server + "players 64\n{\nbogus\n", "Parser error at line 8", 0},
        {server + "rules\n{\none\n", "Parser error at line 8", 0},
        {server + "}\nserver\n{\n\"address\" \"10.0.0.2\"\n}\n}\n", "", 1},  // no port: skipped
        {server + "\"dir\" \"valve\"\n\"svos\" \"l\"\n}\n}\n{\n}\n", "", 1},
    };
    // A server enters the list when its block closes. An error inside the block therefore leaves 0
    // servers, while a file that breaks off just after the closing brace reports "File incomplete"
    // but keeps 1.
    for (const Case& c : cases) {
        Lists l;
        EXPECT_EQ(ReadFavsvrsDat(l.list, c.text), c.error) << c.text;
        EXPECT_EQ(l.list.Size(), c.servers) << c.text;
        // The last case has the folder "valve", which the reader turns into an empty gameDir. The
        // other cases that keep a server give no folder at all.
        if (l.list.Size() != 0) {
            EXPECT_EQ(l.list.At(0).State().info.gameDir, "");
        }
    }
}

// ------------------------------------------------------ serverbrowser.vdf

TEST(ForeignLists, ServerBrowserVdfFavourites) {
    // Four favourites: one complete, one with only an address, one whose address has no port, and
    // one with a host name.
    const char* text =
        "\"Filters\"\n{\n"
        "\t\"favorites\"\n\t{\n"
        "\t\t\"1\"\n\t\t{\n"
        "\t\t\t\"address\" \"10.0.0.1:27015\"\n\t\t\t\"name\" \"First\"\n\t\t\t\"gamedir\" \"cstrike\"\n"
        "\t\t\t\"Players\" \"5\"\n\t\t\t\"maxplayers\" \"20\"\n\t\t\t\"map\" \"de_dust\"\n"
        "\t\t}\n"
        "\t\t\"2\"\n\t\t{\n\t\t\t\"address\" \"10.0.0.2:27016\"\n\t\t}\n"
        "\t\t\"3\"\n\t\t{\n\t\t\t\"address\" \"10.0.0.3\"\n\t\t}\n"
        "\t\t\"4\"\n\t\t{\n\t\t\t\"address\" \"vdf.example:27017\"\n\t\t\t\"name\" \"Waiting\"\n\t\t}\n"
        "\t}\n}\n";
    Lists l;
    // The reader prints what it parses, so the capture must start before the read for the
    // "de_dust" check to find anything.
    testsupport::ConsoleCapture console;
    ScopedHostResolver noLookups(FailLookup);
    ASSERT_EQ(ReadServerBrowserVdf(l.list, text), "");
    // The favourite without a port is skipped without an error, so the host name "4" lands at
    // index 2.
    ASSERT_EQ(l.list.Size(), 3u);
    const CServerState& a = l.list.At(0).State();
    EXPECT_EQ(a.GetGameKind(), kHl);
    EXPECT_EQ(a.info.name, "First");
    EXPECT_EQ(a.info.gameDir, "cstrike");
    EXPECT_EQ(a.info.map, "de_dust");
    EXPECT_EQ(a.info.players, 5);
    EXPECT_EQ(a.info.maxPlayers, 20);
    EXPECT_EQ(l.list.At(1).State().info.name, "undef");  // no "name"
    const CServerEntry& waiting = l.list.At(2);  // a host name holds its favourite's data
    EXPECT_TRUE(IsPendingLookup(waiting));
    EXPECT_EQ(waiting.State().info.name, "Waiting");
    EXPECT_EQ(waiting.State().GetGameKind(), kHl);
    EXPECT_TRUE(console.Contains("de_dust"));

    // The group name is accepted with a small or a capital F. Both spellings have nine letters, so
    // the rest of the text stays as it was.
    std::string upper = text;
    upper.replace(upper.find("favorites"), 9, "Favorites");
    Lists u;
    EXPECT_EQ(ReadServerBrowserVdf(u.list, upper), "");
    EXPECT_EQ(u.list.Size(), 3u);

    // One list can serve both failing reads because neither may add a server, and the size check
    // at the end covers the two together.
    Lists bad;
    EXPECT_EQ(ReadServerBrowserVdf(bad.list, "\"Filters\"\n{\n\"history\"\n{\n}\n}\n"), "Can't find key Filters -> Favorites");
    EXPECT_EQ(ReadServerBrowserVdf(bad.list, "\"Filters\"\n{\n"), "Invalid file format");
    EXPECT_EQ(bad.list.Size(), 0u);
}

// --------------------------------------------------------------- the port

TEST(ForeignLists, ListLoadAndSaveGoThroughTheFormats) {
    testsupport::TempDir dir;
    Lists l;
    CForeignListFormats formats;
    // The list reaches the formats through this pointer, so the object has to outlive the Load and
    // Save calls below.
    l.services.foreign = &formats;
    l.services.workDir = dir.path();
    testsupport::WriteFile(dir / "in.txt", std::string(kHeader) + "Name=Web\nServer=HL 10.0.0.1:27015 pw x\n");
    // The name is relative and is found through workDir, which is why the file was written into
    // the same directory.
    l.list.loadFile = "in.txt";
    l.list.loadType = CServerList::kSSLF;
    ASSERT_EQ(l.list.Load(), "");
    ASSERT_EQ(l.list.Size(), 1u);
    l.list.saveFile = "out.txt";
    l.list.saveType = CServerList::kSSLF;
    // The import has marked "pw" for saving, so the empty password in the saved file is due to
    // this switch and not to the entry.
    formats.sslfPasswords = false;
    ASSERT_TRUE(l.list.Save());
    const std::string saved = testsupport::ReadFile(dir / "out.txt");
    EXPECT_NE(saved.find("Server=HL 10.0.0.1:27015 \"\" x\r\n"), std::string::npos) << saved;
}

TEST(ForeignLists, WebListRefreshesFromSslfOverHttp) {
    // Keeps the HTTP client from sending the loopback request to a proxy set in the environment.
    // Both spellings are set because clients differ in which one they read, and the final 1
    // overwrites an existing value.
    setenv("no_proxy", "127.0.0.1", 1);
    setenv("NO_PROXY", "127.0.0.1", 1);
    testsupport::TempDir served;
    testsupport::WriteFile(served / "list.sslf", std::string(kHeader) +
                                                     "Name=Web\r\n"
                                                     "Server=HL 10.0.0.1:1 \"\" One\r\n"
                                                     "Server=HL 10.0.0.1:2 \"\" Two\r\n"
                                                     "Server=HL later.example:3 \"\" Three\r\n");
    testsupport::PythonPeer peer("http_peer.py", {served.path().string()});
    // Without a port there is no server to download from, so the test stops here instead of
    // building a useless URL.
    ASSERT_NE(peer.Port(), 0);
    ScopedHostResolver noLookups(FailLookup);
    Lists l;
    CForeignListFormats formats;
    CDownloadThread download;
    testsupport::FakeUserInterface ui;
    l.services.foreign = &formats;
    l.services.webDownload = &download;
    l.services.ui = &ui;
    l.list.listType = CServerList::kWebList;
    l.list.webUrl = "http://127.0.0.1:" + std::to_string(peer.Port()) + "/static/list.sslf";
    // The list starts with one server that the web list also contains and one that it lacks, each
    // with a user comment, to show what a refresh keeps and what it removes.
    l.Add("10.0.0.1", 2, kHl, "old name").comment = "my note";
    l.Add("10.0.0.1", 9, kHl, "gone").comment = "dropped";

    ASSERT_TRUE(download.StartDownload(l.list.webUrl));
    // Polls once per millisecond until the download thread stops. The limit of 10000 rounds, about
    // ten seconds or somewhat more, keeps a stuck transfer from hanging the test.
    for (int i = 0; i < 10000 && download.IsRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A thread that is no longer running may also have failed, so success is checked separately
    // before the list uses the result.
    ASSERT_TRUE(download.IsFinished());
    int progress = 0;
    // Takes the finished download from the services and reads its text as a server list, so it has
    // to come after the wait.
    l.list.UpdateWebList(progress);
    ASSERT_EQ(l.list.Size(), 3u) << (ui.statusTexts.empty() ? "" : ui.statusTexts.back());
    // Ports 1 and 2 share one IP address, so the lookup needs the port as well to find the right
    // entry.
    const int two = l.list.FindServerIndex(Host("10.0.0.1", 2).endpoint.ip, 2);
    ASSERT_GE(two, 0);
    EXPECT_EQ(l.list.At(size_t(two)).comment, "my note");  // the user's data stays
    // The name comes from the downloaded text and replaces "old name", although the comment on the
    // same entry survives.
    EXPECT_EQ(l.list.At(size_t(two)).State().info.name, "Two");
    EXPECT_EQ(l.list.FindServerIndex(Host("10.0.0.1", 9).endpoint.ip, 9), -1);
    int pending = 0;
    // Only later.example is still waiting for its address. The two numeric addresses are complete
    // as soon as they are read.
    for (const auto& e : l.list) pending += IsPendingLookup(*e) ? 1 : 0;
    EXPECT_EQ(pending, 1);
    download.CancelDownload();
}

}  // namespace
