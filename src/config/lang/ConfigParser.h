#pragma once
// Reads texts of the configuration language into a value tree: the scanner
// cuts the text into tokens, an operator-precedence parser builds a syntax
// tree, and the evaluator runs its statements against the parser's tree.
#include <string>
#include <string_view>

#include "config/lang/ConfigValue.h"

class CConfigParser {
public:
    CConfigParser() = default;
    CConfigParser(const CConfigParser&) = delete;
    CConfigParser& operator=(const CConfigParser&) = delete;

    // Runs text against the tree (released first unless keep). False with
    // one message in GetError(); the statements before the failing one keep
    // their effect.
    bool ParseText(std::string_view text, bool keep = false);
    // The same for a file (a "\" in the name separates folders too); line
    // ends of "\r\n" read as "\n". "<name>: Cannot open file" when it cannot
    // be read.
    bool ParseFile(const std::string& fileName, bool keep = false);
    // The same, then the whole tree is checked against a meta format unless
    // meta is undef; a failed check is a failed parse.
    bool ParseText(std::string_view text, const CConfigValue& meta, bool keep = false);
    bool ParseFile(const std::string& fileName, const CConfigValue& meta, bool keep = false);
    // Checks the whole tree against meta; false with the checker's message.
    bool CheckMeta(const CConfigValue& meta);

    CConfigValue& GetTree() { return tree_; }
    const CConfigValue& GetTree() const { return tree_; }
    const std::string& GetError() const { return error_; }

private:
    CConfigValue tree_;
    std::string error_;
};
