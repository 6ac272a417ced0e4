/*
 * Turns registry text, in the export or the Wine dialect, into a tree of keys and values, and
 * writes such a tree back as export text. Parser cuts the text into lines, picks the dialect from
 * the header and lets each key line choose the node that receives the following values. A line it
 * can't read is counted and skipped, so one bad line does not end the parse. Strings are held as
 * UTF-8 and quoted ones get a trailing null byte, which the writer takes off again. The key
 * functions at the end walk paths split at backslashes, and the parser creates its keys through
 * them.
 */
#include "platform/RegFile.h"

#include <cstdio>

namespace platform {

namespace {

// Text is written with this header. On reading, it and the version 5 header are treated alike and
// leave the result's initial dialect in place.
constexpr std::string_view kExportHeader = "REGEDIT4";
constexpr std::string_view kExportHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kWineHeader = "WINE REGISTRY Version 2";

// Folds ASCII letters only. Bytes of multi-byte UTF-8 characters pass unchanged, so accented
// letters still differ by case.
unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A bounded cursor over one line.
struct Cursor {
    std::string_view s;
    size_t pos = 0;

    bool AtEnd() const { return pos >= s.size(); }
    // Gives '\0' at the end, so callers can compare with a wanted character without checking for
    // the end first.
    char Peek() const { return AtEnd() ? '\0' : s[pos]; }
    bool Eat(char c) {
        if (AtEnd() || s[pos] != c) return false;
        ++pos;
        return true;
    }
    // Leaves the cursor alone on a mismatch, which lets ParseData try "hex:" and then "hex(" at
    // the same place.
    bool EatWord(std::string_view word) {
        if (s.substr(pos).substr(0, word.size()) != word) return false;
        pos += word.size();
        return true;
    }
    void SkipBlanks() {
        while (!AtEnd() && IsBlank(s[pos])) ++pos;
    }
    bool OnlyBlanksLeft() {
        SkipBlanks();
        return AtEnd();
    }
    // Up to maxDigits hex digits as a number; false when there is none.
    bool Hex(size_t maxDigits, uint32_t& value) {
        // Stopping at the limit is not an error; the caller checks what follows. In
        // "dword:123456789" eight digits are read and the leftover 9 then fails the end-of-line
        // test. Callers ask for at most 8 digits, which just fit 32 bits.
        size_t start = pos;
        value = 0;
        while (pos - start < maxDigits && !AtEnd() && HexDigit(s[pos]) >= 0) {
            value = value * 16 + static_cast<uint32_t>(HexDigit(s[pos]));
            ++pos;
        }
        return pos > start;
    }
};

// Example: U+20AC takes the three-byte branch and gives E2 82 AC. Surrogates are not checked here;
// Utf16ToUtf8 sorts them out before calling.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Turns UTF-16 code units into UTF-8; a lone surrogate becomes U+FFFD.
class Utf16ToUtf8 {
public:
    explicit Utf16ToUtf8(std::string& out) : out_(out) {}
    // A high surrogate still pending at the end becomes U+FFFD here, so the output string must
    // outlive the converter.
    ~Utf16ToUtf8() { Flush(); }

    void Unit(uint32_t unit) {
        if (high_) {
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                // Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                AppendUtf8(out_, 0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00));
                high_ = 0;
                return;
            }
            // The pending high surrogate has no partner. It is replaced, and the new unit is then
            // handled on its own, as it may start another pair.
            Flush();
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            high_ = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            AppendUtf8(out_, 0xFFFD);
        } else {
            AppendUtf8(out_, unit);
        }
    }
    // A byte taken over as it is (raw UTF-8 in the file).
    void Byte(char c) {
        // A byte between two surrogates separates them, and the replacement must be written before
        // the byte to keep the order.
        Flush();
        out_ += c;
    }
    void Flush() {
        if (high_) AppendUtf8(out_, 0xFFFD);
        high_ = 0;
    }

private:
    std::string& out_;
    // The high surrogate waiting for its partner; 0 means none, which is never a surrogate value.
    uint32_t high_ = 0;
};

// Reads a quoted text up to the unescaped close character; the cursor stands
// after the opening quote. Export escapes: \\ \" \n \r \t \0 \xHH; Wine's:
// C escapes, octal, and \x with up to four digits naming a UTF-16 unit.
bool ParseQuoted(Cursor& c, char close, RegDialect dialect, std::string& out) {
    out.clear();
    // Shared by the whole text, so that a pair written as two \x escapes in a row joins into one
    // character.
    Utf16ToUtf8 wide(out);
    while (!c.AtEnd()) {
        char ch = c.s[c.pos++];
        if (ch == close) return true;
        if (ch != '\\') {
            wide.Byte(ch);
            continue;
        }
        // A backslash as the last character of the line escapes nothing, and the closing quote is
        // missing as well.
        if (c.AtEnd()) return false;
        char e = c.s[c.pos++];
        uint32_t value = 0;
        switch (e) {
            case 'n': wide.Byte('\n'); break;
            case 'r': wide.Byte('\r'); break;
            case 't': wide.Byte('\t'); break;
            case 'x':
                if (dialect == RegDialect::Wine) {
                    // Takes as many digits as follow, up to four: "\xe9t" is unit E9 and then t,
                    // while "\xe9a" is the single unit E9A.
                    if (!c.Hex(4, value)) return false;
                    wide.Unit(value);
                } else {
                    size_t start = c.pos;
                    // Exports need exactly two digits, the form WriteEscaped produces; "\x4"
                    // followed by a non-digit is refused.
                    if (!c.Hex(2, value) || c.pos - start != 2) return false;
                    wide.Byte(static_cast<char>(value));
                }
                break;
            default:
                if (dialect == RegDialect::Wine && e >= '0' && e <= '7') {
                    value = static_cast<uint32_t>(e - '0');
                    // Up to three octal digits in all: "\101" runs 1, 8, 65 and gives 'A'. A plain
                    // "\0" in Wine text also comes through here.
                    for (int i = 0; i < 2 && c.Peek() >= '0' && c.Peek() <= '7'; ++i)
                        value = value * 8 + static_cast<uint32_t>(c.s[c.pos++] - '0');
                    wide.Unit(value);
                } else if (dialect == RegDialect::Export && e == '0') {
                    wide.Byte('\0');
                } else if (dialect == RegDialect::Wine && e == 'a') {
                    wide.Byte('\a');
                } else if (dialect == RegDialect::Wine && e == 'b') {
                    wide.Byte('\b');
                } else if (dialect == RegDialect::Wine && e == 'e') {
                    wide.Byte('\x1b');
                } else if (dialect == RegDialect::Wine && e == 'f') {
                    wide.Byte('\f');
                } else if (dialect == RegDialect::Wine && e == 'v') {
                    wide.Byte('\v');
                } else {
                    wide.Byte(e);  // \\, \", \] and anything else stand for themselves
                }
        }
    }
    return false;
}

// Uses only escapes that the export branch of ParseQuoted reads back. Bytes from 0x80 up go out
// unchanged as raw UTF-8.
void WriteEscaped(std::string& out, std::string_view text) {
    // The unsigned type matters: as signed chars, bytes from 0x80 up would be negative and be
    // caught by the test for control characters.
    for (unsigned char ch : text) {
        switch (ch) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (ch < 0x20 || ch == 0x7F) {
                    char buf[8];
                    // Two digits every time, so a following letter is not drawn in: byte 1 and
                    // then 'a' become "\x01a", which reads back as two characters.
                    std::snprintf(buf, sizeof buf, "\\x%02x", ch);
                    out += buf;
                } else {
                    out += static_cast<char>(ch);
                }
        }
    }
}

// Wine keeps strings as UTF-16; hex data of a string type is converted when
// it has whole units, else kept as it is.
std::string WideBytesToUtf8(std::string_view bytes) {
    // An odd count can't be whole 16-bit units, so the bytes are returned untouched.
    if (bytes.size() % 2) return std::string(bytes);
    std::string out;
    {
        // The inner scope ends the converter before the return, so a surrogate pending at the end
        // is flushed into out in time. Units are low byte first: 41 00 is 'A'.
        Utf16ToUtf8 wide(out);
        for (size_t i = 0; i < bytes.size(); i += 2)
            wide.Unit(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
    }
    return out;
}

bool IsStringType(uint32_t type) { return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz; }

// The lines are views into the text given to the constructor, which must stay alive until Run
// returns. Run moves the result out, so a parser serves for one run.
class Parser {
public:
    explicit Parser(std::string_view text) {
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(start, end - start);
            // Accepts CRLF files: "a\r\nb" gives the lines "a" and "b". A newline at the very end
            // adds no empty line.
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            lines_.push_back(line);
            start = end + 1;
        }
    }

    RegParseResult Run() {
        size_t first = 0;
        while (first < lines_.size() && Trim(lines_[first]).empty()) ++first;
        if (first < lines_.size()) {
            std::string_view header = Trim(lines_[first]);
            // The byte order mark would otherwise keep the header from matching.
            if (header.substr(0, 3) == "\xEF\xBB\xBF") header.remove_prefix(3);
            if (header == kWineHeader) {
                result_.dialect = RegDialect::Wine;
                // A recognised header is skipped. Any other first line stays and is parsed like
                // the rest, so a header is optional.
                ++first;
            } else if (header == kExportHeader || header == kExportHeader5) {
                ++first;
            }
        }
        for (index_ = first; index_ < lines_.size(); ++index_) {
            // Kept before parsing because ParseHex moves index_ over continuation lines; a bad
            // value is reported at the line where it begins.
            size_t lineNumber = index_ + 1;
            if (!ParseLine(lines_[index_])) Bad(lineNumber);
        }
        return std::move(result_);
    }

private:
    static std::string_view Trim(std::string_view s) {
        while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
        while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
        return s;
    }

    void Bad(size_t lineNumber) {
        if (result_.badLines++ == 0) result_.firstBadLine = lineNumber;
    }

    bool ParseLine(std::string_view line) {
        Cursor c{line};
        c.SkipBlanks();
        if (c.AtEnd()) return true;
        char first = c.Peek();
        if (first == ';') return true;
        if (first == '#') {
            if (Trim(line) == "#arch=win64") result_.win64 = true;
            return true;
        }
        if (first == '[') {
            ++c.pos;
            return ParseKeyLine(c);
        }
        if (first == '"' || first == '@') return ParseValueLine(c);
        return false;
    }

    bool ParseKeyLine(Cursor& c) {
        // Cleared first, so that values below an unreadable key line are refused instead of
        // landing in the previous key.
        current_ = nullptr;
        std::string path;
        if (result_.dialect == RegDialect::Wine) {
            // Names escape '\' and ']'; a time stamp may follow the ']'.
            if (!ParseQuoted(c, ']', RegDialect::Wine, path)) return false;
        } else {
            std::string_view rest = c.s.substr(c.pos);
            // Export names are not escaped and may hold ']', so the last one closes: "[A\b]c]"
            // names the path A\b]c.
            size_t close = rest.rfind(']');
            if (close == std::string_view::npos) return false;
            Cursor after{rest, close + 1};
            if (!after.OnlyBlanksLeft()) return false;
            path.assign(rest.substr(0, close));
        }
        // Null for an empty path, a path that is too deep or one with an invalid name; the line
        // then counts as bad.
        current_ = CreateKey(result_.tree, path);
        return current_ != nullptr;
    }

    bool ParseValueLine(Cursor& c) {
        std::string name;
        // After '@' the name stays empty, which is how the default value is stored and how
        // WriteValue recognises it.
        if (!c.Eat('@')) {
            ++c.pos;  // the opening quote
            if (!ParseQuoted(c, '"', result_.dialect, name)) return false;
        }
        c.SkipBlanks();
        if (!c.Eat('=')) return false;
        c.SkipBlanks();
        if (c.Eat('-')) return c.OnlyBlanksLeft();  // a deletion mark of an import file
        RegValue value;
        if (!ParseData(c, value)) return false;
        // Tested after ParseData on purpose: a hex value without a key still consumes its
        // continuation lines, which would otherwise each count as a bad line.
        if (!current_) return false;
        // When a name is repeated under a key, the later value wins.
        current_->values.insert_or_assign(std::move(name), std::move(value));
        return true;
    }

    bool ParseData(Cursor& c, RegValue& value) {
        uint32_t type = 0;
        if (c.Eat('"')) return ParseStringData(c, kRegSz, value);
        if (c.EatWord("str(")) {
            if (!c.Hex(8, type) || !c.EatWord("):") || !c.Eat('"')) return false;
            return ParseStringData(c, type, value);
        }
        if (c.EatWord("dword:")) {
            size_t start = c.pos;
            uint32_t number = 0;
            if (!c.Hex(8, number) || c.pos - start == 0 || !c.OnlyBlanksLeft()) return false;
            value.type = kRegDword;
            // Stored low byte first: dword:00000102 becomes the bytes 02 01 00 00.
            value.data.assign({char(number & 0xFF), char(number >> 8 & 0xFF), char(number >> 16 & 0xFF),
                               char(number >> 24 & 0xFF)});
            return true;
        }
        if (c.EatWord("hex:")) {
            type = kRegBinary;
        } else if (c.EatWord("hex(")) {
            if (!c.Hex(8, type) || !c.EatWord("):")) return false;
        } else {
            return false;
        }
        value.type = type;
        if (!ParseHex(c, value.data)) return false;
        // Brings Wine's UTF-16 hex strings to the UTF-8 form that quoted strings already have.
        // Export text keeps its hex bytes as they are.
        if (result_.dialect == RegDialect::Wine && IsStringType(type)) value.data = WideBytesToUtf8(value.data);
        return true;
    }

    bool ParseStringData(Cursor& c, uint32_t type, RegValue& value) {
        // value.data may be partly filled on failure; the caller drops the value then.
        if (!ParseQuoted(c, '"', result_.dialect, value.data) || !c.OnlyBlanksLeft()) return false;
        value.type = type;
        // The terminator belongs to the stored data, and WriteValue uses the quoted form only when
        // it is there.
        value.data += '\0';
        return true;
    }

    // Bytes "01,ab,..."; a backslash at the end of a line continues the list
    // on the next one.
    bool ParseHex(Cursor& c, std::string& out) {
        for (;;) {
            c.SkipBlanks();
            // Ending here is allowed, so an empty list gives empty data and a comma after the last
            // byte is accepted.
            if (c.AtEnd()) return true;
            if (c.Peek() == '\\') {
                ++c.pos;
                if (!c.OnlyBlanksLeft() || index_ + 1 >= lines_.size()) return false;
                // Advancing index_ keeps Run from parsing this line again. As c is a reference,
                // the caller's cursor moves along.
                c = Cursor{lines_[++index_]};
                continue;
            }
            size_t start = c.pos;
            uint32_t byte = 0;
            // One digit is enough for a byte, so "1,2" reads as 01 02.
            if (!c.Hex(2, byte) || c.pos == start) return false;
            out += static_cast<char>(byte);
            c.SkipBlanks();
            if (c.AtEnd()) return true;
            if (!c.Eat(',')) return false;
        }
    }

    std::vector<std::string_view> lines_;
    // Shared by Run and ParseHex; it stands on the last line consumed.
    size_t index_ = 0;
    RegParseResult result_;
    // Points into result_.tree; null before the first key line and after a bad one.
    RegKeyNode* current_ = nullptr;
};

void WriteHex(std::string& out, std::string_view data, size_t column) {
    for (size_t i = 0; i < data.size(); ++i) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(data[i]));
        out += buf;
        column += 2;
        // No comma or break follows the last byte, so a continuation line is started only when
        // there is a byte to put on it.
        if (i + 1 < data.size()) {
            out += ',';
            // Counts the text before the bytes too. After the 8 columns of "a"=hex: each byte with
            // its comma adds 3, so the line breaks after 23 bytes, at column 77.
            if (++column > 76) {
                out += "\\\n  ";
                column = 2;
            }
        }
    }
}

void WriteValue(std::string& out, const std::string& name, const RegValue& value) {
    size_t lineStart = out.size();
    if (name.empty()) {
        out += '@';
    } else {
        out += '"';
        WriteEscaped(out, name);
        out += '"';
    }
    out += '=';
    const std::string& data = value.data;
    // A string without its terminator goes out as hex, since the quoted form would gain a null
    // byte when read back. Inner null bytes of a multi-string are written as \0.
    if (IsStringType(value.type) && !data.empty() && data.back() == '\0') {
        if (value.type != kRegSz) {
            char buf[24];
            std::snprintf(buf, sizeof buf, "str(%x):", value.type);
            out += buf;
        }
        out += '"';
        WriteEscaped(out, std::string_view(data).substr(0, data.size() - 1));
        out += "\"\n";
        return;
    }
    char buf[24];
    // A dword of any other size can't be shown as one number and falls through to the hex form
    // with its type.
    if (value.type == kRegDword && data.size() == 4) {
        uint32_t number = static_cast<unsigned char>(data[0]) | static_cast<unsigned char>(data[1]) << 8 |
                          static_cast<unsigned char>(data[2]) << 16 |
                          static_cast<uint32_t>(static_cast<unsigned char>(data[3])) << 24;
        std::snprintf(buf, sizeof buf, "dword:%08x\n", number);
        out += buf;
        return;
    }
    if (value.type == kRegBinary) {
        out += "hex:";
    } else {
        std::snprintf(buf, sizeof buf, "hex(%x):", value.type);
        out += buf;
    }
    WriteHex(out, data, out.size() - lineStart);
    out += '\n';
}

// The path is one buffer shared by the recursion: each level appends its name and cuts it off
// again. A key without values still gets its line, so it survives a round trip. The root has no
// line of its own.
void WriteKey(std::string& out, std::string& path, const RegKeyNode& key) {
    for (const auto& [name, sub] : key.subkeys) {
        size_t length = path.size();
        if (!path.empty()) path += '\\';
        path += name;
        out += '[';
        out += path;
        out += "]\n";
        for (const auto& [valueName, value] : sub->values) WriteValue(out, valueName, value);
        out += '\n';
        WriteKey(out, path, *sub);
        path.resize(length);
    }
}

}  // namespace

// Names that differ only in ASCII case are equivalent here, and a name sorts before any longer one
// it begins. Comparing unsigned bytes puts non-ASCII characters after ASCII.
bool NoCaseLess::operator()(std::string_view a, std::string_view b) const {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = Lower(static_cast<unsigned char>(a[i]));
        unsigned char y = Lower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(static_cast<unsigned char>(a[i])) != Lower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

bool RegKeyNode::operator==(const RegKeyNode& other) const {
    // Equal subkey counts are checked first, so the second iterator below can't run past its end.
    if (values != other.values || subkeys.size() != other.subkeys.size()) return false;
    auto it = other.subkeys.begin();
    for (const auto& [name, sub] : subkeys) {
        // Compares the names as stored, so trees whose keys differ only in letter case are not
        // equal.
        if (name != it->first || !(*sub == *it->second)) return false;
        ++it;
    }
    return true;
}

std::vector<std::string_view> SplitKeyPath(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        // Empty parts are dropped, so leading, doubled and trailing backslashes do no harm. The
        // parts are views into path and live no longer than it does.
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// WriteKey puts names into the text unescaped, so a line break inside one would split its key
// line, and a backslash would read as a deeper path.
bool IsValidKeyName(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char ch : name)
        if (ch < 0x20 || ch == 0x7F || ch == '\\') return false;
    return true;
}

RegKeyNode* FindKey(RegKeyNode& root, std::string_view path) {
    std::vector<std::string_view> parts = SplitKeyPath(path);
    // An empty path finds nothing; it does not stand for the root.
    if (parts.empty()) return nullptr;
    RegKeyNode* key = &root;
    for (std::string_view part : parts) {
        auto it = key->subkeys.find(part);
        if (it == key->subkeys.end()) return nullptr;
        key = it->second.get();
    }
    return key;
}

RegKeyNode* CreateKey(RegKeyNode& root, std::string_view path, bool* created) {
    if (created) *created = false;
    std::vector<std::string_view> parts = SplitKeyPath(path);
    if (parts.empty() || parts.size() > kRegMaxKeyDepth) return nullptr;
    // Every part is checked before anything is inserted, so a refused path leaves the tree as it
    // was.
    for (std::string_view part : parts)
        if (!IsValidKeyName(part)) return nullptr;
    RegKeyNode* key = &root;
    for (std::string_view part : parts) {
        auto it = key->subkeys.find(part);
        if (it == key->subkeys.end()) {
            it = key->subkeys.emplace(std::string(part), std::make_unique<RegKeyNode>()).first;
            // Set as soon as one key along the path is new, even when the parents existed.
            if (created) *created = true;
        }
        key = it->second.get();
    }
    return key;
}

RegParseResult ParseRegText(std::string_view text) { return Parser(text).Run(); }

// The output is export text whatever dialect the tree was read from. The first empty line
// separates the header from the keys.
std::string WriteRegText(const RegKeyNode& tree) {
    std::string out(kExportHeader);
    out += "\n\n";
    std::string path;
    WriteKey(out, path, tree);
    return out;
}

}  // namespace platform
