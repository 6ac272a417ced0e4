/*
 * Maps a root and a subkey to one of three stores and hands out handles made of that store, a path
 * in it and a write flag. Locate makes the choice: the program's own keys go to the settings file,
 * other keys to Wine's system.reg or user.reg, both opened read-only. Open refuses write access to
 * those two and Create refuses them altogether; a handle then checks its own flag before it passes
 * a change on. No value is cached here, so a handle reads what its store holds at that moment.
 */
#include "platform/Registry.h"

#include <cstdlib>
#include <vector>

namespace platform {

namespace {

// Heads the paths of the own keys inside the settings file. Paths into user.reg are looked up
// without it.
constexpr std::string_view kCurrentUserName = "HKEY_CURRENT_USER";

std::string JoinKeyPath(const std::vector<std::string_view>& parts, size_t from = 0) {
    std::string path;
    for (size_t i = from; i < parts.size(); ++i) {
        if (!path.empty()) path += '\\';
        path += parts[i];
    }
    return path;
}

// Splitting and joining the subkey drops stray backslashes: "Software\QVOX" with "\Video\\Mode\"
// gives "Software\QVOX\Video\Mode". An empty subkey gives the parent itself.
std::string SubPath(const std::string& parent, std::string_view subkey) {
    std::string path = parent;
    std::string tail = JoinKeyPath(SplitKeyPath(subkey));
    if (!tail.empty()) {
        if (!path.empty()) path += '\\';
        path += tail;
    }
    return path;
}

// One write bit is enough. kKeyRead (0x20019) shares no bit with the mask 0x10006, while kKeyWrite
// (0x20006) leaves 0x6.
bool WantsWrite(uint32_t access) { return (access & kKeyWriteBits) != 0; }

}  // namespace

RegistryLocations DefaultRegistryLocations() {
    RegistryLocations locations;
    locations.settingsFile = UserConfigDir() / "settings.reg";
    const char* prefix = std::getenv("WINEPREFIX");
    // A variable that is set but empty counts as unset.
    locations.winePrefix = (prefix && *prefix) ? std::filesystem::path(prefix) : HomeDir() / ".wine";
    return locations;
}

RegStatus RegKeyHandle::QueryValue(std::string_view name, RegValue& out) const {
    if (!store_) return kRegInvalidHandle;
    return store_->QueryValue(path_, name, out);
}

RegStatus RegKeyHandle::SetValue(std::string_view name, uint32_t type, std::string_view data) const {
    if (!store_) return kRegInvalidHandle;
    if (!writable_) return kRegAccessDenied;
    return store_->SetValue(path_, name, type, data);
}

RegStatus RegKeyHandle::DeleteValue(std::string_view name) const {
    if (!store_) return kRegInvalidHandle;
    if (!writable_) return kRegAccessDenied;
    return store_->DeleteValue(path_, name);
}

RegStatus RegKeyHandle::OpenSubKey(std::string_view subkey, uint32_t access, RegKeyHandle& out) const {
    if (!store_) return kRegInvalidHandle;
    bool write = WantsWrite(access);
    if (write && store_->IsReadOnly()) return kRegAccessDenied;
    std::string path = SubPath(path_, subkey);
    RegStatus status = store_->OpenKey(path);
    // Only a successful open replaces out; on failure it keeps the handle it had.
    if (status == kRegOk) out = RegKeyHandle(store_, std::move(path), write);
    return status;
}

RegStatus RegKeyHandle::CreateSubKey(std::string_view subkey, uint32_t access, RegKeyHandle& out,
                                     uint32_t* disposition) const {
    if (!store_) return kRegInvalidHandle;
    if (!writable_) return kRegAccessDenied;
    std::string path = SubPath(path_, subkey);
    bool created = false;
    RegStatus status = store_->CreateKey(path, &created);
    if (status != kRegOk) return status;
    if (disposition) *disposition = created ? kRegCreatedNewKey : kRegOpenedExistingKey;
    // The new handle follows the access asked for, so creating a key with kKeyRead gives a handle
    // that cannot write to it.
    out = RegKeyHandle(store_, std::move(path), WantsWrite(access));
    return kRegOk;
}

// The settings path is read from locations_, which is declared first and therefore filled first;
// the parameter has been moved from by then.
Registry::Registry(RegistryLocations locations)
    : locations_(std::move(locations)),
      settings_(std::make_shared<SettingsStore>(locations_.settingsFile)) {
    if (!locations_.winePrefix.empty()) {
        wineSystem_ = std::make_shared<SettingsStore>(locations_.winePrefix / "system.reg",
                                                      SettingsStore::Access::ReadOnly);
        wineUser_ = std::make_shared<SettingsStore>(locations_.winePrefix / "user.reg",
                                                    SettingsStore::Access::ReadOnly);
    }
}

// Whole parts are compared, so "software\qvox\Video" is an own key but "Software\QVOX2" is not.
// Own keys get the root's name in front: "HKEY_CURRENT_USER\software\qvox\Video". Roots without a
// store, and the Wine roots when no prefix is set, give a null store, which Open reports as not
// found and Create as access denied.
Registry::Place Registry::Locate(RegRoot root, std::string_view subkey) {
    std::vector<std::string_view> parts = SplitKeyPath(subkey);
    std::vector<std::string_view> own = SplitKeyPath(kOwnRootKey);
    if (root == RegRoot::CurrentUser && parts.size() >= own.size() &&
        std::equal(own.begin(), own.end(), parts.begin(), EqualNoCase)) {
        return {settings_, std::string(kCurrentUserName) + '\\' + JoinKeyPath(parts)};
    }
    switch (root) {
        case RegRoot::LocalMachine: return {wineSystem_, JoinKeyPath(parts)};
        case RegRoot::CurrentUser: return {wineUser_, JoinKeyPath(parts)};
        case RegRoot::ClassesRoot: {
            std::string path = JoinKeyPath(parts);
            return {wineSystem_, path.empty() ? "Software\\Classes" : "Software\\Classes\\" + path};
        }
        default: return {};
    }
}

RegStatus Registry::Open(RegRoot root, std::string_view subkey, uint32_t access, RegKeyHandle& out) {
    Place place = Locate(root, subkey);
    if (!place.store) return kRegNotFound;
    bool write = WantsWrite(access);
    if (write && place.store->IsReadOnly()) return kRegAccessDenied;
    // A 64-bit prefix keeps what 32-bit installers wrote below Wow6432Node,
    // which is where a 32-bit program would have looked.
    std::vector<std::string_view> parts = SplitKeyPath(place.path);
    // IsWin64 stands last because it may have to read the file. "Software\Foo\Bar" is tried as
    // "Software\Wow6432Node\Foo\Bar" first; if that is absent, the path as given is looked up
    // below.
    if (root == RegRoot::LocalMachine && place.store->IsReadOnly() && parts.size() >= 2 &&
        EqualNoCase(parts[0], "Software") && !EqualNoCase(parts[1], "Wow6432Node") &&
        !EqualNoCase(parts[1], "Classes") && place.store->IsWin64()) {
        std::string redirected = "Software\\Wow6432Node\\" + JoinKeyPath(parts, 1);
        if (place.store->OpenKey(redirected) == kRegOk) {
            out = RegKeyHandle(place.store, std::move(redirected), false);
            return kRegOk;
        }
    }
    RegStatus status = place.store->OpenKey(place.path);
    // The path is moved only now, since parts holds views into it.
    if (status == kRegOk) out = RegKeyHandle(place.store, std::move(place.path), write);
    return status;
}

RegStatus Registry::Create(RegRoot root, std::string_view subkey, uint32_t access, RegKeyHandle& out,
                           uint32_t* disposition) {
    Place place = Locate(root, subkey);
    if (!place.store || place.store->IsReadOnly()) return kRegAccessDenied;
    bool created = false;
    RegStatus status = place.store->CreateKey(place.path, &created);
    if (status != kRegOk) return status;
    if (disposition) *disposition = created ? kRegCreatedNewKey : kRegOpenedExistingKey;
    out = RegKeyHandle(place.store, std::move(place.path), WantsWrite(access));
    return kRegOk;
}

namespace {
Replaceable<Registry> g_registry;
}  // namespace

Registry& CurrentRegistry() {
    // Asked first, so the default registry is not built while a test has its own installed.
    if (Registry* installed = g_registry.Installed()) return *installed;
    static Registry defaultRegistry(DefaultRegistryLocations());
    return defaultRegistry;
}

ScopedRegistry::ScopedRegistry(Registry& registry) : Scope(g_registry, registry) {}

}  // namespace platform
