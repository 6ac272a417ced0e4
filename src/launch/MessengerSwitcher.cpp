#include "launch/MessengerSwitcher.h"

#include <memory>

#include "platform/EventLoop.h"

namespace {
thread_local const CMessengerSwitcher::Target* t_current = nullptr;
}

CMessengerSwitcher::~CMessengerSwitcher() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

const CMessengerSwitcher::Target* CMessengerSwitcher::Current() { return t_current; }

bool CMessengerSwitcher::IsBusy() const {
    std::lock_guard lock(mutex_);
    return running_ || !queue_.empty();
}

void CMessengerSwitcher::Switch(std::vector<Target> targets, int leaving, std::optional<std::string> awayText,
                                bool hide, std::function<void()> done) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({std::move(targets), leaving, std::move(awayText), hide, std::move(done)});
    }
    if (!worker_.joinable()) {
        try {
            worker_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            // No thread: this one switches, as before there were workers.
            Request request = std::move(queue_.back());
            queue_.pop_back();
            for (const Target& target : request.targets)
                if (target.apply) target.apply(request.leaving, request.awayText ? request.awayText->c_str() : nullptr,
                                               request.hide);
            if (request.done) loop_.Post(std::move(request.done));
            return;
        }
    }
    wake_.notify_one();
}

void CMessengerSwitcher::Run() {
    for (;;) {
        Request request;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            request = std::move(queue_.front());
            queue_.pop_front();
            running_ = true;
        }
        for (const Target& target : request.targets) {
            {
                std::lock_guard lock(mutex_);
                if (stop_) return;
            }
            t_current = &target;
            if (target.apply)
                target.apply(request.leaving, request.awayText ? request.awayText->c_str() : nullptr,
                             request.hide ? 1 : 0);
            t_current = nullptr;
        }
        {
            std::lock_guard lock(mutex_);
            running_ = false;
        }
        if (request.done) loop_.Post(std::move(request.done));
    }
}
