#pragma once
// Fixed text colours (a missing map's red, a full server's player count)
// kept readable on whatever background the palette gives.
#include "foundation/text/Helpers.h"

namespace colorlist {

// Text made readable on any background, the one rule for every fixed text
// colour (a missing map's red, a note's red, a full server's player count):
// kept when it reaches kReadableContrast (ColorListData.h), else moved
// towards white or black, whichever reaches it with the smaller move, just
// far enough (on a mid-grey base only black does).
ColorRef ReadableOn(ColorRef text, ColorRef bk);

// A line's own background as a mark in any palette: kept where it differs
// from the view's base by at least kApartDistance and text on it reaches
// kReadableContrast, else moved towards white or black just far enough for
// both, the smaller move first. Kept when no move does (ReadableOn then
// helps the text).
inline constexpr int kApartDistance = 60;
ColorRef ApartFrom(ColorRef bk, ColorRef base, ColorRef text);

}  // namespace colorlist
