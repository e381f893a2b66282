// The published rules on runs across levels, one row per line of their
// definition: which rules fail for the last run of each case, and which
// results took part.
#include "rules/RunEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Level 0 at 100 +- 10, level 1 at 200 +- 4, level 2 at 50 +- 2.
const std::vector<LevelTarget> targets{{100, 10}, {200, 4}, {50, 2}};

// Every rule on, as a warning, so that every failure shows.
RuleSeverities AllWarn()
{
    return RuleSeverities::FromSets({}, QcRuleSet::All());
}

// A run written as "level:z ...", each value M + z * s of its level; results
// are numbered 1, 2, ... in record order across the whole case.
std::vector<QcResult> ParseRun(const std::string& Text, const std::vector<LevelTarget>& Targets, std::uint64_t& NextId)
{
    std::vector<QcResult> run;
    std::istringstream items(Text);
    std::string item;
    while (items >> item) {
        const auto colon = item.find(':');
        const auto level = static_cast<std::uint32_t>(std::stoul(item.substr(0, colon)));
        const double z = std::stod(item.substr(colon + 1));
        const LevelTarget& target = Targets.at(level);
        run.push_back({level, target.Mean + z * target.Sd, NextId++});
    }
    return run;
}

std::string Ids(const std::vector<std::uint64_t>& Participants)
{
    std::string text;
    for (const std::uint64_t id : Participants) {
        text += text.empty() ? "" : ",";
        text += std::to_string(id);
    }
    return text;
}

// Judges Runs in order and returns the last run's judgement.
RunJudgement JudgeRuns(const std::vector<std::string>& Runs, const std::vector<LevelTarget>& Targets = targets,
                       const RuleSeverities& Severities = AllWarn())
{
    RunEngine engine(Severities);
    std::uint64_t id = 1;
    RunJudgement last;
    for (const std::string& text : Runs) {
        const std::vector<QcResult> run = ParseRun(text, Targets, id);
        last = engine.Judge(run, Targets);
    }
    return last;
}

struct DefinitionCase {
    const char* name;
    std::vector<std::string> runs;
    const char* failed;          // the rules that fail for the last run
    QcRule rule = QcRule::Rule12s; // a rule whose participants are checked ...
    const char* participants = nullptr; // ... when given
};

// The value M + k * s of a limit, placed with the same double sum the rules
// use, lies on the limit: within.
const DefinitionCase definitionCases[] = {
    {"beyond_plus_2_is_1_2s", {"0:+2.1"}, "1-2s", QcRule::Rule12s, "1"},
    {"beyond_minus_2_is_1_2s", {"0:-2.1"}, "1-2s"},
    {"on_the_2_limits_is_within", {"0:+2 1:-2"}, ""},
    {"beyond_2_5_is_1_2_5s", {"0:-2.6"}, "1-2s,1-2.5s", QcRule::Rule125s, "1"},
    {"on_the_2_5_limit_is_within", {"0:+2.5"}, "1-2s"},
    {"beyond_3_is_1_3s", {"1:0 0:-3.1"}, "1-2s,1-2.5s,1-3s", QcRule::Rule13s, "2"},
    {"on_the_3_limit_is_within", {"0:+3"}, "1-2s,1-2.5s"},
    {"beyond_3_5_is_1_3_5s", {"1:0 0:+3.6 2:-3.6"}, "1-2s,1-2.5s,1-3s,1-3.5s,R-4s", QcRule::Rule135s, "2,3"},
    {"on_the_3_5_limit_is_within", {"0:-3.5"}, "1-2s,1-2.5s,1-3s"},
    {"1_2s_names_every_result_beyond_2", {"0:+2.5 1:0 2:-2.2"}, "1-2s,R-4s", QcRule::Rule12s, "1,3"},
    {"2_2s_across_levels_within_a_run", {"1:+2.5 0:+2.5"}, "1-2s,2-2s,2of3-2s", QcRule::Rule22s, "2,1"},
    {"2_2s_within_one_level_of_a_run", {"0:-2.5 0:-2.2"}, "1-2s,2-2s,2of3-2s", QcRule::Rule22s, "1,2"},
    {"2_2s_across_runs_in_one_level", {"0:+2.5", "0:+2.5"}, "1-2s,2-2s", QcRule::Rule22s, "1,2"},
    {"2_2s_across_runs_needs_one_level", {"0:+2.5", "1:+2.5"}, "1-2s"},
    {"2_2s_needs_one_limit", {"0:+2.5", "0:-2.5"}, "1-2s"},
    {"2_2s_across_runs_on_the_limit", {"0:+2.5", "0:+2"}, ""},
    {"r_4s_within_a_run_across_levels", {"0:+2.3 1:-2.3"}, "1-2s,R-4s", QcRule::RuleR4s, "1,2"},
    {"r_4s_within_one_level", {"0:+2.3 0:-2.3"}, "1-2s,R-4s"},
    {"r_4s_not_across_runs", {"0:+2.3 1:0", "0:-2.3 1:0"}, "1-2s"},
    {"2of3_2s_across_runs", {"0:+2.5", "0:+0.5", "0:+2.5"}, "1-2s,2of3-2s", QcRule::Rule2of32s, "1,3"},
    {"2of3_2s_with_the_middle_one", {"0:-1.5", "0:-2.5", "0:-2.5"}, "1-2s,2-2s,2of3-2s,3-1s", QcRule::Rule2of32s, "2,3"},
    {"2of3_2s_needs_its_last_element_beyond", {"0:+2.5", "0:+2.5", "0:+0.5"}, ""},
    {"2of3_2s_needs_a_window_of_three", {"0:+2.5", "0:+2.5"}, "1-2s,2-2s"},
    {"2of3_2s_across_runs_needs_one_level", {"0:+2.5", "1:0", "1:+2.5"}, "1-2s"},
    {"3_1s_in_one_level", {"0:+1.5", "0:+1.5", "0:+1.5"}, "3-1s", QcRule::Rule31s, "1,2,3"},
    {"3_1s_on_the_1_limit_is_within", {"0:+1.5", "0:+1.5", "0:+1"}, ""},
    {"3_1s_below", {"0:-1.5", "0:-1.1", "0:-2.1"}, "1-2s,3-1s"},
    {"3_1s_in_A_across_three_levels", {"2:-1.5 0:-1.5 1:-1.5"}, "3-1s", QcRule::Rule31s, "2,3,1"},
    // A is in run order, then level, then record order: the level 1 result
    // recorded first in run 1 comes after level 0's.
    {"A_orders_a_run_by_level", {"1:+1.5 0:-0.5", "0:+1.5 1:+1.5"}, "3-1s", QcRule::Rule31s, "1,3,4"},
    {"A_is_not_in_record_order", {"1:-0.5 0:+1.5", "0:+1.5 1:+1.5"}, ""},
    {"a_window_ends_in_the_current_run", {"0:+1.5", "0:+1.5", "0:+1.5", "1:0"}, ""},
    {"a_2_2s_window_ends_in_the_current_run", {"0:+2.5", "0:+2.5", "1:+0.5"}, ""},
    {"4_1s_in_one_level", {"0:+1.5", "0:+1.5", "0:+1.5", "0:+1.5"}, "3-1s,4-1s", QcRule::Rule41s, "1,2,3,4"},
    {"4_1s_in_A", {"0:+1.5 1:+1.5", "0:+1.5 1:+1.5"}, "3-1s,4-1s", QcRule::Rule41s, "1,2,3,4"},
    {"4_1s_not_on_alternating_sides", {"0:+1.5", "0:-1.5", "0:+1.5", "0:-1.5", "0:+1.5"}, ""},
    {"6x_in_A", {"0:+0.5 1:+0.5", "0:+0.5 1:+0.5", "0:+0.5 1:+0.5"}, "6x", QcRule::Rule6x, "1,2,3,4,5,6"},
    {"6x_in_one_level", {"0:-0.1", "0:-0.1", "0:-0.1", "0:-0.1", "0:-0.1", "0:-0.1"}, "6x"},
    {"on_the_mean_is_on_neither_side", {"0:0", "0:+0.5", "0:+0.5", "0:+0.5", "0:+0.5", "0:+0.5"}, ""},
    {"10x_in_one_level", {"0:+0.5", "0:+0.5", "0:+0.5", "0:+0.5", "0:+0.5", "0:+0.5", "0:+0.5", "0:+0.5", "0:+0.5", "0:+0.5"},
     "6x,8x,9x,10x", QcRule::Rule10x, "1,2,3,4,5,6,7,8,9,10"},
    {"12x_in_A_within_one_run", {"0:-0.5 0:-0.5 0:-0.5 0:-0.5 1:-0.5 1:-0.5 1:-0.5 1:-0.5 2:-0.5 2:-0.5 2:-0.5 2:-0.5"},
     "6x,8x,9x,10x,12x"},
    // 6x in level 0 ended in run 6; in run 7 both windows of 6 end with a value below.
    {"nx_windows_end_in_the_current_run", {"0:+0.5", "0:+0.5", "0:+0.5", "0:+0.5", "0:+0.5", "0:+0.5", "0:-0.5 1:+0.5"}, ""},
    {"7T_rising", {"0:-0.9", "0:-0.6", "0:-0.3", "0:0", "0:+0.3", "0:+0.6", "0:+0.9"}, "7T", QcRule::Rule7T, "1,2,3,4,5,6,7"},
    {"7T_falling_within_one_run", {"0:+0.9 0:+0.6 0:+0.3 1:0 0:0 0:-0.3 0:-0.6 0:-0.9"}, "7T", QcRule::Rule7T, "1,2,3,5,6,7,8"},
    {"7T_strictly", {"0:-0.9", "0:-0.6", "0:-0.3", "0:-0.3", "0:+0.3", "0:+0.6", "0:+0.9"}, ""},
    // A NaN value is beyond no limit, on neither side of the mean, and breaks a trend.
    {"a_nan_is_beyond_nothing", {"0:nan 1:+2.5", "0:+2.5 1:nan"}, "1-2s"},
    {"a_nan_breaks_a_side", {"0:+0.5", "0:+0.5", "0:+0.5", "0:nan", "0:+0.5", "0:+0.5", "0:+0.5"}, ""},
    {"a_nan_breaks_a_trend", {"0:-0.9", "0:-0.6", "0:-0.3", "0:nan", "0:0", "0:+0.3", "0:+0.6", "0:+0.9"}, ""},
    {"a_trend_after_a_nan", {"0:nan", "0:-0.9", "0:-0.6", "0:-0.3", "0:0", "0:+0.3", "0:+0.6", "0:+0.9"}, "7T", QcRule::Rule7T,
     "2,3,4,5,6,7,8"},
    {"three_levels_2_2s_within_the_run", {"0:+2.5 1:0 2:+2.1"}, "1-2s,2-2s,2of3-2s", QcRule::Rule2of32s, "1,3"},
    {"three_levels_r_4s", {"2:+2.1 0:0 1:-3.5"}, "1-2s,1-2.5s,1-3s,R-4s", QcRule::RuleR4s, "3,1"},
};

void PrintTo(const DefinitionCase& Case, std::ostream* Out)
{
    *Out << Case.name;
}

class Definition : public ::testing::TestWithParam<DefinitionCase> {};

TEST_P(Definition, failsExactlyAsDefined)
{
    const DefinitionCase& c = GetParam();
    const RunJudgement judgement = JudgeRuns(c.runs);
    EXPECT_EQ(judgement.Failed.ToString(), c.failed);
    ASSERT_EQ(judgement.Failures.size(), static_cast<std::size_t>(judgement.Failed.Count()));
    for (const RuleFailure& failure : judgement.Failures) {
        EXPECT_TRUE(judgement.Failed.Contains(failure.Rule));
        EXPECT_FALSE(failure.Participants.empty()) << RuleName(failure.Rule);
    }
    if (c.participants) {
        const RuleFailure* failure = judgement.Failure(c.rule);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(Ids(failure->Participants), c.participants);
    }
}

INSTANTIATE_TEST_SUITE_P(RunEngine, Definition, ::testing::ValuesIn(definitionCases),
                         [](const auto& row) { return std::string(row.param.name); });

// 7T looks at one level's values only: a trend in A across levels is none.
TEST(RunEngine, seesTrendsWithinOneLevelOnly)
{
    const std::vector<LevelTarget> same{{100, 10}, {100, 10}};
    EXPECT_EQ(JudgeRuns({"0:-0.9 1:-0.6", "0:-0.3 1:0", "0:+0.3 1:+0.6", "0:+0.9 1:+1.2"}, same).Failed.ToString(), "");
}

TEST(RunEngine, verdictIsRejectForARejectRuleAndWarnForWarningsOnly)
{
    const RuleSeverities defaults = RuleSeverities::PublishedDefaults(2);
    const struct {
        std::vector<std::string> runs;
        RunVerdict verdict;
        const char* failed;
    } cases[] = {
        {{"0:+0.5 1:-0.5"}, RunVerdict::Accept, ""},
        {{"0:+2.5 1:0"}, RunVerdict::Warn, "1-2s"},
        {{"0:+2.5 1:+2.5"}, RunVerdict::Reject, "1-2s,2-2s"},   // 2of3-2s is off with two levels
        {{"0:+1.5", "0:+1.5", "0:+1.5"}, RunVerdict::Accept, ""}, // 3-1s is off too
        {{"0:+3.5"}, RunVerdict::Reject, "1-2s,1-3s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failed);
        const RunJudgement judgement = JudgeRuns(c.runs, targets, defaults);
        EXPECT_EQ(judgement.Verdict, c.verdict);
        EXPECT_EQ(judgement.Failed.ToString(), c.failed);
        for (const RuleFailure& failure : judgement.Failures)
            EXPECT_EQ(failure.RuleSeverity, defaults[failure.Rule]);
    }
}

// A result is compared with its own run's target once: history keeps the
// verdicts it was judged with when the target moves.
TEST(RunEngine, judgesEachResultAgainstTheTargetOfItsRun)
{
    RunEngine engine(AllWarn());
    const std::vector<LevelTarget> before{{100, 10}};
    const std::vector<LevelTarget> after{{120, 10}};
    const std::vector<QcResult> first{{0, 125, 1}};  // +2.5 SD then, +0.5 SD after
    const std::vector<QcResult> second{{0, 145, 2}}; // +2.5 SD after
    engine.Judge(first, before);
    EXPECT_EQ(engine.Judge(second, after).Failed.ToString(), "1-2s,2-2s");
}

TEST(RunEngine, restartedHistoryStartsAfresh)
{
    RunEngine engine(AllWarn());
    const std::vector<QcResult> high{{0, 125, 1}};
    engine.Judge(high, targets);
    engine.RestartHistory();
    EXPECT_EQ(engine.Judge(high, targets).Failed.ToString(), "1-2s");
    EXPECT_EQ(engine.Judge(high, targets).Failed.ToString(), "1-2s,2-2s");
}

TEST(RunEngine, refusesABadTargetAndLeavesTheHistoryAsItWas)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        std::vector<LevelTarget> targets;
        std::uint32_t level;
        const char* message;
    } cases[] = {
        {"zero_sd", {{100, 0}}, 0, "level 0: the target needs a finite mean and an SD > 0, not mean 100, SD 0"},
        {"negative_sd", {{100, -2}}, 0, "level 0: the target needs a finite mean and an SD > 0, not mean 100, SD -2"},
        {"nan_sd", {{100, nan}}, 0, "level 0: the target needs a finite mean and an SD > 0, not mean 100, SD nan"},
        {"infinite_mean", {{inf, 1}}, 0, "level 0: the target needs a finite mean and an SD > 0, not mean inf, SD 1"},
        {"no_target", {{100, 10}}, 1, "result 7: level 1 has no target"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunEngine engine(AllWarn());
        const std::vector<QcResult> high{{0, 125, 1}};
        engine.Judge(high, targets);
        const std::vector<QcResult> bad{{0, 125, 6}, {c.level, 125, 7}};
        try {
            engine.Judge(bad, c.targets);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_EQ(engine.Runs(), 1u);
        EXPECT_EQ(Ids(engine.Judge(high, targets).Failure(QcRule::Rule22s)->Participants), "1,1");
    }
}

// A batch of runs is checked whole before any of it is judged.
TEST(RunEngine, refusesABatchOfRunsBeforeJudgingAnyOfIt)
{
    const std::vector<QcResult> high{{0, 125, 1}};
    const std::vector<QcResult> threeRuns{{0, 125, 2}, {0, 125, 3}, {1, 200, 4}};
    const struct {
        const char* name;
        std::vector<QcResult> results;
        std::size_t runSize;
        std::size_t runs;
        std::vector<LevelTarget> targets;
        const char* message;
    } cases[] = {
        {"too_few_results", threeRuns, 2, 2, targets, "runs of 2 results: 3 results are not 2 runs"},
        {"runs_too_many", threeRuns, 1, 2, targets, "runs of 1 results: 3 results are not 2 runs"},
        {"no_run_size", threeRuns, 0, 3, targets, "runs of 0 results: 3 results are not 3 runs"},
        {"bad_target_in_the_last_run", threeRuns, 1, 3, {{100, 10}, {200, 0}},
         "level 1: the target needs a finite mean and an SD > 0, not mean 200, SD 0"},
        {"no_target_in_the_last_run", threeRuns, 1, 3, {{100, 10}}, "result 4: level 1 has no target"},
    };
    for (const ParticipantNaming naming : {ParticipantNaming::Named, ParticipantNaming::Skipped})
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            RunEngine engine(AllWarn(), naming);
            engine.Judge(high, targets);
            std::vector<RunVerdict> verdicts(c.runs);
            try {
                engine.JudgeRuns(c.results, c.runSize, c.targets, verdicts);
                ADD_FAILURE() << "no exception";
            } catch (const std::invalid_argument& error) {
                EXPECT_STREQ(error.what(), c.message);
            }
            EXPECT_EQ(engine.Runs(), 1u);
            EXPECT_EQ(engine.Judge(high, targets).Failed.ToString(), "1-2s,2-2s") << "the history as it was";
        }
}

// Runs fed to the history, and a simulation's trial, are checked whole before
// any of them is taken.
TEST(RunEngine, refusesRunsToFeedBeforeTakingAnyOfThem)
{
    const std::vector<QcResult> high{{0, 125, 1}};
    const std::vector<QcResult> threeRuns{{0, 125, 2}, {0, 125, 3}, {1, 200, 4}};
    const struct {
        const char* name;
        std::size_t runSize;
        std::vector<LevelTarget> targets;
        const char* message;
    } cases[] = {
        {"not_whole_runs", 2, targets, "runs of 2 results: 3 results are not whole runs"},
        {"no_run_size", 0, targets, "runs of 0 results: 3 results are not whole runs"},
        {"bad_target_in_the_last_run", 1, {{100, 10}, {200, 0}},
         "level 1: the target needs a finite mean and an SD > 0, not mean 200, SD 0"},
        {"no_target_in_the_last_run", 1, {{100, 10}}, "result 4: level 1 has no target"},
    };
    for (const ParticipantNaming naming : {ParticipantNaming::Named, ParticipantNaming::Skipped})
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            RunEngine engine(AllWarn(), naming);
            engine.Judge(high, targets);
            for (const bool lastRun : {false, true}) {
                try {
                    if (lastRun)
                        engine.JudgeLastRun(threeRuns, c.runSize, c.targets);
                    else
                        engine.FeedRuns(threeRuns, c.runSize, c.targets);
                    ADD_FAILURE() << "no exception";
                } catch (const std::invalid_argument& error) {
                    EXPECT_STREQ(error.what(), c.message);
                }
                EXPECT_EQ(engine.Runs(), 1u);
            }
            try {
                engine.JudgeLastRun({}, 2, targets);
                ADD_FAILURE() << "no exception";
            } catch (const std::invalid_argument& error) {
                EXPECT_STREQ(error.what(), "runs of 2 results: no run to judge");
            }
            EXPECT_EQ(engine.Runs(), 1u);
            EXPECT_EQ(engine.Judge(high, targets).Failed.ToString(), "1-2s,2-2s") << "the history as it was";
        }
}

TEST(RunEngine, acceptsAnEmptyRunWithoutChangingTheHistory)
{
    RunEngine engine(AllWarn());
    const std::vector<QcResult> high{{0, 125, 1}};
    engine.Judge(high, targets);
    EXPECT_EQ(engine.Judge({}, targets).Verdict, RunVerdict::Accept);
    EXPECT_EQ(engine.Judge(high, targets).Failed.ToString(), "1-2s,2-2s");
    EXPECT_EQ(engine.Runs(), 2u);
}

// The worked example of the README, run by run.
TEST(RunEngine, judgesTheReadmeExample)
{
    const std::vector<LevelTarget> twoLevels{{100, 10}, {200, 4}};
    const std::vector<std::vector<QcResult>> runs{
        {{0, 108, 1}, {1, 203, 2}}, {{0, 123, 3}, {1, 190.8, 4}}, {{0, 108, 5}, {1, 202.4, 6}},
        {{0, 121, 7}, {1, 201, 8}}, {{0, 124, 9}, {1, 205, 10}}};
    RunEngine engine(RuleSeverities::PublishedDefaults(2));
    std::string seen;
    for (const auto& run : runs) {
        const RunJudgement& judgement = engine.Judge(run, twoLevels);
        seen += std::string(RunVerdictName(judgement.Verdict)) + ":" + judgement.Failed.ToString();
        for (const RuleFailure& failure : judgement.Failures) {
            seen += ' ';
            seen += RuleName(failure.Rule);
            seen += '(';
            seen += Ids(failure.Participants);
            seen += ')';
        }
        seen += "; ";
    }
    EXPECT_EQ(seen, "accept:; reject:1-2s,R-4s 1-2s(3,4) R-4s(3,4); accept:; warn:1-2s 1-2s(7); "
                    "reject:1-2s,2-2s 1-2s(9) 2-2s(7,9); ");
}

TEST(RunEngine, ordersLevelsNumericallyWhenAllAreNumbersElseAsText)
{
    auto joined = [](const std::vector<std::string>& Labels) {
        std::string text;
        for (const std::string& label : Labels) {
            text += text.empty() ? "" : "|";
            text += label;
        }
        return text;
    };
    const struct {
        std::vector<std::string> labels;
        const char* ordered;
    } cases[] = {
        {{"10", "2", "1", "2"}, "1|2|10"},
        {{"3", "-1.5", "1e1", "01", "1"}, "-1.5|01|1|3|1e1"},
        {{"High", "Low", "Normal", "High"}, "High|Low|Normal"},
        {{"10", "2", "L3"}, "10|2|L3"},       // one label that is no number: all as text
        {{"1,5", "2"}, "1,5|2"},              // a decimal comma is text here
        {{"nan", "1"}, "1|nan"},              // only finite numbers count
        {{" 1", "2"}, " 1|2"},                // a blank makes it text
        {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ordered);
        EXPECT_EQ(joined(OrderLevels(c.labels)), c.ordered);
    }
}

TEST(RunEngine, namesARunByItsMinuteAndInstrumentAndNumbersTheOthersOfThatMinute)
{
    const struct {
        const char* time;
        std::vector<std::string> taken; // names of the analyte's runs already
        const char* name;
    } cases[] = {
        {"2026-12-18 08:30", {}, "2026-12-18 08:30 Cobas-1"},
        {"2026-12-18 08:30:59.250", {}, "2026-12-18 08:30 Cobas-1"}, // seconds are left out
        {"2026-12-18 08:30:00", {"2026-12-18 08:30 Cobas-1"}, "2026-12-18 08:30 Cobas-1 #2"},
        {"2026-12-18 08:30", {"2026-12-18 08:30 Cobas-1", "2026-12-18 08:30 Cobas-1 #2"}, "2026-12-18 08:30 Cobas-1 #3"},
        {"2026-12-18 08:30", {"2026-12-18 08:30 Cobas-1 #2"}, "2026-12-18 08:30 Cobas-1"}, // a gap is not filled before the first
        {"2026-12-18 08:31", {"2026-12-18 08:30 Cobas-1"}, "2026-12-18 08:31 Cobas-1"},
        {"2026-12-18 08:30", {"2026-12-18 08:30 Cobas-2"}, "2026-12-18 08:30 Cobas-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto taken = [&](const std::string& Name) { return std::find(c.taken.begin(), c.taken.end(), Name) != c.taken.end(); };
        EXPECT_EQ(QcRunName(c.time, "Cobas-1", taken), c.name);
    }
}

// A series is one level, each value its own run; an empty value is no result.
TEST(RunEngine, judgesASeriesWithEachValueItsOwnRun)
{
    const std::vector<std::optional<double>> values{125, std::nullopt, 125, 95, 85, 85};
    const std::vector<RunJudgement> judgements =
        JudgePublishedSeries(values, {100, 10}, RuleSeverities::PublishedDefaults(1));
    ASSERT_EQ(judgements.size(), values.size());
    std::string verdicts;
    for (const RunJudgement& judgement : judgements)
        verdicts += std::string(RunVerdictName(judgement.Verdict)) + ":" + judgement.Failed.ToString() + " ";
    EXPECT_EQ(verdicts, "warn:1-2s accept: reject:1-2s,2-2s accept: accept: accept: ");
    EXPECT_EQ(Ids(judgements[2].Failure(QcRule::Rule22s)->Participants), "0,2");
}

} // namespace
