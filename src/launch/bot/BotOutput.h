#pragma once
// What a mIRC bot does with each finished line: the "/msg" command to its
// channel, and, when "RconSaveLogBot" is set, the line in its two IRC logs
// "<logBase>.bot.log" (plain) and "<logBase>.bot.html". logBase is the
// server's log folder and the bot's start time, so each run has its own pair.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "launch/MIRCWindow.h"
#include "platform/Clock.h"

// One line for IRC (runs of blanks kept by repeating the colour code), for
// the HTML log (colour spans, bold, every '<', '>', '&' and high byte as a
// character reference) and plain (no colour or bold codes); in both logs
// every other control byte is escaped as LogText does. The logs' texts start
// with stamp.
struct BotLineTexts {
    std::string irc;
    std::string html;
    std::string plain;
};
BotLineTexts ConvertBotLine(std::string_view text, std::string_view stamp);

// The local time as "01 Jan 2026 13:05:09 " (English month names whatever
// the user's language); empty when the time cannot be read.
std::string BotLogTimeStamp(int64_t ms1601);

class CMIRCBotOutput {
public:
    explicit CMIRCBotOutput(const platform::Clock& clock) : clock_(clock) {}

    // The bot's channel and the IRC client window it sends through (a null
    // window sends nothing).
    std::string channel;
    CMIRCWindow window;
    // Empty: no logs. Set by StartLogs.
    std::string logBase;

    // logBase from the server's log folder (empty when it could not be made)
    // and the clock's local time, then the HTML log's header.
    void StartLogs(const std::filesystem::path& serverLogDir);
    // The HTML log's footer.
    void StopLogs();
    // Sends one finished line (placeholders substituted, mIRC control codes
    // in it) to the channel and appends it to the logs.
    void SendLine(std::string_view text);
    // Appends text, each line feed as CR LF, to logBase + extension, opened
    // and closed for this write; nothing when logBase is empty or the file
    // cannot be opened.
    void AppendToLog(std::string_view text, std::string_view extension) const;

protected:
    // "UrlHomePage" of the settings.
    static std::string HomePage();

private:
    static bool LogsEnabled();

    const platform::Clock& clock_;
};
