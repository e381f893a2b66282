// Internal to the store: its tables, in forward-only migrations that both
// engines take, and the check of a store's version when it is opened.
#pragma once

#include "StoreSession_p.h"

// The schema version this program writes and reads.
inline constexpr int StoreSchemaVersion = 14;

// What opening found.
enum class StoreState { Empty, Current, Older };

// Looks at what Session holds: nothing yet (Empty), a store of this
// version, or an older one. Throws EDatabaseError (Refused) for something
// that is not a store and for a store newer than this program.
StoreState InspectStore(StoreSession& Session);

// Brings the store to version UpTo (this program's unless a test asks for
// an older one) in one transaction, creating it when it is empty; on
// PostgreSQL also the roles and their grants. From version 7 on, making or
// upgrading a store on PostgreSQL needs a superuser (it makes the audit
// trail's own role); anyone else is refused and nothing changes.
void MigrateStore(StoreSession& Session, int UpTo = StoreSchemaVersion);

// The SQL that stands for the server's clock in DDL defaults, per engine.
std::string NowSqlOf(StoreEngine Engine);

// Makes the login that made a file store its admin: the store's user when
// New, else the owner of the file (a store from before roles were kept).
void SeedStoreAdmin(StoreSession& Session, bool New);
