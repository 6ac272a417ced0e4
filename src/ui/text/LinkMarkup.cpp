/*
 * Turns markup, or segments given piece by piece, into plain text with the places of its links and
 * colours. Parse removes the tags from the string as it goes, so the positions it records already
 * fit the plain text. FromSegments appends the pieces and notes where each one lands.
 */
#include "ui/text/LinkMarkup.h"

#include "foundation/text/TextConvert.h"

namespace linkmarkup {

int ColorOfName(std::u16string_view name) {
    if (name == u"blue") return kBlue;
    if (name == u"red") return kRed;
    if (name == u"yellow") return kYellow;
    return kDefault;
}

namespace {

// at must not be beyond the end, or the unsigned subtraction wraps. Parse passes the place after a
// "[" it found, which is at most the size.
bool StartsWithAt(const std::u16string& text, size_t at, std::u16string_view what) {
    return text.size() - at >= what.size() && std::u16string_view(text).substr(at, what.size()) == what;
}

// Removes the element's opening from text at at: its "[tag=", then NAME and
// "]" (NAME given back), then closing, whose place is given back. False when
// "]" or closing is missing; what was removed stays removed.
bool TakeElement(std::u16string& text, size_t at, size_t openLength, std::u16string_view closing,
                 std::u16string& name, size_t& end) {
    text.erase(at, openLength);
    const size_t bracket = text.find(u']', at);
    if (bracket == std::u16string::npos) return false;
    name = text.substr(at, bracket - at);
    text.erase(at, bracket - at + 1);
    // Searched after the name is gone, so end is already a position in the plain text.
    end = text.find(closing, at);
    if (end == std::u16string::npos) return false;
    text.erase(end, closing.size());
    return true;
}

// Cuts text to kMaxUnits, never inside a surrogate pair.
void CutToMax(std::u16string& text) {
    if (text.size() <= kMaxUnits) return;
    size_t keep = kMaxUnits;
    // A high surrogate as the last unit kept would lose its other half, so one unit less is kept.
    if (text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
    text.resize(keep);
}

}  // namespace

Parsed Parse(std::u16string markup) {
    CutToMax(markup);
    Parsed parsed;
    std::u16string& text = parsed.text;
    text = std::move(markup);
    size_t p = 0;
    for (;;) {
        const size_t at = text.find(u'[', p);
        if (at == std::u16string::npos) break;
        std::u16string name;
        size_t end = 0;
        if (StartsWithAt(text, at + 1, u"url=")) {
            // 5 is the length of "[url=". From "a[url=x]bc[/url]" with at 1, the text becomes
            // "abc", the name "x" and end 3, so the link covers 1 to 3.
            if (!TakeElement(text, at, 5, u"[/url]", name, end)) break;
            parsed.links.push_back({int(at), int(end), std::move(name)});
            p = end;
        } else if (StartsWithAt(text, at + 1, u"color=")) {
            if (!TakeElement(text, at, 7, u"[/color]", name, end)) break;
            parsed.colors.push_back({int(at), int(end), ColorOfName(name)});
            p = end;
        } else {
            p = at + 1;
        }
    }
    return parsed;
}

Parsed ParseUtf8(std::string_view markup) { return Parse(Utf8ToUtf16(markup)); }

Parsed FromSegments(const std::vector<Segment>& segments) {
    Parsed parsed;
    std::u16string& text = parsed.text;
    for (const Segment& segment : segments) {
        if (text.size() >= kMaxUnits) break;
        const int start = int(text.size());
        text += Utf8ToUtf16(segment.text);
        CutToMax(text);
        // Read after the cut, which may have shortened this segment or removed it whole; a segment
        // that added nothing gets no span.
        const int end = int(text.size());
        if (end == start) continue;
        // The address wins: a segment with both an address and a colour is recorded as a link
        // only.
        if (!segment.address.empty())
            parsed.links.push_back({start, end, Utf8ToUtf16(segment.address)});
        else if (segment.color != kDefault)
            parsed.colors.push_back({start, end, segment.color});
    }
    return parsed;
}

// Joins the bytes as they are, without the length limit or the decoding of FromSegments.
std::string PlainText(const std::vector<Segment>& segments) {
    std::string text;
    for (const Segment& segment : segments) text += segment.text;
    return text;
}

}  // namespace linkmarkup
