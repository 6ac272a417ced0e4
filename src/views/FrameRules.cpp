/*
 * Holds the decisions behind the main frame and leaves their effects to interfaces, callbacks and
 * the model classes. Placements travel from the registry as 44 bytes, are decoded field by field
 * and can then be fitted to the present screens. The tray machine keeps three flags and drives the
 * window through ITrayWindow. The player-list request tests the current server's state, sends,
 * then stamps the time that the next test reads. Links and list files end in the server
 * controller; file questions are answered later, so their callbacks check that the openers still
 * exist.
 */
#include "views/FrameRules.h"

#include <algorithm>
#include "foundation/text/Str.h"

#include "engine/ServerController.h"
#include "foundation/data/ByteReader.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/StringEx.h"
#include "model/AllServerLists.h"
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "rcon/RconTypes.h"

namespace frame {

namespace {

constexpr unsigned kStrBytesRate = 61234;
constexpr unsigned kStrKBytesRate = 61235;
constexpr unsigned kStrCopyListToFolder = 61415;
constexpr unsigned kStrOverwriteFile = 62002;
constexpr unsigned kStrNotAFileName = 64591;
// Information exactly 10000 ms old still counts as fresh, since the test in WantsPlayerList is
// "greater than".
constexpr int64_t kFreshInfoMs = 10000;
constexpr int64_t kPlayerListIntervalMs = 5000;

// Shifting writes the low byte first whatever the host's byte order, to match ReadU32LE in
// FromBytes: 44 becomes 2C 00 00 00.
void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
    // Without this check the start position computed below would lie before the beginning of a
    // shorter text.
    if (text.size() < tail.size()) return false;
    return std::equal(tail.begin(), tail.end(), text.end() - tail.size(),
                      [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); });
}

}  // namespace

std::string FormatByteRate(int32_t bytesPerSecond) {
    // The switch comes at 1000 but the divisor is 1024, so 1000 is shown as 0.98 KBytes rather
    // than as a four-digit byte count. Negative rates also take this branch.
    if (bytesPerSecond < 1000) return CStringEx::FormatTranslated(kStrBytesRate, int(bytesPerSecond));
    return CStringEx::FormatTranslated(kStrKBytesRate, double(bytesPerSecond) / 1024.0);
}

// Eleven fields of 4 bytes give the 44 of kSize. The order here is the stored format, and
// FromBytes must read in the same order.
std::string WindowPlacement::ToBytes() const {
    std::string out;
    for (uint32_t v : {length, flags, showCmd}) PutU32(out, v);
    // The cast keeps the bit pattern, so -1 is stored as FF FF FF FF and comes back as -1.
    for (int32_t v : {minX, minY, maxX, maxY, normal.left, normal.top, normal.right, normal.bottom})
        PutU32(out, uint32_t(v));
    return out;
}

std::optional<WindowPlacement> WindowPlacement::FromBytes(std::string_view bytes) {
    if (bytes.size() != kSize) return std::nullopt;
    ByteReader in(bytes);
    WindowPlacement p;
    uint32_t v[11];
    for (uint32_t& x : v)
        if (!in.ReadU32LE(x)) return std::nullopt;
    // length, flags and showCmd are taken as stored, without a range check; ShowState is what
    // narrows showCmd to a known value.
    p.length = v[0];
    p.flags = v[1];
    p.showCmd = v[2];
    // The pointers stand in the order ToBytes writes the signed fields, so v[3] goes to minX and
    // v[10] to normal.bottom.
    int32_t* fields[] = {&p.minX, &p.minY, &p.maxX, &p.maxY, &p.normal.left, &p.normal.top, &p.normal.right,
                         &p.normal.bottom};
    for (size_t i = 0; i < 8; ++i) *fields[i] = int32_t(v[3 + i]);
    return p;
}

WindowPlacement WindowPlacement::FromWindow(const PlacementRect& normal, Show show) {
    WindowPlacement p;
    p.showCmd = show;
    p.normal = normal;
    return p;
}

WindowPlacement::Show WindowPlacement::ShowState() const {
    // A stored 0 or 7, for example, comes out as kShowNormal, while showCmd itself keeps the value
    // it was read with.
    return showCmd == kShowMinimized ? kShowMinimized : showCmd == kShowMaximized ? kShowMaximized : kShowNormal;
}

std::optional<WindowPlacement> ReadStoredPlacement(const char* value) {
    std::string bytes;
    // The bytes are not inspected here: FromBytes turns anything but a complete placement into an
    // empty result, so callers need one test only.
    CRegistrySettings::ReadBinaryArray("View", value, bytes);
    return WindowPlacement::FromBytes(bytes);
}

void StorePlacement(const WindowPlacement& placement, const char* value) {
    const std::string bytes = placement.ToBytes();
    CRegistrySettings::WriteBinary("View", value, bytes.data(), bytes.size());
}

namespace {

int64_t OverlapArea(const PlacementRect& a, const PlacementRect& b) {
    // Computed in 64 bits because the edges may come from a damaged stored rectangle, whose
    // difference need not fit in 32.
    const int64_t w = int64_t(std::min(a.right, b.right)) - std::max(a.left, b.left);
    const int64_t h = int64_t(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
    // Both sides must be positive: two negative ones would multiply to a positive area for
    // rectangles that do not meet. Sharing just an edge gives 0.
    return w > 0 && h > 0 ? w * h : 0;
}

// r no larger than area and moved as little as it takes to lie inside it.
PlacementRect FitInto(const PlacementRect& r, const PlacementRect& area) {
    // The sizes are those of the area at most, so every sum below fits.
    const int32_t w = int32_t(std::clamp<int64_t>(r.Width(), 1, std::max<int64_t>(1, area.Width())));
    // The lower bound of 1 gives an inverted or empty rectangle a size, and the inner max keeps
    // the clamp's bounds in order for an empty area.
    const int32_t h = int32_t(std::clamp<int64_t>(r.Height(), 1, std::max<int64_t>(1, area.Height())));
    PlacementRect fitted;
    // On a screen from 0 to 1920, a rectangle 1000 wide at left 1500 may start at 920 at most, so
    // it moves to 920..1920. The max keeps the upper bound from falling below area.left, which
    // std::clamp does not allow.
    fitted.left = std::clamp(r.left, area.left, std::max(area.left, area.right - w));
    fitted.top = std::clamp(r.top, area.top, std::max(area.top, area.bottom - h));
    fitted.right = fitted.left + w;
    fitted.bottom = fitted.top + h;
    return fitted;
}

}  // namespace

PlacementRect PlaceOnScreens(const PlacementRect& normal, const std::vector<PlacementRect>& screens,
                             const PlacementRect& primary) {
    const PlacementRect* best = nullptr;
    // Starting from 0 with a strict comparison means a screen must really overlap to be chosen,
    // and the earlier of two equal ones wins.
    int64_t bestArea = 0;
    for (const PlacementRect& s : screens)
        if (const int64_t area = OverlapArea(normal, s); area > bestArea) {
            best = &s;
            bestArea = area;
        }
    if (best) return FitInto(normal, *best);
    // Only the size of this result is used. A 1000 x 700 window on a primary screen of 1920 x 1080
    // at the origin is centred at 460, 190.
    const PlacementRect fitted = FitInto(normal, primary);
    PlacementRect centred;
    centred.left = primary.left + int32_t((primary.Width() - fitted.Width()) / 2);
    centred.top = primary.top + int32_t((primary.Height() - fitted.Height()) / 2);
    centred.right = centred.left + int32_t(fitted.Width());
    centred.bottom = centred.top + int32_t(fitted.Height());
    return centred;
}

core::WindowState CTrayMachine::GetWindowState() const {
    // The tray is asked first, and traffic_ only counts inside it: the flag keeps its last value
    // after the window has left the tray.
    if (InTray()) return traffic_ ? core::WindowState::InTrayWithTraffic : core::WindowState::InTray;
    return window_.IsMinimized() ? core::WindowState::Minimized : core::WindowState::Normal;
}

void CTrayMachine::MinimizeToTray(bool traffic) {
    traffic_ = traffic;
    // Must come before the window is hidden, because SavePlacement does nothing for a hidden
    // window and OnSystemtrayOpen restores what is stored here.
    window_.SavePlacement();
    const ITrayWindow::Icon icon = traffic ? ITrayWindow::Icon::Traffic : ITrayWindow::Icon::Grey;
    // An existing icon is reused. If creation fails both flags stay as they were, so InTray stays
    // false and the next trip tries to create it again.
    if (trayExists_) {
        window_.ShowTrayIcon(icon);
        trayHidden_ = false;
    } else if (window_.CreateTrayIcon(icon)) {
        trayExists_ = true;
        trayHidden_ = false;
    }
    // Asked again after the flags may have changed: hiding is right only when there is an icon to
    // come back by.
    if (InTray())
        window_.HideWindow();
    else
        window_.MinimizeWindow();
}

void CTrayMachine::OnSystemtrayOpen() {
    if (InTray()) {
        window_.HideTrayIcon();
        // trayExists_ stays true, so the next trip shows the same icon instead of creating
        // another.
        trayHidden_ = true;
        window_.RestorePlacement();
    }
    // Without a tray, going there only minimised the window.
    window_.BringToFront();
}

void CTrayMachine::OnMinimized(bool minimizeTray) {
    // The InTray test keeps a late minimise event from replacing the Grey state chosen by an
    // earlier MinimizeToTray(false).
    if (minimizeTray && !InTray()) MinimizeToTray(true);
}

uint32_t RconPlayerFields(int protocol) {
    switch (protocol) {
        case 1: return 0x70040C;
        case 2: return 0x40000C;
        case 3: return 0x600400;
        case 5:
        case 6: return 0x400300;
        // 0 means there is nothing to ask for: WantsPlayerList then finds no missing field and
        // never requests a list for such a protocol.
        default: return 0;
    }
}

bool WantsPlayerList(const CServerEntry& entry, CTimeMs now) {
    const CServerState& state = entry.State();
    // A zero infoTime stands for no information at all and is tested apart from the age.
    if (state.infoTime == 0 || now - state.infoTime > kFreshInfoMs) return false;
    if (!entry.rconAutoUpdateStatus) return false;
    // Missing RCON data or a zero request time means no earlier request, so nothing has to be
    // waited for. After exactly 5000 ms a new request is allowed.
    if (const CServerRconData* rcon = state.RconIfAny();
        rcon && rcon->playersRequestTime != 0 && now - rcon->playersRequestTime < kPlayerListIntervalMs)
        return false;
    if (!entry.IsRconReady()) return false;
    // Keeps the bits the protocol delivers that the players do not all have. With protocol 2
    // (0x40000C) and a common mask of 0x400000, 0x00000C remains and the list is wanted.
    return (RconPlayerFields(state.GetRconProtocol()) & ~state.players.GetFieldMaskIntersection()) != 0;
}

bool RequestPlayerList(CServerController& controller) {
    const CServerEntry entry = controller.GetCurrentServer();
    // One reading of the clock serves both the test and the stamp, so the 5 s interval is counted
    // from the time that passed the test.
    const CTimeMs now = CTimeMs::Now();
    if (!WantsPlayerList(entry, now)) return false;
    controller.SendRconToCurrentServer("/listplayers", 2, 0);
    entry.State().Rcon().playersRequestTime = now;
    return true;
}

// The controller, the lists and the user interface inside ports are held by reference and must
// outlive this object.
CFrameOpeners::CFrameOpeners(CServerController& controller, CAllServerLists& lists, std::filesystem::path workingDir,
                             Ports ports)
    : controller_(controller), lists_(lists), workingDir_(std::move(workingDir)), ports_(std::move(ports)) {}

CServerEntry CFrameOpeners::LinkedEntry(const CServerURL& url) const {
    CServerEntry entry(controller_.GetCurrentServer().Registry());
    // A link without a query port carries 0, which is passed on as kKeepQueryPort instead of as a
    // real port.
    const uint16_t queryPort = url.queryPort == 0 ? CServerEntry::kKeepQueryPort : url.queryPort;
    const CServerEntry* found = nullptr;
    if (url.address.endpoint.ip != kIpNone)
        found = controller_.GetCurrentServerList().FindServer(url.address.endpoint.ip, url.address.endpoint.port);
    if (found != nullptr)
        entry = *found;
    else
        entry.SetAddress(url.address, queryPort, false);
    // Applied last, so that the link's own fields win over those taken from the listed entry.
    url.ApplyTo(entry);
    return entry;
}

void CFrameOpeners::OpenURL(std::string_view text) {
    CServerURL url;
    if (!url.Parse(text, CServerURL::kTypedDefaultPort, true)) return;
    // Must precede LinkedEntry, which searches whatever list is current at that moment.
    controller_.SelectServerList(0);
    CServerEntry entry = LinkedEntry(url);
    // Listed unless the link says DontAdd; a listed one is updated.
    controller_.AddServer(entry);
    controller_.SetCurrentServer(entry, 0xFFFF, nullptr);
    if (ports_.raise) ports_.raise();
    // connect joins the current server, so it may run only after SetCurrentServer.
    if (url.connect && ports_.connect) ports_.connect();
}

// Unlike OpenURL this leaves the current list selected, adds nothing to it and ignores the link's
// connect flag.
void CFrameOpeners::GoToAddress(std::string_view text) {
    CServerURL url;
    if (url.Parse(text, CServerURL::kTypedDefaultPort, true))
        controller_.SetCurrentServer(LinkedEntry(url), 0xFFFF, nullptr);
}

std::string CFrameOpeners::BareName(std::string_view path) {
    const size_t slash = path.find_last_of("/\\");
    // A path ending in a separator gives an empty name: "lists/" yields "", which
    // OpenServerListFile refuses.
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    if (name == "." || name == "..") return {};
    return name;
}

void CFrameOpeners::OpenServerListFile(const std::string& path) {
    if (ports_.raise) ports_.raise();
    std::string bare = BareName(path);
    if (bare.empty()) {
        ports_.ui.ShowMessage(CAllServerLists::CannotOpenMessage(path, CStringEx::LoadTranslated(kStrNotAFileName)),
                              {}, core::MessageIcon::Error);
        return;
    }
    // A loaded list's file, or one that would be saved over it, shows that list.
    if (lists_.BringForwardIfInUse(path, ListFileType(path))) return;
    // The copy is stored in the native format, so its name must not keep the ".sslf" ending. With
    // a list file version of 7, "a.sslf" would become "a.sl07".
    if (EndsWithNoCase(bare, ".sslf"))
        bare.replace(bare.size() - 5, 5, StrFormat(".sl%02d", CServerEntry::kListFileVersion));
    const std::filesystem::path target = workingDir_ / bare;
    const std::weak_ptr<bool> alive = alive_;
    // path and target are captured by value because the caller's string may be gone when the
    // answer comes. The weak pointer has to be checked before anything is reached through this.
    const auto copied = [this, alive, path, target](core::MessageAnswer copy) {
        if (alive.expired()) return;
        std::error_code ec;
        if (copy != core::MessageAnswer::Yes) return LoadServerListFile(path, {});
        if (lists_.BringForwardIfInUse(target.string(), CServerList::kNative)) return;
        // No second question when nothing is there to overwrite, or when target is the very file
        // being opened. The error_code overloads keep a file system error from throwing out of the
        // callback.
        if (!std::filesystem::exists(target, ec) || std::filesystem::equivalent(target, path, ec))
            return LoadServerListFile(path, target);
        ports_.ui.AskLater(CStringEx::FormatTranslated(kStrOverwriteFile, target.c_str()), "QVOX",
                           core::MessageButtons::YesNo, core::MessageIcon::Question,
                           [this, alive, path, target](core::MessageAnswer overwrite) {
                               if (alive.expired()) return;
                               const bool yes = overwrite == core::MessageAnswer::Yes;
                               // An empty path means "no copy": refusing to overwrite still loads
                               // the list from where it is.
                               LoadServerListFile(path, yes ? target : std::filesystem::path());
                           });
    };
    ports_.ui.AskLater(CStringEx::FormatTranslated(kStrCopyListToFolder, path.c_str()), "QVOX",
                       core::MessageButtons::YesNo, core::MessageIcon::Question, copied);
}

uint32_t CFrameOpeners::ListFileType(std::string_view path) {
    return EndsWithNoCase(path, ".sslf") ? CServerList::kSSLF : CServerList::kNative;
}

void CFrameOpeners::LoadServerListFile(const std::string& path, const std::filesystem::path& copy) {
    // Lists may have come while the questions were open.
    const uint32_t type = ListFileType(path);
    // Either file may belong to a list by now; loading it again would leave two lists sharing one
    // file.
    if (lists_.BringForwardIfInUse(path, type) ||
        (!copy.empty() && lists_.BringForwardIfInUse(copy.string(), CServerList::kNative)))
        return;
    const int index = lists_.LoadList({path}, nullptr, nullptr, false, false, type);
    // A failed load leaves the current list selected and the copy's file untouched.
    if (index < 0) return;
    CServerList& list = *lists_.GetAt(index);
    if (!copy.empty()) {
        // The user agreed to replace it, even one that could not be read.
        lists_.Release(copy.string());
        // From here on the list belongs to the copy: caption and save target both name it, and the
        // type turns native even if the source was SSLF.
        list.captionFile = copy.filename().string();
        list.saveFile = copy.string();
        list.saveType = CServerList::kNative;
    }
    lists_.StartResolving();
    controller_.SelectServerList(index);
}

}  // namespace frame
