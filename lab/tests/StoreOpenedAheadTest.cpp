// The store westgard-lab is started on, opened on a thread of its own while
// Qt starts and the window is built: the window's first opening of it takes
// that store, a store that cannot be opened is refused as it is when opened
// then, and every other opening opens anew.
#include "LabWindow.h"
#include "StoreConnection.h"
#include "StoreFixture.h"

#include "DialogWatcher.h"
#include "TempDir.h"

#include <QComboBox>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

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
