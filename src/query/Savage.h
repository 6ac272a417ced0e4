#pragma once
// The colour codes of Savage names: a caret and one of the letters b c g k m
// r w y, or a caret and three decimal digits (red, green, blue in ninths).
#include <string>

#include "model/ServerRecords.h"

// Removes the codes from text; with runs, replaces them by the colour runs of
// the codes (normalised). A caret that starts no code stays in the text.
void ParseSavageColors(std::string& text, ColorRuns* runs);
