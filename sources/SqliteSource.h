// The records of one table of an SQLite database, read as one snapshot.
#pragma once

#include "ValueSource.h"

#include "sqlite/Connection.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Reads Field of every record of Table, ordered by Order, by the primary key,
// or by rowid. The whole read sees one state of the file (a file that another
// program changes meanwhile is refused, never read half old and half new);
// nothing is written to it, and what the read makes beside it is removed.
class SqliteSource : public ValueSource {
public:
    // Opens File, checks Table, Field and Order against the schema and starts
    // the read; EInputError naming what is wrong. With Verify, the table's
    // structure is checked first (quick_check) and damage is refused.
    // Run and Level, when given, are read as text into each record's RunText
    // and LevelText; with TimeFromKey the key is read as text into TimeText too.
    SqliteSource(const std::string& File, const std::optional<std::string>& Table, const std::string& Field,
                 const std::optional<std::string>& Order, bool Verify = false, const std::optional<std::string>& Run = std::nullopt,
                 const std::optional<std::string>& Level = std::nullopt, bool TimeFromKey = false);

    bool Next(Record& Out) override;
    std::string Describe() const override;

private:
    [[noreturn]] void Fail(const std::string& What, const EDatabaseError& Error) const;
    std::string ChooseTable(const std::optional<std::string>& Table);
    std::string RecordName() const;

    std::string FFile;
    std::string FTable;
    std::string FField;
    std::vector<std::string> FKeyNames; // the columns of the key, or the rowid's name
    std::unique_ptr<Sqlite::Connection> FDb;
    std::optional<Sqlite::Statement> FRead; // finalized before the connection closes
    int FKeyCount = 0;
    int FRunColumn = -1, FLevelColumn = -1; // their places in the read, -1 when not read
    bool FTimeFromKey = false; // each record's TimeText is its key, as text
    bool FKeyIsRowid = false; // the key is the rowid itself, always a whole number
    std::optional<long long> FLastRowid; // the rowid of the record read last
};
