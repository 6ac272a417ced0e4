#pragma once
// A settings file, Wine prefix and secret key of a test's own, installed as
// the program's registry, secret box and settings root while it lives.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/settings/RegistrySettings.h"
#include "platform/Registry.h"
#include "platform/Secret.h"
#include "support/TestSupport.h"

namespace testsupport {

class IsolatedSettings {
public:
    const std::filesystem::path& Dir() const { return dir_.path(); }
    const std::filesystem::path& SettingsFile() const { return settingsFile_; }
    std::filesystem::path WinePrefix() const { return dir_ / "wine"; }
    const CRegistryKey& Root() const { return root_; }
    platform::SecretBox& Secrets() { return secrets_; }

private:
    static CRegistryKey CreateRoot() {
        CRegistryKey root;
        if (!root.Create(RegRoot::CurrentUser, "Software\\QVOX")) ADD_FAILURE() << "cannot create the settings root";
        return root;
    }

    TempDir dir_;
    std::filesystem::path settingsFile_ = dir_ / "config" / "settings.reg";
    platform::Registry registry_{{settingsFile_, dir_ / "wine"}};
    platform::ScopedRegistry scopedRegistry_{registry_};
    platform::SecretBox secrets_{dir_ / "config" / "secret.key"};
    platform::ScopedSecretBox scopedSecrets_{secrets_};
    CRegistryKey root_ = CreateRoot();
    CRegistrySettings::ScopedRoot scopedRoot_{root_};
};

}  // namespace testsupport
