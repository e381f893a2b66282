// The store on both engines: the same behaviour from an SQLite file and a
// PostgreSQL database.
#include "StoreFixture.h"

#include "ShellCommand.h"
#include "store/StoreSchema_p.h"
#include "store/StoreSession_p.h"
#include "rules/RunEngine.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>

#include <cmath>
#include <random>

namespace {

// Results at a number of SDs from the targets of the two-level fixture.
std::vector<QcEnteredResult> At(double Z1, double Z2) { return {{"1", 100 + 2 * Z1}, {"2", 300 + 5 * Z2}}; }

class StoreOnEngine : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        if (IsSkipped())
            return;
        SetTargets("Glucose", "L1", {{"1", 100, 2}, {"2", 300, 5}});
    }
};

TEST_P(StoreOnEngine, judgesEachRunAsTheEngineDoesOverTheWholeHistory)
{
    // 120 runs of two levels with a shift from run 60: every verdict and
    // failed rule must be the engine's, fed the same runs in the same order.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 1);
    RunEngine engine(RuleSeverities::PublishedDefaults(2));
    const std::vector<LevelTarget> targets{{100, 2}, {300, 5}};
    std::string expected;
    QcImportBatch batch;
    batch.Analyte = "Glucose";
    batch.Lot = "L1";
    for (int i = 0; i < 120; ++i) {
        const double shift = i >= 60 ? 1.4 : 0;
        const double z1 = std::round((noise(random) + shift) * 100) / 100, z2 = std::round((noise(random) + shift) * 100) / 100;
        QcNewRun run;
        run.Name = "R" + std::to_string(i);
        run.Time = "2026-01-01 " + std::to_string(10 + i / 60) + ":" + (i % 60 < 10 ? "0" : "") + std::to_string(i % 60) + ":00";
        run.Results = At(z1, z2);
        const std::vector<QcResult> results{{0, run.Results[0].Value, 0}, {1, run.Results[1].Value, 1}};
        const RunJudgement& judgement = engine.Judge(results, targets);
        expected += (expected.empty() ? "" : " ") + run.Name + ":" + std::string(RunVerdictName(judgement.Verdict)) + ":" +
                    judgement.Failed.ToString();
        batch.Runs.push_back(run);
    }
    // In three imports, so that the history is read back from the store,
    // then the last runs one at a time, each judged over what it reads back.
    QcImportBatch first = batch, second = batch, third = batch;
    first.Runs.assign(batch.Runs.begin(), batch.Runs.begin() + 50);
    second.Runs.assign(batch.Runs.begin() + 50, batch.Runs.begin() + 51);
    third.Runs.assign(batch.Runs.begin() + 51, batch.Runs.begin() + 90);
    for (const QcImportBatch* part : {&first, &second, &third})
        FStore->Import(*part);
    for (auto run = batch.Runs.begin() + 90; run != batch.Runs.end(); ++run) {
        QcNewRun posted = *run;
        posted.Analyte = batch.Analyte;
        posted.Lot = batch.Lot;
        FStore->PostRun(posted);
    }
    EXPECT_EQ(Verdicts(), expected);
    EXPECT_NE(expected.find(":reject:"), std::string::npos) << "the shift is rejected somewhere";
}

TEST_P(StoreOnEngine, aLevelMissingFromManyRunsIsStillLookedBackOn)
{
    // Level 2 beyond +2 SD, then twenty runs of level 1 alone, then level 2
    // beyond +2 SD again: two in a row of level 2, as far back as they lie.
    Post("first", "2026-07-01 08:00", At(0, 2.5));
    for (int i = 0; i < 20; ++i)
        Post("alone" + std::to_string(i), "2026-07-02 " + std::to_string(10 + i / 2) + (i % 2 ? ":30" : ":00"), {{"1", 100}});
    const QcRunRecord run = Post("again", "2026-07-03 08:00", At(0, 2.5));
    EXPECT_TRUE(run.Failed.Contains(QcRule::Rule22s)) << run.Failed.ToString();
    ASSERT_EQ(run.Failures.size(), 2u);
    EXPECT_EQ(run.Failures[1].Participants.size(), 2u);
    EXPECT_EQ(run.Failures[1].Participants[0].Run, "first");
}

TEST_P(StoreOnEngine, theDetailsOfAnAnalytesRunsAreItsOwnAmongOtherAnalytesRuns)
{
    // Three analytes entered in turn: the runs of one lie far apart among the ids.
    SetTargets("Sodium", "L1", {{"1", 100, 2}, {"2", 300, 5}});
    SetTargets("Potassium", "L1", {{"1", 100, 2}, {"2", 300, 5}});
    for (int day = 1; day <= 4; ++day) {
        const std::string time = "2026-08-0" + std::to_string(day) + " 08:00";
        const double z = day >= 3 ? 2.5 : 0;
        Post("g" + std::to_string(day), time, At(z, 0));
        Post("s" + std::to_string(day), time, At(0, -1), "L1", "Sodium");
        Post("k" + std::to_string(day), time, At(0, 1), "L1", "Potassium");
    }
    QcRunQuery query;
    query.Analyte = "Glucose";
    query.Depth = QcRunDepth::Details;
    std::string seen;
    for (const QcRunRecord& run : FStore->Runs(query)) {
        seen += run.Name + ":";
        for (const QcStoredResult& result : run.Results)
            seen += std::to_string(result.Seq) + "=" + std::to_string(static_cast<int>(result.Value)) + ",";
        for (const QcFailure& failure : run.Failures) {
            seen += std::string(RuleName(failure.Rule)) + "(";
            for (const QcParticipant& participant : failure.Participants)
                seen += participant.Run + "/" + std::to_string(participant.Seq) + " ";
            seen += ")";
        }
        seen += "; ";
    }
    EXPECT_EQ(seen, "g1:1=100,2=300,; g2:1=100,2=300,; g3:1=105,2=300,1-2s(g3/1 ); g4:1=105,2=300,1-2s(g4/1 )2-2s(g3/1 g4/1 ); ");
}

TEST_P(StoreOnEngine, aSummaryOfTheRunsHoldsWhatTheWholeRunsHoldInItsFields)
{
    SetTargets("Glucose", "L2", {{"1", 100, 2}, {"2", 300, 5}});
    Post("a", "2026-09-02 08:00", At(0, 0));
    Post("b", "2026-09-01 08:00", At(3.5, 0), "L2");
    Post("c", "2026-09-03 08:00", At(2.5, 0));
    FStore->Decide({"Glucose", "b", DispositionKind::Reject, "1-3s on level 1", "recalibrated", false, {}});
    const auto read = [&](QcRunDepth Depth, std::size_t Last) {
        QcRunQuery query;
        query.Analyte = "Glucose";
        query.Depth = Depth;
        query.Last = Last;
        std::string text;
        for (const QcRunRecord& run : FStore->Runs(query))
            text += std::to_string(run.Id) + " " + run.Analyte + " " + run.Name + " " + run.Time + " " + std::string(RunVerdictName(run.Verdict)) + " " +
                    run.Failed.ToString() + " " + (run.Disposition ? DispositionKindName(run.Disposition->Kind) + run.Disposition->Reason : "-") +
                    "; ";
        return text;
    };
    const std::string all = read(QcRunDepth::Summary, 0);
    EXPECT_EQ(all, read(QcRunDepth::Run, 0));
    EXPECT_NE(all.find(" b 2026-09-01 08:00:00 reject 1-2s,1-3s reject1-3s on level 1; "), std::string::npos) << all;
    EXPECT_EQ(read(QcRunDepth::Summary, 2), read(QcRunDepth::Run, 2));
}

TEST_P(StoreOnEngine, eachRunGivesTheRunsOfTheListInItsOrder)
{
    // Two instruments and two lots, runs entered out of order, a decision
    // superseded, and a decided run followed by undecided ones: the one
    // record EachRun refills must carry nothing over from the run before.
    SetTargets("Glucose", "L2", {{"1", 100, 2}, {"2", 300, 5}});
    const auto post = [&](const std::string& Name, const std::string& Time, double Z, const std::string& Lot, const std::string& Instrument) {
        QcNewRun run;
        run.Analyte = "Glucose";
        run.Instrument = Instrument;
        run.Lot = Lot;
        run.Name = Name;
        run.Time = Time;
        run.Results = At(Z, 0);
        FStore->PostRun(run);
    };
    post("a", "2026-09-02 08:00", 0, "L1", "");
    post("b", "2026-09-01 08:00", 3.5, "L2", "Analyser 2");
    post("c", "2026-09-03 08:00", 2.5, "L1", "Analyser 2");
    post("d", "2026-09-03 08:00", 3.5, "L2", "");
    post("e", "2026-09-04 08:00", 0, "L2", "Analyser 2");
    FStore->Decide({"Glucose", "b", DispositionKind::Reject, "1-3s on level 1", "recalibrated", false, {}});
    FStore->Decide({"Glucose", "b", DispositionKind::Reject, "1-3s again", "new reagent", true, {}});
    FStore->Decide({"Glucose", "c", DispositionKind::Accept, "within limits", "", false, {}});
    const auto text = [](const QcRunRecord& Run) {
        std::string line = std::to_string(Run.Id) + " " + Run.Name + " " + Run.Analyte + " " + Run.Instrument + " " + Run.Lot + " " + Run.Time + " " +
                           Run.Operator + " " + Run.EnteredAt + " " + std::to_string(Run.RowVersion) + " " + std::string(RunVerdictName(Run.Verdict)) +
                           " " + Run.Failed.ToString();
        if (Run.Disposition) {
            const QcDisposition& d = *Run.Disposition;
            line += " " + std::to_string(d.Id) + DispositionKindName(d.Kind) + "/" + d.Reason + "/" + d.Action + "/" + d.DecidedBy + "/" + d.DecidedAt +
                    "/" + d.SignedOffBy + "/" + d.SignedOffAt + "/" + std::to_string(d.Supersedes) + "/" + (d.Restart ? "restart" : "-");
        }
        return line + ";\n";
    };
    for (const QcRunDepth depth : {QcRunDepth::Summary, QcRunDepth::Run})
        for (const std::size_t last : {std::size_t{0}, std::size_t{2}, std::size_t{10}})
            for (const auto& [instrument, lot] : std::vector<std::pair<std::string, std::string>>{{"", ""}, {"Analyser 2", ""}, {"", "L2"}, {"x", ""}}) {
                QcRunQuery query;
                query.Analyte = "Glucose";
                query.Instrument = instrument;
                query.Lot = lot;
                query.Depth = depth;
                query.Last = last;
                std::string listed, given;
                for (const QcRunRecord& run : FStore->Runs(query))
                    listed += text(run);
                FStore->EachRun(query, [&](const QcRunRecord& Run) { given += text(Run); });
                EXPECT_EQ(given, listed) << "depth " << static_cast<int>(depth) << ", last " << last << ", instrument '" << instrument << "', lot '" << lot << "'";
                if (depth == QcRunDepth::Run && last == 0 && instrument.empty() && lot.empty()) {
                    EXPECT_EQ(std::count(given.begin(), given.end(), '\n'), 5);
                }
            }
    std::string order;
    FStore->EachRun({"Glucose", "", "", 0, QcRunDepth::Summary}, [&](const QcRunRecord& Run) {
        order += Run.Name + (Run.Disposition ? "*" : "") + " ";
    });
    EXPECT_EQ(order, "b* a c* d e ") << "by time, then by the order of entry";
}

TEST_P(StoreOnEngine, aNewLotStartsTheLookBackAfresh)
{
    SetTargets("Glucose", "L2", {{"1", 100, 2}, {"2", 300, 5}});
    Post("a", "2026-02-01 08:00", At(1.5, 0));
    Post("b", "2026-02-02 08:00", At(1.5, 0));
    Post("c", "2026-02-03 08:00", At(1.5, 0));
    Post("d", "2026-02-04 08:00", At(1.5, 0), "L2");
    Post("e", "2026-02-05 08:00", At(1.5, 0));
    EXPECT_EQ(Verdicts(), "a:accept: b:accept: c:accept: d:accept: e:reject:4-1s")
        << "lot L2's first run does not take L1's history; L1's fourth run does";
}

TEST_P(StoreOnEngine, aRunEnteredOutOfOrderMakesTheLaterRunsBeJudgedAgain)
{
    Post("mon", "2026-03-02 08:00", At(0, 0));
    Post("wed", "2026-03-04 08:00", At(2.5, 0));
    EXPECT_EQ(Verdicts(), "mon:accept: wed:warn:1-2s");
    const std::int64_t before = FStore->Run("Glucose", "wed").RowVersion;

    QcImportBatch late;
    late.Analyte = "Glucose";
    late.Lot = "L1";
    late.Runs.push_back({"", "", "", "tue", "2026-03-03 08:00", At(2.5, 0)});
    const QcImportSummary summary = FStore->Import(late);
    EXPECT_EQ(summary.Rejudged, 1u);
    EXPECT_EQ(Verdicts(), "mon:accept: tue:warn:1-2s wed:reject:1-2s,2-2s");
    const QcRunRecord wed = FStore->Run("Glucose", "wed");
    EXPECT_GT(wed.RowVersion, before) << "a decision made on the old judgement now conflicts";
    ASSERT_EQ(wed.Failures.size(), 2u);
    EXPECT_EQ(wed.Failures[1].Rule, QcRule::Rule22s);
    ASSERT_EQ(wed.Failures[1].Participants.size(), 2u);
    EXPECT_EQ(wed.Failures[1].Participants[0].Run, "tue");
    EXPECT_EQ(wed.Failures[1].Participants[1].Run, "wed");
}

TEST_P(StoreOnEngine, anImportIsAllOrNothing)
{
    Post("stored", "2026-04-01 08:00", At(0, 0));
    const std::string before = Verdicts();
    const std::size_t audited = FStore->Audit().size();
    const auto import = [&](std::vector<QcNewRun> Runs, bool Replace = false) {
        QcImportBatch batch;
        batch.Analyte = "Glucose";
        batch.Lot = "L1";
        batch.Replace = Replace;
        batch.Runs = std::move(Runs);
        return FStore->Import(batch);
    };
    std::string message;
    EXPECT_EQ(KindOf([&] { import({{"", "", "", "new", "2026-04-02", At(0, 0)}, {"", "", "", "bad", "2026-04-03", {{"3", 1.0}}}}); },
                     &message),
              DatabaseErrorKind::Refused);
    EXPECT_NE(message.find("level 3"), std::string::npos) << message;
    EXPECT_EQ(KindOf([&] { import({{"", "", "", "new", "2026-04-02", At(0, 0)}, {"", "", "", "stored", "2026-04-03", At(0, 0)}}); },
                     &message),
              DatabaseErrorKind::Refused);
    EXPECT_NE(message.find("'stored'"), std::string::npos) << message;
    EXPECT_EQ(KindOf([&] { import({{"", "", "", "new", "18.13.2026", At(0, 0)}}); }), DatabaseErrorKind::Refused);
    EXPECT_EQ(Verdicts(), before) << "nothing of a refused import is stored";
    EXPECT_EQ(FStore->Audit().size(), audited) << "nor audited";

    const QcImportSummary summary = import({{"", "", "", "stored", "2026-04-01 08:00", At(3.5, 0)}}, true);
    EXPECT_EQ(summary.Replaced, 1u);
    EXPECT_EQ(Verdicts(), "stored:reject:1-2s,1-3s");
    std::string deleted;
    for (const QcAuditEntry& entry : FStore->Audit())
        if (entry.Action == "delete")
            deleted += entry.Table + ":" + entry.Reason + ";";
    EXPECT_EQ(deleted, "result:replaced by runs entered;result:replaced by runs entered;");
}

// Names are valid UTF-8 without control characters on both engines: every
// other one is refused, with the refused bytes written out, and nothing is stored.
TEST_P(StoreOnEngine, aNameThatIsNoValidUtf8OrHoldsAControlCharacterIsRefusedOnEveryEngine)
{
    Post("stored", "2026-04-01 08:00", At(0, 0));
    const std::string before = Verdicts();
    const std::size_t audited = FStore->Audit().size();
    const struct {
        const char* Name;
        std::string Text;
        const char* Shown;
    } bad[] = {
        {"NUL", std::string("r\0un", 4), "r\\x00un"},
        {"line end", "r\nun", "r\\x0Aun"},
        {"escape", "r\x1b[2Jun", "r\\x1B[2Jun"},
        {"DEL", "r\x7fun", "r\\x7Fun"},
        {"C1 control", "r\xc2\x85un", "r\\xC2\\x85un"},
        {"no UTF-8", "r\xffun", "r\\xFFun"},
        {"overlong", "r\xc0\xafun", "r\\xC0\\xAFun"},
        {"surrogate", "r\xed\xa0\x80un", "r\\xED\\xA0\\x80un"},
        {"cut short", "run\xe2\x82", "run\\xE2\\x82"},
    };
    const auto post = [&](const std::string& Run, const std::string& Analyte, const std::string& Lot, const std::string& Instrument,
                          const std::string& Level) {
        QcImportBatch batch;
        batch.Analyte = Analyte;
        batch.Lot = Lot;
        batch.Instrument = Instrument;
        batch.Runs = {{"", "", "", Run, "2026-04-02", {{Level, 100}, {"2", 300}}}};
        FStore->Import(batch);
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.Name);
        const struct {
            const char* What;
            std::function<void()> Enter;
        } places[] = {
            {"the run", [&] { post(c.Text, "Glucose", "L1", "", "1"); }},
            {"the analyte", [&] { post("new", c.Text, "L1", "", "1"); }},
            {"the lot", [&] { post("new", "Glucose", c.Text, "", "1"); }},
            {"the instrument", [&] { post("new", "Glucose", "L1", c.Text, "1"); }},
            {"the level", [&] { post("new", "Glucose", "L1", "", c.Text); }},
            {"the level", [&] { SetTargets("Glucose", "L1", {{c.Text, 100, 2}}); }},
            {"the analyte", [&] { FStore->SetAnalyte(c.Text, "mg/dL", 1); }},
        };
        for (const auto& place : places) {
            SCOPED_TRACE(place.What);
            std::string message;
            EXPECT_EQ(KindOf(place.Enter, &message), DatabaseErrorKind::Refused) << message;
            EXPECT_EQ(message, std::string(place.What) + " '" + c.Shown + "' is not valid UTF-8 text without control characters");
        }
    }
    EXPECT_EQ(Verdicts(), before);
    EXPECT_EQ(FStore->Audit().size(), audited) << "nothing refused is stored";
    EXPECT_EQ(FStore->Analytes().size(), 1u);

    post("Lauf µ 1 – früh", "Glucose", "L1", "Gerät 𝛼", "1");
    EXPECT_EQ(FStore->Run("Glucose", "Lauf µ 1 – früh").Name, "Lauf µ 1 – früh") << "any other UTF-8 text is a name";
}

TEST_P(StoreOnEngine, ofTwoDecisionsTheSecondIsRefusedNamingTheFirst)
{
    Post("r1", "2026-05-01 08:00", At(3.5, 0));
    const std::int64_t version = FStore->Run("Glucose", "r1").RowVersion;
    QcDecision decision{"Glucose", "r1", DispositionKind::Reject, "1-3s on level 1", "recalibrated, repeated", false, version};
    const QcDisposition first = FStore->Decide(decision);
    EXPECT_EQ(first.Kind, DispositionKind::Reject);
    EXPECT_EQ(first.DecidedBy, FStore->User());

    decision.Kind = DispositionKind::Accept;
    decision.ExpectedVersion.reset();
    try {
        FStore->Decide(decision);
        ADD_FAILURE() << "decided twice";
    } catch (const EDecisionConflict& conflict) {
        EXPECT_EQ(conflict.Kind(), DatabaseErrorKind::Conflict);
        EXPECT_EQ(conflict.DecidedBy(), FStore->User());
        EXPECT_EQ(conflict.DecidedAt(), first.DecidedAt);
        EXPECT_NE(std::string(conflict.what()).find("r1"), std::string::npos);
    }
    decision.ExpectedVersion = version; // the run as it was before the first decision
    decision.Supersede = true;
    EXPECT_EQ(KindOf([&] { FStore->Decide(decision); }), DatabaseErrorKind::Conflict) << "a stale version is refused";

    decision.ExpectedVersion.reset();
    decision.Reason = "control material was mixed up";
    const QcDisposition second = FStore->Decide(decision);
    EXPECT_EQ(second.Kind, DispositionKind::Override) << "accepting a rejected run is an override";
    EXPECT_EQ(second.Supersedes, first.Id);
    const QcRunRecord run = FStore->Run("Glucose", "r1");
    ASSERT_TRUE(run.Disposition);
    EXPECT_EQ(run.Disposition->Id, second.Id);

    const QcDisposition signedOff = FStore->SignOff("Glucose", "r1");
    EXPECT_EQ(signedOff.SignedOffBy, FStore->User());
    EXPECT_EQ(KindOf([&] { FStore->SignOff("Glucose", "r1"); }), DatabaseErrorKind::Conflict);
    std::string audited;
    for (const QcAuditEntry& entry : FStore->Audit())
        if (entry.Table == "disposition")
            audited += entry.Action + ":" + entry.Reason + ";";
    EXPECT_EQ(audited, "insert:1-3s on level 1;insert:control material was mixed up;update:sign-off;");
}

TEST_P(StoreOnEngine, targetsComeWithTheirOriginAndOneEndsWhereTheNextStarts)
{
    for (int day = 1; day <= 5; ++day)
        Post("d" + std::to_string(day), "2026-06-0" + std::to_string(day) + " 08:00", {{"1", 100.0 + day}, {"2", 300}});
    QcTargetRequest request;
    request.Analyte = "Glucose";
    request.Lot = "L1";
    request.Level = "1";
    request.Origin = TargetOrigin::FirstN;
    request.N = 4;
    request.ValidFrom = "2026-06-10";
    const QcTarget target = FStore->SetTarget(request);
    EXPECT_DOUBLE_EQ(target.Mean, 102.5);
    EXPECT_DOUBLE_EQ(target.Sd, std::sqrt(5.0 / 3.0));
    EXPECT_EQ(target.ValidFrom, "2026-06-10 00:00:00");
    request.N = 6;
    request.ValidFrom = "2026-06-11";
    EXPECT_EQ(KindOf([&] { FStore->SetTarget(request); }), DatabaseErrorKind::Refused) << "five results are no baseline of six";

    const std::vector<QcTarget> targets = FStore->Targets("Glucose", "L1");
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[0].ValidTo, "2026-06-10 00:00:00");
    EXPECT_EQ(TargetOriginName(targets[2].Origin), std::string("first"));
    EXPECT_EQ(Post("d11", "2026-06-11 08:00", {{"1", 102.5}, {"2", 300}}).Results[0].Mean, 102.5);
    EXPECT_EQ(FStore->Run("Glucose", "d5").Results[0].Mean, 100) << "runs judged before keep their target";
}

TEST_P(StoreOnEngine, anAnalytesOwnRuleSetJudgesItsRuns)
{
    EXPECT_FALSE(FStore->RuleSetOf("Glucose"));
    const RuleSeverities own = RuleSeverities::FromSets({QcRule::Rule12s}, {});
    FStore->SetRuleSet("Glucose", own, "stricter after the audit", "2026-01-01");
    EXPECT_EQ(FStore->RuleSetOf("Glucose"), own);
    EXPECT_EQ(Post("r", "2026-07-01", At(2.5, 0)).Verdict, RunVerdict::Reject);
    EXPECT_EQ(KindOf([&] { FStore->SetRuleSet("Nothing", own, ""); }), DatabaseErrorKind::NotFound);
}

TEST_P(StoreOnEngine, anAnalytesUnitAndDecimalsAreKeptAndANewOneIsMade)
{
    FStore->SetAnalyte("Glucose", "mmol/L", 1);
    FStore->SetAnalyte("Sodium", "mmol/L", 0);
    std::string analytes;
    for (const QcAnalyte& analyte : FStore->Analytes())
        analytes += analyte.Name + "|" + analyte.Unit + "|" + std::to_string(analyte.Decimals) + " ";
    EXPECT_EQ(analytes, "Glucose|mmol/L|1 Sodium|mmol/L|0 ");
    EXPECT_EQ(KindOf([&] { FStore->SetAnalyte("Glucose", "mg/dL", 11); }), DatabaseErrorKind::Refused);
    EXPECT_EQ(FStore->Analytes().front().Unit, "mmol/L") << "a refused change leaves the analyte as it was";
}

// The lab's lists as "reason,reason,...|action,action,...".
std::string Lists(QcStore& Store)
{
    std::string text;
    for (const QcChoiceList list : {QcChoiceList::Reasons, QcChoiceList::Actions}) {
        std::string entries;
        for (const std::string& entry : Store.Choices(list))
            entries += (entries.empty() ? "" : ",") + entry;
        text += (text.empty() ? "" : "|") + entries;
    }
    return text;
}

TEST_P(StoreOnEngine, theLabsListsStartWithTheUsualEntriesAndGrowOncePerNewEntryAudited)
{
    const std::string usual = "Random error,Systematic shift,Trend,Control material problem,Reagent problem,Calibration problem,"
                              "Instrument fault|Repeated the control,Recalibrated,New reagent lot,New control vial,Maintenance done,"
                              "Service called,Patient results held and rerun";
    EXPECT_EQ(Lists(*FStore), usual);
    const std::size_t audited = FStore->Audit().size();
    FStore->AddChoice(QcChoiceList::Reasons, "  Known interference ");
    FStore->AddChoice(QcChoiceList::Reasons, "Known interference");
    FStore->AddChoice(QcChoiceList::Reasons, "Trend");
    FStore->AddChoice(QcChoiceList::Reasons, " \t");
    FStore->AddChoice(QcChoiceList::Actions, "Known interference");
    EXPECT_EQ(Lists(*FStore), usual.substr(0, usual.find('|')) + ",Known interference" + usual.substr(usual.find('|')) +
                                  ",Known interference");
    const std::vector<QcAuditEntry> audit = FStore->Audit();
    std::string added;
    for (std::size_t i = audited; i < audit.size(); ++i)
        added += audit[i].Table + ":" + audit[i].Action + ":" + (audit[i].User == FStore->User() ? "me" : audit[i].User) + " ";
    EXPECT_EQ(added, "choice:insert:me choice:insert:me ");
}

TEST_P(StoreOnEngine, anotherSessionsChangeIsNoticed)
{
    std::unique_ptr<QcStore> other = QcStore::Open(FLocation);
    other->TakeChanges();
    FStore->TakeChanges();
    Post("r", "2026-08-01", At(0, 0));
    EXPECT_FALSE(FStore->TakeChanges()) << "its own change is no news";
    bool seen = false;
    for (int i = 0; i < 200 && !seen; ++i) {
        seen = other->TakeChanges();
        if (!seen)
            ::usleep(10000);
    }
    EXPECT_TRUE(seen);
    EXPECT_EQ(other->ChangeSocket() >= 0, GetParam() == Engine::Postgres);
}

TEST_P(StoreTest, refusesWhatIsNoStoreAndAStoreNewerThanItself)
{
    FStore.reset();
    QcStore::Initialise(FLocation); // idempotent
    std::unique_ptr<QcStore> store = QcStore::Open(FLocation);
    EXPECT_TRUE(store->Analytes().empty());
    store.reset();
    // Made newer by a later program.
    if (GetParam() == Engine::Sqlite) {
        const ShellResult changed = RunShell("sqlite3 " + ShellQuoted(FLocation) + " \"UPDATE store_info SET value = '99' WHERE name = 'schema_version'\"");
        ASSERT_EQ(changed.Status, 0) << changed.Err;
    } else {
        PgConnection connection(FLocation);
        connection.Exec("UPDATE westgard.store_info SET value = '99' WHERE name = 'schema_version'");
    }
    std::string message;
    EXPECT_EQ(KindOf([&] { QcStore::Open(FLocation); }, &message), DatabaseErrorKind::Refused);
    EXPECT_NE(message.find("newer"), std::string::npos) << message;
}

TEST_P(StoreTest, refusesADatabaseThatHoldsOtherData)
{
    std::string foreign;
    if (GetParam() == Engine::Sqlite) {
        foreign = FDir / "other.db";
        ASSERT_EQ(RunShell("sqlite3 " + ShellQuoted(foreign) + " 'CREATE TABLE Result (Item INTEGER, Value REAL)'").Status, 0);
    } else {
        PgConnection connection(FLocation);
        connection.Exec("CREATE TABLE westgard.store_info_of_another_program (a integer)");
        connection.Exec("DROP TABLE westgard.store_info");
        foreign = FLocation;
    }
    FStore.reset();
    std::string message;
    EXPECT_EQ(KindOf([&] { QcStore::Initialise(foreign); }, &message), DatabaseErrorKind::Refused);
    EXPECT_NE(message.find("not a QC store"), std::string::npos) << message;
}

TEST(StoreFileTest, aDamagedStoreFileIsRefused)
{
    TempDir dir;
    const std::string path = dir / "qc.db";
    QcStore::Initialise(path);
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(0);
        file.write("Not a database!", 15);
    }
    EXPECT_EQ(KindOf([&] { QcStore::Open(path); }), DatabaseErrorKind::Corrupt);
}

TEST(StoreFileTest, aStoreFromBeforeTheListsGetsThemWhenOpened)
{
    TempDir dir;
    const std::string path = dir / "qc.db";
    {
        // As the store of schema version 2 was: no lists yet.
        const std::unique_ptr<StoreSession> old = OpenSqliteSession(path, true, "old program");
        MigrateStore(*old, 2);
    }
    EXPECT_EQ(QcStore::Open(path)->Choices(QcChoiceList::Reasons).front(), "Random error");
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreOnEngine, ::testing::Values(Engine::Sqlite, Engine::Postgres), EngineName);
INSTANTIATE_TEST_SUITE_P(Engines, StoreTest, ::testing::Values(Engine::Sqlite, Engine::Postgres), EngineName);

} // namespace

namespace {

// The roles of a shared lab, with logins of their own on the suite's cluster.
class StoreRolesTest : public ServerLoginsTest {
protected:
    void SetUp() override
    {
        WESTGARD_REQUIRE_POSTGRES();
        MakeLogins({{"bench", "westgard_bench"}, {"other", "westgard_bench"}, {"supervisor", "westgard_supervisor"}});
    }
};

TEST_F(StoreRolesTest, benchesEnterAndDecideTheirOwnRunsAndSupervisorsTheRest)
{
    QcTargetRequest target;
    target.Analyte = "Glucose";
    target.Lot = "L1";
    target.Level = "1";
    target.Mean = 100;
    target.Sd = 2;
    EXPECT_EQ(KindOf([&] { As("bench").SetTarget(target); }), DatabaseErrorKind::Denied) << "a bench sets no targets";
    As("supervisor").SetTarget(target);
    EXPECT_EQ(KindOf([&] { As("bench").SetRuleSet("Glucose", RuleSeverities::PublishedDefaults(1), "mine"); }), DatabaseErrorKind::Denied);

    QcNewRun run{"Glucose", "", "L1", "r1", "2026-09-01 08:00", {{"1", 107}}};
    EXPECT_EQ(As("bench").PostRun(run).Operator, FLogins["bench"]);
    run.Name = "r2";
    As("other").PostRun(run);

    QcDecision decision{"Glucose", "r2", DispositionKind::Reject, "1-3s", "Repeated the control", false, std::nullopt};
    std::string message;
    EXPECT_EQ(KindOf([&] { As("bench").Decide(decision); }, &message), DatabaseErrorKind::Denied) << "another bench's run";
    EXPECT_NE(message.find("r2"), std::string::npos) << message;
    decision.Run = "r1";
    decision.Kind = DispositionKind::Accept;
    EXPECT_EQ(KindOf([&] { As("bench").Decide(decision); }, &message), DatabaseErrorKind::Denied) << "an override";
    EXPECT_NE(message.find("supervisor"), std::string::npos) << message;
    decision.Kind = DispositionKind::Reject;
    EXPECT_EQ(As("bench").Decide(decision).DecidedBy, FLogins["bench"]);
    EXPECT_EQ(KindOf([&] { As("bench").SignOff("Glucose", "r1"); }), DatabaseErrorKind::Denied);
    EXPECT_EQ(As("supervisor").SignOff("Glucose", "r1").SignedOffBy, FLogins["supervisor"]);
    decision.Run = "r2";
    decision.Kind = DispositionKind::Accept;
    EXPECT_EQ(As("supervisor").Decide(decision).Kind, DispositionKind::Override);

    As("bench").AddChoice(QcChoiceList::Reasons, "Known interference");
    EXPECT_EQ(As("supervisor").Choices(QcChoiceList::Reasons).back(), "Known interference") << "a bench extends the lab's list";
    EXPECT_EQ(As("supervisor").Audit().back().User, FLogins["bench"]);

    PgConnection bench(FDatabase->ConnInfo() + " user=" + FLogins["bench"]);
    EXPECT_EQ(KindOf([&] { bench.Exec("INSERT INTO westgard_audit.audit_trail (user_name, table_name, action, row_key) VALUES ('x', 'x', 'x', 'x')"); }),
              DatabaseErrorKind::Denied)
        << "no one writes the audit trail but the triggers";
}

TEST_F(StoreRolesTest, aBenchsAcceptLapsesAndItsRejectsJudgeTheLaterRunsAgainWithTheRightsOfABench)
{
    QcTargetRequest target;
    target.Analyte = "Glucose";
    target.Lot = "L1";
    target.Level = "1";
    target.Mean = 100;
    target.Sd = 2;
    As("supervisor").SetTarget(target);
    As("supervisor").SetRuleSet("Glucose", RuleSeverities::FromSets({QcRule::Rule22s}, {QcRule::Rule12s}), "2-2s only", "2000-01-01");
    As("bench").PostRun({"Glucose", "", "L1", "r2", "2026-09-02 08:00", {{"1", 105}}});
    QcDecision decision{"Glucose", "r2", DispositionKind::Accept, "checked", "", false, std::nullopt};
    EXPECT_EQ(As("bench").Decide(decision).Kind, DispositionKind::Accept) << "a warning";
    // A run entered before it makes r2 a 2-2s reject: the bench's accept lapses, and it may not release the run itself.
    QcImportBatch late;
    late.Analyte = "Glucose";
    late.Lot = "L1";
    late.Runs.push_back({"Glucose", "", "L1", "r1", "2026-09-01 08:00", {{"1", 105}}});
    EXPECT_EQ(As("bench").Import(late).Lapsed, 1u);
    EXPECT_FALSE(As("bench").Run("Glucose", "r2").Disposition);
    decision.Supersede = true;
    EXPECT_EQ(KindOf([&] { As("bench").Decide(decision); }), DatabaseErrorKind::Denied) << "an override";
    decision.Run = "r1";
    decision.Kind = DispositionKind::Reject;
    decision.Action = "Recalibrated";
    decision.Restart = true;
    As("bench").Decide(decision);
    EXPECT_EQ(As("bench").Run("Glucose", "r2").Verdict, RunVerdict::Warn) << "r2 looks back over nothing now";
    // A supervisor's target from r2's time on: r2 takes it and is judged again.
    target.Mean = 105;
    target.ValidFrom = "2026-09-02";
    As("supervisor").SetTarget(target);
    EXPECT_EQ(As("bench").Run("Glucose", "r2").Verdict, RunVerdict::Accept);
    EXPECT_DOUBLE_EQ(As("bench").Run("Glucose", "r2").Results.front().Mean, 105);
}

// A QC interval as `westgard-store analyte --every` reads it, and as it is shown again.
TEST(QcIntervalTest, readsMinutesHoursAndDaysAndRefusesAnythingElse)
{
    const struct {
        const char* Given;
        std::int64_t Seconds;
        const char* Shown;
    } read[] = {
        {"90m", 5400, "90m"}, {"8h", 28800, "8h"}, {"24h", 86400, "24h"}, {"1d", 86400, "24h"},
        {"36h", 129600, "36h"}, {"48h", 172800, "2d"}, {"7d", 604800, "7d"},
    };
    for (const auto& c : read) {
        SCOPED_TRACE(c.Given);
        EXPECT_EQ(ParseQcInterval(c.Given), c.Seconds);
        EXPECT_EQ(QcIntervalText(c.Seconds), c.Shown);
    }
    for (const char* refused : {"", "8", "h", "0h", "-8h", "8.5h", "2w", "8 h", "8H", "123456789h"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(ParseQcInterval(refused), std::nullopt);
    }
}

} // namespace
