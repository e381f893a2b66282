// write-control-table FILE.db COUNT: a table laid out like the demo's with
// COUNT records of values 132 to 147 in whole steps, for the timed runs.
#include "BigTable.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: write-control-table FILE.db COUNT\n");
        return 2;
    }
    try {
        std::string name = argv[1];
        if (name.size() > 3 && name.ends_with(".db"))
            name.resize(name.size() - 3);
        TTable table(nullptr);
        table.SetTableName(name);
        const int count = std::atoi(argv[2]);
        // As the demo draws them: the mean 140 less 4 SD, plus a whole number from 0 to 8 SD - 1.
        std::mt19937 random(2026);
        std::uniform_int_distribution<int> step(0, 15);
        WriteBigTable(table, count, [&](int) { return 132.0 + step(random); });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "write-control-table: %s\n", error.what());
        return 1;
    }
    return 0;
}
