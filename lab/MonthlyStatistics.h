// The monthly QC statistics of an analyte: N, mean, SD and CV per lot and
// level, for one month and cumulatively up to its end. No Qt.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace lab {

// One control result as the statistics count it: which lot and level, the
// month (in the lab's own calendar) it was measured in, and its value.
struct CountedValue {
    std::string Lot;
    std::string Level;
    std::chrono::year_month Month;
    double Value = 0;
};

// N, mean, sample SD (n - 1) and CV in percent of some values. SD is NaN for
// fewer than two values, the mean NaN for none; CV is NaN when SD is or the
// mean is 0.
struct Summary {
    int N = 0;
    double Mean = 0;
    double SD = 0;
    double CV = 0;
};

// The statistics of one lot's level: the month's values, and every value of
// that lot and level up to the month's end.
struct LevelStatistics {
    std::string Lot;
    std::string Level;
    Summary Month;
    Summary Cumulative;
};

Summary Summarize(const std::vector<double>& Values);

// One row per lot and level that has a value in Month, in the order the lots
// and, within a lot, the levels first occur in Values.
std::vector<LevelStatistics> MonthlyStatistics(const std::vector<CountedValue>& Values, std::chrono::year_month Month);

} // namespace lab
