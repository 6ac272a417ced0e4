// Loading plug-in libraries, their records, and the callbacks that reach the
// host from inside a plug-in.
#include "launch/PluginHost.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>

#include "foundation/events/DebugLog.h"
#include "foundation/files/Files.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Str.h"
#include "platform/Clock.h"
#include "platform/Registry.h"

namespace {

// Finds plug-in libraries, checks and binds them, and carries calls both ways between them and the
// program. LoadPlugins walks the folders, and LoadPlugin makes a record, lets CPlugin::Load open
// the library and sorts its notifier by the thread that will call it. Calls from a plug-in enter
// through plain C functions, which find the host in g_host and know the caller only by its id.
// When the host has a loop, later calls into messenger plug-ins are queued on the switcher, and
// their results come back to the records on the loop thread. The records belong to the loop
// thread, so code run by the switcher works from a Target instead.
constexpr std::string_view kPluginsKey = "Software\\QVOX\\Plugins";
// Stored below "Settings", not below the plug-ins key, so no plug-in's own values can collide with
// it.
constexpr std::string_view kUserFolderValue = "PluginsFromUserFolder";
// Milliseconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochMs1601 = 11644473600000;

// The plug-ins' C callback table has no context argument: the host it
// reaches. Set on the loop thread; the switcher's thread reads it only while
// the switcher is open (CMessengerSwitcher::WhileOpen).
std::atomic<CPluginHost*> g_host = nullptr;

// The choice is tied to the name the plug-in reports, not to its file or id: "Demo" gives
// "Demo_Active". Two plug-ins reporting the same name therefore share one value, as they share one
// settings key.
std::string ActiveValueName(const CPlugin& plugin) {
    return std::string(plugin.info.name ? plugin.info.name : "") + "_Active";
}

// The plug-in's own key, created when create is set; the open status.
platform::RegStatus OpenPluginKey(const std::string& name, bool create, platform::RegKeyHandle& key) {
    platform::Registry& registry = platform::CurrentRegistry();
    const std::string path = std::string(kPluginsKey) + "\\" + name;
    // Only writers ask for creation. A read opens what exists, so asking for a value leaves no
    // empty key behind.
    if (create)
        return registry.Create(platform::RegRoot::CurrentUser, path,
                               platform::kKeyRead | platform::kKeyCreateSubKey | platform::kKeySetValue, key);
    return registry.Open(platform::RegRoot::CurrentUser, path, platform::kKeyRead, key);
}

// A multi-string ends with two zeros, one for its last text and one for the list: "a\0b\0\0"
// passes and "a\0b\0" does not. Other types need one zero at the end, and empty data fails in both
// cases.
bool IsTerminatedText(const platform::RegValue& value) {
    const std::string& d = value.data;
    if (value.type == platform::kRegMultiSz) return d.size() >= 2 && d[d.size() - 1] == 0 && d[d.size() - 2] == 0;
    return !d.empty() && d.back() == 0;
}

// --- the callback table: each finds the host that serves the plug-ins ---

// On the messenger switcher's thread: only the plug-in's own values and the
// log are served there; the lists and servers belong to the loop thread.
bool OnSwitcher() { return CMessengerSwitcher::Current() != nullptr; }

// A call any thread may make: on the switcher's, only while the host lives.
template <typename Fn>
int ToHost(Fn fn) {
    // This answer stands when fn is not run, because the switcher is closed or no host is set.
    int result = QVOX_PLUGIN_UNKNOWN_ID;
    CMessengerSwitcher::WhileOpen([&] {
        if (CPluginHost* host = g_host) result = fn(*host);
    });
    return result;
}
// A call of the loop thread only; refused elsewhere.
CPluginHost* LoopHost() { return OnSwitcher() ? nullptr : g_host.load(); }

// ToHost wants an int from its function, so the 0 only satisfies the template and is dropped here.
void CbLog(int id, const char* text) {
    ToHost([&](CPluginHost& host) {
        host.LogFor(id, text);
        return 0;
    });
}
// The text comes before the value name, the reverse of CbWriteDword. Both are const char*, so the
// compiler would not notice a swap.
int CbWriteString(int id, const char* text, const char* valueName) {
    return ToHost([&](CPluginHost& host) { return host.WriteString(id, text, valueName); });
}
int CbReadString(int id, const char* valueName, char* buffer, uint32_t* size) {
    return ToHost([&](CPluginHost& host) { return host.ReadString(id, valueName, buffer, size); });
}
int CbWriteDword(int id, const char* valueName, uint32_t value) {
    return ToHost([&](CPluginHost& host) { return host.WriteDword(id, valueName, value); });
}
int CbReadDword(int id, const char* valueName, uint32_t* value) {
    return ToHost([&](CPluginHost& host) { return host.ReadDword(id, valueName, value); });
}
// The 0 tells the plug-in nothing about success: it is returned too when the call comes on the
// switcher's thread or the column is null.
int CbAddPlayerColumn(int id, const PluginColumn* column) {
    if (CPluginHost* host = LoopHost(); host && column) host->AddPlayerColumn(id, *column);
    return 0;
}
const PluginServerInfo* CbGetCurrentServerInfo(int id) {
    CPluginHost* host = LoopHost();
    return host ? host->GetCurrentServerInfo(id) : nullptr;
}
const PluginServerListInfo* CbGetCurrentServerListInfo(int id) {
    CPluginHost* host = LoopHost();
    return host ? host->GetCurrentServerListInfo(id) : nullptr;
}
const PluginServerInfo* CbGetServerInfo(int id, int listIndex, int position) {
    CPluginHost* host = LoopHost();
    return host ? host->GetServerInfo(id, listIndex, position) : nullptr;
}
int CbGetServerListCount(int id) {
    CPluginHost* host = LoopHost();
    return host ? host->GetServerListCount(id) : 0;
}
const PluginServerListInfo* CbGetServerListInfo(int id, int listIndex) {
    CPluginHost* host = LoopHost();
    return host ? host->GetServerListInfo(id, listIndex) : nullptr;
}
// Null is stopped here, so the host's AddServer can count on an address.
void CbAddServer(int id, int listIndex, const char* address) {
    if (CPluginHost* host = LoopHost(); host && address) host->AddServer(id, listIndex, address);
}
void CbDeleteServer(int id, int listIndex, int position) {
    if (CPluginHost* host = LoopHost()) host->DeleteServer(id, listIndex, position);
}
void CbClearServerList(int id, int listIndex) {
    if (CPluginHost* host = LoopHost()) host->ClearServerList(id, listIndex);
}

// The slots are filled by position, so the order must follow the fields of PluginHostCallbacks.
// The table has static storage because a plug-in may keep the pointer it gets at load and use it
// much later.
constexpr PluginHostCallbacks kCallbacks = {
    CbLog,          CbWriteString,          CbReadString,       CbWriteDword,           CbReadDword,
    CbAddPlayerColumn, CbGetCurrentServerInfo, CbGetCurrentServerListInfo, CbGetServerInfo, CbGetServerListCount,
    CbGetServerListInfo, CbAddServer,       CbDeleteServer,     CbClearServerList,
};

// The cast takes the signature on trust from the type of out; dlsym knows only the name. This is
// why Load compares the ABI version before it binds anything.
template <typename Fn>
bool Bind(void* module, const char* name, Fn& out) {
    out = reinterpret_cast<Fn>(dlsym(module, name));
    return out != nullptr;
}

// The plug-in's messenger, its texts copied; nullopt when it offers none.
std::optional<PluginMessengerInfo> AskMessengerInfo(const PluginFunctions& functions) {
    // Zeroed first, so every field the plug-in leaves alone reads as null or 0 below.
    MessengerInfo m{};
    if (!functions.GetMessengerInfo || !functions.GetMessengerInfo(&m)) return std::nullopt;
    PluginMessengerInfo info;
    info.id = m.id ? m.id : "";
    info.displayName = m.displayName ? m.displayName : "";
    for (const char* status : m.statusNames) {
        // Stops at the first free place instead of skipping it, so an index in the copy means the
        // same status to the plug-in. With "Online", "Away", null, "Busy" the list holds two
        // names, at 0 and 1.
        if (!status) break;
        info.statusNames.emplace_back(status);
    }
    info.returnIndex = m.returnIndex;
    info.connectIndex = m.connectIndex;
    return info;
}

// Holds what a call on the switcher's thread needs, so that thread never has to search plugins_,
// which the loop thread may be changing.
CMessengerSwitcher::Target TargetOf(const CPlugin& plugin) {
    return {plugin.id, plugin.info.name ? plugin.info.name : "", plugin.functions};
}

}  // namespace

// ------------------------------------------------------------------ CPlugin

PluginLoadResult CPlugin::Load(const std::string& libraryPath, const PluginHostCallbacks& callbacks, int& nextId,
                               int64_t now) {
    g_DebugLog.Write("Loading plugin %s\n", libraryPath.c_str());
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a later call.
    // RTLD_LOCAL keeps the exports out of the global scope, as every plug-in exports the same
    // names.
    module = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = dlerror();
        g_DebugLog.Write("%s\n", why ? why : "dlopen failed");
        return kPluginLibraryFailed;
    }
    // The version first: a library built for other records must not be
    // handed ours, not even to say whether it fits.
    const auto* abi = static_cast<const uint32_t*>(dlsym(module, QVOX_PLUGIN_ABI_SYMBOL));
    if (!abi || *abi != QVOX_PLUGIN_ABI_VERSION) {
        // Kept for the message LoadPlugin writes. The number has to be read before dlclose, since
        // abi points into the library.
        abiVersion = abi ? *abi : 0;
        dlclose(module);
        // Each failing path closes the library and sets module back to null, so a module that is
        // not null means an open library. The host's destructor closes by that rule.
        module = nullptr;
        return abi ? kPluginAbiMismatch : kPluginAbiMissing;
    }
    abiVersion = *abi;
    if (!Bind(module, "QVOX_Plugin_Load", loadFn) || !Bind(module, "QVOX_Plugin_Unload", unloadFn) ||
        !Bind(module, "Get_Plugin_Functions", functionsFn)) {
        dlclose(module);
        module = nullptr;
        return kPluginExportMissing;
    }
    // The id is set before the load call because the plug-in may already use the callbacks in it,
    // and they look it up by id. A refused load still uses its number: if 15 refuses, the next
    // library gets 16.
    id = nextId++;
    info = PluginInfo{};
    // The plug-in fills the record's own info, so a callback made during the load goes by the name
    // written there so far. The texts stay in the library's memory and end with dlclose.
    if (!loadFn(QVOX_PLUGIN_INTERFACE_VERSION, QVOX_PLUGIN_HOST_VERSION, &info, &callbacks, id)) {
        dlclose(module);
        module = nullptr;
        return kPluginRefused;
    }
    // functions starts out zeroed, so a slot the plug-in does not fill stays null and counts as
    // not offered.
    functionsFn(&functions);
    path = libraryPath;
    loaded = true;
    loadTime = now;
    return kPluginLoaded;
}

// False has two meanings here: the function is not offered, or the plug-in itself answered false.
bool CPlugin::ApplyState(int leaving, const char* awayText, bool hide) {
    return functions.ApplyState && functions.ApplyState(leaving, awayText, hide);
}

bool CPlugin::StoreState(int leaving, int statusIndex) {
    return functions.StoreState && functions.StoreState(leaving, statusIndex);
}

void CPlugin::Notify(int code, void* data) {
    if (functions.Notify) functions.Notify(code, data);
}

// ------------------------------------------------------------- CPluginHost

CPluginHost::CPluginHost(const PluginHostServices& services) : services_(services), previous_(g_host) {
    g_host = this;
    // Without a loop there is no switcher, and the methods below test for that and call messenger
    // plug-ins directly on the caller's thread.
    if (services_.loop) switcher_ = std::make_unique<CMessengerSwitcher>(*services_.loop);
}

CPluginHost::~CPluginHost() {
    // A plug-in that does not return (a messenger that does not answer) is
    // not waited for: the program ends with it, its library still loaded.
    const bool idle = !switcher_ || switcher_->Shutdown();
    // A failed exchange overwrites self with the host it found, so a local copy is needed. The
    // exchange puts previous_ back only while this host is still the current one; a newer host
    // stays in place.
    CPluginHost* self = this;
    g_host.compare_exchange_strong(self, previous_);
    // Closing a library while its code still runs would unmap that code under the running thread.
    if (!idle) return;
    // The program ends here: the plug-ins go with it, never earlier.
    for (CPlugin& plugin : plugins_)
        if (plugin.module) dlclose(plugin.module);
}

CPluginHost* CPluginHost::Current() { return g_host; }

// For "/opt/qvox/bin" this gives "/opt/qvox/bin/plugins" and then "/opt/qvox/lib/qvox/plugins".
// The order matters, because LoadPlugins takes the first file of a given name.
std::vector<std::filesystem::path> CPluginHost::DefaultFolders(const std::filesystem::path& executableDir) {
    std::vector<std::filesystem::path> folders;
    if (!executableDir.empty()) {
        folders.push_back(executableDir / "plugins");
        folders.push_back(executableDir.parent_path() / "lib" / "qvox" / "plugins");
    }
    return folders;
}

// An empty working folder gives an empty path, which LoadPlugins takes as no user folder. Joining
// the two would give a relative path instead.
std::filesystem::path CPluginHost::UserFolder(const std::filesystem::path& workingDir) {
    return workingDir.empty() ? std::filesystem::path() : workingDir / "Plugins";
}

void CPluginHost::LoadPlugins() {
    std::vector<std::filesystem::path> folders = services_.folders;
    // Added at the end, so a file there cannot take the place of one with the same name in the
    // program's folders.
    if (!services_.userFolder.empty() && UserFolderWanted()) folders.push_back(services_.userFolder);
    LoadPlugins(folders);
}

// A missing value reads as 0, and any number other than 1 also leaves the folder out.
bool CPluginHost::UserFolderWanted() { return CRegistrySettings::ReadDword("Settings", kUserFolderValue, 0) == 1; }

bool CPluginHost::SetUserFolderWanted(bool wanted) {
    return CRegistrySettings::WriteDword("Settings", kUserFolderValue, wanted ? 1 : 0);
}

void CPluginHost::LoadPlugins(const std::vector<std::filesystem::path>& folders) {
    std::set<std::string> names;
    for (const std::filesystem::path& folder : folders) {
        // Only the program's own folders, by absolute path: a relative one
        // would load from wherever the program was started.
        if (!folder.is_absolute()) continue;
        CFileList files;
        files.Scan(folder.string(), "*.so", false, CFileList::kPathAscending);
        for (const CFileListEntry& file : files) {
            const std::string name = std::filesystem::path(file.path).filename().string();
            // The name is taken when it is first seen, before the load is tried. A file of the
            // same name in a later folder is skipped even if the first one failed to load.
            if (!names.insert(name).second) continue;
            LoadPlugin((folder / name).string());
        }
    }
}

bool CPluginHost::LoadPlugin(const std::string& path) {
    // The record enters the list before the load so that FindPlugin can serve callbacks made
    // during it. Growing the vector may move the records, so references and pointers into it must
    // not be kept across another load.
    plugins_.emplace_back();
    CPlugin& plugin = plugins_.back();
    // Turns milliseconds since 1601 into whole seconds since 1970: 11644473601500 becomes 1500 and
    // then 1.
    const int64_t now = (services_.clock.NowMs1601() - kUnixEpochMs1601) / 1000;
    const PluginLoadResult result = plugin.Load(path, kCallbacks, nextId_, now);
    if (result != kPluginLoaded) {
        // Copied out because pop_back destroys the record that holds it.
        const unsigned abi = plugin.abiVersion;
        plugins_.pop_back();
        const char* p = path.c_str();
        // Logged under id 0, which belongs to no loaded plug-in, as ids are given from 15 up. A
        // plug-in that refused its load falls through to the last text.
        Log(0, result == kPluginLibraryFailed    ? StrFormat("Error[%s] doesn't exist", p)
               : result == kPluginExportMissing  ? StrFormat("Error[%s] DLL main function doesn't exist", p)
               : result == kPluginAbiMissing     ? StrFormat("Error[%s] has no plug-in ABI version", p)
               : result == kPluginAbiMismatch    ? StrFormat("Error[%s] is built for plug-in ABI %u, not %u", p, abi,
                                                             unsigned(QVOX_PLUGIN_ABI_VERSION))
                                                 : StrFormat("Error[%s] could not load", p));
        return false;
    }
    if (plugin.functions.Notify) {
        // messengerNotifiers_ gets entries only when a switcher exists. NotifyMessengers relies on
        // this and uses switcher_ without a test. Without a switcher, messenger plug-ins are
        // notified directly like the rest.
        if (switcher_ && plugin.IsMessenger())
            messengerNotifiers_.push_back(TargetOf(plugin));
        else
            notifiers_.push_back(plugin.functions.Notify);
    }
    // Still before the switcher's thread knows the library.
    plugin.messenger = AskMessengerInfo(plugin.functions);
    platform::RegKeyHandle key;
    platform::RegValue value;
    // Active only if the stored value is a DWORD with exactly the bytes 1, 0, 0, 0. A missing key
    // or value, another type or another number leaves the plug-in off, so a new one starts
    // inactive. The explicit length 4 keeps the zeros in the compared string.
    plugin.active = platform::CurrentRegistry().Open(platform::RegRoot::CurrentUser, kPluginsKey, platform::kKeyRead, key) ==
                        platform::kRegOk &&
                    key.QueryValue(ActiveValueName(plugin), value) == platform::kRegOk &&
                    value.type == platform::kRegDword && value.data == std::string("\1\0\0\0", 4);
    return true;
}

void CPluginHost::ApplyMessengerStates(int leaving, const char* awayText, bool hide, std::function<void()> done) {
    if (!switcher_) {
        // By id: a plug-in's call may change the list.
        std::vector<int> ids;
        // ApplyState is not tested here, since CPlugin::ApplyState copes with an empty slot. The
        // switcher branch below must test it, because a Target carries the bare function table.
        for (const CPlugin& plugin : plugins_)
            if (plugin.IsActive() && plugin.functions.GetMessengerInfo) ids.push_back(plugin.id);
        for (int id : ids)
            if (CPlugin* plugin = FindPlugin(id)) plugin->ApplyState(leaving, awayText, hide);
        if (done) done();
        return;
    }
    std::vector<CMessengerSwitcher::Target> targets;
    for (const CPlugin& plugin : plugins_)
        if (plugin.IsActive() && plugin.functions.GetMessengerInfo && plugin.functions.ApplyState)
            targets.push_back(TargetOf(plugin));
    // The switch may run after the caller's text is gone, so the text is copied. The optional
    // keeps a null text apart from an empty one.
    std::optional<std::string> away;
    if (awayText) away = awayText;
    switcher_->Switch(std::move(targets), leaving, std::move(away), hide, std::move(done));
}

// The pointer is good only until the list grows or shrinks. Code that finishes later keeps the id
// and searches again.
CPlugin* CPluginHost::FindPlugin(int id) {
    auto it = std::find_if(plugins_.begin(), plugins_.end(), [id](const CPlugin& p) { return p.id == id; });
    return it == plugins_.end() ? nullptr : &*it;
}

void CPluginHost::SetPluginActive(int id, bool active) {
    CPlugin* plugin = FindPlugin(id);
    if (!plugin) return;
    platform::RegKeyHandle key;
    if (platform::CurrentRegistry().Create(platform::RegRoot::CurrentUser, kPluginsKey, platform::kKeyAllAccess, key) ==
        platform::kRegOk) {
        const uint32_t value = active ? 1 : 0;
        key.SetValue(ActiveValueName(*plugin), platform::kRegDword,
                     std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
    }
    // Set even when the key could not be opened, so the choice then holds for this run only. It is
    // read when the next switch is asked for.
    plugin->SetActive(active);
}

// --- callbacks 0 to 4 ---

std::optional<std::string> CPluginHost::PluginName(int id) {
    // On the switcher's thread the list must not be searched, since the loop thread may be
    // changing it. The target under way answers for its own id, and any other id counts as
    // unknown.
    if (const CMessengerSwitcher::Target* switching = CMessengerSwitcher::Current())
        return switching->id == id ? std::optional<std::string>(switching->name) : std::nullopt;
    const CPlugin* plugin = FindPlugin(id);
    if (!plugin) return std::nullopt;
    // A plug-in without a name gives an empty text, not nullopt, so callers can still tell it from
    // an unknown id.
    return std::string(plugin->info.name ? plugin->info.name : "");
}

void CPluginHost::LogFor(int id, const char* text) {
    const std::optional<std::string> name = PluginName(id);
    if (!name) return;
    Log(id, StrFormat("[%s] - %s", name->c_str(), text ? text : ""));
}

int CPluginHost::WriteValue(int id, const char* valueName, uint32_t type, std::string_view data) {
    const std::optional<std::string> name = PluginName(id);
    if (!name) return QVOX_PLUGIN_UNKNOWN_ID;
    platform::RegKeyHandle key;
    // A failure to open passes the registry's own status on to the plug-in, not one of the
    // QVOX_PLUGIN codes.
    if (const platform::RegStatus status = OpenPluginKey(*name, true, key); status != platform::kRegOk)
        return status;
    return key.SetValue(valueName ? valueName : "", type, data);
}

// The length counts the zero: "abc" is stored as 4 bytes, and a null text as a single zero byte.
// ReadString later reports an unterminated value as invalid.
int CPluginHost::WriteString(int id, const char* text, const char* valueName) {
    // The stored text keeps its terminating zero.
    return WriteValue(id, valueName, platform::kRegSz, std::string_view(text ? text : "", text ? strlen(text) + 1 : 1));
}

// Stores the four bytes in the machine's own order, and ReadDword copies them back the same way.
int CPluginHost::WriteDword(int id, const char* valueName, uint32_t value) {
    return WriteValue(id, valueName, platform::kRegDword,
                      std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
}

int CPluginHost::ReadString(int id, const char* valueName, char* buffer, uint32_t* size) {
    const std::optional<std::string> name = PluginName(id);
    if (!name) return QVOX_PLUGIN_UNKNOWN_ID;
    platform::RegKeyHandle key;
    if (OpenPluginKey(*name, false, key) != platform::kRegOk) return QVOX_PLUGIN_UNKNOWN_ID;
    platform::RegValue value;
    const platform::RegStatus status = key.QueryValue(valueName ? valueName : "", value);
    const bool isText = value.type == platform::kRegSz || value.type == platform::kRegExpandSz ||
                        value.type == platform::kRegMultiSz;
    // With a buffer, a missing value and one of another type give the same answer. Without one,
    // the call only asks for the size, so a missing value returns the registry's status and the
    // type is not checked.
    if (buffer && (status != platform::kRegOk || !isText)) return QVOX_PLUGIN_INVALID_DATA;
    if (status != platform::kRegOk) return status;
    const uint32_t room = size ? *size : 0;
    const uint32_t needed = uint32_t(value.data.size());
    // Written before the room is checked, so a caller whose buffer is too small learns the size to
    // try next. For "abc" with room 3, size becomes 4 and the answer is QVOX_PLUGIN_MORE_DATA.
    if (size) *size = needed;
    if (!buffer) return platform::kRegOk;
    if (!size || room < needed) return QVOX_PLUGIN_MORE_DATA;
    std::memcpy(buffer, value.data.data(), needed);
    // The bytes have been copied by now even if the answer is invalid data, so the plug-in must
    // check the result before it reads the buffer as text.
    return IsTerminatedText(value) ? platform::kRegOk : QVOX_PLUGIN_INVALID_DATA;
}

int CPluginHost::ReadDword(int id, const char* valueName, uint32_t* value) {
    const std::optional<std::string> name = PluginName(id);
    if (!name) return QVOX_PLUGIN_UNKNOWN_ID;
    platform::RegKeyHandle key;
    if (OpenPluginKey(*name, false, key) != platform::kRegOk) return QVOX_PLUGIN_UNKNOWN_ID;
    platform::RegValue stored;
    // The size is checked as well as the type, because the copy below reads exactly four bytes.
    if (key.QueryValue(valueName ? valueName : "", stored) != platform::kRegOk ||
        stored.type != platform::kRegDword || stored.data.size() != sizeof(uint32_t))
        return QVOX_PLUGIN_INVALID_DATA;
    // A null value pointer makes the call a test of whether a valid number is stored.
    if (value) std::memcpy(value, stored.data.data(), sizeof(uint32_t));
    return platform::kRegOk;
}

// --- IPluginList ---

std::vector<PluginListEntry> CPluginHost::Plugins() const {
    // The entries get strings of their own, with null turned into an empty text, so a reader of
    // the list never touches a plug-in's memory.
    auto text = [](const char* t) { return std::string(t ? t : ""); };
    std::vector<PluginListEntry> entries;
    for (const CPlugin& p : plugins_)
        entries.push_back({p.id, text(p.info.name), text(p.info.author), text(p.info.description),
                           text(p.info.version), text(p.info.webAddress), p.active, p.info.settingsEntry != nullptr});
    return entries;
}

std::optional<PluginMessengerInfo> CPluginHost::GetMessengerInfo(int id) {
    CPlugin* plugin = FindPlugin(id);
    if (!plugin) return std::nullopt;
    // Without a switcher nothing else calls the plug-in: it is asked again.
    if (!switcher_) plugin->messenger = AskMessengerInfo(plugin->functions);
    return plugin->messenger;
}

bool CPluginHost::StoreState(int id, int leaving, int statusIndex) {
    CPlugin* plugin = FindPlugin(id);
    if (!plugin || !plugin->functions.StoreState) return false;
    // Called directly, the result is the plug-in's own answer. On the switcher's path below, true
    // means only that the call was queued.
    if (!switcher_ || !plugin->IsMessenger()) return plugin->StoreState(leaving, statusIndex);
    // A page shown again before the plug-in's report arrives shows the choice.
    if (plugin->messenger) (leaving ? plugin->messenger->returnIndex : plugin->messenger->connectIndex) = statusIndex;
    RefreshMessengerInfo(*plugin, [leaving, statusIndex](const PluginFunctions& functions) {
        functions.StoreState(leaving, statusIndex);
    });
    return true;
}

void CPluginHost::RefreshMessengerInfo(CPlugin& plugin, std::function<void(const PluginFunctions&)> before) {
    // The last function runs later, when plugin may have moved within the vector, so it keeps the
    // id instead of the reference.
    const int id = plugin.id;
    ++plugin.refreshesPending;
    // Shared by two functions on two threads: the switcher's thread fills it, and the loop thread
    // reads it once that call is over.
    auto reported = std::make_shared<std::optional<PluginMessengerInfo>>();
    switcher_->Run(
        {TargetOf(plugin)},
        [before = std::move(before), reported](const CMessengerSwitcher::Target& target) {
            if (before) before(target.functions);
            *reported = AskMessengerInfo(target.functions);
        },
        // Calls run in order: the last one pending reports what all made.
        [this, id, reported] {
            CPlugin* record = FindPlugin(id);
            // Two quick StoreState calls make the count 2. The first report lowers it to 1 and is
            // dropped, as it would overwrite the second choice already shown in the copy. The
            // second brings it to 0 and is kept.
            if (record && --record->refreshesPending == 0) record->messenger = std::move(*reported);
        });
}

void CPluginHost::OpenSettings(int id) {
    CPlugin* plugin = FindPlugin(id);
    if (!plugin || !plugin->info.settingsEntry) return;
    // The bare function pointer is captured, so the queued call does not depend on the record
    // staying where it is.
    const auto entry = plugin->info.settingsEntry;
    if (!switcher_ || !plugin->IsMessenger()) return entry(0);
    // Its own settings may change what it reports.
    RefreshMessengerInfo(*plugin, [entry](const PluginFunctions&) { entry(0); });
}

// --- IAnswerPlugins ---

void CPluginHost::NotifyMessengers(int code, void* data) {
    // The datagram is the caller's only during the call: the switcher's
    // thread gets a copy.
    std::optional<std::string> bytes;
    // Only these two codes are known to carry a PluginDatagram. For any other code the size of
    // data is unknown, so it cannot be copied, and messenger plug-ins get null.
    if (data && (code == QVOX_NOTIFY_DATAGRAM_RECEIVED || code == QVOX_NOTIFY_DATAGRAM_UNPARSED)) {
        const auto* datagram = static_cast<const PluginDatagram*>(data);
        bytes.emplace(reinterpret_cast<const char*>(datagram->bytes), datagram->length);
    }
    // While a messenger holds the thread only the newest of each code wait.
    switcher_->Notify(messengerNotifiers_, code,
                      [code, bytes = std::move(bytes)](const CMessengerSwitcher::Target& target) {
                          // Built for each call around the bytes the function object owns, so the
                          // record and its bytes last as long as the plug-in's call. An empty
                          // datagram still arrives as a record of length 0, not as null.
                          PluginDatagram copy{bytes ? reinterpret_cast<const uint8_t*>(bytes->data()) : nullptr,
                                              bytes ? bytes->size() : 0};
                          target.functions.Notify(code, bytes ? &copy : nullptr);
                      });
}

void CPluginHost::Notify(int code, std::string_view datagram) {
    if (notifiers_.empty() && messengerNotifiers_.empty()) return;
    // A record on the stack is enough: direct notifiers finish before NotifyPlugins returns, and
    // NotifyMessengers copies the bytes before it queues anything.
    PluginDatagram record{reinterpret_cast<const uint8_t*>(datagram.data()), datagram.size()};
    NotifyPlugins(code, &record);
}
