// One open of a large table per process, so that each run's peak memory is
// its own: TTable's open beside a plain sqlite3_step reader of the same file.
//
//   table_open_probe write <dir> <records>   writes <dir>/Big.db
//   table_open_probe table <dir>             opens it as a TTable
//   table_open_probe plain <dir>             steps through its rows with SQLite alone
//
// The read modes print "<milliseconds of the read> <peak resident KiB>".
#include "data/Table.h"

#include "BigTable.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// The process's peak resident set (VmHWM), in KiB.
long peakKib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// Reads every row and column the table's open reads, keeping nothing.
double readPlain(const std::string& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path);
    sqlite3_stmt* rows = nullptr;
    sqlite3_prepare_v2(db, "SELECT rowid, Item, IntDateTime, Value FROM Big ORDER BY rowid", -1, &rows, nullptr);
    double sum = 0;
    std::size_t text = 0;
    while (sqlite3_step(rows) == SQLITE_ROW) {
        sum += static_cast<double>(sqlite3_column_int64(rows, 1)) + sqlite3_column_double(rows, 3);
        if (sqlite3_column_text(rows, 2))
            text += static_cast<std::size_t>(sqlite3_column_bytes(rows, 2));
    }
    sqlite3_finalize(rows);
    sqlite3_close(db);
    return sum + static_cast<double>(text);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: table_open_probe write <dir> <records> | table <dir> | plain <dir>\n");
        return 2;
    }
    const std::string mode = argv[1];
    const std::string dir = argv[2];
    TTable table(nullptr);
    table.SetTableName(dir + "/Big");
    if (mode == "write" && argc == 4) {
        WriteBigTable(table, std::atoi(argv[3]), [](int item) { return 132.0 + item % 16; });
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    int records = 0;
    if (mode == "table") {
        table.Open();
        records = table.RecordCount();
    } else if (mode == "plain") {
        records = readPlain(table.FileName()) > 0 ? 1 : 0;
    } else {
        return 2;
    }
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    std::printf("%.1f %ld\n", elapsed.count(), peakKib());
    return records > 0 ? 0 : 1;
}
