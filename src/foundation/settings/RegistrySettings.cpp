/*
 * Reads and writes typed settings by opening the section below the current root for each access
 * and checking the stored type before giving a value back. Typed writes meet in Write, which logs
 * refusals, and typed reads in Query, which turns every failure into false so that the caller can
 * apply its default. Secrets pass through WriteSecret and ReadSecret, which add protection on top
 * of that path. The root is shared state: one installed for a scope wins over the one set by
 * SetRootKey, which a mutex guards.
 */
#include "foundation/settings/RegistrySettings.h"

#include "foundation/data/ByteReader.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "foundation/events/DebugLog.h"
#include "platform/Secret.h"

using platform::RegValue;

namespace {

// The root the application set, and the one a test installed over it.
std::mutex g_rootMutex;
// Read and replaced only under g_rootMutex; g_installedRoot is looked at first, without that lock.
CRegistryKey g_root;
platform::Replaceable<const CRegistryKey> g_installedRoot;

// Called both when a root is set and when one is installed, so the registry current at that moment
// gets the sink. The line is passed as an argument, not as the format, so percent signs in it
// print as they are.
void LogSettingsProblems() {
    platform::CurrentRegistry().Settings().SetProblemSink(
        [](const std::string& line) { g_DebugLog.Write("%s\n", line.c_str()); });
}

// Stands in for a null section, which must not reach a %s in the log.
const char* SectionName(const char* section) { return section ? section : "(root)"; }

const char* StatusText(platform::RegStatus status) {
    switch (status) {
        case platform::kRegAccessDenied: return "access denied";
        case platform::kRegInvalidHandle: return "no settings key";
        case platform::kRegInvalidParameter: return "invalid name";
        case platform::kRegIoFailed: return "the settings file cannot be saved";
        default: return "error";
    }
}

// The section below the root, created when missing.
bool OpenSection(const char* section, CRegistryKey& key) {
    // Works on its own copy, which keeps the root key open even if another thread sets a new root
    // meanwhile.
    CRegistryKey root = CRegistrySettings::GetRootKey();
    if (!root.IsOpen()) return false;
    if (!section) {
        key = root;
        return true;
    }
    return key.Create(root, section);
}

bool Query(const char* section, std::string_view name, RegValue& value) {
    CRegistryKey key;
    return OpenSection(section, key) && key.QueryValue(name, value) == platform::kRegOk;
}

bool Write(const char* section, std::string_view name, uint32_t type, const void* data, size_t size) {
    CRegistryKey key;
    if (OpenSection(section, key) && key.SetValue(name, type, data, size)) return true;
    // An open key means that SetValue refused the value, and its result is the one logged.
    platform::RegStatus status = key.IsOpen() ? key.GetLastError() : platform::kRegInvalidHandle;
    // The name is a view that need not end in a zero byte, hence the explicit length for %.*s.
    g_DebugLog.Write("Cannot write the setting \"%.*s\" of \"%s\": %s (%d)\n", int(name.size()), name.data(),
                     SectionName(section), StatusText(status), int(status));
    return false;
}

bool WriteSecret(const char* section, std::string_view name, std::string_view clear) {
    std::string blob;
    // An empty secret skips Protect and leaves blob empty, so a binary value of 0 bytes is
    // written. The log names the setting and the key file but not the text.
    if (!clear.empty() && !platform::CurrentSecretBox().Protect(clear, blob)) {
        g_DebugLog.Write("Cannot protect the setting \"%.*s\" of \"%s\" (key file %s); it is not stored\n",
                         int(name.size()), name.data(), SectionName(section),
                         platform::CurrentSecretBox().KeyFile().c_str());
        return false;
    }
    return Write(section, name, platform::kRegBinary, blob.data(), blob.size());
}

// Gives true only for a non-empty secret. With text set, string values are accepted as well and
// the result is cut; without it, only binary values count and zero bytes inside them are kept.
bool ReadSecret(const char* section, std::string_view name, bool text, size_t maxLength, std::string& out) {
    out.clear();
    RegValue value;
    if (!Query(section, name, value)) return false;
    bool legacy = false;
    if (value.type == platform::kRegBinary) {
        switch (platform::CurrentSecretBox().Unprotect(value.data, out)) {
            case platform::SecretBox::Opened::Protected: break;
            case platform::SecretBox::Opened::Legacy: legacy = true; break;
            case platform::SecretBox::Opened::Failed:
                g_DebugLog.Write("The protected setting \"%.*s\" of \"%s\" cannot be opened; it reads as empty\n",
                                 int(name.size()), name.data(), SectionName(section));
                return false;
        }
    } else if (text && (value.type == platform::kRegSz || value.type == platform::kRegExpandSz)) {
        out = std::move(value.data);
        legacy = true;
    } else {
        return false;
    }
    // With no zero byte find gives npos, the largest size, so the other two limits decide. The 7
    // bytes "secret\0" with a maxLength of 100 give min(6, 7, 100) = 6. The cut comes before the
    // rewrite, so the protected copy has no terminating zero.
    if (text) out.resize(std::min({out.find('\0'), out.size(), maxLength}));
    // Stored in the clear by an earlier version: protect it now.
    if (legacy && !out.empty()) WriteSecret(section, name, out);
    return !out.empty();
}

}  // namespace

void CRegistrySettings::SetRootKey(const CRegistryKey& root) {
    LogSettingsProblems();
    std::lock_guard guard(g_rootMutex);
    g_root = root;
}

CRegistryKey CRegistrySettings::GetRootKey() {
    // Returns a copy, so the lock is held only while the shared reference is taken and not during
    // registry work.
    if (const CRegistryKey* installed = g_installedRoot.Installed()) return *installed;
    std::lock_guard guard(g_rootMutex);
    return g_root;
}

// Asked per datagram: no copy of the root.
uint64_t CRegistrySettings::Version() {
    // Looks for the root in the same order as GetRootKey, so the version belongs to the key that
    // reads will use.
    if (const CRegistryKey* installed = g_installedRoot.Installed()) return installed->GetStoreVersion();
    std::lock_guard guard(g_rootMutex);
    return g_root.GetStoreVersion();
}

CRegistrySettings::ScopedRoot::ScopedRoot(const CRegistryKey& root) : Scope(g_installedRoot, root) {
    LogSettingsProblems();
}

bool CRegistrySettings::WriteDword(const char* section, std::string_view name, uint32_t value) {
    // Shifts fix the byte order whatever the machine: 0x12345678 is stored as 78 56 34 12, which
    // ReadDword takes back as little-endian.
    const unsigned char bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return Write(section, name, platform::kRegDword, bytes, sizeof bytes);
}

bool CRegistrySettings::WriteString(const char* section, std::string_view name, std::string_view text) {
    std::string data(text);
    // Even an empty text is stored as 1 byte, so ReadString gives it back as empty instead of
    // falling back to its default.
    data += '\0';
    return Write(section, name, platform::kRegSz, data.data(), data.size());
}

bool CRegistrySettings::WriteBinary(const char* section, std::string_view name, const void* data, size_t size) {
    return Write(section, name, platform::kRegBinary, data, size);
}

uint32_t CRegistrySettings::ReadDword(const char* section, std::string_view name, uint32_t def) {
    RegValue value;
    if (!Query(section, name, value) || value.type != platform::kRegDword || value.data.size() != 4) return def;
    ByteReader bytes(value.data);
    uint32_t number = def;
    return bytes.ReadU32LE(number) ? number : def;
}

std::string CRegistrySettings::ReadString(const char* section, std::string_view name, std::string_view def) {
    RegValue value;
    if (!Query(section, name, value) || (value.type != platform::kRegSz && value.type != platform::kRegExpandSz) ||
        value.data.empty() || value.data.back() != '\0')
        return std::string(def);
    // The check above guarantees a zero byte, so find cannot give npos here.
    value.data.resize(value.data.find('\0'));
    // A member of a local is not moved implicitly on return; the explicit move avoids copying the
    // text.
    return std::move(value.data);
}

void CRegistrySettings::ReadBinary(const char* section, std::string_view name, void* buffer, size_t& size) {
    RegValue value;
    // A value larger than the buffer is not copied in part. An empty binary value also gives size
    // 0, so callers cannot tell it from a missing one.
    if (!Query(section, name, value) || value.type != platform::kRegBinary || value.data.size() > size) {
        size = 0;
        return;
    }
    if (!value.data.empty()) std::memcpy(buffer, value.data.data(), value.data.size());
    size = value.data.size();
}

// A shorter value has already been copied when this gives false: 12 stored bytes for a size of 16
// fill the first 12 of buffer.
bool CRegistrySettings::ReadBinaryExact(const char* section, std::string_view name, void* buffer, size_t size) {
    size_t read = size;
    ReadBinary(section, name, buffer, read);
    return read == size;
}

void CRegistrySettings::ReadBinaryArray(const char* section, std::string_view name, std::string& bytes) {
    bytes.clear();
    RegValue value;
    if (Query(section, name, value) && value.type == platform::kRegBinary) bytes = std::move(value.data);
}

bool CRegistrySettings::DeleteValue(const char* section, std::string_view name) {
    CRegistryKey key;
    return OpenSection(section, key) && key.DeleteValue(name);
}

CRegistryKey CRegistrySettings::OpenKey(const char* section) {
    CRegistryKey key;
    // Close also resets the last error, so callers must test IsOpen and not GetLastError.
    if (!OpenSection(section, key)) key.Close();
    return key;
}

bool CRegistrySettings::WriteSettingsPassword(const CMD5Digest& digest) {
    return WriteBinary("Settings", "SettingsPassword", digest.Bytes().data(), digest.Bytes().size());
}

bool CRegistrySettings::ReadSettingsPassword(CMD5Digest& digest) {
    // Read into a local array first, so digest stays unchanged unless all 16 bytes arrived.
    std::array<uint8_t, 16> bytes{};
    if (!ReadBinaryExact("Settings", "SettingsPassword", bytes.data(), bytes.size())) return false;
    digest.SetBytes(bytes);
    return true;
}

bool CRegistrySettings::WriteProtectedString(const char* section, std::string_view name, std::string_view text) {
    return WriteSecret(section, name, text);
}

std::string CRegistrySettings::ReadProtectedString(const char* section, std::string_view name, size_t maxLength) {
    std::string text;
    ReadSecret(section, name, true, maxLength, text);
    return text;
}

bool CRegistrySettings::WriteProtectedBinary(const char* section, std::string_view name, std::string_view bytes) {
    return WriteSecret(section, name, bytes);
}

bool CRegistrySettings::ReadProtectedBinary(const char* section, std::string_view name, std::string& bytes) {
    return ReadSecret(section, name, false, std::string::npos, bytes);
}

bool CRegistrySettings::WriteLoginPassword(std::string_view password) {
    // The limit counts bytes and is applied before protection, so the stored blob may have another
    // length.
    return WriteProtectedString("Managment", "Password", password.substr(0, kMaxLoginPassword));
}

bool CRegistrySettings::ReadLoginPassword(std::string& password) {
    password = ReadProtectedString("Managment", "Password", kMaxLoginPassword);
    return true;
}

void CRegistrySettings::LoadComboHistory(const char* section, std::string_view name, StringList& items) {
    StringList parsed;
    // A missing value reads as an empty text, and the former items are dropped in either case.
    CStringArrayEx::ParseCommandLine(parsed, ReadString(section, name), true, 0);
    items.clear();
    for (std::string& item : parsed)
        if (!item.empty()) items.push_back(std::move(item));
}

bool CRegistrySettings::SaveComboHistory(const char* section, std::string_view name, const StringList& items,
                                         size_t maxItems) {
    size_t count = items.size();
    // The limit applies before empty items are dropped: with maxItems 3, "a", "", "b", "c" keeps
    // "a" and "b", not "c".
    if (maxItems != 0 && maxItems < count) count = maxItems;
    StringList kept;
    for (size_t i = 0; i < count; ++i)
        if (!items[i].empty()) kept.push_back(items[i]);
    return WriteString(section, name, CStringArrayEx::JoinCommandLine(kept, true));
}
