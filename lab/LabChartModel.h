// What the bench window's charts show, built from the runs: one judged series
// per level on a time axis, the same levels as z scores, where the lot
// changes and where each level's target steps. No Qt.
#pragma once

#include "ChartPeriod.h"
#include "store/QcModel.h"

#include "model/JudgedSeries.h"

#include <cstdint>
#include <string>
#include <vector>

// The charts' data for one analyte on one instrument over a period: the runs
// it holds, and nothing of the others. x is the run's time as written, in
// seconds since 1970. A result carries the failed rules it took part in and is
// drawn by them (PointSeverity, with the severities its run was judged by: the
// rule set in force at the run's time, not necessarily the analyte's today),
// whatever its run's verdict; each run that is not accepted is kept with its verdict.
class LabChartModel {
public:
    // Where a level's target takes a new mean and SD, from X on.
    struct TargetStep {
        double X = 0;
        double Mean = 0;
        double SD = 0;
    };
    // The first run of a lot after another's.
    struct LotChange {
        double X = 0;
        std::string Lot;
    };
    struct Level {
        std::string Name;
        JudgedSeries Values;            // the results as measured, judged against their targets
        JudgedSeries Z;                 // the same results as z scores
        std::vector<TargetStep> Steps;  // oldest first; the first at the level's first point
        std::vector<std::int64_t> Runs; // the run of each point
    };

    // A run that is not accepted, with its verdict.
    struct RunVerdictMark {
        double X = 0;
        RunVerdict Verdict = RunVerdict::Warn;
    };

    // Builds from the runs of Runs (oldest first) that Period holds, one level per name of Levels,
    // with the analyte's unit. A lot change is kept when its first run is held. Rules (the analyte's
    // today) are the series' settings; each run's points are drawn by the rules it was judged by.
    void Build(const std::vector<QcRunRecord>& Runs, const std::vector<std::string>& Levels, const QcAnalyte& Analyte,
               const RuleSeverities& Rules, ChartPeriod Period = {});
    // Adds one run after all others (just posted), when the period holds it; false when it is older
    // than the last and the whole must be built again.
    bool Append(const QcRunRecord& Run);

    const std::vector<Level>& Levels() const { return FLevels; }
    const std::vector<LotChange>& LotChanges() const { return FLotChanges; }
    // The runs held that are not accepted, oldest first.
    const std::vector<RunVerdictMark>& Verdicts() const { return FVerdicts; }
    const ChartPeriod& Period() const { return FPeriod; }
    // The earliest and latest x over all levels; both 0 when there is no point.
    std::pair<double, double> Span() const;
    // The x range the charts show: the period's frame when it fixes one, else the span with a day's
    // margin at each end, so that the first and last runs stand clear of the frame.
    std::pair<double, double> Shown() const;
    // The point of Run in the level at LevelIndex, or -1.
    int PointOf(int LevelIndex, std::int64_t Run) const;

private:
    void AddRun(const QcRunRecord& Run);
    void Judge();

    std::vector<Level> FLevels;
    std::vector<LotChange> FLotChanges;
    std::vector<std::vector<QcRuleSet>> FTookPartIn; // per level and point: the failed rules the result took part in
    std::vector<std::vector<RuleSeverities>> FJudgedBy; // per level and point: the severities its run was judged by
    std::vector<RunVerdictMark> FVerdicts;
    ChartPeriod FPeriod;
    RuleSeverities FRules;
    std::string FLastLot;
    double FLastX = 0;
};
