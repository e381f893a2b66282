// Painting a million-point chart offscreen, and reading and judging the
// column again as the chart does after every data change.
#include "charts/DBLeveyJenningsChart.h"
#include "data/DataSource.h"
#include "data/Table.h"

#include "BigTable.h"
#include "TempDir.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int Records = 1000000;
constexpr double Mean = 140;
constexpr double SD = 2;

// One Qt application on the offscreen platform for the whole run.
void EnsureQt()
{
    static std::unique_ptr<QApplication> qt = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "westgard_charts_benchmarks";
        static char* argv[] = {name, nullptr};
        return std::make_unique<QApplication>(argc, argv);
    }();
}

// A million normally distributed control values (about 5% fail 1-2s) in a
// table file, open, with a chart bound to it as the review window binds it.
class MillionPointChart {
public:
    MillionPointChart() : FTable(nullptr), FSource(nullptr)
    {
        EnsureQt();
        FChart = std::make_unique<TDBLeveyJenningsChart>(nullptr);
        std::mt19937_64 random(20261218);
        std::normal_distribution<double> normal(Mean, SD);
        std::vector<double> values(Records + 1);
        for (double& value : values)
            value = normal(random);
        FTable.SetTableName(FDir / "Big");
        WriteBigTable(FTable, Records, [&](int Item) { return values[static_cast<std::size_t>(Item)]; });
        FSource.SetDataSet(&FTable);
        FChart->SetMeanValue(Mean);
        FChart->SetStandardDeviation(SD);
        FChart->SetSeverity(1, rsWarn);
        FChart->SetDataField("Value");
        FChart->SetLabelField("IntDateTime");
        FChart->SetKeyField("Item");
        FChart->SetDataSource(&FSource);
        FTable.Open();
    }

    TTable& Table() { return FTable; }
    TDBLeveyJenningsChart& Chart() { return *FChart; }

private:
    TempDir FDir;
    TTable FTable;
    TDataSource FSource;
    std::unique_ptr<TDBLeveyJenningsChart> FChart; // made once Qt runs
};

MillionPointChart& Shared()
{
    static MillionPointChart chart;
    return chart;
}

// The whole series at 1200 x 600: every pixel column decimated, only flagged points marked.
void PaintMillionPoints(benchmark::State& state)
{
    TDBLeveyJenningsChart& chart = Shared().Chart();
    chart.ResetView();
    for (auto _ : state)
        benchmark::DoNotOptimize(chart.Render(QSize(1200, 600)));
    state.counters["flagged"] = chart.RejectCount() + chart.WarningCount();
    state.SetItemsProcessed(state.iterations() * chart.RecordCount());
}

// A zoomed view of the same series: a thousand records visible, each with its marker.
void PaintThousandVisibleOfAMillion(benchmark::State& state)
{
    TDBLeveyJenningsChart& chart = Shared().Chart();
    chart.SetVisibleRange(500000, 501000);
    for (auto _ : state)
        benchmark::DoNotOptimize(chart.Render(QSize(1200, 600)));
    chart.ResetView();
}

// What every data change costs: the column read again at once and the series judged.
void ReloadAndJudgeMillionPoints(benchmark::State& state)
{
    MillionPointChart& shared = Shared();
    for (auto _ : state) {
        // The EnableControls that ends a suspension sends the one data change a post also sends.
        shared.Table().DisableControls();
        shared.Table().EnableControls();
    }
    benchmark::DoNotOptimize(shared.Chart().FailedRules(0));
    state.SetItemsProcessed(state.iterations() * shared.Chart().RecordCount());
}

// The judgement alone, as a changed setting makes it.
void RejudgeMillionPoints(benchmark::State& state)
{
    TDBLeveyJenningsChart& chart = Shared().Chart();
    for (auto _ : state)
        chart.SetRunSize(20);
    state.SetItemsProcessed(state.iterations() * chart.RecordCount());
}

} // namespace

BENCHMARK(PaintMillionPoints)->Unit(benchmark::kMillisecond);
BENCHMARK(PaintThousandVisibleOfAMillion)->Unit(benchmark::kMillisecond);
BENCHMARK(ReloadAndJudgeMillionPoints)->Unit(benchmark::kMillisecond);
BENCHMARK(RejudgeMillionPoints)->Unit(benchmark::kMillisecond);
