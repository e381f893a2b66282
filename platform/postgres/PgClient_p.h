// libpq, loaded when the first server is asked for: a program that opens only
// SQLite files never maps the client and the libraries it pulls in (TLS,
// Kerberos, LDAP). Private to this folder.
#pragma once

#include "core/SharedLibrary.h"

#include <libpq-fe.h>

#include <memory>
#include <string>

// The libpq functions this layer calls, each resolved once from the client library.
#define WESTGARD_PG_CLIENT_FUNCTIONS(X)                                                                                    \
    X(PQbackendPID) X(PQclear) X(PQcmdStatus) X(PQcmdTuples) X(PQconnectdbParams) X(PQconninfoFree) X(PQconninfoParse)   \
    X(PQconsumeInput) X(PQerrorMessage) X(PQexec) X(PQexecParams) X(PQexecPrepared) X(PQfinish) X(PQfname) X(PQfreemem) \
    X(PQgetResult) X(PQgetisnull) X(PQgetlength) X(PQgetvalue) X(PQnfields) X(PQnotifies) X(PQntuples) X(PQprepare)     \
    X(PQputCopyData) X(PQputCopyEnd) X(PQresultErrorField) X(PQresultStatus) X(PQsocket) X(PQstatus)

// The client library's functions, by their libpq names, and the library
// that holds them.
struct PgClient {
#define WESTGARD_PG_CLIENT_MEMBER(Name) decltype(&::Name) Name = nullptr;
    WESTGARD_PG_CLIENT_FUNCTIONS(WESTGARD_PG_CLIENT_MEMBER)
#undef WESTGARD_PG_CLIENT_MEMBER

    // Loads Library (a file name the dynamic loader finds, or a path) and
    // finds every function. Throws EDatabaseError (Connection) with one line
    // naming the library when it is missing or lacks a function.
    explicit PgClient(const std::string& Library);

private:
    std::unique_ptr<SharedLibrary> FLibrary;
};

// The client of this build (WESTGARD_LIBPQ, libpq.so.5), loaded on the first
// call; a failed load throws, and the next call tries again.
const PgClient& Pq();
