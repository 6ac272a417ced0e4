#pragma once
// The rules of the RCON section's "Change Level" page without widgets: the
// current server's map list as items sorted by the text they show (the
// listed text, or the map's name with short names on), which controls the
// game's generic commands allow, and the commands that list the maps,
// change the level (after the user confirmed it) or start an AdminMod vote.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/events/Events.h"
#include "views/RconPageServices.h"

struct MapListForm {
    bool updateEnabled = false;  // also Short Names
    bool changeEnabled = false;
    bool kickAllEnabled = false;
    bool voteEnabled = false;
    bool kickAll = false;
    bool shortNames = false;
};

struct MapListItem {
    std::string text;
    size_t index = 0;  // of the element in the server's map list
};

class MapListPresenter final : public CEventListener {
public:
    static constexpr const char* kSettings = "Settings";
    static constexpr const char* kShortNamesValue = "RconShortMapNames";
    static constexpr unsigned kStrChangeLevel = 158;

    // Reads the short-names setting and listens to the controller.
    explicit MapListPresenter(RconPageServices services);
    ~MapListPresenter() override;

    const MapListForm& Form() const { return form_; }
    const std::vector<MapListItem>& Items() const { return items_; }
    // Counts the refills, so a form knows when to rebuild its items.
    int ItemsVersion() const { return itemsVersion_; }
    // Runs after every refill and change of the form.
    void SetFormChanged(std::function<void()> changed) { formChanged_ = std::move(changed); }

    // --- what the user does; item is a row of Items(), -1 for none ---
    void OnActivateView(bool active);
    void KickAllClicked(bool on);
    void ShortNamesClicked(bool on);
    void Update();
    void ChangeLevel(int item);
    void VoteMap(int item);

    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

private:
    void Refill();
    void Changed();
    // The map name of an item while it still names a map of the server.
    const std::string* MapOf(int item) const;

    RconPageServices services_;
    CTimedCommandSequence sequence_;
    MapListForm form_;
    std::vector<MapListItem> items_;
    // When the map list the items show was changed; a newer one refills.
    CTimeMs shownMaps_;
    int itemsVersion_ = 0;
    std::function<void()> formChanged_;
    bool asking_ = false;  // the change-level box is open
    // The box's answer holds it weakly: one after the page is gone does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
