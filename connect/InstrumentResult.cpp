#include "InstrumentResult.h"

#include "core/DateTimeText.h"

#include <charconv>
#include <cmath>

std::string InstrumentTime(const std::string& Text)
{
    TDateTime time = 0;
    if (!TryCompactToDateTime(Text, time))
        return {};
    std::string iso = DateTimeToIso(time);
    if (iso.ends_with(".000"))
        iso.resize(iso.size() - 4);
    return iso;
}

bool InstrumentNumber(const std::string& Text, double& Value)
{
    std::string_view text = Text;
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), Value);
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(Value);
}

std::string_view DelimitedField(std::string_view Text, char Separator, std::size_t Number)
{
    for (std::size_t i = 1; i < Number; ++i) {
        const std::size_t next = Text.find(Separator);
        if (next == std::string_view::npos)
            return {};
        Text.remove_prefix(next + 1);
    }
    return Text.substr(0, Text.find(Separator));
}

const std::string& CheckedInstrument(const std::string& Name, const std::string& Segment, int Field)
{
    if (Name.size() > InstrumentNameLimit)
        throw InstrumentMessageError(Segment, Field,
                                     "an instrument name of " + std::to_string(Name.size()) + " bytes, over " + std::to_string(InstrumentNameLimit) +
                                         ", is refused");
    return Name;
}
