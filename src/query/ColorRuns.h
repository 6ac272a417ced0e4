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

// Where a colour code stood in a text without its codes, and its colour.
struct PlacedColor {
    size_t at;
    uint32_t color;
};

// The codes of a text as they are read, before the normalisation: the usual
// few stay on the stack, so that a name costs no allocation for codes that
// the normalisation then drops.
class PlacedColorBuffer {
public:
    PlacedColorBuffer() {}
    // A code at position at, not before the previous one. A gap of more than
    // 255 characters is carried by fillers as AppendColorRun places them.
    void Add(size_t at, uint32_t color) {
        if (at - last_ > 255) AddFillers(at);
        Push({at, color});
        last_ = at;
    }
    std::span<const PlacedColor> Placed() const {
        return spill_.empty() ? std::span<const PlacedColor>(local_.placed, count_) : std::span<const PlacedColor>(spill_);
    }

private:
    static constexpr size_t kLocal = 32;
    void AddFillers(size_t at);
    void Push(PlacedColor placed) {
        if (count_ < kLocal) {
            local_.placed[count_++] = placed;
            return;
        }
        Spill(placed);
    }
    void Spill(PlacedColor placed);
    // Left uninitialised: only the first count_ entries are ever read.
    union Local {
        Local() {}
        PlacedColor placed[kLocal];
    } local_;
    size_t count_ = 0;                // kLocal + 1 once spilled
    size_t last_ = 0;                 // where the previous code stood
    std::vector<PlacedColor> spill_;  // all entries, once more than local_ holds
};

// Rewrites runs so that every character of a text of textLength characters
// is drawn in the same colour as before, with fewer runs: repeats of the
// colour in effect go, codes at one position collapse into the last, and
// runs past the end are dropped but for the list's last.
void NormalizeColorRuns(ColorRuns& runs, size_t textLength);
// The same from the codes' places into out, allocating at most once.
void NormalizeColorRuns(std::span<const PlacedColor> placed, size_t textLength, ColorRuns& out);

// Removes the codes '#' + a digit or a lower-case letter a to f from text;
// with runs, replaces them by the colour runs of the codes (normalised).
void ParseHashColors(std::string& text, ColorRuns* runs);
