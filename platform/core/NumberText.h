// Numbers to and from text, the same in every locale.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Text without the blanks (spaces, tabs) around it.
inline std::string_view TrimBlanks(std::string_view Text)
{
    // The common text, with no blank at either end, in two comparisons: both
    // blanks sort before every other printable byte.
    if (!Text.empty() && static_cast<unsigned char>(Text.front()) > ' ' && static_cast<unsigned char>(Text.back()) > ' ')
        return Text;
    while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t'))
        Text.remove_prefix(1);
    while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t'))
        Text.remove_suffix(1);
    return Text;
}

// The number that Text spells, ignoring blanks around it; empty when Text is
// not wholly one finite decimal number (as "12.5", "+3", "1e-3"). A number
// too small for a double reads as the C library reads it (0 or the nearest
// denormal).
std::optional<double> ParseFiniteDouble(std::string_view Text);
std::optional<long double> ParseFiniteLongDouble(std::string_view Text);

// The common number of a QC file, digits with at most one decimal point
// between them, 15 digits at most, maybe a minus: read into Value as a whole
// number over a power of ten. Both are exact doubles, so the one division
// rounds as from_chars does. False, changing nothing, for any other text.
inline bool ReadPlainDecimal(std::string_view Text, double& Value)
{
    static constexpr double Powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const bool negative = !Text.empty() && Text.front() == '-';
    std::size_t at = negative ? 1 : 0;
    std::uint64_t whole = 0;
    std::size_t digits = 0, point = 0, decimals = 0;
    for (; at < Text.size(); ++at) {
        const char c = Text[at];
        if (c >= '0' && c <= '9') {
            whole = whole * 10 + static_cast<std::uint64_t>(c - '0');
            ++digits;
            decimals += point ? 1 : 0;
        } else if (c == '.' && !point && digits > 0) {
            point = at;
        } else {
            return false;
        }
    }
    if (digits == 0 || digits > 15 || (point && decimals == 0))
        return false;
    const double number = static_cast<double>(whole) / Powers[decimals];
    Value = negative ? -number : number;
    return true;
}

// ParseFiniteDouble for loops over many values: reads into Value, false
// when Text is no number; its common case (a plain number in range) inline.
// (GCC passes an optional<double> through memory in a way that stalls.)
inline bool ReadFiniteDouble(std::string_view Text, double& Value)
{
    Text = TrimBlanks(Text);
    if (ReadPlainDecimal(Text, Value))
        return true;
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value, std::chars_format::general);
    if (error == std::errc() && end == Text.data() + Text.size() && !Text.empty() && std::isfinite(Value))
        return true;
    const std::optional<double> value = ParseFiniteDouble(Text);
    Value = value.value_or(0);
    return value.has_value();
}

// The room WriteNumber needs: the longest shortest text of a double or a long long.
constexpr std::size_t NumberTextRoom = 32;

// Writes the shortest text that reads back as Value ("145", "140.5", "1e+05")
// at Out, which has room for NumberTextRoom bytes, and returns its end: the
// one text of a double that every program writes and compares.
inline char* WriteNumber(char* Out, double Value)
{
    return std::to_chars(Out, Out + NumberTextRoom, Value).ptr;
}

// Appends the shortest text that reads back as Value, as WriteNumber writes it.
void AppendNumber(std::string& Out, double Value);
void AppendNumber(std::string& Out, long double Value);
void AppendNumber(std::string& Out, long long Value);
// The shortest text that reads back as Value: "131.07".
std::string NumberText(double Value);
