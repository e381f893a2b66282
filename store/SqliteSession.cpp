// The store's session on an SQLite file, through the one SQLite layer. The
// file keeps a write-ahead log, so that benches read while one writes;
// commits are synced. Writers take the write lock when they begin
// (BEGIN IMMEDIATE), so a run is judged against everything committed before.
#include "StoreSession_p.h"
#include "StoreSchema_p.h"
#include "AuditChain_p.h"

#include "files/FileIdentity.h"
#include "sqlite/BackgroundCheck.h"
#include "sqlite/Connection.h"
#include "sqlite/Schema.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>

namespace {

// SQL written for both engines uses $1, $2, ...; SQLite reads ?1, ?2, ... as the same numbered parameters.
std::string SqliteParameters(std::string_view Sql)
{
    std::string sql(Sql);
    bool quoted = false;
    for (char& c : sql) {
        if (c == '\'')
            quoted = !quoted;
        else if (c == '$' && !quoted)
            c = '?';
    }
    return sql;
}

class SqliteRowView : public SqlRow {
public:
    explicit SqliteRowView(const Sqlite::Statement& Statement) : FStatement(Statement) {}
    bool IsNull(int Column) const override { return FStatement.IsNull(Column); }
    std::int64_t Int(int Column) const override { return FStatement.Int64(Column); }
    double Double(int Column) const override { return FStatement.Double(Column); }
    std::string Text(int Column) const override { return FStatement.String(Column); }
    std::string_view TextView(int Column) const override { return FStatement.Text(Column); }

private:
    const Sqlite::Statement& FStatement;
};

void BindAll(Sqlite::Statement& Statement, std::span<const SqlValue> Params)
{
    for (std::size_t i = 0; i < Params.size(); ++i) {
        const int index = static_cast<int>(i + 1);
        const SqlValue& value = Params[i];
        if (const auto* number = std::get_if<std::int64_t>(&value))
            Statement.Bind(index, *number);
        else if (const auto* real = std::get_if<double>(&value))
            Statement.Bind(index, *real);
        else if (const auto* text = std::get_if<std::string>(&value))
            Statement.Bind(index, *text);
        else
            Statement.BindNull(index);
    }
}

// An INSERT of Rows rows of Columns into Table, each value a parameter.
std::string InsertSql(const std::string& Table, const std::vector<std::string>& Columns, std::size_t Rows)
{
    std::string sql = "INSERT INTO " + Table + " (";
    for (std::size_t i = 0; i < Columns.size(); ++i)
        sql += (i ? ", " : "") + Columns[i];
    sql += ") VALUES ";
    for (std::size_t row = 0; row < Rows; ++row) {
        sql += row ? ", (" : "(";
        for (std::size_t i = 0; i < Columns.size(); ++i)
            sql += i ? ", ?" : "?";
        sql += ')';
    }
    return sql;
}

// Rows go to SQLite in INSERTs of many rows each, one step per batch rather
// than one per row; a batch waits in memory until it is full or finished.
class SqliteBulkSink : public BulkSink {
public:
    // OnFailure runs when a statement fails, before its error goes on (it may throw one of its own).
    SqliteBulkSink(Sqlite::Connection& Db, std::string Table, std::vector<std::string> Columns, std::function<void()> OnFailure)
        : FDb(Db), FTable(std::move(Table)), FColumns(std::move(Columns)), FOnFailure(std::move(OnFailure)),
          FBatch(std::max<std::size_t>(1, ParametersPerStatement / std::max<std::size_t>(1, FColumns.size()))),
          FValues(FBatch * FColumns.size())
    {
    }
    BulkSink& Int(std::int64_t Value) override
    {
        Slot() = Value;
        return *this;
    }
    BulkSink& Real(double Value) override
    {
        Slot() = Value;
        return *this;
    }
    BulkSink& Text(std::string_view Value) override
    {
        SqlValue& slot = Slot();
        if (auto* text = std::get_if<std::string>(&slot))
            text->assign(Value);
        else
            slot.emplace<std::string>(Value);
        return *this;
    }
    BulkSink& Null() override
    {
        Slot() = std::monostate{};
        return *this;
    }
    void EndRow() override
    {
        if (FFields != (FRows + 1) * FColumns.size())
            throw std::logic_error("a bulk row of " + FTable + " has the wrong number of fields");
        if (++FRows == FBatch)
            Flush();
    }
    void Finish() override
    {
        if (FRows)
            Flush();
    }

private:
    // A few hundred values a statement: well below SQLite's limit of
    // parameters, and enough that stepping costs little per row.
    static constexpr std::size_t ParametersPerStatement = 512;

    SqlValue& Slot()
    {
        if (FFields == FValues.size())
            throw std::logic_error("a bulk row of " + FTable + " has too many fields");
        return FValues[FFields++];
    }
    std::string InsertOf(std::size_t Rows) const { return InsertSql(FTable, FColumns, Rows); }
    void Flush()
    {
        std::optional<Sqlite::Statement> tail;
        if (FRows < FBatch)
            tail.emplace(FDb.Prepare(InsertOf(FRows)));
        else if (!FFull)
            FFull.emplace(FDb.Prepare(InsertOf(FBatch)));
        Sqlite::Statement& statement = tail ? *tail : *FFull;
        BindAll(statement, std::span<const SqlValue>(FValues.data(), FFields));
        try {
            statement.Step();
        } catch (...) {
            statement.Reset();
            FOnFailure();
            throw;
        }
        statement.Reset();
        FRows = 0;
        FFields = 0;
    }

    Sqlite::Connection& FDb;
    std::string FTable;
    std::vector<std::string> FColumns;
    std::function<void()> FOnFailure;
    std::size_t FBatch;            // rows a full statement takes
    std::vector<SqlValue> FValues; // the fields of the batch, row after row
    std::size_t FRows = 0;         // whole rows in the batch
    std::size_t FFields = 0;       // fields in the batch
    std::optional<Sqlite::Statement> FFull;
};

class SqliteSession : public StoreSession {
public:
    SqliteSession(const std::string& Path, bool Create, std::string User)
        : FDb(Path, Create ? Sqlite::OpenMode::Create : Sqlite::OpenMode::ReadWrite), FUser(std::move(User))
    {
        // An import writes runs, results and the audit trail at once: a page
        // cache of 64 MiB keeps their indexes from being spilled and re-read,
        // and lets the checks below read each page once.
        FDb.Execute("PRAGMA cache_size=-65536");
        // Damage is refused before anything read is given out: a damaged page of a
        // table or an index, or an index that no longer matches its table,
        // would otherwise read as fewer rows. Each table with its indexes is
        // checked before the first statement that reads or writes it (its
        // triggers', views' and foreign keys' tables with it), so that a
        // command pays for the tables it uses and no others.
        // integrity_check rather than quick_check, which passes an index that
        // lost entries to a stray write.
        // A large table is checked on a second connection on a thread of its
        // own while this one reads it; what was read is given out only once
        // the check passed: a query or statement returns, and a write
        // commits, only when every check begun has passed (SettleChecks).
        // Inside a read, the second connection may see a commit made since
        // this one began: the store's writers check each table they change
        // before they commit, so a table changed in between was sound then.
        if (!Create)
            FUnchecked = TablesOfTheFile();
        FDb.Execute("PRAGMA foreign_keys=ON");
        // The audit trail's triggers chain each entry through this function,
        // which only the store's own connections have.
        // The check of each new entry asks whether it is the one just chained, rather than hashing it again.
        auto chained = std::make_shared<std::pair<std::string, std::string>>(); // the id and hash computed last
        FDb.DefineFunction(AuditChainFunction, 1 + static_cast<int>(AuditChainColumns.size()), [chained](const auto& Arguments) {
            std::string hash = AuditEntryHash(Arguments[0].value_or(std::string_view()), {Arguments.begin() + 1, Arguments.end()});
            *chained = {std::string(Arguments[1].value_or(std::string_view())), hash};
            return hash;
        });
        FDb.DefineFunction(AuditChainedFunction, 2, [chained](const auto& Arguments) {
            return std::string(Arguments[0] == std::optional<std::string_view>(chained->first) &&
                                       Arguments[1] == std::optional<std::string_view>(chained->second)
                                   ? "1"
                                   : "0");
        });
        // The log is chosen once, by whoever makes the file or finds a store
        // in another mode; a file that is no store is left as it is, to be refused.
        bool logged = false;
        {
            Sqlite::Statement mode = FDb.Prepare("PRAGMA journal_mode");
            logged = mode.Step() && mode.Text(0) == "wal";
        }
        if (!logged && (Create || HoldsStore()))
            FDb.Execute("PRAGMA journal_mode=WAL");
        FDataVersion = FDb.DataVersion();
    }

    StoreEngine Engine() const override { return StoreEngine::Sqlite; }
    std::string Describe() const override { return FDb.Path(); }

    void BeginWrite(const std::string& Reason) override
    {
        FDb.Execute("BEGIN IMMEDIATE");
        FWriting = true;
        try {
            // A write into a file deleted, moved or replaced since it was opened would be lost.
            if (const std::string lost = FOpened.Lost(); !lost.empty())
                throw EDatabaseError(lost + ": nothing more is written to it", DatabaseErrorKind::Refused);
            if (HasContext())
                Execute("INSERT OR REPLACE INTO session_context (id, user_name, reason, at) VALUES (1, $1, $2, " + NowSql() + ")",
                        {FUser, Reason});
            FReason = Reason;
        } catch (...) {
            Rollback();
            throw;
        }
    }
    void SetReason(const std::string& Reason) override
    {
        if (HasContext())
            Execute("UPDATE session_context SET reason = $1 WHERE id = 1", {Reason});
    }
    void Commit() override
    {
        try {
            SettleChecks();
        } catch (...) {
            Rollback();
            throw;
        }
        if (FWriting && HasContext())
            Execute("DELETE FROM session_context", {});
        FDb.Execute("COMMIT");
        FWriting = false;
        FDataVersion = FDb.DataVersion();
    }
    void Rollback() noexcept override
    {
        FWriting = false;
        try {
            if (FDb.InTransaction())
                FDb.Execute("ROLLBACK");
        } catch (...) {
        }
    }
    void BeginRead() override { FDb.Execute("BEGIN"); }

    std::int64_t Execute(std::string_view Sql, const SqlParams& Params) override
    {
        Sqlite::Statement& statement = Prepared(Sql);
        BindAll(statement, Params);
        try {
            while (statement.Step()) {
            }
        } catch (...) {
            statement.Reset();
            SettleChecks();
            throw;
        }
        statement.Reset();
        const std::int64_t changes = FDb.Changes();
        SettleChecks();
        return changes;
    }
    void Query(std::string_view Sql, const SqlParams& Params, const std::function<void(const SqlRow&)>& OnRow) override
    {
        Sqlite::Statement& statement = Prepared(Sql);
        BindAll(statement, Params);
        try {
            const SqliteRowView row(statement);
            while (statement.Step())
                OnRow(row);
        } catch (...) {
            statement.Reset();
            SettleChecks();
            throw;
        }
        statement.Reset();
        SettleChecks();
    }
    void Script(const std::string& Sql) override
    {
        CheckTables(std::vector<std::string>(FUnchecked.begin(), FUnchecked.end()));
        SettleChecks();
        FStatements.clear();
        FDb.Execute(Sql);
    }
    std::unique_ptr<BulkSink> Bulk(const std::string& Table, const std::vector<std::string>& Columns) override
    {
        if (!FUnchecked.empty()) {
            std::vector<std::string> tables;
            FDb.Prepare(InsertSql(Table, Columns, 1), tables);
            CheckTables(tables);
        }
        return std::make_unique<SqliteBulkSink>(FDb, Table, Columns, [this] { SettleChecks(); });
    }
    std::vector<std::int64_t> ReserveIds(const std::string& Table, std::size_t Count) override
    {
        // Inside the write transaction no one else adds rows.
        const std::int64_t last = QueryInt("SELECT max(id) FROM " + Table, {}, 0);
        std::vector<std::int64_t> ids(Count);
        for (std::size_t i = 0; i < Count; ++i)
            ids[i] = last + 1 + static_cast<std::int64_t>(i);
        return ids;
    }

    std::string NowSql() const override { return NowSqlOf(StoreEngine::Sqlite); }
    std::string User() override { return FUser; }

    bool TakeChanges() override
    {
        const std::int64_t version = FDb.DataVersion();
        const bool changed = version != FDataVersion;
        FDataVersion = version;
        return changed;
    }
    int ChangeSocket() const override { return -1; }

private:
    std::set<std::string> TablesOfTheFile()
    {
        std::set<std::string> tables;
        Sqlite::Statement list = FDb.Prepare("SELECT name FROM sqlite_schema WHERE type = 'table'");
        while (list.Step())
            tables.insert(list.String(0));
        return tables;
    }
    // Checks those of Tables not checked yet: a large one on a thread of its
    // own (see SettleChecks), the others here, once the large ones have begun.
    void CheckTables(const std::vector<std::string>& Tables)
    {
        std::vector<std::string> here;
        for (const std::string& table : Tables) {
            const auto unchecked = FUnchecked.find(table);
            if (unchecked == FUnchecked.end())
                continue;
            if (Large(table)) {
                try {
                    FChecking.push_back(std::make_unique<Sqlite::BackgroundCheck>(FDb.Path(), table));
                    FUnchecked.erase(unchecked);
                    continue;
                } catch (const EDatabaseError&) {
                    // A second connection cannot be had: the check is done here.
                }
            }
            here.push_back(table);
        }
        for (const std::string& table : here) {
            try {
                FDb.IntegrityCheck(table);
            } catch (const EDatabaseError& e) {
                throw Damaged(e);
            }
            FUnchecked.erase(table);
        }
    }
    // Waits for the checks begun on their threads. A damaged table is refused
    // as one checked here is, and stays unchecked, so that nothing prepared
    // to read it runs again without a check.
    void SettleChecks()
    {
        while (!FChecking.empty()) {
            const std::unique_ptr<Sqlite::BackgroundCheck> check = std::move(FChecking.back());
            FChecking.pop_back();
            try {
                check->Wait();
            } catch (const EDatabaseError& e) {
                FUnchecked.insert(check->Table());
                for (const auto& other : FChecking)
                    FUnchecked.insert(other->Table());
                FChecking.clear();
                FRetired.push_back(std::move(FStatements));
                FStatements.clear();
                throw Damaged(e);
            }
        }
    }
    // Named as a damage found on opening is: by the store's file.
    EDatabaseError Damaged(const EDatabaseError& Found) const
    {
        return EDatabaseError(FDb.Path() + ": " + Found.Message(), Found.Kind(), Found.ErrorCode());
    }
    // Whether Table is large enough that its check is worth a thread of its
    // own: the check costs about a microsecond a row, a thread and a
    // connection a fraction of a millisecond. Ids count a table's rows (the
    // store's tables are not thinned out); a table without them (WITHOUT
    // ROWID) counts as large in a large file. Only the speed depends on it.
    bool Large(const std::string& Table)
    {
        try {
            Sqlite::Statement last = FDb.Prepare("SELECT max(rowid) FROM " + Sqlite::QuoteName(Table));
            return last.Step() && !last.IsNull(0) && last.Int64(0) >= LargeTableRows;
        } catch (const EDatabaseError&) {
        }
        try {
            Sqlite::Statement pages = FDb.Prepare("PRAGMA page_count");
            return pages.Step() && pages.Int64(0) >= LargeFilePages;
        } catch (const EDatabaseError&) {
            return false;
        }
    }
    static constexpr std::int64_t LargeTableRows = 10000;
    static constexpr std::int64_t LargeFilePages = 2500;

    bool HoldsStore()
    {
        Sqlite::Statement info = FDb.Prepare("SELECT count(*) FROM sqlite_schema WHERE name = 'store_info'");
        return info.Step() && info.Int64(0) > 0;
    }
    bool HasContext()
    {
        if (!FHasContext)
            FHasContext = QueryInt("SELECT count(*) FROM sqlite_schema WHERE name = 'session_context'", {}) > 0;
        return FHasContext;
    }
    Sqlite::Statement& Prepared(std::string_view Sql)
    {
        const std::string key(Sql);
        auto found = FStatements.find(key);
        if (found == FStatements.end()) {
            const std::string sql = SqliteParameters(Sql);
            if (FUnchecked.empty()) {
                found = FStatements.emplace(key, FDb.Prepare(sql)).first;
            } else {
                std::vector<std::string> tables;
                Sqlite::Statement statement = FDb.Prepare(sql, tables);
                CheckTables(tables);
                found = FStatements.emplace(key, std::move(statement)).first;
            }
        }
        return found->second;
    }

    Sqlite::Connection FDb;
    FileIdentity FOpened{FDb.Path()}; // the file this session writes into
    std::string FUser;
    std::string FReason;
    std::map<std::string, Sqlite::Statement> FStatements; // prepared once, run many times
    // Those prepared before a damage was found: never run again, kept for a loop that may still step one.
    std::vector<std::map<std::string, Sqlite::Statement>> FRetired;
    std::int64_t FDataVersion = 0;
    bool FWriting = false;
    std::set<std::string> FUnchecked; // the file's tables not checked for damage yet
    std::vector<std::unique_ptr<Sqlite::BackgroundCheck>> FChecking; // checks running on their threads
    bool FHasContext = false;
};

} // namespace

std::unique_ptr<StoreSession> OpenSqliteSession(const std::string& Path, bool Create, const std::string& User)
{
    return std::make_unique<SqliteSession>(Path, Create, User);
}
