/*
 * Answers every dialog request with a message that the dialog is missing, then returns what a
 * cancelled dialog would: nullopt where a value is asked for, false for the layout editor. The
 * methods ignore their arguments and differ only in the text id they hand to Missing, which loads
 * the translated text and shows it through the user interface given at construction.
 */
#include "views/ViewDialogs.h"

#include "foundation/text/StringEx.h"
#include "model/UserInterface.h"

namespace {
// The stand-ins' texts: each says its dialog is missing.
constexpr unsigned kStrNoPlayerDatabaseEditor = 62603;
constexpr unsigned kStrNoServerProperties = 62609;
constexpr unsigned kStrNoValueDialog = 62610;
constexpr unsigned kStrNoPortDialog = 62611;
constexpr unsigned kStrNoRuleDialog = 62612;
constexpr unsigned kStrNoConsoleMessage = 62613;
constexpr unsigned kStrNoTraceRoute = 62614;
constexpr unsigned kStrNoSettings = 62615;
constexpr unsigned kStrNoSettingsPassword = 62616;
constexpr unsigned kStrNoViewManager = 62617;
constexpr unsigned kStrNoMultiServerInsert = 62618;
}  // namespace

void CMissingViewDialogs::Missing(unsigned textId) {
    ui_.ShowMessage(CStringEx::LoadTranslated(textId), "QVOX", core::MessageIcon::Information);
}

void CMissingViewDialogs::ShowServerProperties(const CServerEntry&, ServerPage) { Missing(kStrNoServerProperties); }
// The empty optional, unlike an empty string, tells the caller that nothing was entered, so the
// old value stands.
std::optional<std::string> CMissingViewDialogs::ChangeValue(const ValueRequest&) {
    Missing(kStrNoValueDialog);
    return std::nullopt;
}
std::optional<std::vector<uint32_t>> CMissingViewDialogs::ChangePorts(const std::vector<uint32_t>&) {
    Missing(kStrNoPortDialog);
    return std::nullopt;
}
std::optional<std::string> CMissingViewDialogs::ChangeRule(const std::string&, const std::string&) {
    Missing(kStrNoRuleDialog);
    return std::nullopt;
}
void CMissingViewDialogs::SendConsoleMessage(const std::string&, const std::string&) { Missing(kStrNoConsoleMessage); }
void CMissingViewDialogs::ShowTraceRoute(const std::string&) { Missing(kStrNoTraceRoute); }
void CMissingViewDialogs::ShowOptions() { Missing(kStrNoSettings); }
void CMissingViewDialogs::ChangeSettingsPassword() { Missing(kStrNoSettingsPassword); }
// False means not accepted; the layout passed in is left untouched.
bool CMissingViewDialogs::EditLayout(CSplitterLayout&, const CSplitterLayout&) {
    Missing(kStrNoViewManager);
    return false;
}
std::optional<std::vector<CServerURL>> CMissingViewDialogs::MultiServerInsert() {
    Missing(kStrNoMultiServerInsert);
    return std::nullopt;
}
// A request for one player's entry ends here too, as ShowPlayerIdEditorFor is not overridden and
// its default calls this.
void CMissingViewDialogs::ShowPlayerIdEditor() { Missing(kStrNoPlayerDatabaseEditor); }
