/*
 * Parses command-line words into options with upper-case names and finds them by name; the argv
 * overload only gathers the words for the other one.
 */
#include "foundation/events/ProgramOptions.h"

#include "foundation/text/Str.h"

std::vector<ProgramOption> ParseProgramOptions(const std::vector<std::string>& words) {
    std::vector<ProgramOption> options;
    for (const std::string& word : words) {
        if (word.empty() || word[0] != '-') continue;
        ProgramOption option;
        size_t colon = word.find(':');
        // "-log:a:b" has its first colon at 4, so three characters from 1 give "log", later "LOG",
        // and the value is "a:b". "-log:" has an empty value but hasValue set.
        option.name = word.substr(1, colon == std::string::npos ? std::string::npos : colon - 1);
        if (colon != std::string::npos) {
            option.value = word.substr(colon + 1);
            option.hasValue = true;
        }
        for (char& c : option.name) c = AsciiToUpper(c);
        options.push_back(std::move(option));
    }
    return options;
}

std::vector<ProgramOption> ParseProgramOptions(int argc, const char* const* argv) {
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i)
        if (argv[i]) words.emplace_back(argv[i]);
    return ParseProgramOptions(words);
}

// Compares exactly, so name must be in upper case. The result points into options and holds only
// while that vector is unchanged.
const ProgramOption* FindProgramOption(const std::vector<ProgramOption>& options, const std::string& name) {
    for (auto it = options.rbegin(); it != options.rend(); ++it)
        if (it->name == name) return &*it;
    return nullptr;
}
