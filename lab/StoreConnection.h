// The store behind an address: an SQLite file or a PostgreSQL server.
#pragma once

#include "LabStore.h"

#include <memory>
#include <string>

// How OpenLabStore treats a store that does not exist yet.
enum class IfMissing { Create, Refuse };

// Opens the store Address names (a file is made on first use unless
// Missing says Refuse), as the login that runs the program; the store knows
// that user's role. Throws the store's EDatabaseError when it cannot be opened.
std::unique_ptr<LabStore> OpenLabStore(const std::string& Address, IfMissing Missing = IfMissing::Create);
