#pragma once
// The values and rules of the "Connecting" page and the execute-application
// dialog without Qt: what happens around joining a server, the programs run
// then, and the messengers' statuses kept by their plug-ins.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "launch/ExeAppList.h"

class IPluginList;
struct RunningProcess;

namespace options {

struct ConnectingValues {
    static constexpr unsigned kStrDefaultAwayText = 61204;
    enum : uint32_t { kExitToTray = 0, kExitQuit = 1, kExitRestart = 2, kExitNothing = 3 };
    uint32_t connectionExit = kExitToTray;
    bool changeICQMessage = false;
    bool icqMinimize = false;
    std::string icqMessage;
    bool cheatingDeathStart = false;
    std::string cheatingDeathDir;
    bool cheatingDeathVSMClose = false;
    CExeAppList programs;
    // The stored list was there but of a later version or damaged.
    bool programsRefused = false;

    // A stored program list that does not read gives an empty list.
    void Read();
    void Write() const;
    static std::string DefaultAwayText();
    // The away text and its Default button are enabled while it is changed.
    bool AwayTextEnabled() const { return changeICQMessage; }
    // The folder of the chosen anti-cheat program: path without
    // "/<fileName>" when it ends so, else path whole.
    static std::string CheatingDeathFolder(std::string_view path, std::string_view fileName);
};

// The check boxes of the execute-application dialog and their rule: K only
// while C and not W; W only while K is off.
struct ExeAppChecks {
    bool onConnect = true;  // C
    bool onReturn = false;  // R
    bool wait = false;      // W
    bool killOnReturn = false;
    bool killAllOnConnect = false;  // T
    bool killEnabled = true;
    bool waitEnabled = true;

    static ExeAppChecks FromFlags(uint8_t flags);
    uint8_t Flags() const;
    // Clears and disables what the rule forbids.
    void ApplyRule();
};

// The running programs offered as executables: absolute paths only, the
// first of those equal but for case, in the order found.
std::vector<std::string> RunningExecutables(const std::vector<RunningProcess>& processes);

// The messenger list: one row per active plug-in that reports a messenger,
// with the connect and return status chosen and not yet applied.
class MessengerRows {
public:
    struct Row {
        int pluginId = 0;
        std::string name;
        std::vector<std::string> statuses;  // at most 16
        int connect = 0;
        int ret = -1;  // -1: "-", the status is left as it is
    };
    // What the in-place editor offers for a cell and which item it selects.
    struct Choices {
        std::vector<std::string> items;
        int selected = -1;
    };
    static constexpr size_t kMaxStatuses = 16;
    static constexpr const char* kNoStatus = "-";

    // Drops every row and unapplied choice and asks the plug-ins again.
    void Build(IPluginList& plugins);
    const std::vector<Row>& Rows() const { return rows_; }
    // The status name a cell shows ("-" for no return status; empty for an
    // index the messenger does not name).
    std::string CellText(size_t row, bool returnColumn) const;
    Choices ChoicesFor(size_t row, bool returnColumn) const;
    // Takes the editor's selection; true when the row's choice changed.
    bool Choose(size_t row, bool returnColumn, int selection);
    // Each row in order: the connect status (0), then the return status (1).
    void Apply(IPluginList& plugins) const;

private:
    std::vector<Row> rows_;
};

}  // namespace options
