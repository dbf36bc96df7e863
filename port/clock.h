// The wall clock, and the date form of Internet mail headers.
#pragma once

#include "port/portapi.h"

#include <cstdint>
#include <string>

namespace port {

// Seconds since the epoch, from the system's real-time clock.
PORT_API std::int64_t GetWallClockSeconds();

// "Fri, 18 Dec 2026 19:08:56 +0100": the date-time of a mail header
// (day and month names in English whatever the locale), in local time with
// its offset from UTC.
PORT_API std::string FormatMailDate(std::int64_t secondsSinceEpoch);

} // namespace port
