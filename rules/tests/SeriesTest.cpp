// Series of control values, oldest first; the check judges the last one.
#include "RulesFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// One row of the table. The text in failed must match what Check() returns exactly, so a rule that
// fails unexpectedly breaks the case as surely as one that is missed. The run size and SD come
// last so that rows can leave them at 20 and 2.
struct SeriesCase {
    const char* name;
    std::vector<std::optional<double>> values;
    const char* failed;
    int runSize = 20;
    long double sd = 2;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the bytes of the struct.
void PrintTo(const SeriesCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<std::optional<double>> repeated(double value, int times)
{
    return std::vector<std::optional<double>>(static_cast<std::size_t>(times), value);
}

// The first list is taken by value, so it can be extended and returned while the caller's stays as
// it was. It is the older part of the series.
std::vector<std::optional<double>> joined(std::vector<std::optional<double>> a, const std::vector<std::optional<double>>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The rows fit a mean of 140: with an SD of 2 the limits lie at 138 and 142, 136 and 144, 134 and
// 146. A value on a limit is not beyond it, so 144 fails nothing and 145 fails rule 1. The run
// size counts the judged value: with 3, the series 135, 140, 140, 145 is judged without its 135,
// and with 4 that value is in reach and rule 4 fails too.
const SeriesCase seriesCases[] = {
    {"on_the_mean", {140}, "none"},
    {"on_upper_2sd", {144}, "none"},
    {"above_2sd", {145}, "1"},
    {"on_upper_3sd", {146}, "1"},
    {"above_3sd", {147}, "1,2"},
    {"below_3sd", {133}, "1,2"},
    {"two_above_2sd", {145, 145}, "1,3"},
    {"earlier_on_upper_2sd", {144, 145}, "1"},
    {"low_then_high", {135, 145}, "1,4"},
    {"high_then_low", {145, 135}, "1,4"},
    {"wide_range_within_2sd", {138.5, 147}, "1,2"},
    {"empty_field_reads_as_zero", {std::nullopt, 145}, "1,4"},
    {"range_across_run", {135, 140, 140, 145}, "1,4"},
    {"range_outside_run_of_3", {135, 140, 140, 145}, "1", 3},
    {"range_inside_run_of_4", {135, 140, 140, 145}, "1,4", 4},
    {"run_of_1_judges_no_history", {135, 145}, "1", 1},
    {"four_beyond_1sd_too_few", {143, 143, 143, 143}, "none"},
    {"five_beyond_1sd", {143, 143, 143, 143, 143}, "5"},
    {"five_beyond_1sd_mixed_sides", {137, 143, 137, 143, 137}, "5"},
    {"one_on_upper_1sd", {143, 143, 142, 143, 143}, "none"},
    {"ten_above_mean_too_few", repeated(141, 10), "none"},
    {"eleven_above_mean", repeated(141, 11), "6"},
    {"eleven_below_mean", repeated(139, 11), "6"},
    {"oldest_on_the_mean", joined({140}, repeated(141, 10)), "none"},
    {"current_on_the_mean", joined(repeated(141, 10), {140}), "none"},
    {"eleven_beyond_1sd", repeated(143, 11), "5,6"},
    {"twelve_with_the_oldest_below", joined({139}, repeated(141, 11)), "6"},
    {"run_longer_than_history", {140, 140, 145}, "1", 50},
    {"run_longer_than_history_finds_first", {135, 140, 145}, "1,4", 50},
    {"zero_sd_same_side", {141, 141}, "1,2,3", 20, 0},
    {"zero_sd_other_side", {139, 141}, "1,2,4", 20, 0},
    {"zero_sd_current_on_mean", {141, 140}, "none", 20, 0},
    {"zero_sd_five_off_mean", {139, 141, 139, 141, 139}, "1,2,4,5", 20, 0},
    {"negative_sd_swaps_limits", {141, 141}, "1,2,3,4", 20, -2},
    {"negative_sd_five_values", {140, 140, 140, 140, 140}, "1,2,3,4,5", 20, -2},
    {"negative_sd_four_values", {140, 140, 140, 140}, "1,2,3,4", 20, -2},
    // 140 + 2 * 0.2 is 140.4 in double precision, equal to the value; in extended
    // precision the limit lies below the double nearest 140.4, which is above it.
    {"limits_in_extended_precision", {140.4}, "1", 20, 0.2L},
};

class SeriesTest : public ::testing::TestWithParam<SeriesCase>, public RulesFixture {};

} // namespace

TEST_P(SeriesTest, FailsExactlyTheseRules)
{
    const SeriesCase& c = GetParam();
    rules.SetRunSize(c.runSize);
    rules.SetStandardDeviation(c.sd);
    OpenWithValues(c.values);
    table.Last();
    EXPECT_EQ(Check(), c.failed);
    // Record numbers count from 1, so after four values the cursor must stand on 4.
    EXPECT_EQ(table.RecNo(), static_cast<int>(c.values.size())) << "the check returns to the judged record";
}

// The case name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Westgard, SeriesTest, ::testing::ValuesIn(seriesCases),
                         [](const ::testing::TestParamInfo<SeriesCase>& param) { return std::string(param.param.name); });
