#include "PgClient_p.h"

#include "core/DatabaseError.h"

#include <type_traits>

#ifndef WESTGARD_LIBPQ
#define WESTGARD_LIBPQ "libpq.so.5"
#endif

PgClient::PgClient(const std::string& Library)
{
    try {
        FLibrary = std::make_unique<SharedLibrary>(Library, "the PostgreSQL client library");
#define WESTGARD_PG_CLIENT_FIND(Name) Name = FLibrary->Find<std::remove_pointer_t<decltype(Name)>>(#Name);
        WESTGARD_PG_CLIENT_FUNCTIONS(WESTGARD_PG_CLIENT_FIND)
#undef WESTGARD_PG_CLIENT_FIND
    } catch (const Exception& e) {
        throw EDatabaseError(e.Message() + "; a server store needs it", DatabaseErrorKind::Connection);
    }
}

const PgClient& Pq()
{
    static const PgClient client(WESTGARD_LIBPQ);
    return client;
}
