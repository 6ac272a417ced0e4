#pragma once
// What the test plug-ins share: their ABI version, the callback table and id
// of their load, and an export through which a test calls back as the
// plug-in would.
#include <cstring>
#include <string_view>

#include "launch/PluginApi.h"

namespace {
const PluginHostCallbacks* g_callbacks = nullptr;
int g_id = 0;

inline void Describe(PluginInfo* info, const char* name) {
    info->name = name;
    info->author = "qvox tests";
    info->description = "A plug-in the tests load";
    info->version = "1.0";
    info->webAddress = "https://example.invalid/";
    info->kind = 3;
}

inline QvoxBool Keep(const PluginHostCallbacks* callbacks, int id) {
    g_callbacks = callbacks;
    g_id = id;
    return 1;
}
}  // namespace

// The ABI version the plug-in exports; 0: none at all.
#ifndef QVOX_TEST_PLUGIN_ABI
#define QVOX_TEST_PLUGIN_ABI QVOX_PLUGIN_ABI_VERSION
#endif
#if QVOX_TEST_PLUGIN_ABI > 0
extern "C" __attribute__((visibility("default"))) const uint32_t QVOX_Plugin_Abi_Version = QVOX_TEST_PLUGIN_ABI;
#endif

extern "C" {
QvoxBool QVOX_Plugin_Unload(void) { return 1; }
const PluginHostCallbacks* Test_Callbacks(int* id) {
    *id = g_id;
    return g_callbacks;
}
}
