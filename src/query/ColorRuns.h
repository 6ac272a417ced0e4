#pragma once
// Colour runs of names and server names: appending a run whose gap may not
// fit in a run's length byte, the normalisation every colour-code parser
// applies, and the '#' colour codes of GameSpy names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/ServerRecords.h"

// A run that changes no colour. A gap of more than 255 characters between
// two codes is carried by as many of these as it takes, so that the next
// run still takes effect where its code stood.
inline constexpr ColorRun kColorRunFiller{255, ColorRun::kDefaultColor + 1};

// Gives put the runs that make a run of color take effect gap characters
// after the previous one: fillers while the gap exceeds a length byte, then
// the run.
template <typename Put>
[[gnu::always_inline]] inline void SplitColorGap(size_t gap, uint32_t color, Put put) {
    for (; gap > 255; gap -= 255) put(kColorRunFiller);
    put(ColorRun{static_cast<uint8_t>(gap), color});
}

// Appends a run that takes effect gap characters after the previous one.
void AppendColorRun(ColorRuns& runs, size_t gap, uint32_t color);

// The normalisation every colour-code parser applies: the runs are
// rewritten so that every character of the text is drawn in the same colour
// as before, with fewer runs. Repeats of the colour in effect go, codes at
// one position collapse into the last, and past the end of the text only the
// list's last run stays.
void NormalizeColorRuns(ColorRuns& runs, size_t textLength);

// Builds the normalised runs of a text's colour codes while the codes are
// read, without a list of them first. Finish must come last: the list gets
// its count there.
//
// The builder is meant to be a local that the walk over the codes inlines,
// so that all its state stays in registers: it keeps its own copy of the
// list's pointer, room and count, because a run's length byte is a
// character type, and a store through it could change anything in memory,
// so state kept there would be reloaded after every run written.
class ColorRunBuilder {
public:
    explicit ColorRunBuilder(ColorRuns& out) : out_(out), runs_(out.data_), capacity_(out.capacity_) {}
    ColorRunBuilder(const ColorRunBuilder&) = delete;
    ColorRunBuilder& operator=(const ColorRunBuilder&) = delete;

    // A code at position at of the text without its codes, not before the
    // previous one. A gap of more than 255 characters is carried by fillers,
    // as AppendColorRun places them.
    [[gnu::always_inline]] void Add(size_t at, uint32_t color) {
        if (at != lastAt_ && at - state_.previousAt <= 255) {
            // The usual code: past the previous one, and within a length
            // byte of the last run written (so of the previous code, too).
            Place<true>(at, color);
        } else {
            if (lastAt_ == kNone) {
                lastAt_ = 0;  // fillers before the first code count from the start
            } else if (at == lastAt_ && sharedAt_ != at) {
                // A second code at one place: what the first one left is
                // kept, for when the text ends there.
                afterFirst_ = state_;
                afterFirst_.size = size_;
                sharedAt_ = at;
            }
            if (at - lastAt_ > 255) AddFillers(at);
            Place<false>(at, color);
        }
        lastAt_ = at;
        lastColor_ = color;
    }
    // The text ends at textLength, which no code passed.
    [[gnu::always_inline]] void Finish(size_t textLength) {
        if (lastAt_ != kNone && (textLength == 0 || (lastAt_ >= textLength && sharedAt_ == lastAt_)))
            FinishAtEnd(textLength);
        Store();
    }

private:
    friend void NormalizeColorRuns(ColorRuns& runs, size_t textLength);
    static constexpr size_t kNone = SIZE_MAX;
    struct State {
        size_t size = 0;                 // runs written (kept for afterFirst_ only)
        size_t lastKept = kNone;         // the run a code at its place replaces
        size_t lastKeptAt = 0;
        uint32_t inEffect = ColorRun::kDefaultColor;  // also the colour of lastKept
        size_t previousAt = 0;           // where the last run written takes effect
    };
    // Fillers that carry the gap before a code at at.
    [[gnu::always_inline]] void AddFillers(size_t at) {
        for (size_t filler = lastAt_ + 255; filler < at; filler += 255) Push(filler, kColorRunFiller.color);
    }
    // Finish where codes stand at the end of the text.
    [[gnu::always_inline]] void FinishAtEnd(size_t textLength);
    // A code by the rules of the normalisation; nearby: past every code
    // placed so far, within a length byte of the last run written.
    template <bool nearby>
    [[gnu::always_inline]] void Place(size_t at, uint32_t color);
    // A run written as it is; nearby as for Place.
    template <bool nearby = false>
    [[gnu::always_inline]] void Push(size_t at, uint32_t color) {
        const size_t gap = at - state_.previousAt;
        if ((nearby || gap <= 255) && size_ != capacity_) [[likely]]
            runs_[size_++] = ColorRun{static_cast<uint8_t>(gap), color};
        else
            SplitColorGap(gap, color, [this](ColorRun run) { Append(run); });
        state_.previousAt = at;
    }
    [[gnu::always_inline]] void Append(ColorRun run) {
        if (size_ == capacity_) {
            out_.size_ = uint32_t(size_);
            out_.Grow(size_ + 1);
            runs_ = out_.data_;
            capacity_ = out_.capacity_;
        }
        runs_[size_++] = run;
    }
    void Store() { out_.size_ = uint32_t(size_); }

    ColorRuns& out_;
    ColorRun* runs_;
    size_t size_ = 0;
    size_t capacity_;
    State state_;
    // None before the first code, so that a first code at the start of the
    // text takes the usual way.
    size_t lastAt_ = kNone;
    uint32_t lastColor_ = 0;
    size_t sharedAt_ = kNone;  // the last place that two codes share
    State afterFirst_;         // as the first code at sharedAt_ left it
};

template <bool nearby>
inline void ColorRunBuilder::Place(size_t at, uint32_t color) {
    State& s = state_;
    if (color > ColorRun::kDefaultColor) {
        Push<nearby>(at, color);
    } else if (color == s.inEffect) {
        // Changes nothing; the next run still takes effect where it did.
    } else if (!nearby && s.lastKept != kNone && s.lastKeptAt == at) {
        runs_[s.lastKept].color = s.inEffect = color;
    } else {
        Push<nearby>(at, color);
        s.lastKept = size_ - 1;
        s.lastKeptAt = at;
        s.inEffect = color;
    }
}

inline void ColorRunBuilder::FinishAtEnd(size_t textLength) {
    if (textLength == 0) {
        // Every code stands at the end: only the last one stays.
        size_ = 0;
        Append({0, lastColor_});
        return;
    }
    // Of several codes at the end, the first counts as any other; the rest
    // give one run of the last one's colour, whatever colour is in effect.
    state_ = afterFirst_;
    size_ = state_.size;
    if (state_.lastKept != kNone) runs_[state_.lastKept].color = state_.inEffect;
    Push(textLength, lastColor_);
}

// Removes the codes '#' + a digit or a lower-case letter a to f from text;
// with runs, replaces them by the colour runs of the codes (normalised).
void ParseHashColors(std::string& text, ColorRuns* runs);
