// The bench window on a real X display (Xvfb), over a real store, driven by
// real key events (XTest): a run failing R-4s within the run is rejected and
// its rules shown, its disposition is recorded with keys and shows in the
// list and in the audit view; a decimal comma under de_DE; an override
// refused without the supervisor role; and two windows in two processes on
// one store, where a run posted in one shows in the other, and a reject
// posted at one bench turns its row to hold in the other's overview.
#include "AuditView.h"
#include "DialogWatcher.h"
#include "DispositionDialog.h"
#include "LabOverview.h"
#include "LabWindow.h"
#include "StoreFixture.h"
#include "RunEntry.h"
#include "RunListModel.h"
#include "StatusModel.h"
#include "LabStore.h"
#include "StoredRun.h"
#include "core/ConnectionText.h"
#include "StoreConnection.h"
#include "XKeys.h"
#include "XWindowProbe.h"

#include "ChildProcess.h"
#include "GermanLocale.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// A window on Fixture's store showing glucose, shown and given the keyboard;
// on a file, as User when one is named (the store's maker, an admin, else).
class ShownWindow {
public:
    explicit ShownWindow(const std::string& Location, const std::string& User = {})
        : Window([User](const std::string& Address) -> std::unique_ptr<LabStore> {
              if (User.empty())
                  return OpenLabStore(Address);
              QcStoreOptions options;
              options.User = User;
              return std::make_unique<LabStore>(QcStore::Open(Address, options), Address);
          })
    {
        Window.OpenStore(QString::fromStdString(Location), QStringLiteral("Glucose"));
        Window.show();
        Window.activateWindow();
        (void)QTest::qWaitForWindowExposed(&Window);
    }
    unsigned long Id() const { return Window.winId(); }
    QString Cell(int Row, int Column) const { return Window.Runs()->data(Window.Runs()->index(Row, Column)).toString(); }

    LabWindow Window;
};

// Gives the events that arrived time to reach their widgets, until Done or Limit.
template <typename Condition>
bool WaitFor(Condition Done, milliseconds Limit = 10s)
{
    return QTest::qWaitFor(Done, static_cast<int>(Limit.count()));
}

// A store with glucose targets for a lot of two levels (level 1 at 5.0 ± 0.2, level 2 at 15.0 ± 0.5 mmol/L).
void SetGlucoseTargets(StoreFixture& Store)
{
    Store.SetTargets("Glucose", "L1", {{"1", 5.0, 0.2}, {"2", 15.0, 0.5}});
}

class LabXWindowTest : public ::testing::Test {
protected:
    LabXWindowTest() : Store(Engine::Sqlite) { SetGlucoseTargets(Store); }

    StoreFixture Store;
    XWindowProbe Probe;
};

TEST_F(LabXWindowTest, aRunFailingR4sIsRejectedAndItsDispositionGoesIntoTheListAndTheAudit)
{
    ShownWindow lab(Store.FLocation);
    ASSERT_TRUE(WaitFor([&] { return lab.Window.Entry()->Box(0)->hasFocus(); })) << "the first level's box has the keyboard";
    TypeText(Probe, lab.Id(), "5.5");
    Probe.TypeKeys(lab.Id(), {"Tab"});
    TypeText(Probe, lab.Id(), "13.75");
    Probe.TypeKeys(lab.Id(), {"Return"});
    ASSERT_TRUE(WaitFor([&] { return lab.Window.OpenDisposition() != nullptr; })) << lab.Window.Entry()->Message().toStdString();
    EXPECT_TRUE(lab.Window.LastVerdict().startsWith("Reject: 1-2s,R-4s")) << lab.Window.LastVerdict().toStdString();
    EXPECT_EQ(lab.Cell(0, lab.Window.Runs()->VerdictColumn()), "Reject");
    EXPECT_EQ(lab.Cell(0, lab.Window.Runs()->RulesColumn()), "1-2s,R-4s");

    DispositionDialog* dialog = lab.Window.OpenDisposition();
    ASSERT_TRUE(WaitFor([&] { return dialog->isVisible() && QApplication::activeWindow() == dialog; }));
    Probe.TypeKeys(dialog->winId(), {"Tab"});
    TypeText(Probe, dialog->winId(), "Random error");
    Probe.TypeKeys(dialog->winId(), {"Tab"});
    TypeText(Probe, dialog->winId(), "Repeated the control");
    Probe.TypeKeys(dialog->winId(), {"Return"});
    ASSERT_TRUE(WaitFor([&] { return lab.Window.OpenDisposition() == nullptr; })) << dialog->Problem().toStdString();
    EXPECT_EQ(lab.Cell(0, lab.Window.Runs()->DispositionColumn()),
              QString::fromStdString("Rejected (" + Store.FStore->User() + "): Random error; Repeated the control"));

    // The audit view through its menu entry's shortcut.
    Probe.TypeKeys(lab.Id(), {"Control+t"});
    ASSERT_TRUE(WaitFor([&] { return lab.Window.Audit() && lab.Window.Audit()->isVisible(); }));
    AuditModel* audit = lab.Window.Audit()->Model();
    QStringList seen;
    for (int row = 0; row < audit->rowCount(); ++row)
        seen << audit->data(audit->index(row, 2)).toString() + "|" + audit->data(audit->index(row, 3)).toString() + "|" +
                    audit->data(audit->index(row, 4)).toString() + "|" + audit->data(audit->index(row, 5)).toString();
    EXPECT_TRUE(seen.join('\n').contains("added|decision|Glucose, default, lot L1, run ")) << seen.join('\n').toStdString();
    EXPECT_TRUE(seen.join('\n').contains("reason: Random error; action: Repeated the control")) << seen.join('\n').toStdString();
}

TEST_F(LabXWindowTest, anOverrideIsRefusedWithoutTheSupervisorRole)
{
    ShownWindow lab(Store.FLocation, "bench");
    ASSERT_TRUE(WaitFor([&] { return lab.Window.Entry()->Box(0)->hasFocus(); }));
    TypeText(Probe, lab.Id(), "5.5");
    Probe.TypeKeys(lab.Id(), {"Tab"});
    TypeText(Probe, lab.Id(), "13.75");
    Probe.TypeKeys(lab.Id(), {"Return"});
    ASSERT_TRUE(WaitFor([&] { return lab.Window.OpenDisposition() != nullptr; }));
    DispositionDialog* dialog = lab.Window.OpenDisposition();
    ASSERT_TRUE(WaitFor([&] { return dialog->isVisible() && QApplication::activeWindow() == dialog; }));
    Probe.TypeKeys(dialog->winId(), {"Down", "Tab"});
    TypeText(Probe, dialog->winId(), "Known interference");
    Probe.TypeKeys(dialog->winId(), {"Return"});
    ASSERT_TRUE(WaitFor([&] { return !dialog->Problem().isEmpty(); }));
    EXPECT_EQ(dialog->Problem().toStdString(),
              "run " + lab.Window.Runs()->RunAt(0).Name + " of Glucose: an override needs a supervisor (bench is a bench)");
    EXPECT_EQ(lab.Window.OpenDisposition(), dialog) << "the dialog stays open";
    EXPECT_FALSE(Store.FStore->Run("Glucose", lab.Window.Runs()->RunAt(0).Name).Disposition);
    dialog->reject();
}

TEST_F(LabXWindowTest, aFileThatIsNoStoreIsRefusedWithAMessageAndLeftAsItWas)
{
    ShownWindow lab(Store.FLocation);
    const std::string foreign = Store.FDir / "notes.db";
    std::ofstream(foreign) << "not a store\n";
    DialogWatcher boxes;
    EXPECT_FALSE(lab.Window.OpenStore(QString::fromStdString(foreign)));
    EXPECT_NE(boxes.Seen().find("Open store|error|Cannot open " + foreign), std::string::npos) << boxes.Seen();
    EXPECT_EQ(lab.Window.windowTitle(), "Glucose - qc.db - Westgard Lab") << "what was open stays open";
    std::ifstream in(foreign);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a store\n");
}

// de_DE compiled into a temporary LOCPATH, as the forms layer's locale test does.
class LabXWindowLocaleTest : public LabXWindowTest {
protected:
    void SetUp() override
    {
        CompileGermanLocale(Locales.Path());
        ::setenv("LOCPATH", Locales.Path().c_str(), 1);
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE could not be compiled";
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    }
    void TearDown() override
    {
        std::setlocale(LC_ALL, "C");
        QLocale::setDefault(QLocale::c());
        ::unsetenv("LOCPATH");
    }
    TempDir Locales;
};

TEST_F(LabXWindowLocaleTest, aDecimalCommaIsTypedAndShown)
{
    ShownWindow lab(Store.FLocation);
    ASSERT_TRUE(WaitFor([&] { return lab.Window.Entry()->Box(0)->hasFocus(); }));
    TypeText(Probe, lab.Id(), "5,1");
    Probe.TypeKeys(lab.Id(), {"Tab"});
    TypeText(Probe, lab.Id(), "15,25");
    Probe.TypeKeys(lab.Id(), {"Return"});
    ASSERT_TRUE(WaitFor([&] { return lab.Window.Runs()->rowCount() == 1; })) << lab.Window.Entry()->Message().toStdString();
    const std::vector<QcRunRecord> runs = Store.FStore->Runs({"Glucose", "", "", 0, QcRunDepth::Details});
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].Results.at(0).Value, 5.1);
    EXPECT_EQ(runs[0].Results.at(1).Value, 15.25);
    EXPECT_EQ(lab.Cell(0, 3) + "|" + lab.Cell(0, 5), "5,10|15,25");
}

// westgard-lab as a second process on Location, the first level's box ready for keys.
class LabProcess : public ChildProcess {
public:
    LabProcess(const TempDir& Dir, const std::string& Location)
        : ChildProcess([&] {
              ::setenv("XDG_CONFIG_HOME", (Dir / "other-config").c_str(), 1);
              ::setenv("QT_QPA_PLATFORM", "xcb", 1);
              ::execl(WESTGARD_LAB, WESTGARD_LAB, "--analyte", "Glucose", Location.c_str(), static_cast<char*>(nullptr));
          })
    {
    }
};

// Posts a run with keys in a second westgard-lab process and returns how long
// after the store had it this process's window showed it.
milliseconds SeenAfterCommit(StoreFixture& Store, XWindowProbe& Probe, const std::string& Title)
{
    ShownWindow here(Store.FLocation);
    // Apart from the other window, which opens at the screen's corner, and inside the screen.
    here.Window.setGeometry(520, 360, 480, 380);
    LabProcess other(Store.FDir, Store.FLocation);
    const unsigned long window = Probe.WaitViewableOf(other.Pid(), Title, 30s);
    EXPECT_NE(window, 0ul) << "the other window did not show";
    if (!window)
        return milliseconds::max();
    EXPECT_TRUE(Probe.WaitPainted(window, 30s));
    // The other window gets the keyboard, and time to open its store and take the focus in.
    Probe.TypeKeys(window, {});
    QTest::qWait(1000);
    Store.FStore->TakeChanges();
    TypeText(Probe, window, "5.1");
    Probe.TypeKeys(window, {"Tab"});
    TypeText(Probe, window, "15.2");
    Probe.TypeKeys(window, {"Return"});
    // The moment of the commit, as a third connection sees it, and the moment this window shows the run.
    std::optional<steady_clock::time_point> committed, seen;
    const auto end = steady_clock::now() + 20s;
    while ((!committed || !seen) && steady_clock::now() < end) {
        if (!committed && Store.FStore->TakeChanges() && !Store.FStore->Runs({"Glucose", "", "", 0, QcRunDepth::Summary}).empty())
            committed = steady_clock::now();
        if (!seen && here.Window.Runs()->rowCount() == 1)
            seen = steady_clock::now();
        QTest::qWait(2);
    }
    EXPECT_TRUE(committed) << "the other window stored no run";
    EXPECT_TRUE(seen) << "this window never showed the run";
    if (!committed || !seen)
        return milliseconds::max();
    const milliseconds after = duration_cast<milliseconds>(std::max(*seen, *committed) - *committed);
    ::testing::Test::RecordProperty("shown_after_commit_ms", static_cast<int>(after.count()));
    return after;
}

TEST_F(LabXWindowTest, aRunPostedInAnotherProcessOnTheSameFileShowsWithinThePollingPeriod)
{
    const milliseconds after = SeenAfterCommit(Store, Probe, "Glucose - qc.db - Westgard Lab");
    // The period, and the time to read the runs again once it has passed.
    EXPECT_LE(after.count(), LabWindow::PollMilliseconds + 250);
}

TEST(LabXWindowServerTest, aRunPostedInAnotherProcessOnTheSameServerShowsWithinOneSecond)
{
    WESTGARD_REQUIRE_POSTGRES();
    StoreFixture store(Engine::Postgres);
    SetGlucoseTargets(store);
    XWindowProbe probe;
    const std::string title = "Glucose - " + WithoutPassword(store.FLocation) + " - Westgard Lab";
    const milliseconds after = SeenAfterCommit(store, probe, title);
    EXPECT_LE(after.count(), 1000);
}

TEST(LabXWindowServerTest, aRejectPostedAtOneBenchTurnsItsRowToHoldInTheOtherBenchsOverviewWithinTwoSeconds)
{
    WESTGARD_REQUIRE_POSTGRES();
    StoreFixture store(Engine::Postgres);
    SetGlucoseTargets(store);
    store.SetTargets("Sodium", "N1", {{"1", 140.0, 2.0}});
    store.Post("first", "", {{"1", 5.0}, {"2", 15.0}});
    XWindowProbe probe;

    // This bench opens on the overview: the store holds two analytes.
    LabWindow here([](const std::string& Address) { return OpenLabStore(Address); });
    here.OpenStore(QString::fromStdString(store.FLocation));
    here.setGeometry(520, 360, 480, 380);
    here.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&here));
    ASSERT_TRUE(here.OverviewShown());
    StatusModel* overview = here.Overview()->Model();
    const auto glucoseState = [&] {
        const int row = overview->RowOf(QStringLiteral("Glucose"), QStringLiteral("default"));
        return row < 0 ? -1 : overview->data(overview->index(row, 0), StatusModel::StateRole).toInt();
    };
    ASSERT_EQ(glucoseState(), static_cast<int>(QcState::Released));

    // The other bench posts a run failing R-4s with keys.
    LabProcess other(store.FDir, store.FLocation);
    const unsigned long window = probe.WaitViewableOf(other.Pid(), "Glucose - " + WithoutPassword(store.FLocation) + " - Westgard Lab", 30s);
    ASSERT_NE(window, 0ul) << "the other window did not show";
    ASSERT_TRUE(probe.WaitPainted(window, 30s));
    probe.TypeKeys(window, {});
    QTest::qWait(1000);
    store.FStore->TakeChanges();
    TypeText(probe, window, "5.5");
    probe.TypeKeys(window, {"Tab"});
    TypeText(probe, window, "13.75");
    probe.TypeKeys(window, {"Return"});

    // From the moment a third connection sees the reject stored, this bench's row turns to hold within 2 s.
    const auto stored = [&] {
        const std::vector<QcRunRecord> runs = store.FStore->Runs({"Glucose", "", "", 0, QcRunDepth::Summary});
        return runs.size() == 2 && runs.back().Verdict == RunVerdict::Reject;
    };
    ASSERT_TRUE(WaitFor([&] { return store.FStore->TakeChanges() && stored(); }, 20s)) << "the other bench stored no reject";
    EXPECT_TRUE(WaitFor([&] { return glucoseState() == static_cast<int>(QcState::Hold); }, 2s))
        << "the row is " << overview->data(overview->index(overview->RowOf("Glucose", "default"), StatusModel::StateColumn)).toString().toStdString();
    EXPECT_EQ(overview->RowOf(QStringLiteral("Sodium"), QString()), 1) << "sodium, never run, has its row";
}

} // namespace
