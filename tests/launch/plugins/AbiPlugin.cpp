// A plug-in built without the ABI version export or with another version
// (QVOX_TEST_PLUGIN_ABI): its load leaves a mark in the environment, which
// the host must never reach.
#include <cstdlib>

#include "TestPlugin.h"

extern "C" {
QvoxBool QVOX_Plugin_Load(int, const char*, PluginInfo* info, const PluginHostCallbacks* callbacks, int id) {
    setenv("QVOX_TEST_ABI_PLUGIN_LOADED", "1", 1);
    Describe(info, "Abi");
    return Keep(callbacks, id);
}
QvoxBool Get_Plugin_Functions(PluginFunctions*) {
    setenv("QVOX_TEST_ABI_PLUGIN_LOADED", "1", 1);
    return 1;
}
}
