// One SQLite connection, and the one place that decides how files are opened:
// no links followed, URIs, read-only and snapshot reads, the write-ahead
// log's companion files, the busy wait and the engine's cell checks.
#pragma once

#include "core/DatabaseError.h"
#include "sqlite/Statement.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Sqlite {

// How long a statement waits for another program's lock before it fails
// with kind Busy, unless the connection is given another time.
constexpr int BusyTimeoutMs = 5000;

enum class OpenMode {
    // An existing file, read and written; commits are synced (synchronous=FULL).
    // A file this program may not write is refused (kind Refused).
    ReadWrite,
    // As ReadWrite, making an empty database when the file is missing.
    Create,
    // An existing file, only read; every statement sees the latest commit.
    ReadOnlyLive,
    // An existing file, only read; everything read through the connection,
    // from opening to Finish, comes from one state of the file. A file that
    // the engine cannot lock for reading (a write-ahead-log file in a folder
    // we may not write) is read as it lies and checked afterwards: Finish
    // then fails with kind Busy when it changed meanwhile.
    ReadOnlySnapshot
};

// An open connection. Not copyable; closing finalizes nothing that the
// caller still owns, so statements must go first.
//
// Messages give the reason without the file's name ("not an SQLite
// database"), for the caller to put its own context before. Opening refuses: a missing file
// (NotFound; Create makes it), a symbolic link or anything but a regular file
// (Refused), a file without SQLite's header or shorter than its header says
// (Corrupt), a file with a hot journal or an unrecovered log that a read-only
// connection cannot settle (Busy: another program's unfinished write).
// The read-only modes remove the log and index files that only their own
// read made, once no other connection uses them.
class Connection {
public:
    Connection(std::string Path, OpenMode Mode);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::string& Path() const noexcept { return FPath; }
    OpenMode Mode() const noexcept { return FMode; }
    bool ReadOnly() const noexcept { return FMode == OpenMode::ReadOnlyLive || FMode == OpenMode::ReadOnlySnapshot; }

    void SetBusyTimeout(int Milliseconds);
    // Runs SQL that returns no rows (one statement or several).
    void Execute(std::string_view Sql);
    Statement Prepare(std::string_view Sql) { return Statement(*this, Sql); }
    // As Prepare, and sets Tables to the tables of the main database that the
    // statement reads or writes, as the engine resolves it: with the tables
    // its views, triggers and foreign keys reach, by their names in the
    // schema (sqlite_master for the schema itself). Each once, in the order
    // first met. A table read for its rows alone (count(*)) is listed
    // whichever database it is in: the engine does not say.
    Statement Prepare(std::string_view Sql, std::vector<std::string>& Tables);

    std::int64_t LastInsertRowId() const noexcept;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t Changes() const noexcept;
    bool InTransaction() const noexcept;
    // A number that changes when another connection commits to the file
    // (PRAGMA data_version); the same number means nothing changed since.
    std::int64_t DataVersion();
    // Runs quick_check on the whole file, or on one table and its indexes;
    // throws kind Corrupt naming the first problem found.
    void QuickCheck(std::string_view Table = {});
    // Runs integrity_check on the whole file, or on one table and its indexes:
    // quick_check's checks, and every index entry matched to its row; throws
    // kind Corrupt naming the first problem.
    void IntegrityCheck(std::string_view Table = {});
    // Ends a snapshot read (ReadOnlySnapshot): throws kind Busy when the
    // file turned out to have changed while it was read. Nothing for other modes.
    void Finish();
    // True when a snapshot read saw a file that changed under it; for the
    // statements, which report that in place of the damage it looks like.
    bool ChangedWhileRead() const;

    // A function that SQL on this connection may call, by Name with Arguments
    // values (each as text, NULL as none) and a text result. Body's exception
    // becomes the statement's error. Another program's connection to the same
    // file has no such function: SQL that calls it fails there.
    using TextFunction = std::function<std::string(const std::vector<std::optional<std::string_view>>&)>;
    void DefineFunction(const std::string& Name, int Arguments, TextFunction Body);

    sqlite3* Handle() const noexcept { return FDb; }

private:
    void RunCheck(const std::string& Pragma);
    struct FileState;
    void OpenEngine(bool Immutable);
    void CheckFile();
    void StartSnapshot();
    void RemoveOwnCompanions() noexcept;

    std::string FPath;
    OpenMode FMode;
    sqlite3* FDb = nullptr;
    bool FHadLog = false;   // the -wal file existed before we opened
    bool FHadIndex = false; // the -shm file existed before we opened
    bool FWalMode = false;  // the header says the file keeps a write-ahead log
    std::unique_ptr<FileState> FReadAsItLies; // set when a snapshot reads the file without locks
    bool FNotesTables = false;                        // the authorizer that notes tables is in place
    std::vector<std::string>* FTablesNoted = nullptr; // where it notes the tables of the statement being prepared
};

// True for a write refused because a row with the same primary key or
// unique value exists already.
bool IsUniqueViolation(const EDatabaseError& Error) noexcept;

// A transaction that rolls back unless committed. Immediate takes the write
// lock at once (waiting the busy timeout), Deferred at the first write.
class Transaction {
public:
    enum class Lock { Deferred, Immediate };
    explicit Transaction(Connection& Db, Lock Kind = Lock::Immediate);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void Commit();

private:
    Connection& FDb;
    bool FOpen = true;
};

// The first problem a row of quick_check or integrity_check names: without
// the "*** in database main ***" line that may come before it, and without
// the further problems the same row may hold, one line each.
std::string IntegrityProblem(std::string_view Line);

} // namespace Sqlite
