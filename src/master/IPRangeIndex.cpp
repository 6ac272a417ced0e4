/*
 * Keeps a table of disjoint segments that says which listed span answers an address, the lowest
 * position winning where spans overlap. Assign and Set change the spans first and then call
 * Rebuild, which sweeps the edges inside one stretch of addresses and splices the result into the
 * table. Find is a binary search that relies on the table being sorted and starting at 0.
 */
#include "master/IPRangeIndex.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

namespace master {

namespace {

constexpr uint32_t kLastAddress = std::numeric_limits<uint32_t>::max();

bool Holds(const CIPRangeIndex::Span& s) { return s.first <= s.last; }

}  // namespace

void CIPRangeIndex::Clear() {
    spans_.clear();
    // One segment from 0 without an answer covers every address, so Find and Rebuild have
    // something to work on even for an empty list.
    segments_.assign(1, Segment{0, kNone});
}

void CIPRangeIndex::Assign(std::vector<Span> spans) {
    Clear();
    spans_ = std::move(spans);
    Rebuild(0, kLastAddress);
}

void CIPRangeIndex::Set(size_t at, Span span) {
    if (at >= spans_.size()) {
        at = spans_.size();
        spans_.push_back(span);
    } else {
        // The new span is in place before the old one's addresses are recomputed, so they fall to
        // whichever range holds them now. An empty span covered nothing and needs no rebuild.
        const Span old = std::exchange(spans_[at], span);
        if (Holds(old)) Rebuild(old.first, old.last);
    }
    if (Holds(span)) Rebuild(span.first, span.last);
}

int32_t CIPRangeIndex::Find(uint32_t address) const {
    // The last segment that starts at or before the address; the first starts at 0.
    const auto after = std::upper_bound(segments_.begin(), segments_.end(), address,
                                        [](uint32_t a, const Segment& s) { return a < s.start; });
    return std::prev(after)->range;
}

void CIPRangeIndex::Rebuild(uint32_t a, uint32_t b) {
    // A sweep over the span ends inside [a, b]: at each edge the answer is
    // the lowest position among the spans open there.
    struct Edge {
        uint64_t at;  // b + 1 fits
        int32_t range;
    };
    std::vector<Edge> opens, closes;
    for (size_t i = 0; i < spans_.size(); ++i) {
        const Span& s = spans_[i];
        if (!Holds(s) || s.first > b || s.last < a) continue;
        opens.push_back({std::max(s.first, a), int32_t(i)});
        // A span closes one past its last address: 10 to 20 closes at 21. The 64-bit sum keeps the
        // last IPv4 address from wrapping to 0.
        closes.push_back({uint64_t(std::min(s.last, b)) + 1, int32_t(i)});
    }
    const auto byAddress = [](const Edge& x, const Edge& y) { return x.at < y.at; };
    std::sort(opens.begin(), opens.end(), byAddress);
    std::sort(closes.begin(), closes.end(), byAddress);

    std::vector<Segment> fresh{{a, kNone}};
    const auto emit = [&fresh](uint32_t start, int32_t range) {
        if (fresh.back().start == start) {
            fresh.back().range = range;
            if (fresh.size() > 1 && fresh[fresh.size() - 2].range == range) fresh.pop_back();
        } else if (fresh.back().range != range) {
            fresh.push_back({start, range});
        }
    };
    std::priority_queue<int32_t, std::vector<int32_t>, std::greater<>> open;
    std::vector<char> closed(spans_.size(), 0);
    size_t o = 0, c = 0;
    while (o < opens.size() || c < closes.size()) {
        const uint64_t at = std::min(o < opens.size() ? opens[o].at : ~uint64_t(0),
                                     c < closes.size() ? closes[c].at : ~uint64_t(0));
        // The queue can remove only its top, so a closed position is just marked and leaves once
        // it surfaces. With range 0 at 10 to 20 and range 1 at 5 to 30, the answers change to 1 at
        // 5, 0 at 10, 1 at 21 and none at 31.
        for (; c < closes.size() && closes[c].at == at; ++c) closed[size_t(closes[c].range)] = 1;
        for (; o < opens.size() && opens[o].at == at; ++o) open.push(opens[o].range);
        while (!open.empty() && closed[size_t(open.top())]) open.pop();
        if (at <= b) emit(uint32_t(at), open.empty() ? kNone : open.top());
    }

    // Splice: what follows b keeps its answer.
    const auto startsBefore = [](const Segment& s, uint32_t address) { return s.start < address; };
    // Must run before the erase: the segment that answers b + 1 may start inside [a, b], and Find
    // still reads the old table.
    if (b != kLastAddress) emit(b + 1, Find(b + 1));
    const auto from = std::lower_bound(segments_.begin(), segments_.end(), a, startsBefore);
    // A segment that starts exactly at b + 1 is erased as well, since fresh already carries its
    // answer.
    const auto to = b == kLastAddress ? segments_.end()
                                      : std::upper_bound(segments_.begin(), segments_.end(), b + 1,
                                                         [](uint32_t x, const Segment& s) { return x < s.start; });
    const size_t at = size_t(from - segments_.begin());
    segments_.erase(from, to);
    segments_.insert(segments_.begin() + ptrdiff_t(at), fresh.begin(), fresh.end());

    // Neighbours of the same answer become one segment.
    const size_t begin = at == 0 ? 1 : at;
    // Equal neighbours can arise only where fresh meets the old table, so comparing stops one
    // segment past it; the rest just moves down.
    const size_t end = std::min(segments_.size(), at + fresh.size() + 1);
    size_t kept = begin;
    for (size_t i = begin; i < segments_.size(); ++i) {
        if (i < end && segments_[i].range == segments_[kept - 1].range) continue;
        segments_[kept++] = segments_[i];
    }
    segments_.resize(kept);
}

}  // namespace master
