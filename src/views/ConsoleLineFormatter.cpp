/*
 * Turns one server log line into the text, colours and colour runs the RCON console shows, or into
 * nothing when the options hide it. FormatConsoleLine filters first, picks the line's colours,
 * rewrites the raw text, and then copies it byte by byte while escaping control bytes and limiting
 * its length. The copy records in at where each byte landed, because line.ranges refer to the raw
 * text and must be moved to positions in the shown one. ConsoleOptions::Read takes the switches
 * from the settings, and nothing is kept between calls.
 */
#include "views/ConsoleLineFormatter.h"

#include <algorithm>
#include <cstdio>

#include "foundation/settings/RegistrySettings.h"
#include "model/LogLine.h"

namespace {

constexpr char kSettings[] = "Settings";

constexpr ColorRef kWhite = MakeColorRef(255, 255, 255);
constexpr ColorRef kBlack = MakeColorRef(0, 0, 0);
constexpr ColorRef kOlive = MakeColorRef(128, 128, 0);
constexpr ColorRef kDarkGrey = MakeColorRef(64, 64, 64);
constexpr ColorRef kLightGreen = MakeColorRef(192, 255, 192);
constexpr ColorRef kLightBlue = MakeColorRef(192, 192, 255);
constexpr ColorRef kLogBack = MakeColorRef(224, 224, 255);
constexpr ColorRef kRed = MakeColorRef(255, 0, 0);
constexpr ColorRef kLightYellow = MakeColorRef(255, 255, 192);
constexpr ColorRef kRangeGreen = MakeColorRef(0, 160, 0);

bool Flag(const char* name, uint32_t def) { return CRegistrySettings::ReadDword(kSettings, name, def) != 0; }

// The colours of a line. A fixed light background gets black text where
// the line's own is the default, so a dark palette stays readable.
void LineColors(const CServerLogLine& line, ConsoleLine& out) {
    const bool automatic = line.GetOrigin() != 0;
    if (line.IsCommand()) {
        out.textColor = kWhite;
        out.bkColor = automatic ? kOlive : kDarkGrey;
    } else if (line.kind == RLK_LOG) {
        const bool stream = line.event && (line.event->flags & kEventFromLogStream) != 0;
        out.bkColor = !stream ? kLogBack : automatic ? kLightGreen : kLightBlue;
        out.textColor = kBlack;
    } else if (line.kind == RLK_NOTE || line.kind == RLK_BAD_PASSWORD || line.kind == RLK_REJECTED) {
        out.textColor = kRed;
    } else if (automatic) {
        out.bkColor = kLightYellow;
        out.textColor = kBlack;
    }
}

// The password-free form of an RCON log line: the log prefix, «Rcon:
// "<command>"» and the sender part.
std::string RconText(const CServerLogLine& line, const CLogEvent& event) {
    const std::string& text = line.text;
    std::string out = text.substr(0, std::min<size_t>(event.prefixLength, text.size()));
    out += event.kind == LOGEVENT_RCON ? "Rcon" : "Bad Rcon";
    out += ": \"" + event.args[0] + "\"";
    const size_t from = text.find("\" from \"");
    // The closing quote was already written above, so the copy starts one past the match: of
    // status" from "host" the part from "host" is added, with its leading space.
    if (from != std::string::npos) out += text.substr(from + 1);
    return out;
}

}  // namespace

ConsoleOptions ConsoleOptions::Read() {
    ConsoleOptions o;
    o.showDateTime = Flag("RconShowDateTime", 1);
    o.showEmptyLines = Flag("RconShowEmptyLines", 0);
    o.translateLog = Flag("RconTranslateLog", 0);
    o.hideFeedback = Flag("RconHideFeedback", 0);
    o.hideAutomatic = Flag("RconHideAutomaticMessages", 0);
    o.hideRconPassword = Flag("RconHideRconPassword", 1);
    return o;
}

std::optional<ConsoleLine> FormatConsoleLine(const CServerLogLine& line, const ConsoleOptions& options) {
    const bool automatic = line.GetOrigin() != 0;
    const bool alwaysShown = line.kind == RLK_NOTE || line.kind == RLK_BAD_PASSWORD || line.kind == RLK_REJECTED;
    // Notes, bad passwords and rejections pass this test even when automatic, but still face the
    // two below.
    if (automatic && options.hideAutomatic && !alwaysShown) return std::nullopt;
    if (!line.text.empty() && line.event && (line.event->flags & kEventDuplicate) && options.hideFeedback)
        return std::nullopt;
    if (line.text.empty() && !line.IsCommand() && !options.showEmptyLines) return std::nullopt;

    ConsoleLine out;
    out.lineData = uint32_t(line.data);
    LineColors(line, out);

    std::string text = line.text;
    size_t offset = 0;  // where position 0 of a colour range lies in text
    if (!text.empty() && line.event) {
        const CLogEvent& event = *line.event;
        if ((event.kind == LOGEVENT_RCON || event.kind == LOGEVENT_BAD_RCON) && options.hideRconPassword)
            text = RconText(line, event);
        // Ranges count from the end of the log prefix. With the prefix erased they start at 0 of
        // text; with it kept they are shifted by its length. RconText keeps the prefix, so both
        // cases work on its result too.
        if (options.translateLog)
            text.erase(0, std::min<size_t>(event.prefixLength, text.size()));
        else
            offset = event.prefixLength;
    }
    if (!text.empty() && text.back() == '\n') text.pop_back();

    // Spell out the text, keeping where each byte went for the colour runs.
    std::string& shown = out.text;
    if (options.showDateTime) {
        shown = CTimeMs::Format(line.time, "%H:%M:%S ");
        // A fixed width lets the continuation lines below align under the text by adding the same
        // number of blanks.
        shown.resize(kConsoleTimeWidth, ' ');
    }
    // One extra entry, so a range that ends at the very end of text has a position.
    std::vector<size_t> at(text.size() + 1);
    // A run of line breaks waits for the text after it: it shows as one
    // empty line at most (the first line is one when the text begins with
    // breaks), and not at all at the end.
    size_t pending = 0;
    size_t runStart = 0;
    size_t lines = 1;
    bool started = false;
    for (size_t i = 0; i < text.size(); ++i) {
        at[i] = shown.size();
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (c == '\n') {
            // The run starts at the \r of a \r\n pair, so that a cut counts both bytes as left
            // out.
            if (pending++ == 0) runStart = i > 0 && text[i - 1] == '\r' ? i - 1 : i;
            continue;
        }
        // For a\n\n\nb three breaks are pending and two are written, giving a, one empty line and
        // b.
        const size_t breaks = std::min<size_t>(pending, started ? 2 : 1);
        // Never inside a UTF-8 sequence, which would turn the line to Windows-1252.
        const bool full = shown.size() >= kConsoleMaxBytes && (c & 0xC0) != 0x80;
        if (full || lines + breaks > kConsoleMaxLines) {
            // With 100 bytes of text, a run of breaks starting at 60 and the cut at 62, cutBytes
            // is 40: the breaks were not shown, so they count as cut.
            out.cutBytes = text.size() - (pending > 0 ? runStart : i);
            // Positions from the cut on map to the end of the shown text, so ranges there stay in
            // bounds.
            std::fill(at.begin() + ptrdiff_t(i), at.end(), shown.size());
            break;
        }
        for (size_t k = 0; k < breaks; ++k) {
            shown += "\r\n";
            if (options.showDateTime) shown.append(kConsoleTimeWidth, ' ');
        }
        lines += breaks;
        pending = 0;
        started = true;
        if (c == '\t') {
            shown += "<TAB>";
        } else if (c < 32) {
            // Byte 7 becomes <07>; a \r without a \n after it gets here too, as <0D>.
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%02X>", c);
            shown += hex;
        } else {
            shown += char(c);
        }
    }
    at[text.size()] = shown.size();
    shown += "\r\n";

    for (const LogSpan& span : line.ranges) {
        ColorRef color = kDefaultColor;
        if (span.spanKind == 0)
            color = kRangeGreen;
        else if (line.event)
            color = ColorRef(span.spanKind == 1 ? line.event->player1.colour : line.event->player2.colour);
        if (color == kDefaultColor || span.start < 0 || span.end < span.start) continue;
        const auto position = [&](int32_t p) { return int(at[std::min(offset + size_t(p), text.size())]); };
        // One entry turns the colour on at the start of the range, the next goes back to the
        // line's own colour at its end.
        out.ranges.push_back({position(span.start), 1, color, out.bkColor});
        out.ranges.push_back({position(span.end), 1, out.textColor, out.bkColor});
    }
    return out;
}
