// The details view's link markup over any bytes: every span and link lies
// inside the plain text, in order, and the text never outgrows its limit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/text/LinkMarkup.h"

namespace {
void Check(bool ok) {
    if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const linkmarkup::Parsed parsed =
        linkmarkup::ParseUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    const int length = static_cast<int>(parsed.text.size());
    Check(parsed.text.size() <= linkmarkup::kMaxUnits);
    int last = 0;
    for (const linkmarkup::Link& link : parsed.links) {
        Check(last <= link.start && link.start <= link.end && link.end <= length);
        last = link.end;
    }
    last = 0;
    for (const linkmarkup::Span& span : parsed.colors) {
        Check(last <= span.start && span.start <= span.end && span.end <= length);
        Check(span.color >= 0 && span.color <= 3);
        last = span.end;
    }
    return 0;
}
