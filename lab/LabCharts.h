// The bench window's charts: a Levey-Jennings chart per level, stacked on one
// time axis, and a z chart of all levels; a click selects the run.
#pragma once

#include "LabChartModel.h"

#include "charts/ChartPainter.h"

#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class ChartImages;
class QComboBox;
class QDateEdit;
class RunChartView;
class TZScoreChart;

// A vertical line with the lot number at each lot change of Model.
std::vector<ChartScene::XMarker> LotMarkers(const LabChartModel& Model);
// Level's Levey-Jennings chart over Span: against the last targets in force,
// earlier ones drawn as steps, with the lot changes Lots.
ChartScene LevelScene(const LabChartModel::Level& Level, std::pair<double, double> Span,
                      const std::vector<ChartScene::XMarker>& Lots);

// Shows a LabChartModel over the period chosen above the charts (this month,
// the last 30 days, the lot in use, everything, or a range of days picked with
// two date boxes): a run outside it is not drawn and never moves a scale.
// Every chart spans the same time, so a day sits at the same x in each; lot
// changes are vertical lines with the lot number and each level's targets are
// drawn as steps where they changed; the z chart marks each run that was not
// accepted with its verdict. The selected run is highlighted in every chart.
class LabCharts : public QWidget {
    Q_OBJECT

public:
    explicit LabCharts(QWidget* Parent = nullptr);
    ~LabCharts() override;

    // Shows Runs (oldest first), one chart per name of Levels, failures judged with Rules' severities.
    // Runs stay the caller's: they must outlive the charts or be replaced by SetRuns or AppendRun.
    void SetRuns(const std::vector<QcRunRecord>& Runs, const std::vector<std::string>& Levels, const QcAnalyte& Analyte,
                 const RuleSeverities& Rules);
    // Adds a run just posted. When it is older than the last, the charts are
    // built again from AllRuns: every run, Run among them, oldest first.
    void AppendRun(const QcRunRecord& Run, const std::vector<QcRunRecord>& AllRuns);
    // The lot the period "lot in use" holds; the charts follow when that period is chosen.
    void SetLotInUse(const std::string& Lot);
    // Chooses a period (as the picker does) and shows it.
    void SetPeriod(const PeriodChoice& Choice);
    PeriodChoice Period() const;
    // The lab's clock the periods are taken at; LabClockNow by default.
    void SetClock(std::function<std::chrono::sys_seconds()> Clock);
    std::chrono::sys_seconds Now() const { return FClock(); }
    QComboBox* PeriodPicker() const { return FPeriod; }
    QDateEdit* RangeFrom() const { return FFrom; }
    QDateEdit* RangeTo() const { return FTo; }
    // Highlights Run in every chart (0: none).
    void SelectRun(std::int64_t Run);

    const LabChartModel& Model() const { return FModel; }
    // The Levey-Jennings chart of each level.
    const std::vector<RunChartView*>& Views() const { return FViews; }
    // The z chart of all levels (the suite's z-score chart).
    TZScoreChart& ZChart() const { return *FZ; }
    // The images the charts are shown from, painted at once (the z chart first, then each level's).
    ChartImages& Images() const { return *FImages; }

signals:
    void RunClicked(std::int64_t Run);
    // The user chose another period (not sent by SetPeriod).
    void PeriodChanged();

private:
    // Makes one view per level the model has, then shows the scenes.
    void ShowViews();
    void ShowScenes();
    // Builds the model again from the runs over the chosen period, and shows it.
    void Rebuild();
    // The picker or a date box changed.
    void PeriodChosen();
    // Shows the date boxes for a range only, and the charts over the period.
    void ShowPeriod();

    LabChartModel FModel;
    std::vector<RunChartView*> FViews;
    std::unique_ptr<TZScoreChart> FZ;
    ChartImages* FImages; // a child
    std::vector<std::string> FLevels; // what the model was built with, for a rebuild
    QcAnalyte FAnalyte;
    RuleSeverities FRules;
    std::int64_t FSelected = 0;
    const std::vector<QcRunRecord>* FRuns = nullptr; // the caller's, oldest first
    std::string FLotInUse;
    std::function<std::chrono::sys_seconds()> FClock;
    QComboBox* FPeriod;
    QDateEdit* FFrom;
    QDateEdit* FTo;
    int FChoosing = 0; // above zero while the period's boxes are set: their signals are not choices
};
