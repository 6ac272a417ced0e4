#pragma once
#include "platform/Replaceable.h"
// The hierarchical key/value registry of the program, on Linux.
//
// The program's own keys, "Software\QVOX" below the current user and all
// below it, live in the settings file (see SettingsStore). Every other key is
// a read-only lookup in the registry files of a Wine prefix, where Windows
// games installed through Wine leave their install paths: system.reg for the
// local machine (and the classes below it), user.reg for the current user.
// Without a prefix those keys are simply absent.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/RegFile.h"
#include "platform/SettingsStore.h"
#include "platform/Paths.h"

namespace platform {

// The predefined root keys.
enum class RegRoot {
    ClassesRoot,
    CurrentUser,
    LocalMachine,
    Users,
    PerformanceData,
    CurrentConfig,
    DynData,
};

// Access rights, numbered as on the original platform. Any of the write bits
// needs a writable key.
inline constexpr uint32_t kKeyQueryValue = 0x0001;
inline constexpr uint32_t kKeySetValue = 0x0002;
inline constexpr uint32_t kKeyCreateSubKey = 0x0004;
inline constexpr uint32_t kKeyEnumerateSubKeys = 0x0008;
inline constexpr uint32_t kKeyRead = 0x20019;
inline constexpr uint32_t kKeyWrite = 0x20006;
inline constexpr uint32_t kKeyAllAccess = 0xF003F;
inline constexpr uint32_t kKeyWriteBits = kKeySetValue | kKeyCreateSubKey | 0x10000 /* delete */;

// What Create did.
inline constexpr uint32_t kRegCreatedNewKey = 1;
inline constexpr uint32_t kRegOpenedExistingKey = 2;

// The program's own key below the current user.
inline constexpr std::string_view kOwnRootKey = "Software\\QVOX";

struct RegistryLocations {
    std::filesystem::path settingsFile;  // the own keys
    std::filesystem::path winePrefix;    // empty: no Wine lookups
};
// settings.reg in UserConfigDir(); $WINEPREFIX, else ~/.wine.
RegistryLocations DefaultRegistryLocations();

// An open key: the store that holds it and its path there. Handles name keys
// by path, so a key that another process removed comes back on a write.
class RegKeyHandle {
public:
    RegKeyHandle() = default;
    RegKeyHandle(std::shared_ptr<SettingsStore> store, std::string path, bool writable)
        : store_(std::move(store)), path_(std::move(path)), writable_(writable) {}

    bool IsOpen() const { return store_ != nullptr; }
    bool IsWritable() const { return writable_; }
    const std::string& Path() const { return path_; }

    RegStatus QueryValue(std::string_view name, RegValue& out) const;
    RegStatus SetValue(std::string_view name, uint32_t type, std::string_view data) const;
    RegStatus DeleteValue(std::string_view name) const;
    // The store's version (SettingsStore::Version); 0 without a store.
    uint64_t StoreVersion() const { return store_ ? store_->Version() : 0; }
    // A key below this one; writing needs a writable parent.
    RegStatus OpenSubKey(std::string_view subkey, uint32_t access, RegKeyHandle& out) const;
    RegStatus CreateSubKey(std::string_view subkey, uint32_t access, RegKeyHandle& out,
                           uint32_t* disposition = nullptr) const;

private:
    std::shared_ptr<SettingsStore> store_;
    std::string path_;
    bool writable_ = false;
};

class Registry {
public:
    explicit Registry(RegistryLocations locations);

    RegStatus Open(RegRoot root, std::string_view subkey, uint32_t access, RegKeyHandle& out);
    // Creates the key when missing; only the own keys can be created.
    RegStatus Create(RegRoot root, std::string_view subkey, uint32_t access, RegKeyHandle& out,
                     uint32_t* disposition = nullptr);

    SettingsStore& Settings() { return *settings_; }
    const RegistryLocations& Locations() const { return locations_; }

private:
    // Where a key lives: the store and the path in it; null for nowhere.
    struct Place {
        std::shared_ptr<SettingsStore> store;
        std::string path;
    };
    Place Locate(RegRoot root, std::string_view subkey);

    RegistryLocations locations_;
    std::shared_ptr<SettingsStore> settings_;
    std::shared_ptr<SettingsStore> wineSystem_;
    std::shared_ptr<SettingsStore> wineUser_;
};

// The program's registry: at the default locations unless a test installed
// another.
Registry& CurrentRegistry();

// Installs a registry for the lifetime of this object (tests).
class ScopedRegistry : public platform::Replaceable<Registry>::Scope {
public:
    explicit ScopedRegistry(Registry& registry);
};

}  // namespace platform
