// The component against a plain statement of the six rules over an array of values.
#include "RulesFixture.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The rules that fail for values[at], judged with values[0..at].
std::string referenceRules(const std::vector<double>& values, int at, double mean, double sd, int runSize)
{
    const double c = values[static_cast<std::size_t>(at)];
    auto previous = [&](int n) { return values[static_cast<std::size_t>(at - n)]; };
    auto above = [&](double x, double k) { return x > mean + k * sd; };
    auto below = [&](double x, double k) { return x < mean - k * sd; };
    std::vector<int> failed;
    if (above(c, 2) || below(c, 2))
        failed.push_back(1);
    if (above(c, 3) || below(c, 3))
        failed.push_back(2);
    if (at >= 1 && ((above(c, 2) && above(previous(1), 2)) || (below(c, 2) && below(previous(1), 2))))
        failed.push_back(3);
    for (int n = 1; n < runSize && n <= at; ++n)
        if ((above(c, 2) && below(previous(n), 2)) || (below(c, 2) && above(previous(n), 2))) {
            failed.push_back(4);
            break;
        }
    bool fiveBeyond = at >= 4;
    for (int n = 0; n <= 4 && fiveBeyond; ++n)
        fiveBeyond = above(previous(n), 1) || below(previous(n), 1);
    if (fiveBeyond)
        failed.push_back(5);
    bool elevenOneSide = at >= 10 && c != mean;
    for (int n = 1; n <= 10 && elevenOneSide; ++n)
        elevenOneSide = c > mean ? previous(n) > mean : previous(n) < mean;
    if (elevenOneSide)
        failed.push_back(6);
    std::string text;
    for (int rule : failed) {
        text += text.empty() ? "" : ",";
        text += std::to_string(rule);
    }
    return text.empty() ? "none" : text;
}

class ReferenceModelTest : public ::testing::TestWithParam<int>, public RulesFixture {};

} // namespace

TEST_P(ReferenceModelTest, EveryRecordOfARandomSeriesMatchesThePlainRules)
{
    const int runSize = GetParam();
    std::mt19937 random(static_cast<unsigned>(runSize) + 17u);
    std::uniform_int_distribution<int> step(0, 15);
    std::vector<double> values;
    std::vector<std::optional<double>> stored;
    for (int i = 0; i < 120; ++i) {
        // Long stretches on one side, so rules 5 and 6 fail now and then.
        const double value = (i / 15) % 2 ? 141 + step(random) % 3 : 132 + step(random);
        values.push_back(value);
        stored.push_back(value);
    }
    rules.SetRunSize(runSize);
    OpenWithValues(stored);
    for (int at = 0; at < static_cast<int>(values.size()); ++at) {
        SCOPED_TRACE("record " + std::to_string(at + 1));
        table.SetRecNo(at + 1);
        ASSERT_EQ(Check(), referenceRules(values, at, 140, 2, runSize));
    }
}

INSTANTIATE_TEST_SUITE_P(RunSizes, ReferenceModelTest, ::testing::Values(0, 1, 5, 20, 200),
                         [](const ::testing::TestParamInfo<int>& param) { return "run_" + std::to_string(param.param); });
