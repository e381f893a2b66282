// The QC run model the published rules judge: a level's target, a result, and
// the judgement on a run. Plain values, no Qt, no data layer.
//
// Terms, as the rules read them:
// - A result is one measured value of one control level; an empty value is no
//   result (the caller skips it, it never reads as 0).
// - A run is the results measured together, judged as one; runs come oldest first.
// - Levels are ranked 0, 1, 2, ... in level order; each level has its own target.
#pragma once

#include "rules/RuleVocabulary.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The distinct level labels among Labels in level order, so that a label's
// rank (QcResult::Level) is its index: numerically when every label reads as
// a finite number in C notation ("2" before "10"; equal numbers by their text),
// otherwise as text, byte by byte ("High" before "Low").
std::vector<std::string> OrderLevels(std::vector<std::string> Labels);

// A new run's name, as a run is named once, when it is entered (in the window
// or by the analysers' service): the minute it was done and its instrument,
// "2026-12-18 08:30 Cobas-1", and while Taken says a name is in use (another
// run of the analyte), "2026-12-18 08:30 Cobas-1 #2", then #3, ... Time is
// "YYYY-MM-DD hh:mm"; seconds and anything after them are left out.
std::string QcRunName(std::string_view Time, std::string_view Instrument, const std::function<bool(const std::string& Name)>& Taken);

// The target of one control level: its mean and its SD, which must be > 0.
struct LevelTarget {
    double Mean = 0;
    double Sd = 0;

    friend bool operator==(const LevelTarget&, const LevelTarget&) = default;
};

// One result of a run.
struct QcResult {
    std::uint32_t Level = 0; // rank of the result's level in level order, 0 for the first
    double Value = 0;
    std::uint64_t Id = 0;    // the caller's handle of the result (a key, a row number), reported back as a participant

    friend bool operator==(const QcResult&, const QcResult&) = default;
};

// One rule that failed for a run, and the results that took part.
struct RuleFailure {
    QcRule Rule = QcRule::Rule12s;
    Severity RuleSeverity = Severity::Off; // Warn or Reject: rules that are off never fail
    // The Ids of the results that took part, oldest first (in run order, then
    // level, then record order), each once; the current run's and earlier ones.
    std::vector<std::uint64_t> Participants;

    friend bool operator==(const RuleFailure&, const RuleFailure&) = default;
};

// The judgement on one run.
struct RunJudgement {
    RunVerdict Verdict = RunVerdict::Accept;
    QcRuleSet Failed;                  // the rules (warn or reject) that failed
    std::vector<RuleFailure> Failures; // one per rule of Failed, in the published order

    // The failure of Rule, or nullptr when it did not fail.
    const RuleFailure* Failure(QcRule Rule) const
    {
        for (const RuleFailure& failure : Failures)
            if (failure.Rule == Rule)
                return &failure;
        return nullptr;
    }

    friend bool operator==(const RunJudgement&, const RunJudgement&) = default;
};

// The judged runs counted as westgard-judge counts them: each run once, by its
// verdict, and each rule once for every run it failed in (however many of the
// run's results took part).
struct RunTally {
    std::uint64_t Runs = 0;     // judged runs, each with at least one result
    std::uint64_t Results = 0;  // in those runs
    std::uint64_t Rejected = 0;
    std::uint64_t Warned = 0;   // runs with warnings only
    std::array<std::uint64_t, QcRuleCount> Failures{}; // runs each rule failed in, by RuleIndex

    // Counts a judged run of Count results.
    void Add(const RunJudgement& Judgement, std::uint64_t Count)
    {
        ++Runs;
        Results += Count;
        Rejected += Judgement.Verdict == RunVerdict::Reject;
        Warned += Judgement.Verdict == RunVerdict::Warn;
        for (const QcRule rule : Judgement.Failed)
            ++Failures[static_cast<std::size_t>(RuleIndex(rule))];
    }
    // The runs Rule failed in.
    std::uint64_t FailedRuns(QcRule Rule) const { return Failures[static_cast<std::size_t>(RuleIndex(Rule))]; }

    friend bool operator==(const RunTally&, const RunTally&) = default;
};

// The current decision on a run, as far as releasing it goes.
enum class RunDecided : std::uint8_t {
    No,       // nobody decided it (or the decision lapsed)
    Released, // a decision accepted it, an override included
    Rejected  // a decision rejected it
};

// Whether a run's results count in statistics (monthly and cumulative N, mean,
// SD and CV, baselines, rolling targets, a lot's statistics): a decision's
// word when one is in force, else the verdict's (accept or warn count).
bool IsReleased(RunVerdict Verdict, RunDecided Decided);
