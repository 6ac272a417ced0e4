#pragma once
// The windows of the program that the probe (WindowProbe.cpp) opens to read
// them all (QVOX_PROBE_OPEN and QVOX_PROBE_INNER values), the server they
// are opened on and the small screen they are tried on.
#include <string>

#include "support/TestSupport.h"

namespace apptest {

// The rules of the scripted query peer (query_peer.py) for a Quake 3
// server "Arena 17" on q3dm17 with one player.
inline std::string ArenaPeerRules() {
    const std::string status =
        "\xFF\xFF\xFF\xFFstatusResponse\n\\sv_hostname\\Arena 17\\mapname\\q3dm17\\sv_maxclients\\16"
        "\\gamename\\baseq3\\protocol\\68\\version\\Q3 1.32c linux-i386\n0 46 \"Blue\"\n";
    return R"({"rules": [{"request": ")" + testsupport::ToHex("\xFF\xFF\xFF\xFFgetstatus") +
           R"(", "replies": [{"data": ")" + testsupport::ToHex(status) + R"("}]}]})";
}

// The commands of the main window whose windows are read: settings, server
// and list properties, about, view manager, multi-server insert, trace route,
// console message, player ID editor, settings password, new list, open list,
// import, find server.
inline constexpr const char* kOpen = "32775,32878,32879,57664,32893,32897,32900,32819,32847,32895,40018,40015,32831,32877";
// The windows those open in turn: from the settings a game's settings, a
// program to start with a game and the IRC connections (and one of them);
// from the list's properties the filter's add-ons (of a game chosen first);
// from the player ID editor its search.
inline constexpr const char* kInner =
    "COptionsSheet:11144,11114,63180;CIrcConnectionsDlg:62704;CServerListPropertiesSheet:11215,11230;CWONIDDatabaseDlg:32870";

// A 1280 x 800 screen for the offscreen platform (its configfile); at scale
// 2 it leaves 640 x 400 of room.
inline constexpr const char* kSmallScreen =
    R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1280, "height": 800,
                     "logicalDpi": 96, "logicalBpi": 96, "dpr": 1}]})";

}  // namespace apptest
