// A plug-in that refuses to load.
#include "TestPlugin.h"

extern "C" {
QvoxBool QVOX_Plugin_Load(int, const char*, PluginInfo* info, const PluginHostCallbacks*, int) {
    Describe(info, "Refusing");
    return 0;
}
QvoxBool Get_Plugin_Functions(PluginFunctions*) { return 1; }
}
