// The series judge against CheckRules on a real table holding the same series.
#include "rules/SeriesJudge.h"

#include "RulesFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <random>
#include <vector>

namespace {

using Series = std::vector<std::optional<double>>;

struct Deviation {
    const char* name;
    long double sd;
};

// 0.1 and 0.7 have no exact binary form: a value placed "on" one of their
// limits as a double sum lies just inside or just outside the limit computed
// in long double (outside for 140 +- 0.3 and 140 - 1.4), where a judge in
// double would find it exactly on the limit.
const Deviation deviations[] = {{"sd_2", 2}, {"sd_0_1", 0.1L}, {"sd_0_7", 0.7L}, {"sd_0", 0}, {"sd_minus_2", -2}};
constexpr long double mean = 140;

// Values on and near the limits of every deviation above, empty ones, and
// stretches on one side of the mean, so that every rule fails now and then.
Series RandomSeries(unsigned seed, int length)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pick(0, 99);
    Series values;
    int side = 1;
    for (int i = 0; i < length; ++i) {
        if (i % 32 == 0)
            side = -side;
        const bool oneSided = (i / 16) % 2 == 0; // a stretch strictly on one side of the mean
        const int kind = pick(random);
        const double k = static_cast<double>(pick(random) % 4); // 0, 1, 2 or 3 deviations
        const double sd = std::array{2.0, 0.1, 0.7}[static_cast<std::size_t>(pick(random) % 3)];
        if (oneSided)
            values.push_back(kind < 50 ? 140.0 + side * (k + 1) * sd : 140.0 + side * (1 + kind % 60) / 10.0);
        else if (kind < 8)
            values.push_back(std::nullopt);
        else if (kind < 50)
            values.push_back(140.0 + side * k * sd); // exactly on a limit, as a double
        else if (kind < 70)
            values.push_back(140.0 - side * k * sd);
        else
            values.push_back(140.0 + side * (pick(random) % 70) / 10.0);
    }
    return values;
}

// What CheckRules reports on every record of the fixture's table, in order.
std::vector<std::string> CheckEveryRecord(RulesFixture& fixture, std::size_t count)
{
    std::vector<std::string> failed;
    for (std::size_t at = 0; at < count; ++at) {
        fixture.table.SetRecNo(static_cast<int>(at + 1));
        const std::string rules = fixture.Check();
        failed.push_back(rules == "none" ? "" : rules);
    }
    return failed;
}

// The first record where the judge disagrees with the component, or -1.
long FirstMismatch(const std::vector<std::string>& expected, const Series& values, const SeriesJudgeSettings& settings)
{
    const SeriesJudgement judgement = JudgeSeries(values, settings);
    for (std::size_t at = 0; at < expected.size(); ++at)
        if (judgement.Verdicts()[at].Failed.ToString() != expected[at])
            return static_cast<long>(at);
    return -1;
}

class SeriesJudgeAgreementTest : public ::testing::TestWithParam<unsigned>, public RulesFixture {};

} // namespace

TEST_P(SeriesJudgeAgreementTest, EveryRecordEqualsCheckRulesOnTheTable)
{
    const Series values = RandomSeries(GetParam(), 64);
    rules.SetMeanValue(mean);
    OpenWithValues(values);
    int caughtRunOffByOne = 0;
    int caughtHistoryOffByOne = 0;
    std::string rulesSeen;
    unsigned configuration = 0;
    for (const Deviation& deviation : deviations) {
        rules.SetStandardDeviation(deviation.sd);
        std::vector<int> runSizes{63, 64, 65, 200}; // about the series' length, and beyond it
        for (int runSize = 0; runSize <= 30; ++runSize)
            runSizes.push_back(runSize);
        for (int runSize : runSizes) {
            SCOPED_TRACE(std::string(deviation.name) + ", run size " + std::to_string(runSize));
            rules.SetRunSize(runSize);
            // Every seventh configuration leaves a rule out, in turn.
            const int leftOut = configuration++ % 7 == 6 ? static_cast<int>(configuration / 7 % 6) + 1 : 0;
            RuleSet enabled = RuleSet::All();
            enabled.Set(leftOut, false);
            for (int n = 1; n <= 6; ++n)
                rules.SetRule(n, n != leftOut, rules.Rule(n).Proc);
            const std::vector<std::string> expected = CheckEveryRecord(*this, values.size());
            SeriesJudgeSettings settings;
            settings.Mean = mean;
            settings.StandardDeviation = deviation.sd;
            settings.RunSize = runSize;
            settings.EnabledRules = enabled;
            ASSERT_EQ(FirstMismatch(expected, values, settings), -1);
            for (const std::string& recordRules : expected)
                rulesSeen += recordRules;

            // The same check on deliberately broken judges: a run one value
            // too long, and a history shifted by one record.
            settings.RunSize = runSize + 1;
            caughtRunOffByOne += FirstMismatch(expected, values, settings) >= 0;
            settings.RunSize = runSize;
            Series shifted = values;
            shifted.insert(shifted.begin(), 140.0 + 5 * static_cast<double>(deviation.sd));
            shifted.pop_back();
            caughtHistoryOffByOne += FirstMismatch(expected, shifted, settings) >= 0;
        }
    }
    for (char rule = '1'; rule <= '6'; ++rule)
        EXPECT_NE(rulesSeen.find(rule), std::string::npos) << "rule " << rule << " never failed: the series is too tame";
    EXPECT_GT(caughtRunOffByOne, 0) << "a run one value too long went unnoticed";
    EXPECT_GT(caughtHistoryOffByOne, 0) << "a history shifted by one went unnoticed";
}

INSTANTIATE_TEST_SUITE_P(Seeds, SeriesJudgeAgreementTest, ::testing::Values(1u, 2u, 3u, 4u),
                         [](const ::testing::TestParamInfo<unsigned>& param) { return "seed_" + std::to_string(param.param); });

namespace {

SeriesJudgeSettings Settings140(bool skipEmpty = false)
{
    SeriesJudgeSettings settings;
    settings.Mean = 140;
    settings.StandardDeviation = 2;
    settings.SkipEmpty = skipEmpty;
    return settings;
}

std::string Joined(const std::vector<std::size_t>& records)
{
    std::string text;
    for (std::size_t record : records) {
        text += text.empty() ? "" : ",";
        text += std::to_string(record);
    }
    return text;
}

struct ParticipantsCase {
    const char* name;
    Series values;
    int rule;
    const char* records; // earlier records (0-based) that took part at the last record
    bool skipEmpty = false;
};

void PrintTo(const ParticipantsCase& c, std::ostream* os)
{
    *os << c.name;
}

Series Repeated(double value, int times)
{
    return Series(static_cast<std::size_t>(times), value);
}

const ParticipantsCase participantsCases[] = {
    {"two_two_s_the_one_before", {140, 145, 145}, 3, "1"},
    {"r4s_the_nearest_opposite", {135, 140, 134, 140, 145}, 4, "2"},
    {"r4s_below_finds_above", {146, 140, 135}, 4, "0"},
    {"four_one_s_the_four_before", {140, 143, 137, 143, 143, 137}, 5, "1,2,3,4"},
    {"ten_x_the_ten_before", Repeated(141, 12), 6, "1,2,3,4,5,6,7,8,9,10"},
    {"rule_one_has_no_earlier_records", {145}, 1, ""},
    {"a_rule_that_did_not_fail", {140, 145}, 3, ""},
    {"skipped_empty_values_are_passed_over", {145, std::nullopt, 145}, 3, "0", true},
    {"skipped_before_the_opposite_value", {135, std::nullopt, 140, std::nullopt, 145}, 4, "0", true},
    {"empty_read_as_zero_is_the_opposite_value", {std::nullopt, 145}, 4, "0"},
};

class SeriesJudgeParticipantsTest : public ::testing::TestWithParam<ParticipantsCase> {};

} // namespace

TEST_P(SeriesJudgeParticipantsTest, NamesTheEarlierRecordsOfTheFailure)
{
    const ParticipantsCase& c = GetParam();
    const SeriesJudgement judgement = JudgeSeries(c.values, Settings140(c.skipEmpty));
    EXPECT_EQ(Joined(judgement.Participants(c.values.size() - 1, c.rule)), c.records);
}

INSTANTIATE_TEST_SUITE_P(Rules, SeriesJudgeParticipantsTest, ::testing::ValuesIn(participantsCases),
                         [](const ::testing::TestParamInfo<ParticipantsCase>& param) { return std::string(param.param.name); });

TEST(SeriesJudgeSkipEmptyTest, JudgesAsIfTheEmptyValuesWereNotThere)
{
    const Series values = RandomSeries(7, 200);
    Series present;
    for (const auto& value : values)
        if (value)
            present.push_back(value);
    for (int runSize : {0, 3, 20, 300}) {
        SCOPED_TRACE("run size " + std::to_string(runSize));
        SeriesJudgeSettings settings = Settings140(true);
        settings.RunSize = runSize;
        const SeriesJudgement skipping = JudgeSeries(values, settings);
        settings.SkipEmpty = false;
        const SeriesJudgement compact = JudgeSeries(present, settings);
        std::size_t judged = 0;
        for (std::size_t at = 0; at < values.size(); ++at) {
            const RecordVerdict& verdict = skipping.Verdicts()[at];
            ASSERT_EQ(verdict.Skipped, !values[at]) << "record " << at;
            if (verdict.Skipped) {
                EXPECT_TRUE(verdict.Failed.Empty());
                continue;
            }
            ASSERT_EQ(verdict, compact.Verdicts()[judged]) << "record " << at;
            ++judged;
        }
        EXPECT_EQ(judged, present.size());
    }
}

TEST(SeriesJudgeStreamTest, OppositeDistanceCountsJudgedRecordsOnly)
{
    SeriesJudge judge(Settings140(true));
    for (const std::optional<double> value : Series{135, std::nullopt, 140, std::nullopt})
        judge.Push(value);
    EXPECT_EQ(judge.Push(145).Failed.ToString(), "1,4");
    EXPECT_EQ(judge.OppositeDistance(), 2u);
    EXPECT_EQ(judge.Judged(), 3u);
    EXPECT_EQ(judge.Push(140).Failed.ToString(), "");
    EXPECT_EQ(judge.OppositeDistance(), 0u);
}

class SeriesJudgeExtremesTest : public ::testing::Test, public RulesFixture {};

TEST_F(SeriesJudgeExtremesTest, LimitsBeyondTheRangeOfDoubleAndInfiniteValuesAgreeWithCheckRules)
{
    const double max = std::numeric_limits<double>::max();
    const double inf = std::numeric_limits<double>::infinity();
    Series values{max, inf, -inf, -max, 1e-310, -0.0, 0.0, std::nullopt, max, max, -1e-320, 1e308, -1e308};
    for (int i = 0; i < 12; ++i)
        values.push_back(i % 3 ? max : inf);
    OpenWithValues(values);
    const struct {
        long double mean, sd;
    } settingsCases[] = {{0, 1e308L}, {1e308L, 1e308L}, {-1e308L, 6e307L}, {0, 1e-320L}, {0, -1e-320L}, {1e-310L, 0}};
    for (const auto& s : settingsCases) {
        SCOPED_TRACE("mean " + std::to_string(static_cast<double>(s.mean)) + ", SD " + std::to_string(static_cast<double>(s.sd)));
        rules.SetMeanValue(s.mean);
        rules.SetStandardDeviation(s.sd);
        const std::vector<std::string> expected = CheckEveryRecord(*this, values.size());
        SeriesJudgeSettings settings;
        settings.Mean = s.mean;
        settings.StandardDeviation = s.sd;
        EXPECT_EQ(FirstMismatch(expected, values, settings), -1);
    }
}
