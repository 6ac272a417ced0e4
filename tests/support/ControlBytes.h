#pragma once
// Server texts holding the bytes that must never reach a file or a title raw
// (they would forge a line or steer a terminal), each with the form the
// debug log's escaping gives it.
#include <string>
#include <vector>

namespace testsupport {

struct EscapedText {
    std::string raw;
    std::string shown;
};

inline const std::vector<EscapedText>& ControlByteTexts() {
    static const std::vector<EscapedText> texts = {
        {"eve\r\n2026-01-01 00:00:00 Connect: forged", R"(eve\x0D\x0A2026-01-01 00:00:00 Connect: forged)"},
        {"cls\x1b[2J\x1b]0;title\x07", R"(cls\x1B[2J\x1B]0;title\x07)"},
        {std::string("nul\0after", 9), R"(nul\x00after)"},
        // U+009B, the one-byte CSI, in UTF-8.
        {"csi\xc2\x9b" "31m", R"(csi\xC2\x9B31m)"},
        {"lf\nonly\x7f", R"(lf\x0Aonly\x7F)"},
    };
    return texts;
}

}  // namespace testsupport
