#include "port/clock.h"

#include "port/testing.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

TEST(FormatMailDate, LocalTimeWithItsOffsetFromUtc) {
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
    {
        port::testing::EnvVars vars;
        for (const Case& c : cases) {
            vars.Set("TZ", c.tz);
            ::tzset();
            EXPECT_EQ(port::FormatMailDate(c.seconds), c.want) << c.tz;
        }
    }
    ::tzset(); // the zone of the test's own TZ again
}

} // namespace
