#pragma once
// The part every messenger plug-in shares: its load, the two stored status
// choices (through the host's value callbacks) and the status index that
// ApplyState switches to. One frame per library, over that library's data.
#include <optional>

#include "launch/PluginApi.h"
#include "plugins/common/MessengerPlugin.h"

namespace plugins {

class PluginFrame {
public:
    explicit PluginFrame(const MessengerPlugin& plugin);

    // Refuses interface version 0; else describes the plug-in, keeps the
    // callbacks and the id and logs "Plugin_Load".
    bool Load(int interfaceVersion, PluginInfo* info, const PluginHostCallbacks* callbacks, int id);
    // Logs "Plugin_Unload"; the host keeps the library loaded to the end.
    bool Unload();
    // False when the host did not store the choice.
    bool StoreState(int leaving, int statusIndex);
    // The messenger with the stored choices (the defaults until one is made).
    bool GetMessengerInfo(MessengerInfo* out);
    // The stored choice for joining (leaving 0) or returning; the last known
    // one when it cannot be read; nullopt when it names no status (-1: no
    // change).
    std::optional<int> StatusIndex(int leaving);
    // Switches the messenger to that status; false when there is none or a
    // window the switcher needs is missing.
    bool ApplyState(SwitchContext& context, int leaving, const char* awayText, bool hide);

private:
    void Log(const char* text) const;
    bool Read(const char* valueName, int32_t& into) const;

    const MessengerPlugin& plugin_;
    const PluginHostCallbacks* callbacks_ = nullptr;
    int id_ = 0;
    MessengerInfo info_{};
};

}  // namespace plugins
