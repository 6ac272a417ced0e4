#pragma once
// The main frame's rules without Qt: the traffic panes' text, the stored
// window placement, the window-state and tray machine, the periodic RCON
// player-list request, and opening a server link or a list file. The frame
// (MainFrame.cpp) is the Qt side of these.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/events/TimeMs.h"
#include "model/UserInterface.h"

class CAllServerLists;
class CServerController;
class CServerEntry;
struct CServerURL;

namespace frame {

// "999 Bytes/s", "0.98 KBytes/s" (strings 61234 and 61235).
std::string FormatByteRate(int32_t bytesPerSecond);

struct PlacementRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    // In 64 bits: a damaged stored rectangle may span more than 2^31.
    int64_t Width() const { return int64_t(right) - left; }
    int64_t Height() const { return int64_t(bottom) - top; }
    bool operator==(const PlacementRect&) const = default;
};

// "View\MainframePlacement": 44 bytes of little-endian 32-bit fields.
struct WindowPlacement {
    static constexpr size_t kSize = 44;
    static constexpr uint32_t kSetMinPosition = 1;
    enum Show : uint32_t { kShowNormal = 1, kShowMinimized = 2, kShowMaximized = 3 };

    uint32_t length = kSize;
    uint32_t flags = kSetMinPosition;
    uint32_t showCmd = kShowNormal;
    int32_t minX = -1, minY = -1;
    int32_t maxX = -1, maxY = -1;
    PlacementRect normal;

    std::string ToBytes() const;
    // None unless exactly kSize bytes.
    static std::optional<WindowPlacement> FromBytes(std::string_view bytes);
    // Minimised and maximised positions are left to the desktop (-1).
    static WindowPlacement FromWindow(const PlacementRect& normal, Show show);
    // 2 and 3 as stored; any other command shows the window normally.
    Show ShowState() const;
    bool operator==(const WindowPlacement&) const = default;
};

// The value of the main window's placement under "View".
inline constexpr const char* kMainframePlacement = "MainframePlacement";
// The placement stored in "View\<value>" when exactly 44 bytes are stored.
std::optional<WindowPlacement> ReadStoredPlacement(const char* value = kMainframePlacement);
void StorePlacement(const WindowPlacement& placement, const char* value = kMainframePlacement);
// normal fitted into the screen it overlaps most: no larger than that
// screen, moved as little as it takes to lie inside it; on no screen, the
// same size (at most the primary screen's) centred on primary.
PlacementRect PlaceOnScreens(const PlacementRect& normal, const std::vector<PlacementRect>& screens,
                             const PlacementRect& primary);

// What the tray machine does to the window and its tray icon.
class ITrayWindow {
public:
    enum class Icon { Traffic, Grey };
    virtual ~ITrayWindow() = default;
    virtual bool IsMinimized() const = 0;
    // Stores the placement; nothing while the window is hidden.
    virtual void SavePlacement() = 0;
    // Applies the stored placement (or just shows the window).
    virtual void RestorePlacement() = 0;
    virtual void HideWindow() = 0;
    virtual void MinimizeWindow() = 0;
    // Shows the window normal (from minimised or hidden), raised and active.
    virtual void BringToFront() = 0;
    // Creates the icon; false when the desktop has no tray.
    virtual bool CreateTrayIcon(Icon icon) = 0;
    virtual void ShowTrayIcon(Icon icon) = 0;
    virtual void HideTrayIcon() = 0;
};

// Shown, minimised, in the tray with or without traffic. The icon is made on
// the first trip to the tray and later only hidden and shown; a desktop
// without a tray gets a minimised window instead, so it can be found again.
class CTrayMachine {
public:
    explicit CTrayMachine(ITrayWindow& window) : window_(window) {}

    core::WindowState GetWindowState() const;
    void MinimizeToTray(bool traffic);
    // Leaves the tray (the icon hides and the placement comes back) or, out of
    // it, restores a minimised window; either way the window comes to the front.
    void OnSystemtrayOpen();
    // The user minimised the window; minimizeTray: "Settings\MinimizeTray".
    void OnMinimized(bool minimizeTray);
    bool InTray() const { return trayExists_ && !trayHidden_; }
    bool TrayTraffic() const { return traffic_; }

private:
    ITrayWindow& window_;
    bool traffic_ = false;
    bool trayExists_ = false;
    bool trayHidden_ = true;
};

// The player fields an RCON player list of protocol delivers (0: none).
uint32_t RconPlayerFields(int protocol);
// Whether the current server wants "/listplayers" now: fresh information,
// the auto-update flag, no request within 5 s, RCON ready, and fields the
// protocol delivers missing from a player.
bool WantsPlayerList(const CServerEntry& entry, CTimeMs now);
// Sends "/listplayers" to the current server when it wants it; true when sent.
bool RequestPlayerList(CServerController& controller);

// Opening server links and list files, from the command line, a second
// start or the hand-over.
class CFrameOpeners {
public:
    struct Ports {
        core::IUserInterface& ui;
        // Brings the main window to the front.
        std::function<void()> raise;
        // Joins the current server (the application's connect command).
        std::function<void()> connect;
    };
    CFrameOpeners(CServerController& controller, CAllServerLists& lists, std::filesystem::path workingDir,
                  Ports ports);

    // A link that does not parse is ignored. The first list becomes current
    // and the linked server its current server.
    void OpenURL(std::string_view text);
    // Asks whether to copy the file into the working folder (native format),
    // and whether to overwrite another file there, then loads it as another
    // list and selects it. The questions wait for the user without a loop of
    // their own: the list comes once they are answered. A name that is no
    // file's is refused at once; a loaded list's file, or one whose list (or
    // copy) would be saved over a loaded list's file, brings that list
    // forward instead.
    void OpenServerListFile(const std::string& path);
    // An address as the address bar applies it: the current server becomes
    // the current list's entry of that address, or a new one that is not
    // listed. A text that does not parse is ignored.
    void GoToAddress(std::string_view text);

    // The last component of path ("\" or "/"); empty for "." and "..".
    static std::string BareName(std::string_view path);

private:
    // The entry a parsed link names: the current list's entry of its
    // address when there is one, with the link's fields applied.
    CServerEntry LinkedEntry(const CServerURL& url) const;
    // Loads and selects the list; with a copy, it is saved there from now on.
    void LoadServerListFile(const std::string& path, const std::filesystem::path& copy);
    // SSLF by its extension, else native.
    static uint32_t ListFileType(std::string_view path);

    CServerController& controller_;
    CAllServerLists& lists_;
    std::filesystem::path workingDir_;
    Ports ports_;
    // The answers hold it weakly: one after the openers are gone does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace frame
