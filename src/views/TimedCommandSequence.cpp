/*
 * Queues console commands and sends each once its delay has passed since the one before it. Run
 * appends steps and calls SendDue, which sends what is due and keeps a loop timer running only
 * while steps remain. Run and SendDue both compare the current target with the one noted when the
 * queue began; on a change LeaveTarget empties the queue and passes own-server steps to the pinned
 * send.
 */
#include "views/TimedCommandSequence.h"

#include <utility>

#include "engine/ServerController.h"

CTimedCommandSequence::CTimedCommandSequence(platform::EventLoop& loop, const platform::Clock& clock, Send send,
                                             Target target, Pin pin)
    : loop_(loop), clock_(clock), send_(std::move(send)), target_(std::move(target)), pin_(std::move(pin)) {}

CTimedCommandSequence::CTimedCommandSequence(platform::EventLoop& loop, const platform::Clock& clock,
                                             CServerController& controller)
    : CTimedCommandSequence(loop, clock, [&controller](std::string_view command) {
          controller.SendRconToCurrentServer(command, 1, 0);
      }, CurrentServerTarget(controller), PinCurrentServer(controller)) {}

// The timer's callback holds this, so it must not outlive the object.
CTimedCommandSequence::~CTimedCommandSequence() { StopTimer(); }

void CTimedCommandSequence::Run(std::vector<Step> steps) {
    if (steps.empty()) return;
    // This comes before appending: the old steps must go before new ones join, and the emptied
    // queue makes the next block note the new target.
    if (!steps_.empty() && CurrentTarget() != runTarget_) LeaveTarget();
    if (steps_.empty()) {
        lastTick_ = clock_.TickMs();
        runTarget_ = CurrentTarget();
        pinned_ = nullptr;
    }
    for (Step& step : steps) {
        // One pin serves the whole queue; steps appended later share its target.
        if (step.ownServer && !pinned_ && pin_) pinned_ = pin_();
        steps_.push_back(std::move(step));
    }
    SendDue();
}

void CTimedCommandSequence::Cancel() {
    steps_.clear();
    pinned_ = nullptr;
    StopTimer();
}

void CTimedCommandSequence::LeaveTarget() {
    // The members are emptied before sending, so a call back into Run finds no old steps.
    const std::deque<Step> left = std::exchange(steps_, {});
    const Send pinned = std::exchange(pinned_, nullptr);
    StopTimer();
    if (!pinned) return;
    for (const Step& step : left)
        if (step.ownServer) pinned(step.command);
}

void CTimedCommandSequence::SendDue() {
    // A send may run the loop's work (a note, an event): a nested call
    // leaves the steps to the outer one.
    if (sending_) return;
    if (!steps_.empty() && CurrentTarget() != runTarget_) return LeaveTarget();
    sending_ = true;
    while (!steps_.empty()) {
        const uint32_t now = clock_.TickMs();
        // Unsigned subtraction stays right when the tick wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
        if (now - lastTick_ < steps_.front().delayMs) break;
        // The step leaves the queue before it is sent, since the send may call Run or Cancel and
        // change steps_.
        const std::string command = std::move(steps_.front().command);
        steps_.pop_front();
        // Delays count from the actual send: with delays 0, 0, 500 run at tick 1000, two go at
        // once and the third at the first poll from 1500 on.
        lastTick_ = now;
        send_(command);
    }
    sending_ = false;
    if (steps_.empty()) {
        pinned_ = nullptr;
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

CTimedCommandSequence::Pin PinCurrentServer(CServerController& controller) {
    return [&controller]() -> CTimedCommandSequence::Send {
        return [&controller, pinned = controller.GetCurrentServer()](std::string_view command) mutable {
            const CEndpoint& at = pinned.Address().endpoint;
            CServerEntry* held = controller.FindServer(at.ip, at.port);
            controller.SendRconTo(held ? *held : pinned, command, 1, false);
        };
    };
}
