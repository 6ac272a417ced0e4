#pragma once
// The address bar's rules without Qt: what typed text means (an address, a
// server link or a "/find" search), the rows of its drop-down list, the
// current server it makes, the host-name lookup of a typed name, and the
// add and delete of the bar. The widgets (AddressBar.h) draw and forward.
//
// Rows hold the address of the entry they show, never a pointer into the
// list: a row is resolved through the current list whenever it is used, so
// a row whose server went gives nothing instead of a freed entry.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/events/Events.h"
#include "foundation/net/HostNameLookup.h"
#include "model/ServerEntry.h"

class CServerController;
class CServerList;

// Resolves the host name typed into the bar. At most one request runs: a
// new one or Cancel drops the one before.
class IAddressLookup {
public:
    using Done = std::function<void(const HostNameLookup::Result&)>;
    virtual ~IAddressLookup() = default;
    virtual void Lookup(const std::string& name, Done done) = 0;
    virtual void Cancel() = 0;
};

// The worker lookups of the program, for the purpose "addressbar".
class CAddressBarLookup final : public IAddressLookup {
public:
    explicit CAddressBarLookup(HostNameLookup& lookup) : lookup_(lookup) {}
    void Lookup(const std::string& name, Done done) override { lookup_.Lookup(kPurpose, name, std::move(done)); }
    void Cancel() override { lookup_.Cancel(kPurpose); }
    static constexpr const char* kPurpose = "addressbar";

private:
    HostNameLookup& lookup_;
};

// What the model needs of the bar's widgets.
class IAddressBarView {
public:
    virtual ~IAddressBarView() = default;
    virtual bool IsDroppedDown() const = 0;
    // Opens the list; the view calls OnDropDown before it shows the rows.
    virtual void DropDown() = 0;
    virtual void CloseUp() = 0;
    // The rows were rebuilt: new count, column widths measured again.
    virtual void RowsChanged() = 0;
    // The label colour and the add button follow the current server.
    virtual void ShowAddressState() = 0;
    // The edit field shows text; the caret and selection stay.
    virtual void ShowText(const std::string& text) = 0;
    // The current list changed (its rows may be rebuilt only when used).
    virtual void ListChanged() {}
};

class AddressBarModel final : public CEventListener {
public:
    static constexpr uint16_t kDefaultPort = 27015;
    static constexpr size_t kRecentRows = 5;
    static constexpr size_t kMinFindRows = 1000;
    // A typed query port below this is refused.
    static constexpr uint16_t kLowestQueryPort = 1024;
    static constexpr int kCmdFindName = 32877;
    static constexpr int kCmdFindPlayer = 32886;
    static constexpr int kCmdFindRule = 32887;

    enum Mode : int { kNormal = 0, kFindActive = 1, kFindRequested = 2 };
    // Settings\ServerListSortType; every key sorts descending.
    enum SortType : uint32_t { kUnsorted = 0, kByName, kByAddress, kByGameName, kByGameAddress };

    // What a typed text searches for.
    struct Search {
        bool find = false;  // the first word is "/find"
        std::vector<std::string> nameWords;
        std::string rule;
        std::string player;
    };
    static Search ParseSearch(std::string_view text);

    struct Row {
        CHostAddress address;
        uint16_t queryPort = 0;
        int32_t listRow = -1;  // where the entry stood at the rebuild
        std::string find1;     // matched rule or player name
        std::string find2;     // matched rule value
    };
    // The texts a row shows of its server, built when the row is drawn.
    struct Record {
        std::string players;
        int32_t playersColor = -1;  // 0x00BBGGRR; -1 the text colour
        std::string map;
        std::string name;
        std::string game;
        bool SameShown(const Record& o) const { return players == o.players && map == o.map && name == o.name; }
    };

    AddressBarModel(CServerController& controller, IAddressLookup& lookup, IAddressBarView& view);
    ~AddressBarModel() override;
    AddressBarModel(const AddressBarModel&) = delete;
    AddressBarModel& operator=(const AddressBarModel&) = delete;

    // Parses the empty text, listens to the controller and shows the
    // current server; the rows are built when first used.
    void Init();

    // --- typed text ---
    // The search and the mode of text; drops the list down for a search.
    void Parse(std::string_view text);
    // The user (or SetAddress) changed the text: parse and make a typed
    // address current. A host name waits for Commit: a half-typed name is
    // never looked up. A lookup's error shown for the text before is cleared.
    void EditChanged(std::string_view text);
    // The user is done with the text (Return, Add, the focus leaves, or
    // SetAddress): a typed host name is looked up now, and only a failure
    // of this lookup is reported in the status bar.
    void Commit();
    // The list opens: a requested search becomes active, anything else
    // normal; the rows are rebuilt.
    void OnDropDown();
    Mode GetMode() const { return mode_; }
    const Search& GetSearch() const { return search_; }
    const CServerURL& Typed() const { return typed_; }
    bool LookupPending() const { return lookupPending_; }

    // --- rows ---
    void Rebuild();
    // Rebuilt first when a list change came while they were not shown.
    const std::vector<Row>& Rows();
    int SeparatorRow() const { return separatorRow_; }
    // The entry of row in the current list; null when it is gone.
    const CServerEntry* EntryAt(int row);
    // The row's texts (built on first use).
    const Record& RecordAt(int row);
    static Record MakeRecord(const CServerEntry& entry);
    // The timer's refresh of rows [first, first + count): true when one of
    // them shows other players, map or name now.
    bool RefreshRows(int first, int count);

    int SelectedRow() const { return selected_; }
    void SetSelectedRow(int row);

    // --- the current server ---
    // A host text and an address other than unset and 0.
    static bool IsUsable(const CServerEntry& entry);
    bool CurrentUsable() const;
    // Shown while the current server is usable and not in the current list.
    bool AddButtonShown() const;
    // Adds the usable current server to the current list; a typed host name
    // is looked up first and its server added once found.
    void Add();

    // The selected row becomes current (none selected: the current server
    // is written back); gives the text the field shows.
    std::string TakeSelection();
    // The selection moves by delta within the rows, then is taken.
    std::string Step(int delta);
    // The field's text when the focus leaves it: the current server's,
    // unless it has no usable address.
    std::optional<std::string> FocusLost() const;
    // "/find ", "/find player:" or "/find rule:"; empty for other commands.
    static std::string FindCommandText(int command);
    // The row after the selected one (wrapping) whose name starts with the
    // letter, skipping what is not an ASCII letter; -1 none.
    int TypeAhead(char letter);
    // Asks to delete the selected row's server from the current list; false
    // when no row is selected.
    bool DeleteSelected();

    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

private:
    void Apply();
    void LookupAnswered(const HostNameLookup::Result& result);
    void ShowCurrentServer();
    void RebuildNormal(const CServerList& list, uint32_t sortType);
    void RebuildFind(const CServerList& list, uint32_t sortType);
    const CServerEntry* Resolve(const CServerList& list, const Row& row) const;
    // Whether every row after matches only rows before.
    static bool Narrows(const Search& before, const Search& after);
    void NarrowFind(const CServerList& list);

    CServerController& controller_;
    IAddressLookup& lookup_;
    IAddressBarView& view_;
    CServerURL typed_;
    Search search_;
    Mode mode_ = kNormal;
    std::vector<Row> rows_;
    std::vector<std::optional<Record>> records_;
    int separatorRow_ = -1;
    int selected_ = -1;
    bool stale_ = false;
    // What the rows were built for; a search's rows that hold every match
    // (not capped, list unchanged) may be narrowed within kNarrowMs.
    static constexpr int64_t kNarrowMs = 1000;
    struct BuiltFor {
        Search search;
        uint32_t sortType = 0;
        const CServerList* list = nullptr;
        int64_t at = 0;
    } builtFor_;
    bool narrowable_ = false;
    bool lookupPending_ = false;
    bool addWhenFound_ = false;
    // The status bar shows a failed lookup of the bar's text.
    bool lookupErrorShown_ = false;
    // Answers of a lookup made before the latest edit are dropped.
    uint64_t lookupTicket_ = 0;
    std::shared_ptr<AddressBarModel*> self_ = std::make_shared<AddressBarModel*>(this);
};
