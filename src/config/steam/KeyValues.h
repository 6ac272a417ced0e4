#pragma once
// Reader of KeyValues text (Steam's ".vdf" files): lines of quoted keys with
// a value or a "{" that opens a nested block, and "}" lines that close it.
// The reader reports what it reads to a sink; CConfigValue's
// ParseKeyValues builds a tree of configuration values from it.
#include "config/lang/ConfigValue.h"

#include <string>
#include <string_view>
#include <vector>

class IKeyValuesSink {
public:
    virtual ~IKeyValuesSink() = default;
    // key "{": the entry key of the current block becomes the current block
    // (the same block again when key opened one before).
    virtual void OpenBlock(const std::string& key) = 0;
    // key value: sets the entry, replacing what was there.
    virtual void SetValue(const std::string& key, const std::string& value) = 0;
    // "}": back to the enclosing block.
    virtual void CloseBlock() = 0;
};

struct KeyValuesToken {
    std::string text;  // without its quotes
    bool quoted = false;
};

// Tokens of one line: outside double quotes the bytes up to 0x20 and 0x7F
// separate them, and nothing else does, so an unquoted UTF-8 key (bytes 0x80
// and up) stays whole; a quote switches quoting and belongs to no token; "" is an empty
// token; a backslash is an ordinary byte. An unquoted token beginning with
// "//" starts a comment to the end of the line.
void TokenizeKeyValuesLine(std::string_view line, std::vector<KeyValuesToken>& tokens);

// Blocks nest at most this deep, so that with the text's own top level the
// tree stays as deep as configuration trees may be; deeper text fails.
inline constexpr int kMaxKeyValuesDepth = kConfigMaxDepth - 1;

// Reads the lines into sink. A key alone on a line is joined with the next
// line (so "Apps" followed by "{" opens the block Apps). False for a line of
// three or more tokens, a "}" without block, a key on the last line, a block
// left open or nested too deep; the sink then holds what came before.
bool ParseKeyValueLines(const std::vector<std::string>& lines, IKeyValuesSink& sink);

// Splits text into lines (LF or CR LF) and parses them.
bool ParseKeyValuesText(std::string_view text, IKeyValuesSink& sink);
