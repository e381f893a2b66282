// What a run looks back over, on both engines: the runs before it, less
// those decided reject and those up to a reject after which QC restarts;
// what is stored is always the engine's judgement over that look-back, after
// every run entered, decision, rule set and target; an accept lapses when its
// run becomes a reject.
#include "StoreFixture.h"

#include "rules/RunEngine.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>

namespace {

// Run I's time: one an hour from 2026-01-01 00:00.
std::string HourTime(int I)
{
    char text[32];
    std::snprintf(text, sizeof text, "2026-01-%02d %02d:00:00", 1 + I / 24, I % 24);
    return text;
}

std::string RunName(int I) { return "R" + std::to_string(I + 1); }

// How the lab decided a run.
enum class Decided { None, Reject, RejectRestart, Accept };

// One run as the plain restatement sees it.
struct PlainRun {
    std::string Time;
    std::vector<QcEnteredResult> Results;
    Decided Decision = Decided::None;
};

// A plain restatement of the look-back, over a plain vector: for each run in
// time order, a fresh engine is given the runs before it that are not decided
// reject and come after the latest reject that restarts QC, then the run.
std::vector<RunJudgement> PlainJudgements(std::vector<PlainRun> Runs, const std::vector<std::string>& Levels, const std::vector<LevelTarget>& Targets,
                                          const std::function<RuleSeverities(const std::string&)>& RulesAt)
{
    std::vector<std::size_t> order(Runs.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t A, std::size_t B) { return Runs[A].Time < Runs[B].Time; });
    const auto resultsOf = [&](const PlainRun& Run) {
        std::vector<QcResult> results;
        for (const QcEnteredResult& result : Run.Results)
            results.push_back({static_cast<std::uint32_t>(std::find(Levels.begin(), Levels.end(), result.Level) - Levels.begin()), result.Value, 0});
        return results;
    };
    std::vector<RunJudgement> judgements(Runs.size());
    for (std::size_t place = 0; place < order.size(); ++place) {
        std::vector<std::size_t> history;
        for (std::size_t before = 0; before < place; ++before) {
            const Decided decision = Runs[order[before]].Decision;
            if (decision == Decided::RejectRestart)
                history.clear();
            else if (decision != Decided::Reject)
                history.push_back(order[before]);
        }
        RunEngine engine(RulesAt(Runs[order[place]].Time), ParticipantNaming::Skipped);
        for (const std::size_t earlier : history)
            engine.Judge(resultsOf(Runs[earlier]), Targets);
        judgements[order[place]] = engine.Judge(resultsOf(Runs[order[place]]), Targets);
    }
    return judgements;
}

char VerdictLetter(RunVerdict Verdict) { return RunVerdictName(Verdict)[0]; }

class LookBackTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        if (IsSkipped())
            return;
        SetTargets("Glucose", "L1", {{"1", 0, 1}});
    }

    void Decide(const std::string& Run, Decided How)
    {
        QcDecision decision;
        decision.Analyte = "Glucose";
        decision.Run = Run;
        decision.Kind = How == Decided::Accept ? DispositionKind::Accept : DispositionKind::Reject;
        decision.Reason = "as the case has it";
        decision.Action = How == Decided::Accept ? "" : "Recalibrated";
        decision.Restart = How == Decided::RejectRestart;
        decision.Supersede = true;
        FStore->Decide(decision);
    }

    // One letter per run of the stored verdicts, in run order.
    std::string Letters()
    {
        QcRunQuery query;
        query.Analyte = "Glucose";
        std::string letters;
        for (const QcRunRecord& run : FStore->Runs(query))
            letters += VerdictLetter(run.Verdict);
        return letters;
    }
};

// A series of one level in z scores, judged by one rule alone, with the
// lab's decisions: '-' none, 'R' reject, 'S' reject after which QC restarts.
struct LookBackCase {
    QcRule Rule;
    std::string Values;
    std::string Decisions;
    std::string Verdicts; // a, w, r per run, as stored after the decisions
};

std::string Repeated(const std::string& Value, int Times)
{
    std::string text;
    for (int i = 0; i < Times; ++i)
        text += (text.empty() ? "" : " ") + Value;
    return text;
}

// For a rule over N runs on one side of the mean: N + 1 runs there. The
// undecided reject stays in the look-back; a reject leaves only itself out
// (the N - 1 runs before it still count); a restart leaves all out; rejects of
// every run leave them all out.
std::vector<LookBackCase> SideCases(QcRule Rule, int N, const std::string& Value)
{
    const std::string values = Repeated(Value, N + 1);
    const std::string before(static_cast<std::size_t>(N - 1), '-');
    const std::string accepted(static_cast<std::size_t>(N - 1), 'a');
    return {
        {Rule, values, before + "--", accepted + "rr"},
        {Rule, values, before + "R-", accepted + "rr"},
        {Rule, values, before + "S-", accepted + "ra"},
        {Rule, values, std::string(static_cast<std::size_t>(N), 'R') + "-", accepted + "aa"},
    };
}

std::vector<LookBackCase> Cases()
{
    std::vector<LookBackCase> cases{
        // 2-2s: a second result beyond +2.
        {QcRule::Rule22s, "2.5 2.5 2.5", "---", "arr"},
        {QcRule::Rule22s, "2.5 2.5 2.5", "-R-", "arr"},
        {QcRule::Rule22s, "2.5 2.5 2.5", "-S-", "ara"},
        {QcRule::Rule22s, "2.5 2.5 2.5", "RR-", "aaa"},
        {QcRule::Rule22s, "2.5 2.5 0 2.5 2.5", "-S---", "araar"},
        // 2of3-2s: the window of three over the rejected run, or past it.
        {QcRule::Rule2of32s, "2.5 0 2.5 0 2.5", "-----", "aarar"},
        {QcRule::Rule2of32s, "2.5 0 2.5 0 2.5", "--R--", "aaraa"},
        {QcRule::Rule2of32s, "2.5 0 2.5 0 2.5", "--S--", "aaraa"},
        // 7T: a trend of seven rising results.
        {QcRule::Rule7T, "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8", "--------", "aaaaaarr"},
        {QcRule::Rule7T, "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8", "------R-", "aaaaaarr"},
        {QcRule::Rule7T, "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8", "------S-", "aaaaaara"},
        {QcRule::Rule7T, "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9", "------S--", "aaaaaaraa"},
    };
    for (const auto& [rule, n, value] : {std::tuple{QcRule::Rule31s, 3, "1.5"}, std::tuple{QcRule::Rule41s, 4, "1.5"},
                                         std::tuple{QcRule::Rule6x, 6, "0.5"}, std::tuple{QcRule::Rule8x, 8, "0.5"},
                                         std::tuple{QcRule::Rule9x, 9, "-0.5"}, std::tuple{QcRule::Rule10x, 10, "0.5"},
                                         std::tuple{QcRule::Rule12x, 12, "-0.5"}})
        for (const LookBackCase& one : SideCases(rule, n, value))
            cases.push_back(one);
    return cases;
}

TEST_P(LookBackTest, runsAfterARejectedShiftAreJudgedOverWhatTheyLookBackOverForEachRuleThatLooksBack)
{
    int analyte = 0;
    for (const LookBackCase& one : Cases()) {
        // Each case an analyte of its own, judged by its rule alone from the beginning.
        const std::string name = "A" + std::to_string(++analyte);
        SetTargets(name, "L1", {{"1", 0, 1}});
        FStore->SetRuleSet(name, RuleSeverities::FromSets(QcRuleSet{one.Rule}, {}), "the rule of the case", "2000-01-01");
        std::istringstream values(one.Values);
        double z = 0;
        QcImportBatch batch;
        batch.Analyte = name;
        batch.Lot = "L1";
        for (int i = 0; values >> z; ++i)
            batch.Runs.push_back({name, "", "L1", RunName(i), HourTime(i), {{"1", z}}});
        FStore->Import(batch);
        for (std::size_t i = 0; i < one.Decisions.size(); ++i) {
            QcDecision decision;
            decision.Analyte = name;
            decision.Run = RunName(static_cast<int>(i));
            decision.Kind = DispositionKind::Reject;
            decision.Reason = "shift";
            decision.Action = "Recalibrated";
            decision.Restart = one.Decisions[i] == 'S';
            if (one.Decisions[i] != '-')
                FStore->Decide(decision);
        }
        QcRunQuery query;
        query.Analyte = name;
        std::string letters;
        for (const QcRunRecord& run : FStore->Runs(query))
            letters += VerdictLetter(run.Verdict);
        EXPECT_EQ(letters, one.Verdicts) << RuleName(one.Rule) << " over " << one.Values << " decided " << one.Decisions;
    }
}

TEST_P(LookBackTest, aSupersededRejectPutsItsRunBackIntoTheLookBack)
{
    for (int i = 0; i < 3; ++i)
        Post(RunName(i), HourTime(i), {{"1", 2.5}});
    FStore->SetRuleSet("Glucose", RuleSeverities::FromSets(QcRuleSet{QcRule::Rule22s}, {}), "", "2000-01-01");
    EXPECT_EQ(Letters(), "arr");
    Decide("R2", Decided::RejectRestart);
    EXPECT_EQ(Letters(), "ara");
    Decide("R2", Decided::Reject);
    EXPECT_EQ(Letters(), "arr") << "without the restart the first run is looked back over again";
    Decide("R1", Decided::Reject);
    EXPECT_EQ(Letters(), "aaa");
    EXPECT_TRUE(FStore->Run("Glucose", "R3").Failures.empty());
}

TEST_P(LookBackTest, equalsAPlainRestatementOnRandomHistoriesWithRandomDecisionsAndRestarts)
{
    SetTargets("Glucose", "L1", {{"2", 0, 1}});
    const std::vector<std::string> levels{"1", "2"};
    const std::vector<LevelTarget> targets{{0, 1}, {0, 1}};
    const RuleSeverities defaults = RuleSeverities::PublishedDefaults(2);
    // From a time on, stricter rules: the runs from then on are judged with them.
    const RuleSeverities strict = RuleSeverities::FromSets({QcRule::Rule12s, QcRule::Rule13s, QcRule::Rule22s, QcRule::Rule41s}, {QcRule::Rule8x});
    std::mt19937 random(20270104);
    for (int history = 0; history < 4; ++history) {
        const std::string analyte = history == 0 ? "Glucose" : "G" + std::to_string(history);
        if (history > 0)
            SetTargets(analyte, "L1", {{"1", 0, 1}, {"2", 0, 1}});
        std::normal_distribution<double> noise(0, 1);
        const int count = 24 + history * 4;
        std::vector<PlainRun> runs(static_cast<std::size_t>(count));
        std::vector<int> entry(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const double shift = (i / 6) % 2 ? 1.6 : 0;
            runs[static_cast<std::size_t>(i)].Time = HourTime(i);
            for (const std::string& level : levels)
                runs[static_cast<std::size_t>(i)].Results.push_back({level, std::round((noise(random) + shift) * 100) / 100});
            entry[static_cast<std::size_t>(i)] = i;
        }
        // Entered in an order of their own (a late run makes the later ones be
        // judged again), with decisions on runs entered so far in between.
        std::shuffle(entry.begin(), entry.end(), random);
        const std::string strictFrom = HourTime(std::uniform_int_distribution<int>(0, count)(random));
        const std::size_t strictAfter = std::uniform_int_distribution<std::size_t>(0, entry.size())(random);
        std::vector<int> entered;
        for (const int i : entry) {
            if (entered.size() == strictAfter)
                FStore->SetRuleSet(analyte, strict, "stricter", strictFrom);
            QcNewRun run;
            run.Analyte = analyte;
            run.Lot = "L1";
            run.Name = RunName(i);
            run.Time = runs[static_cast<std::size_t>(i)].Time;
            run.Results = runs[static_cast<std::size_t>(i)].Results;
            FStore->PostRun(run);
            entered.push_back(i);
            if (std::uniform_int_distribution<int>(0, 2)(random) != 0)
                continue;
            const int chosen = entered[std::uniform_int_distribution<std::size_t>(0, entered.size() - 1)(random)];
            QcDecision decision;
            decision.Analyte = analyte;
            decision.Run = RunName(chosen);
            decision.Reason = "random";
            decision.Supersede = true;
            const int kind = std::uniform_int_distribution<int>(0, 3)(random);
            decision.Kind = kind == 0 ? DispositionKind::Accept : DispositionKind::Reject;
            decision.Action = kind == 0 ? "" : "Recalibrated";
            decision.Restart = kind == 3;
            FStore->Decide(decision);
        }
        // The decisions in force, read back, for the plain restatement.
        QcRunQuery query;
        query.Analyte = analyte;
        query.Depth = QcRunDepth::Run;
        std::vector<QcRunRecord> stored = FStore->Runs(query);
        ASSERT_EQ(stored.size(), runs.size());
        for (const QcRunRecord& run : stored) {
            const std::size_t i = static_cast<std::size_t>(std::stoi(run.Name.substr(1)) - 1);
            if (run.Disposition && run.Disposition->Kind == DispositionKind::Reject)
                runs[i].Decision = run.Disposition->Restart ? Decided::RejectRestart : Decided::Reject;
            else if (run.Disposition)
                runs[i].Decision = Decided::Accept;
        }
        if (entered.size() == strictAfter)
            FStore->SetRuleSet(analyte, strict, "stricter", strictFrom);
        const std::vector<RunJudgement> plain =
            PlainJudgements(runs, levels, targets, [&](const std::string& Time) { return Time >= strictFrom ? strict : defaults; });
        for (const QcRunRecord& run : stored) {
            const std::size_t i = static_cast<std::size_t>(std::stoi(run.Name.substr(1)) - 1);
            EXPECT_EQ(std::string(RunVerdictName(run.Verdict)) + ":" + run.Failed.ToString(),
                      std::string(RunVerdictName(plain[i].Verdict)) + ":" + plain[i].Failed.ToString())
                << analyte << " run " << run.Name;
            EXPECT_FALSE(run.Disposition && run.Disposition->Kind == DispositionKind::Accept && run.Verdict == RunVerdict::Reject)
                << run.Name << ": an accept of a reject must have lapsed";
        }
    }
}

TEST_P(LookBackTest, anAcceptLapsesWhenARunEnteredBeforeItMakesItARejectAndTheLapseIsAudited)
{
    FStore->SetRuleSet("Glucose", RuleSeverities::FromSets(QcRuleSet{QcRule::Rule22s}, {QcRuleSet{QcRule::Rule12s}}), "", "2000-01-01");
    Post("R2", HourTime(2), {{"1", 2.5}});
    ASSERT_EQ(FStore->Run("Glucose", "R2").Verdict, RunVerdict::Warn);
    Decide("R2", Decided::Accept);
    ASSERT_TRUE(FStore->Run("Glucose", "R2").Disposition);
    QcImportBatch late;
    late.Analyte = "Glucose";
    late.Lot = "L1";
    late.Runs.push_back({"Glucose", "", "L1", "R1", HourTime(1), {{"1", 2.4}}});
    const QcImportSummary summary = FStore->Import(late);
    EXPECT_EQ(summary.Lapsed, 1u);
    const QcRunRecord lapsed = FStore->Run("Glucose", "R2");
    EXPECT_EQ(lapsed.Verdict, RunVerdict::Reject);
    EXPECT_FALSE(lapsed.Disposition) << "the run is undecided again";
    EXPECT_FALSE(IsReleased(lapsed));
    std::string audited;
    for (const QcAuditEntry& entry : FStore->Audit())
        if (entry.Table == "lapse")
            audited += entry.Action + " " + entry.NewValue;
    std::erase(audited, ' ');
    EXPECT_EQ(audited.find("insert"), 0u) << audited;
    EXPECT_NE(audited.find("\"old_verdict\":\"warn\""), std::string::npos) << audited;
    EXPECT_NE(audited.find("\"new_verdict\":\"reject\""), std::string::npos) << audited;
    // The decision is kept in the history; a new one may be made.
    Decide("R2", Decided::Reject);
    EXPECT_EQ(FStore->Run("Glucose", "R2").Disposition->Kind, DispositionKind::Reject);
}

TEST_P(LookBackTest, aRejectOrAnOverrideStandsWhateverJudgingAgainGives)
{
    FStore->SetRuleSet("Glucose", RuleSeverities::FromSets(QcRuleSet{QcRule::Rule22s}, {QcRuleSet{QcRule::Rule12s}}), "", "2000-01-01");
    Post("R2", HourTime(2), {{"1", 2.5}});
    Post("R3", HourTime(3), {{"1", 2.5}});
    Decide("R2", Decided::Reject); // R3 no longer looks back at R2: a warning
    Decide("R3", Decided::Accept);
    EXPECT_EQ(FStore->Run("Glucose", "R3").Disposition->Kind, DispositionKind::Accept);
    Post("R1", HourTime(1), {{"1", 2.5}}); // R2 and R3 are 2-2s rejects now
    EXPECT_EQ(FStore->Run("Glucose", "R2").Disposition->Kind, DispositionKind::Reject);
    EXPECT_FALSE(FStore->Run("Glucose", "R3").Disposition) << "the accept of R3 lapsed";
    Decide("R3", Decided::Accept); // an override now
    EXPECT_EQ(FStore->Run("Glucose", "R3").Disposition->Kind, DispositionKind::Override);
    Decide("R1", Decided::Reject);
    EXPECT_EQ(Letters(), "www") << "R2 and R3 look back over nothing now";
    EXPECT_EQ(FStore->Run("Glucose", "R3").Disposition->Kind, DispositionKind::Override);
}

TEST_P(LookBackTest, aRuleSetHoldsFromItsTimeOnAndTheRunsFromThenAreJudgedAgain)
{
    for (int i = 0; i < 6; ++i)
        Post(RunName(i), HourTime(i), {{"1", i % 2 ? 2.5 : -0.3}});
    EXPECT_EQ(Letters(), "awawaw") << "the published defaults: 1-2s warns";
    const QcRejudged rejudged = FStore->SetRuleSet("Glucose", RuleSeverities::FromSets(QcRuleSet{QcRule::Rule12s}, {}), "stricter", HourTime(3));
    EXPECT_EQ(Letters(), "awarar");
    EXPECT_EQ(rejudged.Judged, 3u);
    EXPECT_EQ(rejudged.Changed, 2u);
    FStore->SetRuleSet("Glucose", std::nullopt, "back to the defaults", HourTime(5));
    EXPECT_EQ(Letters(), "awaraw");
    EXPECT_FALSE(FStore->RuleSetOf("Glucose")) << "the rule set in force now is the defaults";
    // The set in force just before a time: a month's report asks for the one before the next month's first day.
    EXPECT_FALSE(FStore->RuleSetOf("Glucose", HourTime(3))) << "the defaults, up to the stricter set's hour";
    EXPECT_EQ(FStore->RuleSetOf("Glucose", HourTime(4)), RuleSeverities::FromSets(QcRuleSet{QcRule::Rule12s}, {}));
    EXPECT_EQ(FStore->RuleSetOf("Glucose", "2026-01-02"), std::nullopt) << "the defaults again from hour 5";
    Post("R7", HourTime(7), {{"1", 2.5}});
    EXPECT_EQ(Letters(), "awarawr") << "2-2s of the defaults over R6 and R7";
    EXPECT_EQ(KindOf([&] { FStore->SetRuleSet("Glucose", std::nullopt, "", "yesterday"); }), DatabaseErrorKind::Refused);
    std::string audited, last;
    for (const QcAuditEntry& entry : FStore->Audit())
        if (entry.Table == "rule_set") {
            audited += entry.Action + ":" + entry.Reason + " ";
            last = entry.NewValue;
        }
    EXPECT_EQ(audited, "insert:stricter insert:back to the defaults ");
    EXPECT_NE(last.find("2026-01-01 05:00:00"), std::string::npos) << "the time it holds from: " << last;
}

TEST_P(LookBackTest, aTargetFromATimeOnIsTakenByTheRunsFromThenWhichAreJudgedAgain)
{
    for (int i = 0; i < 4; ++i)
        Post(RunName(i), HourTime(i), {{"1", 3.5}});
    EXPECT_EQ(Letters(), "rrrr");
    QcTargetRequest request;
    request.Analyte = "Glucose";
    request.Lot = "L1";
    request.Level = "1";
    request.Mean = 3.4;
    request.Sd = 1;
    request.ValidFrom = HourTime(2);
    FStore->SetTarget(request);
    EXPECT_EQ(Letters(), "rraa");
    EXPECT_DOUBLE_EQ(FStore->Run("Glucose", "R3").Results.front().Mean, 3.4);
    EXPECT_DOUBLE_EQ(FStore->Run("Glucose", "R2").Results.front().Mean, 0);
}

TEST_P(LookBackTest, onlyARejectRestartsQc)
{
    Post("R1", HourTime(1), {{"1", 0.5}});
    QcDecision decision;
    decision.Analyte = "Glucose";
    decision.Run = "R1";
    decision.Kind = DispositionKind::Accept;
    decision.Reason = "fine";
    decision.Restart = true;
    EXPECT_EQ(KindOf([&] { FStore->Decide(decision); }), DatabaseErrorKind::Refused);
    EXPECT_FALSE(FStore->Run("Glucose", "R1").Disposition);
}

TEST_P(LookBackTest, aBaselineAndARollingTargetCountTheReleasedRunsOnly)
{
    // R3 rejected and not decided, R5 decided reject: left out; R6 overridden: counted.
    const std::vector<double> values{0.1, -0.1, 4.0, 0.3, 3.5, 3.2, -0.2};
    for (std::size_t i = 0; i < values.size(); ++i)
        Post(RunName(static_cast<int>(i)), HourTime(static_cast<int>(i)), {{"1", values[i]}});
    Decide("R5", Decided::Reject);
    Decide("R6", Decided::Accept);
    ASSERT_EQ(FStore->Run("Glucose", "R6").Disposition->Kind, DispositionKind::Override);
    ASSERT_EQ(Letters(), "aararra");
    const auto target = [&](TargetOrigin Origin, int N, const std::string& From) {
        QcTargetRequest request;
        request.Analyte = "Glucose";
        request.Lot = "L1";
        request.Level = "1";
        request.Origin = Origin;
        request.N = N;
        request.ValidFrom = From;
        return FStore->SetTarget(request);
    };
    EXPECT_NEAR(target(TargetOrigin::FirstN, 5, "2030-01-01").Mean, (0.1 - 0.1 + 0.3 + 3.2 - 0.2) / 5, 1e-12);
    EXPECT_NEAR(target(TargetOrigin::RollingN, 3, "2030-02-01").Mean, (0.3 + 3.2 - 0.2) / 3, 1e-12);
    EXPECT_EQ(KindOf([&] { target(TargetOrigin::FirstN, 6, "2030-03-01"); }), DatabaseErrorKind::Refused)
        << "five results are released, not six";
}

INSTANTIATE_TEST_SUITE_P(Engines, LookBackTest, ::testing::Values(Engine::Sqlite, Engine::Postgres), EngineName);

} // namespace
