#pragma once
// Runs the statements of a syntax tree against a value tree.
#include <cstddef>
#include <string>
#include <vector>

#include "config/lang/ConfigSyntax.h"
#include "config/lang/ConfigValue.h"

// Elements and entries one text may make beyond what it spells out: vectors
// grown by indexing past their end, containers copied when a shared one is
// changed, the results of keys, values and set, and the values sort
// compares. Without a bound a
// few bytes could ask for gigabytes ("['v'][2000000000] = 1;", or copying a
// large hash again and again).
inline constexpr size_t kConfigMaxBuiltElements = size_t{1} << 20;
// Bytes of strings one text may copy into hash keys: a key, a copied hash
// and the result of keys or set each copy them, so a long string named in
// many short statements would otherwise cost its length every time.
inline constexpr size_t kConfigMaxBuiltBytes = size_t{1} << 24;

class ConfigEvaluator {
public:
    explicit ConfigEvaluator(std::string& error) : error_(error) {}

    // Runs a statement with block as the block it writes into. Blocks are
    // always the root of what they build (the parser's tree, or a value
    // built apart and then stored), so depths count from them. False with
    // error set.
    bool Run(const ConfigSyntaxNode& statement, CConfigValue& block);

private:
    bool Evaluate(const ConfigSyntaxNode& node, CConfigValue& result, const CConfigValue& context);
    bool EvaluateValue(const ConfigSyntaxNode& node, CConfigValue& out, const CConfigValue& context);
    bool Assign(const ConfigSyntaxNode& node, CConfigValue& block);
    bool ReadPath(const ConfigSyntaxNode& node, const CConfigValue& context, CConfigValue& out);
    bool ResolvePath(const ConfigSyntaxNode& node, CConfigValue& block, CConfigValue*& target, int& targetDepth);
    bool StepInto(const ConfigSyntaxNode& at, const CConfigValue& key, CConfigValue*& cur, int& depth);
    bool Call(const ConfigSyntaxNode& node, const CConfigValue& context, CConfigValue& out);
    bool Arithmetic(const ConfigSyntaxNode& node, const CConfigValue& context, CConfigValue& out);
    bool Store(const ConfigSyntaxNode& at, CConfigValue& target, int targetDepth, CConfigValue value);
    bool Fail(const ConfigSyntaxNode& at, const std::string& message);
    // Takes elements and key bytes from the budgets; false with an error
    // when one runs out.
    bool Charge(const ConfigSyntaxNode& at, size_t elements, size_t keyBytes = 0);
    // Charges the copy that changing cur will make when it is shared.
    bool ChargeUnshare(const ConfigSyntaxNode& at, const CConfigValue& cur);

    std::string& error_;
    size_t budgetLeft_ = kConfigMaxBuiltElements;
    size_t bytesLeft_ = kConfigMaxBuiltBytes;
    // The containers the paths being resolved have passed, outermost path first.
    std::vector<CConfigValue*> passed_;
};
