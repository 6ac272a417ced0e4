/*
 * Turns the controller's current server into the text, colours and pictures of the details view.
 * Build first fills the lines with segments and base colours, then fades those whose data has
 * aged, and last picks the key picture and flag code. Plain wraps raw server strings and Own wraps
 * text that is already UTF-8, while the caller's fits callback decides between long and short
 * add-on names. Nothing is kept between calls, so each one reads the server's state anew.
 */
#include "views/DetailsText.h"

#include "config/games/GameDef.h"
#include "engine/ServerController.h"
#include "foundation/text/StringEx.h"
#include "foundation/text/TextConvert.h"
#include "model/ServerState.h"
#include "ui/IconIds.h"
#include "ui/list/ReadableColor.h"

// Indexed by DetailsLineIndex, so the order here and in the enum must change together. The indents
// 24 and 20 leave room for the 21 pixel flag and the 16 pixel key that DetailsLayout puts before
// those values.
const std::array<DetailsSection, kDetailsLineCount> kDetailsSections = {{
    {kDetailsHeading, true, 0},
    {61427, false, 0},  // Ping
    {61428, true, 24},  // Location, beside the flag
    {61433, false, 0},  // Game
    {61434, false, 20},  // Players, beside the key
    {61435, false, 0},  // Map
    {61436, false, 0},  // Limits
    {61437, true, 0},   // Friendly Fire
    {61438, false, 0},  // Version
    {61430, false, 0},  // AddOns
    {61431, false, 0},  // Anticheat Tool
    {61444, false, 0},  // Ranking
    {61432, false, 0},  // Last Connected
}};

namespace {

constexpr ColorRef kRed = 0x0000FF;

using linkmarkup::Segment;

// A server's text as drawn: decoded, in a directional island of its own, so
// nothing it holds reorders the program's words beside it.
std::string Shown(std::string_view serverBytes) { return IsolatedText(DisplayTextToUtf8(serverBytes)); }

// A server text as one plain segment.
std::vector<Segment> Plain(std::string_view serverBytes) {
    // No segment at all for an empty text; MapSegments relies on this to tell that there is no map
    // to colour.
    if (serverBytes.empty()) return {};
    return {Segment{Shown(serverBytes), linkmarkup::kDefault, {}}};
}

// Our own UTF-8 text as one segment.
std::vector<Segment> Own(std::string text) {
    if (text.empty()) return {};
    return {Segment{std::move(text), linkmarkup::kDefault, {}}};
}

// The add-ons of a kind joined by ", ", each a link when it has an address.
std::vector<Segment> AddOnSegments(const CServerState& state, int kind, bool longNames) {
    const CGameDef* game = state.GetGameDef();
    std::vector<Segment> segments;
    for (const CAddOnInfo& addOn : state.info.addOns) {
        if (addOn.kind != kind) continue;
        // Added only once something precedes it, so skipped add-ons of other kinds leave no stray
        // comma.
        if (!segments.empty()) segments.push_back({", ", linkmarkup::kDefault, {}});
        std::string text = longNames && game ? game->GetAddOnLongName(addOn.name) : addOn.name;
        if (!addOn.version.empty()) text += " " + addOn.version;
        // The address the server sent wins over the one the game definition knows; with neither it
        // stays empty.
        std::string address = !addOn.text.empty() ? addOn.text : game ? game->GetAddOnURL(addOn.name) : std::string();
        segments.push_back({Shown(text), linkmarkup::kDefault, DisplayTextToUtf8(address)});
    }
    return segments;
}

}  // namespace

std::vector<Segment> DetailsText::MapSegments(std::string_view map, std::string_view nextMap, int status) {
    std::vector<Segment> segments = Plain(map);
    if (!segments.empty())
        segments[0].color = status == 0 ? linkmarkup::kRed : status == 2 ? linkmarkup::kYellow : linkmarkup::kDefault;
    if (!nextMap.empty())
        segments.push_back(
            {" " + CStringEx::FormatTranslated(61416, Shown(nextMap).c_str()), linkmarkup::kDefault, {}});
    return segments;
}

DetailsContent DetailsText::Build(CServerController& controller, const DetailsColors& colors, const Fits& fits) {
    DetailsContent content;
    content.keyIcon = kIconKeyGray;
    const CServerEntry& entry = controller.GetCurrentServer();
    auto& lines = content.lines;
    if (!entry.IsValid()) {
        // Without a valid current server only the heading can carry text, and only when two or
        // more servers are selected; the other lines stay empty and the key gray.
        const size_t selected = controller.GetSelectedCount(-1);
        if (selected >= 2) lines[kLineHeading].segments = Own(CStringEx::FormatTranslated(61329, int(selected)));
        return content;
    }

    const CServerState& state = entry.State();
    const CServerInfo& info = state.info;
    const int64_t now = state.Context().Now();
    // The comparison is strict: data exactly 10000 ms old still counts as fresh, 10001 ms does
    // not.
    const bool infoOld = now - state.infoTime > kOldMs;
    const bool limitsOld = now - state.limits.time > kOldMs;

    lines[kLineHeading].segments = Plain(info.name);
    lines[kLinePing].segments = Own(entry.GetPingText());

    const std::string& location = state.GetLocationText();
    if (!state.locationLink.empty() && !location.empty())
        lines[kLineLocation].segments = {
            Segment{DisplayTextToUtf8(location), linkmarkup::kDefault, DisplayTextToUtf8(state.locationLink)}};
    else
        lines[kLineLocation].segments = Plain(location);

    // The fixed colours are kept readable on the view's background.
    lines[kLineGame].segments = Own(entry.GetGameText(false));
    if (!state.IsModInstalled()) lines[kLineGame].color = colorlist::ReadableOn(kRed, colors.buttonFace);

    lines[kLinePlayers].segments = Own(entry.GetPlayersText());
    const int32_t slotColor = entry.GetSlotColor();
    if (slotColor != -1) lines[kLinePlayers].color = colorlist::ReadableOn(ColorRef(slotColor), colors.buttonFace);

    // An empty map name is given status 1, the neutral colour, without asking the state for a map
    // status.
    lines[kLineMap].segments = MapSegments(info.map, info.nextMap, info.map.empty() ? 1 : state.GetMapStatus());

    lines[kLineLimits].segments = Own(entry.GetLimitsText());
    lines[kLineFriendlyFire].segments = Own(entry.GetFriendlyFireText());
    // The server's version, then the program's words on it.
    const std::string version = entry.GetVersionText(false), versionLine = entry.GetVersionText(true);
    // Only the leading part that equals the server's version is isolated. With version "1.2" and
    // line "1.2 (old)", "1.2" gets the island and " (old)" follows outside it.
    lines[kLineVersion].segments =
        Own(!version.empty() && versionLine.starts_with(version)
                ? IsolatedText(version) + versionLine.substr(version.size())
                : versionLine);

    for (int kind = 0; kind < 3; ++kind) {
        const int line = kLineAddOns + kind;
        std::vector<Segment> longForm = AddOnSegments(state, kind, true);
        // The long form is measured as plain text, separators and versions included, and is
        // dropped as a whole for the short one if it does not fit.
        if (!longForm.empty() && fits && fits(line, linkmarkup::PlainText(longForm)))
            lines[size_t(line)].segments = std::move(longForm);
        else
            lines[size_t(line)].segments = AddOnSegments(state, kind, false);
    }

    if (entry.lastConnected != 0)
        lines[kLineLastConnected].segments = Own(CTimeMs::Format(entry.lastConnected, kLastConnectedFormat));

    // Fading: the heading, ping and last connection never fade.
    for (int line = kLineLocation; line < kLineLastConnected; ++line) {
        // These three lines age with the time of the limits, the others in the loop with the time
        // of the server information.
        const bool byLimits = line == kLineLimits || line == kLineAntiCheat || line == kLineRanking;
        DetailsLine& l = lines[size_t(line)];
        l.faded = byLimits ? limitsOld : infoOld;
        // Runs after the base colours are set, so a red game line fades from red. kDefaultColor is
        // only a marker and cannot be mixed, hence the window text colour in its place. Segments
        // with a colour of their own, such as a missing map, keep it.
        if (l.faded)
            l.color = BlendColor(l.color == kDefaultColor ? colors.windowText : l.color, colors.buttonFace, 1, 1);
    }

    // For a server that needs a password, the picture tells whether one is stored in the entry.
    if (info.password) content.keyIcon = entry.password.empty() ? kIconKey : kIconGreenKey;
    content.flagCode = state.locationShort;
    return content;
}
