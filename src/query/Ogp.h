#pragma once
// The field forms of OGP answers, read from the bounded reader. A field cut
// by the end of the answer marks the reader overrun and yields 0 (or empty).
#include <cstddef>
#include <cstdint>
#include <string>

class ByteReader;

// A run of bytes in which bit 7 says another byte follows: the first count
// bytes go to out (0 for those the field lacks), the rest are skipped.
void ReadOgpFlags(ByteReader& in, size_t count, uint8_t* out);
// One byte; FE: a 16-bit number follows, FF: a 32-bit one; else the byte.
uint32_t ReadOgpVarUInt(ByteReader& in);
// One signed byte; 0x80: a 16-bit number follows, 0x81: a 32-bit one;
// else the byte.
int32_t ReadOgpVarSInt(ByteReader& in);
// Text up to a zero byte (or the end of the answer).
std::string ReadOgpString(ByteReader& in);
