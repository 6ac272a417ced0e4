#pragma once
// Syntax tree of the configuration language, built from the tokens by an
// operator-precedence parser.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "config/lang/ConfigScanner.h"

enum class ConfigSyntaxKind : uint8_t {
    Empty,
    String,
    Number,
    Word,
    Juxtaposition,  // two operands written one after the other: f(...), [a][b]
    List,           // ,
    StatementList,  // ;
    Assignment,     // =
    Addition,
    Subtraction,
    Multiplication,
    Division,
    Remainder,
    UnaryPlus,
    UnaryMinus,
    Brackets,
    Braces,
    Parentheses,
};

enum class ConfigSyntaxFamily : uint8_t { None, Leaf, Binary, Prefix, Bracket };

struct ConfigSyntaxInfo {
    const char* name;  // as messages name the kind
    int precedence;
    ConfigSyntaxFamily family;
    bool arithmetic;
};

const ConfigSyntaxInfo& GetConfigSyntaxInfo(ConfigSyntaxKind kind);

struct ConfigSyntaxNode {
    int32_t line = 1;
    int32_t column = 1;
    ConfigSyntaxKind kind = ConfigSyntaxKind::Empty;
    ConfigSyntaxNode* parent = nullptr;
    std::vector<ConfigSyntaxNode*> children;
    std::string_view text;  // into the token it came from
    int32_t value = 0;

    bool IsEmpty() const { return kind == ConfigSyntaxKind::Empty; }
};

// Deepest syntax tree the parser accepts; the evaluator recurses along it.
inline constexpr int kConfigMaxSyntaxDepth = 512;

// Where a text ends (the line and column after its last byte): a bracket
// still open there is reported at it.
struct ConfigTextEnd {
    int32_t line = 1;
    int32_t column = 1;

    static ConfigTextEnd Of(std::string_view text);
};

// Owns every node of one parse; the tokens must outlive it.
class ConfigSyntaxTree {
public:
    // False with error set to a "Syntax Error" message; a bracket left open
    // gives "Syntax Error (<end>): Unexpected end of text".
    bool Build(const std::vector<ConfigToken>& tokens, std::string& error, const ConfigTextEnd& end = {});
    const ConfigSyntaxNode& Root() const { return *root_; }

private:
    ConfigSyntaxNode* NewNode(ConfigSyntaxNode* parent, const ConfigToken* at);
    ConfigSyntaxNode* InsertBinary(ConfigSyntaxNode* current, ConfigSyntaxKind kind, const ConfigToken& token);
    bool CheckDepth(std::string& error) const;

    std::deque<ConfigSyntaxNode> nodes_;
    ConfigSyntaxNode* root_ = nullptr;
};
