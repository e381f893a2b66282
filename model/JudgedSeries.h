// One QC series as judged: its points in order, the verdict on each point, the
// targets it was judged against and the settings that decided the verdicts.
// Charts draw it, grids and status lines read it, exports write it; none of
// them judges. No Qt.
#pragma once

#include "rules/RuleVocabulary.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

// The chart control's names for the vocabulary's severities. A rule that is off is not judged.
using TRuleSeverity = Severity;
inline constexpr Severity rsOff = Severity::Off;
inline constexpr Severity rsWarn = Severity::Warn;
inline constexpr Severity rsReject = Severity::Reject;

// What a point's cell holds.
enum TValueKind {
    vkNumber, // a number (also a whole number)
    vkEmpty,  // null; judged as 0 unless SkipEmpty, never drawn
    vkText    // text that is not a number: marked, never judged
};

// What the x of a point stands for.
enum class TXAxis {
    Record, // the point's position in the series, 0-based
    Time    // seconds since 1970-01-01 00:00 UTC of the point's date or time
};

// The mean and SD a series was judged against, and where they came from.
struct SeriesTargets {
    long double Mean = 0;
    long double StandardDeviation = 0;
    std::string Source = "fixed"; // shown with them, such as "baseline of the first 20 values, 1 left out"
};

// Everything besides the targets that decided the verdicts.
struct JudgementSettings {
    Definitions Rules = Definitions::Component; // which definitions of the rules judged the series
    int RunSize = 20;       // the run of the component's R-4s
    bool SkipEmpty = false; // the component's treatment of empty values
    // By default the component's six rules reject and the others are off.
    RuleSeverities Severities = ClassicRejects();

    static RuleSeverities ClassicRejects();
    // "component definitions, run size 20; reject 1-3s,2-2s; warn 1-2s", as exports name the settings.
    std::string ToString() const;
    bool operator==(const JudgementSettings&) const = default;
};

// The points of one series (one control level, one field) and their verdicts.
// Points are indexed 0..Count()-1 in the order they were judged, oldest first.
// Filling the points clears the verdicts; a judge (such as JudgeAsComponent)
// then sets them all at once.
class JudgedSeries {
public:
    // --- what the series is
    std::string Name;          // a level's name, or the field's; shown in legends
    std::string File;          // where the points were read; empty when unknown
    std::string Table;
    std::string Field;         // the value's field
    std::string Unit;          // the value's unit, such as "mmol/L"; empty when unknown
    std::string XField;        // the date or time field of a time axis
    TXAxis Axis = TXAxis::Record;
    bool TimeOfDay = false;    // for a time axis: some point has a time other than midnight

    // --- the points
    void Clear();
    void Reserve(std::size_t Points);
    // Appends a point. X is ignored on a record axis (the point's index stands for it).
    void AddNumber(double Value, double X = 0);
    void AddEmpty(double X = 0);
    void AddText(std::string Text, double X = 0);
    // Replaces the cell of Point (the record being edited); false when it did not change.
    // The verdicts are cleared when it did.
    bool SetNumber(int Point, double Value);
    bool SetEmpty(int Point);
    bool SetText(int Point, const std::string& Text);
    // Puts the points on a time axis at Seconds, one per point in ascending order (std::invalid_argument otherwise).
    void SetTimes(std::vector<double> Seconds, bool WithTimeOfDay);
    // Names the points (record keys); without keys a point is named by its number from 1.
    void SetKeys(std::vector<std::string> Keys);

    int Count() const { return static_cast<int>(FValues.size()); }
    double X(int Point) const { return FX.empty() ? Point : FX[static_cast<std::size_t>(Point)]; }
    const std::vector<double>& Xs() const { return FX; } // empty on a record axis
    // The value to draw: NaN for cells not drawn (empty and text).
    double Plotted(int Point) const { return FValues[static_cast<std::size_t>(Point)]; }
    const std::vector<double>& PlottedValues() const { return FValues; }
    TValueKind Kind(int Point) const { return static_cast<TValueKind>(FKinds[static_cast<std::size_t>(Point)]); }
    // The stored text of a text cell; empty for other cells.
    const std::string& Text(int Point) const;
    // The point's key, or its number from 1 when the series has no keys.
    std::string Key(int Point) const;
    bool HasKeys() const { return !FKeys.empty(); }
    // Points whose cell is text, ascending.
    const std::vector<int>& TextPoints() const { return FTextPoints; }
    // Smallest and largest number; both NaN when there is none.
    double Minimum() const { return FMinimum; }
    double Maximum() const { return FMaximum; }
    // Smallest and largest x; both NaN when the series is empty.
    double FirstX() const { return Count() ? X(0) : std::numeric_limits<double>::quiet_NaN(); }
    double LastX() const { return Count() ? X(Count() - 1) : std::numeric_limits<double>::quiet_NaN(); }
    // The x range that shows the whole series: half the average spacing of the points beyond the
    // first and the last ([-0.5, Count() - 0.5] on a record axis), so that evenly spaced
    // moments stand where records would. A single moment gets half an hour, or half a day.
    std::pair<double, double> Extent() const;
    // The average spacing of the points along x (1 on a record axis).
    double Spacing() const;
    // The first point whose x is not below X, or above X (Count() when none).
    int PointAtOrAfter(double X) const;
    int PointAfter(double X) const;

    // --- the verdicts
    const SeriesTargets& Targets() const { return FTargets; }
    const JudgementSettings& Settings() const { return FSettings; }
    bool Judged() const { return FJudged; }
    // Starts a new set of verdicts made with Targets and Settings: every point passes until SetFailed.
    void BeginVerdicts(const SeriesTargets& Targets, const JudgementSettings& Settings);
    // Records the failed rules Point took part in; it is drawn with PointSeverity of them
    // (model/PointSeverity.h). Points in ascending order.
    void SetFailed(int Point, QcRuleSet Failed);
    // The same, drawn by the severities JudgedBy its own judgement had rather than the series'
    // (a stored run judged under an earlier rule set).
    void SetFailed(int Point, QcRuleSet Failed, const RuleSeverities& JudgedBy);
    // Records the points that took part in Rule's failure at Point, oldest first. When a judge gives
    // none, Participants works them out under the component's definitions.
    void SetParticipants(int Point, QcRule Rule, std::vector<int> Points);
    void ClearVerdicts();

    // The rules that failed at Point (O(log flagged points)).
    QcRuleSet Failed(int Point) const;
    bool RuleFailed(int Point, QcRule Rule) const { return Failed(Point).Contains(Rule); }
    // The severity the point is drawn with: PointSeverity of its failed rules; rsOff when none failed.
    TRuleSeverity Worst(int Point) const;
    // The earlier points that took part in RuleNo's failure at Point, oldest first; empty when it did not fail.
    std::vector<int> Participants(int Point, QcRule Rule) const;
    // Points with a failure of a judged rule, ascending.
    const std::vector<int>& Flagged() const { return FFlagged; }
    // How many points failed Rule.
    int FailureCount(QcRule Rule) const { return FFailureCounts[static_cast<std::size_t>(RuleIndex(Rule))]; }
    // How many points have Value as their most serious severity.
    int SeverityCount(Severity Value) const { return FSeverityCounts[static_cast<std::size_t>(Value)]; }
    int RejectCount() const { return SeverityCount(rsReject); }
    int WarningCount() const { return SeverityCount(rsWarn); }

    // The points Points (ascending, each a point of this series) as a series of their own, with
    // their cells, x and keys, judged against Targets: each keeps its failed rules, and of their
    // participants those among Points, renumbered. One control level of a series judged across levels.
    // std::out_of_range for a point not in the series.
    JudgedSeries Subset(const std::vector<int>& Points, const SeriesTargets& Targets) const;
    // The series as drawn when only the points Shown marks are shown (one flag per point; a point
    // beyond Shown is shown): the others are empty points (never drawn) at their x, each shown
    // point keeps its cell, verdicts and the participants among the shown. One level of a series
    // judged across levels, drawn in place.
    JudgedSeries Masked(const std::vector<bool>& Shown) const;

    // The rules' names joined by Separator ("1-2s, R-4s"), in the published order; empty when none.
    static std::string RuleNames(QcRuleSet Rules, const char* Separator = ", ");

private:
    void Append(std::uint8_t Kind, double Value, double X);
    // Records Point's failed rules and the severity it is drawn with.
    void Flag(int Point, QcRuleSet Failed, Severity Worst);
    // A series of the same name, file, field and axis, without points.
    JudgedSeries EmptyLike() const;
    // Appends the cell of Point of Source at its x.
    void AppendCellOf(const JudgedSeries& Source, int Point);
    // Into To, judged against Targets: the verdicts of the points From[i] of this series as those of
    // To's points At[i] (both ascending), with the participants that are among From.
    void CopyVerdicts(JudgedSeries& To, const std::vector<int>& From, const std::vector<int>& At,
                      const SeriesTargets& Targets) const;
    bool Replace(int Point, std::uint8_t Kind, double Value, const std::string& Text);
    void UpdateRange();
    // The component's participants, found by judging again the points just before Point.
    std::vector<int> ComponentParticipants(int Point, QcRule Rule) const;

    // Explicit participants of one failure: Points[Begin, Begin + Size) of FParticipantPoints.
    struct ParticipantSpan {
        int Point;
        int Rule; // RuleIndex
        std::uint32_t Begin;
        std::uint32_t Size;
    };

    std::vector<double> FValues;        // per point; NaN when not drawn
    std::vector<double> FX;             // per point on a time axis; empty on a record axis
    std::vector<std::uint8_t> FKinds;   // per point, a TValueKind
    std::vector<int> FTextPoints;       // points holding text, ascending
    std::vector<std::string> FTexts;    // their text, in the same order
    std::vector<std::string> FKeys;     // per point, or empty
    double FMinimum = std::numeric_limits<double>::quiet_NaN();
    double FMaximum = std::numeric_limits<double>::quiet_NaN();

    SeriesTargets FTargets;
    JudgementSettings FSettings;
    bool FJudged = false;
    // Only the points that failed are kept: most pass. Three lists in step, by point.
    std::vector<int> FFlagged;
    std::vector<std::uint16_t> FFailed; // QcRuleSet bits
    std::vector<std::uint8_t> FWorst;   // a TRuleSeverity
    std::array<int, QcRuleCount> FFailureCounts{};
    std::array<int, 3> FSeverityCounts{};
    std::vector<ParticipantSpan> FParticipantSpans; // by point, then rule
    std::vector<int> FParticipantPoints;
};
