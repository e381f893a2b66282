// Opening QC database files for review: which table and field are chosen,
// and every kind of bad file refused with a clear message, left as it was.
#include "QcFiles.h"
#include "ReviewDocument.h"
#include "ReviewTable.h"

#include "TempDir.h"
#include "data/DB.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>

namespace fs = std::filesystem;

namespace {

std::vector<std::optional<double>> Values(int Count)
{
    std::vector<std::optional<double>> values;
    for (int i = 0; i < Count; ++i)
        values.push_back(140 + (i % 5) - 2);
    return values;
}

void WriteText(const std::string& Path, const std::string& Text)
{
    std::ofstream(Path, std::ios::binary) << Text;
}

struct BadFileCase {
    const char* Name;
    std::function<void(const std::string& Path)> Make; // makes the file at Path, or leaves it missing
    const char* Table;
    const char* Field;
    const char* Message; // a part of the expected message
    bool Locked = false; // another connection holds the file while it is opened
};

void PrintTo(const BadFileCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class BadFileTest : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(BadFileTest, isRefusedWithAClearMessageAndLeftByteForByteAsItWas)
{
    const BadFileCase& c = GetParam();
    TempDir dir;
    const std::string path = dir / "qc.db";
    c.Make(path);
    const std::string before = Snapshot(dir.Path());
    {
        std::optional<LockHolder> lock;
        if (c.Locked)
            lock.emplace(path);
        try {
            ReviewDocument document(path, c.Table, c.Field);
            ADD_FAILURE() << "opened " << path;
        } catch (const EDatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(Snapshot(dir.Path()), before);
}

const std::string noFloat = "CREATE TABLE Result (Item INTEGER PRIMARY KEY, Name TEXT); INSERT INTO Result VALUES (1, 'a');";

INSTANTIATE_TEST_SUITE_P(
    QcDatabase, BadFileTest,
    ::testing::Values(
        BadFileCase{"missing", [](const std::string&) {}, "", "", "No such file"},
        BadFileCase{"directory", [](const std::string& p) { fs::create_directory(p); }, "", "", "is not a file"},
        BadFileCase{"zeroBytes", [](const std::string& p) { WriteText(p, ""); }, "", "", "is not an SQLite database"},
        BadFileCase{"text", [](const std::string& p) { WriteText(p, std::string(4096, 'x')); }, "", "",
                    "is not an SQLite database"},
        BadFileCase{"damagedAfterItsHeader",
                    [](const std::string& p) {
                        WriteQcTable(p, Values(300));
                        std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
                        f.seekp(100);
                        f << std::string(3000, '\x7f');
                    },
                    "", "", "malformed"},
        BadFileCase{"noTable", [](const std::string& p) { RunSql(p, "PRAGMA user_version=3;"); }, "", "",
                    "has no table with a float field"},
        BadFileCase{"noFloatField", [](const std::string& p) { RunSql(p, noFloat); }, "", "",
                    "has no table with a float field"},
        BadFileCase{"emptyTable", [](const std::string& p) { WriteQcTable(p, {}); }, "", "", "is empty"},
        BadFileCase{"noSuchTable", [](const std::string& p) { WriteQcTable(p, Values(3)); }, "Other", "",
                    "has no table 'Other'"},
        BadFileCase{"noSuchField", [](const std::string& p) { WriteQcTable(p, Values(3)); }, "", "Level",
                    "has no float field 'Level'"},
        BadFileCase{"fieldIsNoFloat", [](const std::string& p) { WriteQcTable(p, Values(3)); }, "", "Item",
                    "has no float field 'Item'"},
        BadFileCase{"lockedRollbackJournal", [](const std::string& p) { WriteQcTable(p, Values(3)); }, "", "",
                    "is locked by another program", true},
        BadFileCase{"lockedWriteAheadLog", [](const std::string& p) { WriteQcTable(p, Values(3), "Result", true); },
                    "", "", "is locked by another program", true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(QcDatabaseTest, aFileOfSeveralTablesOpensTheOneWithAValueFieldAndTakesNamesGivenAsTheyAre)
{
    TempDir dir;
    const std::string path = dir / "lab.sqlite";
    RunSql(path, "CREATE TABLE Aaa (Level REAL, Other DOUBLE); INSERT INTO Aaa VALUES (1, 2);"
                 "CREATE TABLE Empty (Value FLOAT);");
    WriteQcTable(path, Values(4), "Glucose \"low\"; DROP TABLE Aaa");
    RunSql(path, "ALTER TABLE \"Glucose \"\"low\"\"; DROP TABLE Aaa\" ADD COLUMN Second REAL");

    const ReviewDocument chosen(path);
    EXPECT_EQ(chosen.TableName(), "Glucose \"low\"; DROP TABLE Aaa");
    EXPECT_EQ(chosen.FieldName(), "Value");
    EXPECT_EQ(chosen.KeyField(), "Item");
    EXPECT_EQ(chosen.LabelField(), "IntDateTime");
    EXPECT_EQ(chosen.Table().RecordCount(), 4);
    ASSERT_EQ(chosen.Database().Tables.size(), 3u);
    EXPECT_EQ(chosen.Database().Find("aaa")->FloatFields, (std::vector<std::string>{"Level", "Other"}));

    const ReviewDocument named(path, "Aaa", "other");
    EXPECT_EQ(named.FieldName(), "Other");
    EXPECT_EQ(named.KeyField(), "");
    EXPECT_EQ(named.Table().FieldByName("Other").AsFloat(), 2.0);
}

TEST(QcDatabaseTest, openingAndClosingAFileInWalModeLeavesNoCompanionFilesAndNoChange)
{
    TempDir dir;
    const std::string path = dir / "qc.db";
    WriteQcTable(path, Values(50), "Result", true);
    const std::string before = Snapshot(dir.Path());
    {
        const ReviewDocument document(path);
        EXPECT_EQ(document.Table().RecordCount(), 50);
    }
    EXPECT_EQ(Snapshot(dir.Path()), before);
}

TEST(QcDatabaseTest, aSymbolicLinkOpensTheFileItPointsTo)
{
    TempDir dir;
    WriteQcTable(dir / "real.db", Values(3));
    fs::create_symlink(dir / "real.db", dir / "link.db");
    const ReviewDocument document(dir / "link.db");
    EXPECT_EQ(document.FileName(), fs::canonical(dir / "real.db").string());
    EXPECT_EQ(document.Table().RecordCount(), 3);
}

TEST(QcDatabaseTest, leadingValuesPassOverEmptyCellsAndStopAtTheCountAsked)
{
    TempDir dir;
    WriteQcTable(dir / "qc.db", {1.0, std::nullopt, 3.0, 4.0, 5.0});
    const ReviewDocument document(dir / "qc.db");
    std::vector<int> rows;
    EXPECT_EQ(document.LeadingValues(3, rows), (std::vector<double>{1, 3, 4}));
    EXPECT_EQ(rows, (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(document.LeadingValues(20, rows).size(), 4u);
}

} // namespace
