// A named table of an SQLite database file, as a dataset.
#pragma once

#include "data/DataSet.h"

#include <memory>
#include <string>

class SqliteTableFile;

// The table TableName inside the SQLite file FileName. Unlike TTable, which
// keeps one table per file under a drive-letter name, the file is used as it
// stands and may hold several tables. Records load into memory on open and
// are browsed in primary-key order; edits are written record by record.
// Opening never creates a file.
class TReviewTable : public TDataSet {
public:
    explicit TReviewTable(TComponent* AOwner);
    ~TReviewTable() override;

    const std::string& FileName() const { return FFileName; }
    // FileName and TableName can change only while closed; EDatabaseError otherwise.
    void SetFileName(const std::string& Value);
    const std::string& TableName() const { return FTableName; }
    void SetTableName(const std::string& Value);
    // How long a read or write waits for another program's lock; 2000 ms by default.
    int BusyTimeout() const { return FBusyTimeout; }
    void SetBusyTimeout(int Milliseconds) { FBusyTimeout = Milliseconds; }

protected:
    void InternalOpen(std::vector<FieldLayout>& Layout, std::vector<int>& KeyColumns, RecordStore& Store) override;
    void InternalClose() noexcept override;
    std::int64_t InternalInsert(const std::vector<TValue>& Values) override;
    std::int64_t InternalUpdate(std::int64_t RowId, std::vector<TValue>& Values,
                                const std::vector<bool>& Changed) override;
    void InternalDelete(std::int64_t RowId) override;
    void InternalRefresh(RecordStore& Store) override;

private:
    std::string FFileName;
    std::string FTableName;
    int FBusyTimeout = 2000;
    std::unique_ptr<SqliteTableFile> FFile; // open while the dataset is
};
