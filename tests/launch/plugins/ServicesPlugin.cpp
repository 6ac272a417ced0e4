// A plug-in that asks for two player-list columns while it loads.
#include "TestPlugin.h"

extern "C" {
QvoxBool QVOX_Plugin_Load(int, const char*, PluginInfo* info, const PluginHostCallbacks* callbacks, int id) {
    Describe(info, "Services");
    const PluginColumn kdr = {"PluginKdr", "K/D", 40, 2, 0, 0};
    const PluginColumn country = {"PluginCountry", "Country", 60, 1, 0, 0};
    callbacks->AddPlayerColumn(id, &kdr);
    callbacks->AddPlayerColumn(id, &country);
    return Keep(callbacks, id);
}
QvoxBool Get_Plugin_Functions(PluginFunctions*) { return 1; }
}
