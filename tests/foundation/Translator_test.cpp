/*
 * Checks the translated strings from table text to formatted output: parsing a table, choosing a
 * language, falling back to English, and printing with arguments. Small tables held in memory show
 * the rules, and the embedded tables are then checked as a whole. The thread through it is the
 * printf signature, one letter per argument that a format reads: a translation is formatted only
 * if its signature equals the English one, because a mismatch would read arguments with the wrong
 * type. ScopedTranslator makes a translator the one that the static CStringEx functions use.
 */
#include "foundation/text/Translator.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>

#include <cstdlib>
#include <map>

#include "foundation/text/LanguageFormat.h"
#include "foundation/text/Resources.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"

namespace {
// The returned function owns its map, so it can outlive the argument. A language without a table
// gives nullopt, which differs from an empty table: the first is not offered as a language, the
// second is.
CTranslator::TableSource Tables(std::map<std::string, std::string> tables) {
    return [tables = std::move(tables)](std::string_view code) -> std::optional<std::string> {
        auto it = tables.find(std::string(code));
        if (it == tables.end()) return std::nullopt;
        return it->second;
    };
}

// The German table differs from the English one on purpose: 2 is empty, 5 swaps its arguments, 7
// and 8 have no English text, and 9 reads an int where English reads a string.
const std::map<std::string, std::string> kTestTables = {
    {"en", "1\tOK\n2\tCancel\n5\tHello %s, %d\n6\t%d of %d\n9\t%s%%\n"},
    {"de", "1\tGut\n2\t\n5\tHallo %d %s\n6\t%d von %d\n7\tnur deutsch\n8\t%n\n9\t%d%%\n"},
    {"fi", "1\tHyvä\n"},
};

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value, 1);
    }
    // An unset variable is removed again rather than set to empty text, which is why the old value
    // is optional.
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; string literals do.
    const char* name_;
    // A copy, because the text getenv returns may not survive the setenv that follows.
    std::optional<std::string> old_;
};
}  // namespace

TEST(Translator, MissingStringsFallBackToEnglishThenEmpty) {
    CTranslator translator(Tables(kTestTables));
    translator.LoadLanguage(0x0407);
    EXPECT_EQ(translator.GetLanguage(), 0x0407);
    EXPECT_EQ(translator.GetString(1), "Gut");
    EXPECT_EQ(translator.GetString(1, true), "OK");
    EXPECT_EQ(translator.GetString(2), "Cancel");  // empty in German
    EXPECT_EQ(translator.GetString(7), "nur deutsch");
    EXPECT_EQ(translator.GetString(7, true), "");
    EXPECT_EQ(translator.GetString(3), "");
    EXPECT_EQ(translator.GetString(0x10001), "Gut");  // only the low 16 bits count

    // Only languages with a table are offered, ordered by id.
    ASSERT_EQ(translator.GetLanguages().size(), 3u);
    EXPECT_EQ(translator.GetLanguages()[0].id, 0x000B);
    EXPECT_EQ(translator.GetLanguages()[1].id, 0x0407);
    EXPECT_EQ(translator.GetLanguages()[1].name, "Deutsch (Deutschland)");  // in its own words
    EXPECT_EQ(translator.GetLanguages()[2].name, "English (United States)");

    translator.LoadLanguage(0x0409);
    // With English loaded there is no current translation to find; GetString gets its text from
    // the English fallback.
    EXPECT_EQ(translator.FindCurrent(1), nullptr);
    EXPECT_EQ(translator.GetString(1), "OK");

    translator.LoadLanguage(0x040B);  // Finnish (Finland) uses the Finnish table
    EXPECT_EQ(translator.GetString(1), "Hyvä");
    translator.LoadLanguage(0x0C07);  // a German without a table of its own
    EXPECT_EQ(translator.GetString(1), "OK");
    translator.LoadLanguage(0x1234);
    EXPECT_EQ(translator.GetString(2), "Cancel");
}

TEST(Translator, LanguageZeroFollowsTheUserLocale) {
    // The language part decides and the region does not: pt_BR gives 0x0816, the id of Portuguese
    // (Portugal). Locales that name no language give 0.
    EXPECT_EQ(LanguageOfLocale("de_DE.UTF-8"), 0x0407);
    EXPECT_EQ(LanguageOfLocale("pt_BR"), 0x0816);
    EXPECT_EQ(LanguageOfLocale("fi"), 0x000B);
    EXPECT_EQ(LanguageOfLocale("C"), 0);
    EXPECT_EQ(LanguageOfLocale(""), 0);

    CTranslator translator(Tables(kTestTables));
    {
        // LC_ALL takes precedence over the other locale variables, so the settings of the machine
        // running the test do not matter. The Austrian locale gets the German table, although
        // loading 0x0C07 directly ends in English. GetLanguage still reports the 0 that was asked
        // for.
        ScopedEnv all("LC_ALL", "de_AT.UTF-8");
        translator.LoadLanguage(0);
        EXPECT_EQ(translator.GetLanguage(), 0);
        EXPECT_EQ(translator.GetString(1), "Gut");
    }
    ScopedEnv all("LC_ALL", "C.UTF-8");
    translator.LoadLanguage(0);
    EXPECT_EQ(translator.GetString(1), "OK");
}

TEST(Translator, FormatTranslatedNeverTrustsMismatchedConversions) {
    CTranslator translator(Tables(kTestTables));
    translator.LoadLanguage(0x0407);
    ScopedTranslator scoped(translator);
    EXPECT_EQ(CStringEx::LoadTranslated(1), "Gut");
    EXPECT_EQ(CStringEx::LoadTranslated(1, true), "OK");
    EXPECT_EQ(CStringEx::FormatTranslated(6, 1, 2), "1 von 2");
    // The German text reads an int and then a string, signature "is" against the English "si", so
    // the English text is formatted instead.
    EXPECT_EQ(CStringEx::FormatTranslated(5, "x", 3), "Hello x, 3");  // German swaps the arguments
    EXPECT_EQ(CStringEx::FormatTranslated(9, "a"), "a%");             // German asks for an int
    EXPECT_EQ(CStringEx::FormatTranslated(8), "%n");  // no English text: shown as it stands
    EXPECT_EQ(CStringEx::FormatTranslated(7), "nur deutsch");
    EXPECT_EQ(CStringEx::FormatTranslated(4), "");
}

namespace {
// Unchecked on purpose: the formats include ones the formatter must refuse.
std::string Decimal(const char* format, ...) {
    va_list args;
    va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The last argument is the decimal sign. The text has to be finished before va_end, after
    // which args may no longer be used.
    std::string text = StrFormatDecimalV(format, args, ",");
#pragma GCC diagnostic pop
    va_end(args);
    return text;
}
}  // namespace

TEST(Translator, FractionsFollowTheLanguage) {
    // Every argument is read with its own type, whatever comes before it.
    EXPECT_EQ(Decimal("%.2f KBytes/s", 1.38), "1,38 KBytes/s");
    // An argument read with the wrong size could spoil those after it, so types of different sizes
    // follow each other; 1LL << 40 does not fit into 32 bits.
    EXPECT_EQ(Decimal("%s %d %lld %Lf%%", "a", 7, 1LL << 40, 1.5L), "a 7 1099511627776 1,500000%");
    // Each * takes an int of its own. 2.25 is an exact tie and rounds to the even digit, 2,2,
    // filled up to width 6. A negative width means left-aligned, so 3 is padded to four
    // characters, and a negative precision counts as none, so xyz is printed whole.
    EXPECT_EQ(Decimal("[%*.*f|%-*d|%.*s]", 6, 1, 2.25, -4, 3, -1, "xyz"), "[   2,2|3   |xyz]");
    EXPECT_EQ(Decimal("%g %e %c %x", 0.5, 1e10, 'z', 255u), "0,5 1,000000e+10 z ff");
    // A refused format gives empty text, and its argument is not used.
    EXPECT_EQ(Decimal("%n", nullptr), "");

    // The Finnish table exists but is empty, so the pattern comes from English while the decimal
    // comma still comes from Finnish: the sign follows the language loaded, not the table that
    // supplied the text.
    CTranslator translator(Tables({{"en", "3\t%.2f KBytes/s\n"}, {"de", "3\t%.2f KByte/s\n"}, {"fi", ""}}));
    ScopedTranslator scoped(translator);
    struct Case {
        uint16_t language;
        const char* rate;
        const char* ping;
    };
    for (const Case& c : {Case{0x0409, "1.38 KBytes/s", "10.5"}, Case{0x0407, "1,38 KByte/s", "10,5"},
                          Case{0x000B, "1,38 KBytes/s", "10,5"}}) {
        translator.LoadLanguage(c.language);
        EXPECT_EQ(CStringEx::FormatTranslated(3, 1.375), c.rate) << c.language;
        EXPECT_EQ(FormatDecimal(10.46, 1), c.ping) << c.language;
    }
}

TEST(Translator, PrintfSignature) {
    struct Case {
        const char* format;
        const char* signature;  // null: refused
    };
    // A * adds an i, so "%*d" gives ii and "%.*s" gives is. %% and %m take no argument and add
    // nothing. %hhx counts as i because small integers are passed as int, and %lf equals %f
    // because l changes nothing there.
    for (const Case& c : std::vector<Case>{
             {"plain 100%%", ""},
             {"%s:%u %d%%", "sii"},
             {"%-08.3f %Lg %lu %lld %zu %hhx", "fFllli"},
             {"%*d %.*s", "iiis"},
             {"%c %lc %ls %p %m", "iCSp"},
             {"%n", nullptr},
             {"%1$s", nullptr},
             {"%", nullptr},
             {"%y", nullptr},
             {"%hhhd", nullptr},
             {"%zs %lls %Ls %jc", "SSSC"},
             {"%llf %qe %zg %La %lf", "FFfFf"},
         }) {
        std::string signature;
        const bool ok = PrintfSignature(c.format, &signature);
        EXPECT_EQ(ok, c.signature != nullptr) << c.format;
        // The comparison needs both sides: if a format that should be refused were accepted, the
        // null signature would be used as a string.
        if (ok && c.signature) {
            EXPECT_EQ(signature, c.signature) << c.format;
        }
    }
}

// Every conversion with every length modifier that the check accepts is
// formatted through snprintf with the argument type the check names, and
// must print what the plain form of that type prints.
TEST(Translator, PrintfSignatureAgreesWithGlibc) {
    // Plain ASCII, so that the wide text converts in the "C" locale as well.
    static const std::wstring wide = L"wide";
    static const std::string narrow = "n";
    int pointee = 0;
    // The compiler cannot check these formats, so each case must pass exactly the type its letter
    // stands for. The value 42 also fits into a char, so %hhd and %d print the same.
    const auto format = [&](const std::string& spec, char type) {
        char out[128] = "";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
        switch (type) {
            case 'i': std::snprintf(out, sizeof out, spec.c_str(), 42); break;
            case 'l': std::snprintf(out, sizeof out, spec.c_str(), 42L); break;
            case 'f': std::snprintf(out, sizeof out, spec.c_str(), 1.5); break;
            case 'F': std::snprintf(out, sizeof out, spec.c_str(), 1.5L); break;
            case 's': std::snprintf(out, sizeof out, spec.c_str(), narrow.c_str()); break;
            case 'S': std::snprintf(out, sizeof out, spec.c_str(), wide.c_str()); break;
            case 'C': std::snprintf(out, sizeof out, spec.c_str(), wint_t(L'w')); break;
            case 'p': std::snprintf(out, sizeof out, spec.c_str(), static_cast<void*>(&pointee)); break;
        }
#pragma GCC diagnostic pop
        return std::string(out);
    };
    // The plain form that reads each argument type.
    const auto plain = [](char type, char conversion) -> std::string {
        switch (type) {
            case 'l': return std::string("%l") + conversion;
            case 'F': return std::string("%L") + conversion;
            case 'S': return "%ls";
            case 'C': return "%lc";
            default: return std::string("%") + conversion;
        }
    };
    int accepted = 0;
    for (const char* length : {"", "h", "hh", "l", "ll", "q", "L", "j", "z", "Z", "t"}) {
        for (char conversion : std::string("diouxXcCeEfFgGaAsSp")) {
            const std::string spec = std::string("%") + length + conversion;
            std::string signature;
            if (!PrintfSignature(spec, &signature)) continue;
            SCOPED_TRACE(spec);
            ASSERT_EQ(signature.size(), 1u);
            const char type = signature[0];
            const char base = conversion == 'C' ? 'c' : conversion == 'S' ? 's' : conversion;
            EXPECT_EQ(format(spec, type), format(plain(type, base), type));
            ++accepted;
        }
    }
    // There are 11 length modifiers and 19 conversions, 209 combinations. Refused ones are skipped
    // above, so without this floor a check that refused everything would pass.
    EXPECT_GT(accepted, 150);
}

TEST(Translator, ParseStringTable) {
    StringTable table;
    std::vector<std::string> problems;
    ParseStringTable(
        "\xEF\xBB\xBF# comment\n"
        "1\tone\r\n"
        "\n"
        "abc\tx\n"
        "70000\tx\n"
        "5 no tab\n"
        "6\ta\\qb\n"
        "7\t\n"
        "8\ta\\nb\\tc\\\\d\\r\n"
        "1\tagain\n"
        "9\ttrailing blank \n",
        table, &problems);
    // Strings 1, 6, 8 and 9 remain. Entry 6 keeps its unknown escape though it is reported, the
    // later text of 1 wins, and the empty 7 is left out without a complaint. The size is checked
    // first because operator[] on a map inserts missing keys.
    EXPECT_EQ(table.size(), 4u);
    EXPECT_EQ(table[1], "again");
    EXPECT_EQ(table[6], "a\\qb");
    EXPECT_EQ(table[8], "a\nb\tc\\d\r");
    EXPECT_EQ(table[9], "trailing blank ");
    EXPECT_EQ(table.count(7), 0u);
    EXPECT_EQ(problems, (std::vector<std::string>{"line 4: expected <id>, a tab and the text",
                                                  "line 5: expected <id>, a tab and the text",
                                                  "line 6: expected <id>, a tab and the text",
                                                  "line 7: unknown escape (use \\n \\r \\t \\\\)",
                                                  "line 10: string 1 given twice"}));
}

TEST(Translator, ShippedTablesAreWellFormedAndMatchEnglish) {
    StringTable english;
    auto englishText = FindEmbeddedResource("lang/en.txt");
    ASSERT_TRUE(englishText);
    std::vector<std::string> problems;
    ParseStringTable(*englishText, english, &problems);
    EXPECT_EQ(problems, std::vector<std::string>{});
    EXPECT_EQ(english[61219], "Refreshing server list: ");  // trailing blanks matter

    for (const TranslatorLanguage& language : TranslatorLanguages()) {
        SCOPED_TRACE(language.code);
        auto text = FindEmbeddedResource("lang/" + std::string(language.code) + ".txt");
        ASSERT_TRUE(text);
        StringTable table;
        problems.clear();
        ParseStringTable(*text, table, &problems);
        EXPECT_EQ(problems, std::vector<std::string>{});
        for (const auto& [id, value] : table) {
            // Stops the test before english[id] below would insert an empty string for an unknown
            // id and compare against that.
            ASSERT_TRUE(english.count(id)) << "string " << id << " is not in English";
            std::string signature, englishSignature;
            EXPECT_TRUE(PrintfSignature(value, &signature)) << id;
            EXPECT_TRUE(PrintfSignature(english[id], &englishSignature)) << id;
            // A translation whose signature differs would never be shown by FormatTranslated,
            // which would fall back to English without a word; here the difference is reported
            // with its id. Empty translations do not get this far, as the parser leaves them out.
            EXPECT_EQ(signature, englishSignature) << id;
        }
    }

    // Built without a table source, the translator offers the embedded languages, so these checks
    // run on the real texts.
    CTranslator translator;
    translator.LoadLanguage(0x0407);
    EXPECT_EQ(translator.GetLanguages().size(), 10u);
    EXPECT_EQ(translator.GetString(2), "Abbrechen");
    EXPECT_EQ(translator.GetString(61218), "QVOX-Serverliste");
    EXPECT_EQ(translator.GetString(61218, true), "QVOX Server List");
    ScopedTranslator scoped(translator);
    EXPECT_EQ(CStringEx::FormatTranslated(154, "x.sl01"), "Die Datei 'x.sl01' existiert bereits!");
}
