// Writes a large table of control values straight through SQLite, for benchmarks.
#pragma once

#include "data/Table.h"

#include <sqlite3.h>

#include <functional>
#include <stdexcept>
#include <string>

// Creates Table with the demo's layout: an Item key, IntDateTime and Value.
inline void CreateControlTable(TTable& Table)
{
    Table.FieldDefs().Clear();
    Table.FieldDefs().Add("Item", ftInteger, 0, true);
    Table.FieldDefs().Add("IntDateTime", ftDateTime, 0, true);
    Table.FieldDefs().Add("Value", ftFloat, 0, false);
    Table.IndexDefs().Clear();
    Table.IndexDefs().Add("", "Item", ixPrimary | ixUnique);
    Table.IndexDefs().Add("ixDateTime", "IntDateTime;Item", 0);
    Table.CreateTable();
}

// Creates Table as CreateControlTable does, with rows 1..Count whose Value is ValueOf(item).
inline void WriteBigTable(TTable& Table, int Count, const std::function<double(int)>& ValueOf)
{
    CreateControlTable(Table);

    sqlite3* db = nullptr;
    if (sqlite3_open(Table.FileName().c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot open the benchmark table");
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    std::string name = Table.FileName();
    name = name.substr(name.rfind('/') + 1);
    name = name.substr(0, name.rfind('.'));
    char* sql = sqlite3_mprintf(
        "INSERT INTO \"%w\" (Item, IntDateTime, Value) VALUES (?1, ?3, ?2)", name.c_str());
    sqlite3_prepare_v2(db, sql, -1, &insert, nullptr);
    sqlite3_free(sql);
    const TDateTime start = EncodeDateTime(2026, 12, 18, 8, 0, 0, 0);
    for (int item = 1; item <= Count; ++item) {
        sqlite3_bind_int(insert, 1, item);
        sqlite3_bind_double(insert, 2, ValueOf(item));
        // One measurement a second from the morning of 2026-12-18 on: the dates change now and then.
        const std::string when = DateTimeToIso(start + item / 86400.0);
        sqlite3_bind_text(insert, 3, when.c_str(), static_cast<int>(when.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    int rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error("cannot write the benchmark table");
}
