// Opening SQLite files, for every program of the tree.
//
// Read-only snapshots. A read-only connection takes SQLite's read locks: in
// rollback mode the shared lock keeps writers from committing while we read,
// and in WAL mode the read mark in the log's index keeps a checkpoint from
// overwriting pages our read still needs. Everything a snapshot reads runs in
// one read transaction, begun on open, so that it is one state of the file.
// Nothing is ever opened with immutable=1 where the engine can lock: a writer
// that starts after the check would otherwise checkpoint into pages as they
// are read.
//
// A WAL-mode file whose log and index are missing cannot be locked for
// reading in a folder we may not write (the index cannot be made). Nothing
// is pending then, so the file is read as it lies (immutable), and the
// read is checked afterwards: the file's identity, size and change times,
// and the absence of a log, must be as before, or the read is refused as
// "changed while it was read". A change within the file system's timestamp
// tick of the first look would go unseen, so a file changed that recently is
// looked at again a little later.
//
// Companions. A read-only connection to a WAL-mode file makes the log and
// the index when they are missing, and cannot remove them when it closes
// (that needs the write lock). When our own read made them, a read-write
// connection without the right to create is opened and closed after ours:
// if it is the last one on the file, SQLite itself removes both under its
// exclusive lock, as it does for any last connection; if another program
// has the file open, the files are its and stay.
#include "sqlite/Connection.h"

#include "Error_p.h"
#include "Header_p.h"
#include "sqlite/Schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace Sqlite {

namespace {

bool Present(const std::string& Path)
{
    struct stat info {};
    return ::lstat(Path.c_str(), &info) == 0;
}

std::string FolderOf(const std::string& Path)
{
    const std::filesystem::path folder = std::filesystem::path(Path).parent_path();
    return folder.empty() ? "." : folder.string();
}

// The file name as a "file:" URI of its absolute path, every byte outside
// the unreserved set percent-encoded.
std::string FileUri(const std::string& Path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const unsigned char c : std::filesystem::absolute(Path).string()) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-'
            || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}


long long Nanoseconds(const timespec& Time)
{
    return static_cast<long long>(Time.tv_sec) * 1000000000LL + Time.tv_nsec;
}

} // namespace

// What a file looked like, to tell whether it changed.
struct Connection::FileState {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    long long Modified = 0;
    long long Changed = 0;
    bool Log = false;
    bool Differs = false; // set once a look found the file changed

    static FileState Of(const std::string& Path)
    {
        struct stat info {};
        FileState state;
        if (::stat(Path.c_str(), &info) == 0) {
            state.Device = info.st_dev;
            state.Inode = info.st_ino;
            state.Size = info.st_size;
            state.Modified = Nanoseconds(info.st_mtim);
            state.Changed = Nanoseconds(info.st_ctim);
        }
        state.Log = Present(Path + "-wal");
        return state;
    }
    bool Same(const FileState& Other) const
    {
        return Device == Other.Device && Inode == Other.Inode && Size == Other.Size && Modified == Other.Modified
            && Changed == Other.Changed && Log == Other.Log;
    }
};

Connection::Connection(std::string Path, OpenMode Mode) : FPath(std::move(Path)), FMode(Mode)
{
    struct stat info {};
    if (::lstat(FPath.c_str(), &info) != 0) {
        if (errno != ENOENT)
            throw EDatabaseError(std::string("cannot open: ") + std::strerror(errno), DatabaseErrorKind::Refused, SQLITE_CANTOPEN);
        if (FMode != OpenMode::Create)
            throw EDatabaseError("no such file", DatabaseErrorKind::NotFound, SQLITE_CANTOPEN);
    } else {
        if (S_ISLNK(info.st_mode))
            throw EDatabaseError("a symbolic link, which is not followed", DatabaseErrorKind::Refused,
                                 SQLITE_CANTOPEN_SYMLINK);
        if (!S_ISREG(info.st_mode))
            throw EDatabaseError("not a regular file", DatabaseErrorKind::Refused, SQLITE_CANTOPEN);
    }
    FHadLog = Present(FPath + "-wal");
    FHadIndex = Present(FPath + "-shm");
    try {
        OpenEngine(false);
        CheckFile();
        if (FMode == OpenMode::ReadOnlySnapshot) {
            StartSnapshot();
        } else {
            // The schema is read now, so that a damaged or foreign file fails the open, not a later call.
            Statement schema(*this, "SELECT count(*) FROM sqlite_schema");
            schema.Step();
        }
    } catch (const EDatabaseError& e) {
        const bool cannotLock = (e.ErrorCode() & 0xff) == SQLITE_CANTOPEN || e.ErrorCode() == SQLITE_READONLY_DIRECTORY
            || e.ErrorCode() == SQLITE_READONLY_CANTINIT;
        if (FMode == OpenMode::ReadOnlySnapshot && cannotLock && !Present(FPath + "-wal")) {
            if (FWalMode) {
                sqlite3_close_v2(std::exchange(FDb, nullptr));
                RemoveOwnCompanions();
                FHadLog = FHadIndex = true; // nothing of ours to remove any more
                FileState before = FileState::Of(FPath);
                for (int look = 0; look < 5; ++look) {
                    timespec now {};
                    ::clock_gettime(CLOCK_REALTIME, &now);
                    if (Nanoseconds(now) - before.Changed > 50'000'000LL)
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(60));
                    before = FileState::Of(FPath);
                }
                FReadAsItLies = std::make_unique<FileState>(before);
                try {
                    OpenEngine(true);
                    CheckFile();
                    StartSnapshot();
                    return;
                } catch (...) {
                    sqlite3_close_v2(std::exchange(FDb, nullptr));
                    throw;
                }
            }
        }
        sqlite3_close_v2(std::exchange(FDb, nullptr));
        RemoveOwnCompanions();
        // A writer's live log needs its index shared, which a reader that may not
        // write the folder cannot do: say so, not the engine's "unable to open".
        if (FMode == OpenMode::ReadOnlySnapshot && cannotLock && Present(FPath + "-wal")
            && ::access(FolderOf(FPath).c_str(), W_OK) != 0)
            throw EngineError(nullptr, SQLITE_READONLY_DIRECTORY);
        throw;
    }
}

void Connection::OpenEngine(bool Immutable)
{
    int flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    std::string uri = FileUri(FPath);
    switch (FMode) {
    case OpenMode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; uri += "?mode=rw"; break;
    case OpenMode::Create: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; uri += "?mode=rwc"; break;
    case OpenMode::ReadOnlyLive:
    case OpenMode::ReadOnlySnapshot: flags |= SQLITE_OPEN_READONLY; uri += "?mode=ro"; break;
    }
    if (Immutable)
        uri += "&immutable=1";
    const int rc = sqlite3_open_v2(uri.c_str(), &FDb, flags, nullptr);
    if (rc != SQLITE_OK)
        throw EngineError(FDb, rc);
    sqlite3_extended_result_codes(FDb, 1);
    sqlite3_busy_timeout(FDb, BusyTimeoutMs);
    // Damaged cells are found as they are read, not read as records.
    Execute("PRAGMA cell_size_check=ON");
    if (!ReadOnly())
        Execute("PRAGMA synchronous=FULL");
}

// The file is looked at through the engine's own descriptor: a descriptor of
// ours, closed again, would drop every lock this process holds on the file
// (POSIX locks belong to the process), those of other connections included.
void Connection::CheckFile()
{
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(FDb, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        throw EDatabaseError("cannot open the file", DatabaseErrorKind::Connection, SQLITE_CANTOPEN);
    sqlite3_int64 size = 0;
    if (const int rc = file->pMethods->xFileSize(file, &size); rc != SQLITE_OK)
        throw EngineError(FDb, rc);
    if (size == 0) {
        // An empty file is a new database to a writer, and nothing at all to a reader.
        if (ReadOnly())
            throw EDatabaseError("not an SQLite database", DatabaseErrorKind::Corrupt, SQLITE_NOTADB);
    } else {
        unsigned char bytes[100] = {};
        const int rc = file->pMethods->xRead(file, bytes, sizeof bytes, 0);
        if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
            throw EngineError(FDb, rc);
        const std::optional<FileHeader> header = rc == SQLITE_OK ? ParseFileHeader(bytes) : std::nullopt;
        if (!header)
            throw EDatabaseError("not an SQLite database", DatabaseErrorKind::Corrupt, SQLITE_NOTADB);
        FWalMode = header->WalMode;
        const auto length = static_cast<std::uint64_t>(size);
        // SQLite would read missing pages as empty and show a damaged table as an empty one.
        if (length % header->PageSize != 0 || (header->PageCount && length < std::uint64_t{header->PageCount} * header->PageSize))
            throw EDatabaseError("the database file is truncated or damaged", DatabaseErrorKind::Corrupt, SQLITE_CORRUPT);
    }
    // A log without its index: another connection in exclusive locking mode, one that
    // ended mid-write, or one between making the two files (or removing them).
    for (int look = 0; ReadOnly() && FHadLog && !FHadIndex && look < 10; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        FHadLog = Present(FPath + "-wal");
        FHadIndex = Present(FPath + "-shm");
    }
    if (ReadOnly() && FHadLog && !FHadIndex) {
        int reserved = 0;
        file->pMethods->xCheckReservedLock(file, &reserved);
        if (reserved)
            throw EDatabaseError("locked by another program; try again when it has finished", DatabaseErrorKind::Busy,
                                 SQLITE_BUSY);
        throw EDatabaseError("its write-ahead log has no index beside it, and a read-only program cannot make one; "
                             "open it once with a program that may write it",
                             DatabaseErrorKind::Refused, SQLITE_READONLY_CANTINIT);
    }
    // SQLite opens a file it may not write read-only without a word; a writer must know at once.
    if (!ReadOnly() && sqlite3_db_readonly(FDb, "main") == 1)
        throw EDatabaseError("this program may not write the file", DatabaseErrorKind::Refused, SQLITE_READONLY);
}

void Connection::StartSnapshot()
{
    Execute("BEGIN");
    // The first read takes the read lock (or read mark) that holds the state for the whole read.
    Statement schema(*this, "SELECT count(*) FROM sqlite_schema");
    schema.Step();
}

Connection::~Connection()
{
    sqlite3_close_v2(FDb);
    RemoveOwnCompanions();
}

void Connection::RemoveOwnCompanions() noexcept
{
    if (!ReadOnly() || FHadLog || FHadIndex || (!Present(FPath + "-wal") && !Present(FPath + "-shm")))
        return;
    sqlite3* cleaner = nullptr;
    if (sqlite3_open_v2(FPath.c_str(), &cleaner, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                        nullptr)
        == SQLITE_OK) {
        // Entering the log is what makes this connection's close remove it when it is the last one.
        sqlite3_exec(cleaner, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    }
    sqlite3_close_v2(cleaner);
}

void Connection::SetBusyTimeout(int Milliseconds)
{
    sqlite3_busy_timeout(FDb, Milliseconds);
}

void Connection::Execute(std::string_view Sql)
{
    const std::string text(Sql);
    if (const int rc = sqlite3_exec(FDb, text.c_str(), nullptr, nullptr, nullptr); rc != SQLITE_OK) {
        if (ChangedWhileRead())
            throw EDatabaseError(ChangedMessage, DatabaseErrorKind::Busy, rc);
        throw EngineError(FDb, sqlite3_extended_errcode(FDb));
    }
}

void Connection::DefineFunction(const std::string& Name, int Arguments, TextFunction Body)
{
    const auto call = [](sqlite3_context* Context, int Count, sqlite3_value** Values) {
        const auto& body = *static_cast<const TextFunction*>(sqlite3_user_data(Context));
        std::vector<std::optional<std::string_view>> arguments;
        arguments.reserve(static_cast<std::size_t>(Count));
        for (int i = 0; i < Count; ++i) {
            if (sqlite3_value_type(Values[i]) == SQLITE_NULL) {
                arguments.emplace_back();
                continue;
            }
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(Values[i]));
            arguments.emplace_back(std::string_view(text ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(Values[i]))));
        }
        try {
            const std::string result = body(arguments);
            sqlite3_result_text64(Context, result.data(), result.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } catch (const std::exception& e) {
            sqlite3_result_error(Context, e.what(), -1);
        }
    };
    auto* body = new TextFunction(std::move(Body));
    // On failure SQLite calls the destructor itself.
    const int rc = sqlite3_create_function_v2(FDb, Name.c_str(), Arguments, SQLITE_UTF8 | SQLITE_DETERMINISTIC, body, call, nullptr, nullptr,
                                              [](void* Data) { delete static_cast<TextFunction*>(Data); });
    if (rc != SQLITE_OK)
        throw EngineError(FDb, rc);
}

std::int64_t Connection::LastInsertRowId() const noexcept
{
    return sqlite3_last_insert_rowid(FDb);
}

std::int64_t Connection::Changes() const noexcept
{
    return sqlite3_changes64(FDb);
}

bool Connection::InTransaction() const noexcept
{
    return FDb && sqlite3_get_autocommit(FDb) == 0;
}

std::int64_t Connection::DataVersion()
{
    Statement version(*this, "PRAGMA data_version");
    version.Step();
    return version.Int64(0);
}

std::string IntegrityProblem(std::string_view Line)
{
    // The first problem comes after a line that names the database it is in.
    if (Line.starts_with("*** in database ") && Line.find('\n') != std::string_view::npos)
        Line.remove_prefix(Line.find('\n') + 1);
    return std::string(Line.substr(0, Line.find('\n')));
}

void Connection::QuickCheck(std::string_view Table)
{
    RunCheck(Table.empty() ? std::string("PRAGMA quick_check") : "PRAGMA quick_check(" + QuoteName(Table) + ")");
}

void Connection::IntegrityCheck(std::string_view Table)
{
    RunCheck(Table.empty() ? std::string("PRAGMA integrity_check") : "PRAGMA integrity_check(" + QuoteName(Table) + ")");
}

Statement Connection::Prepare(std::string_view Sql, std::vector<std::string>& Tables)
{
    // The authorizer stays in place once set: setting one makes every prepared
    // statement of the connection prepare again. It notes nothing outside this call.
    if (!FNotesTables) {
        const auto note = [](void* Self, int Action, const char* Table, const char*, const char* Database, const char*) noexcept {
            std::vector<std::string>* tables = static_cast<Connection*>(Self)->FTablesNoted;
            const bool touches = Action == SQLITE_READ || Action == SQLITE_INSERT || Action == SQLITE_UPDATE || Action == SQLITE_DELETE;
            // A table read for its rows alone (count(*)) comes without its database.
            const bool main = !Database || std::string_view(Database) == "main";
            if (!tables || !touches || !Table || !main)
                return SQLITE_OK;
            try {
                if (std::find(tables->begin(), tables->end(), Table) == tables->end())
                    tables->emplace_back(Table);
            } catch (...) {
                return SQLITE_DENY;
            }
            return SQLITE_OK;
        };
        sqlite3_set_authorizer(FDb, note, this);
        FNotesTables = true;
    }
    Tables.clear();
    FTablesNoted = &Tables;
    try {
        Statement prepared(*this, Sql);
        FTablesNoted = nullptr;
        return prepared;
    } catch (...) {
        FTablesNoted = nullptr;
        throw;
    }
}

void Connection::RunCheck(const std::string& Pragma)
{
    Statement check(*this, Pragma);
    if (check.Step() && check.Text(0) != "ok")
        throw EDatabaseError("the database file is damaged: " + IntegrityProblem(check.Text(0)), DatabaseErrorKind::Corrupt, SQLITE_CORRUPT);
}

bool Connection::ChangedWhileRead() const
{
    if (!FReadAsItLies)
        return false;
    if (!FReadAsItLies->Differs && !FReadAsItLies->Same(FileState::Of(FPath)))
        FReadAsItLies->Differs = true;
    return FReadAsItLies->Differs;
}

void Connection::Finish()
{
    if (FMode != OpenMode::ReadOnlySnapshot)
        return;
    if (ChangedWhileRead())
        throw EDatabaseError(ChangedMessage, DatabaseErrorKind::Busy);
    if (InTransaction())
        Execute("COMMIT");
}

// --- transactions

Transaction::Transaction(Connection& Db, Lock Kind) : FDb(Db)
{
    FDb.Execute(Kind == Lock::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction()
{
    if (FOpen && FDb.InTransaction())
        sqlite3_exec(FDb.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit()
{
    FDb.Execute("COMMIT");
    FOpen = false;
}

} // namespace Sqlite
