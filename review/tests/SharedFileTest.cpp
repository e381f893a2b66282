// The review window on a file that another program writes while it is open,
// on a real X server: the other program is the sqlite3 shell, run as a
// process of its own. Its changes and new records show with the cursor kept;
// an edit of a record it changed meanwhile is refused and shows what is
// stored; a file deleted or replaced while open is reported and written no more.
#include "DialogWatcher.h"
#include "QcFiles.h"
#include "ReviewDocument.h"
#include "ReviewTable.h"
#include "ReviewWindow.h"

#include "ChildProcess.h"
#include "TempDir.h"
#include "charts/DBLeveyJenningsChart.h"
#include "forms/DBGrids.h"
#include "forms/GridDataModel.h"
#include "forms/GridView.h"

#include <QApplication>
#include <QTest>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

using namespace std::chrono_literals;

namespace {

constexpr int ValueColumn = 2;

// 40 values alternating 139 and 141.
std::vector<std::optional<double>> Series()
{
    std::vector<std::optional<double>> values;
    for (int i = 0; i < 40; ++i)
        values.push_back(i % 2 ? 141.0 : 139.0);
    return values;
}

// Runs Sql on File in the sqlite3 shell, another process, and waits for it to end.
void OtherProgramRuns(const std::string& File, const std::string& Sql)
{
    ChildProcess shell([&] {
        ::execl(WESTGARD_SQLITE3_SHELL, "sqlite3", "-bail", "-cmd", ".timeout 5000", File.c_str(), Sql.c_str(),
                 static_cast<char*>(nullptr));
    });
    ASSERT_EQ(shell.Wait(30s), 0) << "sqlite3 failed on: " << Sql;
}

// The value the file holds for Item, read by a connection of its own.
std::optional<double> StoredValue(const std::string& File, int Item)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(File.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db, "SELECT Value FROM Result WHERE Item = ?1", -1, &query, nullptr);
    sqlite3_bind_int(query, 1, Item);
    std::optional<double> value;
    if (sqlite3_step(query) == SQLITE_ROW)
        value = sqlite3_column_double(query, 0);
    sqlite3_finalize(query);
    sqlite3_close(db);
    return value;
}

// Runs the event loop until Done, for at most Limit; true when Done came.
bool WaitFor(const std::function<bool()>& Done, std::chrono::milliseconds Limit = 10s)
{
    const auto end = std::chrono::steady_clock::now() + Limit;
    while (!Done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QTest::qWait(20);
    }
    return true;
}

class SharedFileTest : public ::testing::Test {
public:
    SharedFileTest()
    {
        Window.resize(1200, 640);
        Window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Window));
        Window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&Window));
    }

    void Open(bool Wal = false)
    {
        std::filesystem::remove(File);
        std::filesystem::remove(File + "-wal");
        WriteQcTable(File, Series(), "Result", Wal);
        Window.Load(QString::fromStdString(File));
    }

    TDBLeveyJenningsChart& Chart() const { return *Window.Chart(); }
    GridView& View() const { return *Window.Grid()->View(); }
    GridDataModel& Model() const { return *Window.Grid()->Model(); }
    TReviewTable& Table() const { return *Window.Document()->SharedTable(); }
    QString Cell(int Row) const { return Model().data(Model().index(Row, ValueColumn)).toString(); }

    void Key(Qt::Key K, Qt::KeyboardModifiers M = Qt::NoModifier) const
    {
        QWidget* editor = View().Editing() ? View().indexWidget(View().currentIndex()) : nullptr;
        QTest::keyClick(editor ? editor : &View(), K, M);
    }
    void ClickCell(int Row) const
    {
        View().setFocus();
        QTest::mouseClick(View().viewport(), Qt::LeftButton, {},
                          View().visualRect(Model().index(Row, ValueColumn)).center());
    }
    // Opens Row's value cell in the editor and types Text, without ending the edit.
    void StartTyping(int Row, const QString& Text) const
    {
        ClickCell(Row);
        Key(Qt::Key_F2);
        ASSERT_TRUE(View().Editing());
        Key(Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(View().indexWidget(View().currentIndex()), Text);
    }
    void EndTyping() const
    {
        Key(Qt::Key_Return);
        QCoreApplication::processEvents();
    }

    TempDir Dir;
    const std::string File = Dir / "shared.db";
    ReviewWindow Window;
};

TEST_F(SharedFileTest, anotherProgramsChangesAndNewRecordsShowWithTheCursorKeptOnItsRecord)
{
    for (const bool wal : {false, true}) {
        SCOPED_TRACE(wal ? "WAL" : "rollback journal");
        Open(wal);
        ClickCell(20);
        ASSERT_EQ(Table().CurrentRow(), 20);

        // Record 5 changes, and two records are added in front of the cursor (keys 0 and -1) and one at the end.
        OtherProgramRuns(File, "UPDATE Result SET Value = 150 WHERE Item = 5;"
                               "INSERT INTO Result VALUES (0, '2026-11-30 08:00:00.000', 140),"
                               "(-1, '2026-11-29 08:00:00.000', 140), (41, '2026-12-30 08:00:00.000', 160);");
        EXPECT_TRUE(WaitFor([&] { return Chart().RecordCount() == 43; })) << Chart().RecordCount();
        EXPECT_EQ(Model().rowCount(), 43);
        EXPECT_EQ(Cell(6), "150");
        EXPECT_EQ(Chart().ValueOf(6), 150);
        EXPECT_EQ(Chart().ValueOf(42), 160);
        EXPECT_EQ(Table().CurrentRow(), 22) << "the cursor stays on record 21";
        EXPECT_EQ(View().currentIndex().row(), 22);
        EXPECT_EQ(Window.FileNote(), "");
    }
}

struct ConflictCase {
    const char* Name;
    const char* OtherProgram; // run while the user types 147.5 into record 13
    bool Refused;
    std::optional<double> Stored; // what the file holds for record 13 afterwards
    const char* Cell;             // what the grid shows for it
};

class SharedFileConflictTest : public SharedFileTest, public ::testing::WithParamInterface<ConflictCase> {};

TEST_P(SharedFileConflictTest, anEditIsWrittenOnlyWhileItsRecordHoldsWhatTheUserSaw)
{
    const ConflictCase& c = GetParam();
    Open();
    DialogWatcher dialogs;
    StartTyping(12, "147.5");
    OtherProgramRuns(File, c.OtherProgram);
    EndTyping();
    ASSERT_TRUE(WaitFor([&] { return Table().State() == dsBrowse && Chart().RecordCount() == Model().rowCount(); }));
    // Another program's record 31 changed too in one case: it shows once the view has read the file again.
    EXPECT_TRUE(WaitFor([&] { return !Table().ChangedElsewhere(); }));

    EXPECT_EQ(dialogs.Count(), c.Refused ? 1 : 0) << dialogs.Seen();
    if (c.Refused) {
        EXPECT_NE(dialogs.Seen().find("by another program since it was read, so nothing was written"), std::string::npos)
            << dialogs.Seen();
    }
    EXPECT_EQ(StoredValue(File, 13), c.Stored);
    const int row = Table().CurrentRow();
    EXPECT_EQ(Cell(row), c.Cell);
    if (c.Stored) {
        EXPECT_EQ(Chart().ValueOf(row), *c.Stored) << "the chart shows what is stored";
    }
    EXPECT_EQ(Chart().RecordCount(), 40 - (c.Stored ? 0 : 1));
}

INSTANTIATE_TEST_SUITE_P(
    Review, SharedFileConflictTest,
    ::testing::Values(
        ConflictCase{"changedMeanwhile", "UPDATE Result SET Value = 150 WHERE Item = 13", true, 150, "150"},
        // Another record now has the edited record's key: the same value, but another date.
        ConflictCase{"replacedByAnotherWithTheSameKey",
                     "DELETE FROM Result WHERE Item = 13;"
                     "INSERT INTO Result VALUES (13, '2026-12-31 09:30:00.000', 139)",
                     true, 139, "139"},
        ConflictCase{"deletedMeanwhile", "DELETE FROM Result WHERE Item = 13", true, std::nullopt, "141"},
        ConflictCase{"anotherRecordChanged", "UPDATE Result SET Value = 150 WHERE Item = 31", false, 147.5, "147.5"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(SharedFileTest, aFileDeletedOrReplacedWhileOpenIsReportedAndWrittenNoMore)
{
    struct Case {
        const char* Name;
        std::function<void(const std::string& File)> Lose;
        const char* Message;
    };
    const std::string other = Dir / "other.db";
    for (const Case& c : {Case{"deleted", [](const std::string& F) { std::filesystem::remove(F); },
                               "was deleted while it was open"},
                          Case{"replaced",
                               [&](const std::string& F) {
                                   WriteQcTable(other, Series());
                                   std::filesystem::rename(other, F);
                               },
                               "was replaced by another file while it was open"}}) {
        SCOPED_TRACE(c.Name);
        Open();
        DialogWatcher dialogs;
        c.Lose(File);
        const std::string after = Snapshot(Dir.Path());
        EXPECT_TRUE(WaitFor([&] { return !Window.FileNote().isEmpty(); }));
        EXPECT_EQ(Window.FileNote(), "File gone: edits are no longer saved");
        EXPECT_EQ(dialogs.Count(), 1);
        EXPECT_NE(dialogs.Seen().find(c.Message), std::string::npos) << dialogs.Seen();

        dialogs.Clear();
        StartTyping(5, "150");
        EndTyping();
        ASSERT_TRUE(WaitFor([&] { return Table().State() == dsBrowse; }));
        EXPECT_EQ(dialogs.Count(), 1);
        EXPECT_NE(dialogs.Seen().find("nothing more is written to it"), std::string::npos) << dialogs.Seen();
        EXPECT_EQ(Cell(5), "141") << "the refused value does not stay";
        EXPECT_EQ(Chart().ValueOf(5), 141);
        EXPECT_EQ(Snapshot(Dir.Path()), after) << "nothing is written where the file was";
    }
}

} // namespace
