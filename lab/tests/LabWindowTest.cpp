// The bench window driven with real keys and clicks on Qt's offscreen
// platform over a store file: a rejected run and its disposition, values
// refused in place, the supervisor's override, the runs list, a conflict
// with another bench, changes seen on the timer, the entry row's time,
// operator and the names it gives runs; the overview of a store of several
// analytes. A lost connection is tested with a server stopped (LabStoreTest).
#include "AuditView.h"
#include "DialogWatcher.h"
#include "LabOverview.h"
#include "LabSettings.h"
#include "LabWindowHarness.h"

#include "StatusModel.h"
#include "StoredRun.h"
#include "TempDir.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDateTimeEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSettings>

#include <gtest/gtest.h>

#include <filesystem>

using namespace std::chrono;

namespace {

// Level 1 targets 5.0 ± 0.2, level 2 15.0 ± 0.5: these are +2.5 and -2.5 SD.
const std::vector<QString> R4sRun{QStringLiteral("5.5"), QStringLiteral("13.75")};

TEST(LabWindowTest, aRunFailingR4sWithinTheRunIsRejectedAndItsDispositionShowsInTheListAndTheAudit)
{
    LabWindowHarness lab;
    EXPECT_EQ(lab.Window.windowTitle(), "Glucose - qc.db - Westgard Lab");
    lab.Type(R4sRun);
    ASSERT_EQ(lab.Stored().size(), 1u);
    EXPECT_EQ(lab.Window.LastVerdict(), QString::fromUtf8("Reject: 1-2s,R-4s \u2014 [level 1 z +2.50], [level 2 z -2.50]"));
    EXPECT_EQ(lab.Window.Entry()->Message(), lab.Window.LastVerdict());
    EXPECT_TRUE(lab.Window.Entry()->Box(0)->text().isEmpty()) << "a posted run empties the boxes";
    EXPECT_EQ(lab.Cell(0, lab.Window.Runs()->VerdictColumn()), "Reject");
    EXPECT_EQ(lab.Cell(0, lab.Window.Runs()->RulesColumn()), "1-2s,R-4s");
    EXPECT_EQ(lab.Cell(0, 3) + "|" + lab.Cell(0, 4) + "|" + lab.Cell(0, 5) + "|" + lab.Cell(0, 6), "5.5|2.50|13.8|-2.50");
    EXPECT_EQ(lab.Cell(0, lab.Window.Runs()->DispositionColumn()), "not decided");

    ASSERT_NE(lab.Window.OpenDisposition(), nullptr) << "a rejected run asks for its disposition";
    lab.Decide(0, "Random error", "Repeated the control");
    EXPECT_EQ(lab.Window.OpenDisposition(), nullptr);
    EXPECT_EQ(lab.Cell(0, lab.Window.Runs()->DispositionColumn()), "Rejected (anna): Random error; Repeated the control");

    lab.Window.ShowAudit();
    ASSERT_NE(lab.Window.Audit(), nullptr);
    AuditModel* audit = lab.Window.Audit()->Model();
    ASSERT_EQ(audit->rowCount(), static_cast<int>(lab.Store->Ben->Audit().size()));
    // The newest first: the decision, and its run's change, both anna's with her reason.
    QStringList newest;
    for (int row = 0; row < 2; ++row)
        newest << audit->data(audit->index(row, 1)).toString() + "|" + audit->data(audit->index(row, 3)).toString() + "|" +
                      audit->data(audit->index(row, 6)).toString();
    newest.sort();
    EXPECT_EQ(newest.join(QLatin1Char(',')), "anna|decision|Random error,anna|run|Random error");
    EXPECT_EQ(lab.Window.Audit()->View()->editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST(LabWindowTest, aValueThatDoesNotParseIsRefusedInPlaceAndNothingIsPosted)
{
    const struct {
        const char* Name;
        std::vector<QString> Values;
        int BadBox;
        const char* Message;
    } cases[] = {
        {"comma under C", {"5,5", "15"}, 0, "Level 1: '5,5' is not a valid floating point value: the decimal separator is '.'"},
        {"text", {"5.1", "high"}, 1, "Level 2: 'high' is not a valid floating point value"},
        {"empty", {"", "15"}, 0, "Level 1 has no value."},
        {"grouped", {"5.1", "1,500.5"}, 1, "Level 2: '1,500.5' is not a valid floating point value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        LabWindowHarness lab;
        lab.Type(c.Values);
        EXPECT_TRUE(lab.Stored().empty());
        EXPECT_EQ(lab.Window.Runs()->rowCount(), 0);
        EXPECT_EQ(lab.Window.Entry()->Message(), c.Message);
        QLineEdit* bad = lab.Window.Entry()->Box(c.BadBox);
        EXPECT_TRUE(bad->property("invalid").toBool());
        EXPECT_TRUE(bad->hasFocus());
        for (std::size_t i = 0; i < c.Values.size(); ++i)
            EXPECT_EQ(lab.Window.Entry()->Box(static_cast<int>(i))->text(), c.Values[i]) << "what was typed stays";
        EXPECT_EQ(lab.Window.OpenDisposition(), nullptr);
    }
}

TEST(LabWindowTest, theDialogShowsTheStoresRefusalOfAnOverrideByABenchAndOfARejectWithoutAnActionAndStaysOpen)
{
    LabWindowHarness bench;
    bench.Type(R4sRun);
    DispositionDialog* dialog = bench.Window.OpenDisposition();
    ASSERT_NE(dialog, nullptr);
    const std::string run = "run " + bench.Stored().front().Name + " of Glucose: ";
    bench.Decide(1, "Known interference", "");
    ASSERT_EQ(bench.Window.OpenDisposition(), dialog) << "the dialog stays open";
    EXPECT_EQ(dialog->Problem().toStdString(), run + "an override needs a supervisor (anna is a bench)");
    EXPECT_FALSE(bench.Stored().front().Disposition);
    // A reject without a corrective action is refused the same way.
    dialog->KindBox()->setCurrentIndex(0);
    LabWindowHarness::PressOk(dialog);
    EXPECT_EQ(dialog->Problem().toStdString(), run + "a reject needs a corrective action");
    EXPECT_FALSE(bench.Stored().front().Disposition);
    dialog->reject();

    auto store = std::make_shared<BenchStore>();
    store->GiveRole("sam", QcRole::Supervisor);
    LabWindowHarness supervisor(store, "sam");
    supervisor.Type(R4sRun);
    dialog = supervisor.Window.OpenDisposition();
    dialog->KindBox()->setCurrentIndex(1);
    LabWindowHarness::PressOk(dialog);
    EXPECT_EQ(dialog->Problem(), "a decision needs a reason");
    ASSERT_EQ(supervisor.Window.OpenDisposition(), dialog) << "the dialog stays open";
    QTest::keyClicks(dialog->ReasonBox()->lineEdit(), "Known interference");
    QTest::keyClicks(dialog->CommentBox(), "lipaemic control");
    LabWindowHarness::PressOk(dialog);
    EXPECT_EQ(supervisor.Window.OpenDisposition(), nullptr);
    ASSERT_TRUE(supervisor.Stored().front().Disposition);
    EXPECT_EQ(DecisionComment(supervisor.Stored().front()), "lipaemic control");
    EXPECT_EQ(supervisor.Cell(0, supervisor.Window.Runs()->DispositionColumn()), "Overridden (sam): Known interference");
}

TEST(LabWindowTest, listsTheNewestRunFirstAndFiltersTheUndecided)
{
    auto store = std::make_shared<BenchStore>();
    const sys_seconds day{sys_days{2026y / November / 1}};
    store->AddRun(day + hours{8}, {{"1", 5.0}, {"2", 15.0}});   // accept
    store->AddRun(day + hours{32}, {{"1", 5.5}, {"2", 13.75}}); // reject, undecided
    store->AddRun(day + hours{20}, {{"1", 5.45}, {"2", 15.0}}); // warn, entered late
    store->Decide(store->AddRun(day + hours{56}, {{"1", 5.5}, {"2", 13.75}}), DispositionKind::Reject, "Trend", "Recalibrated"); // reject, decided
    LabWindowHarness lab(store);
    const auto ids = [&] {
        QString text;
        for (int row = 0; row < lab.Window.Runs()->rowCount(); ++row)
            text += QString::number(lab.Window.Runs()->RunAt(row).Id);
        return text;
    };
    EXPECT_EQ(ids(), "4231");
    QAbstractItemModelTester tester(lab.Window.Runs(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // A run posted here at the store's clock goes in on top without a reload.
    lab.Type({QStringLiteral("5.0"), QStringLiteral("15.0")});
    EXPECT_EQ(ids(), "54231");
    QTest::mouseClick(lab.Window.UndecidedFilter(), Qt::LeftButton, {}, QPoint(5, lab.Window.UndecidedFilter()->height() / 2));
    EXPECT_TRUE(lab.Window.UndecidedFilter()->isChecked());
    EXPECT_EQ(ids(), "23");
    lab.Type({QStringLiteral("5.0"), QStringLiteral("16.4")});
    EXPECT_EQ(ids(), "623") << "an undecided run posted with the filter on shows by its time";
    EXPECT_EQ(lab.Cell(0, lab.Window.Runs()->VerdictColumn()), "Warn");
    EXPECT_EQ(lab.Cell(2, lab.Window.Runs()->VerdictColumn()), "Warn");

    // A run added for a time among the runs shown goes in by that time, in the rows and among the runs.
    RunListModel list;
    QAbstractItemModelTester listTester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    std::vector<QcRunRecord> runs = lab.Stored();
    QcRunRecord between = runs[1];
    runs.erase(runs.begin() + 1);
    list.SetRuns(runs, {QStringLiteral("1"), QStringLiteral("2")}, 1);
    list.AddRun(between);
    QString rows;
    for (int row = 0; row < list.rowCount(); ++row)
        rows += QString::number(list.RunAt(row).Id);
    EXPECT_EQ(rows, "654231");
    ASSERT_EQ(list.AllRuns().size(), 6u);
    EXPECT_EQ(list.AllRuns()[1].Id, between.Id) << "oldest first";
}

// The entry's time box as it reads now, to the minute (UTC).
QString NowText()
{
    return QDateTime::currentDateTimeUtc().toString(RunEntry::TimeFormat());
}

TEST(LabWindowTest, theEntryRowShowsNowAndTheLoginAndARunLeftAtNowIsNamedForItsMinuteAndStampedByTheStore)
{
    LabWindowHarness lab;
    RunEntry* entry = lab.Window.Entry();
    EXPECT_EQ(entry->Operator(), "Operator: anna");
    const QString before = NowText();
    const QString shown = entry->TimeBox()->dateTime().toString(RunEntry::TimeFormat());
    EXPECT_FALSE(entry->NowButton()->isEnabled()) << "the time is now already";
    lab.Type({QStringLiteral("5.1"), QStringLiteral("15.2")});
    const QString after = NowText();
    EXPECT_TRUE(shown == before || shown == after) << shown.toStdString();
    ASSERT_EQ(lab.Stored().size(), 1u);
    const QcRunRecord stored = lab.Stored().front();
    const std::string minute = stored.Time.substr(0, 16);
    EXPECT_TRUE(minute == before.toStdString() || minute == after.toStdString()) << "left at now, the store's clock stamps the run: " << stored.Time;
    const std::string name = stored.Name;
    EXPECT_TRUE(name == before.toStdString() + " A1" || name == after.toStdString() + " A1") << name;
    EXPECT_EQ(stored.Operator, "anna");
}

TEST(LabWindowTest, aTypedTimeIsPostedAndNamesTheRunAndRunsOfOneMinuteAreNumbered)
{
    LabWindowHarness lab;
    const struct {
        const char* Typed;
        std::vector<QString> Values;
        const char* Name;
    } cases[] = {
        {"2026-11-01 07:30", {QStringLiteral("5.1"), QStringLiteral("15.2")}, "2026-11-01 07:30 A1"},
        {"2026-11-01 07:30", {QStringLiteral("5.0"), QStringLiteral("15.0")}, "2026-11-01 07:30 A1 #2"},
        {"2026-11-01 07:30", {QStringLiteral("5.1"), QStringLiteral("15.2")}, "2026-11-01 07:30 A1 #3"},
        {"2026-10-31 23:59", {QStringLiteral("5.1"), QStringLiteral("15.2")}, "2026-10-31 23:59 A1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        lab.TypeTime(QString::fromLatin1(c.Typed));
        EXPECT_TRUE(lab.Window.Entry()->NowButton()->isEnabled());
        lab.Type(c.Values);
        const std::vector<QcRunRecord> stored = lab.Stored();
        const auto named = std::find_if(stored.begin(), stored.end(), [&](const QcRunRecord& Run) { return Run.Name == c.Name; });
        ASSERT_NE(named, stored.end()) << lab.Window.Entry()->Message().toStdString();
        EXPECT_EQ(named->Time.substr(0, 16), c.Typed);
        EXPECT_FALSE(lab.Window.Entry()->TypedTime()) << "after a post the time is now again";
    }
    EXPECT_EQ(lab.Window.Runs()->RunAt(lab.Window.Runs()->rowCount() - 1).Name, "2026-10-31 23:59 A1") << "the earliest run is the oldest row";
}

TEST(LabWindowTest, aTimeMoreThanAFewMinutesAheadIsRefusedInPlaceAndNothingIsPosted)
{
    LabWindowHarness lab;
    RunEntry* entry = lab.Window.Entry();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    lab.TypeTime(now.addYears(2).toString(RunEntry::TimeFormat()));
    lab.Type({QStringLiteral("5.1"), QStringLiteral("15.2")});
    EXPECT_TRUE(lab.Stored().empty());
    EXPECT_TRUE(entry->Message().contains("is in the future")) << entry->Message().toStdString();
    EXPECT_TRUE(entry->TimeBox()->property("invalid").toBool());
    EXPECT_EQ(entry->Box(1)->text(), "15.2") << "what was typed stays";

    // A bench clock a little behind the store's: a minute or two ahead is taken.
    lab.TypeTime(now.addSecs(120).toString(RunEntry::TimeFormat()));
    EXPECT_FALSE(entry->TimeBox()->property("invalid").toBool()) << "a new time clears the mark";
    QTest::keyClick(entry->Box(1), Qt::Key_Return);
    EXPECT_EQ(lab.Stored().size(), 1u) << entry->Message().toStdString();

    // Now takes a wrong time back: the run is posted at the store's clock.
    lab.TypeTime(now.addYears(2).toString(RunEntry::TimeFormat()));
    QTest::mouseClick(entry->NowButton(), Qt::LeftButton);
    EXPECT_FALSE(entry->NowButton()->isEnabled());
    const QString nowAgain = NowText();
    lab.Type({QStringLiteral("5.1"), QStringLiteral("15.2")});
    const std::vector<QcRunRecord> stored = lab.Stored();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].Time.substr(0, 16), now.addSecs(120).toString(RunEntry::TimeFormat()).toStdString()) << "the time typed";
    const std::string stamped = stored[0].Time.substr(0, 16);
    EXPECT_TRUE(stamped == nowAgain.toStdString() || stamped == NowText().toStdString()) << "the store's clock: " << stored[0].Time;
}

TEST(LabWindowTest, aDecisionOnARunAnotherBenchChangedIsRefusedNamingItAndTheViewReloads)
{
    LabWindowHarness lab;
    lab.Type(R4sRun);
    ASSERT_NE(lab.Window.OpenDisposition(), nullptr);
    // Another bench decides first, through its own connection.
    const QcRunRecord shown = lab.Stored().front();
    lab.Store->Decide(shown, DispositionKind::Reject, "Trend", "Recalibrated");
    DialogWatcher boxes;
    lab.Decide(0, "Random error", "Repeated the control");
    EXPECT_EQ(boxes.Seen(), "Changed on another bench|warning|run " + shown.Name + " of Glucose changed since it was read (version " +
                                std::to_string(shown.RowVersion) + ", now " + std::to_string(lab.Stored().front().RowVersion) +
                                "): nothing was stored|OK");
    QTRY_COMPARE(lab.Cell(0, lab.Window.Runs()->DispositionColumn()), QString("Rejected (ben): Trend; Recalibrated"));
    ASSERT_TRUE(lab.Stored().front().Disposition);
    EXPECT_EQ(lab.Stored().front().Disposition->DecidedBy, "ben") << "nothing overwritten";
    EXPECT_EQ(lab.Stored().front().Disposition->Reason, "Trend");
}

TEST(LabWindowTest, anotherBenchsRunShowsWithinTheTimersPeriod)
{
    LabWindowHarness lab;
    lab.Store->AddRun(sys_seconds{sys_days{2026y / November / 1}}, {{"1", 5.0}, {"2", 15.1}}, "ben");
    QTRY_COMPARE_WITH_TIMEOUT(lab.Window.Runs()->rowCount(), 1, 4 * LabWindow::PollMilliseconds);
    EXPECT_EQ(lab.Cell(0, 2), "ben");
}

TEST(LabWindowTest, remembersTheStoreWithoutItsPasswordAndTheChoiceOfLotPerStore)
{
    const QString address = QStringLiteral("host=/tmp password=secret dbname=qc");
    auto store = std::make_shared<BenchStore>();
    store->SetTargets("Glucose", "L200", {{"1", 5.2, 0.2}, {"2", 15.5, 0.5}, {"3", 25.0, 1.0}});
    {
        LabWindowHarness lab(store);
        EXPECT_EQ(lab.Window.LotPicker()->currentText(), "L200") << "the newest lot first";
        EXPECT_EQ(lab.Window.Entry()->Levels().size(), 3);
        lab.Window.LotPicker()->setCurrentIndex(0);
        EXPECT_EQ(lab.Window.Entry()->Levels().size(), 2);
        LabSettings::AddRecentStore(address);
    }
    EXPECT_EQ(LabSettings::RecentStores().front(), "host=/tmp dbname=qc");
    EXPECT_FALSE(LabSettings::RecentStores().join(' ').contains("secret"));
    EXPECT_TRUE(LabSettings::RecentStores().contains(QString::fromStdString(store->Location)));
    LabWindowHarness again(store);
    EXPECT_EQ(again.Window.LotPicker()->currentText(), "L100") << "the lot chosen last on this store";
}

TEST(LabWindowTest, theListsAnEarlierVersionKeptInTheSettingsGoToTheStoreOnceAndLeaveTheSettings)
{
    // As earlier versions wrote them: per store, under a hash of its address.
    auto store = std::make_shared<BenchStore>();
    const QString address = QString::fromStdString(store->Location);
    const std::vector<std::string> usualReasons = store->Ben->Choices(QcChoiceList::Reasons);
    const std::vector<std::string> usualActions = store->Ben->Choices(QcChoiceList::Actions);
    const QString group = QStringLiteral("stores/") +
                          QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha1).toHex());
    {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("westgard"), QStringLiteral("westgard-lab"));
        settings.setValue(group + QStringLiteral("/Reasons"), QStringList{QStringLiteral("Random error"), QStringLiteral("Lipaemic sample")});
        settings.setValue(group + QStringLiteral("/Actions"), QStringList{QStringLiteral("Diluted and repeated")});
    }
    ASSERT_FALSE(LabSettings::LeftLists(address).Reasons.isEmpty());
    {
        LabWindowHarness lab(store);
    }
    std::vector<std::string> reasons = usualReasons, actions = usualActions;
    ASSERT_NE(std::find(reasons.begin(), reasons.end(), "Random error"), reasons.end()) << "one of the store's already";
    reasons.push_back("Lipaemic sample");
    actions.push_back("Diluted and repeated");
    EXPECT_EQ(store->Ben->Choices(QcChoiceList::Reasons), reasons) << "what the store lacked, added once";
    EXPECT_EQ(store->Ben->Choices(QcChoiceList::Actions), actions);
    EXPECT_TRUE(LabSettings::LeftLists(address).Reasons.isEmpty());
    EXPECT_TRUE(LabSettings::LeftLists(address).Actions.isEmpty());
}

TEST(LabWindowTest, writesTheMonthlyReportAndRefusesAMonthItCannotReadWithoutAFile)
{
    TempDir dir;
    LabWindowHarness lab;
    lab.Type(R4sRun);
    lab.Window.OpenDisposition()->reject();
    const std::string written = dir / "glucose.pdf", refused = dir / "refused.pdf";
    EXPECT_TRUE(lab.Window.WriteReport("2026-11", QString::fromStdString(written)));
    EXPECT_GT(std::filesystem::file_size(written), 1000u);
    DialogWatcher boxes;
    EXPECT_FALSE(lab.Window.WriteReport("November", QString::fromStdString(refused)));
    EXPECT_EQ(boxes.Seen(), "Westgard Lab|error|'November' is not a month; write it as YYYY-MM, as 2026-11|OK");
    EXPECT_FALSE(std::filesystem::exists(refused));
}

} // namespace

namespace {

// A store of four analytes on two instruments, whose states the store judges now: albumin with
// targets and no runs; glucose released on A1, and on A2 after a reject nobody decided; sodium (to
// be run every 24 hours) on hold on A1 after a reject decided, and overdue on A2; urea (every 24
// hours) due on A1.
std::shared_ptr<BenchStore> SeveralAnalytes()
{
    auto store = std::make_shared<BenchStore>();
    store->AddInstrument("A2");
    for (const char* analyte : {"Albumin", "Urea"})
        store->SetTargets(analyte, "L100", {{"1", 5.0, 0.2}, {"2", 15.0, 0.5}});
    store->Ben->SetAnalyte("Sodium", "mmol/L", 0);
    store->SetTargets("Sodium", "L100", {{"1", 140.0, 1.0}, {"2", 120.0, 1.0}});
    store->Ben->SetQcInterval("Sodium", 24 * 3600);
    store->Ben->SetQcInterval("Urea", 24 * 3600);
    const sys_seconds now = floor<seconds>(system_clock::now());
    store->AddRun(now - 2h, {{"1", 5.0}, {"2", 15.0}}, "ben", "L100", "Glucose", "A1");
    store->AddRun(now - 3h, {{"1", 5.5}, {"2", 13.75}}, "ben", "L100", "Glucose", "A2");
    store->AddRun(now - 2h, {{"1", 5.0}, {"2", 15.0}}, "ben", "L100", "Glucose", "A2");
    store->Decide(store->AddRun(now - 1h, {{"1", 144.0}, {"2", 120.0}}, "ben", "L100", "Sodium", "A1"), DispositionKind::Reject,
                  "Reagent problem", "New reagent lot");
    store->AddRun(now - 30h, {{"1", 140.0}, {"2", 120.0}}, "ben", "L100", "Sodium", "A2");
    store->AddRun(now - 23h, {{"1", 5.0}, {"2", 15.0}}, "ben", "L100", "Urea", "A1");
    return store;
}

// "analyte instrument state" of each row shown, joined by "|".
std::string ShownRows(LabWindow& Window)
{
    QStringList rows;
    StatusModel* model = Window.Overview()->Model();
    for (int row = 0; row < model->rowCount(); ++row)
        rows << model->data(model->index(row, StatusModel::AnalyteColumn)).toString() + " " +
                    model->data(model->index(row, StatusModel::InstrumentColumn)).toString() + " " +
                    model->data(model->index(row, StatusModel::StateColumn)).toString();
    return rows.join('|').toStdString();
}

} // namespace

TEST(LabWindowOverviewTest, aStoreOfSeveralAnalytesOpensOnItsRowsColouredByStateFilteredToWhatNeedsSomeoneAndOpensOneWithADoubleClick)
{
    LabWindowHarness lab(SeveralAnalytes());
    ASSERT_TRUE(lab.Window.OverviewShown());
    EXPECT_EQ(lab.Window.windowTitle(), "Overview - qc.db - Westgard Lab");
    QAbstractItemModelTester tester(lab.Window.Overview()->Model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(ShownRows(lab.Window),
              "Albumin  No QC|Glucose A1 Released|Glucose A2 Released, 1 undecided reject|Sodium A1 Hold|Sodium A2 Overdue|Urea A1 Due");
    // Each state its own colour, on every cell of its row: the two released rows share theirs.
    StatusModel* model = lab.Window.Overview()->Model();
    QSet<QRgb> colours;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QColor first = model->data(model->index(row, 0), Qt::BackgroundRole).value<QBrush>().color();
        EXPECT_EQ(model->data(model->index(row, StatusModel::SinceColumn), Qt::BackgroundRole).value<QBrush>().color(), first);
        colours.insert(first.rgb());
    }
    EXPECT_EQ(colours.size(), 5) << "released, hold, overdue, no QC and due";

    QCheckBox* needsMe = lab.Window.Overview()->NeedsMeFilter();
    QTest::mouseClick(needsMe, Qt::LeftButton, {}, QPoint(5, needsMe->height() / 2));
    EXPECT_EQ(ShownRows(lab.Window), "Glucose A2 Released, 1 undecided reject|Sodium A1 Hold|Sodium A2 Overdue");

    // A double click on Sodium on A2 opens its runs on that instrument.
    QTableView* view = lab.Window.Overview()->View();
    const QRect cell = view->visualRect(model->index(2, StatusModel::LotColumn));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_FALSE(lab.Window.OverviewShown());
    EXPECT_EQ(lab.Window.AnalytePicker()->currentText(), "Sodium");
    EXPECT_EQ(lab.Window.InstrumentPicker()->currentText(), "A2");
    EXPECT_EQ(lab.Window.windowTitle(), "Sodium - qc.db - Westgard Lab");

    // Ctrl+L comes back, read anew: a change elsewhere shows on the timer while it is shown.
    QTest::keyClick(&lab.Window, Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(lab.Window.OverviewShown());
    lab.Store->AddRun(floor<seconds>(system_clock::now()), {{"1", 140.0}, {"2", 120.0}}, "ben", "L100", "Sodium", "A2");
    QTRY_COMPARE_WITH_TIMEOUT(ShownRows(lab.Window), std::string("Glucose A2 Released, 1 undecided reject|Sodium A1 Hold"),
                              4 * LabWindow::PollMilliseconds);
}

TEST(LabWindowOverviewTest, aStoreOfOneAnalyteOrAnAnalyteAskedForOpensOnItsRuns)
{
    LabWindowHarness one;
    EXPECT_FALSE(one.Window.OverviewShown());
    LabWindowHarness asked(SeveralAnalytes());
    asked.Window.SetStore(asked.Store->Open(), QString::fromStdString(asked.Store->Location), QStringLiteral("Sodium"));
    EXPECT_FALSE(asked.Window.OverviewShown());
    EXPECT_EQ(asked.Window.AnalytePicker()->currentText(), "Sodium");
}
