#include "sqlite/BackgroundCheck.h"

#include <sqlite3.h>

namespace Sqlite {

BackgroundCheck::BackgroundCheck(const std::string& Path, std::string Table)
    : FTable(std::move(Table)), FDb(Path, OpenMode::ReadOnlyLive)
{
    // The check looks up every index entry of every row: a cache that holds
    // the table and its indexes reads each page once.
    FDb.Execute("PRAGMA cache_size=-65536");
    FThread = std::thread([this] {
        try {
            FDb.IntegrityCheck(FTable);
        } catch (...) {
            FFailure = std::current_exception();
        }
    });
}

BackgroundCheck::~BackgroundCheck()
{
    if (FThread.joinable()) {
        sqlite3_interrupt(FDb.Handle());
        FThread.join();
    }
}

void BackgroundCheck::Wait()
{
    if (FThread.joinable())
        FThread.join();
    if (FFailure)
        std::rethrow_exception(FFailure);
}

} // namespace Sqlite
