#pragma once
// The text field of the Unreal Engine 2 query answers, apart from the parser
// so that tests and the fuzz target can read one alone.
#include <string>

#include "foundation/data/ByteReader.h"

// One text field. Its length is the engine's packed number: a first byte
// with the sign in bit 7, "more follows" in bit 6 and the low six bits, then
// up to four bytes of seven bits each (bit 7: more follows). It counts the
// characters, terminating zero included: bytes, or UTF-16LE code units when
// the sign is set (kept as UTF-8). Older servers put a 0x01 byte after a
// one-byte length that the length does not count (skipMarker). The text
// ends at its first zero character. False, with the reader overrun, when
// the field runs past the end.
bool ReadUt2String(ByteReader& in, std::string& text, bool skipMarker = true);
