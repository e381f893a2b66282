// The one reader of the dates and times that QC files give: the store's run
// times, the import's --time column, the judge's --order column, and the
// compact form of the instruments' messages.
#pragma once

#include "core/SysUtils.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A date or date-time as "YYYY-MM-DD HH:MM:SS" (text that sorts in time
// order), from ISO-8601 ("2026-12-18", "2026-12-18T08:30", "2026-12-18
// 08:30:15.250") or the European day-first form ("18.12.2026",
// "18.12.2026 08:30[:15]"), blanks around it ignored; std::nullopt for
// anything else, and for a date that does not exist.
std::optional<std::string> ReadDateTime(std::string_view Text);

// Seconds since 1970 of a time in ReadDateTime's form; only the first 19 characters count.
std::int64_t DateTimeSeconds(std::string_view Time);
// ReadDateTime's form of seconds since 1970.
std::string DateTimeOfSeconds(std::int64_t Seconds);

// A month as "YYYY-MM" ("2026-11"), its month 01 to 12; std::nullopt for anything else.
std::optional<std::chrono::year_month> ReadMonth(std::string_view Text);

// Reads the compact form instruments send, HL7 v2 and ASTM E1394 alike:
// "YYYYMMDD[HHMM[SS[.S...]]]" (at most four places of a second, read to the
// millisecond) with an optional zone "+hhmm"/"-hhmm", which is left out (the
// time is taken as the sender's wall clock), blanks around it ignored; false,
// changing nothing, when it is not one or names a date that does not exist.
bool TryCompactToDateTime(std::string_view Text, TDateTime& Value) noexcept;
