/*
 * Turns text into tokens with a state machine that looks at one byte at a time. Run hands the byte
 * to the method of the current state; when that method reports Restart, the same byte goes on to
 * AtStart, which begins the next token. The token being built lives in token_ between Begin and
 * Emit, and the line counters are kept along the way for error positions. Adjacent string literals
 * are joined only after the whole text has been scanned.
 */
#include "config/lang/ConfigScanner.h"

#include <cstdio>

namespace {


// Gives -1 for a byte that is no hex digit. InNumber uses it for every radix and compares the
// result with the radix itself.
int HexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsWordByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= '0' && c <= '9');
}

// Line breaks count as control bytes, so a string literal cannot span lines and the string states
// need no line counting.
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

// Word doubles as the answer for no punctuation. The slash is left out because AtStart must first
// see whether it opens a comment.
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
            // Skips moving a token onto itself, which could lose its text.
            if (out != i) tokens[out] = std::move(tokens[i]);
            ++out;
        }
    }
    tokens.resize(out);
}

// Cuts a text into tokens, one method per state. Each gets the next byte and
// says whether it took it, gives it back to the start state (a number or word
// ended), or found an error.
class Scanner {
public:
    Scanner(std::string_view text, std::vector<ConfigToken>& tokens, std::string& error)
        : text_(text), tokens_(tokens), error_(error) {}

    bool Run() {
        tokens_.clear();
        tokens_.reserve(text_.size() / 3 + 16);  // a token every three to five bytes is typical
        // The position equal to the length reads as one space, so that a
        // number or word at the very end is finished.
        for (pos_ = 0; pos_ <= text_.size(); ++pos_) {
            const unsigned char c = pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : ' ';
            // Restart is the default so that the Start state goes straight to AtStart below.
            Step step = Step::Restart;
            switch (state_) {
            case State::Start: break;
            case State::Number: step = InNumber(c); break;
            case State::Word: step = InWord(c); break;
            case State::Single: step = InSingle(c); break;
            case State::Double: step = InDouble(c); break;
            case State::Escape: step = InEscape(c); break;
            case State::EscapeHex1:
            case State::EscapeHex2: step = InEscapeHex(c); break;
            case State::Comment: step = InComment(c); break;
            }
            // The byte that ended a number or word is not lost: in "12;" the semicolon finishes
            // the number and then becomes a token of its own.
            if (step == Step::Restart) {
                state_ = State::Start;
                step = AtStart(c);
            }
            if (step == Step::Fail) return false;
        }
        // Reached when a string literal or block comment is still open at the end. The position
        // reported is the end of the text, not the opening mark.
        if (state_ != State::Start) {
            Fail(text_.size(), "Invalid state");
            return false;
        }
        MergeStrings(tokens_);
        return true;
    }

private:
    enum class State { Start, Number, Word, Single, Double, Escape, EscapeHex1, EscapeHex2, Comment };
    enum class Step { Taken, Restart, Fail };

    int32_t Column(size_t pos) const { return static_cast<int32_t>(pos - lineStart_ + 1); }
    Step Fail(size_t pos, const std::string& message) {
        error_ = ConfigErrorText("Scanning Error", line_, Column(pos), message);
        return Step::Fail;
    }
    // Replaces the whole token, which also restores a defined state after Emit has moved the
    // previous one away.
    void Begin(ConfigTokenKind kind) { token_ = ConfigToken{line_, Column(pos_), kind, {}, 0}; }
    void Emit() { tokens_.push_back(std::move(token_)); }
    void NewLine(size_t at) {
        ++line_;
        // The byte after the line break becomes column 1.
        lineStart_ = at + 1;
    }

    Step InNumber(unsigned char c) {
        // A radix letter may follow the first digit, which stays the leading
        // digit of the value: 0x1F is 31, 7x10 is 1808.
        if (firstDigit_ && (c == 'x' || c == 'b')) {
            radix_ = c == 'x' ? 16 : 2;
            firstDigit_ = false;
            return Step::Taken;
        }
        firstDigit_ = false;
        // In radix 10 the letter b gives 11 and ends the number, so "12b" is the number 12
        // followed by the word b. After a radix letter the same loop reads 0b101 as 0, 1, 2, 5.
        const int digit = HexDigit(c);
        if (digit >= 0 && static_cast<uint32_t>(digit) < radix_) {
            // Unsigned arithmetic makes overflow well defined: 4294967296 ends up as 0.
            number_ = number_ * radix_ + static_cast<uint32_t>(digit);
            return Step::Taken;
        }
        token_.value = static_cast<int32_t>(number_);
        Emit();
        return Step::Restart;
    }

    Step InWord(unsigned char c) {
        if (!IsWordByte(c)) {
            Emit();
            return Step::Restart;
        }
        token_.text += static_cast<char>(c);
        return Step::Taken;
    }

    // A backslash is an ordinary character here, so this form cannot contain a single quote; a
    // double-quoted literal placed next to it can supply one.
    Step InSingle(unsigned char c) {
        if (IsControlOrHigh(c)) return Fail(pos_, InvalidCharacter("String1: ", c));
        if (c == '\'') {
            Emit();
            state_ = State::Start;
        } else {
            token_.text += static_cast<char>(c);
        }
        return Step::Taken;
    }

    Step InDouble(unsigned char c) {
        if (IsControlOrHigh(c)) return Fail(pos_, InvalidCharacter("", c));
        if (c == '"') {
            Emit();
            state_ = State::Start;
        } else if (c == '\\') {
            state_ = State::Escape;
        } else {
            token_.text += static_cast<char>(c);
        }
        return Step::Taken;
    }

    Step InEscape(unsigned char c) {
        if (IsControlOrHigh(c)) return Fail(pos_, InvalidCharacter("String2Backspace: ", c));
        // Set before the switch, since every escape but \x is complete after this one byte.
        state_ = State::Double;
        char out = static_cast<char>(c);
        switch (c) {
        case 'a': out = '\a'; break;
        case 'b': out = '\b'; break;
        case 'f': out = '\f'; break;
        case 'n': out = '\n'; break;
        case 'r': out = '\r'; break;
        case 't': out = '\t'; break;
        case 'v': out = '\v'; break;
        case 'x': state_ = State::EscapeHex1; return Step::Taken;
        default: break;
        }
        token_.text += out;
        return Step::Taken;
    }

    // Takes exactly two digits: \x41 gives 4 * 16 + 1 = 65, the letter A. A closing quote after
    // one digit is an error. Bytes from 0x80 up can enter a string only this way.
    Step InEscapeHex(unsigned char c) {
        if (HexDigit(c) < 0) return Fail(pos_, InvalidCharacter("String2: \\x: ", c));
        if (state_ == State::EscapeHex1) {
            escapeHex_ = HexDigit(c);
            state_ = State::EscapeHex2;
        } else {
            token_.text += static_cast<char>(escapeHex_ * 16 + HexDigit(c));
            state_ = State::Double;
        }
        return Step::Taken;
    }

    Step InComment(unsigned char c) {
        if (c == '\n') {
            NewLine(pos_);
        } else if (c == '*' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
            // Steps over the slash, which would otherwise be read as an operator. Block comments
            // do not nest, so the first end mark closes the comment.
            ++pos_;
            state_ = State::Start;
        }
        return Step::Taken;
    }

    // Also gets the byte that ended a number or word.
    Step AtStart(unsigned char c) {
        if (c == '\t' || c == '\r' || c == ' ') return Step::Taken;
        if (c == '\n') {
            NewLine(pos_);
        } else if (c == '\'' || c == '"') {
            Begin(ConfigTokenKind::String);
            state_ = c == '\'' ? State::Single : State::Double;
        } else if (c == '/') {
            const char next = pos_ + 1 < text_.size() ? text_[pos_ + 1] : ' ';
            if (next == '/') {
                const size_t end = text_.find('\n', pos_ + 2);
                if (end == std::string_view::npos) {
                    pos_ = text_.size();  // the comment runs to the end
                } else {
                    // The loop moves on past the line break, so AtStart will not see it and the
                    // line must be counted here.
                    pos_ = end;
                    NewLine(end);
                }
            } else if (next == '*') {
                ++pos_;
                state_ = State::Comment;
            } else {
                Begin(ConfigTokenKind::Slash);
                Emit();
            }
        } else if (IsPunctuation(c)) {
            Begin(PunctuationKind(c));
            Emit();
        } else if (c >= '0' && c <= '9') {
            // Digits are tried before IsWordByte, which accepts them too, so a word may contain
            // digits but not begin with one.
            Begin(ConfigTokenKind::Number);
            number_ = c - '0';
            radix_ = 10;
            firstDigit_ = true;
            state_ = State::Number;
        } else if (IsWordByte(c)) {
            Begin(ConfigTokenKind::Word);
            token_.text += static_cast<char>(c);
            state_ = State::Word;
        } else {
            return Fail(pos_, InvalidCharacter("", c));
        }
        return Step::Taken;
    }

    std::string_view text_;
    std::vector<ConfigToken>& tokens_;
    std::string& error_;
    size_t pos_ = 0;
    State state_ = State::Start;
    int32_t line_ = 1;
    size_t lineStart_ = 0;
    uint32_t number_ = 0;  // wraps at 32 bits
    uint32_t radix_ = 10;
    bool firstDigit_ = false;
    int escapeHex_ = 0;
    ConfigToken token_;
};

}  // namespace

std::string ConfigErrorText(std::string_view category, int32_t line, int32_t column, std::string_view message) {
    std::string text(category);
    text += " (" + std::to_string(line) + ":" + std::to_string(column) + "): ";
    text += message;
    return text;
}

// Each call uses a fresh Scanner, so no state carries over. After a failure tokens still holds
// what was cut before the error, with its strings not yet joined.
bool ScanConfigText(std::string_view text, std::vector<ConfigToken>& tokens, std::string& error) {
    return Scanner(text, tokens, error).Run();
}
