// A time written as the store writes a run's time, for the tests that make runs.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

// A time as a run's time is written ("2026-11-02 08:00:00").
inline std::string StoreTimeText(std::chrono::sys_seconds Time)
{
    using namespace std::chrono;
    const sys_days day = floor<days>(Time);
    const year_month_day date{day};
    const hh_mm_ss clock{Time - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}
