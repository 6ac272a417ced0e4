/*
 * Drives CAllServerLists over a temporary folder: tests put native, foreign or damaged list files
 * there, call Init or LoadList, and compare the resulting lists, the messages in the fake user
 * interface and the bytes left on disk. The fixture's lists share one registry of server states,
 * so what one file says about an address can show up in another list. Several tests check saving
 * by loading the folder again with a second CAllServerLists. Name lookups are answered by hand and
 * their time limit runs on a manual clock, so a test decides when an answer comes, or that it
 * comes too late.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "model/AllServerLists.h"
#include "model/ForeignLists.h"
#include "model/ServerState.h"
#include "foundation/text/Str.h"
#include "foundation/text/Translator.h"
#include "platform/AtomicFile.h"
#include "platform/Secret.h"
#include "support/ConsoleCapture.h"
#include "support/FailingFlock.h"
#include "support/FakeUserInterface.h"
#include "support/HostAddress.h"
#include "support/IsolatedSettings.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

using testsupport::Host;

// Goes through Host so that the address has the same form as the endpoints it is compared with.
// The port is a filler and is dropped.
uint32_t Ip(const char* dotted) { return Host(dotted, 1).endpoint.ip; }

// Lookups the test answers by hand.
struct FakeLookup : IListHostLookup {
    // Holds a single callback, so a second Start before an answer would replace the first. The
    // names stay recorded in the order asked, which is what the tests compare.
    void Start(const std::string& name, std::function<void(uint32_t)> done) override {
        names.push_back(name);
        pending = std::move(done);
    }
    void Cancel() override {
        ++cancels;
        pending = nullptr;
    }
    void Answer(uint32_t ip) {
        // The callback is taken out before it runs, because it may start the next lookup and so
        // set pending again; clearing it afterwards would lose that one. A lookup must be pending,
        // as calling an empty std::function throws.
        auto done = std::move(pending);
        pending = nullptr;
        done(ip);
    }
    std::vector<std::string> names;
    std::function<void(uint32_t)> pending;
    int cancels = 0;
};

// Owns the folder, the registry and the lists under test. Some tests set callbacks in services
// after the lists were built and expect them to be used, so services is shared and not a snapshot.
class AllListsTest : public ::testing::Test {
protected:
    AllListsTest() {
        services.workDir = dir.path();
        services.ui = &ui;
    }
    // These sample files come from the source tree, so the tests need it at run time.
    static fs::path Generated(const char* name) { return testsupport::SourceDir() / "tests/model/list_files" / name; }
    // A native list file named name holding one server of the given port.
    void WriteList(const std::string& name, uint16_t port) {
        // Asks for the native format whatever the extension says, so "serverlist.dat" is written
        // as a native list too. The port serves as a mark: it tells a test later which of several
        // files was read.
        CServerList l(services);
        l.saveFile = name;
        l.saveType = CServerList::kNative;
        l.displayName = name;
        l.AddServer(CServerEntry(registry, Host("10.0.0.1", port), 0, CServerUserData()));
        ASSERT_TRUE(l.Save());
    }
    // copy_file throws when the target already exists, so a test cannot overwrite one of its own
    // files by accident.
    void Put(const char* generated, const std::string& as) { fs::copy_file(Generated(generated), dir / as); }

    // The declaration order carries the setup: the secret box needs the settings folder, the
    // registry needs the context, services needs the registry, and the lists need services, the
    // clock and the lookup. Destruction runs the other way, so the lists go first.
    testsupport::IsolatedSettings settings;
    platform::SecretBox box{settings.Dir() / "secret.key"};
    platform::ScopedSecretBox useBox{box};
    testsupport::TempDir dir;
    testsupport::FakeUserInterface ui;
    platform::ManualClock clock;
    core::ServerModelContext context{clock};
    CServerStateRegistry registry{context};
    ServerListServices services{registry};
    FakeLookup lookup;
    CAllServerLists all{services, clock, &lookup};
};

TEST_F(AllListsTest, EmptyFolderGivesTheCustomListSavedAtTheCurrentVersion) {
    // Has to exist before Init, or the line about loading would not be captured.
    testsupport::ConsoleCapture console;
    all.Init();
    // Index 0 is the custom list even when the folder holds nothing, and its absence on disk is no
    // error, so no message appears.
    ASSERT_EQ(all.GetSize(), 1);
    EXPECT_EQ(all.GetAt(0)->displayName, "Custom server list");
    EXPECT_EQ(all.GetAt(0)->Size(), 0u);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(console.Contains("Loading server lists ... "));
    all.SaveAll();
    EXPECT_TRUE(fs::exists(dir / "serverlist.sl28"));
}

// Ports 1 to 4 tell which file won. The custom list comes from .sl28 and not from .dat, and other
// comes from its backup because its main file is damaged.
TEST_F(AllListsTest, StartUpPicksTheNewestReadableFileOfEachBase) {
    WriteList("serverlist.sl28", 1);
    WriteList("serverlist.dat", 2);
    WriteList("other.sl28", 3);
    testsupport::WriteFile(dir / "other.sl28", "damaged");
    WriteList("other.sl28.backup", 4);
    Put("list.sl05", "abc.sl05");
    // Differs from its neighbours in case, yet the three belong to one base, and the .sl12 file is
    // the newest of them.
    Put("named.sl11", "ABC.sl11");
    Put("list.sl12", "abc.sl12");
    testsupport::WriteFile(dir / "broken.sl20", "damaged");
    all.Init();

    ASSERT_EQ(all.GetSize(), 3);  // broken is left out
    EXPECT_EQ(all.GetAt(0)->At(0).Address().endpoint.port, 1);
    EXPECT_TRUE(all.GetAt(0)->filesExist);
    // The order of the lists after the custom one is not taken for granted, so other is looked up,
    // here also ignoring case.
    int other = all.Find("OTHER.sl28");
    ASSERT_GE(other, 0);
    EXPECT_EQ(all.GetAt(other)->At(0).Address().endpoint.port, 4);
    EXPECT_EQ(all.GetAt(other)->saveFile, "other.sl28");
    // Lists 1 and 2 are other and abc in either order, so 3 minus one index gives the other: 3 - 1
    // = 2 and 3 - 2 = 1.
    const int abc = 3 - other;  // one base for ABC and abc, read from its newest file
    EXPECT_EQ(all.GetAt(abc)->loadFile, "abc.sl12");
    // Either spelling of the base is accepted for the new file name.
    EXPECT_TRUE(EqualsNoCase(all.GetAt(abc)->saveFile, "abc.sl28"));
    // The damaged file is said although its backup loaded, and neither is
    // written over.
    ASSERT_EQ(ui.messages.size(), 2u);
    // The messages may come in any order, so they are compared as a set, cut at the first colon to
    // leave the part with the file name.
    std::set<std::string> said;
    for (const auto& m : ui.messages) said.insert(m.text.substr(0, m.text.find(':')));
    // broken's message names the file that is there.
    EXPECT_EQ(said, (std::set<std::string>{"Cannot open file 'broken.sl20'", "Cannot open file 'other.sl28'"}));
    EXPECT_TRUE(all.GetAt(other)->keepFile);
    const std::string backup = testsupport::ReadFile(dir / "other.sl28.backup");
    // With keepFile set, saving must leave both the damaged file and the backup it was loaded from
    // byte for byte as they were.
    all.SaveAll();
    EXPECT_EQ(testsupport::ReadFile(dir / "other.sl28"), "damaged");
    EXPECT_EQ(testsupport::ReadFile(dir / "other.sl28.backup"), backup);
}

// A new file of the custom list would hide the older one it could not read
// from every later start.
TEST_F(AllListsTest, ACustomListWithOnlyAnUnreadableOlderFileSaysSoAndKeepsIt) {
    testsupport::WriteFile(dir / "serverlist.sl27", "damaged");
    // The second start shows that the first left no newer file behind. The messages are not
    // cleared in between, so the number of the start is also the number of messages expected.
    for (size_t start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        CAllServerLists lists{services, clock, nullptr};
        lists.Init();
        ASSERT_EQ(lists.GetSize(), 1);
        EXPECT_TRUE(lists.GetAt(0)->keepFile);
        ASSERT_EQ(ui.messages.size(), start);
        EXPECT_EQ(ui.messages.back().text,
                  "Cannot open file 'serverlist.sl27': Format Error (1)\n\n"
                  "The file is left as it is; changes to this list are not saved.");
        // Gives the list something worth saving, so that the absence of serverlist.sl28 means the
        // save was held back.
        lists.GetAt(0)->AddServer(CServerEntry(registry, Host("10.0.0.1", 27960), 0, CServerUserData()));
        lists.SaveAll();
        EXPECT_FALSE(fs::exists(dir / "serverlist.sl28"));
        EXPECT_EQ(testsupport::ReadFile(dir / "serverlist.sl27"), "damaged");
    }
}

// Where flock has no locks to give, the lists are saved without one; a lock
// that fails otherwise fails the save. No temporary file stays either way.
TEST_F(AllListsTest, ListsSaveInAFolderWithoutLocks) {
    all.Init();
    all.GetAt(0)->AddServer(CServerEntry(registry, Host("10.0.0.1", 27960), 0, CServerUserData()));
    // Adds up the yes or no of the name test over the files of the folder.
    const auto tempFiles = [&] {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            n += platform::IsTempFileName(entry.path().filename().string());
        return n;
    };
    {
        // ENOLCK says that no lock can be had, which is not taken as a failure. The fake lasts to
        // the end of the block, so the reload below locks as usual.
        testsupport::FlockFailing noLocks(ENOLCK);
        all.SaveAll();
    }
    EXPECT_EQ(tempFiles(), 0);
    CAllServerLists next{services, clock, nullptr};
    next.Init();
    // The server being there after a fresh start shows that the save without a lock really wrote
    // the file.
    EXPECT_EQ(next.GetAt(0)->Size(), 1u);

    testsupport::ConsoleCapture console;
    next.GetAt(0)->AddServer(CServerEntry(registry, Host("10.0.0.2", 27960), 0, CServerUserData()));
    {
        // Any error stands for a real fault here, unlike ENOLCK: the save returns false and the
        // system's text for EIO goes to the console.
        testsupport::FlockFailing failing(EIO);
        EXPECT_FALSE(next.GetAt(0)->Save());
    }
    EXPECT_TRUE(console.Contains("Input/output error")) << console.Text();
    EXPECT_EQ(tempFiles(), 0);
}

TEST_F(AllListsTest, SingleOldFileIsSavedAtTheCurrentVersion) {
    Put("list.sl05", "abc.sl05");
    all.Init();
    ASSERT_EQ(all.GetSize(), 2);
    // The list remembers two names: the file it was read from and the one it will be written to.
    // The next save therefore goes to abc.sl28.
    EXPECT_EQ(all.GetAt(1)->loadFile, "abc.sl05");
    EXPECT_GT(all.GetAt(1)->Size(), 0u);
    EXPECT_EQ(all.GetAt(1)->saveFile, "abc.sl28");
}

// The messages of a list that does not open or is kept unsaved, in German.
TEST_F(AllListsTest, ListFileMessagesSpeakTheChosenLanguage) {
    CTranslator translator;
    // 0x0407 is the Windows language identifier for German. The translator is in force while the
    // scoped object below lives.
    translator.LoadLanguage(0x0407);
    ScopedTranslator useTranslator{translator};
    EXPECT_EQ(all.LoadList({"missing.sl28"}, nullptr, nullptr, false, false, CServerList::kNative), -1);
    testsupport::WriteFile(dir / "serverlist.sl27", "damaged");
    all.Init();
    ASSERT_EQ(ui.messages.size(), 2u);
    // The literal is split after \xB6 because the following f is a hex digit and would be read as
    // part of the escape.
    EXPECT_EQ(ui.messages[0].text, "Datei 'missing.sl28' kann nicht ge\xC3\xB6" "ffnet werden: Datei nicht gefunden");
    // The reason, "Format Error (1)", stays in English inside the German sentence.
    EXPECT_EQ(ui.messages[1].text,
              "Datei 'serverlist.sl27' kann nicht ge\xC3\xB6" "ffnet werden: Format Error (1)\n\n"
              "Die Datei bleibt, wie sie ist; \xC3\x84nderungen an dieser Liste werden nicht gespeichert.");
}

// Covers the calls the program makes on single lists, and the indexes they return; -1 stands for a
// failed load and for a name not found.
TEST_F(AllListsTest, LoadListFindTempAndRemove) {
    EXPECT_EQ(all.LoadList({"missing.sl28"}, nullptr, nullptr, false, false, CServerList::kNative), -1);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Cannot open file 'missing.sl28': File not found");
    // With the fourth argument true, a file that is not there gives an empty list instead of a
    // message. The same name can be loaded twice, giving 0 and then 1, as LoadList does not look
    // for duplicates here.
    EXPECT_EQ(all.LoadList({"missing.sl28"}, nullptr, nullptr, true, false, CServerList::kNative), 0);
    EXPECT_EQ(all.LoadList({"missing.sl28"}, nullptr, nullptr, true, false, CServerList::kNative), 1);
    // Two lists carry this name now, and the first one is returned.
    EXPECT_EQ(all.Find("MISSING.SL28"), 0);
    EXPECT_EQ(all.GetAt(0)->displayName, "Noname");
    const int temp = all.AddTempList();
    EXPECT_EQ(all.GetAt(temp)->displayName, "Temp Server List");
    EXPECT_TRUE(all.GetAt(temp)->temporary);
    EXPECT_EQ(all.GetAt(temp)->saveType, uint32_t(CServerList::kNoFile));
    // Three lists existed, the two loaded ones and the temporary one, so two remain.
    all.RemoveAt(0, false);
    EXPECT_EQ(all.GetSize(), 2);
    EXPECT_EQ(all.Find("nothing"), -1);
}

// Two lists of a run never save to one file: a file is in use when a list
// reads or saves it, when a native list read from it would save where a
// list saves (its current version), or when it is a list's backup.
TEST_F(AllListsTest, AFileIsInUseWhenAListReadFromItWouldShareAFile) {
    WriteList("serverlist.sl28", 1);
    WriteList("other.sl27", 2);
    all.Init();
    ASSERT_EQ(all.GetSize(), 2);
    ASSERT_EQ(all.GetAt(1)->saveFile, "other.sl28");
    // A native file is judged by where its list would be saved. OTHER.SL05 would save to
    // other.sl28, which belongs to list 1, so the result is 1; the same name as an SSLF file saves
    // to itself and is free, giving -1. Case is ignored, and a full path into the folder counts
    // like the bare name, while the same name in another folder does not.
    const struct {
        std::string file;
        uint32_t loadType;
        int list;
    } cases[] = {
        {"other.sl27", CServerList::kNative, 1},
        {"other.sl28", CServerList::kNative, 1},
        {"OTHER.SL05", CServerList::kNative, 1},
        {(dir / "other.sl12").string(), CServerList::kNative, 1},
        {"sub/../other.sl24", CServerList::kNative, 1},
        {"other.sl28.backup", CServerList::kNative, 1},
        {"serverlist.sl27", CServerList::kNative, 0},
        {"Serverlist.sl28.backup", CServerList::kSSLF, 0},
        // An SSLF file saves back into itself.
        {"other.sl05", CServerList::kSSLF, -1},
        {"serverlist.dat", CServerList::kNative, -1},
        {"other.sl28.old", CServerList::kNative, -1},
        {"another.sl27", CServerList::kNative, -1},
        {(dir / "elsewhere" / "other.sl27").string(), CServerList::kNative, -1},
    };
    // One row passes through this folder and back out, so it has to exist.
    std::filesystem::create_directory(dir / "sub");
    for (const auto& c : cases) EXPECT_EQ(all.FindInUse(c.file, c.loadType), c.list) << c.file;

    std::vector<const CServerList*> forward;
    services.bringForward = [&](CServerList& list) { forward.push_back(&list); };
    // A free file gives false and stays silent, so the caller can go on and load it.
    EXPECT_FALSE(all.BringForwardIfInUse("another.sl27", CServerList::kNative));
    EXPECT_TRUE(ui.messages.empty());
    // The file itself was never there; it is refused because a list read from it would save to
    // other.sl28. The list holding that name is brought forward and one message says why.
    EXPECT_TRUE(all.BringForwardIfInUse("other.sl05", CServerList::kNative));
    EXPECT_EQ(forward, std::vector<const CServerList*>{all.GetAt(1)});
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Server list is already in use!");
    EXPECT_EQ(ui.messages[0].icon, core::MessageIcon::Error);
}

TEST_F(AllListsTest, AListReplacedInPlaceKeepsItsNamesAndFilesAndTakesTheServers) {
    WriteList("serverlist.sl28", 1);
    testsupport::WriteFile(dir / "other.sl28", "damaged");
    WriteList("other.sl27", 2);
    all.Init();
    ASSERT_EQ(all.GetSize(), 2);
    // The damaged newer file makes the list keep its files although the older one loaded.
    // Replacing the servers has to lift this.
    ASSERT_TRUE(all.GetAt(1)->keepFile);
    std::vector<const CServerList*> changed;
    services.serversChanged = [&](CServerList& list) { changed.push_back(&list); };
    // An imported list of the given ports takes the place of list index.
    const auto replace = [&](int index, std::vector<uint16_t> ports) {
        const int imported = all.AddTempList();
        for (uint16_t port : ports) all.GetAt(imported)->AddServer(CServerEntry(registry, Host("10.0.0.2", port), 0, {}));
        all.ReplaceServers(index, imported);
    };
    // The pointer is kept on purpose: the list must stay the same object, so that others holding
    // it still see the right one.
    const CServerList* custom = all.GetAt(0);
    const std::string name = custom->displayName;
    replace(0, {7, 8});
    ASSERT_EQ(all.GetSize(), 2);
    ASSERT_EQ(all.GetAt(0), custom);
    EXPECT_EQ(custom->displayName, name);
    EXPECT_EQ(custom->saveFile, "serverlist.sl28");
    ASSERT_EQ(custom->Size(), 2u);
    EXPECT_EQ(custom->At(0).Address().endpoint.port, 7);
    // Reported once and for the target, not for the temporary list that supplied the servers.
    EXPECT_EQ(changed, std::vector<const CServerList*>{custom});

    const CServerList* other = all.GetAt(1);
    replace(1, {9});
    ASSERT_EQ(all.GetSize(), 2);
    EXPECT_EQ(other->displayName, "other.sl27");
    EXPECT_EQ(other->saveFile, "other.sl28");
    // The user agreed to write over the file that could not be read.
    EXPECT_FALSE(other->keepFile);
    // Clearing keepFile alone is not enough; the file must also leave the refused ones.
    EXPECT_FALSE(all.IsRefused("other.sl28"));

    all.SaveAll();
    CAllServerLists next{services, clock, nullptr};
    next.Init();
    ASSERT_EQ(next.GetSize(), 2);
    EXPECT_EQ(next.GetAt(0)->Size(), 2u);
    // The new start reads the .sl28 file, so it was written over and is readable again. Had the
    // save been held back, the older .sl27 would have been loaded, with port 2 instead of 9.
    EXPECT_EQ(next.GetAt(1)->loadFile, "other.sl28");
    ASSERT_EQ(next.GetAt(1)->Size(), 1u);
    EXPECT_EQ(next.GetAt(1)->At(0).Address().endpoint.port, 9);
}

TEST_F(AllListsTest, ResolverTakesWaitingNamesFirstOneAtATime) {
    // Answers that no address is known, so the names read from the SSLF text below stay waiting
    // for the lookup under test.
    ScopedHostResolver noLookups([](std::string_view) -> uint32_t { return kIpNone; });
    const int l = all.AddTempList();
    CServerList& list = *all.GetAt(l);
    CHostAddress named = Host("10.0.0.5", 27015);
    named.host = "beta.example";  // resolved before
    list.AddServer(CServerEntry(registry, named, 0, CServerUserData()));
    CHostAddress digit = Host("10.0.0.6", 27015);
    digit.host = "2fort.example";  // begins with a digit: left alone
    list.AddServer(CServerEntry(registry, digit, 0, CServerUserData()));
    // Adds three waiting servers at indexes 2 to 4, behind the two that already have an address.
    // An empty result means the text was read without an error.
    ASSERT_EQ(ReadSSLF(list, "SSLF - Shared Server List Format - Version 1.01\n"
                             "Server=HL alpha.example:27015 \"\" a\n"
                             "Server=HL gone.example:27015 \"\" g\n"
                             "Server=HL 3slow.example:27015 \"\" s\n"),
              "");
    ASSERT_EQ(list.Size(), 5u);
    EXPECT_EQ(list.At(2).State().info.name, "a");  // shown while waiting

    testsupport::ConsoleCapture console;
    all.StartResolving();
    ASSERT_EQ(lookup.names, std::vector<std::string>{"alpha.example"});
    all.StartResolving();  // a pass runs already
    EXPECT_EQ(lookup.names.size(), 1u);
    // The answer starts the next lookup from inside the callback, which is why the console already
    // shows the line for gone.example.
    lookup.Answer(Ip("10.0.0.7"));
    EXPECT_EQ(console.Text(), "Resolving alpha.example ... OK\nResolving gone.example ... ");
    // Until now the entry had no address to be found by. Applying the answer moves it to the new
    // endpoint, and the registry must hold the very state the entry uses, with the name and game
    // kind carried over.
    CServerEntry* alpha = list.FindServer(Ip("10.0.0.7"), 27015);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->Address().host, "alpha.example");
    EXPECT_FALSE(IsPendingLookup(*alpha));
    EXPECT_EQ(&alpha->State(), registry.Find(alpha->Address().endpoint));
    EXPECT_EQ(alpha->State().info.name, "a");
    EXPECT_EQ(alpha->State().GetGameKind(), 1);  // HL

    // The entry changed its name meanwhile: the answer is not applied.
    CServerEntry& gone = list.At(3);
    ASSERT_EQ(gone.Address().host, "gone.example");
    CHostAddress renamed = gone.Address();
    renamed.host = "renamed.example";
    // The answer that follows belongs to the old name; applying it would give the renamed server a
    // wrong address.
    gone.SetAddress(renamed, 0, false);
    lookup.Answer(Ip("10.0.0.8"));
    EXPECT_EQ(list.FindServer(Ip("10.0.0.8"), 27015), nullptr);

    // A lookup without an answer is given up after the limit; a late answer
    // changes nothing.
    ASSERT_EQ(lookup.names.back(), "3slow.example");
    // A copy, because Cancel clears pending and the late answer has to be given after that.
    auto late = lookup.pending;
    // The limit is 30000 ms and is checked on the timer event: at 29999 nothing is cancelled, one
    // millisecond later the lookup is.
    clock.Advance(29999);
    all.OnEvent(kEventTimer1000, 0, 0);
    EXPECT_EQ(lookup.cancels, 0);
    clock.Advance(1);
    all.OnEvent(kEventTimer1000, 0, 0);
    EXPECT_EQ(lookup.cancels, 1);
    late(Ip("10.0.0.9"));
    EXPECT_EQ(list.FindServer(Ip("10.0.0.9"), 27015), nullptr);
    // Then the names already resolved once, except those beginning with a digit.
    EXPECT_EQ(lookup.names.back(), "beta.example");
    // The last name is done, so the pass ends. 2fort.example is absent from the names asked.
    lookup.Answer(Ip("10.0.0.5"));  // same address: nothing to change
    EXPECT_FALSE(all.IsResolving());
    EXPECT_EQ(lookup.names,
              (std::vector<std::string>{"alpha.example", "gone.example", "3slow.example", "beta.example"}));
}

// The callback outlives the list it was started for. Its answer must touch no entry of the removed
// list, yet still move the pass on to the next name.
TEST_F(AllListsTest, RemovingAListDuringALookupDropsItsAnswer) {
    const char* sslf[] = {"SSLF - Shared Server List Format - Version 1.01\nServer=HL one.example:1 \"\" a\n",
                          "SSLF - Shared Server List Format - Version 1.01\nServer=HL two.example:2 \"\" b\n"};
    // Each text goes into a new temporary list, so the two waiting names sit in different lists.
    for (const char* text : sslf) ASSERT_EQ(ReadSSLF(*all.GetAt(all.AddTempList()), text), "");
    all.StartResolving();
    ASSERT_EQ(lookup.names.back(), "one.example");
    // After this the second list has index 0, so an answer applied by the old index would hit the
    // wrong list.
    all.RemoveAt(0, false);
    lookup.Answer(Ip("10.0.0.1"));
    EXPECT_EQ(lookup.names.back(), "two.example");
    lookup.Answer(Ip("10.0.0.2"));
    // Shows that the pass found the second server although its list had moved.
    EXPECT_NE(all.GetAt(0)->FindServer(Ip("10.0.0.2"), 2), nullptr);
    EXPECT_FALSE(all.IsResolving());
}

}  // namespace

namespace {

// The bytes of a native list file of these servers, each named as given,
// newer than any test sets, with a player.
std::string NativeFile(const fs::path& dir, core::ServerModelContext& context,
                       const std::vector<std::pair<uint16_t, const char*>>& servers) {
    // A registry of its own, so that building the file leaves no server state in the one under
    // test.
    CServerStateRegistry made(context);
    ServerListServices services(made);
    services.workDir = dir;
    CServerList l(services);
    l.saveFile = "made.sl28";
    l.saveType = CServerList::kNative;
    for (const auto& [port, name] : servers) {
        CServerEntry e(made, Host("127.0.0.1", port), 0, CServerUserData());
        CServerState& s = e.State();
        s.info.name = name;
        // The time decides which data wins: 200 is newer than the 100 the known server is given
        // below.
        s.infoTime = CTimeMs(200);
        CPlayerInfo player;
        player.name = "Ann";
        s.players = CPlayerList{player};
        s.playersTime = CTimeMs(200);
        l.AddServer(e);
    }
    EXPECT_TRUE(l.Save());
    const std::string bytes = testsupport::ReadFile(dir / "made.sl28");
    // Removed again so that a later Init or save in the same folder does not meet it.
    fs::remove(dir / "made.sl28");
    return bytes;
}

}  // namespace

// A file that does not read changes nothing the program knows, in any of the
// formats read: a server a loaded list holds keeps its name, game and ping,
// players and rules, a server only that file named leaves no state behind,
// and the end writes the loaded list as it was. One box says why.
TEST_F(AllListsTest, AFileThatDoesNotReadChangesNothingTheProgramKnows) {
    // Handed in through services for the SSLF and favsvrs rows below.
    CForeignListFormats formats;
    services.foreign = &formats;
    {
        // The starting file is written through a separate registry too, so the tested one learns
        // of the server from Init alone.
        CServerStateRegistry made(context);
        ServerListServices madeServices(made);
        madeServices.workDir = dir.path();
        CServerList custom(madeServices);
        custom.saveFile = "serverlist.sl28";
        custom.saveType = CServerList::kNative;
        CServerEntry known(made, Host("127.0.0.1", 47390), 0, CServerUserData());
        known.State().info.name = "Original";
        known.State().infoTime = CTimeMs(100);
        known.State().SetGameKind(6);
        known.State().ping = 50;
        custom.AddServer(known);
        ASSERT_TRUE(custom.Save());
    }
    // Kept to compare with what the last save writes, byte for byte.
    const std::string customFile = testsupport::ReadFile(dir / "serverlist.sl28");
    all.Init();
    ASSERT_EQ(all.GetSize(), 1);
    // A reference and not a copy, so the checks below see any change made to the live state.
    const CServerState& known = all.GetAt(0)->At(0).State();

    std::string native = NativeFile(dir.path(), context,
                                    {{47390, "Renamed_by_import"}, {47391, "New_server"}, {47392, "Third"}});
    // Cuts the end off, so the damage comes after server data that reads well. A loader that
    // applied entries as it went would already have renamed the known server.
    native.resize(native.size() - 10);
    const struct {
        const char* file;
        uint32_t type;
        std::string text;
        const char* reason;
    } kFiles[] = {
        {"clan.sslf", CServerList::kSSLF,
         "SSLF - Shared Server List Format - Version 1.01\r\n"
         "Server=Q3 127.0.0.1:47390 \"secret\" \"Renamed_by_import\"\r\n"
         "Server=Q3 127.0.0.1:47391 \"\" \"New_server\"\r\n"
         "damaged\r\n",
         "Syntax error (line 4)!"},
        {"favsvrs.dat", CServerList::kFavsvrs,
         "{\r\n\t\"server\"\r\n\t{\r\n\t\t\"address\" \"127.0.0.1\"\r\n\t\t\"port\" \"47390\"\r\n"
         "\t\t\"name\" \"Renamed_by_import\"\r\n\t}\r\n"
         "\t\"server\"\r\n\t{\r\n\t\t\"address\" \"127.0.0.1\"\r\n\t\t\"port\" \"47391\"\r\n\t}\r\n"
         "\tdamaged\r\n",
         "Parser error at line 13"},
        {"damaged.sl28", CServerList::kNative, native, "Format Error (1)"},
    };
    for (const auto& f : kFiles) {
        SCOPED_TRACE(f.file);
        testsupport::WriteFile(dir / f.file, f.text);
        // Cleared for each file, so the count of one below belongs to this file alone.
        ui.messages.clear();
        EXPECT_EQ(all.LoadList({f.file}, nullptr, nullptr, false, false, f.type), -1);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_NE(ui.messages[0].text.find(f.reason), std::string::npos) << ui.messages[0].text;
        EXPECT_EQ(known.info.name, "Original");
        EXPECT_EQ(known.GetGameKind(), 6);
        EXPECT_EQ(known.ping, 50);
        EXPECT_TRUE(known.players.empty());
        // The server that only the failed file named must have no state left in the registry.
        EXPECT_EQ(registry.Find(Host("127.0.0.1", 47391).endpoint), nullptr);
    }
    all.SaveAll();
    EXPECT_EQ(testsupport::ReadFile(dir / "serverlist.sl28"), customFile);

    // A file read whole gives the known server what is newer.
    testsupport::WriteFile(dir / "whole.sl28", NativeFile(dir.path(), context, {{47390, "Renamed"}, {47391, "New"}}));
    // The counterpart: a complete file does change the known server, because its time of 200 is
    // newer than 100, and brings the player and the new server along. Without it, the checks above
    // would also pass if loading never changed a known server.
    ASSERT_GE(all.LoadList({"whole.sl28"}, nullptr, nullptr, false, false, CServerList::kNative), 0);
    EXPECT_EQ(known.info.name, "Renamed");
    EXPECT_EQ(known.players.size(), 1u);
    EXPECT_NE(registry.Find(Host("127.0.0.1", 47391).endpoint), nullptr);
}
