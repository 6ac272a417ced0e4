#include "config/lang/ConfigEvaluator.h"

#include <climits>
#include <span>
#include <string_view>
#include <vector>

namespace {

using Kind = ConfigSyntaxKind;

// The operand kind names of operator messages.
const char* OperandName(const CConfigValue& v) {
    if (v.IsInt()) return "Number";
    if (v.IsString()) return "String";
    if (v.IsUndef()) return "Undef";
    return "Empty";
}

// The steps of a path node: the node itself (one Brackets node), or the
// children of a juxtaposition.
std::span<const ConfigSyntaxNode* const> PathSteps(const ConfigSyntaxNode* const& node) {
    if (node->kind == Kind::Juxtaposition) return node->children;
    return {&node, 1};
}

// The bytes of a hash's keys, which copying the hash copies.
size_t KeyBytes(const CConfigValue& v) {
    size_t bytes = 0;
    for (const ConfigHashEntry& e : v.Entries()) bytes += e.key.size();
    return bytes;
}

// The values in v and below it, counted until the count passes limit.
size_t CountValues(const CConfigValue& v, size_t limit) {
    size_t count = 1;
    for (const CConfigValue& e : v.GetVector()) {
        if (count > limit) return count;
        count += CountValues(e, limit - count);
    }
    for (const ConfigHashEntry& e : v.Entries()) {
        if (count > limit) return count;
        count += CountValues(e.value, limit - count);
    }
    return count;
}

}  // namespace

bool ConfigEvaluator::Fail(const ConfigSyntaxNode& at, const std::string& message) {
    error_ = ConfigErrorText("Syntax Error", at.line, at.column, message);
    return false;
}

bool ConfigEvaluator::Charge(const ConfigSyntaxNode& at, size_t elements, size_t keyBytes) {
    if (elements > budgetLeft_ || keyBytes > bytesLeft_) return Fail(at, "Text builds too much data");
    budgetLeft_ -= elements;
    bytesLeft_ -= keyBytes;
    return true;
}

bool ConfigEvaluator::ChargeUnshare(const ConfigSyntaxNode& at, const CConfigValue& cur) {
    return !cur.IsShared() || Charge(at, cur.GetSize() + 1, KeyBytes(cur));
}

bool ConfigEvaluator::Run(const ConfigSyntaxNode& statement, CConfigValue& block) {
    switch (statement.kind) {
    case Kind::StatementList: {
        if (!statement.children.back()->IsEmpty()) return Fail(statement, "Missing ;");
        for (size_t i = 0; i + 1 < statement.children.size(); ++i) {
            if (!Run(*statement.children[i], block)) return false;
        }
        return true;
    }
    case Kind::Assignment: return Assign(statement, block);
    case Kind::Empty: return true;
    default: return Evaluate(statement, block, block);
    }
}

bool ConfigEvaluator::Assign(const ConfigSyntaxNode& node, CConfigValue& block) {
    CConfigValue value;
    if (!EvaluateValue(*node.children.back(), value, block)) return false;
    const int height = value.GetNestingDepth();
    // Right to left; each target receives a handle to the same value.
    for (size_t i = node.children.size() - 1; i-- > 0;) {
        CConfigValue* target = nullptr;
        int depth = 0;
        if (!ResolvePath(*node.children[i], block, target, depth)) return false;
        if (depth + height > kConfigMaxDepth) return Fail(*node.children[i], "Nesting too deep");
        *target = value;
    }
    return true;
}

bool ConfigEvaluator::Store(const ConfigSyntaxNode& at, CConfigValue& target, int targetDepth, CConfigValue value) {
    if (targetDepth + value.GetNestingDepth() > kConfigMaxDepth) return Fail(at, "Nesting too deep");
    target = std::move(value);
    return true;
}

bool ConfigEvaluator::EvaluateValue(const ConfigSyntaxNode& node, CConfigValue& out, const CConfigValue& context) {
    out.Release();
    return Evaluate(node, out, context);
}

// result may be the context itself (a statement writes into its block), so
// context is read before result is written.
bool ConfigEvaluator::Evaluate(const ConfigSyntaxNode& node, CConfigValue& result, const CConfigValue& context) {
    CConfigValue value;
    switch (node.kind) {
    case Kind::String: return Store(node, result, 0, CConfigValue::FromString(node.text));
    case Kind::Number: return Store(node, result, 0, CConfigValue(node.value));
    case Kind::Word:
        if (node.text == "undef") return Store(node, result, 0, CConfigValue());
        if (node.text == "false") return Store(node, result, 0, CConfigValue(0));
        if (node.text == "true") return Store(node, result, 0, CConfigValue(1));
        return Fail(node, "Found keyword '" + std::string(node.text) + "' when expecting RValue");
    case Kind::List:
        // Writes into the elements from index 0 on; later ones stay.
        for (size_t i = 0; i < node.children.size(); ++i) {
            if (!EvaluateValue(*node.children[i], value, context)) return false;
            if (!ChargeUnshare(node, result)) return false;
            if (!Store(*node.children[i], result.ElementAt(i), 1, std::move(value))) return false;
        }
        return true;
    case Kind::Parentheses:
        if (node.children[0]->IsEmpty()) return Fail(node, "Expecting R-Value");
        return Evaluate(*node.children[0], result, context);
    case Kind::Braces: return Run(*node.children[0], result);
    case Kind::Brackets:
        if (!ReadPath(node, context, value)) return false;
        return Store(node, result, 0, std::move(value));
    case Kind::Juxtaposition:
        if (node.children[0]->kind == Kind::Brackets) {
            if (!ReadPath(node, context, value)) return false;
        } else if (node.children[0]->kind == Kind::Word) {
            if (!Call(node, context, value)) return false;
        } else {
            return Fail(node, "Expecting R-Value");
        }
        return Store(node, result, 0, std::move(value));
    default:
        if (!GetConfigSyntaxInfo(node.kind).arithmetic) return Fail(node, "Expecting R-Value");
        if (!Arithmetic(node, context, value)) return false;
        return Store(node, result, 0, std::move(value));
    }
}

// Reading never changes the context: the walk only looks, and a step to
// something absent (or an appended element) reads as undef.
bool ConfigEvaluator::ReadPath(const ConfigSyntaxNode& node, const CConfigValue& context, CConfigValue& out) {
    const ConfigSyntaxNode* self = &node;
    const CConfigValue* cur = &context;
    for (const ConfigSyntaxNode* step : PathSteps(self)) {
        if (step->kind != Kind::Brackets) return Fail(*step, "Expecting L-Value");
        const ConfigSyntaxNode& content = *step->children[0];
        if (content.IsEmpty()) {
            cur = &ConfigUndef();
            continue;
        }
        CConfigValue key;
        if (!EvaluateValue(content, key, context)) return false;
        cur = &cur->GetByPath(key);
    }
    out = *cur;
    return true;
}

bool ConfigEvaluator::ResolvePath(const ConfigSyntaxNode& node, CConfigValue& block, CConfigValue*& target,
                                  int& targetDepth) {
    // A key may read the tree, and measuring what it read caches nesting
    // depths in containers already passed, while the later steps change what
    // lies below them. Those caches are forgotten once the walk ends, however
    // it ends. Keys evaluated meanwhile may resolve paths of their own.
    struct Forget {
        std::vector<CConfigValue*>& passed;
        const size_t start = passed.size();
        ~Forget() {
            for (size_t i = start; i < passed.size(); ++i) passed[i]->ForgetNestingDepth();
            passed.resize(start);
        }
    } forget{passed_};

    const ConfigSyntaxNode* self = &node;
    CConfigValue* cur = &block;
    int depth = 0;
    for (const ConfigSyntaxNode* step : PathSteps(self)) {
        if (step->kind != Kind::Brackets) return Fail(*step, "Expecting L-Value");
        const ConfigSyntaxNode& content = *step->children[0];
        CConfigValue key;
        if (content.IsEmpty()) {
            // [] appends: the index is the current size, of whatever kind.
            key = CConfigValue(static_cast<int32_t>(std::min<size_t>(cur->GetSize(), INT32_MAX)));
        } else if (!EvaluateValue(content, key, block)) {
            return false;
        }
        if (!StepInto(*step, key, cur, depth)) return false;
    }
    target = cur;
    targetDepth = depth;
    return true;
}

bool ConfigEvaluator::StepInto(const ConfigSyntaxNode& at, const CConfigValue& key, CConfigValue*& cur, int& depth) {
    // Refused before the step makes anything, so that a failed path leaves
    // no entry deeper than the limit behind.
    const bool full = depth >= kConfigMaxDepth;
    switch (key.GetKind()) {
    case ConfigKind::Int: {
        const int32_t index = key.GetInt();
        const size_t have = cur->IsVector() ? cur->GetSize() : 0;
        const size_t added =
            index >= 0 && static_cast<size_t>(index) >= have ? static_cast<size_t>(index) + 1 - have : 0;
        if (index < 0 || added > budgetLeft_) return Fail(at, "Index " + std::to_string(index) + " out of range");
        if (!Charge(at, added) || !ChargeUnshare(at, *cur)) return false;
        if (full) return Fail(at, "Nesting too deep");
        passed_.push_back(cur);
        cur = &cur->ElementAt(static_cast<size_t>(index));
        ++depth;
        break;
    }
    case ConfigKind::String: {
        const std::string_view name = key.StringView();
        if (!ChargeUnshare(at, *cur) || (!cur->HasKey(name) && !Charge(at, 0, name.size()))) return false;
        if (full) return Fail(at, "Nesting too deep");
        passed_.push_back(cur);
        cur = &cur->EntryAt(name);
        ++depth;
        break;
    }
    case ConfigKind::Vector:
        for (const CConfigValue& step : key.GetVector()) {
            if (!StepInto(at, step, cur, depth)) return false;
        }
        break;
    default: break;  // undef, float and hash keys stay where they are
    }
    return true;
}

bool ConfigEvaluator::Call(const ConfigSyntaxNode& node, const CConfigValue& context, CConfigValue& out) {
    if (node.children.size() != 2) return Fail(node, "Invalid function format");
    const ConfigSyntaxNode& word = *node.children[0];
    const ConfigSyntaxNode& params = *node.children[1];
    if (params.kind != Kind::Parentheses) return Fail(params, "Expecting function parameter list");

    CConfigValue args;
    if (params.children[0]->IsEmpty()) {
        args.Clear();
    } else {
        if (!EvaluateValue(*params.children[0], args, context)) return false;
        // A vector is the argument list itself; anything else is one argument.
        if (!args.IsVector()) {
            CConfigValue one;
            one.Append(args);
            args = std::move(one);
        }
    }

    // keys and values look into their one argument, or else into the list.
    const CConfigValue& source = args.GetSize() == 1 ? args.GetElement(0) : args;
    const std::string_view name = word.text;
    if (name == "vector") {
        out = args;
    } else if (name == "set") {
        size_t keyBytes = 0;
        for (const CConfigValue& arg : args.GetVector()) keyBytes += arg.StringView().size();
        if (!Charge(node, args.GetSize(), keyBytes)) return false;
        for (const CConfigValue& arg : args.GetVector()) {
            if (arg.IsString()) out.EntryAt(arg.StringView()).SetInt(1);
        }
    } else if (name == "sort") {
        // Sorting compares its elements whole, so it pays for every value in
        // them (more than the copy of a shared list costs): sorting large
        // hashes again and again would otherwise take hours.
        if (!Charge(node, CountValues(args, budgetLeft_))) return false;
        out = std::move(args);
        out.Sort();
    } else if (name == "keys") {
        if (!Charge(node, source.GetSize(), KeyBytes(source))) return false;
        out = source.GetKeys(true);
    } else if (name == "values") {
        if (!source.IsVector() && !Charge(node, source.GetSize() + 1)) return false;
        out = source.GetValues();
    } else {
        return Fail(word, "Unknown function '" + std::string(name) + "'");
    }
    return true;
}

// Integer arithmetic wraps at 32 bits like the machine's; a zero divisor is
// refused instead of trapping.
bool ConfigEvaluator::Arithmetic(const ConfigSyntaxNode& node, const CConfigValue& context, CConfigValue& out) {
    const std::string name = GetConfigSyntaxInfo(node.kind).name;
    CConfigValue acc;
    if (!EvaluateValue(*node.children[0], acc, context)) return false;

    if (node.kind == Kind::UnaryPlus || node.kind == Kind::UnaryMinus) {
        if (!acc.IsInt()) return Fail(node, "No function found for " + name + " " + OperandName(acc));
        const uint32_t v = static_cast<uint32_t>(acc.GetInt());
        out = CConfigValue(static_cast<int32_t>(node.kind == Kind::UnaryMinus ? 0u - v : v));
        return true;
    }

    for (size_t i = 1; i < node.children.size(); ++i) {
        CConfigValue rhs;
        if (!EvaluateValue(*node.children[i], rhs, context)) return false;
        if (!acc.IsInt() || !rhs.IsInt()) {
            return Fail(node, "No function found for '" + std::string(OperandName(acc)) + " " + name + " " +
                                  OperandName(rhs) + "'");
        }
        const int32_t x = acc.GetInt(), y = rhs.GetInt();
        const uint32_t a = static_cast<uint32_t>(x), b = static_cast<uint32_t>(y);
        uint32_t r = 0;
        switch (node.kind) {
        case Kind::Addition: r = a + b; break;
        case Kind::Subtraction: r = a - b; break;
        case Kind::Multiplication: r = a * b; break;
        case Kind::Division:
        case Kind::Remainder:
            if (y == 0) return Fail(node, "Division by zero");
            if (y == -1) {
                r = node.kind == Kind::Division ? 0u - a : 0u;  // INT_MIN / -1 wraps to INT_MIN
            } else {
                r = static_cast<uint32_t>(node.kind == Kind::Division ? x / y : x % y);
            }
            break;
        default: break;
        }
        acc = CConfigValue(static_cast<int32_t>(r));
    }
    out = std::move(acc);
    return true;
}
