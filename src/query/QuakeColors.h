#pragma once
// The '^' colour codes of Quake-engine names: "^" and one code character,
// or "^X" and six hexadecimal digits for any colour.
#include <string>

#include "core/model/ServerRecords.h"

// Removes the codes from text; with runs, replaces them by the colour runs of
// the codes (normalised). A caret that starts no code stays in the text.
void ParseQuakeColors(std::string& text, ColorRuns* runs);
