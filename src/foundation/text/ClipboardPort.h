#pragma once
// The clipboard as the lower layers see it; the user interface implements it
// and tests use a fake.
#include <string_view>

class IClipboard {
public:
    virtual ~IClipboard() = default;
    // Puts text (bytes as the program holds them) on the clipboard as plain
    // text, replacing what was there; false when that failed.
    virtual bool SetText(std::string_view text) = 0;
};
