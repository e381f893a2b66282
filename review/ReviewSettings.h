// How a review judges its series, and putting that into a chart.
#pragma once

#include "rules/Baseline.h"

#include "RunJudgement.h"

#include "charts/DBLeveyJenningsChart.h"
#include "sources/TargetsFile.h"
#include "rules/RuleVocabulary.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

class ReviewDocument;

enum class TMeanSource { Fixed, Baseline };

// The review's settings. By default the rules are judged as published, the mean
// and SD come from the first 20 values, 1-2s warns and the other rules reject,
// and each record is a run of its own.
struct ReviewSettings {
    Definitions RuleDefinitions = Definitions::Published;
    std::string RunField;              // records sharing its value form a run; empty: each record is one
    std::string LevelField;            // names each record's control level; empty: one level
    std::string ShownLevel;            // the level the chart shows; empty: the first
    TMeanSource Source = TMeanSource::Baseline;
    long double Mean = 0;              // used when Source is Fixed
    long double StandardDeviation = 0; // used when Source is Fixed
    int BaselineCount = 20;            // values in the baseline
    int RunSize = 20;                  // the component's run, records; no part of the published rules
    // Each level's target from a targets file (--targets), found by the level's name; they take
    // the place of Mean and SD (Source is then Fixed). Without a level field the file names one level.
    std::vector<NamedTarget> Targets;
    std::string TargetsFile; // the file they came from, named as their source
    // Each rule's severity: the published defaults for one or two levels (the component knows six of the rules).
    RuleSeverities Severities = RuleSeverities::PublishedDefaults(1);

    // The rules whose failure rejects a record.
    RuleSet RejectRules() const;
    // The definitions, run size and severities, as a judged series keeps them.
    JudgementSettings Judgement() const;
    bool operator==(const ReviewSettings&) const = default;
};

// The mean and SD a chart judges with, and the baseline they came from.
struct AppliedSettings {
    long double Mean = 0;
    long double StandardDeviation = 0;
    std::optional<BaselineEstimate> Baseline; // set when estimated
    std::vector<int> BaselineRows;            // the dataset rows of the baseline's values
    std::string Source = "fixed";             // of a mean and SD not estimated: "fixed", "from FILE"
    // With a level field: the levels in level order, each one's target, and each record's
    // level (its rank, -1 for none). Mean and StandardDeviation are then the shown level's.
    std::vector<std::string> Levels;
    std::vector<LevelTarget> LevelTargets;
    std::vector<std::string> LevelSources; // where each level's target came from, as SeriesTargets::Source
    std::vector<int> LevelOf;
    int ShownLevel = -1; // rank of the shown level; -1 without levels

    // The mean and SD with their source: "fixed", or "baseline of the first N values, K left out".
    SeriesTargets Targets() const;
};

// Works out the mean and SD for Document under Settings (estimating the
// baseline from the document's values when asked to) without touching a chart;
// with a level field, for each level (a fixed mean and SD apply to every level,
// a baseline is each level's first values, a targets file gives each level its
// own). Throws Exception when a baseline cannot be estimated (naming the level),
// when a level has no target in the targets file, and when that file names
// more than one level for a series without levels.
AppliedSettings ResolveSettings(const ReviewDocument& Document, const ReviewSettings& Settings);
// The same from a series read without a document (the headless export), its points standing for rows;
// without levels.
AppliedSettings ResolveSettings(const JudgedSeries& Series, const ReviewSettings& Settings);

// Judges Series with Targets and Judgement as Settings asks: by the published
// rules on runs (RunKeys names each point's run, as JudgeAsPublished takes them)
// across the levels of Applied, or as the component (JudgeAsComponent, with no
// runs counted). With levels, every point keeps its value and its verdicts; the
// chart draws the shown level alone (TDBLeveyJenningsChart::SetShownPoints).
// Naming as JudgeAsPublished takes it.
RunTally JudgeReviewSeries(JudgedSeries& Series, const SeriesTargets& Targets, const JudgementSettings& Judgement,
                            const ReviewSettings& Settings, const std::vector<std::string>& RunKeys,
                            const AppliedSettings& Applied, ParticipantNaming Naming = ParticipantNaming::Named);

// "Published rules; reject 1-3s,2-2s,R-4s,4-1s,10x; warn 1-2s", or "Rules as the component, run
// size 20; ...", with the run field when there is one: what decides the verdicts besides the targets.
std::string JudgedWith(const ReviewSettings& Settings);

// Gives Chart the severities, run size, mean and SD, writing only what
// differs from what it holds, in one update of the chart: the series is
// judged once (or not at all when nothing changed).
void ApplySettings(TDBLeveyJenningsChart& Chart, const ReviewSettings& Settings, const AppliedSettings& Applied);
