#include "LabChartModel.h"

#include "StoredRun.h"

#include <algorithm>
#include <cmath>

namespace {

double XOf(const QcRunRecord& Run)
{
    return static_cast<double>(RunTime(Run).time_since_epoch().count());
}

} // namespace

void LabChartModel::Build(const std::vector<QcRunRecord>& Runs, const std::vector<std::string>& Levels, const QcAnalyte& Analyte,
                          const RuleSeverities& Rules, ChartPeriod Period)
{
    FLevels.clear();
    FLotChanges.clear();
    FVerdicts.clear();
    FRules = Rules;
    FPeriod = std::move(Period);
    FTookPartIn.assign(Levels.size(), {});
    FJudgedBy.assign(Levels.size(), {});
    FLastLot.clear();
    FLastX = 0;
    for (const std::string& name : Levels) {
        Level level;
        level.Name = name;
        for (JudgedSeries* series : {&level.Values, &level.Z}) {
            series->Name = "Level " + name;
            series->Axis = TXAxis::Time;
            series->XField = "Date"; // as the z chart titles its time axis
            series->Reserve(FPeriod.Frame() ? 0 : Runs.size()); // a period of days holds few of the runs
        }
        // The analyte is in the window's title; the axis names the level and the unit, which must fit a small chart.
        level.Values.Field = "Level " + name;
        level.Values.Unit = Analyte.Unit;
        level.Z.Field = "z";
        FLevels.push_back(std::move(level));
    }
    for (const QcRunRecord& run : Runs)
        AddRun(run);
    Judge();
}

bool LabChartModel::Append(const QcRunRecord& Run)
{
    if (!FLevels.empty() && XOf(Run) < FLastX)
        return false;
    AddRun(Run);
    Judge();
    return true;
}

void LabChartModel::AddRun(const QcRunRecord& Run)
{
    const double x = XOf(Run);
    FLastX = std::max(FLastX, x);
    const bool lotChanged = !FLastLot.empty() && Run.Lot != FLastLot;
    FLastLot = Run.Lot;
    if (!FPeriod.Holds(Run))
        return;
    if (lotChanged)
        FLotChanges.push_back({x, Run.Lot});
    if (Run.Verdict != RunVerdict::Accept)
        FVerdicts.push_back({x, Run.Verdict});
    const RuleSeverities judgedBy = JudgedBy(Run);
    for (const QcStoredResult& result : Run.Results) {
        const auto level = std::find_if(FLevels.begin(), FLevels.end(), [&](const Level& l) { return l.Name == result.Level; });
        if (level == FLevels.end())
            continue;
        const auto index = static_cast<std::size_t>(level - FLevels.begin());
        level->Values.AddNumber(result.Value, x);
        level->Z.AddNumber(result.Z(), x);
        level->Runs.push_back(Run.Id);
        if (level->Steps.empty() || level->Steps.back().Mean != result.Mean || level->Steps.back().SD != result.Sd)
            level->Steps.push_back({x, result.Mean, result.Sd});
        FTookPartIn[index].push_back(TookPartIn(Run, result));
        FJudgedBy[index].push_back(judgedBy);
        if (x != std::floor(x / 86400) * 86400) {
            level->Values.TimeOfDay = true;
            level->Z.TimeOfDay = true;
        }
    }
}

void LabChartModel::Judge()
{
    for (std::size_t index = 0; index < FLevels.size(); ++index) {
        Level& level = FLevels[index];
        const TargetStep last = level.Steps.empty() ? TargetStep{} : level.Steps.back();
        JudgementSettings settings;
        settings.Rules = Definitions::Published;
        settings.Severities = FRules;
        level.Values.BeginVerdicts({last.Mean, last.SD, "the targets in force"}, settings);
        level.Z.BeginVerdicts({0, 1, "z"}, settings);
        for (int point = 0; point < level.Values.Count(); ++point) {
            const QcRuleSet tookPartIn = FTookPartIn[index][static_cast<std::size_t>(point)];
            if (tookPartIn.Empty())
                continue;
            const RuleSeverities& judgedBy = FJudgedBy[index][static_cast<std::size_t>(point)];
            level.Values.SetFailed(point, tookPartIn, judgedBy);
            level.Z.SetFailed(point, tookPartIn, judgedBy);
        }
    }
}

std::pair<double, double> LabChartModel::Span() const
{
    double first = 0, last = 0;
    bool any = false;
    for (const Level& level : FLevels) {
        if (level.Values.Count() == 0)
            continue;
        first = any ? std::min(first, level.Values.FirstX()) : level.Values.FirstX();
        last = any ? std::max(last, level.Values.LastX()) : level.Values.LastX();
        any = true;
    }
    return {first, last};
}

std::pair<double, double> LabChartModel::Shown() const
{
    if (const std::optional<std::pair<double, double>> frame = FPeriod.Frame())
        return *frame;
    const auto [first, last] = Span();
    return {first - 86400, last + 86400};
}

int LabChartModel::PointOf(int LevelIndex, std::int64_t Run) const
{
    const std::vector<std::int64_t>& runs = FLevels.at(static_cast<std::size_t>(LevelIndex)).Runs;
    const auto found = std::find(runs.begin(), runs.end(), Run);
    return found == runs.end() ? -1 : static_cast<int>(found - runs.begin());
}
