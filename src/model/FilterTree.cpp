/*
 * Turns a parsed configuration file into the tree of filter groups. LoadFromText parses first and
 * touches the root only on success; Build then recurses through nested "Groups" and has AddItems
 * read each new group's conditions, whose words LookUp turns into numbers. A load appends to what
 * the root already holds.
 */
#include "model/FilterTree.h"

#include "config/lang/ConfigParser.h"
#include "config/lang/ConfigValue.h"
#include "foundation/events/DebugLog.h"

CFilterTree g_FilterTree;

namespace {

struct Word {
    std::string_view word;
    int32_t number;
};

// The words of "default.cfg"; the file knows fewer operations than the
// editors show.
constexpr Word kTypeWords[] = {{"gameinfo", 0}, {"rules", 1}, {"players", 2}, {"other", 3}};
// The numbers are positions in kFilterOperationCaptions, hence the gap: "smaller" is 4 because the
// captions 1 to 3 have no word here.
constexpr Word kOperationWords[] = {{"equal", 0}, {"smaller", 4}, {"bigger", 5}, {"exist", 6}};

// The first row doubles as the fallback, so row order matters: an unknown type gives 0, the number
// of "gameinfo".
template <size_t N>
int32_t LookUp(const Word (&words)[N], const std::string& text, const char* what) {
    for (const Word& w : words)
        if (w.word == text) return w.number;
    ConsoleTrace("Unknown filter %s '%s', taken as '%s'\n", what, text.c_str(), std::string(words[0].word).c_str());
    return words[0].number;
}

}  // namespace

void CFilterTreeNode::Build(const CConfigValue& value, CFilterTreeNode& node) {
    // Only a vector holds groups (or conditions); any other value holds none.
    for (const CConfigValue& g : value.GetEntry("Groups").GetVector()) {
        std::string name = g.GetEntry("Name").GetString();
        ConsoleTrace("Name: %s\n", name.c_str());
        // Children sit behind unique_ptr, so their addresses, which the level below keeps as
        // parent pointers, survive growth of the vector.
        auto& child = node.children_.emplace_back(std::make_unique<CFilterTreeNode>(name, &node));
        AddItems(g, *child);
        Build(g, *child);
    }
}

void CFilterTreeNode::AddItems(const CConfigValue& value, CFilterTreeNode& node) {
    for (const CConfigValue& c : value.GetEntry("Filter").GetVector()) {
        std::string type = c.GetEntry("Type").GetString();
        ConsoleTrace("Name: %s\n", type.c_str());
        CFilterTreeItem& item = node.items_.emplace_back();
        item.kind = LookUp(kTypeWords, type, "type");
        item.name = c.GetEntry("Name").GetString();
        item.value = c.GetEntry("Value").GetString();
        item.operation = LookUp(kOperationWords, c.GetEntry("Operation").GetString(), "operation");
    }
}

bool CFilterTree::LoadFromText(const std::string& fileName) {
    CConfigParser parser;
    if (!parser.ParseFile(fileName)) return false;
    CFilterTreeNode::Build(parser.GetTree(), root_);
    DumpFilterTree(root_, 0);
    return true;
}

void DumpFilterTree(const CFilterTreeNode& node, int depth) {
    ConsoleTrace("%*s+ FilterGroup: %s %d\n", depth, "", node.Name().c_str(), depth);
    for (const auto& child : node.Children()) DumpFilterTree(*child, depth + 1);
}
