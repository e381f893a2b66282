// QC database files for the review tests, written straight through SQLite.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

// Runs Sql on the database at Path, creating the file when missing; throws std::runtime_error on failure.
void RunSql(const std::string& Path, const std::string& Sql);

// Writes a QC table Table (Item key, IntDateTime, Value float) with one record per value;
// an empty optional is a null Value. The file is in rollback-journal mode unless Wal.
void WriteQcTable(const std::string& Path, const std::vector<std::optional<double>>& Values,
                  const std::string& Table = "Result", bool Wal = false);

// Every file under Directory with its bytes, as one comparable text.
std::string Snapshot(const std::filesystem::path& Directory);

// Holds a lock on a database through a second connection for its lifetime,
// so that other connections cannot read it: an exclusive transaction, and
// for a file in WAL mode exclusive locking as well.
class LockHolder {
public:
    explicit LockHolder(const std::string& Path);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    sqlite3* FDb = nullptr;
};
