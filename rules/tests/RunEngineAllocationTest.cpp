// The run engine streams without allocating: once it has seen its levels, its
// largest run and its most failures in a run, a run allocates nothing, so
// memory stays flat however long the feed.
#include "rules/RunEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

std::atomic<long> allocations{0};

} // namespace

// Counts every allocation of this test program.
void* operator new(std::size_t Size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(Size ? Size : 1))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* Memory) noexcept
{
    std::free(Memory);
}

void operator delete(void* Memory, std::size_t) noexcept
{
    std::free(Memory);
}

namespace {

TEST(RunEngineAllocation, aWarmedUpEngineAllocatesNothing)
{
    RunEngine engine(RuleSeverities::PublishedDefaults(3));
    const std::vector<LevelTarget> targets{{100, 10}, {200, 4}, {50, 2}};
    // Values within 1 SD that alternate around the mean: no rule can fail.
    std::vector<std::vector<QcResult>> runs;
    for (std::uint64_t run = 0; run < 1000; ++run) {
        const double side = run % 2 ? 0.5 : -0.5;
        // Levels out of order now and then, so that the run is sorted into W's order.
        if (run % 3 == 0)
            runs.push_back({{2, 50 + side * 2, 3 * run}, {0, 100 + side * 10, 3 * run + 1}, {1, 200 + side * 4, 3 * run + 2}});
        else
            runs.push_back({{0, 100 + side * 10, 3 * run}, {1, 200 + side * 4, 3 * run + 1}, {2, 50 + side * 2, 3 * run + 2}});
    }
    engine.Judge(runs[0], targets); // the engine sees its levels and its run size
    const long before = allocations.load();
    std::size_t failed = 0;
    for (std::size_t run = 1; run < runs.size(); ++run)
        failed += engine.Judge(runs[run], targets).Failures.size();
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_EQ(failed, 0u);

    // The first failures take memory for their participants; later ones reuse it.
    const std::vector<QcResult> high{{0, 125, 9999}, {1, 209, 10000}};
    const std::vector<QcResult> low{{0, 75, 10001}, {1, 191, 10002}};
    EXPECT_EQ(engine.Judge(high, targets).Failed.ToString(), "1-2s,2of3-2s");
    EXPECT_GT(allocations.load() - before, 0);
    long warmedUp = 0;
    for (int i = 0; i < 200; ++i) {
        if (i == 10)
            warmedUp = allocations.load();
        EXPECT_EQ(engine.Judge(i % 2 ? high : low, targets).Failed.ToString(), "1-2s,2of3-2s");
        engine.Judge(runs[1], targets);
    }
    EXPECT_EQ(allocations.load() - warmedUp, 0);
}

// A feed of runs judged at once, and a trial whose last run alone is judged,
// as the power curves judge each simulated trial, allocate nothing either, failures and all, without the naming.
TEST(RunEngineAllocation, aFeedOfRunsAllocatesNothingWithoutTheNaming)
{
    RunEngine engine(RuleSeverities::PublishedDefaults(2), ParticipantNaming::Skipped);
    const std::vector<LevelTarget> targets{{0, 1}, {0, 1}};
    // Ten runs of two levels, the last beyond 3 SD, as in a trial.
    std::vector<QcResult> trial;
    for (std::uint64_t run = 0; run < 10; ++run)
        for (std::uint32_t level = 0; level < 2; ++level)
            trial.push_back({level, run == 9 ? 3.5 : (run % 2 ? 0.5 : -0.5), 2 * run + level});
    std::vector<RunVerdict> verdicts(10);
    engine.JudgeRuns(trial, 2, targets, verdicts); // the engine sees its levels
    const long before = allocations.load();
    for (int i = 0; i < 100; ++i) {
        engine.RestartHistory();
        EXPECT_EQ(engine.JudgeRuns(trial, 2, targets, verdicts).Verdict, RunVerdict::Reject);
        engine.RestartHistory();
        EXPECT_EQ(engine.JudgeLastRun(trial, 2, targets).Verdict, RunVerdict::Reject);
    }
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_EQ(verdicts.front(), RunVerdict::Accept);
}

} // namespace
