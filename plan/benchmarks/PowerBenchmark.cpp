// A power curve simulated with the run engine against the plainest simulator
// of the same rules written for this one question, on one thread: 41 shifts
// (0 to 4 SD) at two levels with one result each for
// 1-3s/2-2s/R-4s/4-1s/10x. Both draw the same normal deviates from the same
// generator, chunk by chunk, and both judge nine in-control runs before the
// shifted one (10x looks back over nine results of a level), so what differs
// is only the judging. The counters give the rejections, which agree within
// the simulation's error. Beside them the generator alone, drawing the same
// deviates into the same runs: the floor under both.
// Run: build/bench/plan/benchmarks/plan_benchmarks --benchmark_enable_random_interleaving=true
#include "plan/PortableRandom.h"
#include "plan/PowerCurve.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int Shifts = 41;
constexpr int PriorRuns = 9;

std::vector<double> ShiftSizes()
{
    std::vector<double> sizes;
    for (int i = 0; i < Shifts; ++i)
        sizes.push_back(i * 0.1);
    return sizes;
}

// 1-3s/2-2s/R-4s/4-1s/10x on two levels of one result per run, with the
// published definitions, for the last run of Z (runs of two, oldest first).
bool PlainRejects(const double (&Z)[PriorRuns + 1][2])
{
    constexpr int last = PriorRuns;
    const double a = Z[last][0], b = Z[last][1];
    if (a > 3 || a < -3 || b > 3 || b < -3)
        return true;
    if ((a > 2 && b > 2) || (a < -2 && b < -2) || (a > 2 && b < -2) || (a < -2 && b > 2))
        return true; // 2-2s within the run, R-4s
    for (int level = 0; level < 2; ++level) {
        const double now = Z[last][level], before = Z[last - 1][level];
        if ((now > 2 && before > 2) || (now < -2 && before < -2))
            return true; // 2-2s across runs
    }
    // 4-1s and 10x: the streaks beyond +-1 and on each side of the mean that
    // end at the run's values, in each level and in the run order of all.
    int level1[2][2] = {}, levelSide[2][2] = {}, all1[2] = {}, allSide[2] = {};
    for (int run = 0; run <= last; ++run)
        for (int level = 0; level < 2; ++level) {
            const double z = Z[run][level];
            const bool up1 = z > 1, down1 = z < -1, up = z > 0, down = z < 0;
            level1[level][0] = up1 ? level1[level][0] + 1 : 0;
            level1[level][1] = down1 ? level1[level][1] + 1 : 0;
            levelSide[level][0] = up ? levelSide[level][0] + 1 : 0;
            levelSide[level][1] = down ? levelSide[level][1] + 1 : 0;
            all1[0] = up1 ? all1[0] + 1 : 0;
            all1[1] = down1 ? all1[1] + 1 : 0;
            allSide[0] = up ? allSide[0] + 1 : 0;
            allSide[1] = down ? allSide[1] + 1 : 0;
            if (run == last
                && (std::max({level1[level][0], level1[level][1], all1[0], all1[1]}) >= 4
                    || std::max({levelSide[level][0], levelSide[level][1], allSide[0], allSide[1]}) >= 10))
                return true;
        }
    return false;
}

void PlainCurve(benchmark::State& State)
{
    const auto runs = static_cast<std::uint64_t>(State.range(0));
    const std::vector<double> sizes = ShiftSizes();
    std::uint64_t rejects = 0;
    for (auto _ : State) {
        rejects = 0;
        for (std::size_t point = 0; point < sizes.size(); ++point)
            for (std::uint64_t chunk = 0; chunk * ChunkRuns < runs; ++chunk) {
                Xoshiro256 generator = Xoshiro256::ForStream(1, point, chunk);
                NormalDeviates normal(generator);
                const std::uint64_t count = std::min(ChunkRuns, runs - chunk * ChunkRuns);
                for (std::uint64_t trial = 0; trial < count; ++trial) {
                    double z[PriorRuns + 1][2];
                    for (int run = 0; run < PriorRuns; ++run)
                        for (double& value : z[run])
                            value = normal.Next();
                    for (double& value : z[PriorRuns])
                        value = normal.Next() + sizes[point];
                    rejects += PlainRejects(z);
                }
            }
        benchmark::DoNotOptimize(rejects);
    }
    State.counters["rejects"] = static_cast<double>(rejects);
    State.SetItemsProcessed(static_cast<std::int64_t>(State.iterations() * Shifts * runs));
}

// The floor of both: the same deviates drawn into the same runs, chunk by
// chunk, and only the first value of the shifted run looked at.
void GeneratorAlone(benchmark::State& State)
{
    const auto runs = static_cast<std::uint64_t>(State.range(0));
    const std::vector<double> sizes = ShiftSizes();
    std::uint64_t beyond = 0;
    for (auto _ : State) {
        beyond = 0;
        for (std::size_t point = 0; point < sizes.size(); ++point)
            for (std::uint64_t chunk = 0; chunk * ChunkRuns < runs; ++chunk) {
                Xoshiro256 generator = Xoshiro256::ForStream(1, point, chunk);
                NormalDeviates normal(generator);
                const std::uint64_t count = std::min(ChunkRuns, runs - chunk * ChunkRuns);
                for (std::uint64_t trial = 0; trial < count; ++trial) {
                    double z[PriorRuns + 1][2];
                    for (int run = 0; run < PriorRuns; ++run)
                        for (double& value : z[run])
                            value = normal.Next();
                    for (double& value : z[PriorRuns])
                        value = normal.Next() + sizes[point];
                    benchmark::DoNotOptimize(z);
                    beyond += z[PriorRuns][0] > 3;
                }
            }
        benchmark::DoNotOptimize(beyond);
    }
    State.SetItemsProcessed(static_cast<std::int64_t>(State.iterations() * Shifts * runs));
}

void EngineCurve(benchmark::State& State)
{
    PowerQuestion question;
    question.Rules = RuleSeverities::FromSets({QcRule::Rule13s, QcRule::Rule22s, QcRule::RuleR4s, QcRule::Rule41s, QcRule::Rule10x}, {});
    question.Levels = 2;
    question.Sizes = ShiftSizes();
    question.Runs = static_cast<std::uint64_t>(State.range(0));
    const unsigned threads = static_cast<unsigned>(State.range(1));
    double rejects = 0;
    for (auto _ : State) {
        rejects = 0;
        for (const PowerPoint& point : SimulatePower(question, threads))
            rejects += point.PReject * static_cast<double>(question.Runs);
        benchmark::DoNotOptimize(rejects);
    }
    State.counters["rejects"] = rejects;
    State.SetItemsProcessed(static_cast<std::int64_t>(State.iterations() * Shifts) * State.range(0));
}

BENCHMARK(PlainCurve)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GeneratorAlone)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EngineCurve)->Args({20000, 1})->Args({100000, 1})->Args({100000, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
