/*
 * Exercises typed settings reads and writes, protected secrets, cached values and the registry
 * keys beneath them, against files in a temporary directory. The fixture installs an isolated
 * root, a secret box and a debug log, so the static settings calls act on that test's own files.
 * Tests often plant a raw value of a chosen type, read it through the typed call, then look at the
 * stored value, the file text or the log. Changes by a second process are made in a child and
 * become visible only after the recheck interval.
 */
#include "foundation/settings/RegistrySettings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <thread>

#include "foundation/events/DebugLog.h"
#include "platform/Secret.h"
#include "support/IsolatedSettings.h"

using platform::RegValue;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// An isolated settings file, key file and debug log per test.
class RegistrySettingsTest : public ::testing::Test {
protected:
    // Tests read the log back to check failure messages, so a log that cannot be opened ends the
    // test here.
    void SetUp() override { ASSERT_TRUE(g_DebugLog.Open(log_.string())); }
    void TearDown() override { g_DebugLog.Close(); }

    // Stores a raw value in a section, whatever its type.
    void Raw(const char* section, std::string_view name, uint32_t type, std::string_view data) {
        ASSERT_TRUE(CRegistrySettings::OpenKey(section).SetValue(name, type, data.data(), data.size()));
    }
    // The result of the query is ignored: for a missing value the untouched RegValue is returned,
    // which the tests recognise by its type kRegNone.
    RegValue Stored(const char* section, std::string_view name) {
        RegValue value;
        CRegistrySettings::OpenKey(section).QueryValue(name, value);
        return value;
    }
    std::string Log() { return ReadFile(log_); }

    // Must stay the first member: the references below bind to its parts, and log_ is built from
    // dir_, in order of declaration.
    testsupport::IsolatedSettings settings_;
    const std::filesystem::path& dir_ = settings_.Dir();
    const std::filesystem::path& settingsFile_ = settings_.SettingsFile();
    const CRegistryKey& root_ = settings_.Root();
    platform::SecretBox& secrets_ = settings_.Secrets();
    std::filesystem::path log_ = dir_ / "debug.log";
};

// Lays a number out as four bytes, lowest first, as a DWORD is stored: 30 becomes 1E 00 00 00.
std::string Dw(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// The launcher's list stand-in: it archives itself, count then entries.
struct AppList {
    std::vector<std::string> programs;
    // One method serves both directions: writing the list and reading it back go through the same
    // Field call, so the two layouts cannot drift apart.
    void Serialize(Archive& ar) { ar.Field(programs); }
};

}  // namespace

// A value counts as a DWORD only if both its type and its four-byte size fit. The same four bytes
// typed as binary, the text "30" and a two-byte DWORD all give the default 7.
TEST_F(RegistrySettingsTest, DwordReadsOnlyDwords) {
    struct Case {
        uint32_t type;
        std::string data;
        uint32_t expected;
    } cases[] = {
        {platform::kRegDword, Dw(30), 30},
        {platform::kRegBinary, Dw(30), 7},
        {platform::kRegSz, std::string("30\0", 3), 7},
        {platform::kRegDword, "\x01\x02", 7},
    };
    for (const Case& c : cases) {
        Raw("Settings", "Value", c.type, c.data);
        EXPECT_EQ(CRegistrySettings::ReadDword("Settings", "Value", 7), c.expected) << c.type;
    }
    EXPECT_EQ(CRegistrySettings::ReadDword("Settings", "Missing", 7), 7u);
    // The largest value makes the round trip too, so no number is reserved to mean "missing".
    EXPECT_TRUE(CRegistrySettings::WriteDword("Settings", "Value", 0xFFFFFFFF));
    EXPECT_EQ(Stored("Settings", "Value"), (RegValue{platform::kRegDword, Dw(0xFFFFFFFF)}));
    EXPECT_EQ(CRegistrySettings::ReadDword("Settings", "Value", 7), 0xFFFFFFFFu);
}

// A string needs a string type and a terminator, and ends at its first NUL: "a\0b\0" reads as "a".
// A lone NUL is a valid empty string, while data of zero bytes is no string and gives the default.
// Expandable strings come back with %HOME% left as written.
TEST_F(RegistrySettingsTest, StringReadsStringsOfAnyLength) {
    const std::string longText(20000, 'm');
    struct Case {
        uint32_t type;
        std::string data;
        std::string expected;
    } cases[] = {
        {platform::kRegSz, std::string("text\0", 5), "text"},
        {platform::kRegSz, std::string("\0", 1), ""},
        {platform::kRegExpandSz, std::string("%HOME%\0", 7), "%HOME%"},
        {platform::kRegSz, std::string("a\0b\0", 4), "a"},
        {platform::kRegSz, longText + '\0', longText},  // longer than the old 16384-byte limit
        {platform::kRegSz, "no terminator", "def"},
        {platform::kRegSz, "", "def"},
        {platform::kRegBinary, std::string("text\0", 5), "def"},
        {platform::kRegDword, Dw(1), "def"},
        {platform::kRegMultiSz, std::string("a\0\0", 3), "def"},
    };
    for (const Case& c : cases) {
        Raw("View", "Value", c.type, c.data);
        EXPECT_EQ(CRegistrySettings::ReadString("View", "Value", "def"), c.expected) << c.type << " " << c.data;
    }
    // The writer appends the terminator the reader insists on, so the stored data is one byte
    // longer than the text.
    EXPECT_TRUE(CRegistrySettings::WriteString("View", "Value", longText));
    EXPECT_EQ(Stored("View", "Value"), (RegValue{platform::kRegSz, longText + '\0'}));
    EXPECT_EQ(CRegistrySettings::ReadString("View", "Value"), longText);
    EXPECT_EQ(CRegistrySettings::ReadString("View", "Missing"), "");
}

TEST_F(RegistrySettingsTest, BinaryReadsFitTheBuffer) {
    Raw(nullptr, "Blob", platform::kRegBinary, "12345678");
    char buffer[16] = {};
    // size goes in as the buffer's capacity and comes out as the number of bytes read, so it has
    // to be set again before each call.
    size_t size = sizeof buffer;
    CRegistrySettings::ReadBinary(nullptr, "Blob", buffer, size);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(std::string(buffer, 8), "12345678");
    // Data that does not fit is not cut: with room for 4 of the 8 bytes the call reports 0 rather
    // than a partial value.
    size = 4;
    CRegistrySettings::ReadBinary(nullptr, "Blob", buffer, size);
    EXPECT_EQ(size, 0u) << "too large for the buffer";
    // The exact form accepts one size only. A request for 9 bytes fails although the buffer could
    // hold them, because 8 are stored.
    EXPECT_TRUE(CRegistrySettings::ReadBinaryExact(nullptr, "Blob", buffer, 8));
    EXPECT_FALSE(CRegistrySettings::ReadBinaryExact(nullptr, "Blob", buffer, 9));

    // The array form sizes the string itself, so 5000 bytes need no buffer from the caller, and
    // old contents are replaced.
    std::string bytes = "stale";
    const std::string big(5000, '\xab');
    EXPECT_TRUE(CRegistrySettings::WriteBinary(nullptr, "Big", big.data(), big.size()));
    CRegistrySettings::ReadBinaryArray(nullptr, "Big", bytes);
    EXPECT_EQ(bytes, big);
    Raw(nullptr, "Text", platform::kRegSz, std::string("x\0", 2));
    // A value of another type and a missing value look alike to the caller: both leave an empty
    // result, never the stale bytes.
    for (const char* name : {"Text", "Missing"}) {
        bytes = "stale";
        CRegistrySettings::ReadBinaryArray(nullptr, name, bytes);
        EXPECT_EQ(bytes, "");
        size = sizeof buffer;
        CRegistrySettings::ReadBinary(nullptr, name, buffer, size);
        EXPECT_EQ(size, 0u);
    }
}

TEST_F(RegistrySettingsTest, NamesIgnoreCaseAndSectionsAreCreatedOnRead) {
    EXPECT_TRUE(CRegistrySettings::WriteString("Settings", "UserEmail", "me@example.org"));
    EXPECT_EQ(CRegistrySettings::ReadString("settings", "UserEMail"), "me@example.org");
    EXPECT_TRUE(CRegistrySettings::WriteString("SETTINGS", "USEREMAIL", "new@example.org"));
    // Overwriting through another spelling changes the data but keeps the name as first written,
    // so no second entry appears beside it.
    EXPECT_NE(ReadFile(settingsFile_).find("\"UserEmail\"=\"new@example.org\""), std::string::npos);

    CRegistryKey section;
    // Open does not create a missing section, but the settings read below does, even though it
    // finds no value and returns its default 3.
    EXPECT_FALSE(section.Open(root_, "Master Server"));
    EXPECT_EQ(CRegistrySettings::ReadDword("Master Server", "Starts", 3), 3u);
    EXPECT_TRUE(section.Open(root_, "Master Server"));

    EXPECT_TRUE(CRegistrySettings::DeleteValue("Settings", "UserEmail"));
    // The second delete has nothing left to remove and reports false.
    EXPECT_FALSE(CRegistrySettings::DeleteValue("Settings", "UserEmail"));
    EXPECT_EQ(CRegistrySettings::ReadString("Settings", "UserEmail", "gone"), "gone");
}

// Runs once with a root that was never opened and once with a root opened for reading only.
// Neither can create the section "Fresh", so reads fall back to their defaults and writes report
// failure.
TEST_F(RegistrySettingsTest, WithoutARootReadsGiveDefaultsAndWritesFail) {
    for (CRegistryKey root : {CRegistryKey(), CRegistryKey(root_)}) {
        if (root.IsOpen()) {
            // The loop variable is a copy, so reopening it with fewer rights leaves the fixture's
            // own root_ as it was.
            ASSERT_TRUE(root.Open(RegRoot::CurrentUser, "Software\\QVOX", platform::kKeyRead));
        }
        CRegistrySettings::ScopedRoot scoped(root);
        EXPECT_EQ(CRegistrySettings::ReadDword("Fresh", "Value", 5), 5u);
        EXPECT_EQ(CRegistrySettings::ReadString("Fresh", "Value", "d"), "d");
        EXPECT_FALSE(CRegistrySettings::WriteDword("Fresh", "Value", 1));
        EXPECT_FALSE(CRegistrySettings::OpenKey("Fresh").IsOpen());
    }
    // A failed write is logged with the value and section names, which lets a user see what was
    // not kept.
    EXPECT_NE(Log().find("Cannot write the setting \"Value\" of \"Fresh\""), std::string::npos);
}

TEST_F(RegistrySettingsTest, RefusedValueWriteIsFalseAndLogged) {
    ASSERT_TRUE(CRegistrySettings::WriteDword("Settings", "Small", 1));
    // The limit applies to a whole process and, once the hard limit is lowered, an ordinary
    // process cannot raise it again, so this part runs in a child.
    int code = testsupport::RunInChild([] {
        // The settings file may not grow past 4 KiB: the save is refused.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        bool written = CRegistrySettings::WriteString("Settings", "Large", std::string(10000, 'x'));
        // After a refused save the value must not linger in memory either, or this process would
        // show a setting that the file does not hold.
        bool gone = CRegistrySettings::ReadString("Settings", "Large", "none") == "none";
        return !written && gone ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    // The child logs to the same file as the parent, so its message can be checked here.
    EXPECT_NE(Log().find("Cannot write the setting \"Large\" of \"Settings\": the settings file cannot be saved"),
              std::string::npos);
    // The value stored before the refused save is still readable.
    EXPECT_EQ(CRegistrySettings::ReadDword("Settings", "Small", 0), 1u);
}

// The password is stored as a protected binary value and comes back in clear through
// ReadLoginPassword. Neither the settings file nor the key file may contain its text.
TEST_F(RegistrySettingsTest, LoginPasswordIsStoredProtected) {
    EXPECT_TRUE(CRegistrySettings::WriteLoginPassword("s3cret pass"));
    RegValue stored = Stored("Managment", "Password");
    EXPECT_EQ(stored.type, platform::kRegBinary);
    EXPECT_TRUE(platform::SecretBox::IsProtected(stored.data));
    std::string password = "stale";
    EXPECT_TRUE(CRegistrySettings::ReadLoginPassword(password));
    EXPECT_EQ(password, "s3cret pass");

    // At most 100 bytes are kept.
    EXPECT_TRUE(CRegistrySettings::WriteLoginPassword(std::string(150, 'p')));
    CRegistrySettings::ReadLoginPassword(password);
    EXPECT_EQ(password, std::string(100, 'p'));

    EXPECT_TRUE(CRegistrySettings::WriteLoginPassword(""));
    // An empty password is stored as empty binary data, with no protected blob around it.
    EXPECT_EQ(Stored("Managment", "Password"), (RegValue{platform::kRegBinary, ""}));
    CRegistrySettings::ReadLoginPassword(password);
    EXPECT_EQ(password, "");

    // Writes a real password again, since the empty one above would make the search for clear text
    // below meaningless.
    EXPECT_TRUE(CRegistrySettings::WriteLoginPassword("s3cret pass"));
    for (const auto& file : {settingsFile_, secrets_.KeyFile()}) {
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
        // Both files are readable and writable by their owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
        EXPECT_EQ(ReadFile(file).find("s3cret"), std::string::npos) << file;
    }
}

// Passwords stored in clear, as binary or as a string, are still accepted. The first read returns
// the text and replaces the stored value with a protected one.
TEST_F(RegistrySettingsTest, LegacyClearPasswordsAreReadOnceAndProtected) {
    struct Case {
        uint32_t type;
        std::string stored;
        std::string expected;
    } cases[] = {
        {platform::kRegBinary, std::string("oldpass\0junk", 12), "oldpass"},
        {platform::kRegBinary, std::string(120, 'q'), std::string(100, 'q')},
        {platform::kRegSz, std::string("from a string\0", 14), "from a string"},
    };
    for (const Case& c : cases) {
        // Clear binary data ends at its first NUL, so "oldpass\0junk" gives "oldpass", and is cut
        // to the same 100 bytes as a written password: 120 bytes of q give 100.
        Raw("Managment", "Password", c.type, c.stored);
        std::string password;
        EXPECT_TRUE(CRegistrySettings::ReadLoginPassword(password));
        EXPECT_EQ(password, c.expected);
        RegValue now = Stored("Managment", "Password");
        EXPECT_EQ(now.type, platform::kRegBinary);
        EXPECT_TRUE(platform::SecretBox::IsProtected(now.data));
        // The second read takes the protected path, which shows that the converted value holds the
        // same password.
        CRegistrySettings::ReadLoginPassword(password);
        EXPECT_EQ(password, c.expected);
    }
    EXPECT_EQ(ReadFile(settingsFile_).find("oldpass"), std::string::npos);
}

TEST_F(RegistrySettingsTest, ProtectedValueThatDoesNotOpenReadsAsEmpty) {
    // A box with its own key file produces a blob that is well formed but cannot be opened with
    // the fixture's key.
    platform::SecretBox otherUser(dir_ / "other.key");
    std::string blob;
    ASSERT_TRUE(otherUser.Protect("their password", blob));
    Raw("Managment", "Password", platform::kRegBinary, blob);
    std::string password = "stale";
    // The call still returns true: a value was found, and the password is given as empty instead
    // of the stale text.
    EXPECT_TRUE(CRegistrySettings::ReadLoginPassword(password));
    EXPECT_EQ(password, "");
    // The blob is not overwritten, so it can still be opened if the right key comes back.
    EXPECT_EQ(Stored("Managment", "Password").data, blob) << "left as it was";
    EXPECT_NE(Log().find("\"Password\" of \"Managment\" cannot be opened"), std::string::npos);
    // The log names the setting but must not carry the secret.
    EXPECT_EQ(Log().find("their password"), std::string::npos);
}

TEST_F(RegistrySettingsTest, ProtectedValuesOfOtherSections) {
    // The per-game account and the proxy password: strings of older versions.
    Raw("Settings", "Socks5Password", platform::kRegSz, std::string("proxy pw\0", 9));
    // The first read converts the clear string to a protected value; the read after the check
    // opens that value and gives the same text.
    EXPECT_EQ(CRegistrySettings::ReadProtectedString("Settings", "Socks5Password"), "proxy pw");
    EXPECT_TRUE(platform::SecretBox::IsProtected(Stored("Settings", "Socks5Password").data));
    EXPECT_EQ(CRegistrySettings::ReadProtectedString("Settings", "Socks5Password"), "proxy pw");
    // A missing value and a value that is neither string nor binary both read as an empty string.
    EXPECT_EQ(CRegistrySettings::ReadProtectedString("Settings", "HLAccountPassword"), "");
    Raw("Settings", "Number", platform::kRegDword, Dw(1));
    EXPECT_EQ(CRegistrySettings::ReadProtectedString("Settings", "Number"), "");

    // Binary secrets keep every byte; a string value is no binary secret.
    const std::string archive("\x03\0\0\0bytes\0with zeros", 20);
    EXPECT_TRUE(CRegistrySettings::WriteProtectedBinary(nullptr, "TmpConnectInfo", archive));
    std::string bytes;
    EXPECT_TRUE(CRegistrySettings::ReadProtectedBinary(nullptr, "TmpConnectInfo", bytes));
    EXPECT_EQ(bytes, archive);
    // Clear binary data is taken over whole, zeros included, unlike a clear login password, which
    // ends at its first NUL.
    Raw(nullptr, "TmpConnectInfo", platform::kRegBinary, archive);
    EXPECT_TRUE(CRegistrySettings::ReadProtectedBinary(nullptr, "TmpConnectInfo", bytes));
    EXPECT_EQ(bytes, archive);
    EXPECT_TRUE(platform::SecretBox::IsProtected(Stored(nullptr, "TmpConnectInfo").data));
    Raw(nullptr, "TmpConnectInfo", platform::kRegSz, std::string("x\0", 2));
    EXPECT_FALSE(CRegistrySettings::ReadProtectedBinary(nullptr, "TmpConnectInfo", bytes));
}

TEST_F(RegistrySettingsTest, SecretThatCannotBeProtectedIsNotStored) {
    // The key file exists but its content is unusable, so protecting anything with this box fails.
    WriteFile(dir_ / "bad.key", "not a key");
    platform::SecretBox broken(dir_ / "bad.key");
    // Declared after the box it installs, so it is destroyed first and the broken box is never
    // left installed after its own lifetime.
    platform::ScopedSecretBox scoped(broken);
    // The write fails instead of falling back to clear text: no value is stored, and the log says
    // why.
    EXPECT_FALSE(CRegistrySettings::WriteLoginPassword("s3cret"));
    EXPECT_EQ(Stored("Managment", "Password").type, platform::kRegNone);
    EXPECT_EQ(ReadFile(settingsFile_).find("s3cret"), std::string::npos);
    EXPECT_NE(Log().find("Cannot protect the setting \"Password\""), std::string::npos);
}

// The digest itself is stored, not the password. Reading fails when the value is missing or does
// not have the size of an MD5 digest, 16 bytes, as with the 15 bytes planted at the end.
TEST_F(RegistrySettingsTest, SettingsPasswordDigest) {
    CMD5Digest digest, read;
    digest.Compute("password");
    EXPECT_FALSE(CRegistrySettings::ReadSettingsPassword(read));
    EXPECT_TRUE(CRegistrySettings::WriteSettingsPassword(digest));
    EXPECT_TRUE(CRegistrySettings::ReadSettingsPassword(read));
    EXPECT_EQ(read, digest);
    Raw("Settings", "SettingsPassword", platform::kRegBinary, std::string(15, 'x'));
    EXPECT_FALSE(CRegistrySettings::ReadSettingsPassword(read));
}

TEST_F(RegistrySettingsTest, ComboHistories) {
    StringList items{"word", "", "with blank \"quote\""};
    // The limit 0 does not cut the list: both non-empty items come back, in order. The empty one
    // is dropped, and blanks and quotes survive.
    EXPECT_TRUE(CRegistrySettings::SaveComboHistory("View", "RconConsoleCommandHistory", items, 0));
    StringList loaded{"stale"};
    CRegistrySettings::LoadComboHistory("View", "RconConsoleCommandHistory", loaded);
    EXPECT_EQ(loaded, (StringList{"word", "with blank \"quote\""}));

    StringList many;
    // Items 1, 5, 9 and so on are empty, to show how the limit treats blanks.
    for (int i = 0; i < 25; ++i) many.push_back(i % 4 == 1 ? "" : "cmd " + std::to_string(i));
    EXPECT_TRUE(CRegistrySettings::SaveComboHistory("View", "RconConsoleMetaModLoadHistory", many, 10));
    CRegistrySettings::LoadComboHistory("View", "RconConsoleMetaModLoadHistory", loaded);
    // The limit counts items before blanks are dropped: of the first ten, 0 to 9, the items 1, 5
    // and 9 are empty, so seven are loaded.
    EXPECT_EQ(loaded, (StringList{"cmd 0", "cmd 2", "cmd 3", "cmd 4", "cmd 6", "cmd 7", "cmd 8"}));

    CRegistrySettings::LoadComboHistory("View", "Missing", loaded);
    // Loading a missing history clears the list instead of leaving the earlier entries in it.
    EXPECT_TRUE(loaded.empty());
}

TEST_F(RegistrySettingsTest, ExeAppListIsReadWhole) {
    AppList list, loaded;
    for (int i = 0; i < 100; ++i) list.programs.push_back("/usr/games/tool" + std::to_string(i) + " --flag");
    loaded.programs = {"unchanged"};
    // With no stored list the call returns false and does not touch the object, so callers can set
    // their defaults first.
    EXPECT_FALSE(CRegistrySettings::ReadExeAppList(loaded));
    EXPECT_EQ(loaded.programs, StringList{"unchanged"});

    EXPECT_TRUE(CRegistrySettings::WriteExeAppList(list));
    std::string bytes;
    CRegistrySettings::ReadBinaryArray("Settings", "ExeAppList", bytes);
    // A hundred programs take over 2000 bytes, so a reader with a fixed buffer of 1024 would lose
    // the list.
    EXPECT_GT(bytes.size(), 1024u);
    EXPECT_TRUE(CRegistrySettings::ReadExeAppList(loaded));
    EXPECT_EQ(loaded.programs, list.programs);

    Raw("Settings", "ExeAppList", platform::kRegBinary, "\x05\x00\x01");
    // Data too short to hold a list throws instead of returning false, and the programs loaded
    // before stay in place.
    EXPECT_THROW(CRegistrySettings::ReadExeAppList(loaded), ArchiveError);
    EXPECT_EQ(loaded.programs, list.programs);
}

namespace {
// Another process's change to a settings file shows after this long.
void WaitForRecheck() { std::this_thread::sleep_for(platform::SettingsStore::kRecheckInterval * 3 / 2); }
}  // namespace

TEST_F(RegistrySettingsTest, ValueWrittenByAnotherProcessIsSeenWithinTheRecheckInterval) {
    // This read comes first so that the parent has already looked at the file and must notice the
    // later change by itself.
    EXPECT_EQ(CRegistrySettings::ReadString("Settings", "SelServer", "none"), "none");
    int code = testsupport::RunInChild([&] {
        // A second instance: its own registry object over the same file.
        platform::Registry second({settingsFile_, {}});
        // The second registry has to be installed before the root is created, because the key is
        // opened through the current registry.
        platform::ScopedRegistry scoped(second);
        CRegistryKey root;
        bool ok = root.Create(RegRoot::CurrentUser, "Software\\QVOX");
        CRegistrySettings::ScopedRoot scopedRoot(root);
        ok = ok && CRegistrySettings::WriteString("Settings", "SelServer", "127.0.0.1:27015");
        return ok ? 0 : 1;
    });
    ASSERT_EQ(code, 0);
    WaitForRecheck();
    // The name is spelled differently from the one written: lookups ignore case for values taken
    // in from the file as well.
    EXPECT_EQ(CRegistrySettings::ReadString("Settings", "selserver", "none"), "127.0.0.1:27015");
}

// A cached setting follows every change: this process's writes and deletes
// at once, another process's after the recheck interval, another root's
// values as soon as that root is installed.
TEST_F(RegistrySettingsTest, CachedSettingFollowsEveryChange) {
    CCachedDwordSetting port("Settings", "Port", 7);
    // Nothing is stored yet, so the default given at construction is returned.
    EXPECT_EQ(port.Get(), 7u);
    ASSERT_TRUE(CRegistrySettings::WriteDword("Settings", "Port", 27960));
    EXPECT_EQ(port.Get(), 27960u);
    // Asking twice covers both ways to the value: the first call has to refresh after the write,
    // the second finds nothing changed.
    EXPECT_EQ(port.Get(), 27960u);
    ASSERT_TRUE(CRegistrySettings::DeleteValue("Settings", "Port"));
    // A delete must drop the cached number as well; the default returns, not the last value seen.
    EXPECT_EQ(port.Get(), 7u);

    ASSERT_EQ(testsupport::RunInChild([&] {
                  platform::Registry second({settingsFile_, {}});
                  platform::ScopedRegistry scoped(second);
                  CRegistryKey root;
                  bool ok = root.Create(RegRoot::CurrentUser, "Software\\QVOX");
                  CRegistrySettings::ScopedRoot scopedRoot(root);
                  return ok && CRegistrySettings::WriteDword("Settings", "Port", 27961) ? 0 : 1;
              }),
              0);
    WaitForRecheck();
    EXPECT_EQ(port.Get(), 27961u);

    {
        // Creating this object installs its own empty root, so the cached 27961 no longer applies
        // and the default is returned without any wait.
        testsupport::IsolatedSettings other;
        EXPECT_EQ(port.Get(), 7u);
        ASSERT_TRUE(CRegistrySettings::WriteDword("Settings", "Port", 1));
        EXPECT_EQ(port.Get(), 1u);
    }
    // When the block ends the fixture's root is current again. The 1 went to the other settings
    // file, so the value here is still 27961.
    EXPECT_EQ(port.Get(), 27961u);
}

// Copying and attaching share an open key: closing one holder leaves the others usable. Errors are
// kept per holder and read with GetLastError after a failed call.
TEST_F(RegistrySettingsTest, KeyHoldersShareOneKey) {
    CRegistryKey a = CRegistrySettings::OpenKey("View");
    ASSERT_TRUE(a.IsOpen());
    CRegistryKey b(a), c;
    a.Close();
    EXPECT_FALSE(a.IsOpen());
    const char text[] = "Name,Map";
    // sizeof counts the terminating NUL, which a stored string needs in order to be read back.
    EXPECT_TRUE(b.SetValue("Columns", platform::kRegSz, text, sizeof text));
    c.Attach(b);
    b.Close();
    std::string read;
    EXPECT_TRUE(c.QueryString("COLUMNS", read));
    EXPECT_EQ(read, "Name,Map");
    EXPECT_TRUE(c.SetValue("Width", platform::kRegDword, "\x10\0\0\0", 4));
    // A value of the wrong type fills in the default and reports invalid data, which tells it
    // apart from a missing value, reported as not found.
    EXPECT_FALSE(c.QueryString("Width", read, "def"));
    EXPECT_EQ(read, "def");
    EXPECT_EQ(c.GetLastError(), platform::kRegInvalidData);
    EXPECT_FALSE(c.QueryString("Missing", read));
    EXPECT_EQ(c.GetLastError(), platform::kRegNotFound);

    EXPECT_FALSE(a.SetValue("x", platform::kRegSz, "", 0));
    EXPECT_EQ(a.GetLastError(), platform::kRegInvalidHandle);
    EXPECT_FALSE(a.QueryString("x", read));
    // Both keys are closed at this point, so there is no parent under which "Sub" could be
    // created.
    EXPECT_FALSE(a.Create(b, "Sub"));
    EXPECT_EQ(a.GetLastError(), platform::kRegInvalidHandle);
}

// Splits a full path into its root and the rest. The root name must be in upper case and
// unabbreviated, with a backslash after it, so a bare "HKEY_LOCAL_MACHINE" is refused while
// "HKEY_CURRENT_CONFIG\" gives an empty rest.
TEST(RegistryKey, SplitRootKey) {
    struct Case {
        std::string path;
        bool ok;
        RegRoot root;
        std::string rest;
    } cases[] = {
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Games", true, RegRoot::LocalMachine, "SOFTWARE\\Games"},
        {"HKEY_CLASSES_ROOT\\qvox", true, RegRoot::ClassesRoot, "qvox"},
        {"HKEY_CURRENT_USER\\Software\\QVOX", true, RegRoot::CurrentUser, "Software\\QVOX"},
        {"HKEY_USERS\\.DEFAULT", true, RegRoot::Users, ".DEFAULT"},
        {"HKEY_PERFORMANCE_DATA\\x", true, RegRoot::PerformanceData, "x"},
        {"HKEY_CURRENT_CONFIG\\", true, RegRoot::CurrentConfig, ""},
        {"HKEY_DYN_DATA\\a\\b", true, RegRoot::DynData, "a\\b"},
        {"hkey_local_machine\\SOFTWARE\\Games", false, {}, ""},
        {"HKEY_LOCAL_MACHINE", false, {}, ""},
        {"HKLM\\SOFTWARE", false, {}, ""},
        {"", false, {}, ""},
    };
    for (Case& c : cases) {
        CRegistryKey key;
        std::string path = c.path;
        RegRoot root = RegRoot::Users;
        // path is both input and output: on success it is shortened to the part after the root, on
        // failure it keeps the whole text.
        EXPECT_EQ(key.SplitRootKey(path, root), c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(root, c.root) << c.path;
            EXPECT_EQ(path, c.rest) << c.path;
            EXPECT_EQ(key.GetLastError(), platform::kRegOk);
        } else {
            EXPECT_EQ(path, c.path);
            EXPECT_EQ(key.GetLastError(), platform::kRegInvalidParameter) << c.path;
        }
    }
}

TEST_F(RegistrySettingsTest, OpenPathReadsAWinePrefix) {
    CRegistryKey key;
    // There is no Wine file yet, so the key is not found.
    EXPECT_FALSE(key.OpenPath("HKEY_LOCAL_MACHINE\\SOFTWARE\\Valve\\Half-Life"));
    EXPECT_EQ(key.GetLastError(), platform::kRegNotFound);

    std::filesystem::create_directories(dir_ / "wine");
    // The C++ literal doubles each backslash once more: four here are two in the file, which is
    // how the file format writes a single one.
    WriteFile(dir_ / "wine" / "system.reg",
              "WINE REGISTRY Version 2\n"
              ";; All keys relative to \\\\Machine\n"
              "\n"
              "#arch=win32\n"
              "\n"
              "[Software\\\\Valve\\\\Half-Life] 1621345678\n"
              "#time=1d74c0e8a5b1234\n"
              "\"InstallPath\"=\"C:\\\\Program Files\\\\Valve\\\\hl.exe -game cstrike\"\n"
              "\"Version\"=dword:00000001\n");
    // The failed open above may have been answered from a look at the directory that still counts,
    // so the new file is certain to be seen only after the interval.
    WaitForRecheck();
    // The path says SOFTWARE and the file says Software: key names ignore case, although root
    // names do not.
    ASSERT_TRUE(key.OpenPath("HKEY_LOCAL_MACHINE\\SOFTWARE\\Valve\\Half-Life"));
    std::string text;
    EXPECT_TRUE(key.QueryString("installpath", text));
    EXPECT_EQ(text, "C:\\Program Files\\Valve\\hl.exe -game cstrike");
    // The value exists but is a DWORD, so the string query refuses it.
    EXPECT_FALSE(key.QueryString("Version", text));
    // Keys from the Wine files can only be read: setting a value is denied, and so is opening with
    // full access.
    EXPECT_FALSE(key.SetValue("InstallPath", platform::kRegSz, "x", 2));
    EXPECT_EQ(key.GetLastError(), platform::kRegAccessDenied);
    EXPECT_FALSE(key.OpenPath("HKEY_LOCAL_MACHINE\\SOFTWARE\\Valve\\Half-Life", platform::kKeyAllAccess));
    EXPECT_FALSE(key.OpenPath("hkey_local_machine\\SOFTWARE\\Valve\\Half-Life"));
    EXPECT_EQ(key.GetLastError(), platform::kRegInvalidParameter);
    EXPECT_TRUE(key.IsOpen()) << "a failed open keeps the key held before";
}
