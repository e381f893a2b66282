// Files from other tools open for review: tables WITHOUT ROWID, columns of
// numbers declared NUMERIC or kept as text, WAL files in a folder the
// reviewer may not write; damage that reads as fewer records is refused.
#include "QcFiles.h"
#include "ReviewDocument.h"
#include "ReviewTable.h"

#include "ChildProcess.h"
#include "PageDamage.h"
#include "TempDir.h"
#include "data/DB.h"
#include "data/Field.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The values of the reviewed field, in browse order, joined by ",".
std::string ReviewedValues(const ReviewDocument& Document)
{
    std::vector<int> rows;
    std::string text;
    for (const double value : Document.LeadingValues(1000, rows))
        text += (text.empty() ? "" : ",") + std::to_string(static_cast<int>(value));
    return text;
}

} // namespace

TEST(QcOddFiles, tablesAndColumnsOfOtherToolsOpenAndEditsReachTheFile)
{
    const struct {
        const char* Name;
        const char* Sql;
    } cases[] = {
        {"withoutRowid", "CREATE TABLE Result (Item INTEGER PRIMARY KEY, Value REAL) WITHOUT ROWID;"
                         "INSERT INTO Result VALUES (2, 141), (1, 140), (3, 142);"},
        {"compositeKeyWithoutRowid", "CREATE TABLE Result (Run TEXT, Level INTEGER, Value REAL, PRIMARY KEY (Run, Level)) WITHOUT ROWID;"
                                     "INSERT INTO Result VALUES ('a', 2, 141), ('a', 1, 140), ('b', 1, 142);"},
        {"numericColumn", "CREATE TABLE Result (Item INTEGER PRIMARY KEY, Value NUMERIC);"
                          "INSERT INTO Result VALUES (1, 140), (2, 141), (3, 142);"},
        {"importedText", "CREATE TABLE Result (\"Item\" TEXT, \"Value\" TEXT);"
                         "INSERT INTO Result VALUES ('1', '140'), ('2', ' 141 '), ('3', '142');"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        const std::string path = dir / "qc.db";
        RunSql(path, c.Sql);
        {
            ReviewDocument document(path);
            EXPECT_EQ(document.FieldName(), "Value");
            EXPECT_EQ(ReviewedValues(document), "140,141,142");
            TReviewTable& table = *document.SharedTable();
            EXPECT_FALSE(table.ReadOnly());
            table.First();
            table.Edit();
            table.FieldByName("Value").SetAsFloat(150);
            table.Post();
        }
        ReviewDocument again(path);
        EXPECT_EQ(ReviewedValues(again), "150,141,142") << "the edit reached the first record";
    }
}

// The owner keeps a WAL file in a folder only the owner may write; another
// user reviews it read-only, and nothing is made beside it.
TEST(QcOddFiles, aWalFileInAFolderOnlyItsOwnerMayWriteOpensReadOnly)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root, to review as another user";
    TempDir dir;
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
    const std::string path = dir / "qc.db";
    WriteQcTable(path, {140, 141, 142}, "Result", true);
    ::chmod(path.c_str(), 0644);
    const std::string before = Snapshot(dir.Path());
    ChildProcess reviewer([&] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(10);
        try {
            ReviewDocument document(path);
            if (ReviewedValues(document) != "140,141,142")
                ::_exit(11);
            TReviewTable& table = *document.SharedTable();
            if (!table.ReadOnly())
                ::_exit(12);
            table.Edit();
            table.FieldByName("Value").SetAsFloat(150);
            try {
                table.Post();
                ::_exit(13);
            } catch (const EDatabaseError& e) {
                ::_exit(e.Kind() == DatabaseErrorKind::Refused ? 0 : 14);
            }
        } catch (...) {
            ::_exit(15);
        }
    });
    EXPECT_EQ(reviewer.Wait(std::chrono::seconds(30)), 0);
    EXPECT_EQ(Snapshot(dir.Path()), before);
}

// A leaf page whose cell count was lowered reads as fewer records: the
// structure check on open refuses the file.
TEST(QcOddFiles, aPageThatLostRecordsIsRefusedOnOpen)
{
    TempDir dir;
    const std::string path = dir / "qc.db";
    std::vector<std::optional<double>> values(3000, 140.0);
    WriteQcTable(path, values);
    DamageFirstLeaf(path, "Result", [](std::string& page) {
        const int count = page_damage::big16(page, 3) - 5;
        page[3] = static_cast<char>(count >> 8);
        page[4] = static_cast<char>(count & 0xff);
    });
    try {
        ReviewDocument document(path);
        FAIL() << "a damaged file opened with " << document.Table().RecordCount() << " records";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Kind(), DatabaseErrorKind::Corrupt) << e.Message();
        EXPECT_NE(e.Message().find("damaged"), std::string::npos) << e.Message();
    }
}
