#include "SigmaMetric.h"

#include "core/NumberText.h"

#include <cmath>
#include <stdexcept>

double SigmaMetric(const MethodQuality& Quality)
{
    if (!std::isfinite(Quality.Tea) || !std::isfinite(Quality.Cv) || !std::isfinite(Quality.Bias))
        throw std::invalid_argument("TEa, CV and bias must be finite numbers");
    if (!(Quality.Tea > 0))
        throw std::invalid_argument("TEa must be above 0 %, not " + NumberText(Quality.Tea));
    if (!(Quality.Cv > 0))
        throw std::invalid_argument("CV must be above 0 %, not " + NumberText(Quality.Cv));
    if (std::fabs(Quality.Bias) >= Quality.Tea)
        throw std::invalid_argument("|bias| " + NumberText(std::fabs(Quality.Bias)) + " % must be below TEa " + NumberText(Quality.Tea) + " %");
    const double sigma = (Quality.Tea - std::fabs(Quality.Bias)) / Quality.Cv;
    if (sigma < LowestSigma)
        throw std::invalid_argument("sigma " + NumberText(sigma) + " is below 2: no QC procedure can make up for the method");
    return sigma;
}

int SigmaRulesAdvice::PerLevel(int Levels) const
{
    const int perRun = N / (Levels * Runs);
    return perRun > 1 ? perRun : 1;
}

SigmaRulesAdvice WestgardSigmaRules(double Sigma, int Levels)
{
    if (Levels != 2 && Levels != 3)
        throw std::invalid_argument("the Westgard Sigma Rules are for 2 or 3 levels, not " + std::to_string(Levels));
    if (!(Sigma >= LowestSigma))
        throw std::invalid_argument("sigma " + NumberText(Sigma) + " is below 2");
    using enum QcRule;
    if (Sigma >= 6)
        return {{Rule13s}, Levels, 1};
    if (Levels == 2) {
        if (Sigma >= 5)
            return {{Rule13s, Rule22s, RuleR4s}, 2, 1};
        if (Sigma >= 4)
            return {{Rule13s, Rule22s, RuleR4s, Rule41s}, 4, 1};
        return {{Rule13s, Rule22s, RuleR4s, Rule41s, Rule8x}, 4, 2};
    }
    if (Sigma >= 5)
        return {{Rule13s, Rule2of32s, RuleR4s}, 3, 1};
    if (Sigma >= 4)
        return {{Rule13s, Rule2of32s, RuleR4s, Rule31s}, 3, 1};
    return {{Rule13s, Rule2of32s, RuleR4s, Rule31s, Rule6x}, 6, 2};
}

std::string RuleSetName(QcRuleSet Rules)
{
    std::string name = Rules.ToString();
    for (char& c : name)
        c = c == ',' ? '/' : c;
    return name;
}

QcRuleSet ParseRuleSetName(std::string_view Text)
{
    std::string list(Text);
    for (char& c : list)
        c = c == '/' ? ',' : c;
    const QcRuleSet rules = ParseRuleList(list);
    if (rules.Empty())
        throw std::invalid_argument("a rule set needs at least one rule");
    return rules;
}
