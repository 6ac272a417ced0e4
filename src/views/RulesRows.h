#pragma once
// The rows of the rules view without widgets: the current server's first
// and then second rule list, the columns "#", "Key", "Value" and one per
// league rule set listed for the server's game and mod, the value check
// against each set, and the commands of the double click and the context
// menu. Rows are copies of the rules, rebuilt on every refill, so a rule
// list that changes meanwhile never leaves the rows pointing into it.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/events/Events.h"
#include "ui/list/ColorListData.h"
#include "ui/list/ColumnManager.h"
#include "views/RuleDescriptions.h"

class CServerController;
class IClipboard;
class IViewDialogs;

namespace core {
class IUserInterface;
}

// What the rows need of the widget that shows them.
class IRulesHost {
public:
    virtual ~IRulesHost() = default;
    virtual bool IsShown() const = 0;
};

enum RulesColumn : int { kRulesColumnNo = 1, kRulesColumnKey = 2, kRulesColumnValue = 3, kRulesColumnFirstFile = 4 };

// Commands of the context menu: what in the low byte, a parameter above.
enum RulesCommand : int {
    kRulesCopyKey = 1,
    kRulesCopyValue = 257,
    kRulesCopyBoth = 513,
    kRulesCopyAll = 769,
    kRulesCopyAllKeys = 1025,
    kRulesChangeValue = 2,
    kRulesLeague = 3,  // + 256 x (column id - 4)
};

// One item of the context menu, for the widget to build.
struct RulesMenuItem {
    enum Kind { kCommand, kSeparator, kPopupBegin, kPopupEnd } kind = kCommand;
    std::string text;
    int command = 0;
    bool enabled = true;
};

class RulesRows final : public CColorListDataMembers, public CEventListener {
public:
    struct Row {
        int index = 0;        // in the combined rule list
        bool second = false;  // from the second rule list
        std::string name;
        std::string value;
    };
    // Rules data older than this draws the list faded.
    static constexpr int64_t kOldMs = 30000;
    static constexpr uint8_t kOldIntensity = 50;
    static constexpr ColorRef kTolerantColor = 0x008080;
    static constexpr ColorRef kStrictColor = 0x0000FF;

    RulesRows(CServerController& controller, core::IUserInterface& ui, IClipboard& clipboard);
    ~RulesRows() override;

    // Must be set before Start; the host outlives the rows or is reset.
    void SetHost(IRulesHost* host) { host_ = host; }
    // The frame's dialogs; null: none open.
    void SetDialogs(IViewDialogs* dialogs) { dialogs_ = dialogs; }
    // The colour the second list's rows are darkened towards.
    void SetWindowTextColor(ColorRef color) { windowText_ = color; }
    CColumnManager& Columns() { return columns_; }
    // The league rule sets, before AddColumns.
    void SetDescriptions(std::vector<RuleDescriptionFile> files);
    const std::vector<RuleDescriptionFile>& Descriptions() const { return files_; }
    // The three columns and one per rule set (after the manager is attached).
    void AddColumns();
    // Listens to the controller's "Server" source and fills.
    void Start();

    // Unless forced, only while shown.
    void FillList(bool force);

    int RowCount() const { return int(order_.size()); }
    const Row* RowAt(int row) const;

    // The context menu of a row (-1: none) and what a chosen command does.
    std::vector<RulesMenuItem> BuildMenu(int row);
    void RunCommand(int command, int row);
    // The double click: the rule dialog, then the command to the server.
    void ChangeRule(int row);
    // Whether the rule of a row can be changed now.
    bool CanChangeRule(int row) const;
    std::string CopyText(int command, int row) const;

    // Values compare as whole numbers, then as decimals, else as texts.
    static bool ValuesMatch(std::string_view a, std::string_view b);
    // The listed state of a column id (CColumnManager::GetColumnState).
    int ColumnState(int id) const;

    // --- colour list getters ---
    std::string GetItemText(int item, int cell) const override;
    ColorRef GetCellTextColor(int item, int cell) const override;
    ColorRef GetItemBkColor(int item, ColorRef defaultColor) const override;

    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

private:
    class Manager final : public CColumnManager {
    public:
        explicit Manager(RulesRows& rows) : rows_(rows) {}
        int GetColumnState(int id) override { return rows_.ColumnState(id); }
        void OnColumnsChanged(int) override { rows_.FillList(false); }

    private:
        RulesRows& rows_;
    };

    int ColumnId(int cell) const;
    // The rule set's entry for a row; null when it does not mention it.
    const RuleDescription* Prescribed(const Row& row, int file) const;
    void SendRule(std::string_view name, std::string_view value);
    void ApplyLeague(int file);
    void SortRows();

    CServerController& controller_;
    core::IUserInterface& ui_;
    IClipboard& clipboard_;
    IRulesHost* host_ = nullptr;
    IViewDialogs* dialogs_ = nullptr;
    ColorRef windowText_ = 0x000000;
    Manager columns_{*this};
    std::vector<RuleDescriptionFile> files_;
    // Per rule set: lower-case name -> its first entry.
    std::vector<std::unordered_map<std::string, size_t>> fileIndex_;
    std::vector<Row> records_;
    std::vector<const Row*> order_;
};
