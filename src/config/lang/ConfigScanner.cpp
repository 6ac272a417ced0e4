#include "config/lang/ConfigScanner.h"

#include <cstdio>

namespace {

enum class State { Start, Number, Word, Single, Double, Escape, EscapeHex1, EscapeHex2, Comment };

int HexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsWordByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= '0' && c <= '9');
}

bool IsControlOrHigh(unsigned char c) { return c < 0x20 || c >= 0x80; }

// "<prefix>Invalid character 0x%02X '%c'" with the byte itself after the code.
std::string InvalidCharacter(const char* prefix, unsigned char c) {
    char code[8];
    std::snprintf(code, sizeof code, "%02X", c);
    std::string message = prefix;
    message += "Invalid character 0x";
    message += code;
    message += " '";
    message += static_cast<char>(c);
    message += '\'';
    return message;
}

ConfigTokenKind PunctuationKind(unsigned char c) {
    switch (c) {
    case '=': return ConfigTokenKind::Assign;
    case ',': return ConfigTokenKind::Comma;
    case ';': return ConfigTokenKind::Semicolon;
    case '+': return ConfigTokenKind::Plus;
    case '-': return ConfigTokenKind::Minus;
    case '*': return ConfigTokenKind::Star;
    case '%': return ConfigTokenKind::Percent;
    case '{': return ConfigTokenKind::OpenBrace;
    case '}': return ConfigTokenKind::CloseBrace;
    case '[': return ConfigTokenKind::OpenBracket;
    case ']': return ConfigTokenKind::CloseBracket;
    case '(': return ConfigTokenKind::OpenParen;
    case ')': return ConfigTokenKind::CloseParen;
    default: return ConfigTokenKind::Word;  // not punctuation
    }
}

bool IsPunctuation(unsigned char c) { return PunctuationKind(c) != ConfigTokenKind::Word; }

// Joins each run of adjacent string literals into its first token.
void MergeStrings(std::vector<ConfigToken>& tokens) {
    size_t out = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (out > 0 && tokens[i].kind == ConfigTokenKind::String &&
            tokens[out - 1].kind == ConfigTokenKind::String) {
            tokens[out - 1].text += tokens[i].text;
        } else {
            if (out != i) tokens[out] = std::move(tokens[i]);
            ++out;
        }
    }
    tokens.resize(out);
}

}  // namespace

std::string ConfigErrorText(std::string_view category, int32_t line, int32_t column, std::string_view message) {
    std::string text(category);
    text += " (" + std::to_string(line) + ":" + std::to_string(column) + "): ";
    text += message;
    return text;
}

bool ScanConfigText(std::string_view text, std::vector<ConfigToken>& tokens, std::string& error) {
    tokens.clear();
    tokens.reserve(text.size() / 3 + 16);  // a token every three to five bytes is typical
    State state = State::Start;
    int32_t line = 1;
    size_t lineStart = 0;
    uint32_t number = 0;  // wraps at 32 bits
    uint32_t radix = 10;
    bool firstDigit = false;
    int escapeHex = 0;
    ConfigToken token;

    auto column = [&](size_t pos) { return static_cast<int32_t>(pos - lineStart + 1); };
    auto fail = [&](size_t pos, const std::string& message) {
        error = ConfigErrorText("Scanning Error", line, column(pos), message);
        return false;
    };
    auto begin = [&](size_t pos, ConfigTokenKind kind) {
        token = ConfigToken{line, column(pos), kind, {}, 0};
    };
    auto emit = [&] { tokens.push_back(std::move(token)); };

    // The position equal to the length reads as one space, so that a number
    // or word at the very end is finished.
    for (size_t pos = 0; pos <= text.size(); ++pos) {
        const unsigned char c = pos < text.size() ? static_cast<unsigned char>(text[pos]) : ' ';
        switch (state) {
        case State::Number: {
            // A radix letter may follow the first digit, which stays the
            // leading digit of the value: 0x1F is 31, 7x10 is 1808.
            if (firstDigit && (c == 'x' || c == 'b')) {
                radix = c == 'x' ? 16 : 2;
                firstDigit = false;
                continue;
            }
            firstDigit = false;
            const int digit = HexDigit(c);
            if (digit >= 0 && static_cast<uint32_t>(digit) < radix) {
                number = number * radix + static_cast<uint32_t>(digit);
                continue;
            }
            token.value = static_cast<int32_t>(number);
            emit();
            state = State::Start;
            break;
        }
        case State::Word:
            if (IsWordByte(c)) {
                token.text += static_cast<char>(c);
                continue;
            }
            emit();
            state = State::Start;
            break;
        case State::Single:
            if (IsControlOrHigh(c)) return fail(pos, InvalidCharacter("String1: ", c));
            if (c == '\'') {
                emit();
                state = State::Start;
            } else {
                token.text += static_cast<char>(c);
            }
            continue;
        case State::Double:
            if (IsControlOrHigh(c)) return fail(pos, InvalidCharacter("", c));
            if (c == '"') {
                emit();
                state = State::Start;
            } else if (c == '\\') {
                state = State::Escape;
            } else {
                token.text += static_cast<char>(c);
            }
            continue;
        case State::Escape: {
            if (IsControlOrHigh(c)) return fail(pos, InvalidCharacter("String2Backspace: ", c));
            state = State::Double;
            char out = static_cast<char>(c);
            switch (c) {
            case 'a': out = '\a'; break;
            case 'b': out = '\b'; break;
            case 'f': out = '\f'; break;
            case 'n': out = '\n'; break;
            case 'r': out = '\r'; break;
            case 't': out = '\t'; break;
            case 'v': out = '\v'; break;
            case 'x': state = State::EscapeHex1; continue;
            default: break;
            }
            token.text += out;
            continue;
        }
        case State::EscapeHex1:
        case State::EscapeHex2:
            if (HexDigit(c) < 0) return fail(pos, InvalidCharacter("String2: \\x: ", c));
            if (state == State::EscapeHex1) {
                escapeHex = HexDigit(c);
                state = State::EscapeHex2;
            } else {
                token.text += static_cast<char>(escapeHex * 16 + HexDigit(c));
                state = State::Double;
            }
            continue;
        case State::Comment:
            if (c == '\n') {
                ++line;
                lineStart = pos + 1;
            } else if (c == '*' && pos + 1 < text.size() && text[pos + 1] == '/') {
                ++pos;
                state = State::Start;
            }
            continue;
        case State::Start: break;
        }

        // State Start (also the byte that ended a number or word).
        if (c == '\t' || c == '\r' || c == ' ') continue;
        if (c == '\n') {
            ++line;
            lineStart = pos + 1;
        } else if (c == '\'' || c == '"') {
            begin(pos, ConfigTokenKind::String);
            state = c == '\'' ? State::Single : State::Double;
        } else if (c == '/') {
            const char next = pos + 1 < text.size() ? text[pos + 1] : ' ';
            if (next == '/') {
                const size_t end = text.find('\n', pos + 2);
                if (end == std::string_view::npos) {
                    pos = text.size();  // the comment runs to the end
                } else {
                    pos = end;
                    ++line;
                    lineStart = end + 1;
                }
            } else if (next == '*') {
                ++pos;
                state = State::Comment;
            } else {
                begin(pos, ConfigTokenKind::Slash);
                emit();
            }
        } else if (IsPunctuation(c)) {
            begin(pos, PunctuationKind(c));
            emit();
        } else if (c >= '0' && c <= '9') {
            begin(pos, ConfigTokenKind::Number);
            number = c - '0';
            radix = 10;
            firstDigit = true;
            state = State::Number;
        } else if (IsWordByte(c)) {
            begin(pos, ConfigTokenKind::Word);
            token.text += static_cast<char>(c);
            state = State::Word;
        } else {
            return fail(pos, InvalidCharacter("", c));
        }
    }
    if (state != State::Start) return fail(text.size(), "Invalid state");
    MergeStrings(tokens);
    return true;
}
