#pragma once
// The rules of the options sheet without Qt: which pages were shown, whether
// Apply is enabled, which pages OK and Apply write, and the one "Settings"
// event of OK.
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

class CEventSource;
namespace core {
class IUserInterface;
}

namespace options {

// The sheet's boxes: the translated string textId, OK, the program's title.
void ShowMessageBox(core::IUserInterface& ui, unsigned textId);

class SheetState {
public:
    struct Page {
        // Takes the page's fields; false after telling the user why.
        std::function<bool()> takeFields;
        // Writes every value of the page, changed or not.
        std::function<void()> apply;
    };

    // settings is fired once by each OK; may be null.
    explicit SheetState(CEventSource* settings) : settings_(settings) {}

    // Gives the page's index.
    size_t Add(Page page);
    void Shown(size_t page);
    bool WasShown(size_t page) const { return pages_.at(page).shown; }
    // A change on the page: Apply is enabled until the next Apply.
    void Modified(size_t page);
    bool ApplyEnabled() const;

    // Takes the fields of every page shown so far, then, when all of them
    // took, writes those pages in order. A page that refuses stops it before
    // anything is written: its index comes back and the sheet stays open.
    std::optional<size_t> Apply();
    // Apply, then the "Settings" event once (no sender) whether or not
    // anything changed; the refusing page as for Apply.
    std::optional<size_t> Ok();
    // Nothing: what Apply wrote stays written.
    void Cancel() {}

private:
    struct Entry {
        Page page;
        bool shown = false;
        bool modified = false;
    };
    CEventSource* settings_;
    std::vector<Entry> pages_;
};

}  // namespace options
