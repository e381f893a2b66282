#include "MonthlyStatistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lab {

Summary Summarize(const std::vector<double>& Values)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    Summary summary{static_cast<int>(Values.size()), nan, nan, nan};
    if (Values.empty())
        return summary;
    // Two passes: the squares are taken of deviations from the mean, which keeps
    // the SD of values far from zero (a sodium at 140 with an SD of 0.5) exact.
    double sum = 0;
    for (const double value : Values)
        sum += value;
    summary.Mean = sum / static_cast<double>(Values.size());
    if (Values.size() < 2)
        return summary;
    double squares = 0;
    for (const double value : Values)
        squares += (value - summary.Mean) * (value - summary.Mean);
    summary.SD = std::sqrt(squares / static_cast<double>(Values.size() - 1));
    if (summary.Mean != 0)
        summary.CV = 100 * summary.SD / std::abs(summary.Mean);
    return summary;
}

std::vector<LevelStatistics> MonthlyStatistics(const std::vector<CountedValue>& Values, std::chrono::year_month Month)
{
    struct Group {
        std::string Lot;
        std::string Level;
        std::vector<double> Month;
        std::vector<double> Cumulative;
    };
    std::vector<std::string> lots; // in order of first occurrence
    std::vector<Group> groups;     // in order of first occurrence
    for (const CountedValue& value : Values) {
        if (value.Month > Month)
            continue;
        if (std::find(lots.begin(), lots.end(), value.Lot) == lots.end())
            lots.push_back(value.Lot);
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const Group& g) { return g.Lot == value.Lot && g.Level == value.Level; });
        if (group == groups.end())
            group = groups.insert(groups.end(), Group{value.Lot, value.Level, {}, {}});
        group->Cumulative.push_back(value.Value);
        if (value.Month == Month)
            group->Month.push_back(value.Value);
    }
    std::vector<LevelStatistics> rows;
    for (const std::string& lot : lots)
        for (const Group& group : groups)
            if (group.Lot == lot && !group.Month.empty())
                rows.push_back({group.Lot, group.Level, Summarize(group.Month), Summarize(group.Cumulative)});
    return rows;
}

} // namespace lab
