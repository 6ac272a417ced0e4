// The main window's top bars in rows: sharing rows, the fixed bars' own rows
// while there is room, and the rows a short window gives up for its views.
#include "views/BarFlow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char* const kNames[] = {"list", "address", "tools", "filter", "password", "names", "comment"};

// The server list and address bars, the tool bar and four more, 30 high each.
std::vector<frame::BarShape> Bars(bool comment = false) {
    return {{300, 30, true, true}, {300, 30, true, true}, {280, 30, true, false}, {200, 30, true, false},
            {300, 30, true, false}, {200, 30, true, false}, {400, 30, comment, false}};
}

// "list | address | tools filter + status": the rows kept, and the status bar.
std::string Shown(const frame::BarRows& rows) {
    std::string text;
    for (size_t i = 0; i < rows.shown.size(); ++i) {
        if (!rows.shown[i]) continue;
        if (!text.empty()) text += rows.breakBefore[i] ? " | " : " ";
        text += kNames[i];
    }
    return text + (rows.statusShown ? " + status" : "");
}

}  // namespace

TEST(BarFlow, BarsShareRowsAsFarAsTheyFitAndShortWindowsGiveRowsUp) {
    const struct {
        const char* what;
        int width, room;
        bool comment;
        const char* rows;
    } cases[] = {
        {"wide", 1300, 500, false, "list | address | tools filter password names + status"},
        {"narrow", 640, 500, false, "list | address | tools filter | password names + status"},
        {"a bar the user shows", 640, 500, true, "list | address | tools filter | password names | comment + status"},
        {"each row just fits", 640, 5 * 30 + 20, true, "list | address | tools filter | password names | comment + status"},
        {"short: the fixed bars share a row", 640, 4 * 30 + 20, true,
         "list address | tools filter | password names | comment + status"},
        {"shorter: the last row goes", 640, 3 * 30 + 20, true, "list address | tools filter | password names + status"},
        {"one row and the status bar", 640, 30 + 20, false, "list address + status"},
        {"the status bar before the first row", 640, 30 + 19, false, "list address"},
        {"no room at all", 640, 29, false, ""},
        {"too narrow to share", 500, 3 * 30 + 20, false, "list | address | tools filter + status"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Shown(frame::PlaceBars(Bars(c.comment), c.width, c.room, 20)), c.rows);
    }
    // A hidden status bar takes no room.
    EXPECT_EQ(Shown(frame::PlaceBars(Bars(), 640, 3 * 30, 0)), "list address | tools filter | password names");
}
