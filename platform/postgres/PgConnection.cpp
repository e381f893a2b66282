#include "PgConnection.h"

#include "PgError.h"

#include "core/ConnectionText.h"
#include "core/NumberText.h"

#include "PgClient_p.h"

#include <cctype>
#include <charconv>
#include <memory>

namespace {

struct OptionsFree {
    void operator()(PQconninfoOption* Options) const noexcept { Pq().PQconninfoFree(Options); }
};

struct NotifyFree {
    void operator()(PGnotify* Notify) const noexcept { Pq().PQfreemem(Notify); }
};

constexpr const char* PasswordRefused = "a password is never taken from the connection string: use ~/.pgpass, PGPASSFILE or PGPASSWORD";

// libpq's message on a connection string it cannot read, without the pieces
// of the string it quotes: they may be a password that it could not tell apart.
std::string WithoutQuotedText(const std::string& Message)
{
    std::string shown;
    bool quoted = false;
    for (std::size_t i = 0; i < Message.size(); ++i) {
        if (Message[i] != '"') {
            if (!quoted)
                shown += Message[i];
            continue;
        }
        // A quoted single character ("=", "]") says what is missing and is kept.
        if (!quoted && i + 2 < Message.size() && Message[i + 2] == '"') {
            shown += Message.substr(i, 3);
            i += 2;
            continue;
        }
        if (quoted)
            shown += "(not shown)";
        quoted = !quoted;
    }
    return shown;
}

// The target of ConnInfo for messages, and a refusal of a password in it.
std::string CheckedTarget(const std::string& ConnInfo)
{
    // Also a password that libpq could not read out of a malformed string.
    if (HoldsPassword(ConnInfo))
        throw EDatabaseError(PasswordRefused, DatabaseErrorKind::Refused);
    char* error = nullptr;
    std::unique_ptr<PQconninfoOption, OptionsFree> options(Pq().PQconninfoParse(ConnInfo.c_str(), &error));
    if (!options) {
        std::string message = error ? error : "out of memory";
        Pq().PQfreemem(error);
        while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back())))
            message.pop_back();
        throw EDatabaseError("not a PostgreSQL connection string: " + WithoutQuotedText(message), DatabaseErrorKind::Refused);
    }
    std::string database, host;
    for (const PQconninfoOption* option = options.get(); option->keyword; ++option) {
        if (!option->val || !*option->val)
            continue;
        const std::string_view keyword = option->keyword;
        if (keyword == "password")
            throw EDatabaseError(PasswordRefused, DatabaseErrorKind::Refused);
        if (keyword == "dbname")
            database = option->val;
        else if (keyword == "host")
            host = option->val;
    }
    std::string target = "database " + (database.empty() ? std::string("(default)") : database);
    if (!host.empty())
        target += " on " + host;
    return target;
}

std::string Trimmed(const char* Text)
{
    std::string text = Text ? Text : "";
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

} // namespace

PgConnection::PgConnection(const std::string& ConnInfo) : FConnInfo(ConnInfo), FTarget(CheckedTarget(ConnInfo)) { Connect(); }

PgConnection::~PgConnection() { Pq().PQfinish(FConnection); }

void PgConnection::Connect()
{
    // The caller's string is expanded as dbname; what follows it overrides
    // it, what precedes it is a default.
    const char* keywords[] = {"fallback_application_name", "dbname", "client_encoding", nullptr};
    const char* values[] = {"westgard", FConnInfo.c_str(), "UTF8", nullptr};
    Pq().PQfinish(FConnection);
    FConnection = Pq().PQconnectdbParams(keywords, values, 1);
    if (!FConnection)
        throw EDatabaseError("cannot connect to " + FTarget + ": out of memory", DatabaseErrorKind::Connection);
    if (Pq().PQstatus(FConnection) != CONNECTION_OK) {
        const std::string message = Trimmed(Pq().PQerrorMessage(FConnection));
        Pq().PQfinish(FConnection);
        FConnection = nullptr;
        FLost = true;
        throw EDatabaseError("cannot connect to " + FTarget + ": " + message, DatabaseErrorKind::Connection);
    }
    FLost = false;
    FPrepared.clear();
    for (const auto& [name, value] : FParameters) {
        const char* setting[] = {name.c_str(), value.c_str()};
        Check(Pq().PQexecParams(FConnection, "SELECT set_config($1, $2, false)", 2, nullptr, setting, nullptr, nullptr, 0));
    }
    for (const std::string& channel : FChannels)
        Check(Pq().PQexec(FConnection, ("LISTEN " + channel).c_str()));
}

void PgConnection::EnsureOpen()
{
    if (FLost && FInTransaction)
        throw EDatabaseError("the connection to " + FTarget + " was lost in the middle of a transaction: nothing of it was stored", DatabaseErrorKind::Connection);
    if (FLost || !FConnection || Pq().PQstatus(FConnection) != CONNECTION_OK)
        Connect();
}

void PgConnection::Fail(pg_result* Result)
{
    EDatabaseError error = PgCommandError(FConnection, Result, FTarget);
    Pq().PQclear(Result);
    if (Pq().PQstatus(FConnection) == CONNECTION_OK)
        throw error;
    FLost = true;
    std::string message = "lost the connection to " + FTarget + ": " + Trimmed(Pq().PQerrorMessage(FConnection));
    if (FInTransaction)
        message += "; nothing of the transaction was stored";
    throw EDatabaseError(message, DatabaseErrorKind::Connection, error.ErrorCode());
}

PgResult PgConnection::Check(pg_result* Result)
{
    const ExecStatusType status = Result ? Pq().PQresultStatus(Result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_COPY_IN)
        Fail(Result);
    return PgResult(Result);
}

PgResult PgConnection::Exec(std::string_view Sql, const std::vector<PgParam>& Params)
{
    EnsureOpen();
    std::vector<const char*> values;
    values.reserve(Params.size());
    for (const PgParam& param : Params)
        values.push_back(param ? param->c_str() : nullptr);
    const std::string sql(Sql);
    return Check(Pq().PQexecParams(FConnection, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
}

PgResult PgConnection::ExecPrepared(std::string_view Sql, const std::vector<PgParam>& Params)
{
    EnsureOpen();
    const std::string sql(Sql);
    auto found = FPrepared.find(sql);
    if (found == FPrepared.end()) {
        const std::string name = "westgard_" + std::to_string(FPrepared.size() + 1);
        Check(Pq().PQprepare(FConnection, name.c_str(), sql.c_str(), static_cast<int>(Params.size()), nullptr));
        found = FPrepared.emplace(sql, name).first;
    }
    std::vector<const char*> values;
    values.reserve(Params.size());
    for (const PgParam& param : Params)
        values.push_back(param ? param->c_str() : nullptr);
    return Check(Pq().PQexecPrepared(FConnection, found->second.c_str(), static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0));
}

void PgConnection::ExecScript(const std::string& Sql)
{
    EnsureOpen();
    Check(Pq().PQexec(FConnection, Sql.c_str()));
}

void PgConnection::Begin()
{
    EnsureOpen();
    Check(Pq().PQexec(FConnection, "BEGIN"));
    FInTransaction = true;
}

void PgConnection::BeginSnapshot()
{
    EnsureOpen();
    Check(Pq().PQexec(FConnection, "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
    FInTransaction = true;
}

void PgConnection::Commit()
{
    EnsureOpen();
    pg_result* result = Pq().PQexec(FConnection, "COMMIT");
    if (!result || Pq().PQresultStatus(result) != PGRES_COMMAND_OK) {
        if (Pq().PQstatus(FConnection) != CONNECTION_OK) {
            const std::string message = Trimmed(Pq().PQerrorMessage(FConnection));
            Pq().PQclear(result);
            FLost = true;
            FInTransaction = false;
            throw EDatabaseError("the connection to " + FTarget + " was lost while committing; the change may or may not be stored: " + message,
                                 DatabaseErrorKind::InDoubt);
        }
        FInTransaction = false;
        Fail(result);
    }
    const std::string status = Pq().PQcmdStatus(result);
    Pq().PQclear(result);
    FInTransaction = false;
    if (status != "COMMIT")
        throw EDatabaseError("the server rolled the transaction back (" + FTarget + ")", DatabaseErrorKind::Other);
}

void PgConnection::Rollback() noexcept
{
    if (FInTransaction && !FLost && FConnection && Pq().PQstatus(FConnection) == CONNECTION_OK)
        Pq().PQclear(Pq().PQexec(FConnection, "ROLLBACK"));
    FInTransaction = false;
}

void PgConnection::Listen(const std::string& Channel)
{
    for (const char c : Channel)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            throw EDatabaseError("not a channel name: '" + Channel + "'", DatabaseErrorKind::Refused);
    EnsureOpen();
    Check(Pq().PQexec(FConnection, ("LISTEN " + Channel).c_str()));
    FChannels.push_back(Channel);
}

void PgConnection::SetSessionParameter(const std::string& Name, const std::string& Value)
{
    Exec("SELECT set_config($1, $2, false)", {Name, Value});
    FParameters.emplace_back(Name, Value);
}

int PgConnection::Socket() const noexcept { return FConnection && !FLost ? Pq().PQsocket(FConnection) : -1; }

std::vector<PgNotification> PgConnection::TakeNotifications()
{
    std::vector<PgNotification> received;
    if (!FConnection || FLost)
        return received;
    if (!Pq().PQconsumeInput(FConnection) || Pq().PQstatus(FConnection) != CONNECTION_OK)
        FLost = true;
    const int own = Pq().PQbackendPID(FConnection);
    while (std::unique_ptr<PGnotify, NotifyFree> notify{Pq().PQnotifies(FConnection)})
        received.push_back({notify->relname, notify->extra ? notify->extra : "", notify->be_pid == own});
    return received;
}

PgCopyIn PgConnection::CopyIn(std::string_view CopySql)
{
    EnsureOpen();
    const std::string sql(CopySql);
    pg_result* result = Pq().PQexec(FConnection, sql.c_str());
    if (!result || Pq().PQresultStatus(result) != PGRES_COPY_IN)
        Fail(result);
    Pq().PQclear(result);
    return PgCopyIn(*this);
}

PgCopyIn::PgCopyIn(PgCopyIn&& Other) noexcept
    : FConnection(Other.FConnection), FBuffer(std::move(Other.FBuffer)), FRowStarted(Other.FRowStarted), FDone(Other.FDone)
{
    Other.FDone = true;
}

PgCopyIn::~PgCopyIn()
{
    if (FDone)
        return;
    pg_conn* connection = FConnection->FConnection;
    if (Pq().PQputCopyEnd(connection, "abandoned by the client") == 1)
        while (pg_result* result = Pq().PQgetResult(connection))
            Pq().PQclear(result);
}

void PgCopyIn::Separate()
{
    if (FRowStarted)
        FBuffer += '\t';
    FRowStarted = true;
}

void PgCopyIn::Field(std::string_view Value)
{
    Separate();
    for (const char c : Value) {
        switch (c) {
        case '\\': FBuffer += "\\\\"; break;
        case '\t': FBuffer += "\\t"; break;
        case '\n': FBuffer += "\\n"; break;
        case '\r': FBuffer += "\\r"; break;
        default: FBuffer += c;
        }
    }
}

void PgCopyIn::Field(std::int64_t Value)
{
    Separate();
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, Value).ptr;
    FBuffer.append(text, end);
}

void PgCopyIn::Field(double Value)
{
    Separate();
    AppendNumber(FBuffer, Value);
}

void PgCopyIn::Null()
{
    Separate();
    FBuffer += "\\N";
}

void PgCopyIn::EndRow()
{
    FBuffer += '\n';
    FRowStarted = false;
    if (FBuffer.size() >= 1 << 16)
        Flush();
}

void PgCopyIn::Flush()
{
    if (FBuffer.empty())
        return;
    pg_conn* connection = FConnection->FConnection;
    if (Pq().PQputCopyData(connection, FBuffer.data(), static_cast<int>(FBuffer.size())) != 1) {
        FDone = true;
        FConnection->Fail(Pq().PQgetResult(connection));
    }
    FBuffer.clear();
}

std::int64_t PgCopyIn::Finish()
{
    Flush();
    pg_conn* connection = FConnection->FConnection;
    FDone = true;
    if (Pq().PQputCopyEnd(connection, nullptr) != 1)
        FConnection->Fail(nullptr);
    PgResult result = FConnection->Check(Pq().PQgetResult(connection));
    while (pg_result* rest = Pq().PQgetResult(connection))
        Pq().PQclear(rest);
    return result.Affected();
}

bool IsPostgresConnectionString(std::string_view Text)
{
    if (Text.starts_with("postgresql://") || Text.starts_with("postgres://"))
        return true;
    // A keyword string starts with a keyword and "=": "host=...", "dbname = qc".
    std::size_t at = 0;
    while (at < Text.size() && std::isspace(static_cast<unsigned char>(Text[at])))
        ++at;
    const std::size_t start = at;
    while (at < Text.size() && (std::islower(static_cast<unsigned char>(Text[at])) || Text[at] == '_'))
        ++at;
    if (at == start)
        return false;
    while (at < Text.size() && std::isspace(static_cast<unsigned char>(Text[at])))
        ++at;
    return at < Text.size() && Text[at] == '=';
}
