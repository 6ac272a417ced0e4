// Arbitrary skin files: no crash, at most one box, and no key the built-in
// skin lacks ever gets a text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "MemFile.h"
#include "launch/bot/BotSkin.h"
#include "model/UserInterface.h"

namespace {

// Reads arbitrary bytes as a skin file over the built-in defaults, then aborts if more than one
// box came up or an unknown key has a text. The user interface handed to the skin shows nothing:
// messages, questions and error boxes all raise one counter, which is checked after the file is
// read.
class CountingUserInterface final : public core::IUserInterface {
public:
    int boxes = 0;
    void ShowMessage(std::string_view, std::string_view, core::MessageIcon) override { ++boxes; }
    core::MessageAnswer Ask(std::string_view, std::string_view, core::MessageButtons, core::MessageIcon) override {
        ++boxes;
        return core::MessageAnswer::Ok;
    }
    // Counted like the other boxes, but the callback is dropped uncalled, so nothing that depends
    // on the answer runs.
    void AskLater(std::string, std::string, core::MessageButtons, core::MessageIcon,
                  std::function<void(core::MessageAnswer)>) override {
        ++boxes;
    }
    void ShowErrorBox(std::string_view, bool) override { ++boxes; }
    void SetStatusText(std::string_view) override {}
    void SetProgress(int, std::string_view) override {}
    void Beep() override {}
    core::WindowState GetWindowState() const override { return core::WindowState::NoWindow; }
    bool IsServerListViewShown() const override { return false; }
    bool OpenUrl(std::string_view) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_WriteDefaultSkinFile = false;
    FuzzMemFile file(data, size);
    CountingUserInterface ui;
    MIRCBotSkin skin("/nonexistent", ui);
    skin.LoadDefaults();
    skin.ReadFile(file.Path());
    if (ui.boxes > 1) abort();
    // Includes the empty key and two that differ only in case and a trailing space; each must stay
    // without a text even if the file names it.
    for (const char* unknown : {"kills", "", "Kills ", "StartText2"})
        if (!skin.Get(unknown).empty()) abort();
    return 0;
}
