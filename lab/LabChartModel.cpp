#include "LabChartModel.h"

#include <algorithm>
#include <cmath>

namespace {

double XOf(const lab::Run& Run)
{
    return static_cast<double>(Run.Time.time_since_epoch().count());
}

// The failed rules as the store names them ("1-3s,R-4s"); names it does not know are left out.
QcRuleSet RulesOf(const std::string& Names)
{
    QcRuleSet rules;
    std::size_t start = 0;
    while (start < Names.size()) {
        const std::size_t end = std::min(Names.find(',', start), Names.size());
        if (const std::optional<QcRule> rule = ParseRuleName(std::string_view(Names).substr(start, end - start)))
            rules.Set(*rule);
        start = end + 1;
    }
    return rules;
}

} // namespace

void LabChartModel::Build(const std::vector<lab::Run>& Runs, const std::vector<std::string>& Levels, const lab::Analyte& Analyte,
                          const RuleSeverities& Rules)
{
    FLevels.clear();
    FLotChanges.clear();
    FRules = Rules;
    FParticipant.assign(Levels.size(), {});
    FFailed.assign(Levels.size(), {});
    FLastLot.clear();
    FLastX = 0;
    for (const std::string& name : Levels) {
        Level level;
        level.Name = name;
        for (JudgedSeries* series : {&level.Values, &level.Z}) {
            series->Name = "Level " + name;
            series->Axis = TXAxis::Time;
            series->XField = "Date"; // as the z chart titles its time axis
            series->Reserve(Runs.size());
        }
        // The analyte is in the window's title; the axis names the level and the unit, which must fit a small chart.
        level.Values.Field = "Level " + name;
        level.Values.Unit = Analyte.Unit;
        level.Z.Field = "z";
        FLevels.push_back(std::move(level));
    }
    for (const lab::Run& run : Runs)
        AddRun(run);
    Judge();
}

bool LabChartModel::Append(const lab::Run& Run)
{
    if (!FLevels.empty() && XOf(Run) < FLastX)
        return false;
    AddRun(Run);
    Judge();
    return true;
}

void LabChartModel::AddRun(const lab::Run& Run)
{
    const double x = XOf(Run);
    FLastX = std::max(FLastX, x);
    if (!FLastLot.empty() && Run.Lot != FLastLot)
        FLotChanges.push_back({x, Run.Lot});
    FLastLot = Run.Lot;
    for (const lab::Result& result : Run.Results) {
        const auto level = std::find_if(FLevels.begin(), FLevels.end(), [&](const Level& l) { return l.Name == result.Level; });
        if (level == FLevels.end())
            continue;
        const auto index = static_cast<std::size_t>(level - FLevels.begin());
        level->Values.AddNumber(result.Value, x);
        level->Z.AddNumber(result.Z, x);
        level->Runs.push_back(Run.Id);
        if (level->Steps.empty() || level->Steps.back().Mean != result.Mean || level->Steps.back().SD != result.SD)
            level->Steps.push_back({x, result.Mean, result.SD});
        FParticipant[index].push_back(result.Participant);
        FFailed[index].push_back(Run.Verdict == RunVerdict::Accept ? QcRuleSet{} : RulesOf(Run.FailedRules));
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
            const auto p = static_cast<std::size_t>(point);
            if (!FParticipant[index][p] || FFailed[index][p].Empty())
                continue;
            level.Values.SetFailed(point, FFailed[index][p]);
            level.Z.SetFailed(point, FFailed[index][p]);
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

int LabChartModel::PointOf(int LevelIndex, std::int64_t Run) const
{
    const std::vector<std::int64_t>& runs = FLevels.at(static_cast<std::size_t>(LevelIndex)).Runs;
    const auto found = std::find(runs.begin(), runs.end(), Run);
    return found == runs.end() ? -1 : static_cast<int>(found - runs.begin());
}
