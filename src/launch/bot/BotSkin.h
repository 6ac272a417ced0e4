#pragma once
// The texts a mIRC bot sends, one per key: a built-in English skin, written
// out once per run as a sample for users, and user skins read from
// "BotSkins/<name>.cfg" of the working folder that change some of its texts.
#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace core {
class IUserInterface;
}

struct MIRCBotSkinRow {
    const char* key;  // null: a blank line of the sample file
    const char* text;
};

inline constexpr size_t kMIRCBotSkinRows = 107;
extern const std::array<MIRCBotSkinRow, kMIRCBotSkinRows> g_MIRCBotSkinDefaults;
// Set at program start; the first LoadDefaults of the run clears it and
// writes the sample file.
extern bool g_WriteDefaultSkinFile;

class MIRCBotSkin {
public:
    static constexpr std::string_view kFolder = "BotSkins";
    static constexpr std::string_view kSampleFile = "Default.cfg.autocreate";
    // A skin file is a few kilobytes; anything past these is refused.
    static constexpr size_t kMaxFileBytes = size_t(1) << 20;
    static constexpr size_t kMaxFileLines = 10000;

    // workDir: the program's working folder; boxes go to ui after the caller
    // returned (a skin is read while a bot starts or its options change).
    MIRCBotSkin(std::filesystem::path workDir, core::IUserInterface& ui) : workDir_(std::move(workDir)), ui_(ui) {}

    // The built-in texts; the first call of a run also writes the sample
    // file (silently nothing when the folder is missing).
    void LoadDefaults();
    // Reads a skin over the table (a relative path is read from the working
    // folder). Unknown keys and bad lines are reported in one box; the other
    // lines still apply.
    void ReadFile(const std::string& path);
    // The key's text; empty for a key the table lacks.
    const std::string& Get(std::string_view key) const;

    // The sample file's text: the defaults as skin lines, CR LF.
    static std::string SampleText();

private:
    void Tell(std::string text) const;

    std::filesystem::path workDir_;
    core::IUserInterface& ui_;
    std::map<std::string, std::string, std::less<>> texts_;
};
