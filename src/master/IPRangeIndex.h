#pragma once
// Which range of a list answers an IPv4 address: the first one, in list
// order, whose span holds it. Lists are drawn while thousands of addresses
// are looked up for the first time, so the answer comes from a sorted table
// of disjoint segments (a binary search) instead of a walk over the list.
// A change of one range recomputes only the addresses it covered or covers.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace master {

class CIPRangeIndex {
public:
    static constexpr int32_t kNone = -1;

    struct Span {
        uint32_t first = 0;
        uint32_t last = 0;  // inclusive; below first: the span holds nothing
    };

    CIPRangeIndex() { Clear(); }

    void Clear();
    // The whole list anew.
    void Assign(std::vector<Span> spans);
    // Replaces the span of range `at`, or appends one when at == Size().
    void Set(size_t at, Span span);

    // The position of the first range that holds the address; kNone when none does.
    int32_t Find(uint32_t address) const;
    size_t Size() const { return spans_.size(); }
    // Segments of one answer each (tests, benchmarks).
    size_t SegmentCount() const { return segments_.size(); }

private:
    // Addresses from start up to the next segment's start answer with range.
    struct Segment {
        uint32_t start;
        int32_t range;
    };
    // Recomputes the answers of [a, b] from every span that reaches into it.
    void Rebuild(uint32_t a, uint32_t b);

    std::vector<Span> spans_;
    // Sorted by start, the first at 0: together they cover every address.
    std::vector<Segment> segments_;
};

}  // namespace master
