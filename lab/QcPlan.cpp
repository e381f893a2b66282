#include "QcPlan.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace lab {

std::vector<LevelResults> ReleasedLevelResults(const std::vector<QcRunRecord>& Runs, const std::vector<QcLot>& Lots,
                                               const std::vector<QcReference>& References)
{
    std::vector<std::string> used;
    std::map<std::pair<std::string, std::string>, std::vector<double>> values;
    for (const QcRunRecord& run : Runs) {
        if (std::find(used.begin(), used.end(), run.Lot) == used.end())
            used.push_back(run.Lot);
        if (IsReleased(run))
            for (const QcStoredResult& result : run.Results)
                values[{run.Lot, result.Level}].push_back(result.Value);
    }
    std::vector<LevelResults> levels;
    for (const std::string& number : used) {
        const auto lot = std::find_if(Lots.begin(), Lots.end(), [&](const QcLot& l) { return l.Number == number; });
        if (lot == Lots.end())
            continue;
        for (const std::string& level : lot->Levels) {
            LevelResults& results = levels.emplace_back();
            results.Lot = number;
            results.Level = level;
            if (const auto found = values.find({number, level}); found != values.end())
                results.Values = found->second;
            for (const QcReference& reference : References)
                if (reference.Lot == number && reference.Level == level)
                    results.Reference = reference.Value;
        }
    }
    return levels;
}

namespace {

RuleSetPower PowerAt(QcRuleSet Rules, int Levels, int PerLevel, int Runs, double Shift, const SimulationSettings& Settings)
{
    const std::vector<PowerPoint> points = RejectionAtShifts(Rules, Levels, PerLevel, {0, Shift}, Settings);
    return {Rules, Levels * PerLevel * Runs, Runs, points[0].PReject, points[1].PReject};
}

} // namespace

QcPlan PlanQc(const std::vector<LevelResults>& Levels, double Tea, const RuleSeverities& InForce, const SimulationSettings& Settings, bool Design)
{
    QcPlan plan;
    const std::vector<LevelQuality> qualities = AssessLevels(Levels, Tea);
    plan.Levels = LevelsPerLot(qualities);
    const QcRuleSet inForce = InForce.Rules(Severity::Reject);
    std::optional<std::size_t> lowest; // the level with the lowest sigma
    for (const LevelQuality& quality : qualities) {
        LevelPlan& level = plan.LevelPlans.emplace_back();
        level.Quality = quality;
        level.Label = LevelLabel(quality, qualities);
        if (!quality.Sigma || plan.Levels < 1)
            continue;
        const double shift = CriticalShift(*quality.Sigma);
        if (!inForce.Empty())
            level.InForce = PowerAt(inForce, plan.Levels, 1, 1, shift, Settings);
        if (plan.Levels == 2 || plan.Levels == 3) {
            const SigmaRulesAdvice advice = WestgardSigmaRules(*quality.Sigma, plan.Levels);
            level.Advised = PowerAt(advice.Rules, plan.Levels, advice.PerLevel(plan.Levels), advice.Runs, shift, Settings);
            level.Advised->N = advice.N;
        }
        if (Design)
            for (const DesignRow& row : DesignQc(DefaultCandidates(plan.Levels), plan.Levels, shift, {}, Settings))
                if (row.Chosen)
                    level.Designed = RuleSetPower{row.Rules, row.N, 1, row.Pfr.PReject, row.Ped.PReject};
        if (!lowest || *quality.Sigma < *plan.LevelPlans[*lowest].Quality.Sigma)
            lowest = plan.LevelPlans.size() - 1;
    }
    if (lowest) {
        const LevelPlan& level = plan.LevelPlans[*lowest];
        plan.Proposal = level.Designed ? level.Designed : level.Advised;
    }
    return plan;
}

std::string RuleSetPowerName(const RuleSetPower& Power)
{
    std::string name = RuleSetName(Power.Rules) + " N=" + std::to_string(Power.N);
    if (Power.Runs > 1)
        name += " R=" + std::to_string(Power.Runs);
    return name;
}

} // namespace lab
