/*
 * Builds a syntax tree from a flat token list in one left-to-right pass, taking precedences from a
 * table. Build keeps one current node, and while that node is Empty an operand is still expected.
 * Leaves fill it, prefix operators and opening brackets fill it and move on to a new Empty child,
 * and binary operators climb from it in InsertBinary to find their place. After the last token,
 * open brackets are rejected and CheckDepth limits the nesting.
 */
#include "config/lang/ConfigSyntax.h"

#include <utility>

namespace {

using Kind = ConfigSyntaxKind;
using Family = ConfigSyntaxFamily;

// Indexed by ConfigSyntaxKind. Brackets have precedence 0, so no operator
// climbs out of them; juxtaposition binds tightest.
constexpr ConfigSyntaxInfo kSyntaxInfo[] = {
    {"Empty", 0, Family::None, false},     {"String", 0, Family::Leaf, false},
    {"Number", 0, Family::Leaf, false},    {"Undef", 0, Family::Leaf, false},
    {"None", 255, Family::Binary, false},  {",", 4, Family::Binary, false},
    {";", 2, Family::Binary, false},       {"=", 3, Family::Binary, false},
    {"+", 5, Family::Binary, true},        {"-", 5, Family::Binary, true},
    {"*", 6, Family::Binary, true},        {"/", 6, Family::Binary, true},
    {"%", 6, Family::Binary, true},        {"+", 5, Family::Prefix, true},
    {"-", 6, Family::Prefix, true},        {"[]", 0, Family::Bracket, false},
    {"{}", 0, Family::Bracket, false},     {"()", 0, Family::Bracket, false},
};

int Precedence(Kind kind) { return kSyntaxInfo[static_cast<int>(kind)].precedence; }
Family FamilyOf(Kind kind) { return kSyntaxInfo[static_cast<int>(kind)].family; }

// Syntax kind of a token; "+" and "-" are prefix operators exactly when no
// left operand is pending.
Kind SyntaxKindOf(ConfigTokenKind token, bool currentEmpty) {
    switch (token) {
    case ConfigTokenKind::String: return Kind::String;
    case ConfigTokenKind::Number: return Kind::Number;
    case ConfigTokenKind::Word: return Kind::Word;
    case ConfigTokenKind::Assign: return Kind::Assignment;
    case ConfigTokenKind::Comma: return Kind::List;
    case ConfigTokenKind::Semicolon: return Kind::StatementList;
    case ConfigTokenKind::Plus: return currentEmpty ? Kind::UnaryPlus : Kind::Addition;
    case ConfigTokenKind::Minus: return currentEmpty ? Kind::UnaryMinus : Kind::Subtraction;
    case ConfigTokenKind::Star: return Kind::Multiplication;
    case ConfigTokenKind::Slash: return Kind::Division;
    case ConfigTokenKind::Percent: return Kind::Remainder;
    // Both halves of a pair share one kind, so Build can match a closing token to its opening node
    // by comparing kinds; IsClosing tells the halves apart.
    case ConfigTokenKind::OpenBrace:
    case ConfigTokenKind::CloseBrace: return Kind::Braces;
    case ConfigTokenKind::OpenBracket:
    case ConfigTokenKind::CloseBracket: return Kind::Brackets;
    case ConfigTokenKind::OpenParen:
    case ConfigTokenKind::CloseParen: return Kind::Parentheses;
    }
    return Kind::Empty;
}

bool IsClosing(ConfigTokenKind token) {
    return token == ConfigTokenKind::CloseBrace || token == ConfigTokenKind::CloseBracket ||
           token == ConfigTokenKind::CloseParen;
}

}  // namespace

const ConfigSyntaxInfo& GetConfigSyntaxInfo(ConfigSyntaxKind kind) { return kSyntaxInfo[static_cast<int>(kind)]; }

ConfigSyntaxNode* ConfigSyntaxTree::NewNode(ConfigSyntaxNode* parent, const ConfigToken* at) {
    // A deque leaves its elements in place when it grows at the end, so the raw parent and child
    // pointers stay valid during the parse.
    ConfigSyntaxNode& node = nodes_.emplace_back();
    node.parent = parent;
    // An operand still missing is reported where the token that asked for it stands.
    if (at) {
        node.line = at->line;
        node.column = at->column;
    }
    return &node;
}

// The parser always works on the right edge of the tree: the current node
// and each of its ancestors is the last child of its parent.
ConfigSyntaxNode* ConfigSyntaxTree::InsertBinary(ConfigSyntaxNode* current, ConfigSyntaxKind kind,
                                                 const ConfigToken& token) {
    // An operator without a left operand, as in a + * b, yields null, which Build turns into a
    // syntax error.
    if (current->IsEmpty()) return nullptr;
    const int precedence = Precedence(kind);
    while (current->parent && Precedence(current->parent->kind) > precedence) current = current->parent;
    // The parent now binds no tighter than the new operator. In a+b*c the climb stays at b, so *
    // takes b out of the sum; in a*b+c it reaches the product, which becomes the first operand of
    // +.
    ConfigSyntaxNode* op = current->parent;
    if (!op || op->kind != kind) {
        // Different operators of one precedence group from the left.
        if (op && Precedence(op->kind) == precedence) current = op;
        // The new node takes current's place under its parent, so that parent is read before
        // current is redirected below. In a-b+c current is the whole difference here, giving
        // (a-b)+c.
        op = NewNode(current->parent, &token);
        op->kind = kind;
        if (current->parent) {
            current->parent->children.back() = op;
        } else {
            root_ = op;
        }
        current->parent = op;
        op->children.push_back(current);
    }
    // A chain of one operator is one node with many children.
    ConfigSyntaxNode* operand = NewNode(op, &token);
    // If no token fills this operand it stays in the tree, so "a;" gets an Empty second statement.
    op->children.push_back(operand);
    return operand;
}

ConfigTextEnd ConfigTextEnd::Of(std::string_view text) {
    ConfigTextEnd end;
    size_t lineStart = 0;
    for (size_t pos = text.find('\n'); pos != std::string_view::npos; pos = text.find('\n', pos + 1)) {
        ++end.line;
        lineStart = pos + 1;
    }
    end.column = static_cast<int32_t>(text.size() - lineStart + 1);
    return end;
}

bool ConfigSyntaxTree::Build(const std::vector<ConfigToken>& tokens, std::string& error, const ConfigTextEnd& end) {
    nodes_.clear();
    root_ = NewNode(nullptr, nullptr);
    ConfigSyntaxNode* current = root_;
    auto syntaxError = [&](const ConfigToken& at) {
        error = ConfigErrorText("Syntax Error", at.line, at.column, "");
        return false;
    };

    for (const ConfigToken& token : tokens) {
        const Kind kind = SyntaxKindOf(token.kind, current->IsEmpty());
        const Family family = FamilyOf(kind);
        if (family == Family::Binary) {
            current = InsertBinary(current, kind, token);
            if (!current) return syntaxError(token);
            continue;
        }
        if (family == Family::Bracket && IsClosing(token.kind)) {
            // The search starts above current, because a bracket that is itself current has
            // already been closed. In (a+b) it climbs from b past the sum to the parentheses.
            ConfigSyntaxNode* open = current->parent;
            while (open && FamilyOf(open->kind) != Family::Bracket) open = open->parent;
            if (!open || open->kind != kind) return syntaxError(token);
            // The closed bracket counts as a finished operand, so a following minus subtracts and
            // a following bracket is juxtaposed.
            current = open;
            continue;
        }
        // In f(x) the opening bracket finds f still current, so both become operands of one
        // Juxtaposition node.
        if (!current->IsEmpty()) current = InsertBinary(current, Kind::Juxtaposition, token);
        current->line = token.line;
        current->column = token.column;
        current->kind = kind;
        if (family == Family::Leaf) {
            current->text = token.text;
            current->value = token.value;
        } else {
            // Opening bracket or prefix operator: its operand comes next.
            ConfigSyntaxNode* operand = NewNode(current, &token);
            current->children.push_back(operand);
            current = operand;
        }
    }
    // A text cut short (a file truncated on disk, say) must not load as if
    // it were whole.
    for (const ConfigSyntaxNode* open = current->parent; open; open = open->parent) {
        if (FamilyOf(open->kind) == Family::Bracket) {
            error = ConfigErrorText("Syntax Error", end.line, end.column, "Unexpected end of text");
            return false;
        }
    }
    return CheckDepth(error);
}

// Keeps its own stack because the tree may be far deeper than the limit being checked. The root is
// level 1, so 511 nested brackets around a number pass and 512 do not. A chain a+b+c adds one
// level, but a-b+c-d adds one at each change of operator.
bool ConfigSyntaxTree::CheckDepth(std::string& error) const {
    std::vector<std::pair<const ConfigSyntaxNode*, int>> pending{{root_, 1}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (depth > kConfigMaxSyntaxDepth) {
            error = ConfigErrorText("Syntax Error", node->line, node->column, "Nesting too deep");
            return false;
        }
        for (const ConfigSyntaxNode* child : node->children) pending.emplace_back(child, depth + 1);
    }
    return true;
}
