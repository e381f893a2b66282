#include "CommandLine.h"

#include "core/OptionParser.h"
#include "core/SysUtils.h"

#include <charconv>
#include <cmath>
#include <limits>

const char* const UsageText
    = "usage: westgard-review [--table NAME] [--field NAME] [--run NAME] [--level NAME]\n"
      "                       [(--mean X --sd X | --baseline N | --targets FILE)] [FILE]\n"
      "       westgard-review [--export-chart OUT.png|.jpg|.svg|.pdf [--size WxH]] [--export-csv OUT.csv]\n"
      "                       [--table NAME] [--field NAME] [--run NAME] [--level NAME]\n"
      "                       (--mean X --sd X | --baseline N | --targets FILE)\n"
      "                       [--definitions component|published] [--rules LIST] [--warn LIST] [--run-size N] FILE\n";

namespace {

int Whole(const std::string& Option, const std::string& Text, int Minimum, int Maximum)
{
    return static_cast<int>(OptionWholeNumber(Option, Text, Minimum, Maximum));
}

QSize Size(const std::string& Text)
{
    const auto x = Text.find('x');
    if (x == std::string::npos)
        throw Exception("--size needs WIDTHxHEIGHT, such as 1200x600, not '" + Text + "'");
    return {Whole("--size", Text.substr(0, x), 64, 16384), Whole("--size", Text.substr(x + 1), 64, 16384)};
}

// A list of rule names (or the classic numbers 1-6) for Option.
QcRuleSet Rules(const std::string& Option, const std::string& Text)
{
    try {
        return ParseRuleList(Text);
    } catch (const std::invalid_argument& e) {
        throw Exception(Option + ": " + e.what());
    }
}

// The severities of the headless judgement: the defaults of Rules, with the reject rules
// and the warning rules replaced where --rules and --warn name them.
JudgementSettings Judgement(std::optional<Definitions> Rules, std::optional<QcRuleSet> Rejects,
                            std::optional<QcRuleSet> Warns, std::optional<int> RunSize, int Levels = 1)
{
    JudgementSettings judgement;
    judgement.Rules = Rules.value_or(ReviewSettings().RuleDefinitions);
    RuleSeverities defaults = JudgementSettings::ClassicRejects();
    defaults.Set(QcRule::Rule12s, Severity::Warn);
    if (judgement.Rules == Definitions::Published) {
        if (RunSize)
            throw Exception("--run-size applies to the component definitions; the published R-4s looks within a run");
        defaults = RuleSeverities::PublishedDefaults(Levels);
    } else if (RunSize) {
        judgement.RunSize = *RunSize;
    }
    if (Rejects && Warns && !(*Rejects & *Warns).Empty())
        throw Exception("--rules and --warn both name " + (*Rejects & *Warns).ToString());
    const QcRuleSet named = Rejects.value_or(QcRuleSet()) | Warns.value_or(QcRuleSet());
    const auto unnamed = [&](Severity Value) { return QcRuleSet::FromBits(defaults.Rules(Value).Bits() & ~named.Bits()); };
    const QcRuleSet rejects = Rejects.value_or(unnamed(Severity::Reject));
    const QcRuleSet warns = Warns.value_or(unnamed(Severity::Warn));
    if (judgement.Rules == Definitions::Component) {
        const QcRuleSet classic = RuleSet::All().ToQcRules();
        if (const QcRuleSet other = QcRuleSet::FromBits((rejects | warns).Bits() & ~classic.Bits()); !other.Empty())
            throw Exception(other.ToString() + ": not a rule of the component definitions (1-2s, 1-3s, 2-2s, R-4s, 4-1s, "
                            "10x); use --definitions published");
    }
    judgement.Severities = RuleSeverities::FromSets(rejects, warns);
    return judgement;
}

} // namespace

JudgementSettings CommandLine::JudgementFor(int Levels) const
{
    if (Judgement.Rules != Definitions::Published)
        return Judgement;
    return ::Judgement(Judgement.Rules, Rejects, Warns, std::nullopt, Levels);
}

CommandLine ParseCommandLine(const std::vector<std::string>& Arguments)
{
    CommandLine result;
    std::optional<long double> mean, sd;
    std::optional<int> baseline, runSize;
    std::optional<Definitions> definitions;
    std::optional<QcRuleSet> rejects, warns;
    std::optional<std::string> run, level;
    bool judging = false;
    // The one parser of the programs: --name value and --name=value alike,
    // the values read as westgard-judge reads them.
    OptionParser parser;
    parser.Flag("--help", [&] { result.Help = true; })
        .Flag("-h", [&] { result.Help = true; })
        .Value("--export-chart", [&](const std::string& v) { result.ExportChart = v; })
        .Value("--export-csv", [&](const std::string& v) { result.ExportCsv = v; })
        .Value("--definitions",
               [&](const std::string& v) {
                   definitions = ParseDefinitions(v);
                   if (!definitions)
                       throw EUsageError("--definitions: \"" + v + "\" is neither published nor component");
                   judging = true;
               })
        .Value("--rules",
               [&](const std::string& v) {
                   rejects = Rules("--rules", v);
                   judging = true;
               })
        .Value("--warn",
               [&](const std::string& v) {
                   warns = Rules("--warn", v);
                   judging = true;
               })
        .Value("--run-size",
               [&](const std::string& v) {
                   runSize = Whole("--run-size", v, 1, std::numeric_limits<int>::max());
                   judging = true;
               })
        .Value("--size", [&](const std::string& v) { result.Size = Size(v); })
        .Value("--run", [&](const std::string& v) { run = v; })
        .Value("--level", [&](const std::string& v) { level = v; })
        .Value("--table", [&](const std::string& v) { result.Table = v; })
        .Value("--field", [&](const std::string& v) { result.Field = v; })
        .Value("--mean", [&](const std::string& v) { mean = OptionNumber("--mean", v); })
        .Value("--sd", [&](const std::string& v) { sd = OptionPositiveNumber("--sd", v); })
        .Value("--baseline", [&](const std::string& v) { baseline = Whole("--baseline", v, 2, std::numeric_limits<int>::max()); })
        .Value("--targets", [&](const std::string& v) { result.TargetsFile = v; });
    const std::vector<std::string> files = parser.Parse(Arguments);
    if (files.size() > 1)
        throw Exception("only one FILE can be given");
    if (!files.empty())
        result.File = files.front();
    if (result.Help)
        return result;
    if (mean.has_value() != sd.has_value())
        throw Exception("--mean and --sd go together");
    if (mean && baseline)
        throw Exception("give either --mean and --sd or --baseline, not both");
    if (!result.TargetsFile.empty() && (mean || baseline))
        throw Exception("--targets, --mean/--sd and --baseline exclude each other");
    if (mean || baseline || run || level || !result.TargetsFile.empty()) {
        ReviewSettings settings;
        if (mean || !result.TargetsFile.empty()) {
            settings.Source = TMeanSource::Fixed;
            settings.Mean = mean.value_or(0);
            settings.StandardDeviation = sd.value_or(0);
        } else if (baseline) {
            settings.BaselineCount = *baseline;
        }
        settings.RunField = run.value_or(std::string());
        settings.LevelField = level.value_or(std::string());
        result.Settings = settings;
    }
    if (result.Headless()) {
        const std::string option = result.ExportChart.empty() ? "--export-csv" : "--export-chart";
        if (result.File.empty())
            throw Exception(option + " needs a FILE to read");
        if (!mean && !baseline && result.TargetsFile.empty())
            throw Exception(option + " needs --mean and --sd, --baseline, or --targets");
    } else if (judging) {
        throw Exception("--definitions, --rules, --warn and --run-size judge an export: give --export-chart or --export-csv");
    }
    result.Judgement = Judgement(definitions, rejects, warns, runSize);
    result.Rejects = rejects;
    result.Warns = warns;
    // The baseline leaves out the values that fail a reject rule of the judgement's.
    if (result.Settings) {
        result.Settings->RuleDefinitions = result.Judgement.Rules;
        result.Settings->RunSize = result.Judgement.RunSize;
        result.Settings->Severities = result.Judgement.Severities;
    }
    return result;
}
