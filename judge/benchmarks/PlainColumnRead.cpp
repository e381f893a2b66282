// plain-column-read [--no-mutex] FILE TABLE FIELD ORDER: the least a reader
// of one column does, a bare sqlite3_step loop over the values in order, for
// comparison with westgard-judge. Prints the number of rows and the sum of
// the values. --no-mutex opens the connection as westgard-judge does, without
// the per-call locking of SQLite's default threading mode.
#include <sqlite3.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
    if (argc == 6 && std::string(argv[1]) == "--no-mutex") {
        flags |= SQLITE_OPEN_NOMUTEX;
        ++argv;
        --argc;
    }
    if (argc != 5) {
        std::fprintf(stderr, "usage: plain-column-read [--no-mutex] FILE TABLE FIELD ORDER\n");
        return 2;
    }
    sqlite3* db = nullptr;
    const std::string uri = std::string("file:") + argv[1] + "?mode=ro&immutable=1";
    if (sqlite3_open_v2(uri.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "plain-column-read: %s\n", sqlite3_errmsg(db));
        sqlite3_close(db);
        return 2;
    }
    const std::string sql = std::string("SELECT \"") + argv[3] + "\" FROM \"" + argv[2] + "\" ORDER BY \"" + argv[4] + "\"";
    sqlite3_stmt* read = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &read, nullptr);
    long long rows = 0;
    double sum = 0;
    if (rc == SQLITE_OK)
        while ((rc = sqlite3_step(read)) == SQLITE_ROW) {
            sum += sqlite3_column_double(read, 0);
            ++rows;
        }
    if (rc != SQLITE_DONE)
        std::fprintf(stderr, "plain-column-read: %s\n", sqlite3_errmsg(db));
    sqlite3_finalize(read);
    sqlite3_close(db);
    std::printf("%lld rows, sum %.17g\n", rows, sum);
    return rc == SQLITE_DONE ? 0 : 2;
}
