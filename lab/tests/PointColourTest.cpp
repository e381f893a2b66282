// One colouring rule for the bench window, the review and their exports: a
// result is drawn by the failed rules it took part in, not by its run's
// verdict. The case: a level-1 result at -2.67 SD (1-2s only) in a run that
// level 2's 4-1s rejected is a warning wherever it is drawn; level 2's result
// is a reject; the run's verdict is a reject in the runs list and on the z chart.
#include "BenchStore.h"
#include "LabCharts.h"
#include "LabWindow.h"
#include "MonthlyReport.h"
#include "RunChartView.h"
#include "RunJudgement.h"
#include "RunListModel.h"
#include "StoredRun.h"
#include "StoreConnection.h"
#include "StoreFixture.h"

#include "charts/ChartColors.h"
#include "charts/ChartGeometry.h"
#include "charts/ChartPainter.h"
#include "charts/LeveyJenningsPicture.h"
#include "charts/ZScoreChart.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

// Level 1 at 5.0 +- 0.2, level 2 at 15.0 +- 0.5; three runs with level 2 at +1.5 SD, then
// the run in question: level 1 at -2.67 SD, level 2 at +1.5 SD again (its fourth beyond +1 SD).
constexpr double Level1Low = 5.0 - 2.67 * 0.2;
constexpr double Level2High = 15.0 + 1.5 * 0.5;
constexpr int Last = 3; // the run in question, and each level's point of it

void PostTheRuns(StoreFixture& Store)
{
    Store.FStore->SetAnalyte("Glucose", "mmol/L", 2);
    Store.SetTargets("Glucose", "L1", {{"1", 5.0, 0.2}, {"2", 15.0, 0.5}});
    for (int run = 0; run <= Last; ++run)
        Store.Post("r" + std::to_string(run + 1), "2026-11-0" + std::to_string(run + 2) + " 08:00:00",
                   {{"1", run == Last ? Level1Low : 5.0}, {"2", Level2High}});
}

// The pixel at the centre of a point's marker.
QRgb PixelAt(const QImage& Image, QPointF At)
{
    return Image.pixel(static_cast<int>(std::lround(At.x())), static_cast<int>(std::lround(At.y()))) | 0xFF000000u;
}

TEST(PointColourTest, theStoreJudgesTheRunAsTheCaseSays)
{
    StoreFixture store(Engine::Sqlite);
    PostTheRuns(store);
    QcRunQuery query;
    query.Analyte = "Glucose";
    const QcRunRecord last = store.FStore->Runs(query).back();
    EXPECT_EQ(last.Verdict, RunVerdict::Reject);
    EXPECT_EQ(last.Failed.ToString(), "1-2s,4-1s");
}

TEST(PointColourTest, theLabsChartsItsWindowAndItsReportDrawTheResultAsAWarning)
{
    StoreFixture store(Engine::Sqlite);
    PostTheRuns(store);

    // The chart model: each result by the rules it took part in; the run's verdict kept beside.
    std::unique_ptr<LabStore> source = OpenLabStore(store.FLocation, IfMissing::Refuse);
    const std::vector<QcRunRecord> runs = source->Runs("Glucose", "default");
    ASSERT_EQ(runs.size(), 4u);
    const RuleSeverities rules = RuleSeverities::PublishedDefaults(2);
    LabChartModel model;
    model.Build(runs, {"1", "2"}, {0, "Glucose", "mmol/L", 2}, rules);
    EXPECT_EQ(model.Levels()[0].Values.Worst(Last), rsWarn) << "level 1 took part in 1-2s only";
    EXPECT_EQ(model.Levels()[0].Z.Worst(Last), rsWarn);
    EXPECT_EQ(model.Levels()[1].Values.Worst(Last), rsReject) << "level 2 took part in 4-1s";
    ASSERT_EQ(model.Verdicts().size(), 1u);
    EXPECT_EQ(model.Verdicts()[0].Verdict, RunVerdict::Reject);

    // The window: the points' pixels, the verdict in the runs list and on the z chart.
    LabWindow window([](const std::string& Address) { return OpenLabStore(Address, IfMissing::Refuse); });
    window.OpenStore(QString::fromStdString(store.FLocation), QStringLiteral("Glucose"));
    window.Charts()->SetPeriod({PeriodKind::Everything}); // the runs are of November 2026
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    const std::vector<RunChartView*>& views = window.Charts()->Views();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(PixelAt(views[0]->grab().toImage(), views[0]->PointPosition(Last)), ChartColors::Warn);
    EXPECT_EQ(PixelAt(views[1]->grab().toImage(), views[1]->PointPosition(Last)), ChartColors::Reject);
    RunListModel* list = window.Runs();
    const int row = list->RowOf(runs[Last].Id);
    EXPECT_EQ(list->data(list->index(row, list->VerdictColumn())).toString(), "Reject");
    TZScoreChart& z = window.Charts()->ZChart();
    ASSERT_EQ(z.RunVerdicts().size(), 1u);
    EXPECT_EQ(z.RunVerdicts()[0].Verdict, Severity::Reject);
    EXPECT_EQ(z.RunVerdicts()[0].X, static_cast<double>(RunTime(runs[Last]).time_since_epoch().count()));
    EXPECT_EQ(z.Series()[0]->Worst(Last), rsWarn);

    // The monthly report's chart of level 1, where its painter puts the point.
    const MonthlyReportData data = MonthlyReportData::Read(*source, "Glucose", 2026y / November, "");
    const MonthlyReport report(data);
    const std::vector<QImage> images = report.Charts(data.Instruments.at(0));
    ASSERT_EQ(images.size(), 3u);
    LabChartModel month;
    month.Build(runs, {"1", "2"}, data.Analyte, data.Rules);
    const double first = static_cast<double>(sys_seconds{sys_days{2026y / November / 1}}.time_since_epoch().count());
    const double last = static_cast<double>(sys_seconds{sys_days{2026y / December / 1}}.time_since_epoch().count());
    for (const auto& [level, colour] : {std::pair{0, ChartColors::Warn}, std::pair{1, ChartColors::Reject}}) {
        SCOPED_TRACE(level);
        const ChartScene scene = LevelScene(month.Levels()[static_cast<std::size_t>(level)], {first, last}, {});
        const ChartGeometry geometry(images[0].size(), scene.Records, ChartPainter::ValueRange(scene), *scene.Series);
        EXPECT_EQ(PixelAt(images[static_cast<std::size_t>(level)],
                          QPointF(geometry.PointX(Last), geometry.Y(scene.Series->Plotted(Last)))),
                  colour);
    }
}

TEST(PointColourTest, theReviewAndItsExportDrawTheResultAsAWarning)
{
    // The same values as a review reads them from a file: one row per result, with its run and level.
    JudgedSeries series;
    std::vector<std::string> runs;
    std::vector<int> levels;
    for (int run = 0; run <= Last; ++run)
        for (int level = 0; level < 2; ++level) {
            series.AddNumber(level == 0 ? (run == Last ? Level1Low : 5.0) : Level2High);
            runs.push_back("r" + std::to_string(run + 1));
            levels.push_back(level);
        }
    JudgementSettings settings;
    settings.Severities = RuleSeverities::PublishedDefaults(2);
    const SeriesTargets level1Targets{5.0, 0.2, "fixed"};
    const RunTally counts = JudgeAsPublished(series, level1Targets, settings, runs, levels, {{5.0, 0.2}, {15.0, 0.5}});
    EXPECT_EQ(counts.Rejected, 1u);
    EXPECT_EQ(series.Worst(2 * Last), rsWarn) << "level 1's result";
    EXPECT_EQ(series.Worst(2 * Last + 1), rsReject) << "level 2's result";

    // The export's chart of level 1 (its levels as the export draws them), against the same
    // points drawn with that result as a warning, and as a reject.
    const JudgedSeries level1 = series.Subset({0, 2, 4, 6}, level1Targets);
    EXPECT_EQ(level1.Worst(Last), rsWarn);
    const auto drawnWith = [&](QcRuleSet Failed) {
        JudgedSeries drawn = level1;
        drawn.BeginVerdicts(level1.Targets(), level1.Settings());
        drawn.SetFailed(Last, Failed);
        return drawn;
    };
    const JudgedSeries asWarning = drawnWith(QcRuleSet{}.Set(QcRule::Rule12s));
    const JudgedSeries asReject = drawnWith(QcRuleSet{}.Set(QcRule::Rule12s).Set(QcRule::Rule41s));
    const QSize size(640, 300);
    const QImage exported = LeveyJenningsPicture(level1).Render(size);
    EXPECT_TRUE(exported == LeveyJenningsPicture(asWarning).Render(size)) << "drawn as a warning";
    EXPECT_FALSE(exported == LeveyJenningsPicture(asReject).Render(size)) << "a reject would look otherwise";
}

// A rule set holds from its time on, and a run is judged by the one in force at its time: under
// the first set 2-2s only warns, from November 10th on it rejects. Two runs with both levels at
// +2.5 SD, one each side of that day, fail 1-2s and 2-2s: the first is a warning, the second a
// reject, and each is drawn so, not by the rule set in force today.
TEST(PointColourTest, eachRunIsDrawnByTheRuleSetInForceAtItsTime)
{
    BenchStore bench;
    bench.Ben->SetRuleSet("Glucose", RuleSeverities::FromSets(QcRuleSet{QcRule::Rule13s}, QcRuleSet{QcRule::Rule12s, QcRule::Rule22s}),
                          "2-2s warns", "2026-11-01");
    bench.Ben->SetRuleSet("Glucose", RuleSeverities::PublishedDefaults(2), "2-2s rejects", "2026-11-10");
    const std::vector<QcEnteredResult> high{{"1", 5.0 + 2.5 * 0.2}, {"2", 15.0 + 2.5 * 0.5}};
    bench.AddRun(sys_days{2026y / November / 5} + 8h, high);
    bench.AddRun(sys_days{2026y / November / 15} + 8h, high);
    const std::vector<QcRunRecord> stored = bench.Runs();
    ASSERT_EQ(stored.size(), 2u);
    ASSERT_TRUE(stored[0].Failed.Contains(QcRule::Rule22s));
    ASSERT_TRUE(stored[1].Failed.Contains(QcRule::Rule22s));
    ASSERT_EQ(stored[0].Verdict, RunVerdict::Warn) << "judged by the first set";
    ASSERT_EQ(stored[1].Verdict, RunVerdict::Reject) << "judged by the second set";
    const std::array<Severity, 2> judged{rsWarn, rsReject}; // each run's points

    // The chart model, given the rule set in force today as the window gives it.
    std::unique_ptr<LabStore> source = bench.Open();
    const std::vector<QcRunRecord> runs = source->Runs("Glucose", "A1");
    ASSERT_EQ(runs.size(), 2u);
    LabChartModel model;
    model.Build(runs, {"1", "2"}, {0, "Glucose", "mmol/L", 1}, *source->RuleSetOf("Glucose"));
    for (std::size_t level = 0; level < 2; ++level)
        for (int point = 0; point < 2; ++point) {
            SCOPED_TRACE("level " + std::to_string(level + 1) + ", run " + std::to_string(point + 1));
            EXPECT_EQ(model.Levels()[level].Values.Worst(point), judged[static_cast<std::size_t>(point)]);
            EXPECT_EQ(model.Levels()[level].Z.Worst(point), judged[static_cast<std::size_t>(point)]);
        }

    // The window: the points' pixels on each level's chart, and the verdicts in the runs list beside them.
    LabWindow window([](const std::string& Address) { return OpenLabStore(Address, IfMissing::Refuse); });
    window.OpenStore(QString::fromStdString(bench.Location), QStringLiteral("Glucose"));
    window.Charts()->SetPeriod({PeriodKind::Everything}); // the runs are of November 2026
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    const std::vector<RunChartView*>& views = window.Charts()->Views();
    ASSERT_EQ(views.size(), 2u);
    RunListModel* list = window.Runs();
    for (std::size_t level = 0; level < 2; ++level) {
        const QImage image = views[level]->grab().toImage();
        for (int point = 0; point < 2; ++point) {
            SCOPED_TRACE("level " + std::to_string(level + 1) + ", run " + std::to_string(point + 1));
            const bool reject = judged[static_cast<std::size_t>(point)] == rsReject;
            EXPECT_EQ(PixelAt(image, views[level]->PointPosition(point)), reject ? ChartColors::Reject : ChartColors::Warn);
            const int row = list->RowOf(runs[static_cast<std::size_t>(point)].Id);
            EXPECT_EQ(list->data(list->index(row, list->VerdictColumn())).toString(), reject ? "Reject" : "Warn");
        }
    }

    // The monthly report of November, whose rule set changed in the middle of the month.
    const MonthlyReportData data = MonthlyReportData::Read(*source, "Glucose", 2026y / November, "");
    const MonthlyReport report(data);
    const std::vector<QImage> images = report.Charts(data.Instruments.at(0));
    ASSERT_EQ(images.size(), 3u);
    LabChartModel month;
    month.Build(runs, {"1", "2"}, data.Analyte, data.Rules);
    const double first = static_cast<double>(sys_seconds{sys_days{2026y / November / 1}}.time_since_epoch().count());
    const double last = static_cast<double>(sys_seconds{sys_days{2026y / December / 1}}.time_since_epoch().count());
    for (std::size_t level = 0; level < 2; ++level) {
        const ChartScene scene = LevelScene(month.Levels()[level], {first, last}, {});
        const ChartGeometry geometry(images[level].size(), scene.Records, ChartPainter::ValueRange(scene), *scene.Series);
        for (int point = 0; point < 2; ++point) {
            SCOPED_TRACE("report, level " + std::to_string(level + 1) + ", run " + std::to_string(point + 1));
            EXPECT_EQ(PixelAt(images[level], QPointF(geometry.PointX(point), geometry.Y(scene.Series->Plotted(point)))),
                      judged[static_cast<std::size_t>(point)] == rsReject ? ChartColors::Reject : ChartColors::Warn);
        }
    }
}

} // namespace
