// The data-aware Levey-Jennings chart: a float field of a dataset drawn against
// its mean and standard deviation, with the Westgard rule failures marked.
#pragma once

#include "charts/ChartColors.h"
#include "charts/LeveyJenningsPicture.h"
#include "core/Classes.h"
#include "core/SysUtils.h"
#include "forms/Controls.h"
#include "model/JudgedSeries.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TDataSource;
class TField;
class ChartDataLink;
struct ChartScene;
class ChartGeometry;
class FieldText;
class ChartViewport;
class LeveyJenningsView;

// A Levey-Jennings chart of the records of the dataset behind DataSource.
//
// Binding: like the other data-aware controls, through a data link. DataField
// names the value (a float, integer or currency field), LabelField the field
// whose text labels the x axis and the tooltip (such as a date), KeyField the
// field that names a record in the tooltip. A missing or unfit DataField
// leaves the chart empty with a note; missing label or key fields are left out.
//
// Judging: every record of the series is judged at once, oldest first in the
// dataset's browse order, against MeanValue, StandardDeviation and RunSize by
// the series judge, with exactly the rules whose Severity is not rsOff. A text
// cell is left out of the series (neither judged nor history); an empty cell
// reads as 0 unless SkipEmpty. The verdicts are re-computed whenever the data
// or a setting changes, and OnJudged follows each re-computation.
//
// Drawing: x is time when LabelField holds a date or time in every record, in
// ascending order (a date-time field, ISO 8601 or SQLite date text, Julian day
// numbers), so that missing days leave space; otherwise x is the record
// sequence, labelled by LabelField's text. y is the value; the mean and the +-1, +-2
// and +-3 SD lines are drawn and labelled; the y range spans at least
// mean +- 4 SD (it grows to the data, up to mean +- 8 SD, and values beyond are
// drawn at the edge). A failed point has the colour of its most serious
// severity and a larger marker; the current record has a ring and is kept in view.
//
// Following the cursor: a click on a point makes its record current; record
// moves of the dataset move the highlight; moves while the dataset's controls
// are disabled are never seen. Hovering a point shows its tooltip and rings
// the records that took part in its failures. The wheel zooms along x,
// dragging pans, Home or R shows the whole series again.
class TDBLeveyJenningsChart : public TControl {
public:
    explicit TDBLeveyJenningsChart(TComponent* AOwner);
    ~TDBLeveyJenningsChart() override;

    // --- binding
    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* Value);
    const std::string& DataField() const { return FDataField; }
    void SetDataField(const std::string& Value);
    const std::string& LabelField() const { return FLabelField; }
    void SetLabelField(const std::string& Value);
    const std::string& KeyField() const { return FKeyField; }
    void SetKeyField(const std::string& Value);

    // --- judging; each write judges the series again. Defaults: 0, 0, 20,
    // rsReject for every rule, SkipEmpty false.
    Extended MeanValue() const { return FMeanValue; }
    void SetMeanValue(Extended Value);
    Extended StandardDeviation() const { return FStandardDeviation; }
    void SetStandardDeviation(Extended Value);
    int RunSize() const { return FSettings.RunSize; }
    void SetRunSize(int Value);
    // Rules are numbered 1..6 (1-2s, 1-3s, 2-2s, R-4s, 4-1s, 10x); other numbers throw std::out_of_range.
    TRuleSeverity Severity(int RuleNo) const;
    void SetSeverity(int RuleNo, TRuleSeverity Value);
    bool SkipEmpty() const { return FSettings.SkipEmpty; }
    void SetSkipEmpty(bool Value);
    // Where MeanValue and StandardDeviation came from, kept with the verdicts ("fixed" by default).
    const std::string& TargetSource() const { return FTargetSource; }
    void SetTargetSource(const std::string& Value);
    // What judges the series: by default JudgeAsComponent (the component's definitions). A
    // program that judges otherwise (by the published rules on runs) sets its own; setting one
    // judges the series again. It is called with the series read and the targets and settings above.
    using TSeriesJudge = std::function<void(JudgedSeries&, const SeriesTargets&, const JudgementSettings&)>;
    const TSeriesJudge& Judge() const { return FJudge; }
    void SetJudge(TSeriesJudge Value);
    // Names the file and table the series comes from and the value's unit, for titles and exports.
    void SetOrigin(const std::string& File, const std::string& Table, const std::string& Unit = {});

    // A counted suspension for changing several bindings and settings at once:
    // while it is above zero the column is not read and the series not judged;
    // the EndUpdate that brings it back to zero reads and judges once, as needed.
    // Until then the verdicts are those of the last judgement (none after a new read).
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return FUpdateCount > 0; }

    // Raised after every re-judgement of the series (data or settings changed).
    // An exception it throws goes to Application->HandleException when there is an application.
    TNotifyEvent OnJudged;

    // Draws only the points Shown marks (one flag per record; one beyond it is drawn), as one
    // control level of a series judged across levels: the others are drawn as empty points,
    // while the series (Series(), what the grid and the counts read) keeps them all with their
    // values and verdicts. Empty (the default): every point is drawn.
    void SetShownPoints(std::vector<bool> Shown);
    const std::vector<bool>& ShownPoints() const { return FShown; }
    // The series as the chart draws it: Series(), less the points not shown.
    const JudgedSeries& Drawn() const { return FShown.empty() ? FSeries : FDrawn; }

    // --- the series as judged last, record by record in browse order (0-based)
    const JudgedSeries& Series() const { return FSeries; }
    int RecordCount() const;
    TValueKind KindOf(int Record) const;
    // The value read; 0 for empty and text cells.
    double ValueOf(int Record) const;
    // The stored text of a text cell; empty for other cells.
    QString TextOf(int Record) const;
    // The rules that failed at Record, in the rule vocabulary.
    QcRuleSet FailedRules(int Record) const;
    // Whether classic rule RuleNo (1..6) failed at Record.
    bool RuleFailed(int Record, int RuleNo) const;
    // The most serious severity among the record's failed rules; rsOff when none failed.
    TRuleSeverity SeverityOf(int Record) const;
    // The earlier records that took part in classic rule RuleNo's failure at Record, oldest first;
    // empty when it did not fail.
    std::vector<int> Participants(int Record, int RuleNo) const;
    // How many records failed classic rule RuleNo.
    int FailureCount(int RuleNo) const;
    // How many records have rsReject, or rsWarn, as their most serious severity.
    int RejectCount() const;
    int WarningCount() const;
    // How many cells hold text that is not a number.
    int TextCount() const;

    // --- the view
    // The record the chart shows as current; -1 when none.
    int CurrentRecord() const;
    // The visible part of the series as a range of x: [first, last], in records on a record axis
    // (the whole series is [-0.5, RecordCount() - 0.5]) or in seconds since 1970 on a time axis
    // (the dates and times as written, half a day beyond the first and last at most).
    std::pair<double, double> VisibleRange() const;
    // Shows x from First to Last (clamped to the series); a span below a few records (or days) is widened.
    void SetVisibleRange(double First, double Last);
    // Shows the whole series.
    void ResetView();
    // The plot area inside a chart of the given size, where the lines and points are drawn.
    static QRect PlotArea(QSize Size);
    // Where a record's point is, in the widget's coordinates (the point clicked to pick it).
    QPoint PointPosition(int Record) const;
    // The tooltip text for a record.
    QString ToolTipText(int Record) const;
    // The record whose tooltip is showing; -1 when none.
    int HoverRecord() const;

    // Draws the chart as it shows now (same range, highlight) into an image of
    // Size, without a widget on screen; works on the offscreen platform.
    QImage Render(QSize Size) const;
    // The whole series as an export draws it, with the chart's x labels and without
    // the selection or the tooltip's rings. Valid while the chart's series is unchanged.
    LeveyJenningsPicture Picture() const;

private:
    friend class ChartDataLink;
    friend class LeveyJenningsView;

    // --- from the data link
    void LinkActiveChanged();
    void LinkDataChanged();
    void LinkRecordChanged(TField* Field);
    void LinkScrolled();

    // Finds the bound fields, reads the whole column and judges it.
    void Reload();
    // Gives the viewport the series' extent along x.
    void SetExtent();
    // Judges the series read and raises OnJudged.
    void Rejudge();
    // Takes the dataset's current row, keeps it in view and repaints.
    void FollowCursor();
    // Makes Record the dataset's current record (a click on the chart).
    void MoveTo(int Record);
    void Repaint();
    LeveyJenningsView* View() const;
    // What the chart shows now, for painting.
    ChartScene Scene() const;
    ChartGeometry Geometry(QSize Size) const;
    // Throws std::out_of_range for a record outside the series.
    void CheckRecord(int Record) const;

    std::unique_ptr<ChartDataLink> FLink;
    JudgedSeries FSeries;
    std::vector<bool> FShown; // the points drawn; empty: all
    JudgedSeries FDrawn;      // FSeries less the points not shown, while FShown is set
    bool FJudging = false;    // the judge runs: what it shows is drawn once it returns
    std::unique_ptr<ChartViewport> FViewport;
    std::string FDataField;
    std::string FLabelField;
    std::string FKeyField;
    Extended FMeanValue = 0;
    Extended FStandardDeviation = 0;
    std::string FTargetSource = "fixed";
    TSeriesJudge FJudge; // empty: JudgeAsComponent
    JudgementSettings FSettings; // the run size, severities and SkipEmpty the series is judged with
    int FCurrent = -1;    // the current record as the chart last saw it
    int FValueIndex = -1; // the bound fields' indices in the dataset, -1 when absent
    int FLabelIndex = -1;
    int FKeyIndex = -1;
    QString FNote;        // why there is nothing to draw, when there is a reason
    int FUpdateCount = 0; // BeginUpdate calls not yet ended
    bool FReloadPending = false; // a read of the column waits for EndUpdate
    bool FJudgePending = false;  // a judgement waits for EndUpdate
    std::unique_ptr<FieldText> FText;
};
