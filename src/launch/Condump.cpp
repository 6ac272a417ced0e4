#include "launch/Condump.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "foundation/text/Str.h"
#include "platform/AtomicFile.h"
#include "rcon/playerdb/WONIDDatabase.h"

namespace {

constexpr std::string_view kHeader = "#      name userid uniqueid frag time ping loss";
constexpr int kUsersLineTries = 5;
constexpr size_t kCommandLinesAbove = 10;

StringList Words(std::string_view line) {
    StringList words;
    CStringArrayEx::ParseCommandLine(words, line, false);
    return words;
}

}  // namespace

std::optional<std::filesystem::path> FindNewestCondump(const std::filesystem::path& dir) {
    // Every tick while the game runs: names are compared in place, and only
    // a dump's status is read.
    DIR* folder = opendir(dir.c_str());
    if (!folder) return std::nullopt;
    std::optional<std::filesystem::path> newest;
    timespec newestTime{};
    while (const dirent* entry = readdir(folder)) {
        const std::string_view name(entry->d_name);
        if (name.size() < 11 || !StartsWithNoCase(name, "condump") || !EqualsNoCase(name.substr(name.size() - 4), ".txt"))
            continue;
        // The game names them; a link is not one of its dumps.
        struct stat info {};
        if (fstatat(dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        const timespec& time = info.st_mtim;
        if (!newest || time.tv_sec > newestTime.tv_sec ||
            (time.tv_sec == newestTime.tv_sec && time.tv_nsec > newestTime.tv_nsec)) {
            newest = dir / name;
            newestTime = time;
        }
    }
    closedir(folder);
    return newest;
}

StringList SplitCondumpLines(std::string_view bytes) {
    StringList lines;
    while (!bytes.empty()) {
        const size_t end = std::min(bytes.find('\n'), bytes.size());
        std::string_view line = bytes.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line.substr(0, kMaxCondumpLine));
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
    }
    return lines;
}

std::optional<StringList> LoadCondump(const std::filesystem::path& file) {
    std::string bytes;
    if (platform::ReadWholeFile(file, bytes, kMaxCondumpBytes, nullptr, platform::kOwnPath) != 0) return std::nullopt;
    return SplitCondumpLines(bytes);
}

std::optional<CondumpRequest> ReadCondumpRequest(StringList lines) {
    // The users line ends the status output; a typed command after it means
    // the dump was not made for us.
    int players = -1;
    for (int tries = 0; tries < kUsersLineTries && !lines.empty(); ++tries) {
        const StringList words = Words(lines.back());
        if (words.size() == 2 && words[1] == "users") {
            players = std::max(0, std::atoi(words[0].c_str()));
            break;
        }
        if (!words.empty() && words[0].starts_with(']')) return std::nullopt;
        lines.pop_back();
    }
    if (players < 0) return std::nullopt;
    lines.pop_back();

    // The header, no further up than two lines per player (names wrap).
    const ptrdiff_t lowest = std::max<ptrdiff_t>(0, ptrdiff_t(lines.size()) - 2 * ptrdiff_t(players) - 1);
    ptrdiff_t header = -1;
    for (ptrdiff_t i = ptrdiff_t(lines.size()) - 1; i >= lowest; --i) {
        if (lines[size_t(i)].starts_with(kHeader)) {
            header = i;
            break;
        }
    }
    if (header < 0) return std::nullopt;

    // A player line wrapped by the console continues without "#".
    const size_t first = size_t(header) + 1;
    for (size_t i = first; i < lines.size();) {
        if (lines[i].starts_with('#')) {
            ++i;
            continue;
        }
        lines[i - 1] += lines[i];
        lines.erase(lines.begin() + ptrdiff_t(i));
    }

    // The command that produced the output, at most ten lines above it.
    CondumpRequest request;
    const std::string* command = nullptr;
    for (size_t back = 0; back <= kCommandLinesAbove && back <= first; ++back) {
        const size_t i = first - back;
        if (i < lines.size() && lines[i].starts_with(']')) {
            command = &lines[i];
            break;
        }
    }
    if (!command) return std::nullopt;
    const StringList commandWords = Words(*command);
    if (commandWords.empty()) return std::nullopt;
    if (commandWords[0] == "]qvoxdb_add")
        request.addMode = true;
    else if (commandWords[0] != "]qvoxdb")
        return std::nullopt;

    for (size_t i = first; i < lines.size(); ++i) {
        // number, name, user id, unique id, frags, time, ping, loss
        StringList words = Words(std::string_view(lines[i]).substr(1));
        if (words.size() != 8) continue;
        request.players.push_back({std::move(words[1]), std::move(words[3])});
    }
    return request;
}

std::string AnswerCondumpRequest(const CondumpRequest& request, CWONIDDatabase& database) {
    std::string answer = "QVOX WONID Database:";
    for (const CondumpPlayer& player : request.players) {
        const CWONIDEntry* entry = database.Find(CGlobalPlayerID::Parse(player.uniqueId));
        if (!entry) continue;
        answer += StrFormat("\n%s: (%s) %s %s", player.name.c_str(), GetWONIDTypeName(entry->type),
                            entry->GetNamesText().c_str(), entry->comment.c_str());
    }
    // Added after the answer is built: a player just added is not listed.
    if (request.addMode) {
        for (const CondumpPlayer& player : request.players) {
            const CGlobalPlayerID id = CGlobalPlayerID::Parse(player.uniqueId);
            if (id.IsValid()) database.AddName(id, player.name, false, true);
        }
    }
    return answer;
}
