// The store's session on a PostgreSQL server. Writers are serialised by a
// transaction-level advisory lock, so that a run is judged against the
// history every other writer has committed; the audit trail's user is the
// session user and its reason a transaction-local setting.
#include "StoreSession_p.h"
#include "StoreSchema_p.h"

#include "core/NumberText.h"
#include "postgres/PgConnection.h"


namespace {

// The advisory lock every writer of a store takes ("WGQC").
constexpr const char* WriterLock = "SELECT pg_advisory_xact_lock(1464289603)";

PgParam ParamOf(const SqlValue& Value)
{
    if (const auto* number = std::get_if<std::int64_t>(&Value))
        return std::to_string(*number);
    if (const auto* real = std::get_if<double>(&Value))
        return NumberText(*real);
    if (const auto* text = std::get_if<std::string>(&Value))
        return *text;
    return std::nullopt;
}

class PgRowView : public SqlRow {
public:
    PgRowView(const PgResult& Result, int Row) : FResult(Result), FRow(Row) {}
    bool IsNull(int Column) const override { return FResult.IsNull(FRow, Column); }
    std::int64_t Int(int Column) const override { return FResult.Int(FRow, Column); }
    double Double(int Column) const override { return FResult.Double(FRow, Column); }
    std::string Text(int Column) const override { return std::string(FResult.Text(FRow, Column)); }
    std::string_view TextView(int Column) const override { return FResult.Text(FRow, Column); }

private:
    const PgResult& FResult;
    int FRow;
};

class PgBulkSink : public BulkSink {
public:
    explicit PgBulkSink(PgCopyIn Copy) : FCopy(std::move(Copy)) {}
    BulkSink& Int(std::int64_t Value) override
    {
        FCopy.Field(Value);
        return *this;
    }
    BulkSink& Real(double Value) override
    {
        FCopy.Field(Value);
        return *this;
    }
    BulkSink& Text(std::string_view Value) override
    {
        FCopy.Field(Value);
        return *this;
    }
    BulkSink& Null() override
    {
        FCopy.Null();
        return *this;
    }
    void EndRow() override { FCopy.EndRow(); }
    void Finish() override { FCopy.Finish(); }

private:
    PgCopyIn FCopy;
};

class PostgresSession : public StoreSession {
public:
    explicit PostgresSession(const std::string& ConnInfo) : FConnection(ConnInfo)
    {
        FConnection.SetSessionParameter("search_path", "westgard, westgard_audit");
        FConnection.Listen("westgard_store");
    }

    StoreEngine Engine() const override { return StoreEngine::Postgres; }
    std::string Describe() const override { return FConnection.Target(); }

    void BeginWrite(const std::string& Reason) override
    {
        FConnection.Begin();
        try {
            FConnection.Exec(WriterLock);
            SetReason(Reason);
        } catch (...) {
            FConnection.Rollback();
            throw;
        }
    }
    void SetReason(const std::string& Reason) override { FConnection.Exec("SELECT set_config('westgard.reason', $1, true)", {Reason}); }
    void Commit() override { FConnection.Commit(); }
    void Rollback() noexcept override { FConnection.Rollback(); }
    void BeginRead() override { FConnection.BeginSnapshot(); }

    std::int64_t Execute(std::string_view Sql, const SqlParams& Params) override
    {
        return FConnection.ExecPrepared(Sql, Converted(Params)).Affected();
    }
    void Query(std::string_view Sql, const SqlParams& Params, const std::function<void(const SqlRow&)>& OnRow) override
    {
        const PgResult result = FConnection.ExecPrepared(Sql, Converted(Params));
        for (int row = 0; row < result.Rows(); ++row)
            OnRow(PgRowView(result, row));
    }
    void Script(const std::string& Sql) override { FConnection.ExecScript(Sql); }
    std::unique_ptr<BulkSink> Bulk(const std::string& Table, const std::vector<std::string>& Columns) override
    {
        std::string sql = "COPY " + Table + " (";
        for (std::size_t i = 0; i < Columns.size(); ++i)
            sql += (i ? ", " : "") + Columns[i];
        return std::make_unique<PgBulkSink>(FConnection.CopyIn(sql + ") FROM STDIN"));
    }
    std::vector<std::int64_t> ReserveIds(const std::string& Table, std::size_t Count) override
    {
        std::vector<std::int64_t> ids;
        ids.reserve(Count);
        if (Count == 0)
            return ids;
        // One block of the sequence: every writer of the store holds the
        // writer lock, so no other session of ours draws from it meanwhile; a
        // row written with an id past the block by hand makes the bulk load
        // fail on the key, it is never overwritten.
        const std::string sequence = "westgard." + Table;
        const std::int64_t first = FConnection.Exec("SELECT nextval(pg_get_serial_sequence($1, 'id'))", {sequence}).Int(0, 0);
        if (Count > 1)
            FConnection.Exec("SELECT setval(pg_get_serial_sequence($1, 'id'), $2)", {sequence, std::to_string(first + static_cast<std::int64_t>(Count) - 1)});
        for (std::size_t i = 0; i < Count; ++i)
            ids.push_back(first + static_cast<std::int64_t>(i));
        return ids;
    }

    std::string NowSql() const override { return NowSqlOf(StoreEngine::Postgres); }
    std::string User() override
    {
        if (FUser.empty())
            FUser = std::string(FConnection.Exec("SELECT session_user").Text(0, 0));
        return FUser;
    }

    bool TakeChanges() override
    {
        bool changed = false;
        for (const PgNotification& notification : FConnection.TakeNotifications())
            changed = changed || !notification.Own;
        return changed;
    }
    int ChangeSocket() const override { return FConnection.Socket(); }

private:
    static std::vector<PgParam> Converted(const SqlParams& Params)
    {
        std::vector<PgParam> params;
        params.reserve(Params.size());
        for (const SqlValue& value : Params)
            params.push_back(ParamOf(value));
        return params;
    }

    PgConnection FConnection;
    std::string FUser;
};

} // namespace

std::unique_ptr<StoreSession> OpenPostgresSession(const std::string& ConnInfo) { return std::make_unique<PostgresSession>(ConnInfo); }
