// The series judge alone on a million values: streaming and whole-series.
#include "rules/SeriesJudge.h"

#include <benchmark/benchmark.h>

#include <optional>
#include <random>
#include <vector>

namespace {

constexpr int Records = 1000000;

// Values like the demo's, 140 +- 8 in whole steps, now and then an empty one.
const std::vector<std::optional<double>>& Series()
{
    static const std::vector<std::optional<double>> values = [] {
        std::mt19937 random(42);
        std::uniform_int_distribution<int> step(0, 15);
        std::vector<std::optional<double>> series;
        series.reserve(Records);
        for (int i = 0; i < Records; ++i)
            series.push_back(i % 997 == 0 ? std::nullopt : std::optional<double>(132 + step(random)));
        return series;
    }();
    return values;
}

SeriesJudgeSettings Settings()
{
    SeriesJudgeSettings settings;
    settings.Mean = 140;
    settings.StandardDeviation = 2;
    return settings;
}

void PushEveryValue(benchmark::State& state)
{
    const auto& values = Series();
    unsigned failed = 0;
    for (auto _ : state) {
        SeriesJudge judge(Settings());
        for (const auto& value : values)
            failed += judge.Push(value).Failed.Bits();
        benchmark::DoNotOptimize(failed);
    }
    state.SetItemsProcessed(state.iterations() * Records);
    state.counters["per_record"] = benchmark::Counter(static_cast<double>(state.iterations()) * Records,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void JudgeWholeSeries(benchmark::State& state)
{
    const auto& values = Series();
    for (auto _ : state) {
        const SeriesJudgement judgement = JudgeSeries(values, Settings());
        benchmark::DoNotOptimize(judgement.Verdicts().data());
    }
    state.SetItemsProcessed(state.iterations() * Records);
    state.counters["per_record"] = benchmark::Counter(static_cast<double>(state.iterations()) * Records,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(PushEveryValue)->Unit(benchmark::kMillisecond);
BENCHMARK(JudgeWholeSeries)->Unit(benchmark::kMillisecond);
