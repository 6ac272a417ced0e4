#pragma once
// Searching the text window's lines, without Qt. Lines are compared by
// character as the window shows them (UTF-8 when valid, else Windows-1252);
// without match case both sides are case-folded character by character.
// Positions are byte offsets.
#include <cstdint>
#include <optional>
#include <string_view>

#include "ui/text/TextViewState.h"

constexpr uint32_t kFindMatchCase = 0x1;
constexpr uint32_t kFindWholeWord = 0x2;
constexpr uint32_t kFindUp = 0x10;

// A match: where it starts and its length in the line's bytes (which may
// differ from the searched text's when case or encoding differ).
struct FoundText {
    TextPos pos;
    int length = 0;
    friend bool operator==(const FoundText&, const FoundText&) = default;
};

// Searches what in the view's text from start. Downward: the first match
// starting at or after start. Upward: the last match starting before start.
// With wrap the search goes on once round the text. A whole-word match has
// no word character right before or after it in its line. nullopt when
// nothing (or an empty what) is found.
std::optional<FoundText> FindInText(const TextViewState& view, std::string_view what, TextPos start, uint32_t flags,
                                  bool wrap);
