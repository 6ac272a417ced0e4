#pragma once
// What one messenger plug-in library consists of: its description for the
// host, its messenger's statuses and defaults, and the switcher that drives
// the messenger's windows. The frame (PluginFrame) is the same for all.
#include <chrono>
#include <functional>

#include "platform/WindowSystem.h"

#define QVOX_MESSENGER_DESCRIPTION(messenger) "Provide the Standard Messenger Functions for " messenger

namespace plugins {

inline constexpr const char* kPluginAuthor = "The qvox developers";

struct SwitchRequest {
    int status = 0;
    const char* awayText = nullptr;  // null: the message text is left alone
    bool hide = false;
};

enum class SwitchResult {
    Switched,
    NoMessenger,    // the first window the sequence needs is missing
    WindowMissing,  // a later one is missing, or a send timed out
};

// What a switcher drives: the windows, and the one pause (MSN's) it may need.
struct SwitchContext {
    platform::IWindowSystem& windows;
    std::function<void(std::chrono::milliseconds)> wait;
};

using Switcher = SwitchResult (*)(SwitchContext& context, const SwitchRequest& request);

struct MessengerPlugin {
    const char* name;
    const char* version;
    const char* description;
    const char* id;
    const char* displayName;
    const char* statuses[16];  // the used ones first, then null
    int defaultConnect;
    int defaultReturn;
    Switcher apply;

    int StatusCount() const {
        int count = 0;
        while (count < 16 && statuses[count]) ++count;
        return count;
    }
};

// The eleven libraries' data, each in its own folder.
extern const MessengerPlugin kMirandaPlugin;
extern const MessengerPlugin kIcq4Plugin;
extern const MessengerPlugin kAimPlugin;
extern const MessengerPlugin kTrillianPlugin;
extern const MessengerPlugin kIcqLitePlugin;
extern const MessengerPlugin kMsn7Plugin;
extern const MessengerPlugin kSkypePlugin;
extern const MessengerPlugin kIcq5Plugin;
extern const MessengerPlugin kMsnPlugin;
extern const MessengerPlugin kIcqPlugin;
extern const MessengerPlugin kTrillianProPlugin;

}  // namespace plugins
