// The bench window's charts on Qt's offscreen platform over a store file: a Levey-Jennings chart per level and a z chart, all on one time
// axis; the lot change and the change of targets; a click on a point selects
// its run in the list and every chart; a posted run joins them; the charts
// painted at once on worker threads show what each chart paints by itself,
// and a chart drawn into an SVG keeps its vectors and text; the period picked
// above the charts holds its runs, and a run outside it changes nothing drawn.
#include "ChartImages.h"
#include "LabCharts.h"
#include "LabWindowHarness.h"
#include "RunChartView.h"

#include "charts/ZScoreChart.h"

#include <QAbstractItemView>
#include <QBuffer>
#include <QComboBox>
#include <QDateEdit>
#include <QPainter>
#include <QSvgGenerator>

#include <gtest/gtest.h>

using namespace std::chrono;

namespace {

// Ten daily runs on lot L100 from 1 October, then ten on L200 (other targets) from 1 November.
std::shared_ptr<BenchStore> TwoLots()
{
    auto store = std::make_shared<BenchStore>();
    store->SetTargets("Glucose", "L200", {{"1", 5.2, 0.2}, {"2", 15.5, 0.5}});
    for (int day = 0; day < 10; ++day)
        store->AddRun(sys_days{2026y / October / 1} + days{day} + hours{8}, {{"1", 5.0 + 0.05 * (day % 3)}, {"2", 15.0}}, "ben", "L100");
    for (int day = 0; day < 10; ++day)
        store->AddRun(sys_days{2026y / November / 1} + days{day} + hours{8}, {{"1", 5.2}, {"2", 15.5 + 0.1 * (day % 2)}}, "ben", "L200");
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

// The text an SVG of Scene at Size holds.
QString SvgText(const ChartScene& Scene, QSize Size)
{
    QBuffer out;
    QSvgGenerator svg;
    svg.setOutputDevice(&out);
    svg.setSize(Size);
    QPainter painter(&svg);
    ChartPainter::Paint(painter, Size, Scene);
    painter.end();
    return QString::fromUtf8(out.data());
}

TEST(LabChartsTest, theLimitsAreLabelledInTheAnalytesUnit)
{
    LabWindowHarness lab(TwoLots());
    const RunChartView* view = lab.Window.Charts()->Views().at(0);
    EXPECT_EQ(view->Scene().LimitUnit, "mmol/L");
    // Drawn once more than the axis title draws it: above the values of the lines.
    ChartScene unlabelled = view->Scene();
    unlabelled.LimitUnit.clear();
    const QSize size(600, 240);
    EXPECT_EQ(SvgText(view->Scene(), size).count(QStringLiteral("mmol/L")), SvgText(unlabelled, size).count(QStringLiteral("mmol/L")) + 1);
}

TEST(LabChartsTest, aClickOnAPointSelectsItsRunInTheListAndInEveryChart)
{
    LabWindowHarness lab(TwoLots());
    const std::vector<RunChartView*>& views = lab.Window.Charts()->Views();
    TZScoreChart& z = lab.Window.Charts()->ZChart();
    ASSERT_EQ(views.size(), 2u);
    QTest::mouseClick(views[1], Qt::LeftButton, {}, views[1]->PointPosition(12));
    const std::int64_t run = lab.Stored()[12].Id;
    ASSERT_EQ(lab.Window.SelectedRun(), run);
    EXPECT_EQ(views[0]->Scene().Current, 12);
    EXPECT_EQ(views[1]->Scene().Current, 12);
    EXPECT_EQ(z.Current(), (std::vector<int>{12, 12}));

    // A click in the z chart picks the level's point under it; a row of the list moves the charts too.
    QWidget* zWidget = z.Widget();
    QTest::mouseClick(zWidget, Qt::LeftButton, {}, z.PointPosition(0, 3, zWidget->size()).toPoint());
    EXPECT_EQ(lab.Window.SelectedRun(), lab.Stored()[3].Id);
    EXPECT_EQ(views[0]->Scene().Current, 3);
    const int row = lab.Window.Runs()->RowOf(lab.Stored()[7].Id);
    QTest::mouseClick(lab.Window.RunsView()->viewport(), Qt::LeftButton, {},
                      lab.Window.RunsView()->visualRect(lab.Window.Runs()->index(row, 0)).center());
    EXPECT_EQ(views[1]->Scene().Current, 7);
    EXPECT_EQ(z.Current(), (std::vector<int>{7, 7}));

    // A click beside every point selects nothing new.
    QTest::mouseClick(views[0], Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(lab.Window.SelectedRun(), lab.Stored()[7].Id);
}

TEST(LabChartsTest, aPostedRunJoinsEveryChartAtItsTimeAndIsSelected)
{
    const struct {
        const char* Name;
        const char* Time; // typed; none: the store's clock, after every run
        int Point;        // where it goes among the 20 runs
    } cases[] = {
        {"after the last", nullptr, 20},
        {"between two runs", "2026-11-05 09:00", 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        LabWindowHarness lab(TwoLots());
        if (c.Time)
            lab.TypeTime(QString::fromLatin1(c.Time));
        lab.Type({QStringLiteral("5.25"), QStringLiteral("15.4")});
        ASSERT_EQ(lab.Stored().size(), 21u) << lab.Window.Entry()->Message().toStdString();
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
    ASSERT_EQ(lab.Window.SelectedRun(), lab.Stored()[12].Id);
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

double Seconds(sys_seconds Time)
{
    return static_cast<double>(Time.time_since_epoch().count());
}

// Picks Text in the period picker as a user does: a click opens its list, a click on the entry chooses it.
void ClickPeriod(LabCharts& Charts, const QString& Text)
{
    QComboBox* picker = Charts.PeriodPicker();
    QTest::mouseClick(picker, Qt::LeftButton);
    QAbstractItemView* list = picker->view();
    ASSERT_TRUE(list->isVisible()) << "the click opened the list";
    const int row = picker->findText(Text);
    ASSERT_GE(row, 0) << Text.toStdString();
    // The list takes no release for a while after it opened, so that the opening click chooses nothing.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QRect entry = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry.center());
    QApplication::processEvents();
    ASSERT_EQ(picker->currentText(), Text);
}

TEST(LabChartsTest, eachPeriodHoldsItsRunsAndSpansItsDays)
{
    const sys_seconds now = sys_days{2026y / November / 5} + hours{12};
    const double october5 = Seconds(sys_days{2026y / October / 5}), october9 = Seconds(sys_days{2026y / October / 9});
    const double november = Seconds(sys_days{2026y / November / 1}), december = Seconds(sys_days{2026y / December / 1});
    const double firstNovemberRun = Seconds(sys_days{2026y / November / 1} + hours{8});
    const double lastRun = Seconds(sys_days{2026y / November / 10} + hours{8});
    const struct {
        const char* Period;
        int Points;                     // of each level
        std::pair<double, double> Span; // of the charts
        int LotChanges;
    } cases[] = {
        {"This month", 10, {november, december}, 1},
        // From 7 October to 5 November, the day of the clock included: four runs of October, five of November.
        {"Last 30 days", 9, {Seconds(sys_days{2026y / October / 7}), Seconds(sys_days{2026y / November / 6})}, 1},
        // The lot the lot picker shows (the newest): its runs, with a day's margin, and where it began.
        {"Lot in use", 10, {firstNovemberRun - 86400, lastRun + 86400}, 1},
        {"Everything", 20, {Seconds(sys_days{2026y / October / 1} + hours{8}) - 86400, lastRun + 86400}, 1},
        {"Range of days", 4, {october5, october9}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Period);
        LabWindowHarness lab(TwoLots());
        LabCharts& charts = *lab.Window.Charts();
        charts.SetClock([now] { return now; });
        if (QString::fromUtf8(c.Period) == QStringLiteral("Everything"))
            ClickPeriod(charts, QStringLiteral("This month")); // away from it first, so that the click chooses again
        ClickPeriod(charts, QString::fromUtf8(c.Period));
        const bool range = QString::fromUtf8(c.Period) == QStringLiteral("Range of days");
        EXPECT_EQ(charts.RangeFrom()->isVisible(), range) << "the days of a range are picked only for a range";
        if (range) {
            charts.RangeFrom()->setDate(QDate(2026, 10, 5));
            charts.RangeTo()->setDate(QDate(2026, 10, 8));
        }
        ASSERT_EQ(charts.Views().size(), 2u);
        for (RunChartView* view : charts.Views()) {
            EXPECT_EQ(view->Scene().Series->Count(), c.Points);
            EXPECT_EQ(view->Scene().Records, c.Span);
            EXPECT_EQ(static_cast<int>(view->Scene().Markers.size()), c.LotChanges);
        }
        EXPECT_EQ(charts.ZChart().Series()[1]->Count(), c.Points);
        EXPECT_EQ(charts.Model().Shown(), c.Span) << "the z chart spans the same";
        // A click on a point still selects its run.
        const int point = c.Points - 1;
        QTest::mouseClick(charts.Views()[0], Qt::LeftButton, {}, charts.Views()[0]->PointPosition(point));
        ASSERT_TRUE(lab.Window.SelectedRun());
        EXPECT_EQ(charts.Model().PointOf(0, *lab.Window.SelectedRun()), point);
    }
}

TEST(LabChartsTest, aRunDatedFarFromTheOthersLeavesTheMonthsChartAsItWas)
{
    const struct {
        const char* Name;
        sys_seconds Time;
        std::vector<QcEnteredResult> Values;
        const char* Lot;
    } cases[] = {
        {"two years ahead, far off its targets", sys_days{2028y / November / 3} + hours{8}, {{"1", 9.5}, {"2", 30.0}}, "L200"},
        {"two years back", sys_days{2024y / November / 3} + hours{8}, {{"1", 1.0}, {"2", 2.0}}, "L200"},
        // On October's lot: the month's lot still changes on its first day.
        {"in the month before", sys_days{2026y / October / 31} + hours{23}, {{"1", 5.9}, {"2", 17.0}}, "L100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        LabWindowHarness lab(TwoLots());
        LabCharts& charts = *lab.Window.Charts();
        charts.SetClock([] { return sys_days{2026y / November / 20} + hours{12}; });
        ClickPeriod(charts, QStringLiteral("This month"));
        ASSERT_EQ(charts.Views().size(), 2u);
        const ChartPictures before = PicturesOf(charts);
        const std::pair<double, double> values = ChartPainter::ValueRange(charts.Views()[0]->Scene());

        lab.Store->AddRun(c.Time, c.Values, "ben", c.Lot);
        lab.Window.Reload();
        QApplication::processEvents();
        ASSERT_EQ(lab.Window.Runs()->rowCount(), 21) << "the list shows every run";
        EXPECT_EQ(ChartPainter::ValueRange(charts.Views()[0]->Scene()), values);
        const ChartPictures after = PicturesOf(charts);
        ASSERT_EQ(after.Shown.size(), before.Shown.size());
        for (std::size_t chart = 0; chart < after.Shown.size(); ++chart) {
            SCOPED_TRACE(chart);
            EXPECT_TRUE(after.Shown[chart] == before.Shown[chart]) << "the same pixels as before the run";
        }

        // Over everything the run is drawn, and the month is squeezed.
        ClickPeriod(charts, QStringLiteral("Everything"));
        EXPECT_EQ(charts.Views()[0]->Scene().Series->Count(), 21);
        EXPECT_FALSE(PicturesOf(charts).Shown[0] == before.Shown[0]);
    }
}

TEST(LabChartsTest, aStoreOpensOnTheLast30DaysWhenItsRunsReachIntoThemElseOnTheLotInUseThenOnThePeriodChosenLast)
{
    const sys_seconds now = sys_days{2026y / November / 12} + hours{12};
    const std::shared_ptr<BenchStore> store = TwoLots();
    const auto open = [&](LabWindow& Window) {
        Window.Charts()->SetClock([now] { return now; });
        Window.SetStore(store->Open(), QString::fromStdString(store->Location));
        Window.show();
        (void)QTest::qWaitForWindowExposed(&Window);
    };
    const auto opener = [](const std::string&) -> std::unique_ptr<LabStore> { return nullptr; };
    {
        LabWindow window(opener);
        open(window);
        EXPECT_EQ(window.Charts()->Period().Kind, PeriodKind::Last30Days);
        EXPECT_EQ(window.Charts()->Views().at(0)->Scene().Series->Count(), 10) << "14 October to 12 November";
        ClickPeriod(*window.Charts(), QStringLiteral("Range of days"));
        window.Charts()->RangeFrom()->setDate(QDate(2026, 10, 2));
        window.Charts()->RangeTo()->setDate(QDate(2026, 11, 2));
    }
    LabWindow window(opener);
    open(window);
    EXPECT_EQ(window.Charts()->Period(), (PeriodChoice{PeriodKind::Range, 2026y / October / 2, 2026y / November / 2}));
    EXPECT_TRUE(window.Charts()->RangeFrom()->isVisible());
    EXPECT_EQ(window.Charts()->Views().at(0)->Scene().Series->Count(), 11) << "9 days of October, 2 of November";
    EXPECT_TRUE(window.Charts()->Views().at(0)->Scene().Note.isEmpty());

    // A period without runs says so in each chart.
    window.Charts()->SetClock([] { return sys_days{2027y / January / 4} + hours{9}; });
    ClickPeriod(*window.Charts(), QStringLiteral("This month"));
    EXPECT_EQ(window.Charts()->Views().at(1)->Scene().Series->Count(), 0);
    EXPECT_EQ(window.Charts()->Views().at(1)->Scene().Note, "No runs of level 2 in this period");

    // A store whose runs ended more than 30 days ago opens on the lot in use; one whose lot
    // in use has no runs yet, on everything; and each keeps that period as a period chosen.
    const sys_seconds later = sys_days{2027y / January / 4} + hours{9};
    const auto openLater = [&](LabWindow& Window, BenchStore& Store) {
        Window.Charts()->SetClock([later] { return later; });
        Window.SetStore(Store.Open(), QString::fromStdString(Store.Location)); // the file the store's choices are kept under
    };
    const std::shared_ptr<BenchStore> newLot = TwoLots();
    newLot->SetTargets("Glucose", "L300", {{"1", 5.1, 0.2}, {"2", 15.2, 0.5}});
    const struct {
        const char* Name;
        std::shared_ptr<BenchStore> Store;
        PeriodKind Expected;
        int Points;
    } stores[] = {{"old runs", TwoLots(), PeriodKind::LotInUse, 10}, {"a new lot", newLot, PeriodKind::Everything, 20}};
    for (const auto& c : stores) {
        SCOPED_TRACE(c.Name);
        {
            LabWindow first(opener);
            openLater(first, *c.Store);
            EXPECT_EQ(first.Charts()->Period().Kind, c.Expected);
            EXPECT_EQ(first.Charts()->Views().at(0)->Scene().Series->Count(), c.Points);
        }
        LabWindow again(opener);
        openLater(again, *c.Store);
        EXPECT_EQ(again.Charts()->Period().Kind, c.Expected) << "kept";
    }
}

} // namespace
