// CheckRules on the last record of a million-record table, in the worst case:
// the history reads of rules 3 to 6 all run to their end (34 earlier values),
// beside a plain judge of the same record over an array. The ratio of the two
// medians is the figure that counts; take both from one run, for example
//   rules_benchmarks --benchmark_filter='CheckRules|Plain' --benchmark_repetitions=15
//     --benchmark_report_aggregates_only=true --benchmark_enable_random_interleaving=true
#include "rules/UWGardRu.h"

#include "data/DataSource.h"

#include "BigTable.h"
#include "TempDir.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int WorstCaseRecords = 1000000;

// 143 lies beyond 1 SD and within 2 SD: R-4s searches its whole run, 4-1s and 10x read all they can.
double worstCaseValue(int item)
{
    return item == WorstCaseRecords ? 145.0 : 143.0;
}

// The six rules for values[at] written straight over an array, in extended
// precision, reading the earlier values just as the component does (each rule
// reads afresh what it needs). Returns the failed rules as bits 1..6.
unsigned plainJudge(const std::vector<double>& values, std::size_t at, Extended mean, Extended sd, int runSize)
{
    const Extended c = values[at];
    auto previous = [&](std::size_t n, Extended& value) {
        if (n > at)
            return false;
        value = values[at - n];
        return true;
    };
    const Extended l1 = mean - sd, u1 = mean + sd, l2 = mean - 2 * sd, u2 = mean + 2 * sd;
    const Extended l3 = mean - 3 * sd, u3 = mean + 3 * sd;
    unsigned failed = 0;
    Extended p = 0;
    if (c > u2 || c < l2)
        failed |= 1u << 1;
    if (c > u3 || c < l3)
        failed |= 1u << 2;
    if (previous(1, p) && ((c > u2 && p > u2) || (c < l2 && p < l2)))
        failed |= 1u << 3;
    if (c > u2 || c < l2)
        for (int n = 1; n < runSize && previous(static_cast<std::size_t>(n), p); ++n)
            if ((c > u2 && p < l2) || (c < l2 && p > u2)) {
                failed |= 1u << 4;
                break;
            }
    bool beyond = c > u1 || c < l1;
    for (std::size_t n = 1; n <= 4 && beyond; ++n)
        beyond = previous(n, p) && (p > u1 || p < l1);
    if (beyond)
        failed |= 1u << 5;
    const int side = c > mean ? 1 : c < mean ? -1 : 0;
    bool oneSide = side != 0;
    for (std::size_t n = 1; n <= 10 && oneSide; ++n)
        oneSide = previous(n, p) && (side > 0 ? p > mean : p < mean);
    if (oneSide)
        failed |= 1u << 6;
    return failed;
}

void CheckRulesWorstCase(benchmark::State& state)
{
    TempDir dir;
    TTable table(nullptr);
    table.SetTableName(dir / "Big");
    WriteBigTable(table, WorstCaseRecords, worstCaseValue);
    TDataSource source(nullptr);
    source.SetDataSet(&table);
    TDBWestGardRules rules(nullptr);
    rules.SetDataField("Value");
    rules.SetDataSource(&source);
    rules.SetMeanValue(140);
    rules.SetStandardDeviation(2);
    int failures = 0;
    rules.SetOnRuleFailed([&](TObject*, int, int) { ++failures; });
    table.Open();
    table.Last();
    for (auto _ : state)
        benchmark::DoNotOptimize(rules.CheckRules());
    state.counters["failed_per_check"] = static_cast<double>(failures) / static_cast<double>(state.iterations());
}

// The same record judged by plainJudge: the yardstick for CheckRulesWorstCase.
void PlainJudgeWorstCase(benchmark::State& state)
{
    std::vector<double> values;
    values.reserve(WorstCaseRecords);
    for (int item = 1; item <= WorstCaseRecords; ++item)
        values.push_back(worstCaseValue(item));
    const std::size_t last = values.size() - 1;
    unsigned failed = 0;
    for (auto _ : state) {
        failed = plainJudge(values, last, 140, 2, 20);
        benchmark::DoNotOptimize(failed);
        benchmark::ClobberMemory();
    }
    state.counters["failed_per_check"] = __builtin_popcount(failed);
}

// The evaluators' arithmetic alone, for comparison: rules 1 and 2 read no history.
void CurrentValueRulesOnly(benchmark::State& state)
{
    TDBWestGardRules rules(nullptr);
    Extended value = 145;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rules.Rule12s(value, 140, 2));
        benchmark::DoNotOptimize(rules.Rule13s(value, 140, 2));
    }
}

} // namespace

BENCHMARK(CheckRulesWorstCase)->Unit(benchmark::kNanosecond);
BENCHMARK(PlainJudgeWorstCase)->Unit(benchmark::kNanosecond);
BENCHMARK(CurrentValueRulesOnly);
