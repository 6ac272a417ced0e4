#pragma once
// Colour runs of names and server names: appending a run whose gap may not
// fit in a run's length byte, the normalisation every colour-code parser
// applies, and the '#' colour codes of GameSpy names.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/model/ServerRecords.h"

// A run that changes no colour. A gap of more than 255 characters between
// two codes is carried by as many of these as it takes, so that the next
// run still takes effect where its code stood.
inline constexpr ColorRun kColorRunFiller{255, ColorRun::kDefaultColor + 1};

// Gives put the runs that make a run of color take effect gap characters
// after the previous one: fillers while the gap exceeds a length byte, then
// the run.
template <typename Put>
void SplitColorGap(size_t gap, uint32_t color, Put put) {
    for (; gap > 255; gap -= 255) put(kColorRunFiller);
    put(ColorRun{static_cast<uint8_t>(gap), color});
}

// Appends a run that takes effect gap characters after the previous one.
void AppendColorRun(ColorRuns& runs, size_t gap, uint32_t color);

// The runs of a text's codes as they are read, before the normalisation:
// the usual few stay on the stack, so that a name costs no allocation for
// runs that the normalisation then drops.
class ColorRunBuffer {
public:
    ColorRunBuffer() {}
    // As AppendColorRun.
    void Append(size_t gap, uint32_t color) {
        SplitColorGap(gap, color, [this](ColorRun run) { Push(run); });
    }
    std::span<const ColorRun> Runs() const {
        return spill_.empty() ? std::span<const ColorRun>(local_.runs, count_) : std::span<const ColorRun>(spill_);
    }

private:
    static constexpr size_t kLocal = 32;
    void Push(ColorRun run) {
        if (count_ < kLocal) {
            local_.runs[count_++] = run;
            return;
        }
        Spill(run);
    }
    void Spill(ColorRun run);
    // Left uninitialised: only the first count_ runs are ever read.
    union Local {
        Local() {}
        ColorRun runs[kLocal];
    } local_;
    size_t count_ = 0;             // kLocal + 1 once spilled
    std::vector<ColorRun> spill_;  // all runs, once more than local_ holds
};

// Rewrites runs so that every character of a text of textLength characters
// is drawn in the same colour as before, with fewer runs: repeats of the
// colour in effect go, codes at one position collapse into the last, and
// runs past the end are dropped but for the list's last.
void NormalizeColorRuns(ColorRuns& runs, size_t textLength);
// The same from runs into out (which must not be runs), allocating at most
// once.
void NormalizeColorRuns(std::span<const ColorRun> runs, size_t textLength, ColorRuns& out);

// Removes the codes '#' + a digit or a lower-case letter a to f from text;
// with runs, replaces them by the colour runs of the codes (normalised).
void ParseHashColors(std::string& text, ColorRuns* runs);
