// A plug-in that keeps its own values: it counts its loads.
#include "TestPlugin.h"

extern "C" {
QvoxBool QVOX_Plugin_Load(int, const char*, PluginInfo* info, const PluginHostCallbacks* callbacks, int id) {
    Describe(info, "Registry");
    uint32_t loads = 0;
    if (callbacks->ReadDword(id, "Loads", &loads) != QVOX_PLUGIN_OK) loads = 0;
    callbacks->WriteDword(id, "Loads", loads + 1);
    callbacks->WriteString(id, "Greeting", "hello");
    return Keep(callbacks, id);
}
QvoxBool Get_Plugin_Functions(PluginFunctions*) { return 1; }
}
