#pragma once
// Characters of the text window's lines without Qt: a line that is valid
// UTF-8 is read as UTF-8, any other byte by byte as Windows-1252. Word
// characters are letters and digits of any script and the underscore.
#include <cstddef>
#include <string_view>

// The code point of the character at offset (which must lie inside text)
// and, in length, its size in bytes.
char32_t DecodeLineChar(std::string_view text, size_t offset, bool utf8, int* length = nullptr);

bool IsWordChar(char32_t c);
bool IsBlankChar(char32_t c);
// The simple lower-case form of c, the same for every locale.
char32_t FoldChar(char32_t c);
