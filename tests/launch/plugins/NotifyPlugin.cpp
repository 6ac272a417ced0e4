// A plug-in that only listens to notifications; it keeps the last one.
#include "TestPlugin.h"

namespace {
int g_count = 0;
int g_code = 0;
std::string_view g_data;
void Notify(int code, void* data) {
    ++g_count;
    g_code = code;
    if (code == QVOX_NOTIFY_DATAGRAM_RECEIVED || code == QVOX_NOTIFY_DATAGRAM_UNPARSED) {
        const auto* datagram = static_cast<const PluginDatagram*>(data);
        g_data = {reinterpret_cast<const char*>(datagram->bytes), datagram->length};
    }
}
}  // namespace

extern "C" {
QvoxBool QVOX_Plugin_Load(int, const char*, PluginInfo* info, const PluginHostCallbacks* callbacks, int id) {
    Describe(info, "Notify");
    return Keep(callbacks, id);
}
QvoxBool Get_Plugin_Functions(PluginFunctions* functions) {
    functions->Notify = Notify;
    return 1;
}
// How many notifications came; the last code and the first byte of its datagram.
int Test_Notifications(int* code, int* firstByte) {
    *code = g_code;
    *firstByte = g_data.empty() ? -1 : static_cast<unsigned char>(g_data[0]);
    return g_count;
}
}
