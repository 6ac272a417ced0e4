/*
 * Tests a store of registry-like keys and values that is kept in memory and saved to a text file.
 * Each test works in a temporary folder, changes the store, then judges the outcome by parsing the
 * file itself or by opening a second store on it. Tests about several processes run code in
 * children, whose exit number tells which step failed. Together they fix the rules for sharing: a
 * save takes the lock file beside the settings, merges what others wrote, and puts a complete file
 * in place by renaming. The later tests disturb that path with kills, damage, size limits, failing
 * locks and exhausted descriptors.
 */
#include "platform/SettingsStore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "platform/AtomicFile.h"
#include "support/FailingFlock.h"
#include "support/TestSupport.h"

using namespace platform;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Four levels deep, so the first write in an empty store also has to create the parent keys.
constexpr const char* kKey = "HKEY_CURRENT_USER\\Software\\QVOX\\Settings";

// Lowest byte first, as DWORD data is stored: 7130 is 0x1BDA and gives DA 1B 00 00. The brace list
// keeps zero bytes, which a C string would end at.
std::string DwordBytes(uint32_t v) {
    return {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24)};
}

// Returns 0 when stat fails, so a missing file fails a comparison with 0600 instead of passing
// unnoticed. Links are followed.
mode_t ModeOf(const std::filesystem::path& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace

TEST(SettingsStore, WritesReadBackAndReachTheFile) {
    TempDir dir;
    auto file = dir / "cfg" / "qvox" / "settings.reg";
    {
        // The inner scope closes this store before the file's modes and text are checked.
        SettingsStore store(file);
        RegValue v;
        EXPECT_EQ(store.QueryValue(kKey, "UserEmail", v), kRegNotFound);
        // 15 is the 14 characters plus the closing NUL, which belongs to the data.
        EXPECT_EQ(store.SetValue(kKey, "UserEmail", kRegSz, std::string("me@example.org\0", 15)), kRegOk);
        EXPECT_EQ(store.SetValue(kKey, "Port", kRegDword, DwordBytes(7130)), kRegOk);
        ASSERT_EQ(store.QueryValue(kKey, "UserEMail", v), kRegOk);
        EXPECT_EQ(v.type, kRegSz);
        EXPECT_EQ(v.data, std::string("me@example.org\0", 15));
        // Deleting ignores case like reading does. Port is therefore missing from the expected
        // file text below.
        EXPECT_EQ(store.DeleteValue(kKey, "PORT"), kRegOk);
        EXPECT_EQ(store.DeleteValue(kKey, "Port"), kRegNotFound);
        EXPECT_EQ(store.DeleteValue("No\\Such\\Key", "x"), kRegNotFound);
    }
    EXPECT_EQ(ModeOf(file), 0600u);
    EXPECT_EQ(ModeOf(file.parent_path()), 0700u);
    // Each parent key gets a header of its own even without values. The value keeps the spelling
    // it was written with, although it was queried with another, and the closing NUL is not
    // written out.
    EXPECT_EQ(ReadFile(file),
              "REGEDIT4\n\n[HKEY_CURRENT_USER]\n\n[HKEY_CURRENT_USER\\Software]\n\n"
              "[HKEY_CURRENT_USER\\Software\\QVOX]\n\n[HKEY_CURRENT_USER\\Software\\QVOX\\Settings]\n"
              "\"UserEmail\"=\"me@example.org\"\n\n");
    SettingsStore again(file);
    RegValue v;
    EXPECT_EQ(again.QueryValue(kKey, "useremail", v), kRegOk);
}

TEST(SettingsStore, KeysAreCreatedOnceAndCheckedForValidNames) {
    TempDir dir;
    SettingsStore store(dir / "settings.reg");
    bool created = false;
    EXPECT_EQ(store.OpenKey(kKey), kRegNotFound);
    EXPECT_EQ(store.CreateKey(kKey, &created), kRegOk);
    EXPECT_TRUE(created);
    // Another spelling of the same path must find the existing key, so created is set back to
    // false.
    EXPECT_EQ(store.CreateKey("hkey_current_user\\software\\qvox\\SETTINGS", &created), kRegOk);
    EXPECT_FALSE(created);
    EXPECT_EQ(store.OpenKey(kKey), kRegOk);
    // The file holds one header per line, so a line break inside a name would split it.
    EXPECT_EQ(store.CreateKey("A\\bad\nname"), kRegInvalidParameter);
    EXPECT_EQ(store.SetValue("", "v", kRegDword, DwordBytes(1)), kRegInvalidParameter);
}

TEST(SettingsStore, ReadOnlyStoreRefusesWrites) {
    TempDir dir;
    // The Wine form of the text is read as well as REGEDIT4, and a dword with fewer than eight
    // digits is accepted.
    WriteFile(dir / "user.reg", "WINE REGISTRY Version 2\n[Software\\\\X]\n\"v\"=dword:5\n");
    SettingsStore store(dir / "user.reg", SettingsStore::Access::ReadOnly);
    RegValue v;
    EXPECT_EQ(store.QueryValue("software\\x", "V", v), kRegOk);
    EXPECT_EQ(v.data, DwordBytes(5));
    EXPECT_EQ(store.SetValue("Software\\X", "v", kRegDword, DwordBytes(6)), kRegAccessDenied);
    EXPECT_EQ(store.CreateKey("Software\\Y"), kRegAccessDenied);
    EXPECT_EQ(store.DeleteValue("Software\\X", "v"), kRegAccessDenied);
}

TEST(SettingsStore, SeesWhatAnotherProcessWroteWithinTheRecheckInterval) {
    TempDir dir;
    auto file = dir / "settings.reg";
    SettingsStore store(file, SettingsStore::Access::ReadWrite, std::chrono::milliseconds(50));
    EXPECT_EQ(store.SetValue(kKey, "Mine", kRegDword, DwordBytes(1)), kRegOk);
    RegValue v;
    // This miss makes the store look before the child writes, so finding the value later proves
    // that it read the file again.
    EXPECT_EQ(store.QueryValue(kKey, "Theirs", v), kRegNotFound);

    // The child's store starts from the file: exit 1 means the parent's value had not been saved,
    // 2 that its own write failed.
    EXPECT_EQ(testsupport::RunInChild([&] {
                  SettingsStore other(file);
                  RegValue mine;
                  if (other.QueryValue(kKey, "mine", mine) != kRegOk) return 1;
                  return other.SetValue(kKey, "Theirs", kRegSz, std::string("hello\0", 6)) == kRegOk ? 0 : 2;
              }),
              0);
    // 60 ms is past the 50 ms interval, so the next query must check the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    ASSERT_EQ(store.QueryValue(kKey, "theirs", v), kRegOk);
    EXPECT_EQ(v.data, std::string("hello\0", 6));
}

// Within the interval reads come from memory, but a write still looks at the
// file under its lock and merges with the other process's change.
TEST(SettingsStore, WriteMergesAnotherProcessChangeNotYetSeen) {
    TempDir dir;
    auto file = dir / "settings.reg";
    // An hour cannot pass during the test, so elapsed time never causes a reread and the write
    // must do it.
    SettingsStore store(file, SettingsStore::Access::ReadWrite, std::chrono::hours(1));
    EXPECT_EQ(store.SetValue(kKey, "Mine", kRegDword, DwordBytes(1)), kRegOk);
    RegValue v;
    EXPECT_EQ(store.QueryValue(kKey, "Mine", v), kRegOk);
    EXPECT_EQ(testsupport::RunInChild([&] {
                  SettingsStore other(file);
                  return other.SetValue(kKey, "Theirs", kRegDword, DwordBytes(7)) == kRegOk ? 0 : 1;
              }),
              0);
    // Still missing, which shows that the child's write went unnoticed until the parent's own
    // write.
    EXPECT_EQ(store.QueryValue(kKey, "Theirs", v), kRegNotFound);
    EXPECT_EQ(store.SetValue(kKey, "Mine", kRegDword, DwordBytes(2)), kRegOk);
    ASSERT_EQ(store.QueryValue(kKey, "Theirs", v), kRegOk);
    EXPECT_EQ(v.data, DwordBytes(7));
    // Parsed from disk rather than asked of the store, so a merge done in memory alone would not
    // pass. The two values are Mine and Theirs.
    RegParseResult saved = ParseRegText(ReadFile(file));
    RegKeyNode* key = FindKey(saved.tree, kKey);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->values.size(), 2u);
}

// A change never waits for another process's save: it is kept in memory,
// survives that process's save, and reaches the file once the lock is free,
// at the latest when the store closes.
TEST(SettingsStore, AChangeWhileAnotherProcessHoldsTheLockIsSavedLater) {
    TempDir dir;
    auto file = dir / "settings.reg";
    SettingsStore store(file);
    ASSERT_EQ(store.SetValue(kKey, "Before", kRegDword, DwordBytes(1)), kRegOk);

    // Opened without O_CREAT, because the save above has already made the lock file. flock belongs
    // to the open file, not the process, so this descriptor shuts out the store just as another
    // process would.
    const int lock = open((file.string() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    // Returns success although nothing has reached the file; HasPending is what tells the two
    // cases apart.
    ASSERT_EQ(store.SetValue(kKey, "Mine", kRegDword, DwordBytes(2)), kRegOk);
    RegValue v;
    ASSERT_EQ(store.QueryValue(kKey, "Mine", v), kRegOk);
    EXPECT_EQ(v.data, DwordBytes(2));
    EXPECT_TRUE(store.HasPending());
    EXPECT_EQ(ReadFile(file).find("Mine"), std::string::npos);

    // The lock holder saves its own change meanwhile.
    RegParseResult theirs = ParseRegText(ReadFile(file));
    // The key is already in the parsed tree and is reused, so Before stays beside the added
    // Theirs.
    RegKeyNode* key = CreateKey(theirs.tree, kKey);
    ASSERT_NE(key, nullptr);
    key->values.emplace("Theirs", RegValue{kRegDword, DwordBytes(7)});
    WriteFile(file, WriteRegText(theirs.tree));
    // The lock is still held, so the attempt gives up and the change stays pending.
    EXPECT_FALSE(store.SavePending());

    ASSERT_EQ(flock(lock, LOCK_UN), 0);
    EXPECT_TRUE(store.SavePending());
    EXPECT_FALSE(store.HasPending());
    RegParseResult saved = ParseRegText(ReadFile(file));
    key = FindKey(saved.tree, kKey);
    ASSERT_NE(key, nullptr);
    // Before, Mine and Theirs: the late save merged with the file as it was then, not as it was
    // when Mine was set.
    EXPECT_EQ(key->values.size(), 3u);

    {
        SettingsStore closing(file);
        ASSERT_EQ(flock(lock, LOCK_EX), 0);
        ASSERT_EQ(closing.SetValue(kKey, "Late", kRegDword, DwordBytes(3)), kRegOk);
        // Unlocked before the scope ends and without a call to SavePending, so it falls to the
        // closing store to write Late.
        ASSERT_EQ(flock(lock, LOCK_UN), 0);
    }
    EXPECT_NE(ReadFile(file).find("Late"), std::string::npos);
    close(lock);
}

// Stores of one process see each other's saves at once, whatever the interval.
TEST(SettingsStore, StoresOfOneProcessSeeEachOtherAtOnce) {
    TempDir dir;
    auto file = dir / "settings.reg";
    SettingsStore reader(file, SettingsStore::Access::ReadWrite, std::chrono::hours(1));
    SettingsStore writer(file, SettingsStore::Access::ReadWrite, std::chrono::hours(1));
    RegValue v;
    // The reader looks first, so it already has a state in memory that must be refreshed in spite
    // of the hour. The second port shows that this works for later changes too.
    EXPECT_EQ(reader.QueryValue(kKey, "Port", v), kRegNotFound);
    for (uint32_t port : {27960u, 27961u}) {
        EXPECT_EQ(writer.SetValue(kKey, "Port", kRegDword, DwordBytes(port)), kRegOk);
        ASSERT_EQ(reader.QueryValue(kKey, "Port", v), kRegOk);
        EXPECT_EQ(v.data, DwordBytes(port));
    }
}

TEST(SettingsStore, ProcessesWritingAtOnceLoseNothing) {
    TempDir dir;
    auto file = dir / "settings.reg";
    constexpr int kChildren = 4, kWrites = 25;
    // Every write uses a name of its own, so a save that overwrote another's shows as a missing
    // value: 4 children times 25 writes must leave 100. A write that meets a held lock may stay
    // pending, but the store is closed before the child returns its code.
    std::vector<int> codes = testsupport::RunInChildren(kChildren, [&](int c) {
        SettingsStore store(file);
        for (int i = 0; i < kWrites; ++i) {
            std::string name = "c" + std::to_string(c) + "_" + std::to_string(i);
            if (store.SetValue(kKey, name, kRegDword, DwordBytes(uint32_t(i))) != kRegOk) return 1;
        }
        return 0;
    });
    EXPECT_EQ(codes, std::vector<int>(kChildren, 0));
    RegParseResult r = ParseRegText(ReadFile(file));
    EXPECT_EQ(r.badLines, 0u);
    RegKeyNode* key = FindKey(r.tree, kKey);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->values.size(), size_t(kChildren * kWrites));
}

TEST(SettingsStore, ThreadsShareOneStore) {
    TempDir dir;
    SettingsStore store(dir / "settings.reg");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                std::string name = "t" + std::to_string(t);
                // Results are not checked inside the threads. Each thread has its own value name
                // and ends with 19, which a fresh store must find after the join.
                store.SetValue(kKey, name, kRegDword, DwordBytes(uint32_t(i)));
                RegValue v;
                store.QueryValue(kKey, name, v);
            }
        });
    }
    for (auto& t : threads) t.join();
    SettingsStore fresh(dir / "settings.reg");
    for (int t = 0; t < 4; ++t) {
        RegValue v;
        ASSERT_EQ(fresh.QueryValue(kKey, "t" + std::to_string(t), v), kRegOk);
        EXPECT_EQ(v.data, DwordBytes(19));
    }
}

namespace {
// The temporary files a save writes before it renames one into place.
int TempFilesIn(const std::filesystem::path& dir) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        count += platform::IsTempFileName(entry.path().filename().string());
    return count;
}
}  // namespace

// A writer killed at any moment leaves either the old or the new file: at
// random times, and while a temporary file is being written.
TEST(SettingsStore, WriterKilledDuringSaveLeavesAReadableFile) {
    TempDir dir;
    auto file = dir / "settings.reg";
    // A fixed seed gives the same waiting times in each run.
    std::mt19937 random(12345);
    const std::string bulk(300'000, 'x');  // makes every save take a while
    for (int round = 0; round < 12; ++round) {
        pid_t pid = fork();
        if (pid == 0) {
            SettingsStore store(file);
            // The child never leaves this loop and ends by being killed. The counter makes each
            // value differ from the last, so there is always something new to save.
            for (uint32_t i = 0;; ++i) store.SetValue(kKey, "Bulk", kRegSz, bulk + std::to_string(i) + '\0');
        }
        // Odd rounds aim at the middle of a save: they wait until the number of temporary files
        // changes. It is compared with an earlier count because killed writers leave theirs
        // behind, and the loop is bounded so that a missed change cannot hang the test.
        if (round % 2) {
            int before = TempFilesIn(dir.path());
            for (int wait = 0; wait < 500'000 && TempFilesIn(dir.path()) == before; ++wait) {
            }
        } else {
            // Even rounds strike after 2 to just under 32 ms, wherever the writer happens to be.
            std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 30000));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);

        RegParseResult r = ParseRegText(ReadFile(file));
        ASSERT_EQ(r.badLines, 0u) << "round " << round;
        RegKeyNode* key = FindKey(r.tree, kKey);
        if (!key) continue;  // killed before the first save
        auto bulkValue = key->values.find("Bulk");
        // Key and value arrive in one save, so a file with the key but no Bulk would be a
        // half-finished state.
        ASSERT_NE(bulkValue, key->values.end());
        // The counter and NUL after the bulk vary, so only the first 300,000 characters are
        // compared.
        EXPECT_EQ(bulkValue->second.data.substr(0, bulk.size()), bulk);
        EXPECT_EQ(ModeOf(file), 0600u);
    }
    EXPECT_GT(TempFilesIn(dir.path()), 0) << "no writer was caught in the middle of a save";
    // The store carries on from whatever the killed writers left.
    SettingsStore store(file);
    EXPECT_EQ(store.SetValue(kKey, "After", kRegDword, DwordBytes(1)), kRegOk);
    EXPECT_EQ(ParseRegText(ReadFile(file)).badLines, 0u);
}

TEST(SettingsStore, DamagedFileKeepsItsGoodLinesAndACopy) {
    TempDir dir;
    auto file = dir / "settings.reg";
    const std::string damaged = "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\QVOX\\Settings]\n\"Good\"=dword:00000003\n"
                                "\"Broken\"=hex:zz\n";
    WriteFile(file, damaged);
    SettingsStore store(file);
    std::vector<std::string> problems;
    // Set before the first query, so the complaint about the bad line is caught here.
    store.SetProblemSink([&](const std::string& line) { problems.push_back(line); });
    RegValue v;
    ASSERT_EQ(store.QueryValue(kKey, "Good", v), kRegOk);
    EXPECT_EQ(v.data, DwordBytes(3));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("line 4"), std::string::npos);
    // Reading leaves the disk alone. The copy is due at the first write, which would otherwise
    // drop the bad line for good.
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.reg.damaged"));

    EXPECT_EQ(store.SetValue(kKey, "New", kRegDword, DwordBytes(4)), kRegOk);
    EXPECT_EQ(ReadFile(dir / "settings.reg.damaged"), damaged);
    RegParseResult r = ParseRegText(ReadFile(file));
    EXPECT_EQ(r.badLines, 0u);
    // Good and New; the broken value is not carried over.
    EXPECT_EQ(FindKey(r.tree, kKey)->values.size(), 2u);
}

// A FIFO or a device in the settings file's place is reported at once, never
// read and never lost: the first save keeps it aside and writes a real file.
TEST(SettingsStore, FifoOrDeviceInPlaceOfTheFileIsReportedAndKeptAside) {
    for (const char* kind : {"fifo", "device"}) {
        SCOPED_TRACE(kind);
        TempDir dir;
        auto file = dir / "settings.reg";
        // Opening a FIFO for reading can block until a writer comes, and /dev/zero never ends, so
        // a store that simply read the path would hang on either.
        if (std::string(kind) == "fifo") {
            ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        } else {
            std::filesystem::create_symlink("/dev/zero", file);
        }
        SettingsStore store(file);
        std::vector<std::string> problems;
        store.SetProblemSink([&](const std::string& line) { problems.push_back(line); });
        RegValue v;
        EXPECT_EQ(store.QueryValue(kKey, "Any", v), kRegNotFound);
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0], "Cannot read the settings file " + file.string() + ": Not a regular file");

        EXPECT_EQ(store.SetValue(kKey, "New", kRegDword, DwordBytes(4)), kRegOk);
        struct stat st {};
        // lstat looks at the entry itself. stat would follow the link kept aside and could not
        // show that the link, rather than a copy of its target, was moved.
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        ASSERT_EQ(lstat((dir / "settings.reg.damaged").c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode));
        RegParseResult saved = ParseRegText(ReadFile(file));
        EXPECT_EQ(FindKey(saved.tree, kKey)->values.size(), 1u);
    }
}

TEST(SettingsStore, FailedSaveReportsAndKeepsMemoryInStepWithTheFile) {
    TempDir dir;
    auto file = dir / "settings.reg";
    // Runs in a child because the file size limit and the ignored signal apply to the whole
    // process and would upset later tests.
    EXPECT_EQ(testsupport::RunInChild([&] {
                  SettingsStore store(file);
                  int problems = 0;
                  store.SetProblemSink([&](const std::string&) { ++problems; });
                  if (store.SetValue(kKey, "Kept", kRegDword, DwordBytes(1)) != kRegOk) return 1;
                  // No file may grow past 4 KiB from here on.
                  signal(SIGXFSZ, SIG_IGN);
                  rlimit limit{4096, 4096};
                  setrlimit(RLIMIT_FSIZE, &limit);
                  if (!store.TakeSaveFailure().empty()) return 6;
                  // 10,000 bytes cannot fit under the 4096-byte limit, so this save must fail
                  // while the small one before it stands.
                  if (store.SetValue(kKey, "Lost", kRegBinary, std::string(10000, 'x')) != kRegIoFailed) return 2;
                  // Said once, with the file and the system's reason.
                  if (store.TakeSaveFailure() != file.string() + ": " + strerror(EFBIG)) return 7;
                  if (!store.TakeSaveFailure().empty()) return 8;
                  RegValue v;
                  // The refused value is taken out of memory again; otherwise readers would see
                  // something the file never held.
                  if (store.QueryValue(kKey, "Lost", v) != kRegNotFound) return 3;
                  if (store.QueryValue(kKey, "Kept", v) != kRegOk) return 4;
                  return problems == 1 ? 0 : 5;
              }),
              0);
    RegParseResult r = ParseRegText(ReadFile(file));
    EXPECT_EQ(r.badLines, 0u);
    EXPECT_EQ(FindKey(r.tree, kKey)->values.size(), 1u);
    // The temporary file of the failed save must be gone, leaving the settings and their lock.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_TRUE(entry.path().filename() == "settings.reg" || entry.path().filename() == "settings.reg.lock")
            << "left behind: " << entry.path();
}

// In a folder without locks the settings are saved without one; a lock that
// fails otherwise is reported with its cause.
TEST(SettingsStore, AFolderWithoutLocksSavesAndOtherLockFailuresSayWhy) {
    TempDir dir;
    auto file = dir / "settings.reg";
    SettingsStore store(file);
    std::vector<std::string> problems;
    store.SetProblemSink([&](const std::string& text) { problems.push_back(text); });
    {
        // Makes flock fail with the given error until the scope ends. ENOLCK counts as a folder
        // without locks: the save goes ahead and nothing is reported.
        testsupport::FlockFailing noLocks(ENOLCK);
        EXPECT_EQ(store.SetValue(kKey, "Saved", kRegDword, DwordBytes(1)), kRegOk);
    }
    EXPECT_NE(ReadFile(file).find("\"Saved\"=dword:00000001"), std::string::npos);
    EXPECT_TRUE(problems.empty());
    {
        testsupport::FlockFailing failing(EIO);
        // Any other cause must not be taken for missing locks, since saving unlocked could
        // overwrite another process's change.
        EXPECT_EQ(store.SetValue(kKey, "Lost", kRegDword, DwordBytes(2)), kRegIoFailed);
    }
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "Cannot lock the settings file " + file.string() + ": Input/output error");
}

// Running out of descriptors for a moment is no damage: the settings read as
// soon as descriptors are free again, and no later write replaces the file
// with what little was in memory.
TEST(SettingsStore, FileUnreadableForWantOfDescriptorsIsReadAgainLater) {
    TempDir dir;
    auto file = dir / "settings.reg";
    EXPECT_EQ(testsupport::RunInChild([&] {
                  SettingsStore store(file);
                  if (store.SetValue(kKey, "A", kRegDword, DwordBytes(1)) != kRegOk) return 1;
                  {
                      // Gives the first store a reason to read the file again, which it must then
                      // try without a free descriptor.
                      SettingsStore other(file);  // another process's change
                      if (other.SetValue(kKey, "B", kRegDword, DwordBytes(2)) != kRegOk) return 2;
                  }
                  rlimit limit{64, 64};
                  getrlimit(RLIMIT_NOFILE, &limit);
                  // Just the soft limit is lowered, which keeps the number of descriptors to use
                  // up small.
                  limit.rlim_cur = 64;
                  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 7;
                  std::vector<int> held;
                  // Opens until no descriptor is left. errno is checked straight after, so that a
                  // failure for another reason is not mistaken for exhaustion.
                  for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) held.push_back(fd);
                  if (errno != EMFILE) return 8;
                  RegValue v;
                  // The result does not matter here; the query makes the store attempt a read that
                  // cannot work.
                  store.QueryValue(kKey, "B", v);
                  // Accepting C would mean saving without knowing what the file holds, and B could
                  // be lost.
                  if (store.SetValue(kKey, "C", kRegDword, DwordBytes(3)) == kRegOk) return 3;
                  for (int fd : held) close(fd);

                  if (store.QueryValue(kKey, "A", v) != kRegOk) return 4;
                  if (store.QueryValue(kKey, "B", v) != kRegOk) return 5;
                  return store.SetValue(kKey, "D", kRegDword, DwordBytes(4)) == kRegOk ? 0 : 6;
              }),
              0);
    RegParseResult r = ParseRegText(ReadFile(file));
    RegKeyNode* key = FindKey(r.tree, kKey);
    ASSERT_NE(key, nullptr);
    // A, B and D. C was refused and must not turn up in a later save.
    EXPECT_EQ(key->values.size(), 3u);
    EXPECT_TRUE(key->values.count("A") && key->values.count("B") && key->values.count("D"));
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.reg.damaged"));
}
