// A library that lacks one of the three exports.
#include "TestPlugin.h"

extern "C" QvoxBool QVOX_Plugin_Load(int, const char*, PluginInfo* info, const PluginHostCallbacks* callbacks,
                                     int id) {
    Describe(info, "NoExport");
    return Keep(callbacks, id);
}
