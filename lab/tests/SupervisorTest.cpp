// The supervisor's editors on Qt's offscreen platform over a store file: a lot's targets with their statistics, the analyte's rule set, both
// audited by the store, and neither open to a bench.
#include "LabWindowHarness.h"
#include "RuleSetDialog.h"
#include "SignMonthDialog.h"
#include "TargetsDialog.h"

#include "charts/PowerCurvePicture.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace std::chrono;

namespace {

// A store whose supervisor sam opens it, with four runs.
std::shared_ptr<BenchStore> SupervisorStore(int Runs = 4)
{
    auto store = std::make_shared<BenchStore>();
    store->GiveRole("sam", QcRole::Supervisor);
    const sys_seconds day{sys_days{2026y / October / 1}};
    for (int i = 0; i < Runs; ++i)
        store->AddRun(day + days{i}, {{"1", 4.9 + 0.1 * i}, {"2", 15.0}});
    return store;
}

// Whether the store's audit trail has an entry of What with Reason.
bool Audited(BenchStore& Store, const std::string& What, const std::string& Reason)
{
    const std::vector<QcAuditEntry> audit = Store.Ben->Audit();
    return std::any_of(audit.begin(), audit.end(), [&](const QcAuditEntry& Entry) { return Entry.What == What && Entry.Reason == Reason; });
}

QMenu* SupervisorMenu(LabWindow& Window)
{
    for (QAction* action : Window.menuBar()->actions())
        if (action->text() == "&Supervisor")
            return action->menu();
    return nullptr;
}

TEST(SupervisorTest, aNewFixedTargetIsSetThroughTheDialogAndAudited)
{
    LabWindowHarness lab(SupervisorStore(), "sam");
    ASSERT_TRUE(SupervisorMenu(lab.Window)->isEnabled());
    lab.Window.EditTargets();
    auto* dialog = qobject_cast<TargetsDialog*>(lab.Window.OpenSetup());
    ASSERT_NE(dialog, nullptr);
    // The targets of the lot beside the lot's own statistics: level 1's four results 4.9..5.2.
    ASSERT_EQ(dialog->Table()->rowCount(), 2);
    EXPECT_EQ(dialog->Table()->item(0, 6)->text() + "|" + dialog->Table()->item(0, 7)->text() + "|" +
                  dialog->Table()->item(0, 8)->text(),
              "4|5.050|0.129");
    QTest::keyClicks(dialog->MeanBox(), "5.1");
    QTest::keyClicks(dialog->SDBox(), "0");
    LabWindowHarness::PressOk(dialog);
    EXPECT_EQ(dialog->Problem(), "The SD must be above 0.");
    dialog->SDBox()->clear();
    QTest::keyClicks(dialog->SDBox(), "0,2");
    LabWindowHarness::PressOk(dialog);
    EXPECT_EQ(dialog->Problem(), "SD: '0,2' is not a valid floating point value: the decimal separator is '.'");
    dialog->SDBox()->clear();
    QTest::keyClicks(dialog->SDBox(), "0.25");
    LabWindowHarness::PressOk(dialog);
    EXPECT_EQ(dialog->Problem(), "A change of targets needs a reason.");
    QTest::keyClicks(dialog->ReasonBox(), "new calibrator");
    LabWindowHarness::PressOk(dialog);
    EXPECT_EQ(lab.Window.OpenSetup(), nullptr);
    const QcTarget added = lab.Store->Ben->Targets("Glucose", "L100").back();
    EXPECT_EQ(added.Level + "|" + std::to_string(added.Mean) + "|" + std::to_string(added.Sd), "1|5.100000|0.250000");
    EXPECT_EQ(added.CreatedBy, "sam");
    EXPECT_TRUE(Audited(*lab.Store, "target", "new calibrator"));
}

TEST(SupervisorTest, theLotsStatisticsCountTheReleasedRunsOnlyAndSayHowManyWereLeftOut)
{
    std::shared_ptr<BenchStore> store = SupervisorStore(); // level 1 at 4.9, 5.0, 5.1 and 5.2
    const sys_seconds later{sys_days{2026y / October / 10}};
    ASSERT_EQ(store->AddRun(later, {{"1", 6.0}, {"2", 15.0}}).Verdict, RunVerdict::Reject); // not decided: left out
    store->Decide(store->AddRun(later + days{1}, {{"1", 5.0}, {"2", 15.0}}), DispositionKind::Reject, "Reagent problem", "New reagent lot",
                  "sam"); // left out
    const QcRunRecord overridden = store->AddRun(later + days{2}, {{"1", 5.7}, {"2", 15.0}});
    ASSERT_EQ(overridden.Verdict, RunVerdict::Reject);
    store->Decide(overridden, DispositionKind::Override, "Known interference", "", "sam"); // counted
    LabWindowHarness lab(store, "sam");
    lab.Window.EditTargets();
    auto* dialog = qobject_cast<TargetsDialog*>(lab.Window.OpenSetup());
    ASSERT_NE(dialog, nullptr);
    // 4.9, 5.0, 5.1, 5.2 and 5.7: mean 5.18, SD sqrt(0.388 / 4).
    EXPECT_EQ(dialog->Table()->item(0, 6)->text() + "|" + dialog->Table()->item(0, 7)->text() + "|" +
                  dialog->Table()->item(0, 8)->text(),
              "5|5.180|0.311");
    EXPECT_EQ(dialog->LeftOut()->text(), "Left out of the lot's figures: 2 runs (rejected by the rules and not decided, or decided reject).");
    dialog->reject();
}

TEST(SupervisorTest, theRuleSetIsAPresetOrChosenRuleByRule)
{
    LabWindowHarness lab(SupervisorStore(), "sam");
    lab.Window.EditRuleSet();
    auto* dialog = qobject_cast<RuleSetDialog*>(lab.Window.OpenSetup());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->PresetBox()->currentIndex(), 0) << "the published defaults";
    for (const QcRule rule : AllQcRules)
        EXPECT_EQ(dialog->SeverityBox(rule)->objectName().toStdString(), RuleName(rule)) << "each rule's box is the one its name labels";
    EXPECT_EQ(dialog->SeverityBox(QcRule::Rule22s)->currentText(), "reject");
    EXPECT_EQ(dialog->SeverityBox(QcRule::Rule125s)->currentText(), "off");
    dialog->PresetBox()->setCurrentIndex(2);
    EXPECT_EQ(dialog->SeverityBox(QcRule::Rule2of32s)->currentText(), "reject");
    dialog->SeverityBox(QcRule::Rule7T)->setCurrentIndex(1);
    EXPECT_EQ(dialog->PresetBox()->currentIndex(), 3) << "a rule changed by hand makes the set the user's own";
    QTest::keyClicks(dialog->ReasonBox(), "trend seen on the analyser");
    LabWindowHarness::PressOk(dialog);
    EXPECT_EQ(lab.Window.OpenSetup(), nullptr);
    const std::optional<RuleSeverities> set = lab.Store->Ben->RuleSetOf("Glucose");
    ASSERT_TRUE(set);
    EXPECT_EQ(*set, RuleSeverities::PublishedDefaults(3).Set(QcRule::Rule7T, Severity::Warn));
    EXPECT_TRUE(Audited(*lab.Store, "rule set", "trend seen on the analyser"));

    // Back to the defaults, with no rule rejecting refused first.
    lab.Window.EditRuleSet();
    dialog = qobject_cast<RuleSetDialog*>(lab.Window.OpenSetup());
    EXPECT_EQ(dialog->PresetBox()->currentIndex(), 3);
    for (const QcRule rule : AllQcRules)
        dialog->SeverityBox(rule)->setCurrentIndex(0);
    QTest::keyClicks(dialog->ReasonBox(), "x");
    LabWindowHarness::PressOk(dialog);
    EXPECT_EQ(dialog->Problem(), "No rule rejects: choose at least one.");
    dialog->PresetBox()->setCurrentIndex(0);
    LabWindowHarness::PressOk(dialog);
    EXPECT_FALSE(lab.Store->Ben->RuleSetOf("Glucose"));
}

// Twenty released runs whose levels scatter 2.0 % (level 1, about 5.0) and
// 1.7 % (level 2, about 15) about their means, level 1 with a reference value
// a little below its mean, and a reject that the figures leave out.
std::shared_ptr<BenchStore> PlanningStore(std::vector<double>& One, std::vector<double>& Two)
{
    auto store = SupervisorStore(0);
    const sys_seconds day{sys_days{2026y / October / 1}};
    for (int i = 0; i < 20; ++i) {
        One.push_back(5.0 + 0.1 * ((i * 7) % 5 - 2) * 0.7);
        Two.push_back(15.0 + 0.25 * ((i * 3) % 5 - 2) * 0.7);
        store->AddRun(day + days{i}, {{"1", One.back()}, {"2", Two.back()}});
    }
    EXPECT_EQ(store->AddRun(day + days{20}, {{"1", 6.0}, {"2", 15.0}}).Verdict, RunVerdict::Reject);
    store->Ben->SetAllowableTotalError("Glucose", 10);
    store->Ben->SetReference("Glucose", "L100", "1", 4.97);
    return store;
}

double MeanOf(const std::vector<double>& Values)
{
    double sum = 0;
    for (const double value : Values)
        sum += value;
    return sum / static_cast<double>(Values.size());
}

double CvOf(const std::vector<double>& Values)
{
    const double mean = MeanOf(Values);
    double squares = 0;
    for (const double value : Values)
        squares += (value - mean) * (value - mean);
    return std::sqrt(squares / static_cast<double>(Values.size() - 1)) / mean * 100;
}

TEST(SupervisorTest, theDialogPlansEachLevelAndAppliesTheProposalAudited)
{
    std::vector<double> one, two;
    LabWindowHarness lab(PlanningStore(one, two), "sam");
    lab.Window.EditRuleSet();
    auto* dialog = qobject_cast<RuleSetDialog*>(lab.Window.OpenSetup());
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->PlanTable(), nullptr);
    EXPECT_FALSE(dialog->ApplyProposalButton()->isEnabled()) << "nothing to apply before the simulation answers";
    QTRY_VERIFY_WITH_TIMEOUT(dialog->Planned(), 120000);
    EXPECT_NE(dialog->PlanNote()->text().indexOf("the released runs of A1 from 2026-10-01 to 2026-10-21, TEa 10.0 %"), -1)
        << dialog->PlanNote()->text().toStdString();

    const double bias = (MeanOf(one) - 4.97) / 4.97 * 100;
    const double sigma1 = (10 - bias) / CvOf(one), sigma2 = 10 / CvOf(two);
    ASSERT_GE(sigma1, 4);
    ASSERT_LT(sigma1, 5) << "the band of 1-3s/2-2s/R-4s/4-1s N4";
    ASSERT_GE(sigma2, 5);
    ASSERT_LT(sigma2, 6) << "the band of 1-3s/2-2s/R-4s N2";
    QTableWidget* table = dialog->PlanTable();
    ASSERT_EQ(table->rowCount(), 2);
    auto row = [&](int Row, int From, int To) {
        QStringList cells;
        for (int column = From; column <= To; ++column)
            cells << (table->item(Row, column) ? table->item(Row, column)->text() : QString());
        return cells.join('|').toStdString();
    };
    EXPECT_EQ(row(0, 0, 5), "1|20|" + QString::number(CvOf(one), 'f', 2).toStdString() + "|" + QString::number(bias, 'f', 2).toStdString() +
                                " (ref)|" + QString::number(sigma1, 'f', 2).toStdString() + "|1-3s/2-2s/R-4s/4-1s N=4");
    EXPECT_EQ(row(1, 0, 5), "2|20|" + QString::number(CvOf(two), 'f', 2).toStdString() + "|0.00|" +
                                QString::number(sigma2, 'f', 2).toStdString() + "|1-3s/2-2s/R-4s N=2");
    for (const int r : {0, 1}) {
        SCOPED_TRACE(r);
        const double pfr = table->item(r, 6)->text().toDouble(), ped = table->item(r, 7)->text().toDouble();
        EXPECT_LT(pfr, 0.05);
        EXPECT_GT(ped, 0.5);
        EXPECT_FALSE(table->item(r, 8)->text().isEmpty()) << "the designed rule set";
        EXPECT_LE(table->item(r, 9)->text().toDouble(), 0.05) << "it meets Pfr <= 0.05";
        EXPECT_GE(table->item(r, 10)->text().toDouble(), 0.90) << "and Ped >= 0.90";
    }

    // The curves of the rules in force and of the proposal (designed for the lower sigma, level 1's), over the same shifts.
    const PowerCurveScene& scene = dialog->PowerCurves()->Scene();
    ASSERT_EQ(scene.Curves.size(), 2u);
    EXPECT_EQ(scene.Curves[0].Name.toStdString(), "In force: 1-3s/2-2s/R-4s/4-1s/10x N=2");
    const std::string designed = table->item(0, 8)->text().toStdString();
    EXPECT_EQ(scene.Curves[1].Name.toStdString(), "Proposed: " + designed);
    ASSERT_EQ(scene.Curves[0].Points.size(), scene.Curves[1].Points.size());
    EXPECT_LT(scene.Curves[0].Points.front().second, 0.1) << "few false rejects";
    EXPECT_GT(scene.Curves[0].Points.back().second, 0.99) << "a shift of 6 SD is caught";
    ASSERT_TRUE(scene.CriticalShift);
    EXPECT_NEAR(*scene.CriticalShift, sigma1 - 1.65, 1e-9);

    // Applying the proposal makes its rules the ones that reject, stored with OK from now on, audited.
    QTest::mouseClick(dialog->ApplyProposalButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->PresetBox()->currentIndex(), 3);
    const std::string rules = designed.substr(0, designed.find(' '));
    EXPECT_EQ(dialog->SeverityBox(QcRule::Rule13s)->currentText().toStdString(), rules.find("1-3s") != std::string::npos ? "reject" : "off");
    EXPECT_EQ(dialog->SeverityBox(QcRule::Rule12s)->currentText(), "off");
    EXPECT_NE(dialog->ReasonBox()->text().indexOf("QC design: " + QString::fromStdString(designed)), -1);
    const std::string reason = dialog->ReasonBox()->text().toStdString();
    LabWindowHarness::PressOk(dialog);
    EXPECT_EQ(lab.Window.OpenSetup(), nullptr);
    const std::optional<RuleSeverities> set = lab.Store->Ben->RuleSetOf("Glucose");
    ASSERT_TRUE(set);
    EXPECT_EQ(RuleSetName(set->Rules(Severity::Reject)), rules);
    EXPECT_TRUE(set->Rules(Severity::Warn).Empty());
    EXPECT_TRUE(Audited(*lab.Store, "rule set", reason));
}

TEST(SupervisorTest, withoutAnAllowableErrorTheDialogSaysThereIsNoSigma)
{
    LabWindowHarness lab(SupervisorStore(), "sam");
    lab.Window.EditRuleSet();
    auto* dialog = qobject_cast<RuleSetDialog*>(lab.Window.OpenSetup());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->Planned());
    EXPECT_TRUE(dialog->PlanNote()->text().startsWith("No allowable total error is set for Glucose: no sigma."));
    EXPECT_FALSE(dialog->ApplyProposalButton()->isEnabled());
    dialog->reject();
}

QAction* SignMonthAction(LabWindow& Window)
{
    for (QAction* action : SupervisorMenu(Window)->actions())
        if (action->text() == "Sign &month...")
            return action;
    return nullptr;
}

TEST(SupervisorTest, signMonthSignsTheAnalytesMonthInTheStoreAndASecondSignatureSupersedesOnlyWhenTicked)
{
    LabWindowHarness lab(SupervisorStore(), "sam");
    ASSERT_NE(SignMonthAction(lab.Window), nullptr);
    // Supervisor, then Sign month, clicked in the menu bar and the menu.
    QMenuBar* bar = lab.Window.menuBar();
    QMenu* menu = SupervisorMenu(lab.Window);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(SignMonthAction(lab.Window)).center());
    auto* dialog = qobject_cast<SignMonthDialog*>(lab.Window.OpenSetup());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->ScopeBox()->currentText(), "Glucose");
    dialog->MonthBox()->selectAll();
    QTest::keyClicks(dialog->MonthBox(), "2026-13");
    LabWindowHarness::PressOk(dialog);
    EXPECT_EQ(dialog->Problem(), "'2026-13' is not a month; write it as YYYY-MM, as 2026-11");
    dialog->MonthBox()->selectAll();
    QTest::keyClicks(dialog->MonthBox(), "2026-10");
    dialog->MeaningBox()->setFocus();
    QTest::keyClick(dialog->MeaningBox(), Qt::Key_Down);
    EXPECT_EQ(dialog->MeaningBox()->currentText(), "approved");
    QTest::keyClicks(dialog->CommentBox(), "October approved");
    EXPECT_FALSE(dialog->SupersedeBox()->isVisible());
    LabWindowHarness::PressOk(dialog);
    EXPECT_EQ(lab.Window.OpenSetup(), nullptr) << dialog->Problem().toStdString();
    ASSERT_EQ(lab.Store->Ben->MonthSignatures("2026-10").size(), 1u);
    const QcMonthSignature first = lab.Store->Ben->MonthSignatures("2026-10").front();
    EXPECT_EQ(first.Analyte + "|" + first.Month + "|" + SignatureMeaningName(first.Meaning) + "|" + first.Comment + "|" + first.SignedBy,
              "Glucose|2026-10|approved|October approved|sam");

    // The same again: refused, naming who signed and when, until Supersede is ticked.
    SignMonthAction(lab.Window)->trigger();
    dialog = qobject_cast<SignMonthDialog*>(lab.Window.OpenSetup());
    ASSERT_NE(dialog, nullptr);
    dialog->MonthBox()->selectAll();
    QTest::keyClicks(dialog->MonthBox(), "2026-10");
    dialog->MeaningBox()->setFocus();
    QTest::keyClick(dialog->MeaningBox(), Qt::Key_Down);
    LabWindowHarness::PressOk(dialog);
    ASSERT_EQ(lab.Window.OpenSetup(), dialog);
    EXPECT_EQ(dialog->Problem(), "Glucose 2026-10 was signed approved already by sam at " + QString::fromStdString(first.SignedAt) +
                                     ". Tick \u201cSupersede\u201d to sign again.");
    ASSERT_TRUE(dialog->SupersedeBox()->isVisible());
    QTest::mouseClick(dialog->SupersedeBox(), Qt::LeftButton, {}, QPoint(8, dialog->SupersedeBox()->height() / 2));
    EXPECT_TRUE(dialog->SupersedeBox()->isChecked());
    LabWindowHarness::PressOk(dialog);
    EXPECT_EQ(lab.Window.OpenSetup(), nullptr);
    const std::vector<QcMonthSignature> both = lab.Store->Ben->MonthSignatures("2026-10");
    ASSERT_EQ(both.size(), 2u) << "both are kept";
    EXPECT_EQ(both.back().Supersedes, first.Id);
}

TEST(SupervisorTest, aBenchHasNoSupervisorMenu)
{
    LabWindowHarness lab;
    EXPECT_FALSE(SupervisorMenu(lab.Window)->isEnabled());
}

} // namespace
