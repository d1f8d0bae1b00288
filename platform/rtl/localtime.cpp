/*
 * Splits the system clock into local hour, minute, second and hundredths, unless a fixed time has
 * been set. The setter fills g_fixedTime and raises g_fixed; gettime then copies that value until
 * the flag is lowered.
 */
#include "platform/rtl/localtime.h"

#include <chrono>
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
    // One clock reading supplies both parts, so the hundredths belong to the same second: 5678 ms
    // gives 5 whole seconds and 67 hundredths.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const auto seconds = static_cast<std::time_t>(millis / 1000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    timep->ti_hour = static_cast<unsigned char>(local.tm_hour);
    timep->ti_min = static_cast<unsigned char>(local.tm_min);
    // A leap second reads as 60; the time of day never goes past 59.
    timep->ti_sec = static_cast<unsigned char>(local.tm_sec > 59 ? 59 : local.tm_sec);
    timep->ti_hund = static_cast<unsigned char>(millis % 1000 / 10);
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
