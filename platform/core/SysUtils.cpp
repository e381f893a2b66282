#include "SysUtils.h"

#include "LocalPath.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <sys/stat.h>

namespace {

constexpr double MillisecondsPerDay = 86400000.0;

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& year, int& month, int& day)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

// 1899-12-30 as days from 1970-01-01.
const std::int64_t DateTimeEpoch = daysFromCivil(1899, 12, 30);

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Reads a whole decimal or exponent number whose fraction follows Separator.
bool readNumber(std::string_view Text, std::string_view Separator, double& Value)
{
    std::string number(Text);
    if (Separator != ".")
        if (const auto at = Text.find(Separator); at != std::string_view::npos)
            number = std::string(Text.substr(0, at)) + '.' + std::string(Text.substr(at + Separator.size()));
    const char* first = number.data();
    const char* last = number.data() + number.size();
    // One sign at most: from_chars reads a '-' itself, so a '+' before one is refused.
    if (!number.empty() && *first == '+') {
        if (number.size() > 1 && number[1] == '-')
            return false;
        ++first;
    }
    const auto [end, error] = std::from_chars(first, last, Value);
    return !number.empty() && error == std::errc() && end == last && std::isfinite(Value);
}

bool readDigits(std::string_view& text, std::size_t count, int& value)
{
    if (text.size() < count)
        return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    text.remove_prefix(count);
    return true;
}

bool readSeparator(std::string_view& text, char separator)
{
    if (text.empty() || text.front() != separator)
        return false;
    text.remove_prefix(1);
    return true;
}

} // namespace

std::string IntToStr(std::int64_t Value)
{
    return std::to_string(Value);
}

TFormatSettings FormatSettings;

std::string FloatToStr(Extended Value)
{
    return FloatToStr(Value, FormatSettings);
}

std::string FloatToStr(Extended Value, const TFormatSettings& Settings)
{
    if (std::isnan(Value))
        return "NAN";
    if (std::isinf(Value))
        return Value > 0 ? "INF" : "-INF";
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::general, 15);
    std::string text(buffer, error == std::errc() ? end : buffer);
    if (const auto point = text.find('.'); point != std::string::npos)
        text.replace(point, 1, Settings.DecimalSeparator);
    const auto e = text.find('e');
    if (e == std::string::npos)
        return text;
    // 1e+20 -> 1E20, 1.5e-07 -> 1.5E-7
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    bool negative = !exponent.empty() && exponent.front() == '-';
    if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-'))
        exponent.erase(0, 1);
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    return mantissa + "E" + (negative ? "-" : "") + exponent;
}

double StrToFloat(std::string_view Text)
{
    return StrToFloat(Text, FormatSettings);
}

double StrToFloat(std::string_view Text, const TFormatSettings& Settings)
{
    const std::string_view separator = Settings.DecimalSeparator;
    const char other = separator == "." ? ',' : '.';
    const std::string_view text = trimmed(Text);
    double value = 0;
    if (text.find(other) == std::string_view::npos && readNumber(text, separator, value))
        return value;
    std::string message = "'" + std::string(Text) + "' is not a valid floating point value";
    if (readNumber(text, std::string_view(&other, 1), value))
        message += ": the decimal separator is '" + std::string(separator) + "'";
    throw Exception(message);
}

std::int64_t StrToInt(std::string_view Text)
{
    const std::string_view text = trimmed(Text);
    std::int64_t value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (!text.empty() && *first == '+')
        ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    if (text.empty() || error != std::errc() || end != last || (first != text.data() && *first == '-'))
        throw Exception("'" + std::string(Text) + "' is not a valid integer value");
    return value;
}

std::int64_t Trunc(Extended Value)
{
    // The whole part fits exactly when -2^63 - 1 < Value < 2^63; a cast of anything else is undefined.
    constexpr Extended limit = 0x1p63L;
    if (Value < limit && Value > -limit - 1)
        return static_cast<std::int64_t>(Value);
    return std::numeric_limits<std::int64_t>::min();
}

TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, int MilliSecond)
{
    const std::int64_t days = daysFromCivil(Year, static_cast<unsigned>(Month), static_cast<unsigned>(Day)) - DateTimeEpoch;
    const double ms = ((Hour * 60.0 + Minute) * 60.0 + Second) * 1000.0 + MilliSecond;
    return static_cast<double>(days) + ms / MillisecondsPerDay;
}

TDateTime Now()
{
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec, static_cast<int>(ms % 1000));
}

std::string DateTimeToIso(TDateTime Value)
{
    const auto totalMs = static_cast<std::int64_t>(std::llround(Value * MillisecondsPerDay));
    std::int64_t days = totalMs / 86400000;
    std::int64_t msOfDay = totalMs % 86400000;
    if (msOfDay < 0) {
        msOfDay += 86400000;
        --days;
    }
    int year = 0, month = 0, day = 0;
    civilFromDays(days + DateTimeEpoch, year, month, day);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", year, month, day,
                  static_cast<int>(msOfDay / 3600000), static_cast<int>(msOfDay / 60000 % 60),
                  static_cast<int>(msOfDay / 1000 % 60), static_cast<int>(msOfDay % 1000));
    return buffer;
}

bool TryIsoToDateTime(std::string_view Text, TDateTime& Value) noexcept
{
    std::string_view text = trimmed(Text);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    if (!readDigits(text, 4, year) || !readSeparator(text, '-') || !readDigits(text, 2, month)
        || !readSeparator(text, '-') || !readDigits(text, 2, day))
        return false;
    if (!text.empty()) {
        if (!(readSeparator(text, ' ') || readSeparator(text, 'T')) || !readDigits(text, 2, hour)
            || !readSeparator(text, ':') || !readDigits(text, 2, minute) || !readSeparator(text, ':')
            || !readDigits(text, 2, second))
            return false;
        if (!text.empty() && (!readSeparator(text, '.') || !readDigits(text, 3, ms) || !text.empty()))
            return false;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return false;
    Value = EncodeDateTime(year, month, day, hour, minute, second, ms);
    return true;
}

bool IsoDateTimeReader::Read(std::string_view Text, TDateTime& Value) noexcept
{
    // "YYYY-MM-DD hh:mm:ss.zzz": the time digits sit at fixed places.
    const bool canonical = Text.size() == 23 && Text[10] == ' ' && Text[13] == ':' && Text[16] == ':' && Text[19] == '.';
    if (canonical && FHasDay && Text.compare(0, 10, std::string_view(FDate, 10)) == 0) {
        int digits[9] = {};
        const int places[9] = {11, 12, 14, 15, 17, 18, 20, 21, 22};
        for (int i = 0; i < 9; ++i) {
            const char c = Text[static_cast<std::size_t>(places[i])];
            if (c < '0' || c > '9')
                return TryIsoToDateTime(Text, Value);
            digits[i] = c - '0';
        }
        const int hour = digits[0] * 10 + digits[1];
        const int minute = digits[2] * 10 + digits[3];
        const int second = digits[4] * 10 + digits[5];
        if (hour > 23 || minute > 59 || second > 59)
            return false;
        const double ms = ((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + digits[6] * 100 + digits[7] * 10 + digits[8];
        Value = FDay + ms / MillisecondsPerDay;
        return true;
    }
    if (!TryIsoToDateTime(Text, Value))
        return false;
    if (canonical && TryIsoToDateTime(Text.substr(0, 10), FDay)) {
        Text.copy(FDate, 10);
        FHasDay = true;
    }
    return true;
}

bool FileExists(std::string_view FileName)
{
    struct stat info {};
    return ::stat(LocalPath(FileName).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void Halt(int ExitCode)
{
    std::exit(ExitCode);
}
