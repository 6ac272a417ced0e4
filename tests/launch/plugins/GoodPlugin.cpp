// A messenger plug-in that loads, logs and offers its messenger functions.
#include "TestPlugin.h"

namespace {
// Get_Plugin_Functions hands the host three messenger functions, and Test_Stored lets a test read
// what StoreState last received.
QvoxBool GetMessengerInfo(MessengerInfo* info) {
    info->id = "test";
    info->displayName = "Test Messenger";
    info->statusNames[0] = "Online";
    info->statusNames[1] = "Away";
    info->returnIndex = 0;
    info->connectIndex = 1;
    return 1;
}
// Stays -1 until StoreState first runs.
int g_stored = -1;
QvoxBool StoreState(int leaving, int statusIndex) {
    // Packs both arguments into one number: leaving 1 with status 1 gives 101.
    g_stored = leaving * 100 + statusIndex;
    return 1;
}
QvoxBool ApplyState(int leaving, const char*, QvoxBool) { return leaving == 1; }
}  // namespace

extern "C" {
QvoxBool QVOX_Plugin_Load(int version, const char*, PluginInfo* info, const PluginHostCallbacks* callbacks, int id) {
    if (version < 1) return 0;
    Describe(info, "Good");
    Keep(callbacks, id);
    // The %s has no argument, so the text must not be used as a format.
    callbacks->Log(id, "Plugin_Load %s");
    return 1;
}
QvoxBool Get_Plugin_Functions(PluginFunctions* functions) {
    functions->ApplyState = ApplyState;
    functions->GetMessengerInfo = GetMessengerInfo;
    functions->StoreState = StoreState;
    return 1;
}
int Test_Stored(void) { return g_stored; }
}
