// Opening a million-record table, a hundred posts as the demo's fill makes them,
// and the cursor move plus field read that the rules repeat.
#include "data/Table.h"

#include "BigTable.h"
#include "TempDir.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <fstream>
#include <malloc.h>
#include <string>
#include <unistd.h>

namespace {

// Bytes the allocator has handed out and not had back.
double allocatedBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

void OpenMillionRecords(benchmark::State& state)
{
    TempDir dir;
    TTable table(nullptr);
    table.SetTableName(dir / "Big");
    WriteBigTable(table, 1000000, [](int item) { return 132.0 + item % 16; });
    double memory = 0;
    for (auto _ : state) {
        const double before = allocatedBytes();
        table.Open();
        memory = allocatedBytes() - before;
        state.PauseTiming();
        table.Close();
        state.ResumeTiming();
    }
    state.counters["MiB_held_open"] = memory / (1024.0 * 1024.0);
}

// The floor for opening: stepping through the same rows with SQLite alone, keeping nothing.
void ReadMillionRowsWithSqliteAlone(benchmark::State& state)
{
    TempDir dir;
    TTable table(nullptr);
    table.SetTableName(dir / "Big");
    WriteBigTable(table, 1000000, [](int item) { return 132.0 + item % 16; });
    sqlite3* db = nullptr;
    sqlite3_open_v2(table.FileName().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    for (auto _ : state) {
        sqlite3_stmt* rows = nullptr;
        sqlite3_prepare_v2(db, "SELECT rowid, Item, IntDateTime, Value FROM Big ORDER BY rowid", -1, &rows, nullptr);
        double sum = 0;
        while (sqlite3_step(rows) == SQLITE_ROW) {
            sum += static_cast<double>(sqlite3_column_int64(rows, 1)) + sqlite3_column_double(rows, 3);
            benchmark::DoNotOptimize(sqlite3_column_text(rows, 2));
        }
        benchmark::DoNotOptimize(sum);
        sqlite3_finalize(rows);
    }
    sqlite3_close(db);
}

// A hundred posts as the demo's fill makes them: each its own synced commit
// (range 0) or all in one transaction (range 1).
void HundredPosts(benchmark::State& state)
{
    const bool oneTransaction = state.range(0) != 0;
    TempDir dir;
    TTable table(nullptr);
    table.SetTableName(dir / "Fill");
    for (auto _ : state) {
        state.PauseTiming();
        CreateControlTable(table);
        table.Open();
        state.ResumeTiming();
        if (oneTransaction)
            table.StartTransaction();
        for (int item = 1; item <= 100; ++item) {
            table.Insert();
            table.FieldByName("Item").SetAsInteger(item);
            table.FieldByName("IntDateTime").SetAsDateTime(Now());
            table.FieldByName("Value").SetAsFloat(140);
            table.Post();
        }
        if (oneTransaction)
            table.Commit();
        state.PauseTiming();
        table.Close();
        state.ResumeTiming();
    }
}

void MoveBackReadAndReturn(benchmark::State& state)
{
    TempDir dir;
    TTable table(nullptr);
    table.SetTableName(dir / "Big");
    WriteBigTable(table, 1000, [](int item) { return 132.0 + item % 16; });
    table.Open();
    table.Last();
    for (auto _ : state) {
        const int moved = table.MoveBy(-5);
        benchmark::DoNotOptimize(table.FieldByName("Value").AsFloat());
        table.MoveBy(-moved);
    }
}

} // namespace

BENCHMARK(OpenMillionRecords)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(ReadMillionRowsWithSqliteAlone)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(HundredPosts)->ArgName("one_transaction")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(MoveBackReadAndReturn);
