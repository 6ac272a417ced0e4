/*
 * Turns a finished bot line into three forms in one pass, for IRC, for a plain log and for an HTML
 * log, then sends the first to the mIRC window and appends the others to files. StartLogs must run
 * before anything is logged, since it sets logBase, and AppendToLog writes nothing while that is
 * empty. StopLogs closes the HTML page that StartLogs opened. The log setting is read anew at
 * every step, so a change takes effect with the next line.
 */
#include "launch/bot/BotOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <ctime>

#include "foundation/events/DebugLog.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Str.h"
#include "foundation/text/TextConvert.h"
#include "platform/AtomicFile.h"

namespace {

// Indexed by the mIRC colour number. The values are red, green and blue from the high byte down,
// as the HTML colour prints them.
constexpr std::array<uint32_t, 16> kPalette = {0xFFFFFF, 0x000000, 0x00007F, 0x009300, 0xFF0000, 0x7F0000,
                                               0x9C009C, 0xFC7F00, 0xD4D0C8, 0x00FC00, 0x009393, 0x00FFFF,
                                               0x0000FC, 0xFF00FF, 0x7F7F7F, 0xD2D2D2};
constexpr int kNoColour = -1;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Up to two digits at text[i]; kNoColour when there is none.
int ReadColourNumber(std::string_view text, size_t& i) {
    // Leaves i behind the digits it used. "045" gives 4 and leaves the "5" as text, so the result
    // is at most 99 and may lie outside the palette.
    if (i >= text.size() || !IsDigit(text[i])) return kNoColour;
    int number = text[i++] - '0';
    if (i < text.size() && IsDigit(text[i])) number = number * 10 + (text[i++] - '0');
    return number;
}

bool InPalette(int colour) { return colour >= 0 && colour < int(kPalette.size()); }

// The length of a valid UTF-8 sequence at text[i], else 0.
size_t Utf8SequenceAt(std::string_view text, size_t i) {
    // A continuation byte, a sequence cut off by the end of the text and an invalid one all give
    // 0, and the caller then handles the byte singly.
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > text.size() || !IsValidUtf8(text.substr(i, length))) return 0;
    return length;
}

// Expects a valid sequence of two to four bytes. The shift leaves the lead byte's value bits: for
// C3 A9 the mask is 0x1F, giving 3, and 3 * 64 + 0x29 is 233.
uint32_t CodePoint(std::string_view sequence) {
    const unsigned char lead = static_cast<unsigned char>(sequence[0]);
    uint32_t value = lead & (0x7F >> sequence.size());
    for (size_t k = 1; k < sequence.size(); ++k) value = (value << 6) | (static_cast<unsigned char>(sequence[k]) & 0x3F);
    return value;
}

}  // namespace

// Codes go into the IRC and HTML forms but not into the plain one. The stamp goes into both logs
// and not into the IRC form.
BotLineTexts ConvertBotLine(std::string_view text, std::string_view stamp) {
    BotLineTexts out;
    out.html.assign(stamp);
    // Escaped once whole: pieces that the codes kept apart join in it.
    std::string plain;
    // The colour code last seen, byte for byte. Repeating it between two blanks separates them
    // without changing the colour.
    std::string code = "\x03";
    int foreground = kNoColour, background = kNoColour;
    // previousBlank starts true so that a blank opening the line also gets a code in front of it.
    bool spanOpen = false, bold = false, previousBlank = true;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        const bool blank = c == ' ';
        if (c == '\x03') {
            const size_t start = i++;
            foreground = ReadColourNumber(text, i);
            // A code without a number resets both colours, while one with a foreground alone keeps
            // the background set earlier.
            if (foreground == kNoColour) {
                background = kNoColour;
            } else if (i + 1 < text.size() && text[i] == ',' && IsDigit(text[i + 1])) {
                ++i;
                background = ReadColourNumber(text, i);
            }
            code.assign(text.substr(start, i - start));
            out.irc += code;
            // Closed before the next one opens, so colour spans never nest.
            if (spanOpen) out.html += "</span>";
            // Numbers past the palette open nothing.
            spanOpen = InPalette(foreground);
            if (spanOpen) {
                out.html += StrFormat("<span style=\"color: #%06X;", unsigned(kPalette[size_t(foreground)]));
                if (InPalette(background))
                    out.html += StrFormat(" background-color: #%06X;", unsigned(kPalette[size_t(background)]));
                out.html += "\">";
            }
        } else if (c == '\x02') {
            ++i;
            bold = !bold;
            out.irc += c;
            out.html += bold ? "<b>" : "</b>";
        } else if (c == '\x0F') {
            ++i;
            out.irc += c;
            // A bare colour code separates later blanks without bringing a colour back.
            code.assign("\x03");
            if (spanOpen) out.html += "</span>";
            spanOpen = false;
        } else if (blank) {
            // After colour 4, "a  b" is sent as "a", blank, "\x03" "04", blank, "b". As a blank
            // follows the repeated code, its number cannot merge with digits of the text.
            ++i;
            // mIRC folds runs of blanks unless a code stands between them.
            if (previousBlank) out.irc += code;
            out.irc += ' ';
            out.html += ' ';
            plain += ' ';
        } else {
            const unsigned char b = static_cast<unsigned char>(c);
            const size_t sequence = b >= 0x80 ? Utf8SequenceAt(text, i) : 0;
            // An invalid high byte is taken alone, so the loop advances at every turn and picks up
            // again at the next byte.
            const std::string_view bytes = text.substr(i, sequence ? sequence : 1);
            i += bytes.size();
            out.irc += bytes;
            plain += bytes;
            // In the logs a control byte (a C1 control too) is shown as the
            // debug log shows it, so no line is forged and no terminal steered.
            const std::string logged = LogText(bytes);
            // Tested first, so a byte the log escapes is not written as a character reference. Of
            // the rest, markup characters and non-ASCII become numbers, "<" as &#60;, because the
            // page that StartLogs writes names no character set.
            if (logged != bytes)
                out.html += logged;
            else if (sequence)
                out.html += StrFormat("&#%u;", unsigned(CodePoint(bytes)));
            else if (c == '<' || c == '>' || c == '&' || b >= 0x80)
                out.html += StrFormat("&#%u;", unsigned(b));
            else
                out.html += c;
        }
        // A code counts as non-blank, so the first blank after it gets no second code.
        previousBlank = blank;
    }
    // Closes what the text left open, or bold and colour would run on into the following lines of
    // the page.
    if (bold) out.html += "</b>";
    if (spanOpen) out.html += "</span>";
    out.plain = std::string(stamp) + LogText(plain);
    return out;
}

std::string BotLogTimeStamp(int64_t ms1601) {
    static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Moves from the 1601 epoch to the Unix epoch and drops the milliseconds.
    const time_t seconds = time_t((ms1601 - platform::kUnixEpochMs1601) / 1000);
    struct tm local {};
    // On failure the stamp is empty and the line is logged without one.
    if (!localtime_r(&seconds, &local) || local.tm_mon < 0 || local.tm_mon > 11) return {};
    return StrFormat("%02d %s %d %02d:%02d:%02d ", local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900,
                     local.tm_hour, local.tm_min, local.tm_sec);
}

bool CMIRCBotOutput::LogsEnabled() { return CRegistrySettings::ReadDword("Settings", "RconSaveLogBot", 0) != 0; }

std::string CMIRCBotOutput::HomePage() {
    return CRegistrySettings::ReadString("Settings", "UrlHomePage");
}

void CMIRCBotOutput::StartLogs(const std::filesystem::path& serverLogDir) {
    // Cleared first, so if no new name can be made, nothing more is added to the previous
    // session's files.
    logBase.clear();
    const time_t seconds = time_t((clock_.NowMs1601() - platform::kUnixEpochMs1601) / 1000);
    struct tm local {};
    char name[32] = "";
    if (serverLogDir.empty() || !localtime_r(&seconds, &local) ||
        strftime(name, sizeof name, "%Y_%m_%d %H%M%S", &local) == 0)
        return;
    // Set before the setting is checked, so logs switched on later in the session still have a
    // file to go to.
    logBase = (serverLogDir / name).string();
    if (!LogsEnabled()) return;
    const std::string url = HomePage();
    // The page opens a <pre>, which preserves the lines' blanks and breaks until StopLogs closes
    // it. The plain log gets no heading.
    AppendToLog("<html>\n<body><head><title>IRC log file created by QVOX (" + url +
                    ")</title></head></body>\n\nIRC log file created by <a href='" + url +
                    "'>QVOX</a>\n<hr><pre>\n",
                ".bot.html");
}

void CMIRCBotOutput::StopLogs() {
    // Call this after the last SendLine: logBase stays set, and later lines would land behind the
    // closing tags.
    if (!LogsEnabled()) return;
    AppendToLog("</pre><hr>\nIRC log file created by <a href='" + HomePage() + "'>QVOX</a>\n</body>\n</html>\n",
                ".bot.html");
}

void CMIRCBotOutput::SendLine(std::string_view text) {
    const BotLineTexts line = ConvertBotLine(text, BotLogTimeStamp(clock_.NowMs1601()));
    // Without a window the line is still logged.
    if (!window.IsNull()) window.SendCommand(("/msg " + channel + " " + line.irc).c_str());
    if (!LogsEnabled()) return;
    AppendToLog(line.plain + "\n", ".bot.log");
    AppendToLog(line.html + "\n", ".bot.html");
}

void CMIRCBotOutput::AppendToLog(std::string_view text, std::string_view extension) const {
    if (logBase.empty()) return;
    const std::string file = logBase + std::string(extension);
    // Opened anew for every append, so no descriptor stays open between lines. O_NOFOLLOW refuses
    // a symbolic link in place of the file, and a new file is readable by its owner alone. If
    // opening fails, the text is dropped without a message.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        // Callers pass bare "\n"; a "\r\n" would come out with two carriage returns.
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    platform::WriteAllToFd(fd, crlf);
    ::close(fd);
}
