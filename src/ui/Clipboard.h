#pragma once
// The system clipboard through Qt.
#include <cstddef>
#include <string_view>

#include "foundation/text/ClipboardPort.h"

class QtClipboard final : public IClipboard {
public:
    // Server text that is not valid UTF-8 is read as Windows-1252.
    bool SetText(std::string_view text) override;
};

// Puts length bytes of text on the clipboard as plain text, replacing what
// was there. Qt reports no failure of its own; false only when the program
// runs without a GUI application (and so without a clipboard).
bool CopyToClipboard(const char* text, size_t length);
