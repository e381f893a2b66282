// libFuzzer entry for the CSV reader (make fuzz-csv): any disagreement with
// the model of CsvReaderCheck, or a crash, stops the run with the input.
#include "CsvReaderCheck.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string problem = CheckCsvReader(std::string_view(reinterpret_cast<const char*>(Data), Size));
    if (!problem.empty()) {
        std::fprintf(stderr, "CSV reader: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
