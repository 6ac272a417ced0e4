#pragma once
// The '^' colour codes of Quake-engine names: "^" and one code character,
// or "^X" and six hexadecimal digits for any colour; and the walk over caret
// codes that other games' codes share.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/ServerRecords.h"

// A colour code at the start of a text: how many characters it takes (0:
// none starts there) and its colour.
struct CaretCode {
    size_t length = 0;
    uint32_t color = 0;
};

// Removes from text every code that read finds at a caret (a caret in the
// last place starts none); the character after a removed code is examined
// next. With runs, replaces them by the colour runs of the codes
// (normalised). read gets the text from the caret on.
void RemoveCaretCodes(std::string& text, ColorRuns* runs, CaretCode (*read)(std::string_view fromCaret));

// Removes the codes from text; with runs, replaces them by the colour runs of
// the codes (normalised). A caret that starts no code stays in the text.
void ParseQuakeColors(std::string& text, ColorRuns* runs);
// The same from raw into text (replacing what it held): a name stored
// without its codes often fits the string's own room.
void ParseQuakeColors(std::string_view raw, std::string& text, ColorRuns* runs);
