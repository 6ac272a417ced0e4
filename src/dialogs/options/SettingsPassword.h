#pragma once
// The settings password without Qt. It is an unsalted MD5 digest of the
// password's bytes ("Settings\SettingsPassword", 16 bytes): it locks the
// options sheet, nothing more; the settings file itself is not protected.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/data/Md5Digest.h"

namespace core {
class IUserInterface;
}

namespace options {

class SettingsPasswordRules {
public:
    static constexpr unsigned kStrInvalidPassword = 61420;
    static constexpr unsigned kStrMismatch = 61421;

    // Reads the stored digest; a value of another length than 16 bytes
    // means no password.
    SettingsPasswordRules();

    bool PasswordSet() const { return stored_.has_value(); }
    // The old-password field is used only while a password is set.
    bool OldPasswordEnabled() const { return PasswordSet(); }
    bool Matches(std::string_view password) const { return !stored_ || stored_->Matches(password); }

    // The prompt before the sheet: true when no password is set, or when ask
    // gave the right one; a wrong one is said through ui. ask gives none
    // when the user cancelled (nothing is said then).
    bool MayOpen(const std::function<std::optional<std::string>()>& ask, core::IUserInterface& ui) const;

    // OK of the change dialog. A mismatch of the new password and its
    // confirmation gives kStrMismatch, a wrong old password (while one is set)
    // kStrInvalidPassword; nothing is written then. Otherwise the new
    // password's digest is stored, or an empty one removes the password,
    // and the result is 0.
    unsigned Change(std::string_view oldPassword, std::string_view newPassword, std::string_view confirmation);

private:
    std::optional<CMD5Digest> stored_;
};

}  // namespace options
