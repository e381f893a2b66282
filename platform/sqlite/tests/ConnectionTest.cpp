// Connections: what opening refuses, statements and transactions, snapshot
// reads against a writer, read-only folders, companions and hot journals.
#include "sqlite/Connection.h"
#include "sqlite/BackgroundCheck.h"

#include "ChildProcess.h"
#include "PageDamage.h"
#include "SqlFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using Sqlite::BackgroundCheck;
using Sqlite::Connection;
using Sqlite::OpenMode;

namespace {

bool Exists(const std::string& Path)
{
    struct stat info {};
    return ::lstat(Path.c_str(), &info) == 0;
}

// A WAL-mode file with Count rows of value Value, checkpointed, without companions.
std::string WalFile(const TempDir& Dir, int Count, double Value = 140)
{
    const std::string path = Dir / "qc.db";
    runSql(path, "PRAGMA journal_mode=WAL; CREATE TABLE t (k INTEGER PRIMARY KEY, v REAL);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(Count)
                     + ") INSERT INTO t SELECT i, " + std::to_string(Value) + " FROM n;");
    return path;
}

DatabaseErrorKind KindOfOpen(const std::string& Path, OpenMode Mode)
{
    try {
        Connection db(Path, Mode);
    } catch (const EDatabaseError& e) {
        return e.Kind();
    }
    return DatabaseErrorKind::Other;
}

} // namespace

TEST(Connection, RefusesWhatIsNoDatabaseFileWithAKind)
{
    TempDir dir;
    const std::string database = WalFile(dir, 3);
    std::ofstream(dir / "text.db") << "Item,Value\n1,140\n";
    ASSERT_EQ(::symlink(database.c_str(), (dir / "link.db").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo.db").c_str(), 0600), 0);
    {
        std::string bytes;
        std::ifstream in(database, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        std::ofstream(dir / "short.db", std::ios::binary) << bytes.substr(0, bytes.size() - 512);
    }
    const struct {
        const char* Name;
        DatabaseErrorKind Expected;
    } cases[] = {{"missing.db", DatabaseErrorKind::NotFound}, {"text.db", DatabaseErrorKind::Corrupt},
                 {"link.db", DatabaseErrorKind::Refused},     {"fifo.db", DatabaseErrorKind::Refused},
                 {"short.db", DatabaseErrorKind::Corrupt}};
    for (const auto& c : cases)
        for (const OpenMode mode : {OpenMode::ReadWrite, OpenMode::ReadOnlyLive, OpenMode::ReadOnlySnapshot}) {
            SCOPED_TRACE(std::string(c.Name) + " mode " + std::to_string(static_cast<int>(mode)));
            EXPECT_EQ(DatabaseErrorKindName(KindOfOpen(dir / c.Name, mode)), DatabaseErrorKindName(c.Expected));
        }
    EXPECT_FALSE(Exists(dir / "missing.db"));
    Connection made(dir / "missing.db", OpenMode::Create);
    EXPECT_TRUE(Exists(dir / "missing.db"));
}

TEST(Connection, StatementsBindStepAndReadTypedValues)
{
    TempDir dir;
    Connection db(dir / "t.db", OpenMode::Create);
    db.Execute("CREATE TABLE t (a, b, c, d, e)");
    Sqlite::Statement insert = db.Prepare("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5)");
    insert.Bind(1, std::int64_t{1} << 40).Bind(2, 2.5).Bind(3, "it's").BindNull(4).BindBlob(5, std::string_view("\0\1", 2));
    EXPECT_FALSE(insert.Step());
    EXPECT_EQ(db.Changes(), 1);
    EXPECT_EQ(db.LastInsertRowId(), 1);
    insert.Reset();
    insert.Bind(1, 7).Bind(2, 0.0).Bind(3, std::string_view()).Bind(4, "").BindNull(5);
    insert.Step();

    Sqlite::Statement read = db.Prepare("SELECT a, b, c, d, e FROM t ORDER BY rowid");
    ASSERT_TRUE(read.Step());
    EXPECT_EQ(read.Int64(0), std::int64_t{1} << 40);
    EXPECT_EQ(read.Double(1), 2.5);
    EXPECT_EQ(read.Text(2), "it's");
    EXPECT_TRUE(read.IsNull(3));
    EXPECT_EQ(read.At(4).Type(), Sqlite::StorageType::Blob);
    EXPECT_EQ(read.At(4).Blob(), std::string_view("\0\1", 2));
    ASSERT_TRUE(read.Step());
    EXPECT_EQ(read.Type(2), Sqlite::StorageType::Text) << "an empty text is text, not NULL";
    EXPECT_EQ(read.Type(3), Sqlite::StorageType::Text);
    EXPECT_FALSE(read.Step());

    try {
        db.Prepare("SELECT absent FROM t");
        FAIL() << "a bad statement was prepared";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.ErrorCode(), SQLITE_ERROR);
        EXPECT_NE(e.Message().find("no such column"), std::string::npos) << e.Message();
    }
}

TEST(Connection, TransactionRollsBackUnlessCommitted)
{
    TempDir dir;
    Connection db(dir / "t.db", OpenMode::Create);
    db.Execute("CREATE TABLE t (k INTEGER PRIMARY KEY)");
    {
        Sqlite::Transaction transaction(db);
        db.Execute("INSERT INTO t VALUES (1)");
        EXPECT_TRUE(db.InTransaction());
    }
    EXPECT_FALSE(db.InTransaction());
    {
        Sqlite::Transaction transaction(db);
        db.Execute("INSERT INTO t VALUES (2)");
        transaction.Commit();
    }
    EXPECT_EQ(queryRows(dir / "t.db", "SELECT k FROM t"), "2");
    try {
        db.Execute("INSERT INTO t VALUES (2)");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Kind(), DatabaseErrorKind::Constraint);
        EXPECT_EQ(e.ErrorCode(), SQLITE_CONSTRAINT_PRIMARYKEY);
    }
}

TEST(Connection, AFunctionItDefinesIsItsOwnAndItsErrorIsTheStatements)
{
    TempDir dir;
    Connection db(dir / "t.db", OpenMode::Create);
    db.DefineFunction("joined", 2, [](const auto& Arguments) {
        if (!Arguments[1])
            throw std::invalid_argument("joined needs a second value");
        return std::string(Arguments[0].value_or("-")) + "+" + std::string(*Arguments[1]);
    });
    db.Execute("CREATE TABLE t (v TEXT)");
    db.Execute("INSERT INTO t VALUES (joined(NULL, 7)), (joined('a', x'62'))");
    EXPECT_EQ(queryRows(dir / "t.db", "SELECT v FROM t ORDER BY v"), "-+7,a+b");
    try {
        db.Execute("INSERT INTO t VALUES (joined('a', NULL))");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("joined needs a second value"), std::string::npos) << e.what();
    }
    Connection other(dir / "t.db", OpenMode::ReadWrite);
    EXPECT_THROW(other.Execute("INSERT INTO t VALUES (joined('c', 'd'))"), EDatabaseError) << "another connection has no such function";
}

TEST(Connection, ReadOnlyModesRefuseWrites)
{
    TempDir dir;
    const std::string path = WalFile(dir, 2);
    for (const OpenMode mode : {OpenMode::ReadOnlyLive, OpenMode::ReadOnlySnapshot}) {
        Connection db(path, mode);
        try {
            db.Execute("DELETE FROM t");
            FAIL() << "a read-only connection wrote";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Kind(), DatabaseErrorKind::Refused) << e.Message();
        }
    }
    EXPECT_EQ(queryRows(path, "SELECT count(*) FROM t"), "2");
}

// A writer commits and checkpoints while the snapshot reads: the snapshot
// keeps the state it began with, in both journal modes (in rollback mode the
// writer has to wait).
TEST(Connection, SnapshotKeepsOneStateWhileAnotherProgramWrites)
{
    for (const char* journal : {"WAL", "DELETE"}) {
        SCOPED_TRACE(journal);
        TempDir dir;
        const std::string path = WalFile(dir, 3000);
        runSql(path, std::string("PRAGMA journal_mode=") + journal);
        Connection snapshot(path, OpenMode::ReadOnlySnapshot);
        Sqlite::Statement read = snapshot.Prepare("SELECT v FROM t ORDER BY k");
        int first = 0;
        for (; first < 1000 && read.Step(); ++first)
            EXPECT_EQ(read.Double(0), 140);

        sqlite3* writer = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
        const int rc = sqlite3_exec(writer, "UPDATE t SET v = 999; PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
        sqlite3_close(writer);
        if (std::string(journal) == "WAL")
            EXPECT_EQ(rc, SQLITE_OK);
        else
            EXPECT_EQ(rc & 0xff, SQLITE_BUSY) << "the writer waits for the snapshot's shared lock";

        int later = 0;
        while (read.Step()) {
            ++later;
            ASSERT_EQ(read.Double(0), 140) << "record " << first + later << " comes from another state";
        }
        EXPECT_EQ(first + later, 3000);
        snapshot.Finish();
    }
}

TEST(Connection, ReadOnlyReadRemovesOnlyTheCompanionsItMade)
{
    TempDir dir;
    const std::string path = WalFile(dir, 5);
    ASSERT_FALSE(Exists(path + "-wal"));
    for (const OpenMode mode : {OpenMode::ReadOnlyLive, OpenMode::ReadOnlySnapshot}) {
        {
            Connection db(path, mode);
            Sqlite::Statement count = db.Prepare("SELECT count(*) FROM t");
            ASSERT_TRUE(count.Step());
            EXPECT_EQ(count.Int64(0), 5);
        }
        EXPECT_FALSE(Exists(path + "-wal"));
        EXPECT_FALSE(Exists(path + "-shm"));
    }
    // Another program has the file open: the log and its index are its own.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "INSERT INTO t (v) VALUES (1)", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        Connection db(path, OpenMode::ReadOnlySnapshot);
    }
    EXPECT_TRUE(Exists(path + "-wal"));
    EXPECT_TRUE(Exists(path + "-shm"));
    sqlite3_close(other);
    EXPECT_EQ(queryRows(path, "SELECT count(*) FROM t"), "6");
}

// A WAL file whose companions cannot be made: a folder the reader may not
// write. The snapshot reads it, and notices a change made while it read.
TEST(Connection, SnapshotOfAWalFileInAFolderTheReaderCannotWrite)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root, to read as another user";
    TempDir dir;
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
    const std::string folder = dir / "ro";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string path = folder + "/qc.db";
    runSql(path, "PRAGMA journal_mode=WAL; CREATE TABLE t (k INTEGER PRIMARY KEY, v REAL); INSERT INTO t VALUES (1, 140), (2, 141);");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);

    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    ChildProcess reader([&] {
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(10);
        char go = 0;
        try {
            Connection first(path, OpenMode::ReadOnlySnapshot);
            Sqlite::Statement sum = first.Prepare("SELECT sum(v) FROM t");
            if (!sum.Step() || sum.Double(0) != 281)
                ::_exit(11);
            first.Finish();
        } catch (const EDatabaseError& e) {
            std::fprintf(stderr, "%s %d\n", e.what(), e.ErrorCode());
            ::_exit(12);
        }
        try {
            Connection second(path, OpenMode::ReadOnlySnapshot);
            if (::write(toParent[1], "r", 1) != 1 || ::read(toChild[0], &go, 1) != 1)
                ::_exit(13);
            Sqlite::Statement sum = second.Prepare("SELECT sum(v) FROM t");
            sum.Step();
            second.Finish();
            ::_exit(14);
        } catch (const EDatabaseError& e) {
            ::_exit(e.Kind() == DatabaseErrorKind::Busy && e.Message().find("changed while it was read") != std::string::npos ? 0 : 15);
        }
    });
    ::close(toParent[1]);
    ::close(toChild[0]);
    char ready = 0;
    if (::read(toParent[0], &ready, 1) != 1) {
        ADD_FAILURE() << "the reader ended with " << reader.Wait(std::chrono::seconds(20));
        return;
    }
    runSql(path, "UPDATE t SET v = 999; PRAGMA wal_checkpoint(TRUNCATE);");
    ASSERT_EQ(::write(toChild[1], "g", 1), 1);
    EXPECT_EQ(reader.Wait(std::chrono::seconds(20)), 0);
    EXPECT_FALSE(Exists(path + "-wal"));
    EXPECT_FALSE(Exists(path + "-shm"));
    ::close(toChild[1]);
    ::close(toParent[0]);
}

// The tables a statement touches, as the engine resolves it: through a view,
// a trigger and a foreign key; a statement prepared meanwhile keeps running.
TEST(Connection, ThePreparedStatementsTablesAreThoseItsViewsTriggersAndForeignKeysReach)
{
    TempDir dir;
    Connection db(dir / "t.db", OpenMode::Create);
    db.Execute("PRAGMA foreign_keys=ON; CREATE TABLE parent (id INTEGER PRIMARY KEY); CREATE TABLE child (id INTEGER PRIMARY KEY, "
               "parent_id INTEGER REFERENCES parent (id)); CREATE TABLE trail (what TEXT); CREATE TABLE apart (v INTEGER);"
               "CREATE VIEW kids AS SELECT c.id FROM child c JOIN parent p ON p.id = c.parent_id;"
               "CREATE TRIGGER child_noted AFTER INSERT ON child BEGIN INSERT INTO trail VALUES ('child'); END;"
               "INSERT INTO parent VALUES (1), (2);");
    const struct {
        const char* Sql;
        const char* Tables;
    } cases[] = {{"SELECT id FROM parent", "parent"},
                 {"SELECT count(*) FROM parent", "parent"},
                 {"SELECT count(*) FROM kids", "child,parent"},
                 {"INSERT INTO child VALUES (1, 1)", "child,parent,trail"},
                 {"DELETE FROM parent WHERE id = 2", "parent,child"},
                 {"SELECT name FROM sqlite_schema", "sqlite_master"},
                 {"SELECT 1", ""}};
    Sqlite::Statement running = db.Prepare("SELECT id FROM parent ORDER BY id");
    ASSERT_TRUE(running.Step());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        std::vector<std::string> found = {"left over"};
        const Sqlite::Statement prepared = db.Prepare(c.Sql, found);
        std::string tables;
        for (const std::string& table : found)
            tables += (tables.empty() ? "" : ",") + table;
        EXPECT_EQ(tables, c.Tables);
    }
    ASSERT_TRUE(running.Step());
    EXPECT_EQ(running.Int64(0), 2);
    std::vector<std::string> found;
    EXPECT_THROW(db.Prepare("SELECT * FROM missing", found), EDatabaseError);
    EXPECT_EQ(queryRows(dir / "t.db", "SELECT count(*) FROM child"), "0") << "nothing is run";
    Sqlite::Statement plain = db.Prepare("SELECT count(*) FROM parent");
    ASSERT_TRUE(plain.Step());
    EXPECT_EQ(plain.Int64(0), 2) << "a statement prepared without a list of tables";
}

// The cell count of a leaf page lowered: the records read fine, fewer of
// them; only a check of the structure tells.
TEST(Connection, QuickCheckFindsALoweredCellCount)
{
    TempDir dir;
    const std::string path = WalFile(dir, 5000);
    DamageFirstLeaf(path, "t", [](std::string& page) {
        const int count = page_damage::big16(page, 3) - 2;
        page[3] = static_cast<char>(count >> 8);
        page[4] = static_cast<char>(count & 0xff);
    });
    Connection db(path, OpenMode::ReadOnlySnapshot);
    Sqlite::Statement count = db.Prepare("SELECT count(*) FROM t");
    ASSERT_TRUE(count.Step());
    EXPECT_LT(count.Int64(0), 5000);
    for (const char* table : {"", "t"}) {
        try {
            db.QuickCheck(table);
            ADD_FAILURE() << "quick_check(" << table << ") passed a damaged page";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Kind(), DatabaseErrorKind::Corrupt) << e.Message();
        }
    }
}

// The check on a thread of its own finds what the check in place finds, with
// the same message, while the caller's connection reads and writes the file;
// one left unfinished is stopped.
TEST(Connection, ABackgroundCheckFindsWhatTheCheckInPlaceFinds)
{
    TempDir dir;
    const std::string path = WalFile(dir, 20000);
    runSql(path, "CREATE INDEX t_by_v ON t (v)");
    const std::string sound = dir / "sound.db";
    std::filesystem::copy_file(path, sound);
    {
        Connection db(sound, OpenMode::ReadWrite);
        BackgroundCheck check(sound, "t");
        db.Execute("BEGIN IMMEDIATE; INSERT INTO t (v) VALUES (1)");
        EXPECT_NO_THROW(check.Wait());
        db.Execute("COMMIT");
    }
    DamageFirstLeaf(path, "t_by_v", page_damage::LowerCellCount);
    std::string inPlace;
    try {
        Connection(path, OpenMode::ReadOnlyLive).IntegrityCheck("t");
        ADD_FAILURE() << "integrity_check(t) passed a damaged index";
    } catch (const EDatabaseError& e) {
        inPlace = e.Message();
    }
    Connection db(path, OpenMode::ReadWrite);
    BackgroundCheck check(path, "t");
    Sqlite::Statement count = db.Prepare("SELECT count(*) FROM t");
    ASSERT_TRUE(count.Step());
    try {
        check.Wait();
        ADD_FAILURE() << "the check on its thread passed a damaged index";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Kind(), DatabaseErrorKind::Corrupt);
        EXPECT_EQ(e.Message(), inPlace);
    }
    for (int i = 0; i < 20; ++i)
        BackgroundCheck unfinished(path, "t");
}

// A program killed in the middle of a write in rollback mode leaves a hot
// journal; a read-only connection cannot roll it back and says so.
TEST(Connection, HotJournalIsReportedAsAnUnfinishedWrite)
{
    TempDir dir;
    const std::string path = WalFile(dir, 2000);
    runSql(path, "PRAGMA journal_mode=DELETE");
    LeaveHotJournal(path, "UPDATE t SET v = v + 1");
    try {
        Connection db(path, OpenMode::ReadOnlySnapshot);
        FAIL() << "a hot journal was read past";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Kind(), DatabaseErrorKind::Busy);
        EXPECT_NE(e.Message().find("unfinished write by another program"), std::string::npos) << e.Message();
    }
    EXPECT_TRUE(Exists(path + "-journal")) << "a read-only open changed nothing";
}

TEST(Connection, DataVersionChangesWhenAnotherConnectionCommits)
{
    TempDir dir;
    const std::string path = WalFile(dir, 1);
    Connection db(path, OpenMode::ReadWrite);
    const std::int64_t before = db.DataVersion();
    EXPECT_EQ(db.DataVersion(), before);
    runSql(path, "INSERT INTO t (v) VALUES (2)");
    EXPECT_NE(db.DataVersion(), before);
}
