// The fuzz target's check (fuzz/CsvReaderCheck.h) over its seed corpus and
// over variants of each seed with bytes that matter to CSV changed, so that
// the normal suite runs what the fuzzer runs.
#include "sources/fuzz/CsvReaderCheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

std::string ReadFile(const std::filesystem::path& Path)
{
    std::ifstream in(Path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace

TEST(CsvReaderReplayTest, TheCorpusAndItsVariantsReadAsTheModelReadsThem)
{
    static const char interesting[] = ",;\t\"\r\n.0123456789 e-+x";
    std::mt19937 random(20261218);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(WESTGARD_CSV_CORPUS)) {
        ++files;
        const std::string seed = ReadFile(entry.path());
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(CheckCsvReader(seed), "");
        for (int variant = 0; variant < 300; ++variant) {
            std::string text = seed;
            const int changes = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < changes; ++i) {
                const std::size_t at = text.empty() ? 0 : random() % text.size();
                const char byte = interesting[random() % (sizeof interesting - 1)];
                switch (random() % 3) {
                case 0:
                    if (!text.empty())
                        text[at] = byte;
                    break;
                case 1:
                    text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), byte);
                    break;
                default:
                    if (!text.empty())
                        text.erase(at, 1);
                }
            }
            const std::string problem = CheckCsvReader(text);
            EXPECT_EQ(problem, "") << "variant " << variant << ": " << ::testing::PrintToString(text);
            if (!problem.empty())
                break;
        }
    }
    EXPECT_GE(files, 5u);
}
