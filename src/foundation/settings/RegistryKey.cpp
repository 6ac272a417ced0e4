/*
 * Opens, creates, reads and writes registry keys through the platform's current registry, keeping
 * the open key in a shared, constant block. Opening and creating fill a local handle first and
 * replace the block only on success, so a failed call leaves the holder on the key it had. Value
 * calls need a block and give kRegInvalidHandle without one. Results end up in lastError_, mostly
 * by way of Done, which also turns them into the bool that callers see.
 */
#include "foundation/settings/RegistryKey.h"

#include <utility>

using platform::RegKeyHandle;
using platform::RegStatus;

namespace {

struct RootName {
    std::string_view name;
    RegRoot root;
};
// SplitRootKey compares these names exactly, case included, so "hkey_users" is not found.
constexpr RootName kRootNames[] = {
    {"HKEY_CLASSES_ROOT", RegRoot::ClassesRoot},
    {"HKEY_CURRENT_USER", RegRoot::CurrentUser},
    {"HKEY_LOCAL_MACHINE", RegRoot::LocalMachine},
    {"HKEY_USERS", RegRoot::Users},
    {"HKEY_PERFORMANCE_DATA", RegRoot::PerformanceData},
    {"HKEY_CURRENT_CONFIG", RegRoot::CurrentConfig},
    {"HKEY_DYN_DATA", RegRoot::DynData},
};

}  // namespace

bool CRegistryKey::Done(RegStatus status) {
    lastError_ = status;
    return status == platform::kRegOk;
}

bool CRegistryKey::Create(RegRoot root, std::string_view subkey, const char*, uint32_t, uint32_t access,
                          const void*, uint32_t* disposition) {
    RegKeyHandle handle;
    RegStatus status = platform::CurrentRegistry().Create(root, subkey, access, handle, disposition);
    if (status == platform::kRegOk) block_ = std::make_shared<const RegKeyHandle>(std::move(handle));
    return Done(status);
}

bool CRegistryKey::Create(const CRegistryKey& parent, std::string_view subkey, const char*, uint32_t,
                          uint32_t access, const void*, uint32_t* disposition) {
    if (!parent.block_) return Done(platform::kRegInvalidHandle);
    RegKeyHandle handle;
    // The parent may be this same holder: its block is used here before block_ is replaced below.
    RegStatus status = parent.block_->CreateSubKey(subkey, access, handle, disposition);
    if (status == platform::kRegOk) block_ = std::make_shared<const RegKeyHandle>(std::move(handle));
    return Done(status);
}

bool CRegistryKey::Open(RegRoot root, std::string_view subkey, uint32_t access) {
    RegKeyHandle handle;
    RegStatus status = platform::CurrentRegistry().Open(root, subkey, access, handle);
    if (status == platform::kRegOk) block_ = std::make_shared<const RegKeyHandle>(std::move(handle));
    return Done(status);
}

bool CRegistryKey::Open(const CRegistryKey& parent, std::string_view subkey, uint32_t access) {
    if (!parent.block_) return Done(platform::kRegInvalidHandle);
    RegKeyHandle handle;
    RegStatus status = parent.block_->OpenSubKey(subkey, access, handle);
    if (status == platform::kRegOk) block_ = std::make_shared<const RegKeyHandle>(std::move(handle));
    return Done(status);
}

bool CRegistryKey::OpenPath(std::string_view path, uint32_t access) {
    std::string rest(path);
    RegRoot root;
    // On failure root has not been set, so Open must not run; the last error is the one
    // SplitRootKey left.
    if (!SplitRootKey(rest, root)) return false;
    return Open(root, rest, access);
}

// For "HKEY_LOCAL_MACHINE\SOFTWARE\Games" the backslash is at 18, so 19 bytes are erased and path
// becomes "SOFTWARE\Games". On failure path and root stay as they were.
bool CRegistryKey::SplitRootKey(std::string& path, RegRoot& root) {
    size_t slash = path.find('\\');
    if (path.empty() || slash == std::string::npos) return Done(platform::kRegInvalidParameter);
    std::string_view name = std::string_view(path).substr(0, slash);
    for (const RootName& known : kRootNames) {
        if (known.name == name) {
            root = known.root;
            path.erase(0, slash + 1);
            return Done(platform::kRegOk);
        }
    }
    return Done(platform::kRegInvalidParameter);
}

bool CRegistryKey::SetValue(std::string_view name, uint32_t type, const void* data, size_t size) {
    if (!block_) return Done(platform::kRegInvalidHandle);
    // A null pointer is accepted together with size 0, which passes on an empty value.
    if (size && !data) return Done(platform::kRegInvalidParameter);
    return Done(block_->SetValue(name, type, std::string_view(static_cast<const char*>(data), size)));
}

RegStatus CRegistryKey::QueryValue(std::string_view name, platform::RegValue& value) {
    if (!block_) return lastError_ = platform::kRegInvalidHandle;
    return lastError_ = block_->QueryValue(name, value);
}

bool CRegistryKey::QueryString(std::string_view name, std::string& text) {
    platform::RegValue value;
    // QueryValue has already recorded the failure, and text is left untouched.
    if (QueryValue(name, value) != platform::kRegOk) return false;
    if (value.type != platform::kRegSz && value.type != platform::kRegExpandSz)
        return Done(platform::kRegInvalidData);
    // Without a zero byte find gives npos and assign takes the whole value; with one, "ab\0cd"
    // gives "ab".
    text.assign(value.data, 0, value.data.find('\0'));
    return true;
}

bool CRegistryKey::QueryString(std::string_view name, std::string& text, std::string_view def) {
    // When def is used, the last error still tells why the value could not be read.
    if (QueryString(name, text)) return true;
    text.assign(def);
    return false;
}

bool CRegistryKey::DeleteValue(std::string_view name) {
    if (!block_) return Done(platform::kRegInvalidHandle);
    return Done(block_->DeleteValue(name));
}

void CRegistryKey::Attach(const CRegistryKey& other) {
    // Both holders now use the same open key; closing one leaves it open for the other.
    block_ = other.block_;
    lastError_ = platform::kRegOk;
}

void CRegistryKey::Close() {
    block_.reset();
    lastError_ = platform::kRegOk;
}
