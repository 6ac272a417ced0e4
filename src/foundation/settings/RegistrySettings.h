#pragma once
// The program's settings: one value in one section below the root key
// "Software\QVOX" of the current user. Sections are "Settings", "View",
// "Managment", "Master Server", "Player Names", "Plugins\<name>", or none
// (nullptr) for the root itself.
//
// Every read takes a default and never fails outward: a missing section or
// value, a value of another type or malformed data all give the default.
// Each access opens (creating when missing, also on a read) its section
// anew, so nothing is cached here: a value written by one component is seen
// by the next read of any other in this process, and within the settings
// store's recheck interval in another one.
// Writes give false when the section cannot be opened or the value is
// refused; the refusal is logged. Safe to call from any thread.
//
// Until the application sets the root key, reads give their defaults and
// writes give false.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/data/Archive.h"
#include "foundation/data/Md5Digest.h"
#include "foundation/settings/RegistryKey.h"
#include "foundation/text/StringEx.h"
#include "platform/Replaceable.h"

class CRegistrySettings {
public:
    static void SetRootKey(const CRegistryKey& root);
    static CRegistryKey GetRootKey();
    // Changes whenever a setting may have changed: a write of this process at
    // once, another process's within the store's recheck interval. 0 while
    // there is no root.
    static uint64_t Version();

    static bool WriteDword(const char* section, std::string_view name, uint32_t value);
    // Stores the text with its terminating zero byte.
    static bool WriteString(const char* section, std::string_view name, std::string_view text);
    static bool WriteBinary(const char* section, std::string_view name, const void* data, size_t size);

    // A DWORD value of 4 bytes; any other type, even 4 binary bytes, gives def.
    static uint32_t ReadDword(const char* section, std::string_view name, uint32_t def);
    // A string or expandable-string value (not expanded) that ends with its
    // zero byte, up to its first zero byte, of any length; else def.
    static std::string ReadString(const char* section, std::string_view name, std::string_view def = {});
    // A binary value that fits: size in gives the buffer's size, size out the
    // bytes read, 0 when the value is missing, not binary or too large.
    static void ReadBinary(const char* section, std::string_view name, void* buffer, size_t& size);
    // ReadBinary, true only when exactly size bytes were read.
    static bool ReadBinaryExact(const char* section, std::string_view name, void* buffer, size_t size);
    // The whole binary value; empty when missing or not binary.
    static void ReadBinaryArray(const char* section, std::string_view name, std::string& bytes);
    // True when the value was there and is gone.
    static bool DeleteValue(const char* section, std::string_view name);
    // The section, created when missing, open with full access; an empty
    // holder when that fails.
    static CRegistryKey OpenKey(const char* section);

    // "ExeAppList" of "Settings": the launcher's list of programs to run on
    // joining and leaving a server, which archives itself through
    // list.Serialize(Archive&) (count, then entries).
    template <typename List>
    static bool WriteExeAppList(List& list);
    // Loads the list from the whole stored value; false, list unchanged, when
    // the value is missing or empty. Malformed data throws ArchiveError and
    // leaves the list unchanged too.
    template <typename List>
    static bool ReadExeAppList(List& list);

    // The 16-byte digest of the settings password ("Settings",
    // "SettingsPassword"); reading is true only for exactly 16 bytes.
    static bool WriteSettingsPassword(const CMD5Digest& digest);
    static bool ReadSettingsPassword(CMD5Digest& digest);

    // Passwords and other secrets the program must give back in clear text
    // live only in protected form (platform/Secret.h), as binary values; an
    // empty secret is an empty binary value. A value stored in the clear by
    // an earlier version (a string value, or for texts a binary value without
    // the protection's mark) is read as it is and stored protected at once.
    // A protected value that does not open (another user's key, damage)
    // reads as empty. Writes give false, and store nothing, when the secret
    // cannot be protected. Secrets never reach a log.
    static bool WriteProtectedString(const char* section, std::string_view name, std::string_view text);
    // Texts end at their first zero byte and are cut to maxLength bytes.
    static std::string ReadProtectedString(const char* section, std::string_view name,
                                           size_t maxLength = std::string::npos);
    static bool WriteProtectedBinary(const char* section, std::string_view name, std::string_view bytes);
    // False, bytes empty, when nothing usable is stored.
    static bool ReadProtectedBinary(const char* section, std::string_view name, std::string& bytes);

    // The master-server login password ("Managment", "Password"), at most
    // kMaxLoginPassword bytes. Reading is always true; the text is empty when
    // nothing usable is stored.
    static constexpr size_t kMaxLoginPassword = 100;
    static bool WriteLoginPassword(std::string_view password);
    static bool ReadLoginPassword(std::string& password);

    // List histories kept as one command-line list: loading gives the
    // non-empty items in order; saving keeps the non-empty ones of the first
    // maxItems items (0: all), and gives the result of WriteString.
    static void LoadComboHistory(const char* section, std::string_view name, StringList& items);
    static bool SaveComboHistory(const char* section, std::string_view name, const StringList& items,
                                 size_t maxItems);

    // Lets a test use an isolated root (which must outlive it) for its
    // lifetime, over the one the application set.
    class ScopedRoot : public platform::Replaceable<const CRegistryKey>::Scope {
    public:
        explicit ScopedRoot(const CRegistryKey& root);
    };

private:
    static constexpr const char* kExeAppListSection = "Settings";
    static constexpr const char* kExeAppListName = "ExeAppList";
};

// A DWORD setting kept in memory and read again only when the settings'
// version changed, for code that reads it per datagram or per timer tick.
// Belongs to one thread.
class CCachedDwordSetting {
public:
    CCachedDwordSetting(const char* section, const char* name, uint32_t def)
        : section_(section), name_(name), value_(def), def_(def) {}

    uint32_t Get() {
        const uint64_t version = CRegistrySettings::Version();
        if (version != version_) {
            version_ = version;
            value_ = CRegistrySettings::ReadDword(section_, name_, def_);
        }
        return value_;
    }

private:
    const char* const section_;
    const char* const name_;
    uint64_t version_ = 0;  // without a root every read gives def
    uint32_t value_;
    const uint32_t def_;
};

template <typename List>
bool CRegistrySettings::WriteExeAppList(List& list) {
    ArchiveWriter writer;
    Archive ar(writer);
    list.Serialize(ar);
    return WriteBinary(kExeAppListSection, kExeAppListName, writer.Bytes().data(), writer.Size());
}

template <typename List>
bool CRegistrySettings::ReadExeAppList(List& list) {
    std::string bytes;
    ReadBinaryArray(kExeAppListSection, kExeAppListName, bytes);
    if (bytes.empty()) return false;
    ArchiveReader reader(bytes);
    Archive ar(reader);
    List loaded{};
    loaded.Serialize(ar);
    list = std::move(loaded);
    return true;
}
