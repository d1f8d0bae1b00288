#include "platform/rtl/localtime.h"

#include <ctime>

namespace {

bool g_fixed = false;
dostime g_fixedTime{};

}  // namespace

void gettime(dostime* timep) {
    if (timep == nullptr) return;
    if (g_fixed) {
        *timep = g_fixedTime;
        return;
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    ::localtime_r(&now.tv_sec, &local);
    timep->ti_hour = static_cast<unsigned char>(local.tm_hour);
    timep->ti_min = static_cast<unsigned char>(local.tm_min);
    // A leap second reads as 60; the time of day never goes past 59.
    timep->ti_sec = static_cast<unsigned char>(local.tm_sec > 59 ? 59 : local.tm_sec);
    timep->ti_hund = static_cast<unsigned char>(now.tv_nsec / 10'000'000);
}

void SetTimeOfDayForTesting(unsigned char hour, unsigned char minute, unsigned char second,
                            unsigned char hundredths) {
    g_fixedTime.ti_hour = hour;
    g_fixedTime.ti_min = minute;
    g_fixedTime.ti_sec = second;
    g_fixedTime.ti_hund = hundredths;
    g_fixed = true;
}

void ClearTimeOfDayForTesting() { g_fixed = false; }
