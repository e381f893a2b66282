// One session with a PostgreSQL server through libpq, owned.
#pragma once

#include "PgResult.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct pg_conn;

// A value handed to the server as a parameter ($1, $2, ...): text, or NULL.
using PgParam = std::optional<std::string>;

// A NOTIFY the session received.
struct PgNotification {
    std::string Channel;
    std::string Payload;
    bool Own = false; // sent by this session itself
};

class PgCopyIn;

// Owns a PGconn. Every value reaches the server as a parameter of
// PQexecParams, never as text in the SQL. Failures throw EDatabaseError with
// the kind of the SQLSTATE.
//
// A lost connection is reported, never retried: the failing call throws a
// Connection error. Inside a transaction every later call throws too, until
// Rollback ends it (the server has dropped the transaction with the session).
// The first call after that reconnects and LISTENs again on every channel
// listened to before.
class PgConnection {
public:
    // Connects to the server ConnInfo names (a postgresql:// URI or a libpq
    // keyword string). A password in ConnInfo is refused: it comes only from
    // libpq's own means (~/.pgpass, PGPASSFILE, PGPASSWORD).
    explicit PgConnection(const std::string& ConnInfo);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Runs one statement with Params as $1, $2, ...
    PgResult Exec(std::string_view Sql, const std::vector<PgParam>& Params = {});
    // As Exec, for a statement run again and again: it is prepared once per
    // session under a name of its own, so that the server parses it once and
    // may keep its plan.
    PgResult ExecPrepared(std::string_view Sql, const std::vector<PgParam>& Params = {});
    // Runs several statements of the program's own SQL (no values in it).
    void ExecScript(const std::string& Sql);

    void Begin();
    // A read-only transaction on one snapshot of the database (REPEATABLE READ), in one round trip.
    void BeginSnapshot();
    // Throws when the server did not commit (also for a transaction it had
    // already aborted); a connection lost in the commit says it may not be stored.
    void Commit();
    // Ends the transaction; never throws.
    void Rollback() noexcept;
    bool InTransaction() const noexcept { return FInTransaction; }

    // Starts COPY ... FROM STDIN (text format); see PgCopyIn.
    PgCopyIn CopyIn(std::string_view CopySql);

    // LISTENs on Channel now and after every reconnect.
    void Listen(const std::string& Channel);
    // Sets the run-time parameter Name (set_config) now and after every reconnect.
    void SetSessionParameter(const std::string& Name, const std::string& Value);
    // The socket to watch for notifications; -1 while disconnected. It
    // changes when the session reconnects.
    int Socket() const noexcept;
    // Reads what the server sent and returns the notifications received so
    // far. A lost connection is reported by the next call, not here.
    std::vector<PgNotification> TakeNotifications();

    // "database qc on /run/postgresql", for messages (never a password).
    const std::string& Target() const noexcept { return FTarget; }
    pg_conn* Handle() const noexcept { return FConnection; }

private:
    friend class PgCopyIn;
    void Connect();
    void EnsureOpen();
    [[noreturn]] void Fail(pg_result* Result);
    PgResult Check(pg_result* Result);

    std::string FConnInfo;
    std::string FTarget;
    pg_conn* FConnection = nullptr;
    std::vector<std::string> FChannels;
    std::vector<std::pair<std::string, std::string>> FParameters;
    std::unordered_map<std::string, std::string> FPrepared; // SQL to statement name, in this session
    bool FInTransaction = false;
    bool FLost = false; // the session is gone; reconnect before the next call
};

// A COPY FROM STDIN in progress. Rows are buffered and sent in blocks; Finish
// ends the copy and reports the server's verdict. Destroyed without Finish,
// the copy is abandoned and the server stores none of its rows.
class PgCopyIn {
public:
    PgCopyIn(PgCopyIn&& Other) noexcept;
    PgCopyIn& operator=(PgCopyIn&&) = delete;
    ~PgCopyIn();

    // Adds one field to the current row; a null field is NULL.
    void Field(std::string_view Value);
    void Field(std::int64_t Value);
    void Field(double Value);
    void Null();
    void EndRow();
    // Sends the rest and ends the copy; returns the number of rows stored.
    std::int64_t Finish();

private:
    friend class PgConnection;
    explicit PgCopyIn(PgConnection& Connection) : FConnection(&Connection) {}
    void Separate();
    void Flush();

    PgConnection* FConnection;
    std::string FBuffer;
    bool FRowStarted = false;
    bool FDone = false;
};

// Whether Text names a PostgreSQL server (postgresql:// or postgres:// URI, or
// a libpq keyword string such as "host=/tmp dbname=qc") rather than a file path.
bool IsPostgresConnectionString(std::string_view Text);
