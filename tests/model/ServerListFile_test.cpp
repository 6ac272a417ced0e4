/*
 * Checks how server lists are written to disk, read back, reloaded and moved aside. Tests get
 * their lists mainly from NativeList, which ties a list to one file name in a temporary folder,
 * then call Load, Save, Reload, DeleteFiles or Serialize and compare the rows or the files left
 * behind. Server states are shared through a registry, so a test that wants to know what a file
 * alone holds reads it back through a fresh registry. Expected results for older formats come from
 * ready-made files in the source tree.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <set>

#include "model/ServerList.h"
#include "model/ServerState.h"
#include "foundation/text/Str.h"
#include "platform/FileIdentity.h"
#include "platform/Secret.h"
#include "support/HostAddress.h"
#include "support/IsolatedSettings.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

using testsupport::Host;

// The i-th of many addresses.
CHostAddress Nth(int i) {
    CEndpoint e;
    e.SetIpHostOrder(0x0A000000u + uint32_t(i / 1000));
    e.port = uint16_t(1000 + i % 1000);
    CHostAddress a;
    a.SetEndpoint(e);
    return a;
}

std::string Text(const CHostAddress& a) { return a.host + "/" + a.endpoint.GetIpText() + ":" + std::to_string(a.endpoint.port); }

// Members are built in declaration order and refer to earlier ones: the box needs the settings
// folder, the context the clock, the registry the context and the services the registry.
// Reordering them would bind references to unbuilt objects.
class ListFileTest : public ::testing::Test {
protected:
    ListFileTest() { services.workDir = dir.path(); }

    // A native list that reads and writes name in the test folder.
    std::unique_ptr<CServerList> NativeList(const std::string& name, CServerStateRegistry& r) {
        // A list gets a services object of its own, bound to the registry passed in, so lists in
        // one test can work on different registries. Held by pointer, the object keeps its address
        // when the vector grows, and it outlives the lists local to a test.
        listServices.push_back(std::make_unique<ServerListServices>(r));
        listServices.back()->workDir = dir.path();
        auto l = std::make_unique<CServerList>(*listServices.back());
        l->loadFile = l->saveFile = name;
        l->loadType = l->saveType = CServerList::kNative;
        return l;
    }
    std::unique_ptr<CServerList> NativeList(const std::string& name) { return NativeList(name, registry); }
    static fs::path Generated(const char* name) {
        return testsupport::SourceDir() / "tests/model/list_files" / name;
    }

    testsupport::IsolatedSettings settings;
    platform::SecretBox box{settings.Dir() / "secret.key"};
    platform::ScopedSecretBox useBox{box};
    testsupport::TempDir dir;
    platform::ManualClock clock;
    core::ServerModelContext context{clock};
    CServerStateRegistry registry{context};
    ServerListServices services{registry};
    std::vector<std::unique_ptr<ServerListServices>> listServices;
};

// Fields entered the format at different versions, and the conditions on v name the first version
// expected to have them: list name 6, query port 10, filter and search parameters 19, auto-delete
// 21, list type 24. Of the versions run here only 24 passes the last three, so 5, 12 and 18 check
// the defaults.
TEST_F(ListFileTest, OlderVersionsFromTheGenerator) {
    for (int v : {5, 12, 18, 24}) {
        SCOPED_TRACE(v);
        const std::string name = StrFormat("list.sl%02d", v);
        fs::copy_file(Generated(name.c_str()), dir / name, fs::copy_options::overwrite_existing);
        // A registry keeps one state per address, and the files describe mostly the same
        // addresses, so with a common registry one file's names could satisfy the checks for the
        // next.
        CServerStateRegistry fresh(context);
        auto l = NativeList(name, fresh);
        // Version 5 carries no list name; setting one first shows that Load leaves it alone
        // instead of clearing it.
        l->displayName = "Noname";
        ASSERT_EQ(l->Load(), "");
        EXPECT_EQ(l->displayName, v >= 6 ? "Old list" : "Noname");
        // the duplicate merged into the first (taking its user data), the invalid one dropped
        ASSERT_EQ(l->Size(), 2u);
        const uint16_t port = v >= 10 ? 27015 : 27016;  // older records know no query port
        EXPECT_EQ(Text(l->At(0).Address()), Text(Host("10.0.0.1", port)));
        EXPECT_EQ(Text(l->At(1).Address()), Text(Host("10.0.0.2", port)));
        EXPECT_EQ(l->At(0).State().info.name, "Again");
        EXPECT_EQ(l->At(1).State().info.name, "Second");
        EXPECT_EQ(l->At(0).comment, "note");
        EXPECT_EQ(l->listType, v >= 24 ? CServerList::kLanSearch : CServerList::kNormal);
        EXPECT_EQ(l->filter.maxPing, v >= 19 ? 90 : 0);
        EXPECT_EQ(l->filter.mod, v >= 19 ? "cstrike" : "");
        EXPECT_EQ(l->autoDelete, v >= 21);
        EXPECT_EQ(l->autoDeleteDays, v >= 21 ? 12 : 30);
        if (v >= 19) {
            EXPECT_EQ(l->searchParams.game, 4u);
            EXPECT_EQ(l->searchParams.country, "DE");
            EXPECT_EQ(l->searchParams.freeSlots, (CServerFilterRange{5, 6}));
            EXPECT_EQ(l->searchParams.flags, 9u);
        }
        if (v == 24) {
            EXPECT_EQ(l->lanSearch.periodicSearch, 1);
            EXPECT_EQ(l->lanSearch.autoDeleteSilent, 1);
            ASSERT_EQ(l->lanSearchGames.size(), 1u);
            EXPECT_EQ(l->lanSearchGames[0].game, 3u);
            // A range is packed into one value, first port in the low 16 bits and last port in the
            // high 16: 27015 to 27020, then 28000 to 28000, a single port.
            EXPECT_EQ(l->lanSearchGames[0].portRanges, (std::vector<uint32_t>{27015u | 27020u << 16, 28000u | 28000u << 16}));
            // an add-on of each kind keeps its kind through the old form, and through a save
            const CAddOnList& addOns = l->At(0).State().info.addOns;
            ASSERT_EQ(addOns.size(), 2u);
            EXPECT_EQ(addOns[0].kind, 0);
            EXPECT_EQ(addOns[1].kind, 1);
            l->saveFile = "again.sl28";
            ASSERT_TRUE(l->Save());
            // In the first registry the add-ons already sit in the shared state, so the check
            // would pass without reading them.
            CServerStateRegistry other(context);
            auto back = NativeList("again.sl28", other);
            ASSERT_EQ(back->Load(), "");
            EXPECT_EQ(back->At(0).State().info.addOns, addOns);
            EXPECT_EQ(back->lanSearchGames, l->lanSearchGames);
        }
    }
}

TEST_F(ListFileTest, LoadErrors) {
    auto l = NativeList("absent.sl28");
    EXPECT_EQ(l->Load(), "File not found");
    const std::string bytes = testsupport::ReadFile(Generated("list.sl24"));
    testsupport::WriteFile(dir / "cut.sl24", bytes.substr(0, bytes.size() - 10));
    l->loadFile = "cut.sl24";
    EXPECT_EQ(l->Load(), "Format Error (1)");
    l->loadFile = "list.sl24";
    fs::copy_file(Generated("list.sl24"), dir / "list.sl24");
    l->loadType = 7;
    EXPECT_EQ(l->Load(), "Invalid Internal Type");
    l->loadType = CServerList::kSSLF;  // no reader for it here
    EXPECT_EQ(l->Load(), "Invalid Internal Type");

    // Counts the bytes cannot hold are format errors.
    std::string lan("\x1c\0\0\0\0\x01\x00\x00\xFF\xFF\x00", 11);  // v28, LAN list, 65535 games
    testsupport::WriteFile(dir / "games.sl28", lan);
    l->loadFile = "games.sl28";
    l->loadType = CServerList::kNative;
    EXPECT_EQ(l->Load(), "Format Error (1)");
    // A serialised empty list ends in its two-byte entry count. Replacing those two bytes gives a
    // valid header followed by a false count, without spelling out the header's fields here.
    CServerList probe(services);
    ArchiveWriter w;
    Archive ar(w);
    probe.Serialize(ar);
    std::string many = w.Take();
    many.resize(many.size() - 2);
    // 0xFFFF announces a count in the next four bytes, lowest first: 00 00 01 00 is 65536. No
    // entry data follows, so the reader must refuse the claim.
    many += std::string("\xFF\xFF\x00\x00\x01\x00", 6);  // 65536 entries in nothing
    testsupport::WriteFile(dir / "many.sl28", many);
    l->loadFile = "many.sl28";
    EXPECT_EQ(l->Load(), "Format Error (1)");
}

TEST_F(ListFileTest, SaveKeepsABackupAndNeverLosesTheOldFile) {
    auto l = NativeList("fav.sl28");
    l->displayName = "Favourites";
    l->AddServer(CServerEntry(registry, Host("10.0.0.1", 27015), 0, CServerUserData()));
    ASSERT_TRUE(l->Save());
    const std::string first = testsupport::ReadFile(dir / "fav.sl28");
    l->AddServer(CServerEntry(registry, Host("10.0.0.2", 27015), 0, CServerUserData()));
    ASSERT_TRUE(l->Save());
    const std::string second = testsupport::ReadFile(dir / "fav.sl28");
    EXPECT_NE(first, second);
    EXPECT_EQ(testsupport::ReadFile(dir / "fav.sl28.backup"), first);
    const auto names = [&] {
        std::set<std::string> all;
        for (const auto& entry : fs::directory_iterator(dir.path())) all.insert(entry.path().filename().string());
        return all;
    };
    const std::set<std::string> saved{"fav.sl28", "fav.sl28.backup"};
    EXPECT_EQ(names(), saved);  // no temporary file left

    // A write that fails (the file size limit is hit) keeps both files.
    l->AddServer(CServerEntry(registry, Host("10.0.0.3", 27015), 0, CServerUserData()));
    // The limit and the signal setting apply to a whole process, and an ordinary process cannot
    // raise a lowered hard limit again, so a child takes them. The lambda returns 1 on success;
    // the expected 0 means that Save reported failure.
    EXPECT_EQ(testsupport::RunInChild([&] {
                  const rlimit limit{16, 16};
                  setrlimit(RLIMIT_FSIZE, &limit);
                  // Writing past the limit raises SIGXFSZ, which by default ends the process.
                  // Ignored, it leaves a failed write that Save can report.
                  signal(SIGXFSZ, SIG_IGN);
                  return l->Save() ? 1 : 0;
              }),
              0);
    EXPECT_EQ(testsupport::ReadFile(dir / "fav.sl28"), second);
    EXPECT_EQ(testsupport::ReadFile(dir / "fav.sl28.backup"), first);
    EXPECT_EQ(names(), saved);

    // A temporary list or one without a save type writes nothing.
    l->temporary = true;
    EXPECT_TRUE(l->Save());
    EXPECT_EQ(testsupport::ReadFile(dir / "fav.sl28"), second);
}

// Files go by stem and by the version in the extension. For old.sl27 that takes its backup and the
// lower versions sl26 and sl00 with their leftovers, but neither the higher sl28 nor the other
// stem in other.sl26.
TEST_F(ListFileTest, DeleteFilesMovesOnlyTheListsOwnFiles) {
    // Each file holds its own name as content, which later proves which one became
    // old.sl27.deleted.
    for (const char* name : {"old.sl27", "old.sl27.backup", "old.sl26", "old.sl26.backup", "old.sl26.deleted", "old.sl00",
                             "old.sl28", "other.sl26", "favsvrs.dat"})
        testsupport::WriteFile(dir / name, name);
    // Opened from outside the working folder: the next start does not see
    // it, and it stays.
    testsupport::TempDir outside;
    testsupport::WriteFile(outside / "mine.sl28", "mine");
    auto opened = NativeList((outside / "mine.sl28").string());
    opened->DeleteFiles();
    EXPECT_TRUE(fs::exists(outside / "mine.sl28"));

    // In the working folder it goes aside, found at start-up or not.
    auto l = NativeList("old.sl27");
    l->DeleteFiles();
    EXPECT_EQ(testsupport::ReadFile(dir / "old.sl27.deleted"), "old.sl27");
    for (const char* gone : {"old.sl27", "old.sl27.backup", "old.sl26", "old.sl26.backup", "old.sl26.deleted", "old.sl00"})
        EXPECT_FALSE(fs::exists(dir / gone)) << gone;
    for (const char* kept : {"old.sl28", "other.sl26"}) EXPECT_TRUE(fs::exists(dir / kept)) << kept;

    // Imported from another program's file: that file stays.
    auto imported = NativeList("favsvrs.dat");
    // With a foreign load type the file read and the file written differ: favsvrs.dat belongs to
    // the other program, so only the save file may be moved aside.
    imported->loadType = CServerList::kFavsvrs;
    imported->saveFile = "favs.sl28";
    testsupport::WriteFile(dir / "favs.sl28", "own");
    imported->filesExist = true;
    imported->DeleteFiles();
    EXPECT_TRUE(fs::exists(dir / "favsvrs.dat"));
    EXPECT_TRUE(fs::exists(dir / "favs.sl28.deleted"));
}

// An entry whose host name has no address yet is pending: it carries its own state and stays out
// of the registry. The test takes one through load, a neighbour, save and reload, and then gives
// it an address, at which point the held state is folded into the shared one.
TEST_F(ListFileTest, UnresolvedHostNameIsKeptWithoutALookup) {
    static int lookups = 0;
    ScopedHostResolver noLookup([](std::string_view) -> uint32_t {
        ++lookups;
        return kIpNone;
    });
    fs::copy_file(Generated("named.sl11"), dir / "named.sl11");
    auto l = NativeList("named.sl11");
    ASSERT_EQ(l->Load(), "");
    ASSERT_EQ(l->Size(), 1u);
    const CServerEntry& e = l->At(0);
    EXPECT_EQ(e.Address().host, "game.example.invalid");
    EXPECT_EQ(e.Address().endpoint.ip, kIpNone);
    EXPECT_TRUE(IsPendingLookup(e));
    // What the record said waits with the entry, outside the registry: nothing to query.
    EXPECT_EQ(registry.Size(), 0u);
    EXPECT_NE(&e.State(), &registry.Dummy());
    EXPECT_EQ(e.State().info.name, "Name");
    EXPECT_EQ(e.State().GetGameKind(), 1);
    EXPECT_EQ(e.comment, "note");
    // A second unresolved server is not merged with it.
    CHostAddress other;
    ASSERT_TRUE(other.SetHost("other.example.invalid", true));
    // Same port and no address on either side: a merge by endpoint alone would take the two for
    // one server and lose one.
    other.endpoint.port = e.Address().endpoint.port;
    EXPECT_TRUE(l->AddServer(CServerEntry(registry, other, 0, CServerUserData())));
    EXPECT_EQ(l->Size(), 2u);

    l->saveFile = "named.sl28";
    ASSERT_TRUE(l->Save());
    CServerStateRegistry fresh(context);
    auto back = NativeList("named.sl28", fresh);
    ASSERT_EQ(back->Load(), "");
    ASSERT_EQ(back->Size(), 2u);
    EXPECT_EQ(back->At(0).Address().host, "game.example.invalid");
    EXPECT_TRUE(IsPendingLookup(back->At(0)));
    EXPECT_EQ(back->At(0).comment, "note");
    EXPECT_EQ(back->At(0).State().info.name, "Name");
    EXPECT_EQ(back->At(0).State().players.size(), 1u);
    EXPECT_EQ(back->At(0).State().GetGameKind(), 1);
    EXPECT_TRUE(back->At(1).State().info.name.empty());

    EXPECT_EQ(lookups, 0);

    // Once resolved it joins the index, and the shared state takes what it held.
    const CServerEntry copy(back->At(0));
    EXPECT_EQ(&copy.State(), &back->At(0).State());
    back->ChangeServerAddr(back->At(0), Host("10.0.0.7", 27015), 0);
    EXPECT_EQ(back->FindServerIndex(Host("10.0.0.7", 0).endpoint.ip, 27015), 0);
    const CServerState& resolved = back->At(0).State();
    EXPECT_EQ(&resolved, fresh.Find(Host("10.0.0.7", 27015).endpoint));
    EXPECT_EQ(resolved.info.name, "Name");
    EXPECT_EQ(resolved.info.map, "de_dust");
    EXPECT_EQ(resolved.GetGameKind(), 1);
    EXPECT_EQ(resolved.players.size(), 1u);

    // Newer information of a live state is not replaced, nor is a name by an
    // empty holding state.
    CServerState& live = *fresh.FindOrCreate(Host("10.0.0.8", 27015).endpoint);
    // The later time makes the live state win on the name. Its player list is empty, so the held
    // player is still taken over: the merge is decided part by part, not for the state as a whole.
    live.infoTime = 1'000'000;
    live.info.name = "Live";
    CServerEntry later(copy);
    later.SetAddress(Host("10.0.0.8", 27015), 0, true);
    EXPECT_EQ(live.info.name, "Live");
    EXPECT_EQ(live.players.size(), 1u);  // older players of its own: none
    CServerState& imported = *fresh.FindOrCreate(Host("10.0.0.9", 27015).endpoint);
    imported.info.name = "From another list";
    back->ChangeServerAddr(back->At(1), Host("10.0.0.9", 27015), 0);
    EXPECT_EQ(imported.info.name, "From another list");
}

TEST_F(ListFileTest, LargeListRoundTripAndStoredState) {
    auto l = NativeList("big.sl28");
    // More than 65535, so the file needs the escaped entry count, and the rows compared after
    // loading lie on both sides of the 16-bit border.
    constexpr int kCount = 70000;
    for (int i = 0; i < kCount; ++i) {
        l->Add(new CServerEntry(registry, Nth(i), 0, CServerUserData()), true);
    }
    ASSERT_EQ(l->Size(), size_t(kCount));
    // A server that never answered keeps what the file holds.
    CServerState& quiet = l->At(5).State();
    quiet.info.name = "Quiet";
    quiet.info.map = "q3dm1";
    quiet.ping = 80;
    quiet.SetGameKind(6);
    quiet.rules.Add("secure", "1");
    quiet.masterReportTime = 777;
    quiet.Rcon().AddMap("q3dm1", "q3dm1");
    ASSERT_TRUE(l->Save());
    const std::string bytes = testsupport::ReadFile(dir / "big.sl28");
    CServerStateRegistry fresh(context);
    auto back = NativeList("big.sl28", fresh);
    ASSERT_EQ(back->Load(), "");
    ASSERT_EQ(back->Size(), size_t(kCount));
    for (int i : {0, 5, 65534, 65535, kCount - 1}) EXPECT_EQ(Text(back->At(size_t(i)).Address()), Text(Nth(i)));
    const CServerState& t = back->At(5).State();
    EXPECT_EQ(t.info.name, "Quiet");
    EXPECT_EQ(t.info.map, "q3dm1");
    EXPECT_EQ(t.ping, 80);
    EXPECT_EQ(t.GetGameKind(), 6);
    EXPECT_EQ(t.rules.GetStringOr("secure", ""), "1");
    EXPECT_EQ(t.masterReportTime, 777);
    ASSERT_NE(t.RconIfAny(), nullptr);
    EXPECT_EQ(t.RconIfAny()->maps.size(), 1u);
}

TEST_F(ListFileTest, EntryCountsAroundTheEscape) {
    // Up to 65534 entries the count is the plain u16; an older file of exactly
    // 65535 entries (0xFFFF, then its first blob) still reads.
    auto build = [&](int count) {
        auto l = NativeList("n.sl28");
        for (int i = 0; i < count; ++i) {
            l->Add(new CServerEntry(registry, Nth(i), 0, CServerUserData()), true);
        }
        ArchiveWriter w;
        Archive ar(w);
        l->Serialize(ar);
        return w.Take();
    };
    CServerList probe(services);
    ArchiveWriter w;
    Archive ar(w);
    probe.Serialize(ar);
    // An empty list ends with its count, and the bytes ahead of it have the same length whatever
    // the entries are, so this offset finds the count in the output of build too.
    const size_t at = w.Size() - 2;  // where the count stands
    EXPECT_EQ(build(3).substr(at, 2), std::string("\x03\x00", 2));
    EXPECT_EQ(build(65534).substr(at, 2), "\xFE\xFF");
    const std::string escaped = build(65535);
    // 65535 equals the escape itself, so it is written as the escape plus a four-byte count: FF
    // FF, then FF FF 00 00.
    ASSERT_EQ(escaped.substr(at, 6), std::string("\xFF\xFF\xFF\xFF\x00\x00", 6));
    // The older form: 0xFFFF, then straight the first blob.
    const std::string old = escaped.substr(0, at + 2) + escaped.substr(at + 6);
    for (const std::string* file : {&escaped, &old}) {
        CServerStateRegistry fresh(context);
        auto l = NativeList("n.sl28", fresh);
        ArchiveReader r(*file);
        Archive in(r);
        l->Serialize(in);
        EXPECT_EQ(l->Size(), 65535u);
        // Bytes left over would mean that the reader took the wrong form and lost its place, even
        // with the right size.
        EXPECT_TRUE(r.AtEnd());
    }
}

}  // namespace

// Reload may give up the present entries only once the file has been read, so a damaged or missing
// file costs nothing.
TEST_F(ListFileTest, ReloadKeepsTheEntriesWhenTheFileDoesNotRead) {
    fs::copy_file(Generated("list.sl24"), dir / "list.sl24");
    auto l = NativeList("list.sl24");
    ASSERT_EQ(l->Load(), "");
    ASSERT_EQ(l->Size(), 2u);
    // A list of one server under the same name.
    auto one = NativeList("list.sl24");
    ASSERT_EQ(one->Load(), "");
    one->RemoveServer(one->At(0).Address().endpoint, 0);
    one->saveFile = "one.sl28";
    ASSERT_TRUE(one->Save());

    testsupport::WriteFile(dir / "list.sl24", "not a server list");
    EXPECT_EQ(l->Reload(), "Format Error (1)");
    EXPECT_EQ(l->Size(), 2u);
    fs::remove(dir / "list.sl24");
    EXPECT_EQ(l->Reload(), "File not found");
    EXPECT_EQ(l->Size(), 2u);

    // The removal above freed the name; without the overwrite option copy_file fails on an
    // existing target.
    fs::copy_file(dir / "one.sl28", dir / "list.sl24");
    EXPECT_EQ(l->Reload(), "");
    ASSERT_EQ(l->Size(), 1u);
    EXPECT_EQ(Text(l->At(0).Address()), Text(Host("10.0.0.2", 27015)));
}

// A list whose file holds what it would write writes nothing; any change the
// file keeps is written. A file another program changed since it was read
// is never written over: the changed list goes beside it.
TEST_F(ListFileTest, ASaveWritesOnlyAChangedListAndNeverOverAnotherProgramsFile) {
    {
        auto made = NativeList("fav.sl28");
        made->displayName = "Favourites";
        CServerUserData secret;
        secret.password = "hunter2";
        secret.passwordSave = 1;
        made->AddServer(CServerEntry(registry, Host("10.0.0.1", 27015), 0, secret));
        made->AddServer(CServerEntry(registry, Host("10.0.0.2", 27015), 0, CServerUserData()));
        made->At(0).State().info.name = "First";
        ASSERT_TRUE(made->Save());
    }
    const std::string original = testsupport::ReadFile(dir / "fav.sl28");
    // Identity rather than content, because a rewrite with the same bytes would leave the content
    // equal and go unnoticed.
    const auto identity = [&] { return platform::FileIdentity::OfPath(dir / "fav.sl28"); };
    // A later run's list, read from the file.
    std::vector<std::unique_ptr<CServerStateRegistry>> runs;
    // Each list read gets a new registry, as a separate run of the program would have. The
    // registries stay in runs because the lists refer to them, and runs.back() belongs to the list
    // read last, which the added-server changes rely on.
    const auto read = [&] {
        runs.push_back(std::make_unique<CServerStateRegistry>(context));
        auto l = NativeList("fav.sl28", *runs.back());
        EXPECT_EQ(l->Load(), "");
        return l;
    };

    const platform::FileIdentity before = identity();
    EXPECT_TRUE(read()->Save());
    EXPECT_EQ(identity(), before) << "an unchanged list (its password too) was written";
    EXPECT_FALSE(fs::exists(dir / "fav.sl28.backup"));

    // Each change touches something the file stores, in the list, an entry or a state, so a
    // comparison that overlooked it would fail that case.
    const std::pair<const char*, std::function<void(CServerList&)>> changes[] = {
        {"server added",
         [&](CServerList& l) { l.AddServer(CServerEntry(*runs.back(), Host("10.0.0.3", 27015), 0, {})); }},
        {"server removed", [](CServerList& l) { l.RemoveServer(l.At(1).Address().endpoint, 0); }},
        {"order", [](CServerList& l) { l.MoveServers({l.At(1).Address().endpoint}, 0, false); }},
        {"name", [](CServerList& l) { l.At(1).State().info.name = "Renamed"; }},
        {"ping", [](CServerList& l) { l.At(1).State().AddPingSample(-1, CTimeMs(5)); }},
        {"password", [](CServerList& l) { l.At(0).password = "hunter3"; }},
        {"game", [](CServerList& l) { l.At(1).State().SetGameKind(6); }},
        {"list name", [](CServerList& l) { l.displayName = "Renamed"; }},
        {"auto-delete", [](CServerList& l) { l.autoDelete = true; }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        testsupport::WriteFile(dir / "fav.sl28", original);
        auto l = read();
        change(*l);
        ASSERT_TRUE(l->Save());
        EXPECT_NE(testsupport::ReadFile(dir / "fav.sl28"), original);
        EXPECT_EQ(testsupport::ReadFile(dir / "fav.sl28.backup"), original);
        // Saved again unchanged: nothing is written.
        const platform::FileIdentity saved = identity();
        ASSERT_TRUE(l->Save());
        EXPECT_EQ(identity(), saved);
    }

    // Two runs read the file; the second adds a server and saves.
    testsupport::WriteFile(dir / "fav.sl28", original);
    auto first = read();
    auto second = read();
    second->AddServer(CServerEntry(*runs.back(), Host("10.0.0.4", 27015), 0, CServerUserData()));
    ASSERT_TRUE(second->Save());
    const std::string theirs = testsupport::ReadFile(dir / "fav.sl28");
    // The first changed nothing: it writes nothing.
    fs::path kept;
    // The file is no longer the one this list read, but there is no change of its own to keep, so
    // Save succeeds without writing and reports no path.
    ASSERT_TRUE(first->Save(nullptr, &kept));
    EXPECT_EQ(testsupport::ReadFile(dir / "fav.sl28"), theirs);
    EXPECT_TRUE(kept.empty());
    // Changed, it goes beside the file, which stays the other run's.
    first->At(0).comment = "mine";
    ASSERT_TRUE(first->Save(nullptr, &kept));
    EXPECT_EQ(testsupport::ReadFile(dir / "fav.sl28"), theirs);
    EXPECT_EQ(kept, dir / "fav.kept.sl28");
    CServerStateRegistry check(context);
    auto mine = NativeList("fav.kept.sl28", check);
    ASSERT_EQ(mine->Load(), "");
    ASSERT_EQ(mine->Size(), 2u);
    EXPECT_EQ(mine->At(0).comment, "mine");
    // So does a list whose file another program removed, under the next
    // free name.
    fs::remove(dir / "fav.sl28");
    first->At(0).comment = "mine again";
    ASSERT_TRUE(first->Save(nullptr, &kept));
    // The save before already took fav.kept.sl28, so numbering goes on with 2, and the removed
    // fav.sl28 is not brought back.
    EXPECT_EQ(kept, dir / "fav.kept2.sl28");
    EXPECT_FALSE(fs::exists(dir / "fav.sl28"));
}
