#pragma once
// Colour runs of names and server names: appending a run whose gap may not
// fit in a run's length byte, the normalisation every colour-code parser
// applies, and the '#' colour codes of GameSpy names.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/model/ServerRecords.h"

// A run that changes no colour. A gap of more than 255 characters between
// two codes is carried by as many of these as it takes, so that the next
// run still takes effect where its code stood.
inline constexpr ColorRun kColorRunFiller{255, ColorRun::kDefaultColor + 1};

// Appends a run that takes effect gap characters after the previous one.
void AppendColorRun(ColorRuns& runs, size_t gap, uint32_t color);

// Rewrites runs so that every character of a text of textLength characters
// is drawn in the same colour as before, with fewer runs: repeats of the
// colour in effect go, codes at one position collapse into the last, and
// runs past the end are dropped but for the list's last.
void NormalizeColorRuns(ColorRuns& runs, size_t textLength);

// Removes the codes '#' + a digit or a lower-case letter a to f from text;
// with runs, replaces them by the colour runs of the codes (normalised).
void ParseHashColors(std::string& text, ColorRuns* runs);
