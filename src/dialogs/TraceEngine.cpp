/*
 * Measures the path to a target by sending probes in rounds and matching replies to them. Start
 * sends the first round, Tick sends the later ones and gives up on old probes, and OnReply updates
 * the route, the alternatives and the answering address's ping history. The newest sample of a
 * history belongs to the current round, which is how a round number finds its sample. Hops hold
 * plain pointers to histories that histories_ owns until Reset.
 */
#include "dialogs/TraceEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/text/LanguageFormat.h"
#include "foundation/text/StringEx.h"
#include "platform/Clock.h"

namespace {

constexpr unsigned kStrLoopWith = 63040;

std::string Dotted(uint32_t ip) { return CEndpoint(ip, 0).GetIpText(); }

std::string FormatOne(double value) { return FormatDecimal(value, 1); }

}  // namespace

CTraceHopHistory::CTraceHopHistory() : buffer_(2 * trace::kMaxSamples) {}

// The kept samples are a window that slides through the buffer. After 2000 appends it fills
// indexes 1000 to 1999; the next append drops one and moves the remaining 999 to the front before
// writing.
void CTraceHopHistory::Append(int32_t value) {
    if (count_ == trace::kMaxSamples) {
        ++start_;
        --count_;
    }
    if (start_ + count_ == int(buffer_.size())) {
        std::memmove(buffer_.data(), buffer_.data() + start_, size_t(count_) * sizeof(int32_t));
        start_ = 0;
    }
    buffer_[size_t(start_ + count_)] = value;
    ++count_;
    ++total_;
}

// With samples 40, -3, -3, setting 35 at roundsBack 0 leaves 40, -2, 35: the walk back stops at
// the first sample that is not outstanding.
void CTraceHopHistory::SetSample(int roundsBack, int32_t value) {
    int index = count_ - 1 - roundsBack;
    if (roundsBack < 0 || index < 0) return;
    int32_t* samples = buffer_.data() + start_;
    samples[index] = value;
    while (--index >= 0 && samples[index] == trace::kOutstanding) samples[index] = trace::kDifferentRoute;
}

std::optional<double> CTraceHopHistory::InterquartileMean() const {
    std::vector<int32_t> answered;
    answered.reserve(size_t(count_));
    const int32_t* samples = Samples();
    for (int i = 0; i < count_; ++i)
        if (samples[i] >= 0) answered.push_back(samples[i]);
    if (answered.empty()) return std::nullopt;
    std::sort(answered.begin(), answered.end());
    const size_t n = answered.size();
    // Ten answers use sorted indexes 2 to 7 and divide by 6. One answer uses index 0 alone, and
    // last stays below n for any n.
    const size_t first = n * 25 / 100;
    const size_t last = n * 75 / 100;
    double sum = 0;
    for (size_t i = first; i <= last; ++i) sum += answered[i];
    return sum / double(last - first + 1);
}

TraceEngine::TraceEngine(const platform::Clock& clock, Hooks hooks) : clock_(clock), hooks_(std::move(hooks)) {}

uint32_t TraceEngine::Now() const { return clock_.TickMs(); }

// The hops' history pointers die with histories_, so the containers are cleared together.
// sequence_ runs on, so a late reply with an earlier trace's number does not normally match a new
// probe.
void TraceEngine::Reset() {
    route_.clear();
    alternatives_.clear();
    histories_.clear();
    pending_.clear();
    target_ = kIpNone;
    round_ = 0;
    // An answer still on its way is for a history that is gone.
    lookupPending_ = false;
    Refresh(true);
}

void TraceEngine::Start(uint32_t target) {
    Reset();
    target_ = target;
    round_ = 1;
    lastRound_ = Now();
    SendRound(trace::kMaxHops);
}

void TraceEngine::SendRound(int count) {
    for (int hop = 0; hop < count; ++hop) {
        CTraceProbe probe{round_, ++sequence_, hop, Now()};
        pending_.push_back(probe);
        if (hooks_.send) hooks_.send(probe);
    }
}

int TraceEngine::ProbesPerRound() const {
    return !route_.empty() && route_.back().ip == target_ ? int(route_.size()) : trace::kMaxHops;
}

void TraceEngine::Tick() {
    // No second round starts until a reply has created a route. The unsigned difference stays
    // right when the tick counter wraps.
    if (!route_.empty() && Now() - lastRound_ >= trace::kRoundMs) {
        std::erase_if(pending_, [this](const CTraceProbe& probe) {
            if (round_ - probe.round < trace::kLostAfterRounds) return false;
            if (probe.hopIndex < int(route_.size()) && route_[size_t(probe.hopIndex)].history)
                SetSample(*route_[size_t(probe.hopIndex)].history, probe.round, trace::kLost);
            return true;
        });
        // This append and the ++round_ below must stay paired: each new round adds one sample to
        // every history, including those of addresses no longer on the route.
        for (auto& [ip, history] : histories_) history->Append(trace::kOutstanding);
        // Counted from now rather than from the due time, so a late tick does not cause a burst of
        // catch-up rounds.
        lastRound_ = Now();
        ++round_;
        SendRound(ProbesPerRound());
        NextReverseLookup();
        Refresh(false);
    }
    if (refreshPending_) Refresh(false);
}

void TraceEngine::SetSample(CTraceHopHistory& history, int round, int32_t value) const {
    history.SetSample(round_ - round, value);
}

CTraceHopHistory& TraceEngine::HistoryFor(uint32_t ip) {
    std::unique_ptr<CTraceHopHistory>& slot = histories_[ip];
    if (!slot) {
        slot = std::make_unique<CTraceHopHistory>();
        // An address first seen in round 3 gets three unknown samples, so its reply can be written
        // at the right round.
        for (int i = 0; i < std::min(round_, trace::kMaxSamples); ++i) slot->Append(trace::kUnknown);
    }
    return *slot;
}

const CTraceHopHistory* TraceEngine::History(uint32_t ip) const {
    auto it = histories_.find(ip);
    return it == histories_.end() ? nullptr : it->second.get();
}

void TraceEngine::OnReply(const TraceReply& reply) {
    auto probe = std::find_if(pending_.begin(), pending_.end(), [&reply](const CTraceProbe& p) {
        return reply.sequenceKnown ? p.sequence == reply.sequence : p.hopIndex == reply.hopIndex;
    });
    if (probe == pending_.end()) return;
    const int h = probe->hopIndex;
    const size_t g = size_t(h) + 1;
    const size_t f = route_.size();
    const bool loop = std::any_of(route_.begin(), route_.begin() + std::min(f, size_t(h)),
                                  [&reply](const CTraceHop& hop) { return hop.ip == reply.from; });

    if (reply.kind == TraceReply::Kind::TimeExceeded) {
        // A repeated address ends the route: hops after it are cut, and while the last hop is a
        // loop, a repeat at or beyond it is ignored. Returning early leaves the probe pending
        // until Tick drops it.
        if (loop) {
            if (f > g)
                route_.resize(g);
            else if (f > 0 && route_.back().loop)
                return;
        }
    } else {
        if (loop) return;
        // The target also answers probes sent past it. If index 11 answers first, the route has 12
        // hops; a reply for index 8 then cuts it to 9, and one for index 10 is dropped above as a
        // loop.
        if (f > 0 && route_.back().ip == target_) {
            if (f > g)
                route_.resize(g);
            else if (f < g)
                return;
        }
    }
    if (route_.size() < g) route_.resize(g);

    CTraceHop& hop = route_[size_t(h)];
    hop.hopIndex = h;
    hop.ip = reply.from;
    hop.loop = loop;
    hop.history = nullptr;
    if (!loop) {
        hop.history = &HistoryFor(reply.from);
        SetSample(*hop.history, probe->round, int32_t(Now() - probe->sentTick));
    }

    if (alternatives_.size() < g) alternatives_.resize(g);
    // Taken after the growing resize, which may move the vectors; the resize further down only
    // shrinks, so this reference stays valid.
    std::vector<CTraceHop>& position = alternatives_[size_t(h)];
    auto entry = std::find_if(position.begin(), position.end(),
                              [&reply](const CTraceHop& e) { return e.ip == reply.from; });
    if (entry == position.end()) entry = position.insert(position.end(), CTraceHop{});
    // The target alone at this position: whatever answered further on was
    // a longer way to it.
    if (alternatives_.size() > g && position.size() == 1 && reply.from == target_) alternatives_.resize(g);
    entry->hopIndex = h;
    entry->alternative = entry != position.begin();
    entry->ip = reply.from;
    entry->loop = loop;
    ++entry->answers;
    entry->history = hop.history;
    for (CTraceHop& e : position) e.current = &e == &*entry;

    pending_.erase(probe);
    Refresh(false);
}

void TraceEngine::NextReverseLookup() {
    if (lookupPending_) return;
    for (const CTraceHop& hop : route_) {
        if (!hop.history || !hop.history->name.empty()) continue;
        // The marker keeps this address from being asked twice, and the flag is set before the
        // hook so that an answer given inside it is accepted.
        hop.history->name = trace::kNameAsking;
        lookupPending_ = true;
        if (hooks_.reverseLookup) hooks_.reverseLookup(hop.ip);
        return;
    }
}

void TraceEngine::OnReverseName(uint32_t ip, const std::string& name) {
    if (!lookupPending_) return;
    lookupPending_ = false;
    if (!name.empty()) HistoryFor(ip).name = name;
    // With one lookup at a time, a marker still left here belongs to the one that failed. The next
    // lookup must start after this loop, or its own marker would turn into a failure.
    for (auto& [address, history] : histories_)
        if (history->name == trace::kNameAsking) history->name = trace::kNameFailed;
    NextReverseLookup();
    Refresh(false);
}

void TraceEngine::Refresh(bool forced) {
    const uint32_t now = Now();
    if (!forced && refreshed_ && now - lastRefresh_ < trace::kRefreshMs) {
        refreshPending_ = true;
        return;
    }
    refreshPending_ = false;
    refreshed_ = true;
    lastRefresh_ = now;
    if (hooks_.refresh) hooks_.refresh();
}

namespace {

void FillRow(TraceRow& row, uint32_t target, std::optional<double> mean, std::optional<double> previous) {
    const CTraceHop& hop = row.hop;
    row.intensity = hop.current ? 100 : 50;
    row.target = hop.ip != kIpNone && hop.ip == target;
    if (hop.hopIndex != -1 && !hop.alternative) row.texts[trace::kColNumber] = std::to_string(hop.hopIndex + 1);
    if (hop.loop) {
        row.texts[trace::kColPing] = CStringEx::FormatTranslated(kStrLoopWith, Dotted(hop.ip).c_str());
        return;
    }
    if (!hop.history) return;
    const int32_t latest = hop.history->Latest();
    row.texts[trace::kColPing] = latest < 0 ? "-" : std::to_string(latest);
    if (mean) {
        row.texts[trace::kColMean] = FormatOne(*mean);
        // Means of 10.0, none and 14.5 give differences of 10.0, blank and 4.5; without an earlier
        // mean the row shows its own.
        row.texts[trace::kColDiff] = FormatOne(*mean - previous.value_or(0.0));
    }
    row.texts[trace::kColIp] = Dotted(hop.ip);
    row.texts[trace::kColName] = hop.history->name;
}

}  // namespace

std::vector<TraceRow> TraceEngine::Rows(bool multipleRoutes) const {
    std::vector<CTraceHop> hops;
    if (multipleRoutes) {
        for (const std::vector<CTraceHop>& position : alternatives_) {
            // A default hop has index -1 and no history, so the position becomes a row without
            // texts.
            if (position.empty()) hops.emplace_back();
            hops.insert(hops.end(), position.begin(), position.end());
        }
    } else {
        hops = route_;
    }
    return RowsOf(hops, target_);
}

std::vector<TraceRow> TraceEngine::RowsOf(const std::vector<CTraceHop>& hops, uint32_t target) {
    std::vector<TraceRow> rows(hops.size());
    // "Diff" goes back to the last row that had a mean.
    std::optional<double> previous;
    for (size_t i = 0; i < hops.size(); ++i) {
        rows[i].hop = hops[i];
        std::optional<double> mean;
        if (hops[i].history && !hops[i].loop) mean = hops[i].history->InterquartileMean();
        FillRow(rows[i], target, mean, previous);
        if (mean) previous = mean;
    }
    return rows;
}
