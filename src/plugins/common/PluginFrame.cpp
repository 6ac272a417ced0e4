/*
 * Holds one plug-in's description and its two status choices, and carries a switch request from
 * the host to the plug-in's apply function. Load has to come first: reading, storing and logging
 * all go through the callbacks it keeps, and until then they fail or do nothing. info_ starts with
 * the plug-in's defaults, GetMessengerInfo refreshes it from the host, and StatusIndex falls back
 * on it when a read fails.
 */
#include "plugins/common/PluginFrame.h"

#include <string>

namespace plugins {

namespace {
constexpr const char* kConnectState = "CONNECT_STATE";
constexpr const char* kDisconnectState = "DISCONNECT_STATE";

const char* StateValue(int leaving) { return leaving ? kDisconnectState : kConnectState; }
}  // namespace

PluginFrame::PluginFrame(const MessengerPlugin& plugin) : plugin_(plugin) {
    info_.id = plugin.id;
    info_.displayName = plugin.displayName;
    for (int i = 0; i < 16; ++i) info_.statusNames[i] = plugin.statuses[i];
    info_.returnIndex = plugin.defaultReturn;
    info_.connectIndex = plugin.defaultConnect;
}

bool PluginFrame::Load(int interfaceVersion, PluginInfo* info, const PluginHostCallbacks* callbacks, int id) {
    // The cast leaves 0 as the only version refused here: -1 becomes 4294967295 and passes.
    if (unsigned(interfaceVersion) < 1 || !info || !callbacks) return false;
    info->name = plugin_.name;
    info->author = kPluginAuthor;
    info->description = plugin_.description;
    info->version = plugin_.version;
    // A plug-in cannot read the program's settings, where the web address lives.
    info->webAddress = "";
    info->kind = 3;
    // Set before the Log call below, which goes through both. Only the pointer is kept, so the
    // host's table must stay valid for as long as the frame is used.
    callbacks_ = callbacks;
    id_ = id;
    Log("Plugin_Load");
    return true;
}

bool PluginFrame::Unload() {
    Log("Plugin_Unload");
    return true;
}

// A choice of -1 is stored as 4294967295, and Read casts it back to -1. info_ keeps its old value
// until the next GetMessengerInfo.
bool PluginFrame::StoreState(int leaving, int statusIndex) {
    return callbacks_ && callbacks_->WriteDword &&
           callbacks_->WriteDword(id_, StateValue(leaving), uint32_t(statusIndex)) == QVOX_PLUGIN_OK;
}

bool PluginFrame::GetMessengerInfo(MessengerInfo* out) {
    if (!out) return false;
    // A failed read leaves the field as it was, so the result is ignored.
    Read(kConnectState, info_.connectIndex);
    Read(kDisconnectState, info_.returnIndex);
    *out = info_;
    return true;
}

std::optional<int> PluginFrame::StatusIndex(int leaving) {
    int32_t index = leaving ? info_.returnIndex : info_.connectIndex;
    Read(StateValue(leaving), index);
    // One unsigned comparison catches both ends: -1 becomes 4294967295, and with 7 statuses an
    // index of 7 is refused too. The switchers index their command tables with this value
    // unchecked.
    if (uint32_t(index) >= uint32_t(plugin_.StatusCount())) return std::nullopt;
    return index;
}

bool PluginFrame::ApplyState(SwitchContext& context, int leaving, const char* awayText, bool hide) {
    const std::optional<int> status = StatusIndex(leaving);
    if (!status) return false;
    const SwitchResult result = plugin_.apply(context, SwitchRequest{*status, awayText, hide});
    // The away text may hold the join password: it is never logged.
    if (result == SwitchResult::NoMessenger)
        Log((std::string(plugin_.displayName) + ": no messenger window found").c_str());
    // WindowMissing also ends as false, but without a log line.
    return result == SwitchResult::Switched;
}

void PluginFrame::Log(const char* text) const {
    if (callbacks_ && callbacks_->Log) callbacks_->Log(id_, text);
}

bool PluginFrame::Read(const char* valueName, int32_t& into) const {
    // Read into a local first, so `into` changes only after the host has reported success.
    uint32_t value = 0;
    if (!callbacks_ || !callbacks_->ReadDword || callbacks_->ReadDword(id_, valueName, &value) != QVOX_PLUGIN_OK)
        return false;
    into = int32_t(value);
    return true;
}

}  // namespace plugins
