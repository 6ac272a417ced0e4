#pragma once
#include "platform/Replaceable.h"
// The string tables of the user interface: texts keyed by a 16-bit string id,
// one table per language, kept as UTF-8 text files under resources/lang/ and
// compiled into the program. A lookup takes the chosen language's text, else
// the default language's (US English), else the empty text.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct IdNamePair {
    uint16_t id;
    std::string name;
};

// A language the program's string tables can come in.
struct TranslatorLanguage {
    uint16_t id;       // Windows language id (LANGID)
    const char* code;  // ISO 639-1, the table's file name "lang/<code>.txt"
    const char* name;  // shown in the language choice
};
// The ten interface languages, by id.
const std::vector<TranslatorLanguage>& TranslatorLanguages();

using StringTable = std::unordered_map<uint16_t, std::string>;

// Reads a string table text: lines "<id>\t<text>" (escapes \n \r \t \\),
// '#' comment lines and empty lines. Empty texts are not stored; a later line
// replaces an earlier one of the same id. Malformed lines are skipped and, when
// problems is given, described there ("line 3: ...").
void ParseStringTable(std::string_view text, StringTable& table, std::vector<std::string>* problems = nullptr);

class CTranslator {
public:
    static constexpr uint16_t kDefaultLanguage = 0x0409;

    // Gives the table text of a language code, or nullopt when there is none.
    using TableSource = std::function<std::optional<std::string>(std::string_view code)>;

    // Tables from the embedded resources "lang/<code>.txt".
    CTranslator();
    explicit CTranslator(TableSource source);

    // Makes language the interface language and loads the tables: the default
    // table always, the chosen one unless it is the default. 0 picks the
    // language of the user's locale (LC_ALL, LC_MESSAGES, LANG).
    void LoadLanguage(uint16_t language);
    // The text of id (low 16 bits) in the current language unless defaultOnly,
    // else in the default language, else empty. Never fails.
    std::string GetString(unsigned id, bool defaultOnly = false) const;
    // The entries themselves; null when absent.
    const std::string* FindCurrent(unsigned id) const;
    const std::string* FindDefault(unsigned id) const;

    uint16_t GetLanguage() const { return language_; }
    // The languages that have a string table, ordered by id.
    const std::vector<IdNamePair>& GetLanguages() const { return languages_; }

    // The program's translator; a ScopedTranslator replaces it for a while.
    static CTranslator& Global();

private:
    // The known language whose table serves id: the same id, else the one
    // of the same primary language without sub-language.
    static const TranslatorLanguage* TableLanguage(uint16_t id);

    TableSource source_;
    uint16_t language_ = 0;
    StringTable default_;
    StringTable current_;
    std::vector<IdNamePair> languages_;
};

// The language id of a locale name such as "de_DE.UTF-8"; 0 when none of the
// interface languages fits.
uint16_t LanguageOfLocale(std::string_view locale);

// Installs a translator as CTranslator::Global() for its lifetime (tests).
class ScopedTranslator : public platform::Replaceable<CTranslator>::Scope {
public:
    explicit ScopedTranslator(CTranslator& translator);
};
