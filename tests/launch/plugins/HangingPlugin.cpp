// A messenger plug-in whose switch does not return until the test lets it
// (or ten seconds pass), as one waiting for a messenger that never answers.
// After it was let go it calls back, as a plug-in finishing its switch would.
// It also listens to notifications and tells on which thread they came.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "TestPlugin.h"

namespace {
std::mutex g_mutex;
std::condition_variable g_changed;
bool g_inside = false;
bool g_released = false;
int g_writeResult = 0;
std::thread::id g_loader;
std::string g_notified;  // "<code> <datagram>" of the last notification
bool g_notifiedOnLoader = false;
int g_notifications[9] = {};  // by code

void Notify(int code, void* data) {
    std::lock_guard lock(g_mutex);
    if (code >= 0 && code < 9) ++g_notifications[code];
    g_notified = std::to_string(code);
    if (const auto* datagram = static_cast<const PluginDatagram*>(data))
        g_notified += " " + std::string(reinterpret_cast<const char*>(datagram->bytes), datagram->length);
    g_notifiedOnLoader = std::this_thread::get_id() == g_loader;
}

QvoxBool GetMessengerInfo(MessengerInfo* info) {
    info->id = "hanging";
    info->displayName = "Hanging Messenger";
    info->statusNames[0] = "Online";
    return 1;
}
QvoxBool ApplyState(int, const char*, QvoxBool) {
    {
        std::unique_lock lock(g_mutex);
        g_inside = true;
        g_changed.notify_all();
        g_changed.wait_for(lock, std::chrono::seconds(10), [] { return g_released; });
    }
    g_callbacks->Log(g_id, "switched after all");
    g_writeResult = g_callbacks->WriteDword(g_id, "Switched", 1);
    std::lock_guard lock(g_mutex);
    g_inside = false;
    g_changed.notify_all();
    return 1;
}
}  // namespace

extern "C" {
QvoxBool QVOX_Plugin_Load(int, const char*, PluginInfo* info, const PluginHostCallbacks* callbacks, int id) {
    Describe(info, "Hanging");
    g_loader = std::this_thread::get_id();
    return Keep(callbacks, id);
}
QvoxBool Get_Plugin_Functions(PluginFunctions* functions) {
    functions->ApplyState = ApplyState;
    functions->GetMessengerInfo = GetMessengerInfo;
    functions->Notify = Notify;
    return 1;
}
// Waits up to ten seconds for the switch to begin (entered) or to end; true
// when it did.
QvoxBool Test_Wait(QvoxBool entered) {
    std::unique_lock lock(g_mutex);
    return g_changed.wait_for(lock, std::chrono::seconds(10), [&] { return g_inside == (entered != 0); });
}
QvoxBool Test_Inside(void) {
    std::lock_guard lock(g_mutex);
    return g_inside;
}
// Lets the switch go on; the result of its value callback once it ended.
void Test_Release(void) {
    std::lock_guard lock(g_mutex);
    g_released = true;
    g_changed.notify_all();
}
int Test_WriteResult(void) {
    std::lock_guard lock(g_mutex);
    return g_writeResult;
}
// The notifications of a code so far.
int Test_Notifications(int code) {
    std::lock_guard lock(g_mutex);
    return code >= 0 && code < 9 ? g_notifications[code] : 0;
}
// The last notification ("" before any); onLoader: it came on the thread that loaded the plug-in.
const char* Test_Notified(QvoxBool* onLoader) {
    std::lock_guard lock(g_mutex);
    *onLoader = g_notifiedOnLoader;
    return g_notified.c_str();
}
}
