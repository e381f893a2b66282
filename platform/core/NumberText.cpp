#include "core/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <type_traits>

namespace {

template <typename Float>
std::optional<Float> ParseFinite(std::string_view Text)
{
    Text = TrimBlanks(Text);
    if (Text.empty())
        return std::nullopt;
    // from_chars takes no leading '+'; a sign before a second sign is not a number.
    if (Text.front() == '+') {
        Text.remove_prefix(1);
        if (Text.empty() || Text.front() == '-' || Text.front() == '+')
            return std::nullopt;
    }
    Float value{};
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value, std::chars_format::general);
    if (end != Text.data() + Text.size())
        return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // A number too small for the type rounds to zero (or the nearest
        // denormal), as the C library reads it; one too large is no number
        // a program can use. Read in the C locale, whatever the program's
        // (a window's is the user's), so that the point is '.'.
        static const locale_t c = ::newlocale(LC_ALL_MASK, "C", nullptr);
        const std::string copy(Text);
        if constexpr (std::is_same_v<Float, double>)
            value = ::strtod_l(copy.c_str(), nullptr, c);
        else
            value = ::strtold_l(copy.c_str(), nullptr, c);
    } else if (error != std::errc()) {
        return std::nullopt;
    }
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

template <typename Number>
void Append(std::string& Out, Number Value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, Value);
    Out.append(buffer, result.ptr);
}

} // namespace

std::optional<double> ParseFiniteDouble(std::string_view Text)
{
    return ParseFinite<double>(Text);
}

std::optional<long double> ParseFiniteLongDouble(std::string_view Text)
{
    return ParseFinite<long double>(Text);
}

void AppendNumber(std::string& Out, double Value)
{
    char buffer[NumberTextRoom];
    Out.append(buffer, WriteNumber(buffer, Value));
}

void AppendNumber(std::string& Out, long double Value)
{
    Append(Out, Value);
}

void AppendNumber(std::string& Out, long long Value)
{
    Append(Out, Value);
}

std::string NumberText(double Value)
{
    std::string text;
    AppendNumber(text, Value);
    return text;
}
