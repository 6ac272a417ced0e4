/*
 * Builds one timestamped text per error and sends the same text to both outputs. LogError only
 * packs its arguments for LogErrorV, which expands them before FormatErrorLine adds time and
 * place.
 */
#include "model/ErrorLog.h"

#include <ctime>

#include "foundation/events/DebugLog.h"
#include "foundation/text/Str.h"

namespace core {

std::string FormatErrorLine(int64_t nowMs1601, std::string_view place, std::string_view message) {
    time_t seconds = time_t((nowMs1601 - platform::kUnixEpochMs1601) / 1000);
    struct tm local {};
    // The preset text stays when localtime_r cannot convert the time, so the line keeps its shape.
    char stamp[16] = "00:00:00";
    if (localtime_r(&seconds, &local)) strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    std::string line = stamp;
    line += " ERROR in ";
    line += place;
    line += ": ";
    line += message;
    return line;
}

void CErrorLog::LogError(const char* place, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogErrorV(place, format, args);
    va_end(args);
}

void CErrorLog::LogErrorV(const char* place, const char* format, va_list args) {
    std::string line = FormatErrorLine(clock_.NowMs1601(), place, StrFormatV(format, args));
    ConsoleTrace("%s\n", line.c_str());
    if (ui_) ui_->SetStatusText(line);
}

}  // namespace core
