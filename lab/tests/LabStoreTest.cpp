// The bench window over real stores on Qt's offscreen platform, with real
// keys: the store's times read back, the analyte's unit on the charts' axes,
// the lab's lists of reasons and actions kept by the store for every bench,
// and a PostgreSQL server of the test's own stopped under the window and
// started again, with what was typed kept until the run can be posted; a
// run entered for an earlier time, judged in its place.
#include "DispositionDialog.h"
#include "LabCharts.h"
#include "LabWindow.h"
#include "LabStore.h"
#include "StoredRun.h"
#include "RuleSetDialog.h"
#include "RunChartView.h"
#include "RunEntry.h"
#include "RunListModel.h"
#include "SignMonthDialog.h"
#include "StoreConnection.h"
#include "StoreFixture.h"

#include "DialogWatcher.h"
#include "EntryKeys.h"
#include "FileText.h"
#include "PageDamage.h"
#include "PgCommitAnswerDropper.h"
#include "PgOwnCluster.h"
#include "ProgramRun.h"
#include "charts/ChartGeometry.h"
#include "charts/ChartPainter.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QMenuBar>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

using namespace std::chrono;

TEST(LabStoreTest, readsTheTimesTheStoreWritesAndRefusesOtherText)
{
    const sys_days day = 2026y / December / 18;
    const struct {
        const char* Text;
        sys_seconds Expected;
    } accepted[] = {
        {"2026-12-18 08:31:02.417", day + 8h + 31min + 2s},
        {"2026-12-18T08:31:02", day + 8h + 31min + 2s},
        {"2026-12-18 08:31", day + 8h + 31min},
        {"2026-12-18", day},
    };
    for (const auto& row : accepted) {
        SCOPED_TRACE(row.Text);
        EXPECT_EQ(ParseStoreTime(row.Text), row.Expected);
    }
    for (const char* text : {"", "2026-12", "2026-13-01", "2026-02-30", "18.12.2026", "2026/12/18 08:00"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ParseStoreTime(text), Exception);
    }
}

// Glucose targets for a lot of two levels (level 1 at 5.0 ± 0.2, level 2 at 15.0 ± 0.5).
void SetGlucoseTargets(StoreFixture& Store)
{
    Store.SetTargets("Glucose", "L1", {{"1", 5.0, 0.2}, {"2", 15.0, 0.5}});
}

// A window on Location showing glucose.
class StoreWindow {
public:
    explicit StoreWindow(const std::string& Location)
        : Window([](const std::string& Address) { return OpenLabStore(Address, IfMissing::Refuse); })
    {
        Window.OpenStore(QString::fromStdString(Location), QStringLiteral("Glucose"));
        Window.show();
        (void)QTest::qWaitForWindowExposed(&Window);
    }

    // Types Values into the level boxes, one each, without posting.
    void Type(const std::vector<QString>& Values)
    {
        for (std::size_t i = 0; i < Values.size(); ++i) {
            QLineEdit* box = Window.Entry()->Box(static_cast<int>(i));
            box->setFocus();
            QTest::keyClicks(box, Values[i]);
        }
    }
    void PressEnter() { QTest::keyClick(Window.Entry()->Box(static_cast<int>(Window.Entry()->Levels().size()) - 1), Qt::Key_Return); }
    // What the level boxes hold, joined by "|".
    QString Typed() const
    {
        QStringList texts;
        for (int level = 0; level < static_cast<int>(Window.Entry()->Levels().size()); ++level)
            texts << Window.Entry()->Box(level)->text();
        return texts.join(QLatin1Char('|'));
    }

    LabWindow Window;
};

TEST(LabStoreTest, theChartsValueAxesNameTheAnalytesUnitAndTheListItsDecimals)
{
    StoreFixture store(Engine::Sqlite);
    SetGlucoseTargets(store);
    store.FStore->SetAnalyte("Glucose", "mmol/L", 1);
    store.Post("r1", "2026-11-02 08:00:00", {{"1", 5.04}, {"2", 15.12}});
    StoreWindow lab(store.FLocation);
    QStringList titles;
    for (const RunChartView* view : lab.Window.Charts()->Views()) {
        const QString title = ChartPainter::ValueTitle(*view->Scene().Series);
        titles << title;
        // As the painter writes it up the plot's side, cut to the plot's height.
        QFont font = view->font();
        font.setPixelSize(11);
        EXPECT_EQ(QFontMetrics(font).elidedText(title, Qt::ElideRight, ChartGeometry::PlotArea(view->size()).height()), title)
            << "the title is cut in a chart of " << view->height() << " pixels";
    }
    EXPECT_EQ(titles.join(QLatin1Char('|')), "Level 1 (mmol/L)|Level 2 (mmol/L)");
    EXPECT_EQ(lab.Window.Runs()->data(lab.Window.Runs()->index(0, 3)).toString(), "5.0");
}

// The entries of a dialog's list, joined by "|".
QString Entries(const QComboBox* Box)
{
    QStringList entries;
    for (int i = 0; i < Box->count(); ++i)
        entries << Box->itemText(i);
    return entries.join(QLatin1Char('|'));
}

TEST(LabStoreTest, aReasonTypedAnewJoinsTheStoresListForEveryBenchAudited)
{
    StoreFixture store(Engine::Sqlite);
    SetGlucoseTargets(store);
    const QString usualReasons = QStringLiteral("Random error|Systematic shift|Trend|Control material problem|Reagent problem|"
                                                "Calibration problem|Instrument fault");
    StoreWindow lab(store.FLocation);
    lab.Type({QStringLiteral("5.5"), QStringLiteral("13.75")}); // +2.5 and -2.5 SD: R-4s rejects
    lab.PressEnter();
    DispositionDialog* dialog = lab.Window.OpenDisposition();
    ASSERT_NE(dialog, nullptr) << lab.Window.Entry()->Message().toStdString();
    EXPECT_EQ(Entries(dialog->ReasonBox()), usualReasons) << "the store's list, seeded with the usual reasons";
    QTest::keyClicks(dialog->ReasonBox()->lineEdit(), QStringLiteral("Lipaemic sample"));
    QTest::keyClicks(dialog->ActionBox()->lineEdit(), QStringLiteral("Repeated the control"));
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    ASSERT_EQ(lab.Window.OpenDisposition(), nullptr) << dialog->Problem().toStdString();

    const std::vector<std::string> reasons = store.FStore->Choices(QcChoiceList::Reasons);
    EXPECT_EQ(reasons.back(), "Lipaemic sample");
    EXPECT_EQ(store.FStore->Choices(QcChoiceList::Actions).size(), 7u) << "an action on the list is not added twice";
    const std::vector<QcAuditEntry> audit = store.FStore->Audit();
    EXPECT_EQ(audit.back().Table + " " + audit.back().Action, "choice insert");
    EXPECT_NE(audit.back().NewValue.find("Lipaemic sample"), std::string::npos) << audit.back().NewValue;

    // Another bench (another window, its own connection) is offered it next.
    StoreWindow other(store.FLocation);
    other.Type({QStringLiteral("5.5"), QStringLiteral("13.75")});
    other.PressEnter();
    ASSERT_NE(other.Window.OpenDisposition(), nullptr);
    EXPECT_EQ(Entries(other.Window.OpenDisposition()->ReasonBox()), usualReasons + QStringLiteral("|Lipaemic sample"));
}

// A window on a store as a bench or a supervisor of it, with real clicks:
// the dialog shows the store's own refusals and stays open, the same
// refusals as the library and westgard-store give, on both engines.
class LabPolicyTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        if (GetParam() == Engine::Postgres)
            WESTGARD_REQUIRE_POSTGRES();
        Store.Open(GetParam());
        SetGlucoseTargets(Store);
        Logins.Make(Store);
    }
    std::unique_ptr<LabWindow> WindowAs(QcRole Role)
    {
        const QcStoreOptions options = Logins.Options(Role);
        auto window = std::make_unique<LabWindow>([options](const std::string& Address) -> std::unique_ptr<LabStore> {
            return std::make_unique<LabStore>(QcStore::Open(Address, options), Address);
        });
        window->OpenStore(QString::fromStdString(Logins.Location(Role)), QStringLiteral("Glucose"));
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        return window;
    }

    StoreFixture Store;
    StoreLogins Logins;
};

TEST_P(LabPolicyTest, theDecisionDialogShowsTheStoresRefusalAndStaysOpenAsABenchAndAsASupervisor)
{
    const struct {
        int Kind; // in the dialog's list for a rejected run: 0 reject, 1 override
        const char* Action;
        const char* BenchSees;      // the store's refusal; empty: stored
        const char* SupervisorSees;
    } steps[] = {
        {1, "", "an override needs a supervisor", ""},
        {0, "", "a reject needs a corrective action", "a reject needs a corrective action"},
        {0, "Repeated the control", "", ""},
    };
    for (const QcRole role : {QcRole::Bench, QcRole::Supervisor}) {
        SCOPED_TRACE(QcRoleName(role));
        const std::unique_ptr<LabWindow> window = WindowAs(role);
        QAction* supervising = nullptr;
        for (QAction* menu : window->menuBar()->actions())
            if (menu->text() == QStringLiteral("&Supervisor"))
                supervising = menu;
        ASSERT_NE(supervising, nullptr);
        EXPECT_EQ(supervising->isEnabled(), role == QcRole::Supervisor) << "the store's word for the role";
        for (const auto& step : steps) {
            SCOPED_TRACE(std::to_string(step.Kind) + " " + step.Action);
            const std::string said = role == QcRole::Bench ? step.BenchSees : step.SupervisorSees;
            if (!window->OpenDisposition()) {
                for (const auto& [level, value] : {std::pair{0, "5.5"}, std::pair{1, "13.75"}}) { // R-4s rejects
                    QLineEdit* box = window->Entry()->Box(level);
                    box->setFocus();
                    QTest::keyClicks(box, QString::fromLatin1(value));
                }
                QTest::keyClick(window->Entry()->Box(1), Qt::Key_Return);
            }
            DispositionDialog* dialog = window->OpenDisposition();
            ASSERT_NE(dialog, nullptr) << window->Entry()->Message().toStdString();
            const std::string run = dialog->Chosen().Run;
            dialog->KindBox()->setCurrentIndex(step.Kind);
            dialog->ReasonBox()->lineEdit()->clear();
            QTest::keyClicks(dialog->ReasonBox()->lineEdit(), QStringLiteral("Known interference"));
            dialog->ActionBox()->lineEdit()->clear();
            QTest::keyClicks(dialog->ActionBox()->lineEdit(), QString::fromLatin1(step.Action));
            QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
            const std::optional<QcDisposition> stored = Store.FStore->Run("Glucose", run).Disposition;
            if (said.empty()) {
                EXPECT_EQ(window->OpenDisposition(), nullptr) << dialog->Problem().toStdString();
                ASSERT_TRUE(stored);
                EXPECT_EQ(stored->DecidedBy, Logins.Login(role));
                EXPECT_EQ(stored->Kind, step.Kind == 1 ? DispositionKind::Override : DispositionKind::Reject);
                continue;
            }
            ASSERT_EQ(window->OpenDisposition(), dialog) << "the dialog stays open";
            EXPECT_NE(dialog->Problem().toStdString().find(said), std::string::npos) << dialog->Problem().toStdString();
            EXPECT_FALSE(stored) << "the store refused it";
        }
    }
}

// The rule-set dialog over a real store: the allowable error and the
// reference value the store keeps, the proposal applied through the store,
// audited as the supervisor's, from now on (the runs before keep their judgement).
TEST_P(LabPolicyTest, theRuleSetDialogPlansFromTheStoresFiguresAndTheAppliedProposalIsAudited)
{
    for (int day = 1; day <= 12; ++day) {
        const double sign = day % 2 ? 1 : -1;
        Store.Post("r" + std::to_string(day), "2026-05-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + " 08:00",
                   {{"1", 5.0 + 0.1 * sign}, {"2", 15.0 + 0.25 * sign}});
    }
    Store.FStore->SetAllowableTotalError("Glucose", 10);
    Store.FStore->SetReference("Glucose", "L1", "1", 4.9);
    QcRunQuery query;
    query.Analyte = "Glucose";
    const std::size_t runs = Store.FStore->Runs(query).size();

    const std::unique_ptr<LabWindow> window = WindowAs(QcRole::Supervisor);
    window->EditRuleSet();
    auto* dialog = qobject_cast<RuleSetDialog*>(window->OpenSetup());
    ASSERT_NE(dialog, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->Planned(), 120000);
    ASSERT_EQ(dialog->PlanTable()->rowCount(), 2);
    EXPECT_EQ(dialog->PlanTable()->item(0, 3)->text(), QString::number((5.0 - 4.9) / 4.9 * 100, 'f', 2) + " (ref)");
    EXPECT_EQ(dialog->PlanTable()->item(1, 3)->text(), "0.00");
    ASSERT_TRUE(dialog->ApplyProposalButton()->isEnabled());
    QTest::mouseClick(dialog->ApplyProposalButton(), Qt::LeftButton);
    const QString designed = dialog->PlanTable()->item(0, 8)->text();
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    QTRY_COMPARE(window->OpenSetup(), nullptr);

    const std::optional<RuleSeverities> stored = Store.FStore->RuleSetOf("Glucose");
    ASSERT_TRUE(stored);
    EXPECT_EQ(RuleSetName(stored->Rules(Severity::Reject)), designed.section(' ', 0, 0).toStdString());
    const std::vector<QcAuditEntry> audit = Store.FStore->Audit();
    const auto entry = std::find_if(audit.rbegin(), audit.rend(), [](const QcAuditEntry& e) { return e.What == "rule set"; });
    ASSERT_NE(entry, audit.rend());
    EXPECT_EQ(entry->User, Logins.Login(QcRole::Supervisor));
    EXPECT_EQ(entry->Reason.rfind("QC design: " + designed.toStdString(), 0), 0u) << entry->Reason;
    for (const QcRunRecord& run : Store.FStore->Runs(query))
        EXPECT_NE(run.Verdict, RunVerdict::Reject) << run.Name << ": the runs before keep the rules of their time";
    EXPECT_EQ(Store.FStore->Runs(query).size(), runs);
}

TEST_P(LabPolicyTest, signMonthStoresTheSupervisorsSignatureAndNamesTheOneStandingUntilSuperseded)
{
    const std::unique_ptr<LabWindow> window = WindowAs(QcRole::Supervisor);
    const std::string& sue = Logins.Login(QcRole::Supervisor);
    const auto sign = [&](bool Supersede) {
        window->SignMonth();
        auto* dialog = qobject_cast<SignMonthDialog*>(window->OpenSetup());
        if (!dialog)
            return std::string("no dialog");
        dialog->MonthBox()->selectAll();
        QTest::keyClicks(dialog->MonthBox(), QStringLiteral("2026-11"));
        QTest::keyClicks(dialog->CommentBox(), QStringLiteral("checked"));
        QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        QTest::mouseClick(ok, Qt::LeftButton);
        if (Supersede && window->OpenSetup() == dialog) {
            dialog->SupersedeBox()->setChecked(true);
            QTest::mouseClick(ok, Qt::LeftButton);
        }
        const std::string problem = window->OpenSetup() == dialog ? dialog->Problem().toStdString() : std::string();
        if (window->OpenSetup() == dialog)
            dialog->reject();
        return problem;
    };
    EXPECT_EQ(sign(false), "");
    const std::vector<QcMonthSignature> first = Store.FStore->MonthSignatures("2026-11");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].SignedBy, sue);
    EXPECT_EQ(first[0].Meaning, QcSignatureMeaning::Reviewed);
    EXPECT_EQ(first[0].Comment, "checked");
    EXPECT_EQ(sign(false), "Glucose 2026-11 was signed reviewed already by " + sue + " at " + first[0].SignedAt +
                               ". Tick \u201cSupersede\u201d to sign again.");
    EXPECT_EQ(Store.FStore->MonthSignatures("2026-11").size(), 1u) << "nothing was stored";
    EXPECT_EQ(sign(true), "");
    const std::vector<QcMonthSignature> both = Store.FStore->MonthSignatures("2026-11");
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[1].Supersedes, first[0].Id);
    EXPECT_FALSE(both[0].Current);
    // Each signature made in the window is audited as the signer's.
    int audited = 0;
    for (const QcAuditEntry& entry : Store.FStore->Audit())
        if (entry.What == "month's signature") {
            ++audited;
            EXPECT_EQ(entry.User, sue);
            EXPECT_EQ(entry.Done, "added");
        }
    EXPECT_EQ(audited, 2);
}

INSTANTIATE_TEST_SUITE_P(Engines, LabPolicyTest, ::testing::Values(Engine::Sqlite, Engine::Postgres), EngineName);


TEST(LabStoreTest, aRejectThatRestartsQcIsTickedInTheDialogAndTheRunsAfterItLookBackNoFurther)
{
    StoreFixture store(Engine::Sqlite);
    SetGlucoseTargets(store);
    store.Post("before", "2026-11-02 08:00:00", {{"1", 5.42}, {"2", 15.0}}); // level 1 at +2.1 SD: a warning
    StoreWindow lab(store.FLocation);
    lab.Type({QStringLiteral("5.5"), QStringLiteral("13.75")}); // +2.5 and -2.5 SD: R-4s rejects
    lab.PressEnter();
    DispositionDialog* dialog = lab.Window.OpenDisposition();
    ASSERT_NE(dialog, nullptr) << lab.Window.Entry()->Message().toStdString();
    QCheckBox* restart = dialog->RestartBox();
    ASSERT_EQ(dialog->KindBox()->currentData().toInt(), static_cast<int>(DispositionKind::Reject));
    EXPECT_TRUE(restart->isEnabled());
    dialog->KindBox()->setCurrentIndex(1); // an override does not restart QC
    EXPECT_FALSE(restart->isEnabled());
    dialog->KindBox()->setCurrentIndex(0);
    ASSERT_TRUE(restart->isEnabled());
    QTest::mouseClick(restart, Qt::LeftButton, {}, QPoint(8, restart->height() / 2));
    EXPECT_TRUE(restart->isChecked());
    QTest::keyClicks(dialog->ReasonBox()->lineEdit(), QStringLiteral("Calibration problem"));
    QTest::keyClicks(dialog->ActionBox()->lineEdit(), QStringLiteral("Recalibrated"));
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    ASSERT_EQ(lab.Window.OpenDisposition(), nullptr) << dialog->Problem().toStdString();

    const std::vector<QcRunRecord> runs = store.FStore->Runs({"Glucose", "", "", 0, QcRunDepth::Run});
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_TRUE(runs.back().Disposition);
    EXPECT_TRUE(runs.back().Disposition->Restart);
    QStringList decisions;
    for (int row = 0; row < lab.Window.Runs()->rowCount(); ++row)
        decisions << lab.Window.Runs()->data(lab.Window.Runs()->index(row, lab.Window.Runs()->DispositionColumn())).toString();
    EXPECT_TRUE(decisions.join(QLatin1Char('|')).contains("; Recalibrated; QC restarts")) << decisions.join(QLatin1Char('|')).toStdString();

    // Level 1 at +2.25 SD: with the run before the reject in its look-back a
    // 2-2s reject, after the restart a warning only.
    lab.Type({QStringLiteral("5.45"), QStringLiteral("15.0")});
    lab.PressEnter();
    EXPECT_EQ(lab.Window.OpenDisposition(), nullptr) << "a warning asks for no decision";
    EXPECT_EQ(store.FStore->Runs({"Glucose", "", "", 0, QcRunDepth::Run}).back().Verdict, RunVerdict::Warn);
}

// The values of each run of glucose, as "1=5.1 2=15.2", runs joined by "; ".
std::string StoredValues(const std::string& Location)
{
    std::string text;
    for (const QcRunRecord& run : QcStore::Open(Location)->Runs({"Glucose", "", "", 0, QcRunDepth::Details})) {
        std::string values;
        for (const QcStoredResult& result : run.Results)
            values += (values.empty() ? "" : " ") + result.Level + "=" + QString::number(result.Value).toStdString();
        text += (text.empty() ? "" : "; ") + values;
    }
    return text;
}

// A run entered for an earlier time, through the entry row's keys, on either
// engine: the store judges it over the runs before it (as the newest it would
// take 2-2s with the run after it), judges that later run again, keeps each
// level's comment, and names it as westgard-store prints and takes it.
class LabEntryTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        if (GetParam() == Engine::Postgres)
            WESTGARD_REQUIRE_POSTGRES();
    }
};

TEST_P(LabEntryTest, aRunEnteredForAnEarlierTimeIsJudgedInItsPlaceAndTheRunsAfterItAgainUnderTheNameRunsPrints)
{
    StoreFixture store(GetParam());
    SetGlucoseTargets(store);
    store.Post("r0", "2026-10-31 08:00:00", {{"1", 5.0}, {"2", 15.0}});
    ASSERT_EQ(store.Post("r2", "2026-11-02 08:00:00", {{"1", 5.42}, {"2", 15.0}}).Verdict, RunVerdict::Warn); // level 1 +2.1 SD
    StoreWindow lab(store.FLocation);
    TypeRunTime(lab.Window.Entry(), QStringLiteral("2026-11-01 08:00"));
    lab.Type({QStringLiteral("5.44"), QStringLiteral("15.0")}); // level 1 +2.2 SD
    QTest::keyClicks(lab.Window.Entry()->CommentBox(0), QStringLiteral("new vial"));
    lab.PressEnter();
    ASSERT_EQ(lab.Typed(), "|") << lab.Window.Entry()->Message().toStdString();

    const std::string name = "2026-11-01 08:00 default";
    const QcRunRecord entered = store.FStore->Run("Glucose", name);
    EXPECT_EQ(entered.Time.substr(0, 16), "2026-11-01 08:00");
    EXPECT_EQ(entered.Verdict, RunVerdict::Warn) << "judged over the run before it only: " << entered.Failed.ToString();
    EXPECT_EQ(entered.Operator, store.FStore->User());
    ASSERT_EQ(entered.Comments.size(), 1u);
    EXPECT_EQ(entered.Comments.front().Text, "level 1: new vial");
    const QcRunRecord after = store.FStore->Run("Glucose", "r2");
    EXPECT_EQ(after.Verdict, RunVerdict::Reject) << "judged again after the run entered before it";
    EXPECT_NE(after.Failed.ToString().find("2-2s"), std::string::npos) << after.Failed.ToString();

    // The list shows them in time order, the later run with its new verdict.
    QStringList shown;
    for (int row = 0; row < lab.Window.Runs()->rowCount(); ++row)
        shown << QString::fromStdString(lab.Window.Runs()->RunAt(row).Name) + QLatin1Char('=') +
                     lab.Window.Runs()->data(lab.Window.Runs()->index(row, lab.Window.Runs()->VerdictColumn())).toString();
    EXPECT_EQ(shown.join(QLatin1Char('|')), QString::fromStdString("r2=Reject|" + name + "=Warn|r0=Accept"));

    const ProgramOutcome runs = RunProgram(WESTGARD_STORE, {"runs", store.FLocation, "--analyte", "Glucose"});
    EXPECT_EQ(runs.Status, 1) << "r2 is a reject nobody decided: " << runs.Err;
    EXPECT_NE(runs.Out.find(name), std::string::npos) << runs.Out;
    const ProgramOutcome decided =
        RunProgram(WESTGARD_STORE, {"decide", store.FLocation, "--analyte", "Glucose", name, "--accept", "--reason", "new vial, within 2.2 SD"});
    EXPECT_EQ(decided.Status, 0) << decided.Err;
    EXPECT_TRUE(store.FStore->Run("Glucose", name).Disposition.has_value());
    lab.Window.Reload();
    const QcRunRecord& shownAfter = lab.Window.Runs()->RunAt(1);
    ASSERT_TRUE(shownAfter.Disposition.has_value());
    EXPECT_EQ(DecisionComment(shownAfter), "") << "the level's comment is not the decision's free text";
}

INSTANTIATE_TEST_SUITE_P(Engines, LabEntryTest, ::testing::Values(Engine::Sqlite, Engine::Postgres), EngineName);

// The store file deleted, moved away or replaced by another store while the
// window is open: the next post is refused with a message naming the file,
// what was typed stays in the boxes, and nothing is written anywhere.
TEST(LabStoreTest, aStoreFileGoneOrReplacedUnderTheWindowRefusesThePostAndKeepsWhatWasTyped)
{
    const struct {
        const char* Name;
        std::function<void(const std::string& File)> Lose;
        const char* Says;
    } cases[] = {
        {"deleted", [](const std::string& F) { for (const char* c : {"", "-wal", "-shm"}) std::filesystem::remove(F + c); },
         "was deleted while it was open"},
        {"moved", [](const std::string& F) { std::filesystem::rename(F, F + ".moved"); }, "was deleted while it was open"},
        {"replaced",
         [](const std::string& F) {
             StoreFixture other(Engine::Sqlite);
             SetGlucoseTargets(other);
             other.FStore.reset();
             std::filesystem::copy_file(other.FLocation, F + ".new");
             std::filesystem::rename(F + ".new", F);
         },
         "was replaced by another file while it was open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        StoreFixture store(Engine::Sqlite);
        SetGlucoseTargets(store);
        store.Post("r1", "2026-11-02 08:00:00", {{"1", 5.0}, {"2", 15.0}});
        store.FStore.reset();
        StoreWindow lab(store.FLocation);
        ASSERT_EQ(lab.Window.Runs()->rowCount(), 1);
        c.Lose(store.FLocation);
        std::string after;
        for (const auto& entry : std::filesystem::directory_iterator(store.FDir.Path()))
            after += entry.path().filename().string() + ":" + std::to_string(entry.file_size()) + " ";
        DialogWatcher dialogs;
        lab.Type({QStringLiteral("5.1"), QStringLiteral("15.2")});
        lab.PressEnter();
        EXPECT_EQ(lab.Typed(), "5.1|15.2") << "what was typed is kept";
        EXPECT_EQ(dialogs.Count(), 1);
        EXPECT_NE(dialogs.Seen().find("'" + store.FLocation + "' " + c.Says), std::string::npos) << dialogs.Seen();
        EXPECT_NE(dialogs.Seen().find("nothing more is written to it"), std::string::npos) << dialogs.Seen();
        EXPECT_EQ(lab.Window.Runs()->rowCount(), 1) << "no run is shown as stored";
        std::string now;
        for (const auto& entry : std::filesystem::directory_iterator(store.FDir.Path()))
            now += entry.path().filename().string() + ":" + std::to_string(entry.file_size()) + " ";
        EXPECT_EQ(now, after) << "nothing is written where the store was";
    }
}

// A store with a damaged page of its run table, of an index or of its results
// is refused when the window first reads the damaged table, with a message
// naming the file, never shown with fewer runs.
TEST(LabStoreTest, aStoreWithADamagedPageIsRefusedNeverShownWithFewerRuns)
{
    for (const char* structure : {"run", "run_by_time", "result"}) {
        SCOPED_TRACE(structure);
        StoreFixture store(Engine::Sqlite);
        SetGlucoseTargets(store);
        QcImportBatch batch;
        batch.Analyte = "Glucose";
        batch.Lot = "L1";
        for (int i = 0; i < 600; ++i)
            batch.Runs.push_back({"", "", "", "r" + std::to_string(i), "", {{"1", 5.0}, {"2", 15.0}}});
        store.FStore->Import(batch);
        store.FStore.reset();
        DamageFirstLeaf(store.FLocation, structure, page_damage::LowerCellCount);
        LabWindow window([](const std::string& Address) { return OpenLabStore(Address, IfMissing::Refuse); });
        DialogWatcher dialogs;
        // The damaged table is refused when the window first reads it, once the store is open.
        window.OpenStore(QString::fromStdString(store.FLocation), QStringLiteral("Glucose"));
        EXPECT_EQ(dialogs.Count(), 1);
        EXPECT_NE(dialogs.Seen().find(store.FLocation + ": the database file is damaged"), std::string::npos) << dialogs.Seen();
        EXPECT_EQ(window.Runs()->rowCount(), 0);
    }
}

// A connection string with a password, malformed or not, is refused without
// any part of the password in the message, the title or the settings.
TEST(LabStoreTest, aConnectionStringWithAPasswordIsRefusedWithoutRepeatingIt)
{
    // The suite's own settings folder (ReviewEnvironment).
    const std::filesystem::path config = std::getenv("XDG_CONFIG_HOME");
    for (const char* address : {"postgresql://u:S3cret%zzPW@/qc", "postgresql://u:S3cretzzPW@/qc", "host=/nowhere password='S3cretzzPW"}) {
        SCOPED_TRACE(address);
        LabWindow window([](const std::string& Address) { return OpenLabStore(Address, IfMissing::Refuse); });
        DialogWatcher dialogs;
        EXPECT_FALSE(window.OpenStore(QString::fromUtf8(address), QStringLiteral("Glucose")));
        EXPECT_EQ(dialogs.Count(), 1);
        std::string settings;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(config))
            if (entry.is_regular_file())
                settings += ReadFileText(entry.path().string());
        for (const std::string& shown : {dialogs.Seen(), window.windowTitle().toStdString(), settings})
            for (const char* part : {"S3cr", "cret", "zzPW"})
                EXPECT_EQ(shown.find(part), std::string::npos) << shown;
    }
}

TEST(LabStoreTest, aRunWhoseCommitWasInDoubtIsStoredOnceWhenPostedAgain)
{
    WESTGARD_REQUIRE_POSTGRES();
    StoreFixture store(Engine::Postgres);
    SetGlucoseTargets(store);
    CommitAnswerDropper relay;
    StoreWindow lab(relay.Through(store.FLocation));
    lab.Type({QStringLiteral("5.1"), QStringLiteral("15.2")});
    relay.DropNextCommitAnswer();
    lab.PressEnter();
    ASSERT_TRUE(relay.Dropped());
    QTRY_VERIFY_WITH_TIMEOUT(lab.Window.Banner()->isVisible(), 5000);
    EXPECT_EQ(lab.Typed(), "5.1|15.2") << "the post may not be stored: what was typed stays";
    QTRY_VERIFY_WITH_TIMEOUT(!lab.Window.Banner()->isVisible(), 10000);
    lab.PressEnter();
    EXPECT_EQ(lab.Typed(), "|") << lab.Window.Entry()->Message().toStdString();
    EXPECT_EQ(StoredValues(store.FLocation), "1=5.1 2=15.2") << "one run stored";
    EXPECT_EQ(lab.Window.Runs()->rowCount(), 1);
}

TEST(LabStoreTest, aStoppedServerShowsTheBannerKeepsWhatWasTypedAndTheRunPostsOnceItIsBack)
{
    WESTGARD_REQUIRE_POSTGRES();
    PgOwnCluster cluster;
    {
        StoreFixture setUp;
        setUp.OpenAt(cluster.ConnInfo());
        SetGlucoseTargets(setUp);
    }
    StoreWindow lab(cluster.ConnInfo());
    ASSERT_FALSE(lab.Window.Banner()->isVisible());
    lab.Type({QStringLiteral("5.1"), QStringLiteral("15.2")});

    ASSERT_EQ(cluster.Stop(), 0);
    // The window learns it from its notification socket, or at the latest from the post.
    lab.PressEnter();
    QTRY_VERIFY_WITH_TIMEOUT(lab.Window.Banner()->isVisible(), 5000);
    EXPECT_TRUE(lab.Window.Banner()->text().startsWith("The connection to the store is lost (")) << lab.Window.Banner()->text().toStdString();
    EXPECT_GT(lab.Window.Banner()->text().size(), QStringLiteral("The connection to the store is lost ()").size()) << "with the store's words";
    EXPECT_FALSE(lab.Window.Entry()->isEnabled());
    EXPECT_EQ(lab.Typed(), "5.1|15.2") << "nothing typed is lost";
    lab.PressEnter(); // a disabled entry posts nothing
    QTest::qWait(2 * LabWindow::ReconnectMilliseconds); // tries to reconnect while the server is down
    EXPECT_TRUE(lab.Window.Banner()->isVisible());
    EXPECT_EQ(lab.Typed(), "5.1|15.2");

    ASSERT_EQ(cluster.Resume(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!lab.Window.Banner()->isVisible(), 10000);
    EXPECT_TRUE(lab.Window.Entry()->isEnabled());
    EXPECT_EQ(lab.Typed(), "5.1|15.2");
    EXPECT_EQ(StoredValues(cluster.ConnInfo()), "") << "nothing was posted while the server was down";
    lab.PressEnter();
    EXPECT_EQ(lab.Typed(), "|") << lab.Window.Entry()->Message().toStdString();
    EXPECT_EQ(StoredValues(cluster.ConnInfo()), "1=5.1 2=15.2");
    EXPECT_EQ(lab.Window.Runs()->rowCount(), 1);
    // The same values entered again are another run, with a name of its own.
    lab.Type({QStringLiteral("5.1"), QStringLiteral("15.2")});
    lab.PressEnter();
    ASSERT_EQ(lab.Window.Runs()->rowCount(), 2) << lab.Window.Entry()->Message().toStdString();
    EXPECT_NE(lab.Window.Runs()->RunAt(0).Name, lab.Window.Runs()->RunAt(1).Name);
}

} // namespace
