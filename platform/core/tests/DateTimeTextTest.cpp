// The one date reader: the dates and times of QC files and of the instruments' messages.
#include "core/DateTimeText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

TEST(DateTimeText, IsoAndDayFirstDatesReadAsTextThatSortsInTimeOrder)
{
    const struct {
        const char* Text;
        std::optional<std::string> Read;
    } cases[] = {
        {"2026-12-18", "2026-12-18 00:00:00"},
        {"2026-12-18T08:30", "2026-12-18 08:30:00"},
        {"2026-12-18 08:30:15.250", "2026-12-18 08:30:15"},
        {"  2026-12-18 08:30  ", "2026-12-18 08:30:00"},
        {"18.12.2026", "2026-12-18 00:00:00"},
        {"18.12.2026 08:30:15", "2026-12-18 08:30:15"},
        {"29.02.2024", "2024-02-29 00:00:00"},
        {"29.02.2025", std::nullopt},
        {"2026-02-30", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-12-18 24:00", std::nullopt},
        {"2026-12-18 08:60", std::nullopt},
        {"2026-12-18 08:30:15.", std::nullopt},
        {"2026-12-18x08:30", std::nullopt},
        {"12/18/2026", std::nullopt},
        {"20261218", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, read] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ReadDateTime(text), read);
    }
}

TEST(DateTimeText, CompactFormOfInstrumentsReadsToTheMillisecond)
{
    const struct {
        const char* Text;
        const char* Iso; // nullptr: refused
    } cases[] = {
        {"20261218150349", "2026-12-18 15:03:49.000"},
        {"20261218", "2026-12-18 00:00:00.000"},
        {"202612181530", "2026-12-18 15:30:00.000"},
        {"20261218153049.1", "2026-12-18 15:30:49.100"},
        {"20261218153049.1234", "2026-12-18 15:30:49.123"},
        {"20261218153049+0100", "2026-12-18 15:30:49.000"},
        {"20261218153049-0500", "2026-12-18 15:30:49.000"},
        {"", nullptr},
        {"2026121", nullptr},
        {"2026121815", nullptr},
        {"20261318", nullptr},
        {"20261218256000", nullptr},
        {"20261218153049.", nullptr},
        {"20261218153049+01", nullptr},
        {"20261218153049+01000", nullptr},
        {"20261218153049.12345", nullptr},
        {"20260230", nullptr},
        {"20250229120000", nullptr},
        {"20240229120000", "2024-02-29 12:00:00.000"},
        {" 20261218153049\t", "2026-12-18 15:30:49.000"},
        {"2026-12-18", nullptr},
    };
    for (const auto& [text, iso] : cases) {
        SCOPED_TRACE(text);
        TDateTime read = 0;
        ASSERT_EQ(TryCompactToDateTime(text, read), iso != nullptr);
        if (iso) {
            EXPECT_EQ(DateTimeToIso(read), iso);
        }
    }
}

TEST(DateTimeText, AMonthIsFourDigitsADashAndAMonthFrom01To12)
{
    using namespace std::chrono;
    EXPECT_EQ(ReadMonth("2026-11"), 2026y / November);
    EXPECT_EQ(ReadMonth("0999-01"), 999y / January);
    for (const char* text : {"2026-13", "2026-00", "2026-1", "2026-011", "26-11", "11-2026", "2026/11", " 2026-11", "2026-1x", ""}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ReadMonth(text));
    }
}
