#pragma once
// The tree of named filter groups the main window shows beside the server
// lists, read once at start-up from "default.cfg" (configuration language).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CConfigValue;

// One condition of a group.
struct CFilterTreeItem {
    int32_t kind = 0;       // index into kFilterKindCaptions
    std::string name;       // the property's name
    std::string value;      // the value to compare with
    int32_t operation = 0;  // index into kFilterOperationCaptions
};

// The words the filter editors show. The captions are the program's own
// texts as users have always seen them, misspellings included.
inline constexpr const char* kFilterKindCaptions[] = {"General Game Information", "Rules", "Players", "Other"};
struct CFilterOtherProperty {
    const char* name;
    int32_t number;
};
inline constexpr CFilterOtherProperty kFilterOtherProperties[] = {{"GameType", 0}, {"ModType", 4}, {"", 0}};
inline constexpr const char* kFilterOperationCaptions[] = {"Equal",   "Containe", "BeginWith", "EndWith",
                                                           "Smaller", "Bigger",   "Exist"};

class CFilterTreeNode {
public:
    CFilterTreeNode(std::string_view name, CFilterTreeNode* parent) : name_(name), parent_(parent) {}
    CFilterTreeNode(const CFilterTreeNode&) = delete;
    CFilterTreeNode& operator=(const CFilterTreeNode&) = delete;

    // Adds the groups of value["Groups"] below node, each with its
    // conditions and its own subgroups.
    static void Build(const CConfigValue& value, CFilterTreeNode& node);
    // Appends the conditions of value["Filter"] to node's items. A "Type" or
    // "Operation" word the file format does not know reads as general game
    // information or equal, with a note on the console trace.
    static void AddItems(const CConfigValue& value, CFilterTreeNode& node);

    const std::string& Name() const { return name_; }
    CFilterTreeNode* Parent() const { return parent_; }
    const std::vector<CFilterTreeItem>& Items() const { return items_; }
    const std::vector<std::unique_ptr<CFilterTreeNode>>& Children() const { return children_; }

private:
    std::string name_;
    std::vector<CFilterTreeItem> items_;
    std::vector<std::unique_ptr<CFilterTreeNode>> children_;
    CFilterTreeNode* parent_;
};

class CFilterTree {
public:
    static constexpr const char* kFileName = "default.cfg";

    CFilterTree() : root_("ROOT", nullptr) {}

    // Reads the file and adds its groups below the root, then dumps the tree
    // to the console trace. False, with the tree unchanged, when the file
    // cannot be read or does not parse.
    bool LoadFromText(const std::string& fileName);

    CFilterTreeNode& Root() { return root_; }
    const CFilterTreeNode& Root() const { return root_; }

private:
    CFilterTreeNode root_;
};

// The program's filter tree (start-up loads it; the main window shows it).
extern CFilterTree g_FilterTree;

// Writes the node and everything below it to the console trace, one line a
// node, indented by depth.
void DumpFilterTree(const CFilterTreeNode& node, int depth);
