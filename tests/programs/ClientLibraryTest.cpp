// The PostgreSQL client is for server stores alone: a program that works on
// SQLite files and CSV tables never loads libpq or the libraries it pulls in,
// and one that only reads a store never loads OpenSSL's library, which hashes
// the audit trail; as the dynamic loader's own log (LD_DEBUG=files) shows.
#include "ProgramFixture.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(ClientLibraryTest, aProgramOnSqliteFilesAndTablesNeverLoadsThePostgresClient)
{
    TempDir dir;
    const std::string store = dir / "qc.db";
    MakeSampleStore(store);
    const std::string table = std::string(WESTGARD_DOCS) + "/sample-qc.db";
    const struct {
        const char* Name;
        const char* Program;
        std::vector<std::string> Arguments;
        bool OnlyReadsAStore;
    } runs[] = {
        {"store runs", WESTGARD_STORE, {"runs", store, "--analyte", "Glucose"}, true},
        {"store status", WESTGARD_STORE, {"status", store}, true},
        {"lab report", WESTGARD_LAB, {"--report", "2025-02", "--analyte", "Glucose", store, "-o", dir / "report.pdf"}, false},
        {"review export", WESTGARD_REVIEW,
         {"--export-chart", dir / "chart.png", "--size", "200x100", "--mean", "100", "--sd", "3", "--table", "Glucose", table}, false},
        {"judge", WESTGARD_JUDGE, {"--table", "Glucose", "--run", "Run", "--level", "Level", "--baseline", "20", table}, false},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.Name);
        ProgramRunOptions options = Headless();
        options.Environment.push_back("LD_DEBUG=files");
        const ProgramOutcome outcome = RunProgram(run.Program, run.Arguments, options);
        EXPECT_TRUE(outcome.Status == 0 || outcome.Status == 1) << outcome.Status;
        EXPECT_NE(outcome.Err.find("file=libsqlite3"), std::string::npos) << "the loader's log is read";
        EXPECT_EQ(outcome.Err.find("libpq"), std::string::npos) << "libpq was loaded";
        EXPECT_EQ(outcome.Err.find("libgssapi"), std::string::npos) << "libpq's dependencies were loaded";
        if (run.OnlyReadsAStore) {
            EXPECT_EQ(outcome.Err.find("libcrypto"), std::string::npos) << "OpenSSL's library was loaded";
        }
    }
}

} // namespace
