#include "LabCharts.h"

#include "ChartImages.h"
#include "RunChartView.h"

#include "charts/ZScoreChart.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QScopedValueRollback>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// QDate's Julian day of 1970-01-01, where sys_days count from.
constexpr qint64 EpochJulianDay = 2440588;

QDate DateOf(std::chrono::sys_days Day)
{
    return QDate::fromJulianDay(EpochJulianDay + Day.time_since_epoch().count());
}

std::chrono::sys_days DayOf(QDate Date)
{
    return std::chrono::sys_days{std::chrono::days{Date.toJulianDay() - EpochJulianDay}};
}

} // namespace

LabCharts::LabCharts(QWidget* Parent)
    : QWidget(Parent), FZ(std::make_unique<TZScoreChart>(nullptr)), FImages(new ChartImages(this)), FClock(LabClockNow),
      FPeriod(new QComboBox(this)), FFrom(new QDateEdit(this)), FTo(new QDateEdit(this))
{
    setObjectName(QStringLiteral("charts"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // The period row: the picker, and the first and last day of a range of its own.
    auto* periodRow = new QHBoxLayout;
    auto* label = new QLabel(tr("&Period:"), this);
    label->setBuddy(FPeriod);
    FPeriod->setObjectName(QStringLiteral("period"));
    FPeriod->addItem(tr("This month"), static_cast<int>(PeriodKind::ThisMonth));
    FPeriod->addItem(tr("Last 30 days"), static_cast<int>(PeriodKind::Last30Days));
    FPeriod->addItem(tr("Lot in use"), static_cast<int>(PeriodKind::LotInUse));
    FPeriod->addItem(tr("Everything"), static_cast<int>(PeriodKind::Everything));
    FPeriod->addItem(tr("Range of days"), static_cast<int>(PeriodKind::Range));
    FPeriod->setCurrentIndex(FPeriod->findData(static_cast<int>(PeriodKind::Everything)));
    FFrom->setObjectName(QStringLiteral("periodFrom"));
    FTo->setObjectName(QStringLiteral("periodTo"));
    for (QDateEdit* box : {FFrom, FTo}) {
        box->setCalendarPopup(true);
        box->setDate(QDate::currentDate());
        box->hide();
        connect(box, &QDateEdit::dateChanged, this, &LabCharts::PeriodChosen);
    }
    connect(FPeriod, &QComboBox::currentIndexChanged, this, &LabCharts::PeriodChosen);
    periodRow->addWidget(label);
    periodRow->addWidget(FPeriod);
    periodRow->addWidget(FFrom);
    periodRow->addWidget(FTo);
    periodRow->addStretch(1);
    layout->addLayout(periodRow);
    FZ->Widget()->setObjectName(QStringLiteral("zChart"));
    FZ->Widget()->setMinimumSize(300, 160);
    layout->addWidget(FZ->Widget(), 1);
    FZ->Widget()->hide();
    // The z chart takes longest, so it is painted first.
    FImages->Add(FZ->Widget(), [z = FZ.get()](QPainter& Painter, QSize Size) { z->Paint(Painter, Size); });
    FZ->SetOnPointClick([this](int Level, int Point) {
        emit RunClicked(FModel.Levels().at(static_cast<std::size_t>(Level)).Runs.at(static_cast<std::size_t>(Point)));
    });
}

LabCharts::~LabCharts() = default;

void LabCharts::SetRuns(const std::vector<QcRunRecord>& Runs, const std::vector<std::string>& Levels, const QcAnalyte& Analyte,
                        const RuleSeverities& Rules)
{
    FRuns = &Runs;
    FLevels = Levels;
    FAnalyte = Analyte;
    FRules = Rules;
    Rebuild();
}

void LabCharts::AppendRun(const QcRunRecord& Run, const std::vector<QcRunRecord>& AllRuns)
{
    FRuns = &AllRuns;
    if (!FModel.Append(Run))
        return Rebuild();
    ShowScenes();
}

void LabCharts::SetLotInUse(const std::string& Lot)
{
    FLotInUse = Lot;
}

void LabCharts::SetClock(std::function<std::chrono::sys_seconds()> Clock)
{
    FClock = std::move(Clock);
}

PeriodChoice LabCharts::Period() const
{
    return {static_cast<PeriodKind>(FPeriod->currentData().toInt()), DayOf(FFrom->date()), DayOf(FTo->date())};
}

void LabCharts::SetPeriod(const PeriodChoice& Choice)
{
    {
        const QScopedValueRollback choosing(FChoosing, FChoosing + 1);
        FPeriod->setCurrentIndex(FPeriod->findData(static_cast<int>(Choice.Kind)));
        if (Choice.Kind == PeriodKind::Range) {
            FFrom->setDate(DateOf(Choice.From));
            FTo->setDate(DateOf(Choice.To));
        }
    }
    ShowPeriod();
}

void LabCharts::PeriodChosen()
{
    if (FChoosing > 0)
        return;
    ShowPeriod();
    emit PeriodChanged();
}

void LabCharts::ShowPeriod()
{
    const bool range = Period().Kind == PeriodKind::Range;
    FFrom->setVisible(range);
    FTo->setVisible(range);
    if (FRuns)
        Rebuild();
}

void LabCharts::Rebuild()
{
    static const std::vector<QcRunRecord> none;
    FModel.Build(FRuns ? *FRuns : none, FLevels, FAnalyte, FRules, ChartPeriod::At(Period(), FClock(), FLotInUse));
    ShowViews();
}

void LabCharts::ShowViews()
{
    // One view per level above the z chart; views are kept when the number of levels stays.
    const std::size_t wanted = FModel.Levels().size();
    while (FViews.size() > wanted) {
        FImages->Remove(FViews.back());
        delete FViews.back();
        FViews.pop_back();
    }
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    while (FViews.size() < wanted) {
        auto* view = new RunChartView(this);
        const auto level = static_cast<std::size_t>(FViews.size());
        view->setObjectName(QStringLiteral("level%1Chart").arg(level + 1));
        layout->insertWidget(static_cast<int>(level) + 1, view, 1); // below the period row
        connect(view, &RunChartView::PointClicked, this,
                [this, level](int Point) { emit RunClicked(FModel.Levels().at(level).Runs.at(static_cast<std::size_t>(Point))); });
        FImages->Add(view, [view](QPainter& Painter, QSize Size) { ChartPainter::Paint(Painter, Size, view->Scene()); });
        FViews.push_back(view);
    }
    FZ->Widget()->setVisible(wanted > 0);
    ShowScenes();
}

std::vector<ChartScene::XMarker> LotMarkers(const LabChartModel& Model)
{
    std::vector<ChartScene::XMarker> lots;
    for (const LabChartModel::LotChange& change : Model.LotChanges())
        lots.push_back({change.X, QObject::tr("Lot %1").arg(QString::fromStdString(change.Lot))});
    return lots;
}

ChartScene LevelScene(const LabChartModel::Level& Level, std::pair<double, double> Span,
                      const std::vector<ChartScene::XMarker>& Lots)
{
    ChartScene scene;
    scene.Series = &Level.Values;
    scene.Records = Span;
    scene.LimitUnit = QString::fromStdString(Level.Values.Unit);
    if (!Level.Steps.empty()) {
        scene.Mean = Level.Steps.back().Mean;
        scene.SD = Level.Steps.back().SD;
        for (const LabChartModel::TargetStep& step : Level.Steps)
            scene.Steps.push_back({step.X, step.Mean, step.SD});
    }
    scene.Markers = Lots;
    return scene;
}

void LabCharts::ShowScenes()
{
    const std::pair<double, double> span = FModel.Shown();
    std::vector<ChartScene::XMarker> lots = LotMarkers(FModel);
    std::vector<const JudgedSeries*> zSeries;
    std::vector<int> current;
    for (std::size_t index = 0; index < FModel.Levels().size(); ++index) {
        const LabChartModel::Level& level = FModel.Levels()[index];
        ChartScene scene = LevelScene(level, span, lots);
        if (level.Values.Count() == 0)
            scene.Note = tr("No runs of level %1 in this period").arg(QString::fromStdString(level.Name));
        scene.Current = FSelected ? FModel.PointOf(static_cast<int>(index), FSelected) : -1;
        FViews[index]->SetScene(std::move(scene));
        zSeries.push_back(&level.Z);
        current.push_back(FSelected ? FModel.PointOf(static_cast<int>(index), FSelected) : -1);
    }
    FZ->SetSeries(std::move(zSeries));
    FZ->SetXRange(span);
    FZ->SetMarkers(std::move(lots));
    std::vector<TZScoreChart::RunMark> verdicts;
    for (const LabChartModel::RunVerdictMark& run : FModel.Verdicts())
        verdicts.push_back({run.X, run.Verdict == RunVerdict::Reject ? Severity::Reject : Severity::Warn});
    FZ->SetRunVerdicts(std::move(verdicts));
    FZ->SetCurrent(std::move(current));
    FImages->Invalidate();
}

void LabCharts::SelectRun(std::int64_t Run)
{
    FSelected = Run;
    std::vector<int> current;
    for (std::size_t index = 0; index < FViews.size(); ++index) {
        const int point = FModel.PointOf(static_cast<int>(index), Run);
        FViews[index]->SetCurrent(point);
        current.push_back(point);
    }
    FZ->SetCurrent(std::move(current));
    FImages->Invalidate();
}
