// The exports of a messenger plug-in library, compiled into each one
// with QVOX_PLUGIN_DATA naming that library's data. No exception crosses
// into the host.
#include <chrono>
#include <thread>

#include "launch/PluginApi.h"
#include "platform/MessageWindows.h"
#include "plugins/common/PluginFrame.h"

#ifndef QVOX_PLUGIN_DATA
#error "QVOX_PLUGIN_DATA names the library's MessengerPlugin"
#endif

namespace {

// Keeps the callbacks and id from QVOX_Plugin_Load for the later calls; every export below that
// needs state uses this one object.
plugins::PluginFrame g_frame(plugins::QVOX_PLUGIN_DATA);

// Runs fn and turns its bool into 1 or 0. An exception also gives 0, so the host cannot tell it
// from an ordinary refusal.
template <typename Fn>
QvoxBool Guarded(Fn fn) {
    try {
        return fn() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

QvoxBool ApplyState(int leaving, const char* awayText, QvoxBool hide) {
    return Guarded([&] {
        // Lives on the stack until the switch has returned, so a switcher must not keep the
        // context for later.
        platform::MessageWindows windows;
        // The pause blocks the thread on which the host called.
        plugins::SwitchContext context{windows, [](std::chrono::milliseconds pause) {
                                           std::this_thread::sleep_for(pause);
                                       }};
        return g_frame.ApplyState(context, leaving, awayText, hide != 0);
    });
}

QvoxBool GetMessengerInfo(MessengerInfo* info) {
    return Guarded([&] { return g_frame.GetMessengerInfo(info); });
}

QvoxBool StoreState(int leaving, int statusIndex) {
    return Guarded([&] { return g_frame.StoreState(leaving, statusIndex); });
}

}  // namespace

QVOX_PLUGIN_EXPORT_ABI_VERSION

extern "C" {

// The unnamed string argument is not used, but has to stay because the host calls with this
// signature.
__attribute__((visibility("default"))) QvoxBool QVOX_Plugin_Load(int interfaceVersion, const char*,
                                                                  PluginInfo* info,
                                                                  const PluginHostCallbacks* callbacks, int id) {
    return Guarded([&] { return g_frame.Load(interfaceVersion, info, callbacks, id); });
}

__attribute__((visibility("default"))) QvoxBool QVOX_Plugin_Unload(void) {
    return Guarded([] { return g_frame.Unload(); });
}

// Needs no Guarded, as it only assigns pointers. They point into this library and are valid only
// while it is loaded.
__attribute__((visibility("default"))) QvoxBool Get_Plugin_Functions(PluginFunctions* functions) {
    if (!functions) return 0;
    // These names mean the wrappers above, not the frame's methods, so calls through the table
    // also pass through Guarded.
    functions->ApplyState = ApplyState;
    functions->GetMessengerInfo = GetMessengerInfo;
    functions->StoreState = StoreState;
    return 1;
}

}  // extern "C"
