// The Westgard rules as published, on runs across control levels: a streaming
// engine that judges one run at a time, oldest first, with the runs before it
// as history. No Qt, no data layer.
//
// Limits. Beyond +k: x > M + k*s, where M + k*s is computed once in double;
// beyond -k: x < M - k*s; a value on a limit is within it. Above the mean:
// x > M; below: x < M. Each result is compared with the target of its own run,
// once: a later change of target leaves the history as it was judged.
//
// Sequences. W: the current run's results, by level, then record order.
// H(level): one level's results in run order (within a run, record order).
// A: all results, run order, then level, then record order.
// A window is k consecutive elements of some H(level) or of A whose last
// element is in the current run. A rule fails for the run when:
//   1-2s, 1-2.5s, 1-3s, 1-3.5s  a result of W is beyond +-2, +-2.5, +-3, +-3.5
//   2-2s        two results of W lie beyond the same 2 limit, or a window of 2
//               of some H(level) lies beyond the same 2 limit
//   R-4s        W holds a result beyond +2 and another beyond -2 (this run only)
//   2of3-2s     as 2-2s within W, or a window of 3 of some H(level) whose last
//               element and at least one other lie beyond the same 2 limit
//   3-1s, 4-1s  a window of 3, 4 of some H(level) or of A lies wholly beyond +1,
//               or wholly beyond -1
//   6x 8x 9x 10x 12x  a window of n of some H(level) or of A lies wholly above,
//               or wholly below, the mean
//   7T          a window of 7 of some H(level) strictly rises or strictly falls
// (A NaN value is beyond no limit, on neither side of the mean, and breaks a trend.)
//
// Participants. For each failed rule: the results beyond the limit for the
// single rules (1-2s, 1-2.5s, 1-3s, 1-3.5s) and R-4s; for 2-2s and 2of3-2s, within W the results beyond a 2 limit
// that two of them share, and in a window those beyond its 2 limit; for the
// other rules every element of each window that fails.
//
// Verdict: reject when a reject rule failed, warn when only warning rules did,
// accept otherwise.
#pragma once

#include "rules/QcRun.h"
#include "rules/RuleVocabulary.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// Judges runs oldest first with the published rules. It holds O(1) state per
// level (the last 11 results of each level, and running counts), so it can
// judge an endless feed. Levels are ranks 0, 1, 2, ... (see OrderLevels): the
// engine keeps state for every rank up to the highest it has seen. Once it has
// seen its levels, its largest run and its most failures in one run, a run
// allocates nothing.
// Whether a judgement names the results that took part in each failure. A
// caller that shows only the verdict and the failed rules skips the naming,
// which looks back over the kept history for every failed rule (an engine
// that skips it keeps no history of results, only the running counts).
enum class ParticipantNaming { Named, Skipped };

class RunEngine {
public:
    explicit RunEngine(const RuleSeverities& Severities, ParticipantNaming Naming = ParticipantNaming::Named);

    // Judges the next run: its results in record order, any levels, with
    // Targets[r.Level] the target of each result r. Throws std::invalid_argument,
    // leaving the engine as it was, for a level without a target
    // (r.Level >= Targets.size()) or a target with an SD that is not > 0 or a
    // mean or SD that is not finite. An empty run is accepted and changes nothing.
    // With ParticipantNaming::Skipped the judgement's Failures stay empty (its
    // Verdict and Failed are the same). The judgement stays valid until the
    // next call of Judge.
    const RunJudgement& Judge(std::span<const QcResult> Run, std::span<const LevelTarget> Targets);

    // Judges Verdicts.size() runs of RunSize results each, Results holding
    // them one after the other, oldest first, as Judge would one at a time
    // with the same Targets, and writes each run's verdict to Verdicts; the
    // judgement returned is the last run's. For a feed of many small runs (a
    // simulation): the checks and the work Judge does for each call are done
    // once. Throws std::invalid_argument before judging any run, leaving the
    // engine as it was, when Judge would for one of the runs, or when RunSize
    // is 0 or Results does not hold Verdicts.size() runs.
    const RunJudgement& JudgeRuns(std::span<const QcResult> Results, std::size_t RunSize,
                                  std::span<const LevelTarget> Targets, std::span<RunVerdict> Verdicts);

    // Takes Results.size() / RunSize runs of RunSize results each into the
    // history, as JudgeRuns would, without judging them: the runs before the
    // one a simulation asks about. Throws std::invalid_argument before taking
    // any run, leaving the engine as it was, when Judge would for one of the
    // runs, or when RunSize is 0 or Results is not whole runs. The last
    // judgement becomes an accept with nothing failed.
    void FeedRuns(std::span<const QcResult> Results, std::size_t RunSize, std::span<const LevelTarget> Targets);

    // The trial of a simulation: the runs of Results but the last fed to the
    // history, as FeedRuns would, and the last judged, as Judge would, with
    // every run checked once. Throws as FeedRuns does, leaving the engine as
    // it was, and when Results holds no run.
    const RunJudgement& JudgeLastRun(std::span<const QcResult> Results, std::size_t RunSize,
                                     std::span<const LevelTarget> Targets);

    // Forgets every earlier run (a new control lot, a recalibration): the
    // rules that look back start afresh.
    void RestartHistory();

    // Judges the runs from the next one on with Severities; the history stays
    // (a lab's new rule set from a time on).
    void ChangeSeverities(const RuleSeverities& Severities);

    const RuleSeverities& Severities() const { return FSeverities; }
    // Runs judged since construction (empty runs not counted).
    std::uint64_t Runs() const { return FRuns; }

private:
    // Where a result lies against its target, one bit each.
    enum Flag : std::uint16_t {
        Above1 = 1, Below1 = 2, AboveMean = 4, BelowMean = 8, Above2 = 16, Below2 = 32, Above25 = 64, Below25 = 128,
        Above3 = 256, Below3 = 512, Above35 = 1024, Below35 = 2048,
        AllFlags = 4095
    };
    // Beside the flags, where a result lies against the level's latest value.
    static constexpr std::uint16_t Rises = 4096, Falls = 8192;

    // Two doubles that the compiler handles as one vector (one SSE2 or NEON
    // register), with their comparison's lanes of all ones or zeros.
    using Pair = double __attribute__((vector_size(16)));
    using PairBits = std::int64_t __attribute__((vector_size(16)));
    // Four 32-bit lanes in one such register: four streaks advanced at once.
    using Lanes = std::uint32_t __attribute__((vector_size(16)));

    // A value as the comparisons take it: {X, -X}, so that one vector
    // comparison with {L, -U} tells whether X > L and whether X < U
    // (negation is exact, and a NaN is greater and less than nothing).
    static Pair Both(double X) { return Pair{X, -X}; }

    // The limits of a target the running state looks at, as Limits::Beyond takes them.
    static constexpr std::size_t Limit1 = 0, LimitMean = 1, Limit2 = 2;

    // The limits of one target, each M + k*s or M - k*s computed once: the
    // flags of a result are then six vector comparisons.
    class Limits {
    public:
        // Those of mean 0 and SD 1, a valid target, so that the limits a
        // level starts with are right for whatever target matches them.
        Limits() : Limits(LevelTarget{0, 1}) {}
        explicit Limits(const LevelTarget& Target);
        // Whether these are the limits of Target, bit for bit.
        bool Of(const LevelTarget& Target) const;
        // The flags of the value X (as Both(X)), with Rises and Falls against
        // Last (as Both), which is NaN when there is none; without Odd, those
        // of the 2.5 and 3.5 SD limits stay clear.
        template <bool Odd = true>
        std::uint16_t Flags(Pair X, Pair Last) const;
        // Whether X (as Both) lies beyond the limit above and the limit
        // below of FLimit[J]: as 32-bit lanes, {above, above, below, below}.
        Lanes Beyond(Pair X, std::size_t J) const { return std::bit_cast<Lanes>(X > FLimit[J]); }

    private:
        std::uint64_t FMeanBits = 0, FSdBits = 0; // of the target
        // Flag bits 2j and 2j + 1 are Both(X) > FLimit[j]: the limit above,
        // and the limit below negated.
        std::array<Pair, 6> FLimit{};
    };

    // A judged result as the look-back rules see it.
    struct Element {
        std::uint64_t Ordinal; // position in A since construction
        std::uint64_t Id;
        double Value;
        std::uint16_t Flags;
    };

    // The latest elements of one sequence before the current run, oldest first.
    class History {
    public:
        static constexpr std::size_t Depth = 11; // the longest window (12x) less its last element
        void Push(const Element& Item)
        {
            FItems[FNext] = Item;
            FNext = (FNext + 1) % Capacity;
            FSize = FSize < Depth ? FSize + 1 : Depth;
        }
        std::size_t Size() const { return FSize; }
        // Item I, 0 for the oldest kept.
        const Element& operator[](std::size_t I) const { return FItems[(FNext + Capacity - FSize + I) % Capacity]; }
        void Clear() { FSize = 0; }

    private:
        static constexpr std::size_t Capacity = 16;
        std::array<Element, Capacity> FItems{};
        std::size_t FNext = 0;
        std::size_t FSize = 0;
    };

    // The streaks of one sequence that end at its latest element, each as a
    // 32-bit lane whose lowest n bits are set for a streak of n (all 32 for
    // 32 or more): four lanes advance by a shift and an OR, break by an AND,
    // and the longest streak of a run is the OR of its lanes. As the rules
    // read them (Marks), a streak is a 16-bit lane: its lowest 16 bits.
    static constexpr Lanes LaneOnes{1, 1, 1, 1};

    // What the running state keeps of H(level), as vector lanes: each
    // element advances it without a branch, a table or a move out of the
    // vector registers.
    struct Streaks {
        Pair Last = Both(std::numeric_limits<double>::quiet_NaN()); // the latest element's value, NaN when none
        Lanes Sides{}; // streaks beyond +1, beyond -1, above the mean, below the mean
        // Streaks strictly rising, strictly falling (the latest element a
        // trend of its own), and in lanes 2 and 3 the elements of H(level).
        Lanes Trend{};
        // Whether the latest element lies beyond +2 and beyond -2 (lanes 0
        // and 1 all ones or zero), and the one before it (lanes 2 and 3);
        // zero where there is none.
        Lanes Before{};
    };
    struct LevelState : Streaks {
        Limits Bounds; // of the target the latest result of the level was judged with
    };

    // What a pass over W found, as the rules read it.
    struct Marks {
        // Four words of flags, 16 bits each from bit 0 up (one word for the
        // pass to keep, one AND to meet): Seen, the flags of some result of W;
        // Shared, of two results of W; Window2, of both elements of a window
        // of 2 of some H(level); Window3, of the last and another element of a
        // window of 3 of some H(level) (the two windows' 2 SD flags only: no
        // rule reads their others).
        std::uint64_t Flags = 0;
        std::uint64_t Sides = 0;      // the OR of the side streaks of the elements of W, in H(level) and in A
        std::uint32_t Trend = 0;      // the OR of their trends in H(level)

        static constexpr int SeenPart = 0, SharedPart = 1, Window2Part = 2, Window3Part = 3;
        std::uint32_t Part(int Which) const { return static_cast<std::uint32_t>(Flags >> (16 * Which)) & 0xFFFFu; }
        void AddToPart(int Which, std::uint32_t Bits) { Flags |= std::uint64_t{Bits & 0xFFFFu} << (16 * Which); }

        // Whether these marks share a bit with Other.
        bool Meet(const Marks& Other) const
        {
            return ((Flags & Other.Flags) | (Sides & Other.Sides) | (Trend & Other.Trend)) != 0;
        }
    };
    // The rules that fail for a run with Found.
    static QcRuleSet FailedRules(const Marks& Found);
    // The marks one of which a run must have for some rule of Rules to fail
    // (each rule's weakest condition): most runs have none, and their
    // judgement needs no FailedRules.
    static Marks Needed(QcRuleSet Rules);

    void Order(std::span<const QcResult> Run, std::span<const LevelTarget> Targets);
    // How the results of each run of a batch lie: levels 0, 1, 2, ... one
    // result each; levels ascending (W's order); otherwise.
    enum class RunOrder { InTurn, Ascending, Other };
    // Order's checks for a batch of runs (see JudgeRuns), and how its runs lie.
    RunOrder OrderRuns(std::span<const QcResult> Results, std::size_t RunSize, std::size_t Runs,
                       std::span<const LevelTarget> Targets);
    // FeedRuns' checks, and how its runs lie.
    RunOrder OrderWholeRuns(std::span<const QcResult> Results, std::size_t RunSize, std::span<const LevelTarget> Targets);
    // FeedRuns of checked runs that lie as Order says (Judge's way for the
    // naming of participants and for runs not in W's order).
    void Feed(std::span<const QcResult> Results, std::size_t RunSize, RunOrder Order, std::span<const LevelTarget> Targets);
    // The running state advanced past Results, in W's order, without marks.
    void FeedOrdered(std::span<const QcResult> Results);
    // The same for runs in turn of Levels results (RunOrder::InTurn).
    template <std::size_t Levels>
    void FeedInTurn(std::span<const QcResult> Results);
    // JudgeOrdered's updates of the running state alone, for one element of
    // a level with Bounds, and of A with its streaks All.
    static void Advance(const Limits& Bounds, Streaks& Level, double Value, Lanes& All);
    // The marks a judging routine leaves out when no rule in force reads
    // them, one bit each: the flags of the 2.5 and 3.5 SD limits, the windows
    // of 3 (2of3-2s), the trends (7T). The running state is kept whole all
    // the same, for the rules of a later ChangeSeverities.
    static constexpr unsigned MarkOddLimits = 1, MarkWindow3 = 2, MarkTrend = 4, MarkAll = 7;
    // The marks the rules of Rules read.
    static unsigned MarksReadBy(QcRuleSet Rules);
    // Visit.template operator()<M>() with the constant M equal to Marked:
    // the judging routine for the marks the rules in force read.
    template <class Visit>
    static void WithMarks(unsigned Marked, Visit&& V);
    // Judges FCurrent, a run in W's order whose levels have their limits, and
    // moves on past it; Named as FNaming is, with the marks of Marked.
    template <bool Named, unsigned Marked>
    void JudgeCurrent();
    // What Order does for a run with a level or a target it has not seen:
    // checks every target, adds the levels, and sets their limits.
    void Prepare(std::span<const QcResult> Run, std::span<const LevelTarget> Targets);
    void SortIntoW(std::span<const QcResult> Run);
    // Keeps the flags of each result in FFlags when Named (only the naming
    // reads them); the marks of Marked alone.
    template <bool Named, unsigned Marked>
    Marks JudgeOrdered();
    // Reject when a reject rule of Failed failed, warn when only warning rules did.
    RunVerdict VerdictOf(QcRuleSet Failed) const;
    // The verdict and the failures of a run whose marks meet FNeeded.
    void Conclude(const Marks& Found);
    void Explain(QcRuleSet Failed);
    // Keeps the current run's elements for the naming of participants.
    void Remember();
    void RecycleFailures();

    // The sequence of one level as the window rules see it in FSequence: the
    // kept history, then the current run's elements of that level.
    void Sequence(const History& Kept, std::size_t Begin, std::size_t End);
    // The same for A: its latest elements before the run are the latest of
    // all levels' kept ones (each is among the latest of its own level).
    void SequenceOfAll();

    RuleSeverities FSeverities;
    ParticipantNaming FNaming;
    QcRuleSet FEnabled;
    QcRuleSet FRejecting;
    Marks FNeeded; // Needed(FEnabled)
    unsigned FMarked; // MarksReadBy(FEnabled)
    std::vector<LevelState> FLevels;
    std::vector<History> FKept; // by level, apart from FLevels: only the naming of participants reads them
    Lanes FAll{};                 // side streaks of A, as Streaks::Sides
    std::uint64_t FOrdinal = 0;   // ordinal of the current run's first element
    std::uint64_t FRuns = 0;
    RunJudgement FJudgement;

    // Reused for each run, so that a run needs no allocation.
    std::span<const QcResult> FCurrent; // the current run in the order of W: the run itself or FW
    std::vector<QcResult> FW;           // the current run sorted into W's order, when it was not
    std::vector<std::uint16_t> FFlags;  // flags of FCurrent's results, then those of longer runs before
    std::vector<std::uint32_t> FSorted; // positions in the run, sorted into W's order
    std::vector<Element> FSequence;     // see Sequence
    std::vector<std::pair<std::uint64_t, std::uint64_t>> FTaken; // ordinal and id of each participant
    std::vector<std::vector<std::uint64_t>> FSpareLists; // participant lists kept from earlier judgements
};

// The published rules on one level where each value is its own run, as the
// series form of a tool judges it: one judgement per value, whose participants
// are indices into Values. An empty value is no result: its judgement is an
// accept with nothing failed, and it is no history for the values after it.
std::vector<RunJudgement> JudgePublishedSeries(std::span<const std::optional<double>> Values,
                                               const LevelTarget& Target, const RuleSeverities& Severities);
