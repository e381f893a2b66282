// Damage to a large table, whose check runs on a second connection while the
// store reads it: nothing read from it leaves the store, and nothing written
// beside it is committed, before the check passed.
#include "StoreFixture.h"
#include "PageDamage.h"
#include "store/StoreParts_p.h"
#include "sqlite/Connection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Enough runs that the run table and its indexes are checked on a thread of their own.
constexpr int LargeRuns = 10500;

class LargeDamagedStoreTest : public ::testing::Test {
protected:
    // One sound store of LargeRuns hourly runs of Glucose at two levels, made once.
    static void SetUpTestSuite()
    {
        FMade = new TempDir;
        StoreFixture store;
        store.OpenAt(*FMade / "sound.db");
        store.SetTargets("Glucose", "L1", {{"1", 100, 3}, {"2", 300, 7}});
        QcImportBatch batch;
        batch.Analyte = "Glucose";
        batch.Lot = "L1";
        batch.Source = "import of a year";
        for (int i = 0; i < LargeRuns; ++i) {
            const std::time_t at = 1735725600 + std::time_t{3600} * i; // hourly from 2025-01-01 10:00 UTC
            std::tm parts{};
            ::gmtime_r(&at, &parts);
            char time[20];
            std::strftime(time, sizeof time, "%Y-%m-%d %H:%M", &parts);
            QcNewRun run;
            run.Name = "R" + std::to_string(i);
            run.Time = time;
            const double shift = (i % 7) * 0.2 - 0.6;
            run.Results = {{"1", 100 + 3 * shift}, {"2", 300 + 7 * shift}};
            batch.Runs.push_back(std::move(run));
        }
        store.FStore->Import(batch);
    }
    static void TearDownTestSuite()
    {
        delete FMade;
        FMade = nullptr;
    }
    static std::string Sound() { return *FMade / "sound.db"; }

    // A copy of the sound store, with the first leaf of Structure damaged when one is named.
    std::string Copy(const std::string& Structure = {})
    {
        const std::string path = FDir / (Structure.empty() ? "sound.db" : "damaged.db");
        std::filesystem::copy_file(Sound(), path, std::filesystem::copy_options::overwrite_existing);
        if (!Structure.empty())
            DamageFirstLeaf(path, Structure, page_damage::LowerCellCount);
        return path;
    }
    static std::int64_t RunsNamed(const std::string& Path, const std::string& Name)
    {
        Sqlite::Connection db(Path, Sqlite::OpenMode::ReadOnlyLive);
        Sqlite::Statement count = db.Prepare("SELECT count(*) FROM run WHERE analyte_id = 1 AND name = '" + Name + "'");
        return count.Step() ? count.Int64(0) : -1;
    }

    static TempDir* FMade;
    TempDir FDir;
};

TempDir* LargeDamagedStoreTest::FMade = nullptr;

// A read of the whole damaged table or of its damaged index: the store gives
// out nothing and refuses it, naming the file, as often as it is asked.
TEST_F(LargeDamagedStoreTest, aReadGivesOutNothingAndRefusesTheStore)
{
    {
        const std::unique_ptr<QcStore> sound = QcStore::Open(Copy());
        EXPECT_EQ(sound->Status({}).size(), 1u);
        QcRunQuery query;
        query.Analyte = "Glucose";
        EXPECT_EQ(sound->Runs(query).size(), static_cast<std::size_t>(LargeRuns));
    }
    for (const char* structure : {"run", "run_by_time", "sqlite_autoindex_run_1"}) {
        SCOPED_TRACE(structure);
        const std::string damaged = Copy(structure);
        std::unique_ptr<QcStore> store;
        std::vector<QcStatusRow> status;
        std::string message;
        EXPECT_EQ(KindOf(
                      [&] {
                          store = QcStore::Open(damaged);
                          status = store->Status({});
                      },
                      &message),
                  DatabaseErrorKind::Corrupt);
        EXPECT_NE(message.find(damaged + ": the database file is damaged"), std::string::npos) << message;
        EXPECT_TRUE(status.empty());
        if (!store)
            continue;
        // Still unchecked: the statement prepared before is not run again without a check.
        EXPECT_EQ(KindOf([&] { status = store->Status({}); }, &message), DatabaseErrorKind::Corrupt) << message;
        EXPECT_TRUE(status.empty());
    }
}

// Rows written into the damaged table before its check ended: the commit
// waits for the check, fails with the damage and leaves nothing written; the
// same write into the sound store commits.
TEST_F(LargeDamagedStoreTest, aWriteBesideTheCheckIsNotCommitted)
{
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "sound");
        const std::string path = Copy(damaged ? "run" : "");
        {
            const std::unique_ptr<StoreSession> session = OpenSqliteSession(path, false, "tester");
            WriteScope write(*session, "a late run");
            const std::int64_t analyte = session->QueryInt("SELECT id FROM analyte", {});
            const std::int64_t instrument = session->QueryInt("SELECT id FROM instrument", {});
            const std::int64_t lot = session->QueryInt("SELECT id FROM lot", {});
            const std::unique_ptr<BulkSink> sink = session->Bulk("run", {"analyte_id", "instrument_id", "lot_id", "name", "run_time", "operator", "verdict"});
            sink->Int(analyte).Int(instrument).Int(lot).Text("late").Text("2026-12-01 08:00").Text("tester").Text("accept").EndRow();
            sink->Finish();
            if (!damaged) {
                write.Commit();
            } else {
                std::string message;
                EXPECT_EQ(KindOf([&] { write.Commit(); }, &message), DatabaseErrorKind::Corrupt);
                EXPECT_NE(message.find(path + ": the database file is damaged"), std::string::npos) << message;
                EXPECT_EQ(KindOf([&] { session->QueryText("SELECT max(name) FROM run", {}); }), DatabaseErrorKind::Corrupt)
                    << "the table stays refused";
            }
        }
        EXPECT_EQ(RunsNamed(path, "late"), damaged ? 0 : 1);
    }
}

} // namespace
