/*
 * Keeps the settings password as an MD5 digest and decides on opening the sheet and on changes.
 * The constructor loads the digest, MayOpen checks the typed password, and Change updates the
 * stored setting and stored_ together.
 */
#include "dialogs/options/SettingsPassword.h"

#include "foundation/settings/RegistrySettings.h"
#include "dialogs/options/SheetState.h"

namespace options {

SettingsPasswordRules::SettingsPasswordRules() {
    CMD5Digest digest;
    if (CRegistrySettings::ReadSettingsPassword(digest)) stored_ = digest;
}

bool SettingsPasswordRules::MayOpen(const std::function<std::optional<std::string>()>& ask,
                                    core::IUserInterface& ui) const {
    if (!PasswordSet()) return true;
    const std::optional<std::string> typed = ask();
    // No answer from the prompt refuses without a message.
    if (!typed) return false;
    if (Matches(*typed)) return true;
    ShowMessageBox(ui, kStrInvalidPassword);
    return false;
}

unsigned SettingsPasswordRules::Change(std::string_view oldPassword, std::string_view newPassword,
                                       std::string_view confirmation) {
    // Both checks precede any write. If both fail, the mismatch is reported.
    if (newPassword != confirmation) return kStrMismatch;
    if (!Matches(oldPassword)) return kStrInvalidPassword;
    if (newPassword.empty()) {
        CRegistrySettings::DeleteValue("Settings", "SettingsPassword");
        stored_.reset();
    } else {
        CMD5Digest digest;
        digest.Compute(newPassword);
        CRegistrySettings::WriteSettingsPassword(digest);
        stored_ = digest;
    }
    return 0;
}

}  // namespace options
