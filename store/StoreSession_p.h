// Internal to the store: one engine-neutral SQL session, so that the store's
// logic is written once for SQLite and PostgreSQL.
//
// SQL is written with $1, $2, ... placeholders on both engines and in the
// subset both accept; the few engine words (the server's clock) come from
// the session. Values are always parameters.
#pragma once

#include "core/DatabaseError.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A value as a parameter: NULL, a whole number, a float or text.
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string>;
using SqlParams = std::vector<SqlValue>;

// One row of a query while it is being read.
class SqlRow {
public:
    virtual ~SqlRow() = default;
    virtual bool IsNull(int Column) const = 0;
    virtual std::int64_t Int(int Column) const = 0;
    virtual double Double(int Column) const = 0;
    virtual std::string Text(int Column) const = 0;
    // The text without a copy, valid until the next row.
    virtual std::string_view TextView(int Column) const = 0;
};

// Receives the rows of one table in bulk: multi-row prepared INSERTs in
// SQLite, COPY in PostgreSQL. A row is its fields in the order of the
// columns, then EndRow. Finish stores what is left; destroyed without
// Finish, it stores nothing that the transaction keeps (the caller rolls
// back). Text is copied before the call returns.
class BulkSink {
public:
    virtual ~BulkSink() = default;
    virtual BulkSink& Int(std::int64_t Value) = 0;
    virtual BulkSink& Real(double Value) = 0;
    virtual BulkSink& Text(std::string_view Value) = 0;
    virtual BulkSink& Null() = 0;
    virtual void EndRow() = 0;
    virtual void Finish() = 0;
};

enum class StoreEngine { Sqlite, Postgres };

class StoreSession {
public:
    virtual ~StoreSession() = default;
    virtual StoreEngine Engine() const = 0;
    // Where the store is, for messages: the file, or "database qc on host".
    virtual std::string Describe() const = 0;

    // A write transaction, serialised with every other writer of the store;
    // Reason is what the audit trail records for the changes in it.
    virtual void BeginWrite(const std::string& Reason) = 0;
    // Changes the reason recorded for the changes that follow, in this transaction.
    virtual void SetReason(const std::string& Reason) = 0;
    virtual void Commit() = 0;
    virtual void Rollback() noexcept = 0;
    // A read transaction: one consistent state for the queries inside it.
    virtual void BeginRead() = 0;

    // Runs a statement; returns the number of rows it changed.
    virtual std::int64_t Execute(std::string_view Sql, const SqlParams& Params = {}) = 0;
    // Runs a query; OnRow sees each row in turn.
    virtual void Query(std::string_view Sql, const SqlParams& Params, const std::function<void(const SqlRow&)>& OnRow) = 0;
    // Runs the program's own DDL (several statements, no values).
    virtual void Script(const std::string& Sql) = 0;
    virtual std::unique_ptr<BulkSink> Bulk(const std::string& Table, const std::vector<std::string>& Columns) = 0;
    // Count new ids of Table's id column, for rows the caller then stores with them.
    virtual std::vector<std::int64_t> ReserveIds(const std::string& Table, std::size_t Count) = 0;

    // The SQL for the server's current time as ISO text ("2026-12-18 22:41:07.123", UTC).
    virtual std::string NowSql() const = 0;
    // The user the audit trail records: the session user on a server, the
    // store's user in a file.
    virtual std::string User() = 0;

    // Whether another session changed the store since the last call.
    virtual bool TakeChanges() = 0;
    // The socket to watch for changes, -1 when there is none (poll TakeChanges).
    virtual int ChangeSocket() const = 0;

    // The first value of the first row, or Default when there is none.
    std::int64_t QueryInt(std::string_view Sql, const SqlParams& Params, std::int64_t Default = 0);
    std::string QueryText(std::string_view Sql, const SqlParams& Params, const std::string& Default = "");
};

std::unique_ptr<StoreSession> OpenSqliteSession(const std::string& Path, bool Create, const std::string& User);
std::unique_ptr<StoreSession> OpenPostgresSession(const std::string& ConnInfo);
