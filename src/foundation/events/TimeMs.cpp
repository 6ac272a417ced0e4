/*
 * Reads both clocks through platform::CurrentClock() and turns stamps and spans into text.
 */
#include "foundation/events/TimeMs.h"

#include <algorithm>
#include <ctime>

#include "foundation/text/Str.h"
#include "platform/Clock.h"

CTimeMs CTimeMs::Now() { return platform::CurrentClock().NowMs1601(); }

CTimeMs CTimeMs::SetNow() {
    ms_ = Now();
    return *this;
}

bool CTimeMs::IsWithin(int64_t intervalMs) const {
    int64_t limit;
    // Stamps and intervals may come from files: an end beyond the range of
    // int64_t lies in the future (or past) for good.
    if (__builtin_add_overflow(ms_, intervalMs, &limit)) return intervalMs > 0;
    return Now() <= limit;
}

// Parts are indexed from 0 seconds to 3 days and written from first down to last. 93784000 ms is
// "1d 02h 03m 04s"; with maxUnits 2, first is 3 and last is 2, giving "1d 02h". 5000 ms with
// minUnit 1 gives "00m 05s".
std::string CTimeMs::FormatSpan(int maxUnits, int minUnit) const {
    const auto s = static_cast<uint32_t>(ms_ / 1000);
    const std::string parts[4] = {StrFormat("%02us", s % 60), StrFormat("%02um", s / 60 % 60),
                                  StrFormat("%02uh", s / 3600 % 24), StrFormat("%ud", s / 86400)};
    const int largest = s < 60 ? 0 : s < 3600 ? 1 : s < 86400 ? 2 : 3;
    const int first = std::max(largest, std::clamp(minUnit, 0, 3));
    const int last = maxUnits < 0 ? 0 : std::max(first - maxUnits + 1, 0);
    std::string text;
    for (int i = first; i >= last; --i) {
        if (!text.empty()) text += ' ';
        text += parts[i];
    }
    return text;
}

std::string CTimeMs::Format(CTimeMs stamp, const char* format) {
    // Milliseconds from 1601 to 1970.
    constexpr int64_t kUnixEpochMs = 11644473600000LL;
    int64_t unixMs = 0;
    // A stamp near the lowest int64_t value cannot be moved to the 1970 origin and gives empty
    // text.
    if (__builtin_sub_overflow(stamp.Value(), kUnixEpochMs, &unixMs)) return {};
    const time_t seconds = time_t(unixMs / 1000);
    tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return {};
    char text[256];
    // The formats are the program's own texts, never outside text.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const size_t length = strftime(text, sizeof text, format, &local);
#pragma GCC diagnostic pop
    // strftime returns 0 when the result does not fit the buffer, which also gives empty text.
    return std::string(text, length);
}

uint32_t GetPerformanceTimeMs() { return platform::CurrentClock().TickMs(); }

uint32_t GetTickCount() { return platform::CurrentClock().TickMs(); }
