// The records of one table of an SQLite database, opened read-only.
#pragma once

#include "ValueSource.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

struct SqliteCloser {
    void operator()(sqlite3* Db) const noexcept;
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* Statement) const noexcept;
};

// Reads Field of every record of Table, ordered by Order, by the primary key,
// or by rowid. Nothing is written to the file, and no file is created beside it.
class SqliteSource : public ValueSource {
public:
    // Opens File, checks Table, Field and Order against the schema and starts
    // the read; InputError naming what is wrong.
    SqliteSource(const std::string& File, const std::optional<std::string>& Table, const std::string& Field,
                 const std::optional<std::string>& Order);

    bool Next(Record& Out) override;
    std::string Describe() const override;

private:
    struct Column {
        std::string Name;
        int PrimaryKeyIndex; // 1-based place in the primary key; 0 when not part of it
        std::string Type;    // the declared type
    };

    [[noreturn]] void Fail(const std::string& What) const;
    std::unique_ptr<sqlite3_stmt, StatementFinalizer> Prepare(const std::string& Sql) const;
    std::string ChooseTable(const std::optional<std::string>& Table) const;
    std::vector<Column> Columns() const;
    // True when the table has an index made for its primary key, as a table
    // WITHOUT ROWID does, or one whose key is not the rowid.
    bool HasPrimaryKeyIndex() const;
    std::string RecordName() const;

    std::string FFile;
    std::string FTable;
    std::string FField;
    std::vector<std::string> FKeyNames; // the columns of the key, or the rowid's name
    std::unique_ptr<sqlite3, SqliteCloser> FDb;
    std::unique_ptr<sqlite3_stmt, StatementFinalizer> FRead; // finalized before the connection closes
    int FKeyCount = 0;
    bool FKeyIsRowid = false; // the key is the rowid itself, always a whole number
};
