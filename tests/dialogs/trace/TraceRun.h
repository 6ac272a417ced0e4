#pragma once
// A trace session on a real poll loop and the system clock, its rounds on
// the loop's 100 ms timer, as the trace-route window runs one.
#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "dialogs/TraceSession.h"
#include "foundation/net/HostNameLookup.h"
#include "foundation/text/Translator.h"
#include "platform/Clock.h"
#include "platform/PollEventLoop.h"

namespace tracetest {

// The answered samples of history (none for null).
inline int Answered(const CTraceHopHistory* history) {
    return history ? int(std::count_if(history->Samples(), history->Samples() + history->Count(),
                                       [](int32_t sample) { return sample >= 0; }))
                   : 0;
}

class TraceRun {
public:
    explicit TraceRun(ProbeTransport::Kind kind)
        : translator_(Loaded()),
          session_({loop, clock_, lookup_, kind},
                   {nullptr, [this](const std::string& line) { status.push_back(line); }, nullptr}) {
        timer_ = loop.AddTimer(100, [this] { session_.OnTimer100(); });
    }
    ~TraceRun() { loop.RemoveTimer(timer_); }

    TraceSession& Session() { return session_; }
    const TraceEngine& Engine() const { return session_.Engine(); }

    // Steps the loop until done() or timeoutMs went by; gives done().
    template <typename Done>
    bool RunUntil(Done done, int timeoutMs = 30000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done() && std::chrono::steady_clock::now() < deadline) loop.RunOnce(20);
        return done();
    }
    // The route ends at target and every hop of it answered.
    bool Reached(uint32_t target) const {
        const std::vector<CTraceHop>& route = Engine().Route();
        if (route.empty() || route.back().ip != target) return false;
        for (const CTraceHop& hop : route)
            if (hop.ip == kIpNone) return false;
        return true;
    }
    std::vector<std::string> RouteTexts() const {
        std::vector<std::string> texts;
        for (const CTraceHop& hop : Engine().Route()) texts.push_back(CEndpoint(hop.ip, 0).GetIpText());
        return texts;
    }

    platform::PollEventLoop loop;
    std::vector<std::string> status;

private:
    static CTranslator& Loaded() {
        static CTranslator translator;
        translator.LoadLanguage(CTranslator::kDefaultLanguage);
        return translator;
    }

    ScopedTranslator translator_;
    platform::SystemClock clock_;
    HostNameLookup lookup_{loop};
    TraceSession session_;
    platform::EventLoop::Id timer_ = 0;
};

}  // namespace tracetest
