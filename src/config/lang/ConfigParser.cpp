/*
 * Runs a text through scanner, syntax tree and evaluator, each stage starting only if the one
 * before succeeded, and applies the statements to a tree that can persist between calls. File
 * input is loaded, has its line ends adjusted and joins the same path. The meta overloads check
 * the tree after evaluation, so a tree that fails the check stays in place.
 */
#include "config/lang/ConfigParser.h"

#include <vector>

#include "config/lang/ConfigEvaluator.h"
#include "config/lang/ConfigMeta.h"
#include "config/lang/ConfigScanner.h"
#include "config/lang/ConfigSyntax.h"
#include "foundation/files/FileIO.h"
#include "foundation/files/Files.h"

bool CConfigParser::ParseText(std::string_view text, bool keep) {
    error_.clear();
    if (!keep) tree_.Release();
    std::vector<ConfigToken> tokens;
    if (!ScanConfigText(text, tokens, error_)) return false;
    ConfigSyntaxTree syntax;
    if (!syntax.Build(tokens, error_, ConfigTextEnd::Of(text))) return false;
    ConfigEvaluator evaluator(error_);
    return evaluator.Run(syntax.Root(), tree_);
}

bool CConfigParser::ParseFile(const std::string& fileName, bool keep) {
    error_.clear();
    if (!keep) tree_.Release();
    std::string text;
    std::string why;
    if (!ReadWholeFile(ToNativePath(fileName), text, platform::kMaxTextFileBytes, &why)) {
        // A file that is there but cannot be taken says why.
        error_ = fileName + ": " + (why == "File too large" || why == "Not a regular file" ? why : "Cannot open file");
        return false;
    }
    // Text mode: "\r\n" pairs read as "\n".
    size_t out = 0;
    // Compacts in place, since out never passes i. The 4 bytes "a\r\nb" become 3, while a lone
    // "\r" stays.
    for (size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) text[out++] = text[i];
    }
    text.resize(out);
    // keep is true because the tree was already released above if the caller wanted that.
    return ParseText(text, true);
}

bool CConfigParser::ParseText(std::string_view text, const CConfigValue& meta, bool keep) {
    return ParseText(text, keep) && (meta.IsUndef() || CheckMeta(meta));
}

bool CConfigParser::ParseFile(const std::string& fileName, const CConfigValue& meta, bool keep) {
    return ParseFile(fileName, keep) && (meta.IsUndef() || CheckMeta(meta));
}

bool CConfigParser::CheckMeta(const CConfigValue& meta) {
    CConfigMeta checker;
    if (checker.Check(tree_, meta)) return true;
    error_ = checker.GetError();
    return false;
}
