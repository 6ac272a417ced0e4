#pragma once
// A recording fake of the core's user-interface port, for tests of code that
// talks to the user.
#include <functional>
#include <string>
#include <vector>

#include "core/model/UserInterface.h"

namespace testsupport {

class RecordingUserInterface : public core::IUserInterface {
public:
    struct Box {
        enum Kind { Message, Question, LaterQuestion, Error } kind;
        std::string text;
        std::string caption;
    };
    std::vector<Box> boxes;
    std::vector<std::string> opened;  // addresses given to OpenUrl
    std::vector<std::string> statusTexts;
    std::vector<std::pair<int, std::string>> progress;
    int beeps = 0;
    // What Ask answers, what OpenUrl gives, what the window state reads.
    core::MessageAnswer answer = core::MessageAnswer::Yes;
    bool openResult = true;
    core::WindowState windowState = core::WindowState::Normal;
    bool serverListViewShown = true;
    // AskLater questions wait here until the test calls AnswerLater, as a
    // real box keeps them waiting.
    std::vector<std::function<void(core::MessageAnswer)>> pending;

    void ShowMessage(std::string_view text, std::string_view caption, core::MessageIcon) override {
        boxes.push_back({Box::Message, std::string(text), std::string(caption)});
    }
    core::MessageAnswer Ask(std::string_view text, std::string_view caption, core::MessageButtons,
                            core::MessageIcon) override {
        boxes.push_back({Box::Question, std::string(text), std::string(caption)});
        return answer;
    }
    void AskLater(std::string text, std::string caption, core::MessageButtons, core::MessageIcon,
                  std::function<void(core::MessageAnswer)> done) override {
        boxes.push_back({Box::LaterQuestion, std::move(text), std::move(caption)});
        pending.push_back(std::move(done));
    }
    void ShowErrorBox(std::string_view text, bool) override { boxes.push_back({Box::Error, std::string(text), "Error"}); }
    void SetStatusText(std::string_view text) override { statusTexts.emplace_back(text); }
    void SetProgress(int position, std::string_view text) override { progress.emplace_back(position, text); }
    void Beep() override { ++beeps; }
    core::WindowState GetWindowState() const override { return windowState; }
    bool IsServerListViewShown() const override { return serverListViewShown; }
    bool OpenUrl(std::string_view url) override {
        opened.emplace_back(url);
        return openResult;
    }

    // Answers the oldest waiting AskLater question; false when none waits.
    bool AnswerLater(core::MessageAnswer given) {
        if (pending.empty()) return false;
        auto done = std::move(pending.front());
        pending.erase(pending.begin());
        if (done) done(given);
        return true;
    }
};

}  // namespace testsupport
