/*
 * Checks the mail date text in three time zones by switching TZ for the whole process and
 * restoring it afterwards.
 */
#include "port/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

TEST(FormatMailDate, LocalTimeWithItsOffsetFromUtc) {
    const char* old = std::getenv("TZ");
    // Copied, because the setenv calls below may invalidate the text getenv returned.
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    struct Case {
        const char* tz;
        std::int64_t seconds;
        const char* want;
    } cases[] = {
        {"UTC0", 0, "Thu, 01 Jan 1970 00:00:00 +0000"},
        // POSIX TZ offsets are west of UTC: "-5:30" is five and a half hours east.
        {"IST-5:30", 1797621492, "Sat, 19 Dec 2026 00:48:12 +0530"},
        {"NST3:30", 951782400, "Mon, 28 Feb 2000 20:30:00 -0330"},
    };
    for (const Case& c : cases) {
        ::setenv("TZ", c.tz, 1);
        ::tzset();
        // EXPECT rather than ASSERT, so that a mismatch still reaches the restoring of TZ below.
        EXPECT_EQ(port::FormatMailDate(c.seconds), c.want) << c.tz;
    }
    saved ? ::setenv("TZ", saved->c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
}

} // namespace
