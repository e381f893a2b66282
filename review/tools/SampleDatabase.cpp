// Writes QC databases for the review's screenshot and timing scripts:
//
//   review_sample_database demo DIR        DIR/Result.db with the demo's 100 values (mean 140, SD 2)
//   review_sample_database big DIR COUNT   DIR/Result.db with COUNT values drawn as the demo draws them,
//                                          every 997th 12 higher
//
// Exit status 0 when written, 2 on wrong use or failure.
#include "BigTable.h"
#include "uCreateDB.h"

#include "core/System.h"
#include "data/Table.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    const std::string mode = argc > 2 ? argv[1] : "";
    if ((mode != "demo" || argc != 3) && (mode != "big" || argc != 4)) {
        std::fprintf(stderr, "usage: %s demo DIR | big DIR COUNT\n", argv[0]);
        return 2;
    }
    try {
        TTable table(nullptr);
        table.SetTableName(std::string(argv[2]) + "/Result");
        if (mode == "demo") {
            // The demo's own routines, from the seed a fresh demo starts with.
            RandSeed = 0;
            CreateResultTable(table);
            table.Open();
            FillResultTable(table, 140, 2);
            table.Close();
        } else {
            // The demo's draws continued over the whole series, and now and then one far out.
            RandSeed = 0;
            WriteBigTable(table, std::atoi(argv[3]), [](int item) {
                const double value = static_cast<double>(RandomValue(140, 2));
                return item % 997 == 0 ? value + 12 : value;
            });
        }
        std::printf("%s\n", table.FileName().c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
}
