/*
 * Turns one text file per language into two id-to-text maps, the chosen language's and the default
 * one's, and answers lookups from the first before the second. LoadLanguage fills both through the
 * table source and has to run before a translator yields any text; Global does this itself for the
 * program's instance. The formatted lookups also compare a translation's printf conversions with
 * the default text's before using it, because a mismatch would read the caller's arguments
 * wrongly.
 */
#include "foundation/text/Translator.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/events/DebugLog.h"
#include "foundation/text/LanguageFormat.h"
#include "foundation/text/Resources.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"

// Built once and never changed, so pointers to its elements stay valid and LoadLanguage can
// compare languages by address. Its order is also the order of GetLanguages.
const std::vector<TranslatorLanguage>& TranslatorLanguages() {
    static const std::vector<TranslatorLanguage> languages = {
        {0x0005, "cs", "Čeština"},
        {0x0006, "da", "Dansk"},
        {0x000B, "fi", "Suomi"},
        {0x0015, "pl", "Polski"},
        {0x0407, "de", "Deutsch (Deutschland)"},
        {0x0409, "en", "English (United States)"},
        {0x040C, "fr", "Français (France)"},
        {0x0413, "nl", "Nederlands (Nederland)"},
        {0x041D, "sv", "Svenska (Sverige)"},
        {0x0816, "pt", "Português (Portugal)"},
    };
    return languages;
}

void ParseStringTable(std::string_view text, StringTable& table, std::vector<std::string>* problems) {
    auto problem = [&](int line, const std::string& what) {
        if (problems) problems->push_back(StrFormat("line %d: %s", line, what.c_str()));
    };
    // A UTF-8 byte order mark would otherwise become part of the first line and hide its '#' or
    // spoil its id.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    StringList lines;
    CStringArrayEx::SplitLines(lines, text);
    for (size_t index = 0; index < lines.size(); ++index) {
        const int number = static_cast<int>(index) + 1;
        const std::string& line = lines[index];
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        const CStr idText(line.substr(0, tab));
        // The limit of five characters is tested before ToInt, which keeps the number small enough
        // to compare: 65535 passes, 65536 is refused. Without a tab idText holds the whole line,
        // and the npos test refuses it.
        if (tab == std::string::npos || !idText.IsNumber() || idText.size() > 5 || idText.ToInt() > 0xFFFF) {
            problem(number, "expected <id>, a tab and the text");
            continue;
        }
        std::string value;
        bool bad = false;
        for (size_t i = tab + 1; i < line.size(); ++i) {
            if (line[i] != '\\') {
                value += line[i];
                continue;
            }
            // Takes the character after the backslash and moves i past it, so "\\n" in the file
            // becomes a backslash and an n, not a line break. A backslash that ends the line gives
            // '\0' and falls to the default case, which keeps it.
            const char next = i + 1 < line.size() ? line[++i] : '\0';
            switch (next) {
                case 'n': value += '\n'; break;
                case 'r': value += '\r'; break;
                case 't': value += '\t'; break;
                case '\\': value += '\\'; break;
                default:
                    bad = true;
                    value += '\\';
                    if (next) value += next;
            }
        }
        // Reported once per line however many escapes are unknown. The line is still used, with
        // those escapes left as written.
        if (bad) problem(number, "unknown escape (use \\n \\r \\t \\\\)");
        const auto id = static_cast<uint16_t>(idText.ToInt());
        // An id without text stays absent, so a lookup falls through to the default language. It
        // also leaves an earlier text of the same id in place.
        if (value.empty()) continue;
        // emplace gets a copy of value, so value is still whole for the assignment below when the
        // id already exists.
        if (!table.emplace(id, value).second) {
            problem(number, StrFormat("string %u given twice", id));
            table[id] = std::move(value);
        }
    }
}

uint16_t LanguageOfLocale(std::string_view locale) {
    // "de_DE.UTF-8" is cut at the underscore to "de" and gives 0x0407. A name such as "C" has
    // nothing to cut, matches no code and gives 0.
    const std::string code(locale.substr(0, locale.find_first_of("_.@")));
    for (const TranslatorLanguage& language : TranslatorLanguages())
        if (EqualsNoCase(code, language.code)) return language.id;
    return 0;
}

namespace {
std::optional<std::string> EmbeddedTable(std::string_view code) {
    auto bytes = FindEmbeddedResource("lang/" + std::string(code) + ".txt");
    if (!bytes) return std::nullopt;
    return std::string(*bytes);
}

uint16_t UserLocaleLanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // The first variable that is set and not empty decides, even when its language is unknown:
        // LC_ALL=C gives 0 without a look at LANG.
        if (value && *value) return LanguageOfLocale(value);
    }
    return 0;
}
}  // namespace

CTranslator::CTranslator() : CTranslator(EmbeddedTable) {}

CTranslator::CTranslator(TableSource source) : source_(std::move(source)) {}

// The exact pass comes first so that a full id wins. The second masks off the sub-language: 0x0415
// becomes 0x0015 and finds Polish, while 0x0C07 becomes 0x0007 and finds nothing, since German is
// listed only as 0x0407.
const TranslatorLanguage* CTranslator::TableLanguage(uint16_t id) {
    const auto& all = TranslatorLanguages();
    for (const TranslatorLanguage& language : all)
        if (language.id == id) return &language;
    for (const TranslatorLanguage& language : all)
        if (language.id == (id & 0x3FF)) return &language;
    return nullptr;
}

void CTranslator::LoadLanguage(uint16_t language) {
    languages_.clear();
    current_.clear();
    default_.clear();
    // Keeps what was asked for, so GetLanguage returns 0 after a choice by locale, not the
    // language found.
    language_ = language;

    const uint16_t chosen = language ? language : UserLocaleLanguage();
    const TranslatorLanguage* defaultLanguage = TableLanguage(kDefaultLanguage);
    const TranslatorLanguage* chosenLanguage = TableLanguage(chosen);
    for (const TranslatorLanguage& known : TranslatorLanguages()) {
        // Every language is fetched, though at most two are parsed, because languages_ lists those
        // that have a table.
        const std::optional<std::string> text = source_(known.code);
        if (!text) continue;
        languages_.push_back({known.id, known.name});
        std::vector<std::string> problems;
        if (&known == defaultLanguage) ParseStringTable(*text, default_, &problems);
        // current_ stays empty when the default language is chosen or no known language fits
        // (chosenLanguage is then null); each lookup then ends in default_.
        if (&known == chosenLanguage && &known != defaultLanguage) ParseStringTable(*text, current_, &problems);
        for (const std::string& problem : problems)
            ConsoleTrace("Warning: string table %s, %s\n", known.code, problem.c_str());
    }
}

// The pointer leads into the table and is good only until the next LoadLanguage clears it.
const std::string* CTranslator::FindCurrent(unsigned id) const {
    auto it = current_.find(static_cast<uint16_t>(id));
    return it == current_.end() ? nullptr : &it->second;
}

const std::string* CTranslator::FindDefault(unsigned id) const {
    auto it = default_.find(static_cast<uint16_t>(id));
    return it == default_.end() ? nullptr : &it->second;
}

std::string CTranslator::GetString(unsigned id, bool defaultOnly) const {
    if (const std::string* text = defaultOnly ? nullptr : FindCurrent(id)) return *text;
    if (const std::string* text = FindDefault(id)) return *text;
    return std::string();
}

namespace {
platform::Replaceable<CTranslator> g_translator;
}  // namespace

CTranslator& CTranslator::Global() {
    // English until start-up chooses the language, so no text is ever empty.
    static CTranslator program = [] {
        CTranslator english;
        english.LoadLanguage(kDefaultLanguage);
        return english;
    }();
    // Asked at each call, so a reference kept from an earlier call may not be the translator
    // installed now.
    CTranslator* installed = g_translator.Installed();
    return installed ? *installed : program;
}

ScopedTranslator::ScopedTranslator(CTranslator& translator) : Scope(g_translator, translator) {}

// ---- translated strings --------------------------------------------------

std::string CStringEx::LoadTranslated(unsigned id, bool defaultOnly) {
    return CTranslator::Global().GetString(id, defaultOnly);
}

// args must fit the conversions of the default language's text. If that text is "%d of %d" and the
// translation holds a "%s", the translation is dropped and the default text is formatted.
std::string CStringEx::FormatTranslatedV(unsigned id, va_list args) {
    const CTranslator& translator = CTranslator::Global();
    const std::string* reference = translator.FindDefault(id);
    const std::string* format = translator.FindCurrent(id);
    std::string referenceSignature, signature;
    // The default language's conversions are what callers pass; a translation
    // that asks for other arguments is not used.
    if (format && reference &&
        !(PrintfSignature(*format, &signature) && PrintfSignature(*reference, &referenceSignature) &&
          signature == referenceSignature)) {
        ConsoleTrace("Warning: string %u of language 0x%04X does not take the arguments of the default one\n", id,
                     translator.GetLanguage());
        format = nullptr;
    }
    if (!format) format = reference;
    if (!format) return std::string();
    // Without a reference only a text that takes no arguments is safe to format.
    if (!PrintfSignature(*format, &signature) || (!reference && !signature.empty())) return *format;
    const std::string_view decimalPoint = DecimalPointOf(translator);
    const bool fractions = signature.find_first_of("fF") != std::string::npos;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (fractions && decimalPoint != ".") return StrFormatDecimalV(format->c_str(), args, decimalPoint);
    return StrFormatV(format->c_str(), args);
#pragma GCC diagnostic pop
}

// id is a plain unsigned because va_start needs a last parameter that default promotion leaves
// unchanged; a uint16_t would not do.
std::string CStringEx::FormatTranslated(unsigned id, ...) {
    va_list args;
    va_start(args, id);
    std::string text = FormatTranslatedV(id, args);
    va_end(args);
    return text;
}
