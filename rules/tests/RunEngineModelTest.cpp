// The run engine against a plain statement of the published rules: every
// sequence built whole as an array, every window of every rule tried, on
// random runs of one to three levels with changing targets.
#include "rules/RunEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// A result as the model sees it: where it lies in A and what it was judged with.
struct Item {
    std::size_t Run;
    QcResult Result;
    LevelTarget Target;
};

bool Beyond(const Item& I, double K, int Sign)
{
    const double m = I.Target.Mean, s = I.Target.Sd, x = I.Result.Value;
    return Sign > 0 ? x > m + K * s : x < m - K * s;
}

bool Side(const Item& I, int Sign)
{
    return Sign > 0 ? I.Result.Value > I.Target.Mean : I.Result.Value < I.Target.Mean;
}

// The judgement on run Current, with the runs from First on as history, read
// straight off the definitions.
RunJudgement Model(const std::vector<std::vector<QcResult>>& Runs, const std::vector<std::vector<LevelTarget>>& Targets,
                   std::size_t First, std::size_t Current, const RuleSeverities& Severities)
{
    std::vector<Item> a; // A
    for (std::size_t run = First; run <= Current; ++run) {
        std::vector<QcResult> w = Runs[run];
        std::stable_sort(w.begin(), w.end(), [](const QcResult& x, const QcResult& y) { return x.Level < y.Level; });
        for (const QcResult& r : w)
            a.push_back({run, r, Targets[run][r.Level]});
    }
    std::vector<std::size_t> wIndex; // W, as positions in A
    std::vector<std::vector<std::size_t>> h; // H(level), as positions in A
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].Run == Current)
            wIndex.push_back(i);
        if (h.size() <= a[i].Result.Level)
            h.resize(a[i].Result.Level + 1);
        h[a[i].Result.Level].push_back(i);
    }
    std::vector<std::size_t> all(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        all[i] = i;

    // Each window of Length of the sequences, ending in the current run.
    auto windows = [&](bool WithA, std::size_t Length, const std::function<void(std::vector<std::size_t>)>& Visit) {
        std::vector<const std::vector<std::size_t>*> sequences;
        for (const auto& level : h)
            sequences.push_back(&level);
        if (WithA)
            sequences.push_back(&all);
        for (const auto* sequence : sequences)
            for (std::size_t end = 0; end < sequence->size(); ++end)
                if (end + 1 >= Length && a[(*sequence)[end]].Run == Current)
                    Visit(std::vector<std::size_t>(sequence->begin() + static_cast<std::ptrdiff_t>(end + 1 - Length),
                                                   sequence->begin() + static_cast<std::ptrdiff_t>(end + 1)));
    };

    RunJudgement judgement;
    for (const QcRule rule : AllQcRules) {
        std::set<std::size_t> taken;
        auto wBeyond = [&](double K, int Sign) {
            std::vector<std::size_t> found;
            for (const std::size_t i : wIndex)
                if (Beyond(a[i], K, Sign))
                    found.push_back(i);
            return found;
        };
        auto sharedW = [&] {
            for (const int sign : {1, -1})
                if (const auto found = wBeyond(2, sign); found.size() >= 2)
                    taken.insert(found.begin(), found.end());
        };
        auto wholly = [&](bool WithA, std::size_t Length, const std::function<bool(const Item&, int)>& Holds) {
            windows(WithA, Length, [&](const std::vector<std::size_t>& window) {
                for (const int sign : {1, -1})
                    if (std::all_of(window.begin(), window.end(), [&](std::size_t i) { return Holds(a[i], sign); }))
                        taken.insert(window.begin(), window.end());
            });
        };
        auto beyond1 = [](const Item& I, int Sign) { return Beyond(I, 1, Sign); };
        switch (rule) {
        case QcRule::Rule12s:
        case QcRule::Rule125s:
        case QcRule::Rule13s:
        case QcRule::Rule135s: {
            const double k = rule == QcRule::Rule12s ? 2 : rule == QcRule::Rule125s ? 2.5 : rule == QcRule::Rule13s ? 3 : 3.5;
            for (const int sign : {1, -1})
                for (const std::size_t i : wBeyond(k, sign))
                    taken.insert(i);
            break;
        }
        case QcRule::Rule22s:
            sharedW();
            windows(false, 2, [&](const std::vector<std::size_t>& window) {
                for (const int sign : {1, -1})
                    if (Beyond(a[window[0]], 2, sign) && Beyond(a[window[1]], 2, sign))
                        taken.insert(window.begin(), window.end());
            });
            break;
        case QcRule::RuleR4s:
            if (!wBeyond(2, 1).empty() && !wBeyond(2, -1).empty())
                for (const int sign : {1, -1})
                    for (const std::size_t i : wBeyond(2, sign))
                        taken.insert(i);
            break;
        case QcRule::Rule2of32s:
            sharedW();
            windows(false, 3, [&](const std::vector<std::size_t>& window) {
                for (const int sign : {1, -1}) {
                    const int count = static_cast<int>(std::count_if(
                        window.begin(), window.end(), [&](std::size_t i) { return Beyond(a[i], 2, sign); }));
                    if (Beyond(a[window[2]], 2, sign) && count >= 2)
                        for (const std::size_t i : window)
                            if (Beyond(a[i], 2, sign))
                                taken.insert(i);
                }
            });
            break;
        case QcRule::Rule31s:
            wholly(true, 3, beyond1);
            break;
        case QcRule::Rule41s:
            wholly(true, 4, beyond1);
            break;
        case QcRule::Rule6x:
        case QcRule::Rule8x:
        case QcRule::Rule9x:
        case QcRule::Rule10x:
        case QcRule::Rule12x: {
            const std::size_t n = rule == QcRule::Rule6x ? 6 : rule == QcRule::Rule8x ? 8 : rule == QcRule::Rule9x ? 9
                                : rule == QcRule::Rule10x                             ? 10 : 12;
            wholly(true, n, Side);
            break;
        }
        case QcRule::Rule7T:
            windows(false, 7, [&](const std::vector<std::size_t>& window) {
                bool rises = true, falls = true;
                for (std::size_t j = 0; j + 1 < window.size(); ++j) {
                    rises = rises && a[window[j]].Result.Value < a[window[j + 1]].Result.Value;
                    falls = falls && a[window[j]].Result.Value > a[window[j + 1]].Result.Value;
                }
                if (rises || falls)
                    taken.insert(window.begin(), window.end());
            });
            break;
        }
        if (taken.empty() || Severities[rule] == Severity::Off)
            continue;
        RuleFailure failure{rule, Severities[rule], {}};
        for (const std::size_t i : taken)
            failure.Participants.push_back(a[i].Result.Id);
        judgement.Failed.Set(rule);
        judgement.Failures.push_back(failure);
    }
    if (!(judgement.Failed & Severities.Rules(Severity::Reject)).Empty())
        judgement.Verdict = RunVerdict::Reject;
    else if (!judgement.Failed.Empty())
        judgement.Verdict = RunVerdict::Warn;
    return judgement;
}

std::string Describe(const RunJudgement& J)
{
    std::string text = std::string(RunVerdictName(J.Verdict)) + " [" + J.Failed.ToString() + "]";
    for (const RuleFailure& f : J.Failures) {
        text += ' ';
        text += RuleName(f.Rule);
        text += ':';
        text += SeverityName(f.RuleSeverity);
        text += '(';
        for (const std::uint64_t id : f.Participants)
            text += std::to_string(id) + " ";
        text += ")";
    }
    return text;
}

// Values a few SD around the target on a grid of half SDs, so that limits are
// hit exactly, sides of the mean run long, and trends tie now and then.
struct RandomCase {
    std::vector<std::vector<QcResult>> runs;
    std::vector<std::vector<LevelTarget>> targets;
    std::vector<bool> restartBefore;
};

RandomCase MakeCase(std::mt19937& Random, int Levels, int RunCount)
{
    RandomCase c;
    std::uniform_int_distribution<int> half(-7, 7);
    std::uniform_int_distribution<int> perLevel(0, 3);
    std::uniform_int_distribution<int> percent(0, 99);
    std::vector<LevelTarget> current;
    for (int level = 0; level < Levels; ++level)
        current.push_back({100.0 * (level + 1), 2.0 + level});
    std::uint64_t id = 1;
    int drift = 0;
    std::vector<int> trendLeft(static_cast<std::size_t>(Levels), 0); // results left in a level's trend
    std::vector<double> trendZ(static_cast<std::size_t>(Levels), 0.0);
    std::vector<double> trendStep(static_cast<std::size_t>(Levels), 0.0);
    for (int run = 0; run < RunCount; ++run) {
        if (percent(Random) < 3) // a new target, as after a recalibration
            current[static_cast<std::size_t>(percent(Random) % Levels)].Mean += 0.5 * (percent(Random) % 5 - 2);
        if (percent(Random) < 10)
            drift = half(Random) / 2; // a stretch on one side of the mean
        std::vector<QcResult> results;
        for (int level = 0; level < Levels; ++level) {
            // Now and then a long run of one level, longer than any window and
            // than the history the engine keeps.
            const int count = percent(Random) < 2 ? 8 + percent(Random) % 12
                              : perLevel(Random) == 0 ? 0 : perLevel(Random) % 2 + 1;
            const auto at = static_cast<std::size_t>(level);
            if (trendLeft[at] == 0 && percent(Random) < 3) { // a trend of 6 to 9, rising or falling
                trendLeft[at] = 6 + percent(Random) % 4;
                trendStep[at] = percent(Random) % 2 ? 0.25 : -0.25;
                trendZ[at] = -4 * trendStep[at];
            }
            for (int i = 0; i < count; ++i) {
                const LevelTarget& t = current[at];
                double z = std::clamp(half(Random) / 2 + drift, -7, 7) * 0.5 + (percent(Random) < 20 ? 0.25 : 0.0);
                if (trendLeft[at] > 0 && count == 1) {
                    --trendLeft[at];
                    z = trendZ[at] += trendStep[at];
                }
                if (percent(Random) < 2) // now and then beyond 3.5 SD
                    z = percent(Random) % 2 ? 3.75 : -3.75;
                const double k = half(Random) % 8 * 0.5;
                // now and then exactly on a limit M + k*s, k in half SDs
                const double value = percent(Random) < 15 ? t.Mean + k * t.Sd : t.Mean + z * t.Sd;
                results.push_back({static_cast<std::uint32_t>(level), value, 0});
            }
        }
        std::shuffle(results.begin(), results.end(), Random);
        for (QcResult& r : results)
            r.Id = id++;
        c.runs.push_back(results);
        c.targets.push_back(current);
        c.restartBefore.push_back(percent(Random) < 1);
    }
    return c;
}

TEST(RunEngineModel, agreesWithThePlainStatementOnRandomRuns)
{
    for (const int levels : {1, 2, 3}) {
        for (unsigned seed = 1; seed <= 6; ++seed) {
            std::mt19937 random(seed * 7919u + static_cast<unsigned>(levels));
            const RandomCase c = MakeCase(random, levels, 300);
            // Every rule on, half of them rejecting, or the published defaults.
            RuleSeverities severities = RuleSeverities::PublishedDefaults(levels);
            if (seed % 2 == 0)
                for (const QcRule rule : AllQcRules)
                    severities.Set(rule, RuleIndex(rule) % 2 ? Severity::Reject : Severity::Warn);
            RunEngine engine(severities);
            RunEngine unnamed(severities, ParticipantNaming::Skipped); // the same verdicts, no participants
            std::size_t first = 0;
            std::size_t failures = 0;
            for (std::size_t run = 0; run < c.runs.size(); ++run) {
                if (c.restartBefore[run]) {
                    engine.RestartHistory();
                    unnamed.RestartHistory();
                    first = run;
                }
                const RunJudgement expected = Model(c.runs, c.targets, first, run, severities);
                const RunJudgement& actual = engine.Judge(c.runs[run], c.targets[run]);
                failures += actual.Failures.size();
                ASSERT_EQ(Describe(actual), Describe(expected)) << "levels " << levels << ", seed " << seed << ", run " << run;
                const RunJudgement& bare = unnamed.Judge(c.runs[run], c.targets[run]);
                ASSERT_EQ(bare.Verdict, expected.Verdict) << "without participants, levels " << levels << ", seed " << seed << ", run " << run;
                ASSERT_EQ(bare.Failed, expected.Failed) << "without participants, levels " << levels << ", seed " << seed << ", run " << run;
                ASSERT_TRUE(bare.Failures.empty());
            }
            EXPECT_GT(failures, 0u);
        }
    }
}

// Each rule alone, so that a run is judged by that rule's own conditions and
// not by those of a weaker one beside it, and then, from the middle of the
// runs on, the next rule alone: the history judged before the change holds
// what the new rule looks back over.
TEST(RunEngineModel, agreesForEachRuleAloneAndAfterAChangeOfRules)
{
    for (std::size_t index = 0; index < AllQcRules.size(); ++index) {
        const QcRule rule = AllQcRules[index];
        const QcRule next = AllQcRules[(index + 1) % AllQcRules.size()];
        std::size_t rejects = 0;
        for (const int levels : {1, 2, 3}) {
            std::mt19937 random(static_cast<unsigned>(index) * 131u + static_cast<unsigned>(levels));
            const RandomCase c = MakeCase(random, levels, 240);
            RuleSeverities severities = RuleSeverities::FromSets({rule}, {});
            RunEngine engine(severities);
            RunEngine unnamed(severities, ParticipantNaming::Skipped);
            std::size_t first = 0;
            for (std::size_t run = 0; run < c.runs.size(); ++run) {
                if (run == c.runs.size() / 2) {
                    severities = RuleSeverities::FromSets({next}, {});
                    engine.ChangeSeverities(severities);
                    unnamed.ChangeSeverities(severities);
                }
                if (c.restartBefore[run]) {
                    engine.RestartHistory();
                    unnamed.RestartHistory();
                    first = run;
                }
                const RunJudgement expected = Model(c.runs, c.targets, first, run, severities);
                const std::string where = std::string(RuleName(severities.Enabled().begin() == severities.Enabled().end()
                                                                   ? rule
                                                                   : *severities.Enabled().begin()))
                                          + ", levels " + std::to_string(levels) + ", run " + std::to_string(run);
                ASSERT_EQ(Describe(engine.Judge(c.runs[run], c.targets[run])), Describe(expected)) << where;
                const RunJudgement& bare = unnamed.Judge(c.runs[run], c.targets[run]);
                ASSERT_EQ(bare.Verdict, expected.Verdict) << "without participants, " << where;
                ASSERT_EQ(bare.Failed, expected.Failed) << "without participants, " << where;
                rejects += expected.Verdict == RunVerdict::Reject;
            }
        }
        EXPECT_GT(rejects, 0u) << RuleName(rule) << " then " << RuleName(next);
    }
}

// Random rule sets, each judged by the routine the engine picks for the
// marks its rules read (with the flags of the 2.5 and 3.5 SD limits or not,
// the windows of 3 or not, the trends or not), and from the middle of the
// runs on another set with another routine: each agrees with the plain
// statement, as the general routine (every rule on) does above.
TEST(RunEngineModel, agreesForRandomRuleSetsWhicheverRoutineJudgesThem)
{
    std::mt19937 random(2027);
    std::uniform_int_distribution<int> percent(0, 99);
    auto randomSet = [&] {
        QcRuleSet reject, warn;
        for (const QcRule rule : AllQcRules)
            if (const int p = percent(random); p < 30)
                reject.Set(rule, true);
            else if (p < 45)
                warn.Set(rule, true);
        if (reject.Empty())
            reject.Set(QcRule::Rule13s, true);
        return RuleSeverities::FromSets(reject, warn);
    };
    for (int trial = 0; trial < 24; ++trial) {
        const int levels = 1 + trial % 3;
        const RandomCase c = MakeCase(random, levels, 160);
        RuleSeverities severities = randomSet();
        RunEngine engine(severities);
        RunEngine unnamed(severities, ParticipantNaming::Skipped);
        std::size_t first = 0;
        for (std::size_t run = 0; run < c.runs.size(); ++run) {
            if (run == c.runs.size() / 2) {
                severities = randomSet();
                engine.ChangeSeverities(severities);
                unnamed.ChangeSeverities(severities);
            }
            if (c.restartBefore[run]) {
                engine.RestartHistory();
                unnamed.RestartHistory();
                first = run;
            }
            const RunJudgement expected = Model(c.runs, c.targets, first, run, severities);
            const std::string where = "trial " + std::to_string(trial) + ", rules " + severities.Enabled().ToString()
                                      + ", run " + std::to_string(run);
            ASSERT_EQ(Describe(engine.Judge(c.runs[run], c.targets[run])), Describe(expected)) << where;
            const RunJudgement& bare = unnamed.Judge(c.runs[run], c.targets[run]);
            ASSERT_EQ(bare.Verdict, expected.Verdict) << "without participants, " << where;
            ASSERT_EQ(bare.Failed, expected.Failed) << "without participants, " << where;
        }
    }
}

// Runs of one size with fixed targets, judged in batches of 1 to 12 runs by
// JudgeRuns: each verdict is the model's, and the judgement returned is the
// last run's, with and without the naming of participants, for batches whose
// runs are in W's order and for batches with a run that is not.
TEST(RunEngineModel, judgesBatchesOfRunsAsTheModelDoes)
{
    std::size_t rejects = 0;
    for (const int levels : {1, 2, 3})
        for (const int perLevel : {1, 2}) {
            std::mt19937 random(static_cast<unsigned>(levels * 10 + perLevel));
            std::uniform_int_distribution<int> half(-7, 7), percent(0, 99), batchRuns(1, 12);
            const std::vector<LevelTarget> fixed{{100, 2}, {200, 3}, {300, 4}};
            const auto runSize = static_cast<std::size_t>(levels * perLevel);
            std::vector<std::vector<QcResult>> runs;
            std::uint64_t id = 1;
            for (int run = 0; run < 400; ++run) {
                std::vector<QcResult> results;
                for (int level = 0; level < levels; ++level)
                    for (int r = 0; r < perLevel; ++r) {
                        const LevelTarget& t = fixed[static_cast<std::size_t>(level)];
                        results.push_back({static_cast<std::uint32_t>(level), t.Mean + half(random) * 0.5 * t.Sd, id++});
                    }
                if (percent(random) < 10)
                    std::shuffle(results.begin(), results.end(), random);
                runs.push_back(results);
            }
            const std::vector<std::vector<LevelTarget>> targets(runs.size(), fixed);
            RuleSeverities severities = RuleSeverities::PublishedDefaults(levels);
            severities.Set(QcRule::Rule12s, Severity::Warn);
            severities.Set(QcRule::Rule7T, Severity::Warn);
            for (const ParticipantNaming naming : {ParticipantNaming::Named, ParticipantNaming::Skipped}) {
                RunEngine engine(severities, naming);
                for (std::size_t first = 0; first < runs.size();) {
                    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(batchRuns(random)), runs.size() - first);
                    std::vector<QcResult> batch;
                    for (std::size_t run = first; run < first + count; ++run)
                        batch.insert(batch.end(), runs[run].begin(), runs[run].end());
                    std::vector<RunVerdict> verdicts(count);
                    const RunJudgement& last = engine.JudgeRuns(batch, runSize, fixed, verdicts);
                    const std::string where = "levels " + std::to_string(levels) + " x " + std::to_string(perLevel) + ", "
                                              + (naming == ParticipantNaming::Named ? "named" : "skipped");
                    for (std::size_t i = 0; i < count; ++i) {
                        const RunJudgement expected = Model(runs, targets, 0, first + i, severities);
                        ASSERT_EQ(verdicts[i], expected.Verdict) << where << ", run " << first + i;
                        rejects += expected.Verdict == RunVerdict::Reject;
                        if (i + 1 == count && naming == ParticipantNaming::Named) {
                            ASSERT_EQ(Describe(last), Describe(expected)) << where << ", run " << first + i;
                        } else if (i + 1 == count) {
                            ASSERT_EQ(last.Failed, expected.Failed) << where << ", run " << first + i;
                        }
                    }
                    first += count;
                }
                EXPECT_EQ(engine.Runs(), runs.size());
            }
        }
    EXPECT_GT(rejects, 100u);
}

// FeedRuns and JudgeLastRun: batches of 1 to 12 runs whose first runs are
// only fed to the history, the one after them judged by JudgeLastRun or
// JudgeRuns, the rest by JudgeRuns; each judged run's verdict is the model's,
// which judged every run before it, for runs in W's order, in turn (one
// result per level) and neither, with and without the naming of participants.
TEST(RunEngineModel, runsFedToTheHistoryCountAsJudgedOnes)
{
    std::size_t rejects = 0;
    for (const int levels : {1, 2, 3})
        for (const int perLevel : {1, 2}) {
            std::mt19937 random(static_cast<unsigned>(levels * 10 + perLevel + 100));
            std::uniform_int_distribution<int> half(-7, 7), percent(0, 99), batchRuns(1, 12);
            const std::vector<LevelTarget> fixed{{100, 2}, {200, 3}, {300, 4}};
            const auto runSize = static_cast<std::size_t>(levels * perLevel);
            std::vector<std::vector<QcResult>> runs;
            std::uint64_t id = 1;
            for (int run = 0; run < 400; ++run) {
                std::vector<QcResult> results;
                for (int level = 0; level < levels; ++level)
                    for (int r = 0; r < perLevel; ++r) {
                        const LevelTarget& t = fixed[static_cast<std::size_t>(level)];
                        results.push_back({static_cast<std::uint32_t>(level), t.Mean + half(random) * 0.5 * t.Sd, id++});
                    }
                if (percent(random) < 5)
                    std::shuffle(results.begin(), results.end(), random);
                runs.push_back(results);
            }
            const std::vector<std::vector<LevelTarget>> targets(runs.size(), fixed);
            RuleSeverities severities = RuleSeverities::PublishedDefaults(levels);
            severities.Set(QcRule::Rule12s, Severity::Warn);
            severities.Set(QcRule::Rule7T, Severity::Warn);
            for (const ParticipantNaming naming : {ParticipantNaming::Named, ParticipantNaming::Skipped}) {
                RunEngine engine(severities, naming);
                for (std::size_t first = 0; first < runs.size();) {
                    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(batchRuns(random)), runs.size() - first);
                    const std::size_t fed = std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
                    const bool viaLastRun = percent(random) < 50;
                    const std::string where = "levels " + std::to_string(levels) + " x " + std::to_string(perLevel) + ", "
                                              + (naming == ParticipantNaming::Named ? "named" : "skipped")
                                              + (viaLastRun ? ", JudgeLastRun" : ", FeedRuns");
                    // viaLastRun: the fed runs and the one after them by JudgeLastRun, the rest by JudgeRuns.
                    const std::size_t split = first + fed + (viaLastRun ? 1 : 0);
                    std::vector<QcResult> feed, batch;
                    for (std::size_t run = first; run < first + count; ++run)
                        (run < split ? feed : batch).insert((run < split ? feed : batch).end(), runs[run].begin(), runs[run].end());
                    if (viaLastRun) {
                        const RunJudgement& judged = engine.JudgeLastRun(feed, runSize, fixed);
                        const RunJudgement expected = Model(runs, targets, 0, split - 1, severities);
                        ASSERT_EQ(judged.Verdict, expected.Verdict) << where << ", run " << split - 1;
                        ASSERT_EQ(judged.Failed, expected.Failed) << where << ", run " << split - 1;
                        if (naming == ParticipantNaming::Named) {
                            ASSERT_EQ(Describe(judged), Describe(expected)) << where << ", run " << split - 1;
                        }
                        rejects += expected.Verdict == RunVerdict::Reject;
                        if (batch.empty()) {
                            first += count;
                            continue;
                        }
                    } else
                        engine.FeedRuns(feed, runSize, fixed);
                    std::vector<RunVerdict> verdicts(first + count - split);
                    const RunJudgement& last = engine.JudgeRuns(batch, runSize, fixed, verdicts);
                    for (std::size_t i = 0; i < verdicts.size(); ++i) {
                        const RunJudgement expected = Model(runs, targets, 0, split + i, severities);
                        ASSERT_EQ(verdicts[i], expected.Verdict) << where << ", run " << split + i;
                        rejects += expected.Verdict == RunVerdict::Reject;
                        if (i + 1 == verdicts.size() && naming == ParticipantNaming::Named) {
                            ASSERT_EQ(Describe(last), Describe(expected)) << where << ", run " << split + i;
                        }
                    }
                    first += count;
                }
                EXPECT_EQ(engine.Runs(), runs.size());
            }
        }
    EXPECT_GT(rejects, 100u);
}

// Each rule fails somewhere in the random runs, so that the agreement above
// covers all of them.
TEST(RunEngineModel, randomRunsExerciseEveryRule)
{
    QcRuleSet seen;
    for (const int levels : {1, 2, 3}) {
        std::mt19937 random(99u + static_cast<unsigned>(levels));
        const RandomCase c = MakeCase(random, levels, 2000);
        RunEngine engine(RuleSeverities::FromSets({}, QcRuleSet::All()));
        for (std::size_t run = 0; run < c.runs.size(); ++run)
            seen |= engine.Judge(c.runs[run], c.targets[run]).Failed;
    }
    EXPECT_EQ(seen, QcRuleSet::All()) << seen.ToString();
}

} // namespace
