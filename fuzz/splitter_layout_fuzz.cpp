// The stored main window layout from any bytes: it loads or falls back to
// the default, always a sound tree of known views with the required ones
// shown; a loaded layout stores and reloads to the same bytes; sizing and
// toggling views of whatever loaded stay in bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "views/SplitterLayout.h"

namespace {

const std::set<std::string> kKnown = {"CBuddyListViewEx",   "CPlayerListView",       "CRconSectionView",
                                      "CRulesListView",     "CServerDetailsView",    "CServerListFilterView",
                                      "CServerListView"};
const std::vector<std::string> kRequired = {"CServerDetailsView", "CPlayerListView"};

CSplitterLayout Fallback() {
    CSplitterLayout layout;
    layout.AddView(layout.Root(), "CServerDetailsView", 0, true);
    layout.AddView(layout.Root(), "CPlayerListView", 1, true);
    return layout;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const CSplitterLayout fallback = Fallback();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CSplitterLayout layout = LoadSplitterLayout(bytes, kKnown, kRequired, fallback);
    if (!layout.Root().IsValid()) __builtin_trap();
    for (const std::string& name : layout.Root().GetViewNames())
        if (!kKnown.count(name)) __builtin_trap();
    for (const std::string& name : kRequired)
        if (!layout.IsViewVisible(name)) __builtin_trap();

    const std::string stored = layout.Store();
    CSplitterLayout again;
    if (!again.Load(stored) || again.Store() != stored) __builtin_trap();

    layout.Resize(1000, 700);
    for (const std::string& name : kKnown)
        if (CSplitterPane* pane = layout.FindPane(name)) {
            layout.SetVisible(*pane, !pane->IsVisible(), true);
            (void)NextViewInRing(layout, name, true);
            layout.SetVisible(*pane, !pane->IsVisible(), true);
        }
    layout.Resize(7, 3);
    layout.Normalize(true);
    (void)layout.DumpText();
    return 0;
}
