#include "views/TimedCommandSequence.h"

#include "engine/ServerController.h"

CTimedCommandSequence::CTimedCommandSequence(platform::EventLoop& loop, const platform::Clock& clock, Send send,
                                             Target target)
    : loop_(loop), clock_(clock), send_(std::move(send)), target_(std::move(target)) {}

CTimedCommandSequence::CTimedCommandSequence(platform::EventLoop& loop, const platform::Clock& clock,
                                             CServerController& controller)
    : CTimedCommandSequence(loop, clock, [&controller](std::string_view command) {
          controller.SendRconToCurrentServer(command, 1, 0);
      }, CurrentServerTarget(controller)) {}

CTimedCommandSequence::~CTimedCommandSequence() { StopTimer(); }

void CTimedCommandSequence::Run(std::vector<Step> steps) {
    if (steps.empty()) return;
    if (!steps_.empty() && CurrentTarget() != runTarget_) Cancel();
    if (steps_.empty()) {
        lastTick_ = clock_.TickMs();
        runTarget_ = CurrentTarget();
    }
    for (Step& step : steps) steps_.push_back(std::move(step));
    SendDue();
}

void CTimedCommandSequence::Cancel() {
    steps_.clear();
    StopTimer();
}

void CTimedCommandSequence::SendDue() {
    // A send may run the loop's work (a note, an event): a nested call
    // leaves the steps to the outer one.
    if (sending_) return;
    if (!steps_.empty() && CurrentTarget() != runTarget_) return Cancel();
    sending_ = true;
    while (!steps_.empty()) {
        const uint32_t now = clock_.TickMs();
        if (now - lastTick_ < steps_.front().delayMs) break;
        const std::string command = std::move(steps_.front().command);
        steps_.pop_front();
        lastTick_ = now;
        send_(command);
    }
    sending_ = false;
    if (steps_.empty()) {
        StopTimer();
    } else if (timer_ == 0) {
        timer_ = loop_.AddTimer(kPollMs, [this] { SendDue(); });
    }
}

void CTimedCommandSequence::StopTimer() {
    if (timer_ == 0) return;
    loop_.RemoveTimer(timer_);
    timer_ = 0;
}

CTimedCommandSequence::Target CurrentServerTarget(const CServerController& controller) {
    // A server's state lives to the program's end: its address names it.
    return [&controller]() -> const void* { return &controller.GetCurrentServer().State(); };
}
