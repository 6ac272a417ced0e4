#pragma once
// Tokens of the configuration language. The scanner cuts a whole text into
// tokens before parsing begins.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class ConfigTokenKind : uint8_t {
    String,  // the bytes of a string literal (adjacent literals joined)
    Number,  // non-negative, wraps at 32 bits
    Word,
    Assign,     // =
    Comma,      // ,
    Semicolon,  // ;
    Plus,
    Minus,
    Star,
    Slash,
    Percent,
    OpenBrace,
    CloseBrace,
    OpenBracket,
    CloseBracket,
    OpenParen,
    CloseParen,
};

struct ConfigToken {
    int32_t line = 1;    // from 1
    int32_t column = 1;  // from 1, in bytes from the start of the line
    ConfigTokenKind kind = ConfigTokenKind::Word;
    std::string text;  // string contents or the letters of a word
    int32_t value = 0;  // a number's value
};

// "<category> (<line>:<column>): <message>", the form of every error of the
// language.
std::string ConfigErrorText(std::string_view category, int32_t line, int32_t column, std::string_view message);

// Scans text into tokens. False with error set to a "Scanning Error" message.
bool ScanConfigText(std::string_view text, std::vector<ConfigToken>& tokens, std::string& error);
