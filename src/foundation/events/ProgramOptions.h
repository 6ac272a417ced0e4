#pragma once
// The program's command-line options: words "-NAME" or "-NAME:value". Names
// compare in upper case; values are kept exactly as given.
#include <string>
#include <vector>

struct ProgramOption {
    std::string name;   // upper case, without the hyphen
    std::string value;  // everything after the first ':'
    bool hasValue = false;
};

// Options in the order of the words; words that do not begin with '-' are
// skipped. argv[0] (the program) is not a word.
std::vector<ProgramOption> ParseProgramOptions(int argc, const char* const* argv);
std::vector<ProgramOption> ParseProgramOptions(const std::vector<std::string>& words);

// The last option of that name (later words override earlier ones), or null.
const ProgramOption* FindProgramOption(const std::vector<ProgramOption>& options, const std::string& name);
