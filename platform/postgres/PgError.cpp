#include "PgError.h"

#include "PgClient_p.h"

#include <cctype>

DatabaseErrorKind KindOfSqlState(std::string_view SqlState) noexcept
{
    if (SqlState.size() != 5)
        return DatabaseErrorKind::Other;
    const std::string_view group = SqlState.substr(0, 2);
    if (group == "08" || SqlState == "57P01" || SqlState == "57P02" || SqlState == "57P03")
        return DatabaseErrorKind::Connection;
    if (group == "23")
        return DatabaseErrorKind::Constraint;
    if (SqlState == "40001" || SqlState == "40P01" || SqlState == "55P03" || SqlState == "57014")
        return DatabaseErrorKind::Busy;
    if (SqlState == "42501")
        return DatabaseErrorKind::Denied;
    if (group == "28" || SqlState == "25006")
        return DatabaseErrorKind::Refused;
    if (SqlState == "3D000" || SqlState == "42P01" || SqlState == "42883")
        return DatabaseErrorKind::NotFound;
    if (SqlState == "XX001" || SqlState == "XX002")
        return DatabaseErrorKind::Corrupt;
    if (group == "53" || group == "58")
        return DatabaseErrorKind::IO;
    // The store's own refusals: WG001 a change the store forbids, WG002 a stale row version,
    // WG003 a change the user's role does not allow.
    if (SqlState == "WG001")
        return DatabaseErrorKind::Refused;
    if (SqlState == "WG003")
        return DatabaseErrorKind::Denied;
    if (SqlState == "WG002")
        return DatabaseErrorKind::Conflict;
    return DatabaseErrorKind::Other;
}

int PackedSqlState(std::string_view SqlState) noexcept
{
    int packed = 0;
    for (std::size_t i = 0; i < SqlState.size() && i < 5; ++i)
        packed |= ((SqlState[i] - '0') & 0x3F) << (6 * i);
    return packed;
}

EDatabaseError PgCommandError(pg_conn* Connection, pg_result* Result, const std::string& Target)
{
    const char* state = Result ? Pq().PQresultErrorField(Result, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = Result ? Pq().PQresultErrorField(Result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    std::string message = primary ? primary : (Connection ? Pq().PQerrorMessage(Connection) : "no connection");
    while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back())))
        message.pop_back();
    if (!state)
        return EDatabaseError("lost the connection to " + Target + ": " + message, DatabaseErrorKind::Connection);
    return EDatabaseError(message + " (" + Target + ")", KindOfSqlState(state), PackedSqlState(state));
}
