/*
 * Exercises wildcard matching, sorted file lists, folder walks, file searches and path clean-up,
 * mostly on real folders. Sorted inserts are checked against exact orders first and then against a
 * stable sort of many random entries. The tests on FileTree share one small tree with mixed case,
 * a hidden file and nested and empty folders, and compare names relative to its root. Link loops
 * and links that fan out make sure that a walk ends and visits a folder once.
 */
#include "foundation/files/Files.h"

#include "support/TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Sets only the path and the size, which are the two keys a list can be sorted by.
CFileListEntry Entry(std::string path, uint64_t size = 0) {
    CFileListEntry e;
    e.path = std::move(path);
    e.size = size;
    return e;
}

// "path:size" of every entry, in list order.
std::vector<std::string> Keys(const CFileList& list) {
    std::vector<std::string> keys;
    for (const CFileListEntry& e : list) keys.push_back(e.path + ":" + std::to_string(e.size));
    return keys;
}

// Cuts the prefix from each path, in list order, and reports a path that does not start with it.
// The prefix has to end in a slash for the rest to be a relative name.
std::vector<std::string> Names(const CFileList& list, const std::string& prefix) {
    std::vector<std::string> names;
    for (const CFileListEntry& e : list) {
        EXPECT_EQ(e.path.substr(0, prefix.size()), prefix);
        names.push_back(e.path.substr(prefix.size()));
    }
    return names;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

// The rows fix some rules that are easy to break: "*.*" also takes names without a dot, "foo.*"
// takes "foo" but not "foobar", "?" needs exactly one character, and an empty pattern does not
// match "abc". The long row of a's against many stars can only fail at the last letter, so a
// matcher that tries every split would take very long on it.
TEST(MatchFilePattern, WildcardsIgnoreCase) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {
        {"a.dll", "*.dll", true},       {"B.DLL", "*.dll", true},
        {"x.txt", "*.dll", false},      {"a.dll.bak", "*.dll", false},
        {"README", "*.*", true},        {"a.b.c", "*.*", true},
        {".", "*.*", true},             {"..", "*", true},
        {"condump001.txt", "CONDUMP*.TXT", true},
        {"condump.txt", "condump?.txt", false},
        {"condump1.txt", "condump?.txt", true},
        {"foo", "foo.*", true},         {"foo.cfg", "foo.*", true},
        {"foobar", "foo.*", false},     {"", "*", true},
        {"", "?", false},               {"abc", "", false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*c", false},
        {"de_dust2.bsp", "*_*2.BSP", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchFilePattern(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

// A new entry goes before those with an equal key: after first:5 and b:3, second:5 lands between
// them, giving b, second, first. Paths compare by byte, so "B" comes before "a", and the size does
// not break ties: a:2 precedes a:1 in both path orders because it was added later. Kind 1 appends,
// as kUnsorted does.
TEST(CFileList, AddSortedPlacesNewEntriesBeforeEqualOnes) {
    struct Case {
        int kind;
        std::vector<CFileListEntry> added;
        std::vector<std::string> order;
    } cases[] = {
        {CFileList::kSizeAscending,
         {Entry("first", 5), Entry("b", 3), Entry("second", 5)},
         {"b:3", "second:5", "first:5"}},
        {CFileList::kSizeDescending,
         {Entry("first", 5), Entry("b", 3), Entry("second", 5), Entry("c", 9)},
         {"c:9", "second:5", "first:5", "b:3"}},
        {CFileList::kPathAscending,
         {Entry("b"), Entry("a", 1), Entry("B"), Entry("a", 2)},
         {"B:0", "a:2", "a:1", "b:0"}},
        {CFileList::kPathDescending,
         {Entry("b"), Entry("a", 1), Entry("B"), Entry("a", 2)},
         {"b:0", "a:2", "a:1", "B:0"}},
        {CFileList::kUnsorted, {Entry("b"), Entry("a"), Entry("c")}, {"b:0", "a:0", "c:0"}},
        {1, {Entry("b"), Entry("a")}, {"b:0", "a:0"}},
    };
    for (const Case& c : cases) {
        CFileList list;
        for (const CFileListEntry& e : c.added) list.AddSorted(e, c.kind);
        EXPECT_EQ(Keys(list), c.order) << "kind " << c.kind;
    }
}

TEST(CFileList, MixedKindsFollowTheLinearRule) {
    // Not sorted as a whole: each insert still goes before the first entry
    // that is equal or greater.
    CFileList list;
    list.AddSorted(Entry("m", 1), CFileList::kUnsorted);
    list.AddSorted(Entry("z", 2), CFileList::kUnsorted);
    list.AddSorted(Entry("a", 3), CFileList::kUnsorted);
    // "m" is smaller than "n" and is passed, "z" is greater and stops the search, so "n" goes
    // between them. The "a" after that has no say.
    list.AddSorted(Entry("n", 4), CFileList::kPathAscending);
    EXPECT_EQ(Keys(list), (std::vector<std::string>{"m:1", "n:4", "z:2", "a:3"}));
    // Size 0 is not greater than the 1 of the first entry, so this one goes to the very front.
    list.AddSorted(Entry("b", 0), CFileList::kSizeAscending);
    EXPECT_EQ(Keys(list).front(), "b:0");
}

TEST(CFileList, ManyInsertsMatchAStableSortNewestFirst) {
    // The fixed seed makes a failure repeatable.
    std::mt19937 random(7);
    std::vector<CFileListEntry> added;
    // Six paths and eight sizes give at most 48 different entries among 500, so there are plenty
    // of equal keys to put in order.
    for (int i = 0; i < 500; ++i)
        added.push_back(Entry(std::string(1, static_cast<char>('a' + random() % 6)), random() % 8));
    // Plain numbers stand for the four sorted kinds. The switch below spells out the order
    // expected of each: 2 and 3 by size, 4 and 5 by path, ascending first.
    for (int kind = 2; kind <= 5; ++kind) {
        CFileList list;
        for (const CFileListEntry& e : added) list.AddSorted(e, kind);
        // Equal keys end up newest first: a stable sort of the reversed input.
        std::vector<CFileListEntry> expected(added.rbegin(), added.rend());
        std::stable_sort(expected.begin(), expected.end(), [kind](const auto& x, const auto& y) {
            switch (kind) {
            case 2: return x.size < y.size;
            case 3: return x.size > y.size;
            case 4: return x.path < y.path;
            default: return x.path > y.path;
            }
        });
        // The sorted entries are appended to a list of their own, so that Keys can turn both sides
        // into the same form.
        CFileList reference;
        for (const CFileListEntry& e : expected) reference.AddSorted(e, CFileList::kUnsorted);
        EXPECT_EQ(Keys(list), Keys(reference)) << "kind " << kind;
    }
}

class FileTree : public ::testing::Test {
protected:
    // root: a.dll B.dll x.txt .hidden.dll  sub/c.DLL sub/deep/d.dll  Empty/
    void SetUp() override {
        // The trailing slash lets tests add a name directly and cut the root from results without
        // leaving a slash in front.
        root = dir.path().string() + "/";
        fs::create_directories(dir / "sub/deep");
        fs::create_directories(dir / "Empty");
        // The text lengths matter to the tests that look at sizes: a.dll has 4 bytes and is the
        // biggest file, B.dll has 2 and .hidden.dll has none.
        WriteFile(dir / "a.dll", "aaaa");
        WriteFile(dir / "B.dll", "bb");
        WriteFile(dir / "x.txt", "x");
        WriteFile(dir / ".hidden.dll", "");
        WriteFile(dir / "sub/c.DLL", "ccc");
        WriteFile(dir / "sub/deep/d.dll", "d");
    }

    TempDir dir;
    std::string root;
};

TEST_F(FileTree, ScanListsMatchingFilesInByteOrder) {
    CFileList list;
    // Not recursive, so sub/c.DLL is left out although it matches. In byte order "." comes before
    // "B" and "B" before "a".
    EXPECT_EQ(list.Scan(root, "*.dll", false, CFileList::kPathAscending), 3);
    EXPECT_EQ(Names(list, root), (std::vector<std::string>{".hidden.dll", "B.dll", "a.dll"}));
    EXPECT_EQ(list[1].size, 2u);
    // A name that starts with a dot counts as hidden, while an ordinary file has exactly the
    // normal attribute and no other bit.
    EXPECT_EQ(list[0].attributes & kFileAttrHidden, kFileAttrHidden);
    EXPECT_EQ(list[1].attributes, kFileAttrNormal);
    struct stat st {};
    ASSERT_EQ(stat((dir / "a.dll").c_str(), &st), 0);
    // `written` holds whole seconds of the modification time; the fraction is not kept.
    EXPECT_EQ(list[2].written, st.st_mtim.tv_sec);
    EXPECT_EQ(list[2].tag, 0);
}

TEST_F(FileTree, ScanWalksFoldersFirstAndCounts) {
    // Folders are added without regard to the pattern: "Empty" and "sub" do not match "*.DLL" and
    // are expected all the same.
    struct Case {
        bool recursive, addFolders;
        int kind;
        std::vector<std::string> names;
    } cases[] = {
        {true, false, CFileList::kPathAscending,
         {".hidden.dll", "B.dll", "a.dll", "sub/c.DLL", "sub/deep/d.dll"}},
        {true, true, CFileList::kPathDescending,
         {"sub/deep/d.dll", "sub/deep", "sub/c.DLL", "sub", "a.dll", "Empty", "B.dll", ".hidden.dll"}},
        {false, true, CFileList::kSizeDescending, {}},  // checked by size below
    };
    for (const Case& c : cases) {
        CFileList list;
        // Starts at 10 to show that Scan adds to the counter and does not set it: the first case
        // finds 5 files and has to end at 15.
        std::atomic<int> counter{10};
        int added = list.Scan(root, "*.DLL", c.recursive, c.kind, c.addFolders, nullptr, &counter);
        EXPECT_EQ(added, static_cast<int>(list.GetCount()));
        EXPECT_EQ(counter.load(), 10 + added);
        if (!c.names.empty()) {
            EXPECT_EQ(Names(list, root), c.names);
        } else {
            // Both folders and .hidden.dll have size 0, so their order depends on the walk. The
            // names are therefore compared sorted, and only the two ends of the list are checked
            // by position.
            EXPECT_EQ(Sorted(Names(list, root)),
                      (std::vector<std::string>{".hidden.dll", "B.dll", "Empty", "a.dll", "sub"}));
            EXPECT_EQ(list[0].path, root + "a.dll");  // biggest first; folders have size 0
            // Among equal sizes the entry added first ends up last. .hidden.dll has size 0 too, so
            // a folder at the end shows that it was added before that file.
            EXPECT_TRUE(list[list.GetCount() - 1].IsFolder());
        }
    }
}

TEST_F(FileTree, ScanTakesBackslashesAndAnyCaseOfTheFolder) {
    CFileList list;
    std::string folder = root + "SUB\\Deep\\";
    EXPECT_EQ(list.Scan(folder, "*.dll"), 1);
    // The result carries the spelling found on disk, with forward slashes, and not the one asked
    // for.
    EXPECT_EQ(list[0].path, root + "sub/deep/d.dll");
    // A folder that does not exist adds nothing and gives 0.
    EXPECT_EQ(list.Scan(root + "missing/", "*"), 0);
    // Scan keeps what the list already holds, so this match is the second entry.
    EXPECT_EQ(list.Scan(root + "sub", "c.dll"), 1);  // no trailing separator
    EXPECT_EQ(list[1].path, root + "sub/c.DLL");
}

TEST_F(FileTree, ScanStopsWhenCancelled) {
    std::atomic<bool> cancel{true};
    CFileList list;
    // The flag is read after every entry: at most one gets in.
    EXPECT_LE(list.Scan(root, "*", true, CFileList::kUnsorted, true, &cancel), 1);
    EXPECT_LE(list.GetCount(), 1u);
}

TEST_F(FileTree, ScanAndFolderTreeSurviveLinkLoops) {
    // The link leads from sub back to the root. A walk that followed it blindly would list a.dll
    // again as sub/up/a.dll, and so on without end.
    fs::create_directory_symlink(dir.path(), dir / "sub/up");
    CFileList list;
    list.Scan(root, "*.dll", true, CFileList::kPathAscending);
    EXPECT_EQ(Names(list, root), (std::vector<std::string>{".hidden.dll", "B.dll", "a.dll",
                                                           "sub/c.DLL", "sub/deep/d.dll"}));
    std::vector<std::string> folders;
    ListFolderTree(dir.path().string(), folders);
    EXPECT_EQ(folders.size(), 4u);  // sub/deep, sub, Empty, root: the link back is skipped
    EXPECT_EQ(folders.back(), dir.path().string());
}

TEST(ListFolderTree, DeepestFoldersFirstThenTheFolderItself) {
    TempDir dir;
    fs::create_directories(dir / "A/A1");
    WriteFile(dir / "A/file.txt", "");
    std::string root = dir.path().string();
    // The three spellings must give the same result, with no separator at the end of the root.
    // "kept" shows that the function appends to the vector it is given.
    for (std::string folder : {root, root + "/", root + "\\"}) {
        std::vector<std::string> folders{"kept"};
        ListFolderTree(folder, folders);
        EXPECT_EQ(folders, (std::vector<std::string>{"kept", root + "/A/A1", root + "/A", root}))
            << folder;
    }

    fs::create_directories(dir / "B/B1/B2");
    std::vector<std::string> folders;
    ListFolderTree(root, folders);
    ASSERT_EQ(folders.size(), 6u);
    // Position of a folder in the result. The order of A and B among themselves is left open, so
    // the checks compare only a folder with its parent.
    auto at = [&](const std::string& f) {
        return std::find(folders.begin(), folders.end(), root + f) - folders.begin();
    };
    EXPECT_LT(at("/A/A1"), at("/A"));
    EXPECT_LT(at("/B/B1/B2"), at("/B/B1"));
    EXPECT_LT(at("/B/B1"), at("/B"));
    EXPECT_EQ(folders.back(), root);

    folders.clear();
    ListFolderTree(root + "/none", folders);  // unreadable: just itself
    EXPECT_EQ(folders, std::vector<std::string>{root + "/none"});
}

TEST_F(FileTree, FindIteratesMatchesWithTheirLastWriteTime) {
    WriteFile(dir / "CONDUMP01.TXT", "1");
    WriteFile(dir / "condump02.txt", "22");
    WriteFile(dir / "condump.log", "");
    // The access time is left alone. The modification time gets a fraction of 250 ms, to show that
    // it survives the conversion.
    timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 250'000'000}};  // 2001-09-09 01:46:40.25
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "condump02.txt").c_str(), times, 0), 0);

    // IsPending already tells whether there is a match, but the first one can be read only after
    // Next, which is why the loop starts with that call.
    CFileFindEx find(dir.path().string() + "\\Condump*.txt");
    EXPECT_TRUE(find.IsPending());
    std::set<std::string> names;
    while (find.Next()) {
        names.insert(find.GetFileName());
        EXPECT_EQ(find.GetFilePath(), root + find.GetFileName());
        EXPECT_FALSE(find.IsDirectory());
        if (find.GetFileName() == "condump02.txt") {
            // The time is in milliseconds: 1,000,000,000 s and 250 ms give 1,000,000,000,250, and
            // the fixed offset brings this to 12,644,473,600,250.
            EXPECT_EQ(find.GetLastWriteTime(), 1'000'000'000'250LL + 11'644'473'600'000LL);
            EXPECT_EQ(find.GetLength(), 2u);
        }
    }
    EXPECT_EQ(names, (std::set<std::string>{"CONDUMP01.TXT", "condump02.txt"}));
    EXPECT_FALSE(find.Next());
}

TEST_F(FileTree, FindOfAllEntriesGivesDotsAndFolders) {
    CFileFindEx find(root + "*.*");
    std::set<std::string> names, folders;
    while (find.Next()) {
        names.insert(find.GetFileName());
        if (find.IsDirectory()) folders.insert(find.GetFileName());
        EXPECT_EQ(find.IsDots(), find.GetFileName() == "." || find.GetFileName() == "..");
        EXPECT_EQ(find.IsDirectory(), (find.GetAttributes() & kFileAttrDirectory) != 0);
    }
    EXPECT_EQ(folders, (std::set<std::string>{".", "..", "Empty", "sub"}));
    // Four files and the four folders above; the files below sub are not part of the search.
    EXPECT_EQ(names.size(), 8u);

    // No match, a missing folder, a folder without a pattern and an empty string all end the same
    // way: nothing is pending and Next gives false at once.
    for (std::string pattern : {root + "nothing*", root + "missing/*", root, std::string()}) {
        CFileFindEx none(pattern);
        EXPECT_FALSE(none.IsPending()) << pattern;
        EXPECT_FALSE(none.Next());
    }
}

// The paths need not exist, since the dots are worked out from the text. ".." at the root stays at
// the root, and a separator at the end is kept. "." gives the current folder without a final
// slash, while an empty string gives it with one, though not doubled when that folder is "/"
// itself.
TEST(Paths, FullPathResolvesDotsByText) {
    std::string cwd = fs::current_path().string();
    EXPECT_EQ(GetCurrentDir(), cwd);
    struct Case {
        std::string in, out;
    } cases[] = {
        {"/a/b/../c", "/a/c"},
        {"\\a\\.\\b\\", "/a/b/"},
        {"/a//b/./", "/a/b/"},
        {"/..", "/"},
        {"/", "/"},
        {"x/y", (fs::path(cwd) / "x/y").string()},
        {".", cwd},
        {"", cwd + (cwd == "/" ? "" : "/")},
    };
    for (const Case& c : cases) EXPECT_EQ(GetFullPath(c.in), c.out) << c.in;
}

// Each part takes the spelling found on disk. Once a part is not found, the rest stays as given:
// "maps/none/x.bsp" becomes "Maps/none/x.bsp". Dots are kept in place and not resolved,
// backslashes turn into slashes, and a final separator stays.
TEST(Paths, ResolveNoCaseFindsTheSpellingOnDisk) {
    TempDir dir;
    fs::create_directories(dir / "Maps/Sub");
    WriteFile(dir / "Maps/Sub/De_Dust.BSP", "");
    std::string root = dir.path().string();
    struct Case {
        std::string in, out;
    } cases[] = {
        {root + "/maps/sub/de_dust.bsp", root + "/Maps/Sub/De_Dust.BSP"},
        {root + "\\MAPS\\SUB\\", root + "/Maps/Sub/"},
        {root + "/maps/none/x.bsp", root + "/Maps/none/x.bsp"},
        {root + "/Maps/./sub/..", root + "/Maps/./Sub/.."},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolvePathNoCase(c.in), c.out) << c.in;
}

TEST(ListFolderTree, LinksThatFanOutWalkEachFolderOnce) {
    // 22 levels, each with two links to the next: 4 million paths, 23 folders.
    testsupport::TempDir dir;
    const int levels = 22;
    // The loop includes `levels` itself, which makes l0 to l22. The folders lie side by side, and
    // from l0 the others are reached through links alone.
    for (int i = 0; i <= levels; ++i) std::filesystem::create_directory(dir / ("l" + std::to_string(i)));
    for (int i = 0; i < levels; ++i) {
        // Both links of a level lead to the same next folder, so the number of paths doubles each
        // time, up to 2^22 = 4,194,304, while the number of folders grows by one.
        const auto next = dir / ("l" + std::to_string(i + 1));
        std::filesystem::create_directory_symlink(next, dir / ("l" + std::to_string(i)) / "a");
        std::filesystem::create_directory_symlink(next, dir / ("l" + std::to_string(i)) / "b");
    }
    std::filesystem::create_directories(dir / "l22" / "maps");
    std::vector<std::string> folders;
    ListFolderTree((dir / "l0").string(), folders);
    // The 23 linked folders and "maps" make 24, which is 22 + 2.
    EXPECT_EQ(folders.size(), size_t(levels + 2));

    CFileList files;
    testsupport::WriteFile(dir / "l22" / "maps" / "q3dm1.bsp", "");
    // The file can be reached by each of those paths and must still be found just once.
    EXPECT_EQ(files.Scan((dir / "l0").string(), "*.bsp", true, 0, false, nullptr, nullptr), 1);
}
