// SQLite's integrity_check of one table and its indexes on a read-only
// connection of its own and a thread of its own, so that the caller reads
// the file meanwhile (the write-ahead log lets both read).
#pragma once

#include "sqlite/Connection.h"

#include <exception>
#include <string>
#include <thread>

namespace Sqlite {

class BackgroundCheck {
public:
    // Opens the file read-only here and starts the check of Table.
    BackgroundCheck(const std::string& Path, std::string Table);
    // Stops an unfinished check and waits for its thread.
    ~BackgroundCheck();
    BackgroundCheck(const BackgroundCheck&) = delete;
    BackgroundCheck& operator=(const BackgroundCheck&) = delete;

    const std::string& Table() const noexcept { return FTable; }
    // Waits for the check; throws what Connection::IntegrityCheck throws.
    void Wait();

private:
    std::string FTable;
    Connection FDb;
    std::exception_ptr FFailure;
    std::thread FThread;
};

} // namespace Sqlite
