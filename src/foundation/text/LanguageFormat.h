#pragma once
// What the interface language decides beyond its texts: which table serves
// it, its code, and how it writes numbers ("1,38" in German).
#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

class CTranslator;

// The language whose table serves translator's lookups: the one loaded (the
// user's locale's for 0), English when no table fits.
uint16_t TableLanguageOf(const CTranslator& translator);
// Its ISO 639-1 code ("de").
const char* LanguageCodeOf(const CTranslator& translator);
// Written between a number's whole part and its fraction.
const char* DecimalPointOf(const CTranslator& translator);

// value with digits decimals and the program language's decimal point
// (CTranslator::Global()); FormatTranslated writes its fractions so too.
std::string FormatDecimal(double value, int digits);

// StrFormatV with decimalPoint in place of the "." of every floating-point
// conversion. Formats that PrintfSignature refuses give an empty text.
std::string StrFormatDecimalV(const char* format, va_list args, std::string_view decimalPoint)
    __attribute__((format(printf, 1, 0)));
