// The QC plan of an analyte as the lab's window and report show it: each lot
// level's sigma from the released runs given, the rules the Westgard Sigma
// Rules recommend and the simplest candidate that meets the design limits,
// each with its Pfr and Ped at the level's critical shift, and the same
// figures for the rules in force. No Qt: the figures come from Westgard::Plan.
#pragma once

#include "plan/LevelQuality.h"
#include "plan/QcDesign.h"
#include "plan/SigmaMetric.h"
#include "store/QcModel.h"

#include <optional>
#include <string>
#include <vector>

namespace lab {

// The released results (see IsReleased) of Runs by lot and level: every level
// of each lot the runs used, in the order the lots first occur, with the
// level's reference value when References holds one.
std::vector<LevelResults> ReleasedLevelResults(const std::vector<QcRunRecord>& Runs, const std::vector<QcLot>& Lots,
                                               const std::vector<QcReference>& References);

// One rule set at N results per run, and its rejection at no error and at the critical shift.
struct RuleSetPower {
    QcRuleSet Rules;
    int N = 0;        // results per run, all levels
    int Runs = 1;     // runs the N results span (the Westgard Sigma Rules' R)
    double Pfr = 0;
    double Ped = 0;
};

struct LevelPlan {
    LevelQuality Quality;
    std::string Label;                    // as LevelLabel names it
    std::optional<RuleSetPower> InForce;  // the reject rules in force at N = levels
    std::optional<RuleSetPower> Advised;  // the Westgard Sigma Rules (2 or 3 levels)
    std::optional<RuleSetPower> Designed; // the first default candidate that meets the limits
};

struct QcPlan {
    int Levels = 0; // the most levels one lot holds
    std::vector<LevelPlan> LevelPlans;
    // The rule set proposed for the analyte: designed for its lowest sigma,
    // else the recommended one; none without a sigma.
    std::optional<RuleSetPower> Proposal;
};

// The plan of Levels with the allowable total error Tea. Design: also look
// for the designed rule set (the costlier part).
QcPlan PlanQc(const std::vector<LevelResults>& Levels, double Tea, const RuleSeverities& InForce, const SimulationSettings& Settings,
              bool Design = true);

// The rules as QC design writes them, with their N: "1-3s/2-2s/R-4s N=2".
std::string RuleSetPowerName(const RuleSetPower& Power);

} // namespace lab
