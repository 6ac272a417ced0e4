/*
 * Turns a folder of rule set files into records for the rules view. LoadFolder lets ParseFileName
 * decide by the name alone whether a file counts, then reads it and hands the bytes to
 * ParseContent, which adds the good lines to the record and a warning for each bad one. The
 * warnings of all files gather in one list, which WarningsText shortens for display.
 */
#include "views/RuleDescriptions.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "config/games/GameDef.h"
#include "foundation/files/FileIO.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"

namespace {

constexpr size_t kMaxFileBytes = 1 << 20;

// Taking an unsigned char keeps bytes from 0x80 up, as in UTF-8 text, from counting as negative
// and so as below 0x20.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

int FindGameKind(std::string_view shortName, const GameTable& games) {
    const auto defs = games.Defs();
    // Kind 0 is left out of the search because 0 is the answer for "not found".
    for (size_t kind = 1; kind < defs.size(); ++kind)
        if (defs[kind].Id && EqualsNoCase(defs[kind].Id, shortName)) return int(kind);
    return 0;
}

bool EndsWithNoCase(std::string_view text, std::string_view end) {
    // The size test must come first: with a shorter text the subtraction would wrap around and
    // substr would throw.
    return text.size() >= end.size() && EqualsNoCase(text.substr(text.size() - end.size()), end);
}

}  // namespace

const RuleDescription* RuleDescriptionFile::Find(std::string_view rule) const {
    for (const RuleDescription& entry : entries)
        if (EqualsNoCase(entry.name, rule)) return &entry;
    return nullptr;
}

bool RuleDescriptions::IsSafeRuleName(std::string_view name) {
    if (name.empty()) return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == ' ' || c == '"' || c == ';' || IsControl(static_cast<unsigned char>(c));
    });
}

// Unlike a name, a value may be empty and may hold blanks or ';'.
bool RuleDescriptions::IsSafeRuleValue(std::string_view value) {
    return std::none_of(value.begin(), value.end(),
                        [](char c) { return c == '"' || IsControl(static_cast<unsigned char>(c)); });
}

std::optional<RuleDescriptionFile> RuleDescriptions::ParseFileName(std::string_view fileName, const GameTable& games) {
    if (!EndsWithNoCase(fileName, ".cfg")) return std::nullopt;
    std::string_view title = fileName.substr(0, fileName.size() - 4);
    const size_t last = title.rfind('.');
    if (last == std::string_view::npos) return std::nullopt;
    RuleDescriptionFile file;
    file.fileName = std::string(fileName);
    std::string_view rest = title;
    // With the dot at 0, last - 1 would wrap around to npos and rfind would find the same dot
    // again.
    const size_t second = last == 0 ? std::string_view::npos : title.rfind('.', last - 1);
    if (second == std::string_view::npos) {
        // "league.mod": a Half-Life rule set.
        file.name = std::string(title.substr(0, last));
        file.mod = std::string(title.substr(last + 1));
        return file;
    }
    // For "league.mod.game.cfg" last is 10 and second is 6, giving game "game", mod "mod" and name
    // "league". Further dots stay in the name: "a.b.mod.game.cfg" has the name "a.b".
    file.gameKind = FindGameKind(title.substr(last + 1), games);
    if (file.gameKind == 0) return std::nullopt;
    rest = title.substr(0, last);
    file.name = std::string(rest.substr(0, second));
    file.mod = std::string(rest.substr(second + 1));
    return file;
}

void RuleDescriptions::ParseContent(std::string_view bytes, const std::string& path, RuleDescriptionFile& file,
                                    std::vector<std::string>& warnings) {
    int number = 0;
    while (!bytes.empty()) {
        const size_t lf = bytes.find('\n');
        std::string_view line = bytes.substr(0, lf);
        // The last line may lack a newline. Without this case npos + 1 would wrap to 0 and the
        // loop would read the same bytes forever.
        bytes = lf == std::string_view::npos ? std::string_view() : bytes.substr(lf + 1);
        // Comment and blank lines are counted too, so the number in a warning matches the line in
        // an editor.
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.substr(0, 2) == "//") continue;
        CStrVector words;
        words.ParseCommandLine(line, true);
        if (words.empty()) continue;
        const std::string text(line);
        if (words.size() != 3) {
            warnings.push_back(CStringEx::FormatTranslated(61327, path.c_str(), number, text.c_str()));
            continue;
        }
        // The comparison is exact, so "true" in small letters makes a bad line.
        const bool known = words[2] == "TRUE" || words[2] == "FALSE";
        // The name and value go back to the server in a command.
        if (!known || !IsSafeRuleName(words[0]) || !IsSafeRuleValue(words[1])) {
            // This message takes the text before the number, the one above the number before the
            // text; each translated format has to fit its own call.
            warnings.push_back(CStringEx::FormatTranslated(61328, path.c_str(), text.c_str(), number));
            continue;
        }
        file.entries.push_back({words[0], words[1], words[2] == "TRUE"});
    }
}

std::vector<RuleDescriptionFile> RuleDescriptions::LoadFolder(const std::string& folder, const GameTable& games,
                                                              std::vector<std::string>& warnings) {
    std::vector<std::filesystem::path> paths;
    std::error_code error;
    // The error_code overloads do not throw: a missing folder just leaves paths empty.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error)) paths.push_back(it->path());
    // Directory iteration has no set order; sorting gives the same sequence of files at every
    // start.
    std::sort(paths.begin(), paths.end());

    std::vector<RuleDescriptionFile> files;
    for (const std::filesystem::path& path : paths) {
        std::optional<RuleDescriptionFile> file = ParseFileName(path.filename().string(), games);
        if (!file) continue;
        std::string bytes;
        if (!ReadWholeFile(path, bytes, kMaxFileBytes)) continue;
        ParseContent(bytes, path.string(), *file, warnings);
        // A file without a single good line is dropped, but its warnings remain.
        if (!file->entries.empty()) files.push_back(std::move(*file));
    }
    return files;
}

std::string RuleDescriptions::WarningsText(const std::vector<std::string>& warnings) {
    std::string text;
    // With 12 warnings the first 10 are joined by blank lines and the closing message gets 2. No
    // warnings give an empty text.
    for (size_t i = 0; i < warnings.size() && i < kWarningsShown; ++i) {
        if (!text.empty()) text += "\n\n";
        text += warnings[i];
    }
    if (warnings.size() > kWarningsShown)
        text += "\n\n" + CStringEx::FormatTranslated(62828, int(warnings.size() - kWarningsShown));
    return text;
}
