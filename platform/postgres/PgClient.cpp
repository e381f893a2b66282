#include "PgClient_p.h"

#include "core/DatabaseError.h"

#include <dlfcn.h>

#ifndef WESTGARD_LIBPQ
#define WESTGARD_LIBPQ "libpq.so.5"
#endif

PgClient PgClient::Load(const std::string& Library)
{
    const auto refused = [&](const char* Why) {
        std::string message = "the PostgreSQL client library " + Library + " cannot be loaded, and a server store needs it";
        if (Why)
            message += std::string(": ") + Why;
        return EDatabaseError(message, DatabaseErrorKind::Connection);
    };
    // RTLD_LOCAL: libpq's symbols serve only the pointers resolved here.
    void* handle = ::dlopen(Library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw refused(::dlerror());
    PgClient client;
#define WESTGARD_PG_CLIENT_RESOLVE(Name)                                                                                   \
    client.Name = reinterpret_cast<decltype(&::Name)>(::dlsym(handle, #Name));                                           \
    if (!client.Name) {                                                                                                    \
        ::dlclose(handle);                                                                                                 \
        throw refused("it has no " #Name);                                                                                 \
    }
    WESTGARD_PG_CLIENT_FUNCTIONS(WESTGARD_PG_CLIENT_RESOLVE)
#undef WESTGARD_PG_CLIENT_RESOLVE
    return client;
}

const PgClient& Pq()
{
    static const PgClient client = PgClient::Load(WESTGARD_LIBPQ);
    return client;
}
