#include "Table.h"

#include "SqliteTableFile.h"

#include "core/LocalPath.h"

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

void TTable::CreateTable()
{
    CheckInactive("create");
    const std::string path = FileName();
    SqliteTableFile::Create(path, baseName(path), FFieldDefs, FIndexDefs);
}

void TTable::DeleteTable()
{
    CheckInactive("delete");
    SqliteTableFile::Remove(FileName(), true);
}

void TTable::InternalOpen(std::vector<FieldLayout>& Layout, std::vector<int>& KeyColumns, RecordStore& Store)
{
    const std::string path = FileName();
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
