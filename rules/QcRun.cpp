#include "QcRun.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace {

std::optional<double> Number(const std::string& Text)
{
    double value = 0;
    const char* const end = Text.data() + Text.size();
    const auto [stop, error] = std::from_chars(Text.data(), end, value);
    if (Text.empty() || error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::vector<std::string> OrderLevels(std::vector<std::string> Labels)
{
    std::sort(Labels.begin(), Labels.end());
    Labels.erase(std::unique(Labels.begin(), Labels.end()), Labels.end());
    std::vector<std::pair<double, std::string>> numbers;
    for (const std::string& label : Labels) {
        const auto number = Number(label);
        if (!number)
            return Labels;
        numbers.emplace_back(*number, label);
    }
    std::sort(numbers.begin(), numbers.end());
    for (std::size_t i = 0; i < numbers.size(); ++i)
        Labels[i] = numbers[i].second;
    return Labels;
}

bool IsReleased(RunVerdict Verdict, RunDecided Decided)
{
    if (Decided != RunDecided::No)
        return Decided == RunDecided::Released;
    return Verdict != RunVerdict::Reject;
}

std::string QcRunName(std::string_view Time, std::string_view Instrument, const std::function<bool(const std::string& Name)>& Taken)
{
    constexpr std::size_t Minute = 16; // "YYYY-MM-DD hh:mm"
    const std::string base = std::string(Time.substr(0, Minute)) + " " + std::string(Instrument);
    std::string name = base;
    for (int nth = 2; Taken(name); ++nth)
        name = base + " #" + std::to_string(nth);
    return name;
}
