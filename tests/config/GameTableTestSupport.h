#pragma once
// The game table is one per process and only grows; tests that load it put
// the table they found back when they end, so each starts from the same one.
#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "config/games/GameConfig.h"
#include "config/games/GameDef.h"
#include "support/TestSupport.h"

class ScopedGameTable {
public:
    ScopedGameTable() {
        std::copy(std::begin(g_GameDefs), std::end(g_GameDefs), defs_.begin());
        count_ = g_nGameDefs;
        rcon_ = std::move(g_RconDataDefs);
        addOns_ = std::move(g_AddOnGroups);
        params_ = std::move(g_ParamListGroups);
        query_ = g_QueryConfig;
    }
    ~ScopedGameTable() {
        std::copy(defs_.begin(), defs_.end(), std::begin(g_GameDefs));
        g_nGameDefs = count_;
        g_RconDataDefs = std::move(rcon_);
        g_AddOnGroups = std::move(addOns_);
        g_ParamListGroups = std::move(params_);
        g_QueryConfig = query_;
    }
    ScopedGameTable(const ScopedGameTable&) = delete;
    ScopedGameTable& operator=(const ScopedGameTable&) = delete;

private:
    std::array<CGameDef, kMaxGameDefs> defs_;
    int32_t count_;
    std::vector<RconDataDef> rcon_;
    std::vector<AddOnGroup> addOns_;
    std::vector<ParamListGroup> params_;
    CConfigValue query_;
};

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
