#include "RunEngine.h"

#include "core/NumberText.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

namespace {

bool Valid(const LevelTarget& Target)
{
    return std::isfinite(Target.Mean) && std::isfinite(Target.Sd) && Target.Sd > 0;
}

// Throws for the result whose level has no target or a target that is not Valid.
[[noreturn, gnu::cold, gnu::noinline]] void RefuseTarget(const QcResult& Result, std::span<const LevelTarget> Targets)
{
    if (Result.Level >= Targets.size())
        throw std::invalid_argument(std::string("result ") + std::to_string(Result.Id) + ": level "
                                    + std::to_string(Result.Level) + " has no target");
    const LevelTarget& target = Targets[Result.Level];
    throw std::invalid_argument(std::string("level ") + std::to_string(Result.Level)
                                + ": the target needs a finite mean and an SD > 0, not mean "
                                + NumberText(target.Mean) + ", SD " + NumberText(target.Sd));
}

} // namespace

RunEngine::RunEngine(const RuleSeverities& Severities, ParticipantNaming Naming)
    : FSeverities(Severities), FNaming(Naming), FEnabled(Severities.Enabled()), FRejecting(Severities.Rules(Severity::Reject)),
      FNeeded(Needed(FEnabled)), FMarked(MarksReadBy(FEnabled))
{
}

void RunEngine::ChangeSeverities(const RuleSeverities& Severities)
{
    FSeverities = Severities;
    FEnabled = Severities.Enabled();
    FRejecting = Severities.Rules(Severity::Reject);
    FNeeded = Needed(FEnabled);
    FMarked = MarksReadBy(FEnabled);
}

unsigned RunEngine::MarksReadBy(QcRuleSet Rules)
{
    unsigned marked = 0;
    for (const QcRule rule : Rules)
        marked |= rule == QcRule::Rule125s || rule == QcRule::Rule135s ? MarkOddLimits
                  : rule == QcRule::Rule2of32s                        ? MarkWindow3
                  : rule == QcRule::Rule7T                            ? MarkTrend
                                                                      : 0u;
    return marked;
}

template <class Visit>
inline void RunEngine::WithMarks(unsigned Marked, Visit&& V)
{
    static_assert(MarkAll == 7);
    switch (Marked) {
    case 0: V.template operator()<0>(); break;
    case 1: V.template operator()<1>(); break;
    case 2: V.template operator()<2>(); break;
    case 3: V.template operator()<3>(); break;
    case 4: V.template operator()<4>(); break;
    case 5: V.template operator()<5>(); break;
    case 6: V.template operator()<6>(); break;
    default: V.template operator()<MarkAll>(); break;
    }
}

void RunEngine::RestartHistory()
{
    // Each level keeps its place, its storage and its limits; what it remembers goes.
    for (LevelState& level : FLevels) {
        static_cast<Streaks&>(level) = Streaks{};
    }
    for (History& kept : FKept)
        kept.Clear();
    FAll = Lanes{};
}

RunEngine::Limits::Limits(const LevelTarget& Target)
    : FMeanBits(std::bit_cast<std::uint64_t>(Target.Mean)), FSdBits(std::bit_cast<std::uint64_t>(Target.Sd))
{
    const double m = Target.Mean, s = Target.Sd;
    FLimit = {Pair{m + s, -(m - s)}, Pair{m, -m}, Pair{m + 2 * s, -(m - 2 * s)}, Pair{m + 2.5 * s, -(m - 2.5 * s)},
              Pair{m + 3 * s, -(m - 3 * s)}, Pair{m + 3.5 * s, -(m - 3.5 * s)}};
}

inline bool RunEngine::Limits::Of(const LevelTarget& Target) const
{
    return ((std::bit_cast<std::uint64_t>(Target.Mean) ^ FMeanBits) | (std::bit_cast<std::uint64_t>(Target.Sd) ^ FSdBits)) == 0;
}

template <bool Odd>
inline std::uint16_t RunEngine::Limits::Flags(Pair X, Pair Last) const
{
    PairBits flags = (X > Last) & PairBits{Rises, Falls};
    for (std::size_t j = 0; j < FLimit.size(); ++j)
        if (Odd || (j != 3 && j != 5)) // FLimit[3] and [5]: 2.5 and 3.5 SD
            flags |= (X > FLimit[j]) & PairBits{std::int64_t{1} << (2 * j), std::int64_t{2} << (2 * j)};
    return static_cast<std::uint16_t>(flags[0] | flags[1]);
}

// Checks the run and its targets before anything changes, and finds W's order:
// the run itself when its levels already ascend (the usual case), else a copy
// sorted by level that keeps the record order within each level.
inline void RunEngine::Order(std::span<const QcResult> Run, std::span<const LevelTarget> Targets)
{
    // The usual run: levels seen before, each with the target of its limits
    // (which were checked when they were set), in ascending order.
    bool known = true, ascending = true;
    std::uint32_t previous = 0;
    const std::size_t levels = std::min(FLevels.size(), Targets.size());
    for (const QcResult& result : Run) {
        const std::uint32_t level = result.Level;
        known = known && level < levels && FLevels[level].Bounds.Of(Targets[level]);
        ascending &= previous <= level;
        previous = level;
    }
    if (!known) [[unlikely]]
        Prepare(Run, Targets);
    if (FFlags.size() < Run.size()) [[unlikely]]
        FFlags.resize(Run.size());
    if (ascending) [[likely]]
        FCurrent = Run;
    else
        SortIntoW(Run);
}

void RunEngine::Prepare(std::span<const QcResult> Run, std::span<const LevelTarget> Targets)
{
    std::uint32_t top = 0;
    for (const QcResult& result : Run) {
        if (result.Level >= Targets.size() || !Valid(Targets[result.Level]))
            RefuseTarget(result, Targets);
        top = std::max(top, result.Level);
    }
    if (FLevels.size() <= top) {
        FLevels.resize(std::size_t{top} + 1);
        FKept.resize(std::size_t{top} + 1);
    }
    for (const QcResult& result : Run)
        if (!FLevels[result.Level].Bounds.Of(Targets[result.Level]))
            FLevels[result.Level].Bounds = Limits(Targets[result.Level]);
}

void RunEngine::SortIntoW(std::span<const QcResult> Run)
{
    FSorted.resize(Run.size());
    std::iota(FSorted.begin(), FSorted.end(), std::uint32_t{0});
    std::sort(FSorted.begin(), FSorted.end(), [Run](std::uint32_t A, std::uint32_t B) {
        return Run[A].Level != Run[B].Level ? Run[A].Level < Run[B].Level : A < B;
    });
    FW.resize(Run.size());
    for (std::size_t i = 0; i < Run.size(); ++i)
        FW[i] = Run[FSorted[i]];
    FCurrent = FW;
}

// One pass over W that keeps running streaks instead of looking back: a
// window of k ending at an element lies wholly beyond a limit exactly when the
// latest k elements of its sequence, that element included, all do.
template <bool Named, unsigned Marked>
inline RunEngine::Marks RunEngine::JudgeOrdered()
{
    std::uint64_t found = 0; // Marks::Flags
    Lanes sides{}, trend{}, window2{}, window3{};
    // Locals, so that the flag stores (char-typed, they may alias anything)
    // do not send the running state back to memory on every result.
    const QcResult* const run = FCurrent.data();
    const std::size_t size = FCurrent.size();
    LevelState* const levels = FLevels.data();
    std::uint16_t* const flagsOut = FFlags.data();
    Lanes all = FAll;
    for (std::size_t i = 0; i < size; ++i) {
        const QcResult& result = run[i];
        LevelState& level = levels[result.Level];
        const Pair x = Both(result.Value);
        const std::uint32_t flags = level.Bounds.Flags<(Marked & MarkOddLimits) != 0>(x, level.Last) & AllFlags;
        if constexpr (Named)
            flagsOut[i] = static_cast<std::uint16_t>(flags);
        found |= std::uint64_t{flags & found} << 16 | flags;
        // Windows of 2 and 3 of H(level) ending here whose last element and
        // another lie beyond the same 2 limit (of 3 when H(level) holds two
        // elements before this one), as Before's lanes.
        const Lanes beyond2 = level.Bounds.Beyond(x, Limit2);
        const Lanes pairs = __builtin_shufflevector(beyond2, beyond2, 0, 2, 0, 2) & level.Before;
        const Lanes twoBefore = Lanes{} - ((level.Trend >> 1) & 1u);
        window2 |= pairs;
        if constexpr ((Marked & MarkWindow3) != 0)
            window3 |= (pairs | __builtin_shufflevector(pairs, pairs, 2, 3, 0, 1))
                       & __builtin_shufflevector(twoBefore, twoBefore, 2, 2, 2, 2);
        Advance(level.Bounds, level, result.Value, all);
        sides |= level.Sides | all;
        if constexpr ((Marked & MarkTrend) != 0)
            trend |= level.Trend;
    }
    FAll = all;
    // The lanes as Marks holds them: windows as flag bits, streaks as 16-bit lanes.
    found |= std::uint64_t{(window2[0] & Above2) | (window2[1] & Below2)} << (16 * Marks::Window2Part)
             | std::uint64_t{(window3[0] & Above2) | (window3[1] & Below2)} << (16 * Marks::Window3Part);
    const std::uint64_t sideLanes = std::uint64_t{sides[0] & 0xFFFFu} | std::uint64_t{sides[1] & 0xFFFFu} << 16
                                    | std::uint64_t{sides[2] & 0xFFFFu} << 32 | std::uint64_t{sides[3] & 0xFFFFu} << 48;
    return {found, sideLanes, (trend[0] & 0xFFFFu) | (trend[1] & 0xFFFFu) << 16};
}

inline void RunEngine::Advance(const Limits& Bounds, Streaks& Level, double Value, Lanes& All)
{
    const Pair x = Both(Value);
    const Lanes rises = std::bit_cast<Lanes>(x > Level.Last);
    const Lanes allOnes = ~Lanes{};
    Level.Trend = ((Level.Trend << 1) & __builtin_shufflevector(rises, allOnes, 0, 2, 4, 4)) | LaneOnes;
    const Lanes onSides = __builtin_shufflevector(Bounds.Beyond(x, Limit1), Bounds.Beyond(x, LimitMean), 0, 2, 4, 6);
    Level.Sides = ((Level.Sides << 1) | LaneOnes) & onSides;
    All = ((All << 1) | LaneOnes) & onSides;
    const Lanes beyond2 = Bounds.Beyond(x, Limit2);
    Level.Before = __builtin_shufflevector(beyond2, Level.Before, 0, 2, 4, 5);
    Level.Last = x;
}

// Advance over each result: the runs' boundaries matter only to the marks.
inline void RunEngine::FeedOrdered(std::span<const QcResult> Results)
{
    LevelState* const levels = FLevels.data();
    Lanes all = FAll;
    for (const QcResult& result : Results) {
        LevelState& level = levels[result.Level];
        Advance(level.Bounds, level, result.Value, all);
    }
    FAll = all;
}

// Runs of one result per level, levels 0 to Levels - 1 in turn (a
// simulation's): the levels' streaks in locals, which the compiler keeps in
// registers, instead of in memory that each element reads and writes.
template <std::size_t Levels>
inline void RunEngine::FeedInTurn(std::span<const QcResult> Results)
{
    std::array<Streaks, Levels> levels;
    std::array<const Limits*, Levels> bounds;
    for (std::size_t level = 0; level < Levels; ++level) {
        levels[level] = FLevels[level];
        bounds[level] = &FLevels[level].Bounds;
    }
    Lanes all = FAll;
    for (std::size_t first = 0; first < Results.size(); first += Levels)
#pragma GCC unroll 4
        for (std::size_t level = 0; level < Levels; ++level)
            Advance(*bounds[level], levels[level], Results[first + level].Value, all);
    for (std::size_t level = 0; level < Levels; ++level)
        static_cast<Streaks&>(FLevels[level]) = levels[level];
    FAll = all;
}

// Each condition is one bit of a word; move places it at its rule's bit.
QcRuleSet RunEngine::FailedRules(const Marks& Found)
{
    const std::uint32_t seen = Found.Part(Marks::SeenPart), shared = Found.Part(Marks::SharedPart);
    const std::uint32_t beyond = seen | seen >> 1; // the +-2, +-2.5, +-3, +-3.5 bits: beyond either limit
    const std::uint32_t twoBeyond2 = (shared | Found.Part(Marks::Window2Part)) & (Above2 | Below2);
    const std::uint32_t twoOfThreeBeyond2 = (shared | Found.Part(Marks::Window3Part)) & (Above2 | Below2);
    // The longest streaks, as thermometers: bit n - 1 is set for n or more.
    const auto beyond1 = static_cast<std::uint32_t>(Found.Sides | Found.Sides >> 16);
    const auto side = static_cast<std::uint32_t>(Found.Sides >> 32 | Found.Sides >> 48);
    const std::uint32_t trends = Found.Trend | Found.Trend >> 16;
    auto move = [](std::uint32_t Word, unsigned Bit, QcRule Rule) {
        const int to = RuleIndex(Rule);
        return (to >= static_cast<int>(Bit) ? Word << (to - static_cast<int>(Bit)) : Word >> (static_cast<int>(Bit) - to))
               & (1u << to);
    };
    const std::uint32_t failed
        = move(beyond, 4, QcRule::Rule12s) | move(beyond, 6, QcRule::Rule125s) | move(beyond, 8, QcRule::Rule13s)
          | move(beyond, 10, QcRule::Rule135s) | move(twoBeyond2 | twoBeyond2 >> 1, 4, QcRule::Rule22s)
          | move(seen & seen >> 1, 4, QcRule::RuleR4s)
          | move(twoOfThreeBeyond2 | twoOfThreeBeyond2 >> 1, 4, QcRule::Rule2of32s) | move(beyond1, 2, QcRule::Rule31s)
          | move(beyond1, 3, QcRule::Rule41s) | move(side, 5, QcRule::Rule6x) | move(trends, 6, QcRule::Rule7T)
          | move(side, 7, QcRule::Rule8x) | move(side, 8, QcRule::Rule9x) | move(side, 9, QcRule::Rule10x)
          | move(side, 11, QcRule::Rule12x);
    return QcRuleSet::FromBits(static_cast<std::uint16_t>(failed));
}

RunEngine::Marks RunEngine::Needed(QcRuleSet Rules)
{
    constexpr std::uint32_t beyond2 = Above2 | Below2;
    // Bit N - 1 of the given side lanes: a streak of N there.
    auto streak = [](std::uint64_t Lanes, unsigned N) { return Lanes << (N - 1); };
    constexpr std::uint64_t beyond1Lanes = 0x0000000000010001ull, meanLanes = 0x0001000100000000ull;
    constexpr std::uint32_t trendLanes = 0x00010001u; // rising, falling
    Marks needed;
    for (const QcRule rule : Rules)
        switch (rule) {
        case QcRule::Rule12s:
        case QcRule::RuleR4s:
            needed.AddToPart(Marks::SeenPart, beyond2);
            break;
        case QcRule::Rule125s:
            needed.AddToPart(Marks::SeenPart, Above25 | Below25);
            break;
        case QcRule::Rule13s:
            needed.AddToPart(Marks::SeenPart, Above3 | Below3);
            break;
        case QcRule::Rule135s:
            needed.AddToPart(Marks::SeenPart, Above35 | Below35);
            break;
        case QcRule::Rule22s:
            needed.AddToPart(Marks::SharedPart, beyond2);
            needed.AddToPart(Marks::Window2Part, beyond2);
            break;
        case QcRule::Rule2of32s:
            needed.AddToPart(Marks::SharedPart, beyond2);
            needed.AddToPart(Marks::Window3Part, beyond2);
            break;
        case QcRule::Rule31s:
            needed.Sides |= streak(beyond1Lanes, 3);
            break;
        case QcRule::Rule41s:
            needed.Sides |= streak(beyond1Lanes, 4);
            break;
        case QcRule::Rule6x:
            needed.Sides |= streak(meanLanes, 6);
            break;
        case QcRule::Rule8x:
            needed.Sides |= streak(meanLanes, 8);
            break;
        case QcRule::Rule9x:
            needed.Sides |= streak(meanLanes, 9);
            break;
        case QcRule::Rule10x:
            needed.Sides |= streak(meanLanes, 10);
            break;
        case QcRule::Rule12x:
            needed.Sides |= streak(meanLanes, 12);
            break;
        case QcRule::Rule7T:
            needed.Trend |= trendLanes << 6;
            break;
        }
    return needed;
}

void RunEngine::Sequence(const History& Kept, std::size_t Begin, std::size_t End)
{
    FSequence.clear();
    for (std::size_t i = 0; i < Kept.Size(); ++i)
        FSequence.push_back(Kept[i]);
    for (std::size_t i = Begin; i < End; ++i)
        FSequence.push_back({FOrdinal + i, FCurrent[i].Id, FCurrent[i].Value, FFlags[i]});
}

void RunEngine::SequenceOfAll()
{
    FSequence.clear();
    for (const History& kept : FKept)
        for (std::size_t i = 0; i < kept.Size(); ++i)
            FSequence.push_back(kept[i]);
    std::sort(FSequence.begin(), FSequence.end(),
              [](const Element& A, const Element& B) { return A.Ordinal < B.Ordinal; });
    if (FSequence.size() > History::Depth)
        FSequence.erase(FSequence.begin(), FSequence.end() - static_cast<std::ptrdiff_t>(History::Depth));
    for (std::size_t i = 0; i < FCurrent.size(); ++i)
        FSequence.push_back({FOrdinal + i, FCurrent[i].Id, FCurrent[i].Value, FFlags[i]});
}

// Finds the participants of each failed rule by looking at the windows
// themselves: the kept history and the current run are short, and this runs
// only when a rule failed.
void RunEngine::Explain(QcRuleSet Failed)
{
    const std::size_t size = FCurrent.size();
    auto take = [this](const Element& Item) { FTaken.emplace_back(Item.Ordinal, Item.Id); };
    auto takeW = [&](std::uint16_t Bits) {
        for (std::size_t i = 0; i < size; ++i)
            if (FFlags[i] & Bits)
                FTaken.emplace_back(FOrdinal + i, FCurrent[i].Id);
    };
    auto takeShared2 = [&] {
        for (const std::uint16_t bit : {std::uint16_t{Above2}, std::uint16_t{Below2}})
            if (std::count_if(FFlags.begin(), FFlags.begin() + static_cast<std::ptrdiff_t>(size),
                              [bit](std::uint16_t f) { return (f & bit) != 0; })
                >= 2)
                takeW(bit);
    };
    // Visit(First) with FSequence holding each level's sequence in turn and,
    // WithAll, then A's; its elements from First on are the current run's.
    auto sequences = [&](bool WithAll, auto&& Visit) {
        for (std::size_t begin = 0; begin < size;) {
            std::size_t end = begin;
            while (end < size && FCurrent[end].Level == FCurrent[begin].Level)
                ++end;
            const History& kept = FKept[FCurrent[begin].Level];
            Sequence(kept, begin, end);
            Visit(kept.Size());
            begin = end;
        }
        if (WithAll) {
            SequenceOfAll();
            Visit(FSequence.size() - size);
        }
    };
    // Each window of Length wholly of one of the two flags.
    auto wholly = [&](std::size_t Length, std::uint16_t Up, std::uint16_t Down) {
        sequences(true, [&](std::size_t First) {
            for (std::size_t last = std::max(First, Length - 1); last < FSequence.size(); ++last)
                for (const std::uint16_t bit : {Up, Down}) {
                    const auto from = FSequence.begin() + static_cast<std::ptrdiff_t>(last + 1 - Length);
                    const auto to = FSequence.begin() + static_cast<std::ptrdiff_t>(last + 1);
                    if (std::all_of(from, to, [bit](const Element& e) { return (e.Flags & bit) != 0; }))
                        std::for_each(from, to, take);
                }
        });
    };

    for (const QcRule rule : Failed) {
        FTaken.clear();
        switch (rule) {
        case QcRule::Rule12s:
        case QcRule::RuleR4s:
            takeW(Above2 | Below2);
            break;
        case QcRule::Rule125s:
            takeW(Above25 | Below25);
            break;
        case QcRule::Rule13s:
            takeW(Above3 | Below3);
            break;
        case QcRule::Rule135s:
            takeW(Above35 | Below35);
            break;
        case QcRule::Rule22s:
            takeShared2();
            sequences(false, [&](std::size_t First) {
                for (std::size_t last = std::max<std::size_t>(First, 1); last < FSequence.size(); ++last)
                    if (FSequence[last].Flags & FSequence[last - 1].Flags & (Above2 | Below2)) {
                        take(FSequence[last - 1]);
                        take(FSequence[last]);
                    }
            });
            break;
        case QcRule::Rule2of32s:
            takeShared2();
            sequences(false, [&](std::size_t First) {
                for (std::size_t last = std::max<std::size_t>(First, 2); last < FSequence.size(); ++last)
                    for (const std::uint16_t bit : {std::uint16_t{Above2}, std::uint16_t{Below2}}) {
                        const bool mid = FSequence[last - 1].Flags & bit;
                        const bool early = FSequence[last - 2].Flags & bit;
                        if ((FSequence[last].Flags & bit) && (mid || early)) {
                            if (early)
                                take(FSequence[last - 2]);
                            if (mid)
                                take(FSequence[last - 1]);
                            take(FSequence[last]);
                        }
                    }
            });
            break;
        case QcRule::Rule31s:
            wholly(3, Above1, Below1);
            break;
        case QcRule::Rule41s:
            wholly(4, Above1, Below1);
            break;
        case QcRule::Rule6x:
            wholly(6, AboveMean, BelowMean);
            break;
        case QcRule::Rule8x:
            wholly(8, AboveMean, BelowMean);
            break;
        case QcRule::Rule9x:
            wholly(9, AboveMean, BelowMean);
            break;
        case QcRule::Rule10x:
            wholly(10, AboveMean, BelowMean);
            break;
        case QcRule::Rule12x:
            wholly(12, AboveMean, BelowMean);
            break;
        case QcRule::Rule7T:
            sequences(false, [&](std::size_t First) {
                constexpr std::size_t length = 7;
                for (std::size_t last = std::max(First, length - 1); last < FSequence.size(); ++last) {
                    bool rises = true, falls = true;
                    for (std::size_t j = last + 1 - length; j < last; ++j) {
                        rises = rises && FSequence[j].Value < FSequence[j + 1].Value;
                        falls = falls && FSequence[j].Value > FSequence[j + 1].Value;
                    }
                    if (rises || falls)
                        for (std::size_t j = last + 1 - length; j <= last; ++j)
                            take(FSequence[j]);
                }
            });
            break;
        }
        std::sort(FTaken.begin(), FTaken.end());
        FTaken.erase(std::unique(FTaken.begin(), FTaken.end(),
                                 [](const auto& A, const auto& B) { return A.first == B.first; }),
                     FTaken.end());
        RuleFailure failure;
        failure.Rule = rule;
        failure.RuleSeverity = FSeverities[rule];
        if (!FSpareLists.empty()) {
            failure.Participants = std::move(FSpareLists.back());
            FSpareLists.pop_back();
        }
        for (const auto& [ordinal, id] : FTaken)
            failure.Participants.push_back(id);
        FJudgement.Failures.push_back(std::move(failure));
    }
}

void RunEngine::Remember()
{
    for (std::size_t i = 0; i < FCurrent.size(); ++i) {
        const Element item{FOrdinal + i, FCurrent[i].Id, FCurrent[i].Value, FFlags[i]};
        FKept[FCurrent[i].Level].Push(item);
    }
}

void RunEngine::RecycleFailures()
{
    for (RuleFailure& failure : FJudgement.Failures) {
        failure.Participants.clear();
        FSpareLists.push_back(std::move(failure.Participants));
    }
    FJudgement.Failures.clear();
}

RunVerdict RunEngine::VerdictOf(QcRuleSet Failed) const
{
    if (Failed.Empty())
        return RunVerdict::Accept;
    return (Failed & FRejecting).Empty() ? RunVerdict::Warn : RunVerdict::Reject;
}

void RunEngine::Conclude(const Marks& Found)
{
    const QcRuleSet failed = FailedRules(Found) & FEnabled;
    if (failed.Empty())
        return;
    FJudgement.Verdict = VerdictOf(failed);
    FJudgement.Failed = failed;
    if (FNaming == ParticipantNaming::Named)
        Explain(failed);
}

template <bool Named, unsigned Marked>
inline void RunEngine::JudgeCurrent()
{
    FJudgement.Verdict = RunVerdict::Accept;
    FJudgement.Failed = {};
    const Marks found = JudgeOrdered<Named, Marked>();
    if (found.Meet(FNeeded)) [[unlikely]]
        Conclude(found);
    // Only the naming of participants looks back over the kept elements.
    if constexpr (Named)
        Remember();
    FOrdinal += FCurrent.size();
    ++FRuns;
}

const RunJudgement& RunEngine::Judge(std::span<const QcResult> Run, std::span<const LevelTarget> Targets)
{
    // The participant lists of the last judgement are kept for the next one.
    if (!FJudgement.Failures.empty())
        RecycleFailures();
    if (Run.empty()) {
        FJudgement.Verdict = RunVerdict::Accept;
        FJudgement.Failed = {};
        return FJudgement;
    }
    Order(Run, Targets);
    if (FNaming == ParticipantNaming::Named)
        WithMarks(FMarked, [this]<unsigned Marked>() { JudgeCurrent<true, Marked>(); });
    else
        WithMarks(FMarked, [this]<unsigned Marked>() { JudgeCurrent<false, Marked>(); });
    return FJudgement;
}

RunEngine::RunOrder RunEngine::OrderRuns(std::span<const QcResult> Results, std::size_t RunSize, std::size_t Runs,
                          std::span<const LevelTarget> Targets)
{
    if (RunSize == 0 || Results.size() / RunSize != Runs || Results.size() % RunSize != 0)
        throw std::invalid_argument("runs of " + std::to_string(RunSize) + " results: " + std::to_string(Results.size())
                                    + " results are not " + std::to_string(Runs) + " runs");
    // Order's checks, over every run at once: the highest level and the order
    // within each run from the results, the targets once for each level up to
    // the highest (the results' own levels when one of those differs).
    // Runs in turn first, the usual batch: one XOR and one OR per result, in
    // one loop (a loop per run costs more than its few results for short runs).
    std::uint64_t astray = 0; // some level that is not its position's
    std::size_t position = 0; // in its run
    for (const QcResult& result : Results) {
        astray |= result.Level ^ position;
        position = position + 1 == RunSize ? 0 : position + 1;
    }
    const bool inTurn = astray == 0 && !Results.empty();
    bool ascending = true;
    std::uint32_t top = static_cast<std::uint32_t>(RunSize - 1);
    if (!inTurn) {
        top = 0;
        for (std::size_t first = 0; first < Results.size(); first += RunSize) {
            std::uint32_t previous = 0;
            for (const QcResult& result : Results.subspan(first, RunSize)) {
                const std::uint32_t level = result.Level;
                ascending &= previous <= level;
                top = std::max(top, level);
                previous = level;
            }
        }
    }
    const std::size_t levels = std::min(FLevels.size(), Targets.size());
    bool known = top < levels;
    for (std::uint32_t level = 0; known && level <= top; ++level)
        known = FLevels[level].Bounds.Of(Targets[level]);
    if (!known) [[unlikely]]
        Prepare(Results, Targets);
    return inTurn ? RunOrder::InTurn : ascending ? RunOrder::Ascending : RunOrder::Other;
}

const RunJudgement& RunEngine::JudgeRuns(std::span<const QcResult> Results, std::size_t RunSize,
                                         std::span<const LevelTarget> Targets, std::span<RunVerdict> Verdicts)
{
    const bool ascending = OrderRuns(Results, RunSize, Verdicts.size(), Targets) != RunOrder::Other;
    // The naming of participants, and a run not in W's order, take Judge's way.
    if (FNaming == ParticipantNaming::Named || !ascending) [[unlikely]] {
        for (std::size_t run = 0; run < Verdicts.size(); ++run)
            Verdicts[run] = Judge(Results.subspan(run * RunSize, RunSize), Targets).Verdict;
        return FJudgement;
    }
    // Judge's steps for each run with the verdict in a register: the engine's
    // judgement and counts are written once, for the last run.
    QcRuleSet failed;
    WithMarks(FMarked, [&]<unsigned Marked>() {
        for (std::size_t run = 0; run < Verdicts.size(); ++run) {
            FCurrent = Results.subspan(run * RunSize, RunSize);
            const Marks found = JudgeOrdered<false, Marked>();
            RunVerdict verdict = RunVerdict::Accept;
            failed = {};
            if (found.Meet(FNeeded)) [[unlikely]] {
                failed = FailedRules(found) & FEnabled;
                verdict = VerdictOf(failed);
            }
            Verdicts[run] = verdict;
        }
    });
    FJudgement.Verdict = Verdicts.empty() ? RunVerdict::Accept : Verdicts.back();
    FJudgement.Failed = failed;
    FOrdinal += Results.size();
    FRuns += Verdicts.size();
    return FJudgement;
}

RunEngine::RunOrder RunEngine::OrderWholeRuns(std::span<const QcResult> Results, std::size_t RunSize,
                                              std::span<const LevelTarget> Targets)
{
    if (RunSize == 0 || Results.size() % RunSize != 0)
        throw std::invalid_argument("runs of " + std::to_string(RunSize) + " results: " + std::to_string(Results.size())
                                    + " results are not whole runs");
    return OrderRuns(Results, RunSize, Results.size() / RunSize, Targets);
}

void RunEngine::Feed(std::span<const QcResult> Results, std::size_t RunSize, RunOrder Order,
                     std::span<const LevelTarget> Targets)
{
    if (FNaming == ParticipantNaming::Named || Order == RunOrder::Other) [[unlikely]] {
        for (std::size_t first = 0; first < Results.size(); first += RunSize)
            Judge(Results.subspan(first, RunSize), Targets);
        return;
    }
    const bool inTurn = Order == RunOrder::InTurn;
    if (inTurn && RunSize == 2)
        FeedInTurn<2>(Results);
    else if (inTurn && RunSize == 3)
        FeedInTurn<3>(Results);
    else if (inTurn && RunSize == 1)
        FeedInTurn<1>(Results);
    else
        FeedOrdered(Results);
    FOrdinal += Results.size();
    FRuns += Results.size() / RunSize;
}

void RunEngine::FeedRuns(std::span<const QcResult> Results, std::size_t RunSize, std::span<const LevelTarget> Targets)
{
    Feed(Results, RunSize, OrderWholeRuns(Results, RunSize, Targets), Targets);
    if (!FJudgement.Failures.empty())
        RecycleFailures();
    FJudgement.Verdict = RunVerdict::Accept;
    FJudgement.Failed = {};
}

const RunJudgement& RunEngine::JudgeLastRun(std::span<const QcResult> Results, std::size_t RunSize,
                                            std::span<const LevelTarget> Targets)
{
    const RunOrder order = OrderWholeRuns(Results, RunSize, Targets);
    if (Results.empty())
        throw std::invalid_argument("runs of " + std::to_string(RunSize) + " results: no run to judge");
    const std::span<const QcResult> last = Results.last(RunSize);
    Feed(Results.first(Results.size() - RunSize), RunSize, order, Targets);
    if (FNaming == ParticipantNaming::Named || order == RunOrder::Other) [[unlikely]]
        return Judge(last, Targets);
    FCurrent = last;
    WithMarks(FMarked, [this]<unsigned Marked>() { JudgeCurrent<false, Marked>(); });
    return FJudgement;
}

std::vector<RunJudgement> JudgePublishedSeries(std::span<const std::optional<double>> Values,
                                               const LevelTarget& Target, const RuleSeverities& Severities)
{
    std::vector<RunJudgement> judgements(Values.size());
    RunEngine engine(Severities);
    for (std::size_t i = 0; i < Values.size(); ++i)
        if (Values[i]) {
            const QcResult result{0, *Values[i], i};
            judgements[i] = engine.Judge({&result, 1}, {&Target, 1});
        }
    return judgements;
}
