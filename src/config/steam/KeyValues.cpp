/*
 * Turns quoted key/value text into calls on a sink in two stages: each line is cut into tokens,
 * then the line parser tells from their number and a depth counter whether the line opens a block,
 * closes one or sets a value. The tree-building sink turns those calls into entries below a root
 * value, with a stack of open blocks. Parsing stops at the first error, and what the sink received
 * until then stays.
 */
#include "config/steam/KeyValues.h"

#include "foundation/files/Files.h"
#include "foundation/text/StringEx.h"

namespace {

bool IsSeparator(unsigned char c) { return c <= ' ' || c == 0x7F; }

}  // namespace

void TokenizeKeyValuesLine(std::string_view line, std::vector<KeyValuesToken>& tokens) {
    tokens.clear();
    KeyValuesToken token;
    bool inToken = false;
    bool quoted = false;
    // A token opened by a quote is text even when it reads "//...".
    auto finish = [&] {
        if (inToken) tokens.push_back(std::move(token));
        token = KeyValuesToken();
        inToken = false;
    };
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            // Only a quote that opens the token marks it as quoted. In ab"c d" the quote comes
            // inside a token, so the result is the single token abc d with quoted still false.
            if (!inToken) token.quoted = true;
            inToken = true;
            quoted = !quoted;
            continue;
        }
        if (!quoted && IsSeparator(static_cast<unsigned char>(c))) {
            finish();
            continue;
        }
        if (!quoted && !inToken && c == '/' && i + 1 < line.size() && line[i + 1] == '/')
            return;  // comment to the end of the line
        inToken = true;
        token.text += c;
    }
    // The end of the line also ends a token whose quote was never closed, since quoting is not
    // carried to the next line.
    finish();
}

bool ParseKeyValueLines(const std::vector<std::string>& lines, IKeyValuesSink& sink) {
    int depth = 0;
    std::vector<KeyValuesToken> tokens, carried;
    for (size_t i = 0; i < lines.size(); ++i) {
        TokenizeKeyValuesLine(lines[i], tokens);
        if (!carried.empty()) {
            // A key alone on the line before: its tokens come first. Only
            // tokens are carried, so a comment there cannot hide this line.
            tokens.insert(tokens.begin(), carried.begin(), carried.end());
            carried.clear();
        }
        if (tokens.empty()) continue;
        if (tokens.size() == 1) {
            if (tokens[0].text == "}") {
                // Checked before the sink is told, so a sink that keeps a stack never has to pop
                // its root.
                if (depth == 0) return false;
                sink.CloseBlock();
                --depth;
                continue;
            }
            if (i + 1 == lines.size()) return false;
            // An empty or comment line next leaves this again as the only token, and it is carried
            // on: Apps, an empty line and { still open Apps.
            carried = std::move(tokens);
            tokens.clear();
            continue;
        }
        if (tokens.size() > 2) return false;
        if (tokens[1].text == "{") {
            if (depth >= kMaxKeyValuesDepth) return false;
            sink.OpenBlock(tokens[0].text);
            ++depth;
        } else {
            sink.SetValue(tokens[0].text, tokens[1].text);
        }
    }
    return depth == 0;
}

bool ParseKeyValuesText(std::string_view text, IKeyValuesSink& sink) {
    StringList lines;
    CStringArrayEx::SplitLines(lines, text);
    return ParseKeyValueLines(lines, sink);
}

namespace {

// Builds the tree: the current block is an entry handle inside the tree,
// which stays valid while only blocks below it change.
class ConfigTreeSink final : public IKeyValuesSink {
public:
    explicit ConfigTreeSink(CConfigValue& root) : blocks_{&root} {}
    void OpenBlock(const std::string& key) override { blocks_.push_back(&blocks_.back()->EntryAt(key)); }
    void SetValue(const std::string& key, const std::string& value) override {
        blocks_.back()->EntryAt(key).SetString(value);
    }
    void CloseBlock() override { blocks_.pop_back(); }

private:
    std::vector<CConfigValue*> blocks_;
};

}  // namespace

bool CConfigValue::FromKeyValueTokens(const std::vector<std::string>& lines) {
    Release();
    ConfigTreeSink sink(*this);
    return ParseKeyValueLines(lines, sink);
}

bool CConfigValue::ParseKeyValues(std::string_view text) {
    StringList lines;
    CStringArrayEx::SplitLines(lines, text);
    return FromKeyValueTokens(lines);
}

// Releases before reading, so a file that cannot be loaded leaves no old tree behind.
bool CConfigValue::LoadKeyValuesFile(const std::string& path) {
    Release();
    StringList lines;
    if (!CStringArrayEx::LoadFromFile(lines, ResolvePathNoCase(path))) return false;
    return FromKeyValueTokens(lines);
}
