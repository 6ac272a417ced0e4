#pragma once
// Tests that load the table in use hold a ScopedGameTable (GameDef.h), so
// each starts from the same one.
#include <filesystem>
#include <string>

#include "config/games/GameConfig.h"
#include "config/games/GameDef.h"
#include "support/TestSupport.h"

// The small configuration of the tests (every official id, a few in full).
inline std::filesystem::path TestGameConfigDir() { return testsupport::SourceDir() / "tests/config/gamecfg"; }

// A copy of it in a temporary folder, to change files in.
class GameConfigCopy {
public:
    GameConfigCopy() {
        for (const auto& file : std::filesystem::directory_iterator(TestGameConfigDir())) {
            std::filesystem::copy_file(file.path(), dir_ / file.path().filename().string());
        }
    }
    std::string Dir() const { return dir_.path().string(); }
    void Write(const std::string& name, const std::string& text) const { testsupport::WriteFile(dir_ / name, text); }
    void Append(const std::string& name, const std::string& text) const {
        testsupport::WriteFile(dir_ / name, testsupport::ReadFile(dir_ / name) + text);
    }
    void Remove(const std::string& name) const { std::filesystem::remove(dir_ / name); }

private:
    testsupport::TempDir dir_;
};
