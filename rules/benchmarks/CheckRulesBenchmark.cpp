// CheckRules on the last record of a million-record table, in the worst case:
// the history reads of rules 3 to 6 all run to their end (34 earlier values).
#include "rules/UWGardRu.h"

#include "data/DataSource.h"

#include "BigTable.h"
#include "TempDir.h"

#include <benchmark/benchmark.h>

namespace {

void CheckRulesWorstCase(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    TempDir dir;
    TTable table(nullptr);
    table.SetTableName(dir / "Big");
    // 143 lies beyond 1 SD and within 2 SD: R-4s searches its whole run, 4-1s and 10x read all they can.
    WriteBigTable(table, count, [count](int item) { return item == count ? 145.0 : 143.0; });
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

BENCHMARK(CheckRulesWorstCase)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(CurrentValueRulesOnly);
