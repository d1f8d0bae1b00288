#pragma once
// The runtime library's local time of day.

// Named dostime rather than time so that it does not collide with the C library's time().
struct dostime {
    unsigned char ti_min;   // 0..59
    unsigned char ti_hour;  // 0..23
    unsigned char ti_hund;  // hundredths of a second: the milliseconds divided by 10, rounded down
    unsigned char ti_sec;   // 0..59
};

// Fills in the local time of day.
void gettime(dostime* timep);

// Makes every later gettime return this time of day, until cleared, so that what is derived from
// the clock can be checked.
void SetTimeOfDayForTesting(unsigned char hour, unsigned char minute, unsigned char second,
                            unsigned char hundredths);
void ClearTimeOfDayForTesting();
