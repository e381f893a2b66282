#include "PowerCurve.h"

#include "PortableRandom.h"
#include "core/NumberText.h"
#include "rules/RunEngine.h"
#include "rules/SeriesJudge.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// The elements of one level's sequence before the current one that a rule's
// longest window looks back over, by its published definition.
int PublishedLookBack(QcRule Rule)
{
    switch (Rule) {
    case QcRule::Rule12s:
    case QcRule::Rule125s:
    case QcRule::Rule13s:
    case QcRule::Rule135s:
    case QcRule::RuleR4s:
        return 0;
    case QcRule::Rule22s:
        return 1;
    case QcRule::Rule2of32s:
    case QcRule::Rule31s:
        return 2;
    case QcRule::Rule41s:
        return 3;
    case QcRule::Rule6x:
        return 5;
    case QcRule::Rule7T:
        return 6;
    case QcRule::Rule8x:
        return 7;
    case QcRule::Rule9x:
        return 8;
    case QcRule::Rule10x:
        return 9;
    case QcRule::Rule12x:
        return 11;
    }
    return 0;
}

// The same for the component, record by record: 2-2s reads the record before,
// 4-1s the four before, 10x the ten before; R-4s stays within the run.
int ComponentLookBack(QcRule Rule)
{
    switch (Rule) {
    case QcRule::Rule22s:
        return 1;
    case QcRule::Rule41s:
        return 4;
    case QcRule::Rule10x:
        return 10;
    default:
        return 0;
    }
}

// Trials with the run engine, reused from trial to trial.
class EngineTrials {
public:
    explicit EngineTrials(const PowerQuestion& Question)
        : FEngine(Question.Rules, ParticipantNaming::Skipped), FTargets(static_cast<std::size_t>(Question.Levels), LevelTarget{0, 1}),
          FRunSize(static_cast<std::size_t>(Question.Levels * Question.PerLevel)),
          FPriorRuns(static_cast<std::size_t>(RunsOfLookBack(Question.Rules.Enabled(), Definitions::Published, Question.PerLevel))),
          FResults(FRunSize * (FPriorRuns + 1))
    {
        for (std::size_t i = 0; i < FResults.size(); ++i) {
            FResults[i].Level = static_cast<std::uint32_t>(i % FRunSize / static_cast<std::size_t>(Question.PerLevel));
            FResults[i].Id = i % FRunSize;
        }
    }

    bool Rejects(NormalDeviates& Normal, double Shift, double Factor)
    {
        // Every deviate of the trial first, in one tight loop, then the runs.
        const std::span<QcResult> results = FResults;
        const std::span<QcResult> current = results.last(FRunSize);
        for (QcResult& result : results.first(results.size() - FRunSize))
            result.Value = Normal.Next();
        for (QcResult& result : current)
            result.Value = Normal.Next() * Factor + Shift;
        FEngine.RestartHistory();
        return FEngine.JudgeLastRun(results, FRunSize, FTargets).Verdict == RunVerdict::Reject;
    }

private:
    RunEngine FEngine;
    std::vector<LevelTarget> FTargets;
    std::size_t FRunSize;
    std::size_t FPriorRuns;
    std::vector<QcResult> FResults; // the runs of a trial, oldest first, the current run last
};

// Trials with the component's series judge, one per level, each record judged
// with the records of its own level before it; the run is rejected when any
// of its records fails a reject rule.
class ComponentTrials {
public:
    explicit ComponentTrials(const PowerQuestion& Question)
        : FLevels(Question.Levels), FPerLevel(Question.PerLevel),
          FPriorRuns(RunsOfLookBack(Question.Rules.Enabled(), Definitions::Component, Question.PerLevel)),
          FRejecting(RuleSet::FromQcRules(Question.Rules.Rules(Severity::Reject)))
    {
        FSettings.Mean = 0;
        FSettings.StandardDeviation = 1;
        FSettings.RunSize = Question.PerLevel;
        FSettings.EnabledRules = RuleSet::FromQcRules(Question.Rules.Enabled());
    }

    bool Rejects(NormalDeviates& Normal, double Shift, double Factor)
    {
        std::vector<SeriesJudge>& judges = FJudges;
        judges.assign(static_cast<std::size_t>(FLevels), SeriesJudge(FSettings));
        for (int run = 0; run < FPriorRuns; ++run)
            for (SeriesJudge& judge : judges)
                for (int r = 0; r < FPerLevel; ++r)
                    judge.Push(Normal.Next());
        bool rejected = false;
        for (SeriesJudge& judge : judges)
            for (int r = 0; r < FPerLevel; ++r)
                rejected |= !(judge.Push(Normal.Next() * Factor + Shift).Failed & FRejecting).Empty();
        return rejected;
    }

private:
    int FLevels, FPerLevel, FPriorRuns;
    RuleSet FRejecting;
    SeriesJudgeSettings FSettings;
    std::vector<SeriesJudge> FJudges;
};

void Check(const PowerQuestion& Question)
{
    if (Question.Rules.Rules(Severity::Reject).Empty())
        throw std::invalid_argument("no reject rule: give at least one rule that rejects");
    if (Question.Levels < 1 || Question.Levels > 9)
        throw std::invalid_argument("levels must be 1 to 9, not " + std::to_string(Question.Levels));
    if (Question.PerLevel < 1 || Question.PerLevel > 50)
        throw std::invalid_argument("results per level must be 1 to 50, not " + std::to_string(Question.PerLevel));
    if (Question.Runs < 1)
        throw std::invalid_argument("at least one run per point is needed");
    for (const double size : Question.Sizes) {
        const bool ok = std::isfinite(size) && size <= 1000
                        && (Question.Error == ErrorKind::Systematic ? size >= 0 : size >= 1);
        if (!ok)
            throw std::invalid_argument(Question.Error == ErrorKind::Systematic
                                            ? "a shift must be from 0 to 1000 SD, not " + NumberText(size)
                                            : "an SD factor must be from 1 to 1000, not " + NumberText(size));
    }
    if (Question.RuleDefinitions == Definitions::Component)
        for (const QcRule rule : Question.Rules.Enabled())
            if (!ClassicNumber(rule))
                throw std::invalid_argument("the component's definitions have no rule " + std::string(RuleName(rule))
                                            + " (only 1-2s, 1-3s, 2-2s, R-4s, 4-1s and 10x)");
}

template <class Trials>
std::uint64_t RejectsInChunk(const PowerQuestion& Question, std::size_t Point, std::uint64_t Chunk)
{
    Trials trials(Question);
    Xoshiro256 generator = Xoshiro256::ForStream(Question.Seed, Point, Chunk);
    NormalDeviates normal(generator);
    const double size = Question.Sizes[Point];
    const double shift = Question.Error == ErrorKind::Systematic ? size : 0;
    const double factor = Question.Error == ErrorKind::Random ? size : 1;
    const std::uint64_t first = Chunk * ChunkRuns;
    const std::uint64_t count = std::min(ChunkRuns, Question.Runs - first);
    std::uint64_t rejects = 0;
    for (std::uint64_t i = 0; i < count; ++i)
        rejects += trials.Rejects(normal, shift, factor);
    return rejects;
}

} // namespace

std::string_view ErrorKindName(ErrorKind Kind)
{
    return Kind == ErrorKind::Systematic ? "SE" : "RE";
}

int RunsOfLookBack(QcRuleSet Rules, Definitions RuleDefinitions, int PerLevel)
{
    int elements = 0;
    for (const QcRule rule : Rules)
        elements = std::max(elements, RuleDefinitions == Definitions::Published ? PublishedLookBack(rule) : ComponentLookBack(rule));
    return (elements + PerLevel - 1) / PerLevel;
}

std::vector<PowerPoint> SimulatePower(const PowerQuestion& Question, unsigned Threads)
{
    Check(Question);
    const std::uint64_t chunks = (Question.Runs + ChunkRuns - 1) / ChunkRuns;
    const std::size_t units = Question.Sizes.size() * static_cast<std::size_t>(chunks);
    std::vector<std::uint64_t> rejects(units);
    const auto simulate = Question.RuleDefinitions == Definitions::Published ? &RejectsInChunk<EngineTrials> : &RejectsInChunk<ComponentTrials>;

    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t unit; (unit = next.fetch_add(1)) < units;)
            rejects[unit] = simulate(Question, unit / chunks, unit % chunks);
    };
    const unsigned threads = std::max(1u, std::min<unsigned>(Threads ? Threads : std::thread::hardware_concurrency(), static_cast<unsigned>(std::min<std::size_t>(units, 1024))));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread& thread : pool)
        thread.join();

    std::vector<PowerPoint> points;
    for (std::size_t point = 0; point < Question.Sizes.size(); ++point) {
        std::uint64_t total = 0;
        for (std::uint64_t chunk = 0; chunk < chunks; ++chunk)
            total += rejects[point * chunks + chunk];
        const double p = static_cast<double>(total) / static_cast<double>(Question.Runs);
        points.push_back({Question.Error, Question.Sizes[point], p, std::sqrt(p * (1 - p) / static_cast<double>(Question.Runs))});
    }
    return points;
}
