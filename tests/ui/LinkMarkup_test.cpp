/*
 * Checks how markup is split into plain text plus colour and link ranges over that text. A table
 * pairs each input with the expected result, including broken, nested and wrongly cased tags,
 * which either stay as text or lose only their opening; a second test covers the length limit.
 */
#include "ui/text/LinkMarkup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using linkmarkup::Link;
using linkmarkup::Span;

TEST(LinkMarkup, ReadingOrderAndItsConsequences) {
    struct Case {
        std::string markup;
        std::u16string text;
        // Ranges are half open and count UTF-16 units of the resulting text, not bytes of the
        // markup: "high" in "Ping: high" is 6 to 10, and the three accented letters, five bytes in
        // UTF-8, fill 1 to 4.
        std::vector<Span> colors;
        std::vector<Link> links;
    } const cases[] = {
        {"Ping: [color=red]high[/color]", u"Ping: high", {{6, 10, 2}}, {}},
        {"[url=a]x[/url] [url=b]y[/url]", u"x y", {}, {{0, 1, u"a"}, {2, 3, u"b"}}},
        {"[url]x[/url]", u"[url]x[/url]", {}, {}},
        {"[color=green]x[/color]", u"x", {{0, 1, 0}}, {}},
        {"[color=red]5 players[/color]", u"5 players", {{0, 9, 2}}, {}},
        {"a[url=b", u"ab", {}, {}},
        {"[color=red][url=x]y[/url][/color]", u"[url=x]y[/url]", {{0, 14, 2}}, {}},
        {"a\\b{c}", u"a\\b{c}", {}, {}},
        {"a\r\nb", u"a\r\nb", {}, {}},
        {"[color=blue]b[/color][color=yellow]y[/color][color=Red]r[/color]", u"byr", {{0, 1, 1}, {1, 2, 3}, {2, 3, 0}}, {}},
        // A missing closing tag: the opening is gone and nothing after it is read.
        {"[url=a]x [color=red]y[/color]", u"x [color=red]y[/color]", {}, {}},
        {"[color=red", u"red", {}, {}},
        {"[[url=http://h/]\xC3\xA9t\xC3\xA9[/url]]", u"[\u00E9t\u00E9]", {}, {{1, 4, u"http://h/"}}},
        {"[URL=a]x[/URL]", u"[URL=a]x[/URL]", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        const linkmarkup::Parsed parsed = linkmarkup::ParseUtf8(c.markup);
        EXPECT_TRUE(parsed.text == c.text);
        EXPECT_EQ(parsed.colors, c.colors);
        EXPECT_EQ(parsed.links, c.links);
    }
}

TEST(LinkMarkup, LongTextsAreCutOnACharacterBoundary) {
    // With a limit of 10 there would be nine x, and the pair would take units 9 and 10; it is
    // dropped whole, leaving nine, and the link behind it is never read.
    std::u16string markup(linkmarkup::kMaxUnits - 1, u'x');
    markup += u"\U0001F600";  // the pair would straddle the limit
    markup += u"[url=a]b[/url]";
    const linkmarkup::Parsed parsed = linkmarkup::Parse(markup);
    EXPECT_EQ(parsed.text.size(), linkmarkup::kMaxUnits - 1);
    EXPECT_TRUE(parsed.links.empty());
}

}  // namespace
