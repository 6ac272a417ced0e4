#pragma once
// How the main window's top bars stand in rows, without Qt. Bars that fit
// beside each other share a row, in their order; the server list and address
// bars keep a row of their own while the window has room for it. A window
// too short for the views' least loses bar rows from the last one up, then
// the status bar, then the first row: the views keep what they need.
#include <vector>

namespace frame {

struct BarShape {
    int width = 0;        // the narrowest the bar stands with its body whole
    int height = 0;       // the height of a row it stands in
    bool wanted = false;  // the user shows it
    bool ownRow = false;  // a row of its own while there is room
};

struct BarRows {
    std::vector<bool> breakBefore;  // per bar: the first of a row
    std::vector<bool> shown;        // per bar: wanted and in a row kept
    bool statusShown = false;
};

// bars in their order; width: a row's; room: the height the menu and the
// views' least leave for the bar rows and the status bar; status: the status
// bar's height, 0 when the user hides it.
BarRows PlaceBars(const std::vector<BarShape>& bars, int width, int room, int status);

}  // namespace frame
