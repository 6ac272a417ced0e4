#pragma once
// Server texts holding the bytes that must never reach a file or a title raw
// (they would forge a line, reorder what follows or steer a terminal), each
// with the form the debug log's escaping gives it. The last one is long
// (LongControlText), for the files and titles that cut.
#include <string>
#include <vector>

namespace testsupport {

struct EscapedText {
    std::string raw;
    std::string shown;
};

// About 10 KB of words with a control at its end.
inline EscapedText LongControlText() {
    std::string words = "long";
    while (words.size() < 10 * 1024) words += " word";
    return {words + "\xe2\x80\xae" "dne\x1b[0m", words + R"(\xE2\x80\xAEdne\x1B[0m)"};
}

inline const std::vector<EscapedText>& ControlByteTexts() {
    static const std::vector<EscapedText> texts = {
        {"eve\r\n2026-01-01 00:00:00 Connect: forged", R"(eve\x0D\x0A2026-01-01 00:00:00 Connect: forged)"},
        {"cls\x1b[2J\x1b]0;title\x07", R"(cls\x1B[2J\x1B]0;title\x07)"},
        {std::string("nul\0after", 9), R"(nul\x00after)"},
        // U+009B, the one-byte CSI, in UTF-8.
        {"csi\xc2\x9b" "31m", R"(csi\xC2\x9B31m)"},
        {"lf\nonly\x7f", R"(lf\x0Aonly\x7F)"},
        // U+2028 and U+2029: a reader that honours them shows a second line.
        {"eve\xe2\x80\xa8" "2026-01-01 00:00:00 Connect: forged",
         R"(eve\xE2\x80\xA8)" "2026-01-01 00:00:00 Connect: forged"},
        {"par\xe2\x80\xa9" "graph", R"(par\xE2\x80\xA9)" "graph"},
        // U+202E reverses what follows; the other embeddings, overrides and isolates.
        {"evil\xe2\x80\xae" "txt.exe", R"(evil\xE2\x80\xAE)" "txt.exe"},
        {"\xe2\x80\xaa" "a\xe2\x80\xab" "b\xe2\x80\xac" "c\xe2\x80\xad"
         "d\xe2\x81\xa6" "e\xe2\x81\xa7" "f\xe2\x81\xa8" "g\xe2\x81\xa9",
         R"(\xE2\x80\xAAa\xE2\x80\xABb\xE2\x80\xACc\xE2\x80\xADd\xE2\x81\xA6e\xE2\x81\xA7f\xE2\x81\xA8g\xE2\x81\xA9)"},
        // The marks U+200E, U+200F and U+061C turn neutral text around them.
        {"ltr\xe2\x80\x8e" "rtl\xe2\x80\x8f" "alm\xd8\x9c" "end",
         R"(ltr\xE2\x80\x8Ertl\xE2\x80\x8Falm\xD8\x9Cend)"},
        LongControlText(),
    };
    return texts;
}

}  // namespace testsupport
