// The store behind an address: an SQLite file or a PostgreSQL server.
#pragma once

#include "LabStore.h"

#include <functional>
#include <future>
#include <memory>
#include <string>

// How OpenLabStore treats a store that does not exist yet.
enum class IfMissing { Create, Refuse };

// Opens the store Address names (a file is made on first use unless
// Missing says Refuse), as the login that runs the program; the store knows
// that user's role. Throws the store's EDatabaseError when it cannot be opened.
std::unique_ptr<LabStore> OpenLabStore(const std::string& Address, IfMissing Missing = IfMissing::Create);

// The store a program is started on, opened on a thread of its own from the
// start while Qt starts and the window is built (its damage check and first
// reads take as long as those do); the window's first opening of it takes that
// store, or the failure to open it.
class StoreOpenedAhead {
public:
    // What is read on that thread once the store is open (LabStore::ReadAhead).
    using ReadingAhead = std::function<void(LabStore& Store)>;

    // Starts opening Address as OpenLabStore does, then Reading it; nothing when Address is empty.
    StoreOpenedAhead(const std::string& Address, IfMissing Missing, ReadingAhead Reading = {});

    // The store at Address: the one opened ahead the first time that one is
    // asked for, else opened now. Throws the store's EDatabaseError as OpenLabStore does.
    std::unique_ptr<LabStore> Open(const std::string& Address);

private:
    std::string FAddress;
    IfMissing FMissing;
    std::future<std::unique_ptr<LabStore>> FOpening;
};
