#pragma once
// Checks that a translated string table matches the English one: the same
// ids, the same printf conversions in the same order, the same command-string
// shape (tabs, line feeds) and the same number of "&" mnemonics. Conversions
// compare by the arguments they take (PrintfSignature).
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/Translator.h"

// The problems of table name against english, one line each
// ("de.txt: string 153 is missing"); empty when it matches.
std::vector<std::string> CheckStringTable(const StringTable& english, const StringTable& table, std::string_view name);
