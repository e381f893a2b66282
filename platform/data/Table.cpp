#include "Table.h"

#include "SqliteTableFile.h"
#include "TableFileLock.h"

#include "core/LocalPath.h"

#include <sqlite3.h>

#include <sys/stat.h>

namespace {

bool hasExtension(const std::string& path)
{
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

// The table inside the file takes the file's base name.
std::string baseName(const std::string& path)
{
    const auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

// Anything at all under the name, a link or a FIFO as much as a table file.
bool somethingAt(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

EDatabaseError inUse(const std::string& path)
{
    return EDatabaseError("The table file '" + path + "' is in use by another program", SQLITE_BUSY);
}

EDatabaseError missing(const std::string& path)
{
    return EDatabaseError("Table file '" + path + "' does not exist", SQLITE_CANTOPEN);
}

} // namespace

class TTable::ReservationScope {
public:
    explicit ReservationScope(TTable& Table) : FTable(Table), FOwn(!Table.Reserved())
    {
        if (FOwn)
            FTable.Reserve();
    }
    ~ReservationScope()
    {
        if (FOwn)
            FTable.EndReservation();
    }
    ReservationScope(const ReservationScope&) = delete;
    ReservationScope& operator=(const ReservationScope&) = delete;

private:
    TTable& FTable;
    bool FOwn;
};

namespace {

// Holds the file's use exclusively for one replacement or deletion; throws
// SQLITE_BUSY at once when another object has the table open.
class SoleUse {
public:
    SoleUse(TableFileLock& Lock, const std::string& Path) : FLock(Lock)
    {
        if (!FLock.Lock(TableFileLock::lkUse, true, 0))
            throw inUse(Path);
    }
    ~SoleUse() { FLock.Unlock(TableFileLock::lkUse); }
    SoleUse(const SoleUse&) = delete;
    SoleUse& operator=(const SoleUse&) = delete;

private:
    TableFileLock& FLock;
};

// Removes the lock file when a deletion ends, however it ends; this releases every lock.
class LockFileRemoval {
public:
    explicit LockFileRemoval(TableFileLock& Lock) : FLock(Lock) {}
    ~LockFileRemoval() { FLock.RemoveFile(); }
    LockFileRemoval(const LockFileRemoval&) = delete;
    LockFileRemoval& operator=(const LockFileRemoval&) = delete;

private:
    TableFileLock& FLock;
};

} // namespace

TTable::TTable(TComponent* AOwner) : TDataSet(AOwner) {}

TTable::~TTable()
{
    try {
        Close();
    } catch (...) {
        // Closing tells the links; none of them may stop the destruction.
    }
}

void TTable::SetTableName(const std::string& Value)
{
    if (Value == FTableName)
        return;
    CheckInactive("rename");
    FLock.reset();
    FTableName = Value;
}

void TTable::SetBusyTimeout(int Milliseconds)
{
    FBusyTimeout = Milliseconds;
    if (FFile)
        FFile->SetBusyTimeout(Milliseconds);
}

std::string TTable::FileName() const
{
    if (FTableName.empty())
        throw EDatabaseError("No table name given");
    const std::string path = LocalPath(FTableName);
    return hasExtension(path) ? path : path + ".db";
}

TableFileLock& TTable::Lock()
{
    if (!FLock)
        FLock = std::make_unique<TableFileLock>(FileName());
    return *FLock;
}

void TTable::Reserve()
{
    if (!Lock().Lock(TableFileLock::lkReservation, true, FBusyTimeout))
        throw EDatabaseError("The table file '" + FileName() + "' is reserved by another program", SQLITE_BUSY);
}

void TTable::EndReservation() noexcept
{
    if (FLock)
        FLock->Unlock(TableFileLock::lkReservation);
}

bool TTable::Reserved() const
{
    return FLock && FLock->Holds(TableFileLock::lkReservation);
}

void TTable::CreateTable()
{
    CheckInactive("create");
    const std::string path = FileName();
    const ReservationScope reservation(*this);
    const SoleUse use(*FLock, path);
    SqliteTableFile::Create(path, baseName(path), FFieldDefs, FIndexDefs);
}

void TTable::DeleteTable()
{
    CheckInactive("delete");
    const std::string path = FileName();
    // With nothing at all to delete, no lock is needed; a lock file left alone goes too.
    if (!Reserved() && !somethingAt(path) && !somethingAt(path + "-lock"))
        throw missing(path);
    {
        const ReservationScope reservation(*this);
        const SoleUse use(*FLock, path);
        // No other object holds or awaits the file now: what is left of it goes, the lock file last.
        const LockFileRemoval removal(*FLock);
        if (!somethingAt(path))
            throw missing(path);
        SqliteTableFile::Remove(path, true);
    }
    FLock.reset();
}

void TTable::InternalOpen(std::vector<FieldLayout>& Layout, std::vector<int>& KeyColumns, RecordStore& Store)
{
    const std::string path = FileName();
    // A missing table needs no lock, and its directories are not made for nothing.
    if (!somethingAt(path))
        throw missing(path);
    if (!Lock().Lock(TableFileLock::lkUse, false, FBusyTimeout))
        throw EDatabaseError("The table file '" + path + "' is being replaced or deleted by another program",
                             SQLITE_BUSY);
    auto file = std::make_unique<SqliteTableFile>(path, baseName(path), FBusyTimeout);
    file->Load(Store);
    for (const SqliteTableFile::Column& column : file->Columns())
        Layout.push_back(FieldLayout{column.Name, column.DataType, 0, column.Required});
    KeyColumns = file->KeyColumns();
    FFile = std::move(file);
}

void TTable::InternalClose() noexcept
{
    FFile.reset();
    if (FLock)
        FLock->Unlock(TableFileLock::lkUse);
}

std::int64_t TTable::InternalInsert(const std::vector<TValue>& Values)
{
    return FFile->Insert(Values);
}

std::int64_t TTable::InternalUpdate(std::int64_t RowId, std::vector<TValue>& Values, const std::vector<bool>& Changed)
{
    return FFile->Update(RowId, Values, Changed);
}

void TTable::InternalRefresh(RecordStore& Store)
{
    FFile->Load(Store);
}

void TTable::StartTransaction()
{
    CheckActive();
    if (FFile->InTransaction())
        throw EDatabaseError("A transaction is already active on '" + FTableName + "'");
    FFile->Begin();
}

void TTable::Commit()
{
    CheckActive();
    if (!FFile->InTransaction())
        throw EDatabaseError("No transaction is active on '" + FTableName + "'");
    try {
        FFile->Commit();
    } catch (...) {
        try {
            Rollback();
        } catch (...) {
            // The failed commit is the error to report.
        }
        throw;
    }
}

void TTable::Rollback()
{
    CheckActive();
    CheckBrowseMode();
    FFile->Rollback();
    Refresh();
}

bool TTable::InTransaction() const
{
    return FFile && FFile->InTransaction();
}

void TTable::InternalDelete(std::int64_t RowId)
{
    FFile->Delete(RowId);
}
