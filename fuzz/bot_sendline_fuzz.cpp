// Arbitrary bytes as a bot line: the plain log has no control codes, the
// HTML log no high byte, no markup but its own and balanced tags.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "launch/bot/BotOutput.h"

namespace {

size_t Count(const std::string& text, std::string_view what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const BotLineTexts out = ConvertBotLine(bytes, "");
    if (out.plain.find_first_of("\x02\x03\x0F") != std::string::npos) abort();
    for (const char c : out.html)
        if (static_cast<unsigned char>(c) >= 0x80) abort();
    if (Count(out.html, "<span") != Count(out.html, "</span>")) abort();
    if (Count(out.html, "<b>") != Count(out.html, "</b>")) abort();
    // Every '<' starts one of our tags, every '&' a reference.
    const size_t tags = 2 * Count(out.html, "<span") + Count(out.html, "<b>") + Count(out.html, "</b>");
    if (Count(out.html, "<") != tags || Count(out.html, "&") != Count(out.html, "&#")) abort();
    return 0;
}
