// The periods of the bench window's charts: which runs each holds at a moment, at the edges of
// its days, and the time the charts span for it.
#include "ChartPeriod.h"
#include "StoreTimeText.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

QcRunRecord RunAt(sys_seconds Time, const std::string& Lot = "L1")
{
    QcRunRecord run;
    run.Time = StoreTimeText(Time);
    run.Lot = Lot;
    return run;
}

double Seconds(sys_seconds Time)
{
    return static_cast<double>(Time.time_since_epoch().count());
}

TEST(ChartPeriodTest, eachPeriodHoldsTheRunsOfItsDaysAndNoOthers)
{
    const sys_seconds now = sys_days{2026y / December / 31} + 23h + 30min;
    const PeriodChoice range{PeriodKind::Range, 2026y / February / 27, 2026y / March / 1};
    const struct {
        const char* Name;
        PeriodChoice Choice;
        sys_seconds Time;
        std::string Lot;
        bool Held;
    } cases[] = {
        {"this month: its first second", {PeriodKind::ThisMonth}, sys_days{2026y / December / 1}, "L1", true},
        {"this month: its last second", {PeriodKind::ThisMonth}, sys_days{2027y / January / 1} - 1s, "L1", true},
        {"this month: the next month's first second", {PeriodKind::ThisMonth}, sys_days{2027y / January / 1}, "L1", false},
        {"this month: the month before", {PeriodKind::ThisMonth}, sys_days{2026y / November / 30} + 12h, "L1", false},
        {"this month: the same month a year before", {PeriodKind::ThisMonth}, sys_days{2025y / December / 15}, "L1", false},
        {"last 30 days: the first of them", {PeriodKind::Last30Days}, sys_days{2026y / December / 2}, "L1", true},
        {"last 30 days: the day before", {PeriodKind::Last30Days}, sys_days{2026y / December / 2} - 1s, "L1", false},
        {"last 30 days: later today", {PeriodKind::Last30Days}, sys_days{2026y / December / 31} + 23h + 59min, "L1", true},
        {"last 30 days: tomorrow", {PeriodKind::Last30Days}, sys_days{2027y / January / 1}, "L1", false},
        {"lot in use: its run of years ago", {PeriodKind::LotInUse}, sys_days{2016y / January / 1}, "L2", true},
        {"lot in use: another lot's run today", {PeriodKind::LotInUse}, sys_days{2026y / December / 31}, "L1", false},
        {"everything: years ahead", {PeriodKind::Everything}, sys_days{2030y / January / 1}, "L1", true},
        {"a range: its first day", range, sys_days{2026y / February / 27}, "L1", true},
        {"a range: its last day's end", range, sys_days{2026y / March / 2} - 1s, "L1", true},
        {"a range: the day after", range, sys_days{2026y / March / 2}, "L1", false},
        {"a range: the day before", range, sys_days{2026y / February / 27} - 1s, "L1", false},
        {"a range picked backwards", {PeriodKind::Range, 2026y / March / 1, 2026y / February / 27}, sys_days{2026y / March / 1}, "L1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ChartPeriod::At(c.Choice, now, "L2").Holds(RunAt(c.Time, c.Lot)), c.Held);
    }
}

TEST(ChartPeriodTest, aStoreOpensOnTheLast30DaysWhenItsRunsReachIntoThemElseOnTheLotInUseElseOnEverything)
{
    const sys_seconds now = sys_days{2027y / January / 4} + 9h;
    const struct {
        const char* Name;
        std::vector<QcRunRecord> Runs;
        PeriodKind Expected;
    } cases[] = {
        {"a run yesterday", {RunAt(sys_days{2026y / March / 1}, "L1"), RunAt(sys_days{2027y / January / 3}, "L1")}, PeriodKind::Last30Days},
        {"a run on the first of the 30 days, of another lot", {RunAt(sys_days{2026y / December / 6}, "L1")}, PeriodKind::Last30Days},
        {"the newest run the day before them", {RunAt(sys_days{2026y / December / 6} - 1s, "L2")}, PeriodKind::LotInUse},
        {"runs of years ago, some of the lot in use", {RunAt(sys_days{2016y / May / 1}, "L2"), RunAt(sys_days{2017y / May / 1}, "L1")}, PeriodKind::LotInUse},
        {"old runs, none of the lot in use", {RunAt(sys_days{2026y / March / 1}, "L1")}, PeriodKind::Everything},
        {"a run dated ahead, of another lot", {RunAt(sys_days{2029y / January / 1}, "L1")}, PeriodKind::Everything},
        {"no runs", {}, PeriodKind::Everything},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(FirstPeriodOf(c.Runs, now, "L2"), PeriodChoice{c.Expected});
    }
}

TEST(ChartPeriodTest, aPeriodOfDaysFixesTheChartsSpanTheOthersLeaveItToTheRuns)
{
    const sys_seconds now = sys_days{2026y / December / 31} + 8h;
    const struct {
        const char* Name;
        PeriodChoice Choice;
        std::optional<std::pair<double, double>> Frame;
    } cases[] = {
        {"this month", {PeriodKind::ThisMonth}, std::pair{Seconds(sys_days{2026y / December / 1}), Seconds(sys_days{2027y / January / 1})}},
        {"last 30 days", {PeriodKind::Last30Days}, std::pair{Seconds(sys_days{2026y / December / 2}), Seconds(sys_days{2027y / January / 1})}},
        {"a range", {PeriodKind::Range, 2026y / March / 1, 2026y / March / 3},
         std::pair{Seconds(sys_days{2026y / March / 1}), Seconds(sys_days{2026y / March / 4})}},
        {"lot in use", {PeriodKind::LotInUse}, std::nullopt},
        {"everything", {PeriodKind::Everything}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ChartPeriod::At(c.Choice, now, "L1").Frame(), c.Frame);
    }
    EXPECT_EQ(ChartPeriod().Frame(), std::nullopt) << "every run, spanned by the runs";
}

} // namespace
