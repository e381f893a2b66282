#include "DateTimeText.h"

#include <chrono>
#include <cstdio>

namespace {

std::optional<int> Digits(std::string_view Text, std::size_t At, std::size_t Count)
{
    if (At + Count > Text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = At; i < At + Count; ++i) {
        if (Text[i] < '0' || Text[i] > '9')
            return std::nullopt;
        value = value * 10 + (Text[i] - '0');
    }
    return value;
}

} // namespace

std::optional<std::string> ReadDateTime(std::string_view Text)
{
    while (!Text.empty() && Text.front() == ' ')
        Text.remove_prefix(1);
    while (!Text.empty() && Text.back() == ' ')
        Text.remove_suffix(1);
    std::optional<int> year, month, day;
    std::size_t at = 0;
    if (Text.size() >= 10 && Text[4] == '-' && Text[7] == '-') {
        year = Digits(Text, 0, 4), month = Digits(Text, 5, 2), day = Digits(Text, 8, 2);
    } else if (Text.size() >= 10 && Text[2] == '.' && Text[5] == '.') {
        day = Digits(Text, 0, 2), month = Digits(Text, 3, 2), year = Digits(Text, 6, 4);
    } else {
        return std::nullopt;
    }
    at = 10;
    if (!year || !month || !day)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok())
        return std::nullopt;
    int hour = 0, minute = 0, second = 0;
    if (at < Text.size()) {
        if (Text[at] != ' ' && Text[at] != 'T')
            return std::nullopt;
        const auto h = Digits(Text, at + 1, 2), m = Digits(Text, at + 4, 2);
        if (!h || !m || Text.size() < at + 6 || Text[at + 3] != ':')
            return std::nullopt;
        hour = *h, minute = *m;
        at += 6;
        if (at < Text.size()) {
            const auto s = Digits(Text, at + 1, 2);
            if (Text[at] != ':' || !s)
                return std::nullopt;
            second = *s;
            at += 3;
            // Fractions of a second are dropped: runs are ordered to the second.
            if (at < Text.size()) {
                if (Text[at] != '.' || at + 1 == Text.size())
                    return std::nullopt;
                for (std::size_t i = at + 1; i < Text.size(); ++i)
                    if (Text[i] < '0' || Text[i] > '9')
                        return std::nullopt;
            }
        }
        if (hour > 23 || minute > 59 || second > 59)
            return std::nullopt;
    }
    char text[24];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", *year, *month, *day, hour, minute, second);
    return std::string(text);
}

std::optional<std::chrono::year_month> ReadMonth(std::string_view Text)
{
    if (Text.size() != 7 || Text[4] != '-')
        return std::nullopt;
    for (const std::size_t at : {0, 1, 2, 3, 5, 6})
        if (Text[at] < '0' || Text[at] > '9')
            return std::nullopt;
    const int year = (Text[0] - '0') * 1000 + (Text[1] - '0') * 100 + (Text[2] - '0') * 10 + (Text[3] - '0');
    const unsigned month = static_cast<unsigned>((Text[5] - '0') * 10 + (Text[6] - '0'));
    if (month < 1 || month > 12)
        return std::nullopt;
    return std::chrono::year(year) / std::chrono::month(month);
}

bool TryCompactToDateTime(std::string_view Text, TDateTime& Value) noexcept
{
    while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t'))
        Text.remove_prefix(1);
    while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t'))
        Text.remove_suffix(1);
    if (const std::size_t zone = Text.find_first_of("+-"); zone != std::string_view::npos) {
        if (Text.size() != zone + 5 || !Digits(Text, zone + 1, 4))
            return false;
        Text = Text.substr(0, zone);
    }
    const auto year = Digits(Text, 0, 4), month = Digits(Text, 4, 2), day = Digits(Text, 6, 2);
    if (!year || !month || !day)
        return false;
    int hour = 0, minute = 0, second = 0, ms = 0;
    std::size_t at = 8;
    if (at < Text.size()) {
        const auto h = Digits(Text, at, 2), m = Digits(Text, at + 2, 2);
        if (!h || !m)
            return false;
        hour = *h, minute = *m;
        at += 4;
    }
    if (at < Text.size()) {
        const auto s = Digits(Text, at, 2);
        if (!s)
            return false;
        second = *s;
        at += 2;
    }
    if (at < Text.size()) {
        const std::size_t places = Text.size() - at - 1;
        if (Text[at] != '.' || places < 1 || places > 4)
            return false;
        const auto fraction = Digits(Text, at + 1, places);
        if (!fraction)
            return false;
        ms = places == 4 ? *fraction / 10 : places == 3 ? *fraction : places == 2 ? *fraction * 10 : *fraction * 100;
    }
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok() || hour > 23 || minute > 59 || second > 59)
        return false;
    Value = EncodeDateTime(*year, *month, *day, hour, minute, second, ms);
    return true;
}

std::int64_t DateTimeSeconds(std::string_view Time)
{
    const auto field = [&](std::size_t At, std::size_t Count) { return Digits(Time, At, Count).value_or(0); };
    const std::chrono::sys_days day{std::chrono::year(field(0, 4)) / std::chrono::month(static_cast<unsigned>(field(5, 2))) /
                                    std::chrono::day(static_cast<unsigned>(field(8, 2)))};
    return std::int64_t{day.time_since_epoch().count()} * 86400 + field(11, 2) * 3600 + field(14, 2) * 60 + field(17, 2);
}

std::string DateTimeOfSeconds(std::int64_t Seconds)
{
    const std::chrono::sys_days day{std::chrono::days(Seconds >= 0 ? Seconds / 86400 : (Seconds - 86399) / 86400)};
    const std::int64_t inDay = Seconds - std::int64_t{day.time_since_epoch().count()} * 86400;
    const std::chrono::year_month_day date{day};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(inDay / 3600), static_cast<int>(inDay / 60 % 60),
                  static_cast<int>(inDay % 60));
    return text;
}
