#pragma once
// The plug-in host: finds the plug-in libraries of the program's folders,
// binds their exports, gives each an id and the table of host callbacks,
// keeps the loaded ones for the whole run and calls into them. Plug-ins keep
// their own values below "Software\QVOX\Plugins\<name>", the user's on/off
// choice beside that key as "<name>_Active". Every call into the host comes
// from the loop thread. With a loop, every call into a messenger plug-in
// after its load runs on the switcher's thread (MessengerSwitcher.h), and
// the host keeps a copy of each messenger's info that the thread posts back
// (PluginApi.h says which thread calls what).
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launch/MessengerSwitcher.h"
#include "launch/PluginApi.h"
#include "launch/PluginList.h"
#include "program/PluginPort.h"

class CServerController;
class CServerEntry;

namespace platform {
class Clock;
class EventLoop;
}

enum PluginLoadResult : int {
    kPluginLoaded = 0,
    kPluginLibraryFailed = 1,
    kPluginExportMissing = 3,
    kPluginRefused = 4,
    kPluginAbiMissing = 5,
    kPluginAbiMismatch = 6,
};

// One loaded plug-in library.
class CPlugin {
public:
    // Loads the library, checks its ABI version before anything of it is
    // called, binds the exports and calls its load with id. nextId is used
    // up once the library reaches its load call.
    PluginLoadResult Load(const std::string& libraryPath, const PluginHostCallbacks& callbacks, int& nextId,
                          int64_t now);

    // The plug-in's results; false when it does not offer the function.
    // Called directly, on the calling thread.
    bool ApplyState(int leaving, const char* awayText, bool hide);
    bool StoreState(int leaving, int statusIndex);
    void Notify(int code, void* data);

    bool IsActive() const { return active; }
    // It reports a messenger: with a loop, the switcher's thread calls it.
    bool IsMessenger() const { return functions.GetMessengerInfo != nullptr; }
    void SetActive(bool value) { active = value; }

    void* module = nullptr;
    QVOX_Plugin_Load_Fn loadFn = nullptr;
    QVOX_Plugin_Unload_Fn unloadFn = nullptr;
    Get_Plugin_Functions_Fn functionsFn = nullptr;
    PluginInfo info{};
    PluginFunctions functions{};
    // What the plug-in last reported of its messenger; nullopt: none.
    std::optional<PluginMessengerInfo> messenger;
    int refreshesPending = 0;  // reports the switcher has not posted back yet
    bool loaded = false;
    int64_t loadTime = 0;  // seconds since 1970
    int id = 0;
    bool active = false;
    std::string path;
    uint32_t abiVersion = 0;  // as the library exports it
};

// A player-list column a plug-in asked for, as the host keeps it.
struct PluginColumnRequest {
    std::string key;
    std::string title;
    int width = 0;
    int alignment = 0;  // 1 centred, 2 right, other values left
    int columnId = 0;   // 0 until a player list set it up
};

// The host's services to plug-ins, each naming the calling plug-in first.
class CPluginHostBase {
public:
    virtual ~CPluginHostBase() = default;
    virtual void Log(int id, const std::string& text) = 0;
    virtual void AddPlayerColumn(int id, const PluginColumn& column) = 0;
    virtual const PluginServerInfo* GetCurrentServerInfo(int id) = 0;
    virtual const PluginServerListInfo* GetCurrentServerListInfo(int id) = 0;
    virtual const PluginServerInfo* GetServerInfo(int id, int listIndex, int position) = 0;
    virtual int GetServerListCount(int id) = 0;
    virtual const PluginServerListInfo* GetServerListInfo(int id, int listIndex) = 0;
    virtual void AddServer(int id, int listIndex, const char* address) = 0;
    virtual void DeleteServer(int id, int listIndex, int position) = 0;
    virtual void ClearServerList(int id, int listIndex) = 0;
};

// A described server: the C record and the texts and arrays it points at.
class CPluginServerInfoBuffer {
public:
    CPluginServerInfoBuffer() { Clear(); }
    CPluginServerInfoBuffer(const CPluginServerInfoBuffer&) = delete;
    CPluginServerInfoBuffer& operator=(const CPluginServerInfoBuffer&) = delete;

    // Empty lists and texts, numbers 0.
    const PluginServerInfo* Clear();
    const PluginServerInfo* Fill(const CServerEntry& entry);

private:
    const char* Keep(std::string_view text);

    PluginServerInfo info_{};
    std::deque<std::string> texts_;  // stable addresses while it grows
    std::vector<PluginRule> rules_;
    std::vector<PluginPlayerAttribute> attributes_;
    std::vector<PluginPlayer> players_;
};

struct PluginHostServices {
    PluginHostServices(CServerController& c, const platform::Clock& k) : controller(c), clock(k) {}

    CServerController& controller;
    const platform::Clock& clock;
    // What LoadPlugins() searches (DefaultFolders), then userFolder
    // (UserFolder) when the user's setting asks for it.
    std::vector<std::filesystem::path> folders;
    std::filesystem::path userFolder;
    // Where the messenger switches report their end; unset: they run on the
    // caller's thread and end before ApplyMessengerStates returns.
    platform::EventLoop* loop = nullptr;
};

class CPluginHost final : public CPluginHostBase, public IPluginList, public core::IProgramPlugins {
public:
    // The host the plug-ins' callbacks reach: this one while it lives.
    explicit CPluginHost(const PluginHostServices& services);
    // Returns at once, also while a messenger plug-in's call is under way: that
    // call ends on its own, and the libraries then stay loaded.
    ~CPluginHost() override;
    CPluginHost(const CPluginHost&) = delete;
    CPluginHost& operator=(const CPluginHost&) = delete;

    // The program's own folders, in order: beside the executable (a build
    // tree) and under the install prefix.
    static std::vector<std::filesystem::path> DefaultFolders(const std::filesystem::path& executableDir);
    // "Plugins" of the working folder, searched last and only while the
    // setting asks for it: a library dropped there would otherwise run with
    // the program.
    static std::filesystem::path UserFolder(const std::filesystem::path& workingDir);
    // The setting "Settings\PluginsFromUserFolder" (off unless 1).
    static bool UserFolderWanted();
    static bool SetUserFolderWanted(bool wanted);

    // Loads every "*.so" of the folders, each folder sorted by name; a file
    // name already loaded from an earlier folder is skipped.
    void LoadPlugins(const std::vector<std::filesystem::path>& folders);
    void LoadPlugins(const std::filesystem::path& folder) { LoadPlugins(std::vector{folder}); }
    void LoadPlugins() override;
    // Appends the library's record when it loads; otherwise one console line.
    bool LoadPlugin(const std::string& path);
    // Null when no loaded plug-in has the id.
    CPlugin* FindPlugin(int id);
    const std::vector<CPlugin>& Records() const { return plugins_; }
    // ApplyState of every active messenger plug-in, in load order (joining:
    // leaving 0, returning: 1); their results are not asked for. With a loop
    // the switches run on the switcher's worker after the calls asked
    // earlier, and this returns at once; done (may be empty) runs on the loop
    // once they all returned.
    void ApplyMessengerStates(int leaving, const char* awayText, bool hide, std::function<void()> done = {});
    // Calls into messenger plug-ins are queued or running on the switcher.
    bool IsCallingMessengers() const { return switcher_ && switcher_->IsBusy(); }
    // Calls into messenger plug-ins queued and not begun, and notifications
    // dropped for newer ones while a messenger held the switcher.
    size_t MessengerCallsQueued() const { return switcher_ ? switcher_->Queued() : 0; }
    uint64_t MessengerNotificationsDropped() const { return switcher_ ? switcher_->DroppedNotices() : 0; }
    // Every offered notification, in load order (a messenger plug-in's on
    // the switcher's thread, with a copy of the datagram; while the thread
    // is held up, only the newest of each code wait there).
    void NotifyPlugins(int code, void* data) override {
        for (const auto notify : notifiers_) notify(code, data);
        if (!messengerNotifiers_.empty()) NotifyMessengers(code, data);
    }

    // --- callbacks 1 to 4: the plug-in's own values ---
    int WriteString(int id, const char* text, const char* valueName);
    int ReadString(int id, const char* valueName, char* buffer, uint32_t* size);
    int WriteDword(int id, const char* valueName, uint32_t value);
    int ReadDword(int id, const char* valueName, uint32_t* value);
    // Callback 0: "[name] - text" for a loaded plug-in, nothing otherwise.
    void LogFor(int id, const char* text);

    // The column requests, in the order they came.
    const std::vector<PluginColumnRequest>& PlayerColumns() const { return columns_; }
    // A player list being set up: numbers the requests from the first column
    // id on and gives them.
    const std::vector<PluginColumnRequest>& SetUpPlayerColumns();

    // --- CPluginHostBase ---
    void Log(int id, const std::string& text) override;
    void AddPlayerColumn(int id, const PluginColumn& column) override;
    const PluginServerInfo* GetCurrentServerInfo(int id) override;
    const PluginServerListInfo* GetCurrentServerListInfo(int id) override;
    const PluginServerInfo* GetServerInfo(int id, int listIndex, int position) override;
    int GetServerListCount(int id) override;
    const PluginServerListInfo* GetServerListInfo(int id, int listIndex) override;
    void AddServer(int id, int listIndex, const char* address) override;
    void DeleteServer(int id, int listIndex, int position) override;
    void ClearServerList(int id, int listIndex) override;

    // --- IPluginList ---
    std::vector<PluginListEntry> Plugins() const override;
    // With a loop: the copy the switcher last posted back, which already
    // holds the choices stored since.
    std::optional<PluginMessengerInfo> GetMessengerInfo(int id) override;
    // With a loop the plug-in stores it on the switcher's thread, after the
    // calls asked earlier, and reports its messenger again; true when it
    // offers the function.
    bool StoreState(int id, int leaving, int statusIndex) override;
    void SetPluginActive(int id, bool active) override;
    void OpenSettings(int id) override;

    // --- IAnswerPlugins ---
    void Notify(int code, std::string_view datagram) override;

    // The host whose plug-ins the callbacks serve; null when none lives.
    static CPluginHost* Current();

private:
    int WriteValue(int id, const char* valueName, uint32_t type, std::string_view data);
    // The name of the plug-in with the id; on the switcher's worker only the
    // plug-in being switched is known.
    std::optional<std::string> PluginName(int id);
    // Whether listIndex names a list.
    bool HasList(int listIndex) const;
    void NotifyMessengers(int code, void* data);
    // On the switcher's thread: before (may be empty), then the plug-in's
    // messenger asked again; the copy is taken once no later refresh of the
    // plug-in is pending.
    void RefreshMessengerInfo(CPlugin& plugin, std::function<void(const PluginFunctions&)> before = {});

    PluginHostServices services_;
    std::vector<CPlugin> plugins_;
    std::vector<void (*)(int, void*)> notifiers_;  // on the loop thread
    std::vector<CMessengerSwitcher::Target> messengerNotifiers_;
    int nextId_ = 15;
    std::vector<PluginColumnRequest> columns_;
    CPluginServerInfoBuffer serverInfo_;
    PluginServerListInfo listInfo_{};
    std::string listName_;
    CPluginHost* previous_;
    std::unique_ptr<CMessengerSwitcher> switcher_;
};
