#pragma once
// A settings file of the benchmark's own in a temporary folder, installed as
// the program's registry and settings root while it lives.
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "foundation/settings/RegistrySettings.h"
#include "platform/Registry.h"

namespace bench {

class TempSettings {
public:
    TempSettings() {
        char pattern[] = "/tmp/qvox-bench-XXXXXX";
        dir_ = mkdtemp(pattern);
        registry_ = std::make_unique<platform::Registry>(platform::RegistryLocations{dir_ / "settings.reg", {}});
        scoped_ = std::make_unique<platform::ScopedRegistry>(*registry_);
        root_.Create(RegRoot::CurrentUser, "Software\\QVOX");
        scopedRoot_ = std::make_unique<CRegistrySettings::ScopedRoot>(root_);
    }
    ~TempSettings() {
        scopedRoot_.reset();
        scoped_.reset();
        registry_.reset();
        std::filesystem::remove_all(dir_);
    }
    TempSettings(const TempSettings&) = delete;
    TempSettings& operator=(const TempSettings&) = delete;

private:
    std::filesystem::path dir_;
    std::unique_ptr<platform::Registry> registry_;
    std::unique_ptr<platform::ScopedRegistry> scoped_;
    CRegistryKey root_;
    std::unique_ptr<CRegistrySettings::ScopedRoot> scopedRoot_;
};

}  // namespace bench
