#pragma once
// Fixed text colours (a missing map's red, a full server's player count)
// kept readable on whatever background the palette gives.
#include "foundation/text/Helpers.h"

namespace colorlist {

// Text made readable on any background: kept when it reaches
// kReadableContrast (ColorListData.h), else moved towards white on a dark
// background or black on a light one just far enough.
ColorRef ReadableOn(ColorRef text, ColorRef bk);

}  // namespace colorlist
