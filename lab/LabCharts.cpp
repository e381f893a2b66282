#include "LabCharts.h"

#include "ChartImages.h"
#include "RunChartView.h"

#include "charts/ZScoreChart.h"

#include <QVBoxLayout>

#include <algorithm>

LabCharts::LabCharts(QWidget* Parent)
    : QWidget(Parent), FZ(std::make_unique<TZScoreChart>(nullptr)), FImages(new ChartImages(this))
{
    setObjectName(QStringLiteral("charts"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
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

void LabCharts::SetRuns(const std::vector<lab::Run>& Runs, const std::vector<std::string>& Levels, const lab::Analyte& Analyte,
                        const RuleSeverities& Rules)
{
    FLevels = Levels;
    FAnalyte = Analyte;
    FRules = Rules;
    FModel.Build(Runs, FLevels, FAnalyte, FRules);
    ShowViews();
}

void LabCharts::AppendRun(const lab::Run& Run, const std::vector<lab::Run>& AllRuns)
{
    if (!FModel.Append(Run))
        FModel.Build(AllRuns, FLevels, FAnalyte, FRules);
    ShowScenes();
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
        layout->insertWidget(static_cast<int>(level), view, 1);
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
    const auto [first, last] = FModel.Span();
    // A day's margin at each end, so the first and last runs stand clear of the frame.
    const std::pair<double, double> span{first - 86400, last + 86400};
    std::vector<ChartScene::XMarker> lots = LotMarkers(FModel);
    std::vector<const JudgedSeries*> zSeries;
    std::vector<int> current;
    for (std::size_t index = 0; index < FModel.Levels().size(); ++index) {
        const LabChartModel::Level& level = FModel.Levels()[index];
        ChartScene scene = LevelScene(level, span, lots);
        scene.Current = FSelected ? FModel.PointOf(static_cast<int>(index), FSelected) : -1;
        FViews[index]->SetScene(std::move(scene));
        zSeries.push_back(&level.Z);
        current.push_back(FSelected ? FModel.PointOf(static_cast<int>(index), FSelected) : -1);
    }
    FZ->SetSeries(std::move(zSeries));
    FZ->SetXRange(span);
    FZ->SetMarkers(std::move(lots));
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
