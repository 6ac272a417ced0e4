// ICQ 4 (and 5): the status command goes to the messenger's dialog whose
// title holds "-"; the away and N/A message dialogs are confirmed.
#include "plugins/icq4/Icq4Plugin.h"

#include "plugins/common/MessengerWindows.h"

namespace plugins {

namespace {
constexpr uint64_t kCommands[] = {14636, 14637, 14638, 14641, 14642};
constexpr const char* kMessageDialogs[] = {nullptr, "Change / Confirm Away Message", "Change / Confirm N/A Message",
                                           nullptr, nullptr};

SwitchResult Switch(SwitchContext& context, const SwitchRequest& request) {
    return SwitchIcqSession(context, request, "Lite Session Window");
}
}  // namespace

SwitchResult SwitchIcqSession(SwitchContext& context, const SwitchRequest& request, const char* sessionTitle) {
    MessengerWindows w(context.windows);
    const platform::WindowHandle session = w.Find(platform::kAnyWindow, sessionTitle);
    if (!session) return SwitchResult::NoMessenger;
    const platform::WindowHandle dialog =
        w.Dialog(session, [](std::string_view title) { return title.find('-') != std::string_view::npos; });
    if (!dialog || !w.Command(dialog, kCommands[request.status])) return SwitchResult::WindowMissing;
    if (!w.AnswerMessageDialog(kMessageDialogs[request.status], "RichEdit20A", request.awayText))
        return SwitchResult::WindowMissing;
    // The window hidden is the dialog, as ICQ Lite and ICQ hide theirs.
    if (request.hide && !w.Show(dialog, platform::SW_HIDE)) return SwitchResult::WindowMissing;
    return SwitchResult::Switched;
}

const MessengerPlugin kIcq4Plugin = {
    "QVOX ICQ 4 Plugin",
    "1.0.0.2",
    QVOX_MESSENGER_DESCRIPTION("ICQ 4"),
    "ICQ4",
    "ICQ 4",
    {"Online", "Away", "N/A", "Privacy", "Offline"},
    2,
    0,
    Switch,
};

}  // namespace plugins
