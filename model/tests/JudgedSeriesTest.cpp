// The judged series against the series judge run over its judged points, and
// its bookkeeping of points, counts and participants.
#include "model/ComponentVerdicts.h"
#include "rules/SeriesJudge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>

namespace {

TEST(JudgedSeriesTest, componentVerdictsAreTheSeriesJudgesWithTextLeftOut)
{
    std::mt19937 random(11);
    std::normal_distribution<double> normal(100, 3.2);
    JudgedSeries series;
    std::vector<std::optional<double>> judged;
    std::vector<int> pointOf;
    for (int point = 0; point < 800; ++point) {
        const auto roll = random() % 30;
        if (roll == 0) {
            series.AddText("n/a");
            continue;
        }
        pointOf.push_back(point);
        if (roll == 1) {
            series.AddEmpty();
            judged.push_back(std::nullopt);
        } else {
            const double value = normal(random);
            series.AddNumber(value);
            judged.push_back(value);
        }
    }
    JudgementSettings settings;
    settings.RunSize = 7;
    settings.Severities.Set(QcRule::Rule12s, rsWarn).Set(QcRule::Rule10x, rsOff);
    const SeriesTargets targets{100, 2, "fixed"};
    JudgeAsComponent(series, targets, settings);

    SeriesJudgeSettings expectedSettings;
    expectedSettings.Mean = 100;
    expectedSettings.StandardDeviation = 2;
    expectedSettings.RunSize = 7;
    expectedSettings.EnabledRules = RuleSet::FromBits(0x1F);
    const SeriesJudgement expected = JudgeSeries(judged, expectedSettings);

    int rejects = 0, warnings = 0;
    for (std::size_t index = 0; index < judged.size(); ++index) {
        const int point = pointOf[index];
        SCOPED_TRACE("point " + std::to_string(point));
        const RuleSet failed = expected.Verdicts()[index].Failed;
        ASSERT_EQ(series.Failed(point), failed.ToQcRules());
        const TRuleSeverity worst = failed.Empty() ? rsOff : (failed & RuleSet::FromBits(0x1E)).Empty() ? rsWarn : rsReject;
        ASSERT_EQ(series.Worst(point), worst);
        rejects += worst == rsReject;
        warnings += worst == rsWarn;
        for (int rule = 1; rule <= RuleSet::RuleCount; ++rule) {
            std::vector<int> partners;
            for (const std::size_t partner : expected.Participants(index, rule))
                partners.push_back(pointOf[partner]);
            ASSERT_EQ(series.Participants(point, RequireClassicRule(rule)), partners) << "rule " << rule;
        }
    }
    EXPECT_GT(rejects, 20);
    EXPECT_GT(warnings, 20);
    EXPECT_EQ(series.RejectCount(), rejects);
    EXPECT_EQ(series.WarningCount(), warnings);
    EXPECT_EQ(series.Settings().Rules, Definitions::Component);
    EXPECT_EQ(series.Settings().ToString(), "component definitions, run size 7; reject 1-3s,2-2s,R-4s,4-1s; warn 1-2s");
    EXPECT_EQ(series.Targets().Source, "fixed");
    for (const int point : series.TextPoints())
        EXPECT_TRUE(series.Failed(point).Empty());
}

TEST(JudgedSeriesTest, editingAPointKeepsTextsRangeAndClearsTheVerdicts)
{
    JudgedSeries series;
    series.AddNumber(5);
    series.AddText("high");
    series.AddNumber(9);
    JudgeAsComponent(series, {5, 1, "fixed"}, {});
    ASSERT_TRUE(series.Judged());
    EXPECT_EQ(series.Failed(2), (QcRuleSet{QcRule::Rule12s, QcRule::Rule13s}));

    EXPECT_FALSE(series.SetText(1, "high")) << "the same text is no change";
    EXPECT_TRUE(series.Judged());
    EXPECT_TRUE(series.SetNumber(1, 12));
    EXPECT_FALSE(series.Judged());
    EXPECT_TRUE(series.Failed(2).Empty());
    EXPECT_TRUE(series.TextPoints().empty());
    EXPECT_EQ(series.Text(1), "");
    EXPECT_EQ(series.Maximum(), 12);
    EXPECT_TRUE(series.SetText(2, "low"));
    EXPECT_EQ(series.TextPoints(), std::vector<int>{2});
    EXPECT_EQ(series.Text(2), "low");
    EXPECT_EQ(series.Maximum(), 12);
    EXPECT_TRUE(series.SetEmpty(1));
    EXPECT_EQ(series.Minimum(), 5);
    EXPECT_EQ(series.Maximum(), 5);
    EXPECT_THROW(series.SetNumber(3, 1), std::out_of_range);
}

TEST(JudgedSeriesTest, participantsAJudgeGivesAreKeptAsGiven)
{
    JudgedSeries series;
    for (int point = 0; point < 4; ++point)
        series.AddNumber(point);
    JudgementSettings published;
    published.Rules = Definitions::Published;
    published.Severities = RuleSeverities::PublishedDefaults(1);
    series.BeginVerdicts({}, published);
    series.SetFailed(3, {QcRule::RuleR4s, QcRule::Rule7T});
    series.SetParticipants(3, QcRule::Rule7T, {0, 1, 2});
    series.SetParticipants(3, QcRule::RuleR4s, {0, 2});
    EXPECT_EQ(series.Participants(3, QcRule::RuleR4s), (std::vector<int>{0, 2}));
    EXPECT_EQ(series.Participants(3, QcRule::Rule7T), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(series.Participants(3, QcRule::Rule22s).empty()) << "2-2s did not fail there";
    EXPECT_EQ(series.FailureCount(QcRule::Rule7T), 1);
    EXPECT_EQ(series.Worst(3), rsReject);
    EXPECT_THROW(series.SetFailed(2, {QcRule::Rule12s}), std::logic_error) << "verdicts go in ascending order";
}

TEST(JudgedSeriesTest, keysAndTimesNameThePoints)
{
    JudgedSeries series;
    EXPECT_TRUE(std::isnan(series.FirstX()));
    series.AddNumber(1);
    series.AddNumber(2);
    EXPECT_EQ(series.Key(1), "2") << "without keys, the number from 1";
    series.SetKeys({"A-1", "A-2"});
    EXPECT_EQ(series.Key(1), "A-2");
    EXPECT_EQ(series.X(1), 1) << "a record axis";
    EXPECT_EQ(series.PointAtOrAfter(0.5), 1);

    JudgedSeries timed;
    timed.Axis = TXAxis::Time;
    timed.AddNumber(1, 86400);
    timed.AddNumber(2, 3 * 86400);
    EXPECT_EQ(timed.X(1), 3 * 86400);
    EXPECT_EQ(timed.PointAtOrAfter(2 * 86400), 1);
    EXPECT_EQ(timed.PointAtOrAfter(4 * 86400), 2);
    EXPECT_EQ(timed.LastX(), 3 * 86400);
}

} // namespace

namespace {

// One level of a series judged across levels: its points alone, with their
// verdicts, counts and the participants of its own level, renumbered.
TEST(JudgedSeriesTest, aSubsetKeepsItsPointsVerdictsAndParticipantsAmongThem)
{
    JudgedSeries series;
    series.Axis = TXAxis::Time;
    const std::vector<double> values{100, 300, 104.5, 292, 95, 310};
    for (std::size_t point = 0; point < values.size(); ++point)
        series.AddNumber(values[point], 86400.0 * static_cast<double>(point / 2));
    series.AddText("high", 3 * 86400);
    series.SetKeys({"a", "b", "c", "d", "e", "f", "g"});
    JudgementSettings published;
    published.Rules = Definitions::Published;
    published.Severities = RuleSeverities::PublishedDefaults(2);
    series.BeginVerdicts({}, published);
    series.SetFailed(2, {QcRule::Rule12s, QcRule::RuleR4s});
    series.SetParticipants(2, QcRule::RuleR4s, {3});
    series.SetFailed(3, {QcRule::RuleR4s});
    series.SetParticipants(3, QcRule::RuleR4s, {2});
    series.SetFailed(4, {QcRule::Rule22s});
    series.SetParticipants(4, QcRule::Rule22s, {2});

    SeriesTargets first{100, 2, "fixed"};
    const JudgedSeries level = series.Subset({0, 2, 4, 6}, first);
    std::string seen;
    for (int point = 0; point < level.Count(); ++point)
        seen += level.Key(point) + "@" + std::to_string(static_cast<int>(level.X(point) / 86400)) + "="
                + (level.Kind(point) == vkText ? level.Text(point) : std::to_string(static_cast<int>(level.Plotted(point))))
                + "[" + JudgedSeries::RuleNames(level.Failed(point)) + "] ";
    EXPECT_EQ(seen, "a@0=100[] c@1=104[1-2s, R-4s] e@2=95[2-2s] g@3=high[] ");
    EXPECT_TRUE(level.Participants(1, QcRule::RuleR4s).empty()) << "its partner is of the other level";
    EXPECT_EQ(level.Participants(2, QcRule::Rule22s), (std::vector<int>{1}));
    EXPECT_EQ(level.RejectCount(), 2);
    EXPECT_EQ(level.WarningCount(), 0);
    EXPECT_EQ(level.Targets().Mean, 100);
    EXPECT_EQ(level.Axis, TXAxis::Time);
    EXPECT_THROW(series.Subset({7}, first), std::out_of_range);

    // Drawn in place: the other level's points empty at their x, the verdicts of the shown kept.
    const JudgedSeries drawn = series.Masked({true, false, true, false, true, false});
    seen.clear();
    for (int point = 0; point < drawn.Count(); ++point)
        seen += std::to_string(point) + (drawn.Kind(point) == vkEmpty ? std::string("-") : "+") + "["
                + JudgedSeries::RuleNames(drawn.Failed(point)) + "] ";
    EXPECT_EQ(seen, "0+[] 1-[] 2+[1-2s, R-4s] 3-[] 4+[2-2s] 5-[] 6+[] ") << "a point beyond the flags is shown";
    EXPECT_EQ(drawn.X(3), 86400);
    EXPECT_EQ(drawn.Key(5), "f");
    EXPECT_EQ(drawn.Participants(4, QcRule::Rule22s), (std::vector<int>{2}));
    EXPECT_TRUE(drawn.Participants(2, QcRule::RuleR4s).empty());
    EXPECT_EQ(series.Kind(3), vkNumber) << "the series itself keeps every point";
}

// A point judged under other severities than the series' (a stored run judged by an earlier rule
// set) is drawn by its own, and keeps them in a subset, drawn in place and in the counts.
TEST(JudgedSeriesTest, aPointJudgedByItsOwnSeveritiesKeepsThemInASubsetAndDrawnInPlace)
{
    JudgedSeries series;
    for (int point = 0; point < 4; ++point)
        series.AddNumber(105);
    JudgementSettings today;
    today.Rules = Definitions::Published;
    today.Severities = RuleSeverities::PublishedDefaults(2); // 2-2s rejects
    const RuleSeverities then = RuleSeverities::FromSets({QcRule::Rule13s}, {QcRule::Rule12s, QcRule::Rule22s});
    const QcRuleSet failed{QcRule::Rule12s, QcRule::Rule22s};
    series.BeginVerdicts({100, 2, "fixed"}, today);
    series.SetFailed(1, failed, then);
    series.SetFailed(3, failed);
    EXPECT_EQ(series.Worst(1), rsWarn);
    EXPECT_EQ(series.Worst(3), rsReject);
    EXPECT_EQ(series.WarningCount(), 1);
    EXPECT_EQ(series.RejectCount(), 1);

    const JudgedSeries subset = series.Subset({1, 3}, series.Targets());
    EXPECT_EQ(subset.Worst(0), rsWarn);
    EXPECT_EQ(subset.Worst(1), rsReject);
    EXPECT_EQ(subset.WarningCount(), 1);
    const JudgedSeries drawn = series.Masked({false, true, true, true});
    EXPECT_EQ(drawn.Worst(1), rsWarn);
    EXPECT_EQ(drawn.Worst(3), rsReject);
    EXPECT_EQ(drawn.Failed(1), failed);
}

} // namespace
