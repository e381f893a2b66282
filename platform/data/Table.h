// A table kept in an SQLite database file.
#pragma once

#include "data/DataSet.h"
#include "data/FieldDefs.h"

#include <memory>
#include <string>

class SqliteTableFile;

// A table in its own SQLite file. TableName names the file: "C:\temp\Result"
// is the file Result.db in the directory LocalPath gives for C:\temp, holding
// the table "Result". The file is an ordinary SQLite database.
//
// Records are browsed in primary-key order (row order when there is no
// primary key) and read into memory on open. Every Post and Delete is its own
// transaction, written ahead to a log (WAL) so that a crash of the program
// loses no posted record and never leaves a damaged file.
class TTable : public TDataSet {
public:
    explicit TTable(TComponent* AOwner);
    ~TTable() override;

    const std::string& TableName() const { return FTableName; }
    // Only while closed; throws EDatabaseError on an open table.
    void SetTableName(const std::string& Value);
    TFieldDefs& FieldDefs() { return FFieldDefs; }
    TIndexDefs& IndexDefs() { return FIndexDefs; }

    // Makes the table from FieldDefs and IndexDefs, replacing any file of that
    // name. The table stays closed. Throws EDatabaseError with the engine's text.
    void CreateTable();
    // Removes the closed table's file and its journal companions completely.
    void DeleteTable();
    // The file that holds the table, as placed on this system.
    std::string FileName() const;

    // How long a write waits for another process's lock before it fails; 5000 ms by default.
    int BusyTimeout() const { return FBusyTimeout; }
    void SetBusyTimeout(int Milliseconds);

protected:
    void InternalOpen(std::vector<FieldLayout>& Layout, std::vector<int>& KeyColumns, RecordStore& Store) override;
    void InternalClose() noexcept override;
    std::int64_t InternalInsert(const std::vector<TValue>& Values) override;
    std::int64_t InternalUpdate(std::int64_t RowId, const std::vector<TValue>& Values) override;
    void InternalDelete(std::int64_t RowId) override;

private:
    std::string FTableName;
    TFieldDefs FFieldDefs;
    TIndexDefs FIndexDefs;
    int FBusyTimeout = 5000;
    std::unique_ptr<SqliteTableFile> FFile; // open while the table is
};
