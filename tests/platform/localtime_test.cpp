// Local time of day, and the hook that fixes it for tests.

#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "platform/rtl/localtime.h"

namespace {

// The time of day is local time, not UTC: under a zone three hours east of UTC the hour is the UTC
// hour plus three. The zone is restored afterwards.
TEST(LocalTime, GivesLocalTimeOfDayAndCanBeFixed) {
    const char* oldTz = std::getenv("TZ");
    const std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "QEV-3", 1);
    tzset();

    // Read between two clock readings of the same minute, so a minute boundary cannot intervene.
    const auto readClock = [](dostime& t) {
        std::time_t before = 0, after = 0;
        do {
            before = std::time(nullptr);
            gettime(&t);
            after = std::time(nullptr);
        } while (before / 60 != after / 60);
        return before;
    };
    dostime t{};
    std::time_t now = readClock(t);
    EXPECT_EQ(t.ti_hour, (now / 3600 + 3) % 24);
    EXPECT_EQ(t.ti_min, (now / 60) % 60);
    EXPECT_LE(t.ti_sec, 59);
    EXPECT_LE(t.ti_hund, 99);

    SetTimeOfDayForTesting(0, 7, 33, 33);
    gettime(&t);
    EXPECT_EQ(t.ti_hour, 0);
    EXPECT_EQ(t.ti_min, 7);
    EXPECT_EQ(t.ti_sec, 33);
    EXPECT_EQ(t.ti_hund, 33);

    ClearTimeOfDayForTesting();
    now = readClock(t);
    EXPECT_EQ(t.ti_min, (now / 60) % 60);
    EXPECT_EQ(t.ti_hour, (now / 3600 + 3) % 24);

    if (oldTz) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    tzset();
}

}  // namespace
