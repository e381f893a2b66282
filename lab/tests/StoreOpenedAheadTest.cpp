// The store westgard-lab is started on, opened on a thread of its own while
// Qt starts and the window is built: the window's first opening of it takes
// that store, a store that cannot be opened is refused as it is when opened
// then, and every other opening opens anew; the runs read ahead there are
// those the window shows first, and taken only while nothing was written since.
#include "LabSettings.h"
#include "LabWindow.h"
#include "RunListModel.h"
#include "ShownScope.h"
#include "StoreConnection.h"
#include "StoreFixture.h"

#include "DialogWatcher.h"
#include "TempDir.h"

#include <QComboBox>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Glucose on two instruments ("A" and "B", a run on each) and, with Sodium, a second analyte.
class ScopeStore : public StoreFixture {
public:
    explicit ScopeStore(bool WithSodium) : StoreFixture(Engine::Sqlite)
    {
        SetTargets("Glucose", "L1", {{"1", 5.0, 0.2}, {"2", 15.0, 0.5}});
        for (const char* instrument : {"A", "B"})
            PostOn(instrument, std::string("g-") + instrument, "2026-11-0" + std::string(instrument[0] == 'A' ? "1" : "2") + " 08:00");
        if (WithSodium)
            SetTargets("Sodium", "S1", {{"1", 140.0, 2.0}});
        FStore.reset();
    }
    void PostOn(const std::string& Instrument, const std::string& Name, const std::string& Time)
    {
        QcNewRun run;
        run.Analyte = "Glucose";
        run.Instrument = Instrument;
        run.Lot = "L1";
        run.Name = Name;
        run.Time = Time;
        run.Results = {{"1", 5.1}, {"2", 15.2}};
        FStore->PostRun(run);
    }
};

// "name@instrument/results" of each run.
std::string Described(const std::vector<QcRunRecord>& Runs)
{
    std::string text;
    for (const QcRunRecord& run : Runs)
        text += (text.empty() ? "" : " ") + run.Name + "@" + run.Instrument + "/" + std::to_string(run.Results.size());
    return text;
}

TEST(StoreOpenedAheadTest, theScopeReadAheadIsTheOneTheWindowShowsFirst)
{
    const struct {
        const char* Case;
        bool WithSodium;
        const char* Asked;
        LabSettings::Choice Last;
        const char* Analyte; // empty: the overview
        const char* Instrument;
    } cases[] = {
        {"nothing shown before", false, "", {}, "Glucose", "A"},
        {"shown last on B", false, "", {"Glucose", "B", "L1", {}, {}, {}}, "Glucose", "B"},
        {"shown last on one gone", false, "", {"Glucose", "C", "L1", {}, {}, {}}, "Glucose", "A"},
        {"Sodium asked for, Glucose shown last on B", true, "Sodium", {"Glucose", "B", "L1", {}, {}, {}}, "Sodium", "A"},
        {"Glucose asked for, shown last on B", true, "Glucose", {"Glucose", "B", "L1", {}, {}, {}}, "Glucose", "B"},
        {"an analyte asked for that the store lacks", false, "Urea", {}, "Glucose", "A"},
        {"two analytes, none asked for", true, "", {"Glucose", "B", "L1", {}, {}, {}}, "", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Case);
        ScopeStore store(row.WithSodium);
        const QString address = QString::fromStdString(store.FLocation);
        if (!row.Last.Analyte.isEmpty())
            LabSettings::SetLastChoice(address, row.Last);
        std::unique_ptr<LabStore> opened = OpenLabStore(store.FLocation, IfMissing::Refuse);
        const std::optional<ShownScope> scope = ShownScope::OnOpening(*opened, row.Asked);
        LabWindow window([&opened](const std::string&) { return std::move(opened); });
        DialogWatcher dialogs;
        ASSERT_TRUE(window.OpenStore(address, row.Asked)) << dialogs.Seen();
        if (*row.Analyte == '\0') {
            EXPECT_FALSE(scope);
            EXPECT_TRUE(window.OverviewShown());
            continue;
        }
        ASSERT_TRUE(scope);
        EXPECT_EQ(scope->Analyte, row.Analyte);
        EXPECT_EQ(scope->Instrument, row.Instrument);
        EXPECT_FALSE(window.OverviewShown());
        EXPECT_EQ(window.AnalytePicker()->currentText().toStdString(), scope->Analyte);
        EXPECT_EQ(window.InstrumentPicker()->currentText().toStdString(), scope->Instrument);
    }
}

TEST(StoreOpenedAheadTest, runsReadAheadAreTakenOnceForTheirScopeAndNotAfterAWrite)
{
    ScopeStore store(false);
    std::unique_ptr<LabStore> lab = OpenLabStore(store.FLocation, IfMissing::Refuse);
    const std::string onA = Described(lab->Runs("Glucose", "A"));
    EXPECT_EQ(onA, "g-A@A/2");

    lab->ReadAhead("Glucose", "A");
    EXPECT_EQ(Described(lab->Runs("Glucose", "B")), "g-B@B/2") << "another scope is read";
    EXPECT_EQ(Described(lab->Runs("Glucose", "A")), onA);

    lab->ReadAhead("Glucose", "A");
    QcNewRun run;
    run.Analyte = "Glucose";
    run.Instrument = "A";
    run.Lot = "L1";
    run.Name = "g-A2";
    run.Time = "2026-11-03 08:00";
    run.Results = {{"1", 5.0}, {"2", 15.0}};
    lab->Post(run);
    EXPECT_EQ(Described(lab->Runs("Glucose", "A")), onA + " g-A2@A/2") << "read anew after the post";
}

TEST(StoreOpenedAheadTest, aRunPostedElsewhereAfterTheReadAheadShowsWithinTheTimersPeriod)
{
    ScopeStore store(false);
    // Another bench posts a run once the window's runs have been read ahead.
    StoreOpenedAhead ahead(store.FLocation, IfMissing::Refuse, [&store](LabStore& Opened) {
        ReadShownRunsAhead(Opened, {});
        store.FStore = QcStore::Open(store.FLocation);
        store.PostOn("A", "g-A2", "2026-11-03 08:00");
    });
    LabWindow window([&ahead](const std::string& Address) { return ahead.Open(Address); });
    DialogWatcher dialogs;
    ASSERT_TRUE(window.OpenStore(QString::fromStdString(store.FLocation))) << dialogs.Seen();
    EXPECT_EQ(window.InstrumentPicker()->currentText(), "A");
    QTRY_COMPARE_WITH_TIMEOUT(window.Runs()->rowCount(), 2, 4 * LabWindow::PollMilliseconds);
    EXPECT_EQ(dialogs.Count(), 0);
}

TEST(StoreOpenedAheadTest, theWindowsFirstOpeningTakesTheStoreOpenedAheadAndEveryOtherOpensAnew)
{
    StoreFixture glucose(Engine::Sqlite), sodium(Engine::Sqlite);
    glucose.SetTargets("Glucose", "L1", {{"1", 5.0, 0.2}, {"2", 15.0, 0.5}});
    sodium.SetTargets("Sodium", "S1", {{"1", 140.0, 2.0}});
    glucose.FStore.reset();
    sodium.FStore.reset();
    StoreOpenedAhead ahead(glucose.FLocation, IfMissing::Refuse);
    LabWindow window([&ahead](const std::string& Address) { return ahead.Open(Address); });
    DialogWatcher dialogs;
    for (const StoreFixture* store : {&glucose, &sodium, &glucose}) {
        ASSERT_TRUE(window.OpenStore(QString::fromStdString(store->FLocation))) << dialogs.Seen();
        EXPECT_EQ(window.Store()->Name(), store->FLocation);
        EXPECT_EQ(window.AnalytePicker()->currentText(), store == &sodium ? "Sodium" : "Glucose");
    }
    EXPECT_EQ(dialogs.Count(), 0);
}

TEST(StoreOpenedAheadTest, aFileThatIsNoStoreIsRefusedInTheWindowsBoxAndNothingIsMade)
{
    TempDir dir;
    const std::string missing = dir / "none.db";
    StoreOpenedAhead ahead(missing, IfMissing::Refuse);
    LabWindow window([&ahead](const std::string& Address) { return ahead.Open(Address); });
    DialogWatcher dialogs;
    EXPECT_FALSE(window.OpenStore(QString::fromStdString(missing)));
    EXPECT_EQ(dialogs.Count(), 1);
    EXPECT_NE(dialogs.Seen().find("Cannot open " + missing), std::string::npos) << dialogs.Seen();
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(window.Store(), nullptr);
}

} // namespace
