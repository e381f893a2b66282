// SQL run on a table file through a connection of its own, as another program would.
#pragma once

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <string>

// Runs SQL on the file at Path; fails the test when SQLite refuses it.
inline void runSql(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

// The rows a query gives, flattened: columns joined by '|', rows by ','; NULL as "NULL".
inline std::string queryRows(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    std::string rows;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                if (!rows.empty())
                    rows += ',';
                for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                    const auto* text = sqlite3_column_text(statement, i);
                    rows += i ? "|" : "";
                    rows += text ? reinterpret_cast<const char*>(text) : "NULL";
                }
            }
        } else {
            rows = std::string("error: ") + sqlite3_errmsg(db);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}
