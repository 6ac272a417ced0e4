/*
 * Apply makes two passes over the shown pages: the first has each take its fields, the second
 * writes them and clears their modified marks. The second starts only when no page refused in the
 * first. Ok runs the same passes and then fires the event.
 */
#include "dialogs/options/SheetState.h"

#include "foundation/events/Events.h"
#include "foundation/text/StringEx.h"
#include "model/UserInterface.h"

namespace options {

void ShowMessageBox(core::IUserInterface& ui, unsigned textId) {
    ui.ShowMessage(CStringEx::LoadTranslated(textId), CStringEx::LoadTranslated(100), core::MessageIcon::Warning);
}

size_t SheetState::Add(Page page) {
    pages_.push_back({std::move(page)});
    return pages_.size() - 1;
}

void SheetState::Shown(size_t page) { pages_.at(page).shown = true; }

void SheetState::Modified(size_t page) { pages_.at(page).modified = true; }

bool SheetState::ApplyEnabled() const {
    for (const Entry& entry : pages_)
        if (entry.modified) return true;
    return false;
}

std::optional<size_t> SheetState::Apply() {
    // The index returned means nothing is written, but earlier pages have already taken their
    // fields: with pages 0 to 2 shown and 1 refusing, 0 has taken and 2 was not asked.
    for (size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i].shown && pages_[i].page.takeFields && !pages_[i].page.takeFields()) return i;
    for (Entry& entry : pages_) {
        if (!entry.shown) continue;
        if (entry.page.apply) entry.page.apply();
        entry.modified = false;
    }
    return std::nullopt;
}

std::optional<size_t> SheetState::Ok() {
    if (const std::optional<size_t> refused = Apply()) return refused;
    if (settings_) settings_->Fire(nullptr, 0, 0);
    return std::nullopt;
}

}  // namespace options
