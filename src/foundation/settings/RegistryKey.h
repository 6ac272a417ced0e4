#pragma once
// A shared holder of an open registry key. Copies share one block with the
// key; the key is closed when the last holder lets go. Each holder keeps the
// result code of its own last operation.
//
// The program's own keys ("Software\QVOX" of the current user and below) can
// be written; every other key is a read-only lookup (see platform/Registry.h).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Registry.h"

using platform::RegRoot;

class CRegistryKey {
public:
    CRegistryKey() = default;

    // Creates or opens subkey below root (or below an open key). On success
    // the holder lets go of its old block and holds the new key; disposition
    // (when asked for) tells kRegCreatedNewKey or kRegOpenedExistingKey. The
    // class, options and security of the original interface have no meaning
    // here and are ignored.
    bool Create(RegRoot root, std::string_view subkey, const char* keyClass = nullptr, uint32_t options = 0,
                uint32_t access = platform::kKeyAllAccess, const void* security = nullptr,
                uint32_t* disposition = nullptr);
    bool Create(const CRegistryKey& parent, std::string_view subkey, const char* keyClass = nullptr,
                uint32_t options = 0, uint32_t access = platform::kKeyAllAccess, const void* security = nullptr,
                uint32_t* disposition = nullptr);
    // Opens an existing key the same way.
    bool Open(RegRoot root, std::string_view subkey, uint32_t access = platform::kKeyRead);
    bool Open(const CRegistryKey& parent, std::string_view subkey, uint32_t access = platform::kKeyRead);
    // A full path that begins with a root name, such as
    // "HKEY_LOCAL_MACHINE\SOFTWARE\Games": SplitRootKey, then Open.
    bool OpenPath(std::string_view path, uint32_t access = platform::kKeyRead);
    // Splits the root name off path (up to its first backslash; the exact
    // names of the seven predefined roots). False, last error 87, for an empty
    // path, a path without a backslash or an unknown root name.
    bool SplitRootKey(std::string& path, RegRoot& root);

    // Writes a value of any type.
    bool SetValue(std::string_view name, uint32_t type, const void* data, size_t size);
    // A string or expandable-string value, up to its first zero byte; false
    // for any other type or a missing value. The second form gives def then.
    bool QueryString(std::string_view name, std::string& text);
    bool QueryString(std::string_view name, std::string& text, std::string_view def);
    // The value as stored; its result code.
    platform::RegStatus QueryValue(std::string_view name, platform::RegValue& value);
    bool DeleteValue(std::string_view name);

    // Lets go of the current block and shares other's.
    void Attach(const CRegistryKey& other);
    // Lets go of this holder's reference.
    void Close();

    bool IsOpen() const { return block_ != nullptr; }
    // Changes whenever the settings file the key lives in may have changed
    // (platform::SettingsStore::Version); 0 for a closed key.
    uint64_t GetStoreVersion() const { return block_ ? block_->StoreVersion() : 0; }
    platform::RegStatus GetLastError() const { return lastError_; }

private:
    bool Done(platform::RegStatus status);

    std::shared_ptr<const platform::RegKeyHandle> block_;
    platform::RegStatus lastError_ = platform::kRegOk;
};
