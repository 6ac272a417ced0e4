// ICQ 5: ICQ 4's sequence from its own session window.
#include "plugins/icq4/Icq4Plugin.h"

namespace plugins {

namespace {
SwitchResult Switch(SwitchContext& context, const SwitchRequest& request) {
    return SwitchIcqSession(context, request, "ICQ Lite Edition");
}
}  // namespace

const MessengerPlugin kIcq5Plugin = {
    "QVOX ICQ 5 Plugin",
    "1.0.0.0",
    QVOX_MESSENGER_DESCRIPTION("ICQ 5"),
    "ICQ5",
    "ICQ 5",
    {"Online", "Away", "N/A", "Privacy", "Offline"},
    2,
    0,
    Switch,
};

}  // namespace plugins
