#pragma once
// The rules of the RCON section's "Metamod Plugins" page without widgets:
// the plug-in table of the current server with the columns the plug-in
// manager's own answer defines (or one centred row asking for Update), the
// file a typed plug-in name loads, the load history, the "meta" commands of
// the buttons and the context menu, and an error box for a failed answer to
// one of this program's "meta" commands.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/lang/ConfigValue.h"
#include "foundation/events/Events.h"
#include "foundation/text/StringEx.h"
#include "ui/list/ColorListData.h"
#include "views/RconPageServices.h"

struct MetaModForm {
    bool enabled = false;     // the list, Load, Refresh and Update
    std::string loadText;     // the load box's text
    std::string loadPath = "x";
    StringList history;       // the load box's items, newest first
};

class MetaModPresenter final : public CColorListDataMembers, public CEventListener {
public:
    static constexpr const char* kViewSection = "View";
    static constexpr const char* kHistoryValue = "RconConsoleMetaModLoadHistory";
    static constexpr uint32_t kPauseMs = 250;
    static constexpr const char* kPlaceholder = "Hit Update to get the list of metamod plugins";
    // Context menu commands besides the copies.
    enum : int {
        kCommandUnload = 2,
        kCommandForceUnload = 3,
        kCommandReload = 4,
        kCommandPause = 5,
        kCommandUnpause = 6,
        kCommandRetry = 7,
        kCommandClear = 8,
    };

    explicit MetaModPresenter(RconPageServices services);
    ~MetaModPresenter() override;

    // Makes the first columns, loads the history, listens and refreshes.
    void Start();
    const MetaModForm& Form() const { return form_; }
    // The width of each column (pixels), by index.
    const std::vector<int>& ColumnWidths() const { return widths_; }
    // Counts the times the columns were made anew.
    int ColumnsVersion() const { return columnsVersion_; }
    // The one row asking for Update is shown.
    bool ShowsPlaceholder() const { return placeholder_; }
    void SetFormChanged(std::function<void()> changed) { formChanged_ = std::move(changed); }

    // The file that text loads: empty for an empty text, a text with a
    // folder separator as it stands, else the plug-in's place by its name.
    static std::string LoadPath(std::string_view text);

    // --- what the user does ---
    void OnActivateView(bool active);
    void LoadTextEdited(std::string_view text);
    void Update();
    void RefreshPlugins();
    void Load();
    // The context menu of a click on row (-1: none) and its commands for
    // the selected rows (ascending).
    std::vector<ServerListMenuItem> BuildMenu(int row) const;
    void RunMenu(int command, int row, const std::vector<int>& selectedRows);

    // CColorListDataMembers
    std::string GetItemText(int item, int cell) const override;
    uint8_t GetCellSpan(int item, int cell) const override;

    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

private:
    void Refresh();
    void Changed();
    int AppendColumn(std::string_view title, int format, int width);
    void DropColumnsAfterFirst();
    // Whether the current server's add-ons hold name.
    bool HasAddOn(const char* name) const;
    bool HasMetaMod() const { return HasAddOn("MM") || HasAddOn("MM:S"); }

    RconPageServices services_;
    CTimedCommandSequence sequence_;
    MetaModForm form_;
    std::vector<int> widths_;
    std::vector<std::string> columnNames_;  // the table's key of each column after "#"
    CConfigValue rows_;
    bool placeholder_ = false;
    int columnsVersion_ = 0;
    // When the plug-in table the list shows was received; a newer one refreshes.
    CTimeMs shownPlugins_;
    std::function<void()> formChanged_;
};
