#pragma once
// A scripted fake of the core's user-interface port: records every message,
// status text, progress step and opened address, answers questions from a
// queue (then with the default answer), and keeps the answers of later
// questions waiting until the test delivers them, as a real box would.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/UserInterface.h"

namespace testsupport {

class FakeUserInterface : public core::IUserInterface {
public:
    struct Message {
        std::string text;
        std::string caption;
        core::MessageIcon icon;
        core::MessageButtons buttons = core::MessageButtons::Ok;
    };

    std::vector<Message> messages;
    std::vector<Message> questions;
    std::vector<std::string> errors;
    std::vector<std::string> statusTexts;
    std::vector<std::pair<int, std::string>> progress;
    std::vector<std::string> urls;  // addresses given to OpenUrl
    bool openResult = true;         // what OpenUrl gives
    int beeps = 0;
    core::WindowState windowState = core::WindowState::Normal;
    bool serverListViewShown = true;
    std::deque<core::MessageAnswer> answers;  // taken in order by Ask and AskLater
    core::MessageAnswer defaultAnswer = core::MessageAnswer::No;

    void ShowMessage(std::string_view text, std::string_view caption, core::MessageIcon icon) override {
        messages.push_back({std::string(text), std::string(caption), icon});
    }
    core::MessageAnswer Ask(std::string_view text, std::string_view caption, core::MessageButtons buttons,
                            core::MessageIcon icon) override {
        questions.push_back({std::string(text), std::string(caption), icon, buttons});
        return NextAnswer();
    }
    void AskLater(std::string text, std::string caption, core::MessageButtons buttons, core::MessageIcon icon,
                  std::function<void(core::MessageAnswer)> done) override {
        const core::MessageAnswer answer = Ask(text, caption, buttons, icon);
        pending_.push_back({std::move(done), answer});
    }
    // Runs the answers of AskLater as the loop would, after the asker returned.
    void DeliverAnswers() {
        while (AnswerLater(std::nullopt)) {
        }
    }
    // Answers the oldest waiting AskLater question with given (else with the
    // answer it drew when asked); false when none waits.
    bool AnswerLater(std::optional<core::MessageAnswer> given) {
        if (pending_.empty()) return false;
        Later next = std::move(pending_.front());
        pending_.pop_front();
        if (next.done) next.done(given.value_or(next.answer));
        return true;
    }
    void ShowErrorBox(std::string_view text, bool) override { errors.emplace_back(text); }
    void SetStatusText(std::string_view text) override { statusTexts.emplace_back(text); }
    void SetProgress(int position, std::string_view text) override { progress.emplace_back(position, text); }
    void Beep() override { ++beeps; }
    core::WindowState GetWindowState() const override { return windowState; }
    bool IsServerListViewShown() const override { return serverListViewShown; }
    bool OpenUrl(std::string_view url) override {
        urls.emplace_back(url);
        return openResult;
    }

private:
    core::MessageAnswer NextAnswer() {
        if (answers.empty()) return defaultAnswer;
        core::MessageAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    struct Later {
        std::function<void(core::MessageAnswer)> done;
        core::MessageAnswer answer;
    };
    std::deque<Later> pending_;
};

}  // namespace testsupport
