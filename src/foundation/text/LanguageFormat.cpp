/*
 * Picks the language table that serves a translator and writes numbers with a chosen decimal
 * point. TableOf makes the choice, and the functions for id, code and decimal point all build on
 * it, so their answers agree. FormatDecimal formats one number and swaps its point for that of the
 * global translator. StrFormatDecimalV does the same for a whole printf format with the caller's
 * decimal point: PrintfSignature must accept the format first, then each conversion is formatted
 * by itself.
 */
#include "foundation/text/LanguageFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cstdlib>

#include "foundation/text/Str.h"
#include "foundation/text/Translator.h"

namespace {

// Tries the exact id, then its low ten bits, then the default language; the result is null only
// when the list lacks all three.
const TranslatorLanguage* TableOf(const CTranslator& translator) {
    uint16_t id = translator.GetLanguage();
    if (id == 0)
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
            if (const char* value = std::getenv(name); value && *value) {
                // The first variable that is set and not empty decides, even when no table fits
                // its locale; the later ones are not asked.
                id = LanguageOfLocale(value);
                break;
            }
    const auto& all = TranslatorLanguages();
    for (const TranslatorLanguage& language : all)
        if (language.id == id) return &language;
    // An id of 0x0C07 becomes 0x007 here, so ids that differ only in their upper six bits can
    // share one table.
    for (const TranslatorLanguage& language : all)
        if (language.id == (id & 0x3FF)) return &language;
    for (const TranslatorLanguage& language : all)
        if (language.id == CTranslator::kDefaultLanguage) return &language;
    return nullptr;
}

}  // namespace

uint16_t TableLanguageOf(const CTranslator& translator) {
    const TranslatorLanguage* language = TableOf(translator);
    return language ? language->id : CTranslator::kDefaultLanguage;
}

const char* LanguageCodeOf(const CTranslator& translator) {
    const TranslatorLanguage* language = TableOf(translator);
    return language ? language->code : "en";
}

const char* DecimalPointOf(const CTranslator& translator) {
    // Of the ten languages only English writes a point.
    return std::strcmp(LanguageCodeOf(translator), "en") == 0 ? "." : ",";
}

std::string FormatDecimal(double value, int digits) {
    // The clamp turns -1 digits into 0 and 40 into 17. With 0 digits the text has no point and
    // stays as it is.
    std::string text = StrFormat("%.*f", std::clamp(digits, 0, 17), value);
    const size_t point = text.find('.');
    if (point != std::string::npos) text.replace(point, 1, DecimalPointOf(CTranslator::Global()));
    return text;
}

std::string StrFormatDecimalV(const char* format, va_list args, std::string_view decimalPoint) {
    const std::string_view text(format);
    // The loop below relies on this check: it reads the byte after a '%' and the conversion letter
    // without testing for the end of the text.
    if (!PrintfSignature(text, nullptr)) return std::string();
    // Each conversion is formatted alone, its '*' arguments written into the
    // conversion first, so every argument is read with its own type.
    std::string out;
    va_list rest;
    // The arguments are consumed from a copy that lives across all conversions, each va_arg taking
    // up where the last one stopped.
    va_copy(rest, args);
    size_t i = 0;
    while (i < text.size()) {
        const size_t percent = text.find('%', i);
        out.append(text.substr(i, percent == std::string_view::npos ? std::string_view::npos : percent - i));
        if (percent == std::string_view::npos) break;
        i = percent + 1;
        if (text[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // With "%-*.2f", the arguments 8 and 3.14159 and a decimal point of ",", spec becomes
        // "%-8.2f" and the piece "3,14" followed by four spaces.
        std::string spec = "%";
        const auto at = [&](size_t k) { return k < text.size() ? text[k] : '\0'; };
        while (at(i) && std::strchr("-+ #0'I", at(i))) spec += text[i++];
        if (at(i) == '*') {
            const int width = va_arg(rest, int);
            // printf takes a negative '*' width as the '-' flag plus the positive width; negating
            // in 64 bits keeps INT_MIN from overflowing.
            if (width < 0) spec += '-';
            spec += std::to_string(width < 0 ? -int64_t(width) : int64_t(width));
            ++i;
        }
        while (at(i) >= '0' && at(i) <= '9') spec += text[i++];
        if (at(i) == '.') {
            ++i;
            if (at(i) == '*') {
                const int precision = va_arg(rest, int);
                // A negative '*' precision counts as none given, so not even the point is written.
                if (precision >= 0) spec += "." + std::to_string(precision);
                ++i;
            } else {
                spec += '.';
                while (at(i) >= '0' && at(i) <= '9') spec += text[i++];
            }
        }
        std::string length;
        while (at(i) && std::strchr("hlqLjzZt", at(i))) length += text[i++];
        const char conversion = text[i++];
        spec += length;
        spec += conversion;
        // These two rules must stay the same as in PrintfSignature, or va_arg would read a type
        // other than the one the signature promises.
        const bool isLong = !length.empty() && length != "h" && length != "hh";
        const bool isLongDouble = length == "ll" || length == "q" || length == "L";
        std::string piece;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        switch (conversion) {
            case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
                piece = isLong ? StrFormat(spec.c_str(), va_arg(rest, long long)) : StrFormat(spec.c_str(), va_arg(rest, int));
                break;
            case 'c':
                piece = isLong ? StrFormat(spec.c_str(), va_arg(rest, wint_t)) : StrFormat(spec.c_str(), va_arg(rest, int));
                break;
            case 'C':
                piece = StrFormat(spec.c_str(), va_arg(rest, wint_t));
                break;
            case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A': {
                piece = isLongDouble ? StrFormat(spec.c_str(), va_arg(rest, long double))
                                     : StrFormat(spec.c_str(), va_arg(rest, double));
                // The piece holds this one number, so points in literal text or in string
                // arguments are never touched. "inf" and "nan" have none to replace.
                const size_t point = piece.find('.');
                if (point != std::string::npos) piece.replace(point, 1, decimalPoint);
                break;
            }
            case 's':
                piece = isLong ? StrFormat(spec.c_str(), va_arg(rest, wchar_t*)) : StrFormat(spec.c_str(), va_arg(rest, char*));
                break;
            case 'S':
                piece = StrFormat(spec.c_str(), va_arg(rest, wchar_t*));
                break;
            case 'p':
                piece = StrFormat(spec.c_str(), va_arg(rest, void*));
                break;
            default:  // 'm' takes no argument
                // The 0 is a surplus argument, which printf ignores.
                piece = StrFormat(spec.c_str(), 0);
                break;
        }
#pragma GCC diagnostic pop
        out += piece;
    }
    va_end(rest);
    return out;
}

