// The bench window's charts on Qt's offscreen platform over a store in
// memory: a Levey-Jennings chart per level and a z chart, all on one time
// axis; the lot change and the change of targets; a click on a point selects
// its run in the list and every chart; a posted run joins them; the charts
// painted at once on worker threads show what each chart paints by itself,
// and a chart drawn into an SVG keeps its vectors and text.
#include "ChartImages.h"
#include "LabCharts.h"
#include "LabWindowHarness.h"
#include "RunChartView.h"

#include "charts/ZScoreChart.h"

#include <QBuffer>
#include <QPainter>
#include <QSvgGenerator>

#include <gtest/gtest.h>

using namespace std::chrono;

namespace {

// Ten daily runs on lot L100 from 1 October, then ten on L200 (other targets) from 1 November.
std::unique_ptr<MemoryLabStore> TwoLots()
{
    auto store = std::make_unique<MemoryLabStore>();
    store->FLots.push_back({"L200", "2027-12-31", {"1", "2"}});
    store->FTargets.push_back({"L200", "1", 5.2, 0.2, lab::TargetSource::Fixed, 0, "2026-11-01", ""});
    store->FTargets.push_back({"L200", "2", 15.5, 0.5, lab::TargetSource::Fixed, 0, "2026-11-01", ""});
    for (int day = 0; day < 10; ++day)
        store->AddRun(sys_days{2026y / October / 1} + days{day} + hours{8}, {{"1", 5.0 + 0.05 * (day % 3)}, {"2", 15.0}}, "ben", "L100");
    for (int day = 0; day < 10; ++day)
        store->AddRun(sys_days{2026y / November / 1} + days{day} + hours{8}, {{"1", 5.2}, {"2", 15.5 + 0.1 * (day % 2)}}, "ben", "L200");
    store->FChanged = false;
    return store;
}

TEST(LabChartsTest, aChartPerLevelAndTheZChartShareOneTimeAxisWithTheLotChangeAndTheTargetSteps)
{
    LabWindowHarness lab(TwoLots());
    const std::vector<RunChartView*>& views = lab.Window.Charts()->Views();
    TZScoreChart& z = lab.Window.Charts()->ZChart();
    ASSERT_EQ(views.size(), 2u) << "a chart per level";
    ASSERT_EQ(z.Series().size(), 2u) << "and both levels in the z chart";
    EXPECT_EQ(views[0]->Scene().Records, views[1]->Scene().Records);
    EXPECT_EQ(views[0]->Scene().Series->Count(), 20);
    // The z chart spans the same time: a run stands at the same x in every chart of the same width.
    const QSize size = views[0]->size();
    EXPECT_NEAR(z.PointPosition(1, 15, size).x(), views[0]->PointPosition(15).x(), 1.0);
    EXPECT_NEAR(TZScoreChart::ZScore(*z.Series()[0], 12), 0.0, 1e-9) << "against the target in force (L200's 5.2)";
    EXPECT_EQ(views[0]->Scene().Series->Axis, TXAxis::Time);
    EXPECT_EQ(views[0]->Scene().Series->Unit, "mmol/L");

    const double november = static_cast<double>(sys_seconds{sys_days{2026y / November / 1} + hours{8}}.time_since_epoch().count());
    for (RunChartView* view : views) {
        const auto& markers = view->Scene().Markers;
        ASSERT_EQ(markers.size(), 1u);
        EXPECT_EQ(markers[0].X, november);
        EXPECT_EQ(markers[0].Text, "Lot L200");
    }
    const auto& steps = views[1]->Scene().Steps;
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].Mean, 15.0);
    EXPECT_EQ(steps[1].Mean, 15.5);
    EXPECT_EQ(steps[1].X, november);
    EXPECT_EQ(views[1]->Scene().Mean, 15.5) << "the lines' labels name the targets in force";
}

TEST(LabChartsTest, aClickOnAPointSelectsItsRunInTheListAndInEveryChart)
{
    LabWindowHarness lab(TwoLots());
    const std::vector<RunChartView*>& views = lab.Window.Charts()->Views();
    TZScoreChart& z = lab.Window.Charts()->ZChart();
    ASSERT_EQ(views.size(), 2u);
    QTest::mouseClick(views[1], Qt::LeftButton, {}, views[1]->PointPosition(12));
    const std::int64_t run = lab.Memory->FRuns[12].Id;
    ASSERT_EQ(lab.Window.SelectedRun(), run);
    EXPECT_EQ(views[0]->Scene().Current, 12);
    EXPECT_EQ(views[1]->Scene().Current, 12);
    EXPECT_EQ(z.Current(), (std::vector<int>{12, 12}));

    // A click in the z chart picks the level's point under it; a row of the list moves the charts too.
    QWidget* zWidget = z.Widget();
    QTest::mouseClick(zWidget, Qt::LeftButton, {}, z.PointPosition(0, 3, zWidget->size()).toPoint());
    EXPECT_EQ(lab.Window.SelectedRun(), lab.Memory->FRuns[3].Id);
    EXPECT_EQ(views[0]->Scene().Current, 3);
    const int row = lab.Window.Runs()->RowOf(lab.Memory->FRuns[7].Id);
    QTest::mouseClick(lab.Window.RunsView()->viewport(), Qt::LeftButton, {},
                      lab.Window.RunsView()->visualRect(lab.Window.Runs()->index(row, 0)).center());
    EXPECT_EQ(views[1]->Scene().Current, 7);
    EXPECT_EQ(z.Current(), (std::vector<int>{7, 7}));

    // A click beside every point selects nothing new.
    QTest::mouseClick(views[0], Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(lab.Window.SelectedRun(), lab.Memory->FRuns[7].Id);
}

TEST(LabChartsTest, aPostedRunJoinsEveryChartAtItsTimeAndIsSelected)
{
    const struct {
        const char* Name;
        sys_seconds Clock; // the store's, which the run is posted at
        int Point;         // where it goes among the 20 runs
    } cases[] = {
        {"after the last", sys_days{2026y / November / 20} + hours{9}, 20},
        {"between two runs", sys_days{2026y / November / 5} + hours{9}, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        LabWindowHarness lab(TwoLots());
        lab.Memory->FClock = c.Clock;
        lab.Type({QStringLiteral("5.25"), QStringLiteral("15.4")});
        ASSERT_EQ(lab.Memory->FPosts, 1);
        const std::vector<RunChartView*>& views = lab.Window.Charts()->Views();
        EXPECT_EQ(views[0]->Scene().Series->Count(), 21);
        EXPECT_EQ(lab.Window.Charts()->ZChart().Series()[1]->Count(), 21);
        EXPECT_EQ(views[0]->Scene().Current, c.Point);
        EXPECT_DOUBLE_EQ(views[0]->Scene().Series->Plotted(c.Point), 5.25);
        EXPECT_NEAR(TZScoreChart::ZScore(*lab.Window.Charts()->ZChart().Series()[0], c.Point), 0.25, 1e-9);
    }
}

// Every chart of the window as it shows it, and as the chart paints itself alone in this thread.
struct ChartPictures {
    std::vector<QImage> Shown, Alone;
};

ChartPictures PicturesOf(LabCharts& Charts)
{
    ChartPictures pictures;
    const auto keep = [&](QWidget* Widget, QImage Alone) {
        pictures.Shown.push_back(Widget->grab().toImage().convertToFormat(QImage::Format_RGB32));
        pictures.Alone.push_back(Alone.convertToFormat(QImage::Format_RGB32));
    };
    for (RunChartView* view : Charts.Views()) {
        QImage alone(view->size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&alone);
        painter.setFont(view->font());
        ChartPainter::Paint(painter, view->size(), view->Scene());
        painter.end();
        keep(view, alone);
    }
    QWidget* z = Charts.ZChart().Widget();
    keep(z, Charts.ZChart().Render(z->size()));
    return pictures;
}

TEST(LabChartsTest, chartsPaintedAtOnceShowWhatEachPaintsAloneAndFollowTheSelection)
{
    LabWindowHarness lab(TwoLots());
    LabCharts& charts = *lab.Window.Charts();
    ASSERT_EQ(charts.Views().size(), 2u);
    const ChartPictures before = PicturesOf(charts);
    for (std::size_t chart = 0; chart < before.Shown.size(); ++chart) {
        SCOPED_TRACE(chart);
        EXPECT_FALSE(before.Shown[chart].isNull());
        EXPECT_TRUE(before.Shown[chart] == before.Alone[chart]) << "the same pixels as the chart's own paint";
    }
    EXPECT_FALSE(charts.Images().ImageOf(charts.Views()[0]).isNull()) << "shown from an image painted at once";
    EXPECT_FALSE(charts.Images().ImageOf(charts.ZChart().Widget()).isNull());
    // The same at any size, shown or not: the z chart first, then each level's.
    const std::vector<QImage> all = charts.Images().PaintAll(QSize(500, 180));
    ASSERT_EQ(all.size(), 3u);
    EXPECT_TRUE(all[0] == charts.ZChart().Render(QSize(500, 180)));

    // A click selects a run: no chart keeps showing its old image.
    QTest::mouseClick(charts.Views()[1], Qt::LeftButton, {}, charts.Views()[1]->PointPosition(12));
    ASSERT_EQ(lab.Window.SelectedRun(), lab.Memory->FRuns[12].Id);
    const ChartPictures after = PicturesOf(charts);
    for (std::size_t chart = 0; chart < after.Shown.size(); ++chart) {
        SCOPED_TRACE(chart);
        EXPECT_TRUE(after.Shown[chart] == after.Alone[chart]);
        EXPECT_FALSE(after.Shown[chart] == before.Shown[chart]) << "the selected run is highlighted";
    }

    // A resized chart is painted again at its new size.
    lab.Window.resize(lab.Window.size() + QSize(60, 40));
    QApplication::processEvents();
    const ChartPictures resized = PicturesOf(charts);
    for (std::size_t chart = 0; chart < resized.Shown.size(); ++chart) {
        SCOPED_TRACE(chart);
        EXPECT_NE(resized.Shown[chart].size(), after.Shown[chart].size());
        EXPECT_TRUE(resized.Shown[chart] == resized.Alone[chart]);
    }
}

TEST(LabChartsTest, aChartDrawnIntoAnSvgKeepsItsLinesAndTextAsVectors)
{
    LabWindowHarness lab(TwoLots());
    LabCharts& charts = *lab.Window.Charts();
    ASSERT_EQ(charts.Views().size(), 2u);
    QApplication::processEvents(); // the charts shown, so that their images are painted
    const struct {
        const char* Name;
        QWidget* Chart;
    } cases[] = {{"level 1", charts.Views()[0]}, {"z chart", charts.ZChart().Widget()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_FALSE(charts.Images().ImageOf(c.Chart).isNull());
        QBuffer out;
        QSvgGenerator svg;
        svg.setOutputDevice(&out);
        svg.setSize(c.Chart->size());
        QPainter painter(&svg);
        c.Chart->render(&painter);
        painter.end();
        const QString text = QString::fromUtf8(out.data());
        EXPECT_TRUE(text.contains(QStringLiteral("<text"))) << "the labels stay text";
        EXPECT_TRUE(text.contains(QStringLiteral("<polyline")) || text.contains(QStringLiteral("<path")))
            << "the lines stay lines, not a picture of the chart";
    }
}

} // namespace
