#include "ReviewTable.h"

#include "data/SqliteTableFile.h"

TReviewTable::TReviewTable(TComponent* AOwner) : TDataSet(AOwner) {}

TReviewTable::~TReviewTable()
{
    try {
        Close();
    } catch (...) {
        // Closing tells the links; none of them may stop the destruction.
    }
}

void TReviewTable::SetFileName(const std::string& Value)
{
    if (Value == FFileName)
        return;
    CheckInactive("rename");
    FFileName = Value;
}

void TReviewTable::SetTableName(const std::string& Value)
{
    if (Value == FTableName)
        return;
    CheckInactive("rename");
    FTableName = Value;
}

void TReviewTable::InternalOpen(std::vector<FieldLayout>& Layout, std::vector<int>& KeyColumns, RecordStore& Store)
{
    if (FFileName.empty() || FTableName.empty())
        throw EDatabaseError("No file or table name given");
    auto file = std::make_unique<SqliteTableFile>(FFileName, FTableName, FBusyTimeout);
    file->Load(Store);
    for (const SqliteTableFile::Column& column : file->Columns())
        Layout.push_back(FieldLayout{column.Name, column.DataType, 0, column.Required});
    KeyColumns = file->KeyColumns();
    FFile = std::move(file);
}

void TReviewTable::InternalClose() noexcept
{
    FFile.reset();
}

std::int64_t TReviewTable::InternalInsert(const std::vector<TValue>& Values)
{
    return FFile->Insert(Values);
}

std::int64_t TReviewTable::InternalUpdate(std::int64_t RowId, std::vector<TValue>& Values,
                                          const std::vector<bool>& Changed)
{
    return FFile->Update(RowId, Values, Changed);
}

void TReviewTable::InternalRefresh(RecordStore& Store)
{
    FFile->Load(Store);
}

void TReviewTable::InternalDelete(std::int64_t RowId)
{
    FFile->Delete(RowId);
}
