/*
 * Reads the system's real-time clock in whole seconds, and turns such a count into mail-header
 * text in the process's current time zone.
 */
#include "port/clock.h"

#include <cstdio>
#include <ctime>

namespace port {

std::int64_t GetWallClockSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec);
}

std::string FormatMailDate(std::int64_t secondsSinceEpoch) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    long offset = tm.tm_gmtoff / 60; // minutes east of UTC
    // The sign is split off first, since / and % on a negative offset would give two negative
    // fields: -12600 s is -210 minutes, printed as "-", 210 / 60 = 03 and 210 % 60 = 30.
    char sign = offset < 0 ? '-' : '+';
    if (offset < 0)
        offset = -offset;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                  kDays[tm.tm_wday % 7], tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year + 1900,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, sign, offset / 60, offset % 60);
    return buf;
}

} // namespace port
