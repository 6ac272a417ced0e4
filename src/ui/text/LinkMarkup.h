#pragma once
// The small markup of the details view's values, read without Qt:
// "[url=ADDRESS]TEXT[/url]" makes TEXT a link, "[color=NAME]TEXT[/color]"
// colours it ("blue", "red", "yellow"; other names the default), any other
// "[" is an ordinary character. Tags are case-sensitive. Elements are read
// left to right and the search goes on after each one, so markup inside an
// element's text stays literal; an element whose "]" or closing tag is
// missing loses what of its opening was already removed, and nothing after
// it is read.
//
// Positions count UTF-16 units of the plain text, as the widgets count them.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace linkmarkup {

enum Color { kDefault = 0, kBlue = 1, kRed = 2, kYellow = 3 };

struct Span {
    int start = 0;
    int end = 0;  // after the last unit
    int color = kDefault;
    bool operator==(const Span&) const = default;
};

struct Link {
    int start = 0;
    int end = 0;
    std::u16string address;
    bool operator==(const Link&) const = default;
};

struct Parsed {
    std::u16string text;  // the plain text
    std::vector<Span> colors;
    std::vector<Link> links;
};

// The longest plain text kept, in UTF-16 units; longer markup is cut to this
// many units (never inside a surrogate pair) before it is read.
inline constexpr size_t kMaxUnits = 16383;

// A piece of a text given as it is, never read as markup: UTF-8 text in a
// colour, a link when address is not empty.
struct Segment {
    std::string text;
    int color = kDefault;
    std::string address;
    bool operator==(const Segment&) const = default;
};
// The plain text, colours and links of segments (cut to kMaxUnits); bytes
// that do not decode become U+FFFD.
Parsed FromSegments(const std::vector<Segment>& segments);
// The plain text of segments, UTF-8.
std::string PlainText(const std::vector<Segment>& segments);

int ColorOfName(std::u16string_view name);
Parsed Parse(std::u16string markup);
// markup as UTF-8; bytes that do not decode become U+FFFD.
Parsed ParseUtf8(std::string_view markup);

}  // namespace linkmarkup
