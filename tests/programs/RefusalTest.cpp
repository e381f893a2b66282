// Every program refuses a command line it cannot use, and the programs that
// read QC files an input they cannot use, alike: exit status 2 and one line
// on standard error that names the program and what is wrong.
#include "ProgramFixture.h"

#include "FileText.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Refusal {
    std::string Program;
    std::vector<std::string> Arguments;
    std::string Names; // a text the line must hold
};

// The one line of a refusal: "westgard-NAME: ..." naming Names, and nothing else.
void ExpectOneLineRefusal(const Refusal& Case)
{
    const std::string name = Case.Program.substr(Case.Program.rfind('/') + 1);
    SCOPED_TRACE(name + " " + Case.Arguments.front());
    const ProgramOutcome run = RunProgram(Case.Program, Case.Arguments, Headless());
    EXPECT_EQ(run.Status, 2) << run.Err;
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
    EXPECT_TRUE(run.Err.ends_with("\n")) << run.Err;
    EXPECT_TRUE(run.Err.starts_with(name + ": ")) << run.Err;
    EXPECT_NE(run.Err.find(Case.Names), std::string::npos) << run.Err;
}

TEST(RefusalTest, everyProgramRefusesAnUnknownOptionInOneLineWithStatus2)
{
    const std::vector<Refusal> cases{
        {WESTGARD_JUDGE, {"--bogus", "x.csv"}, "unknown option --bogus"},
        {WESTGARD_REVIEW, {"--bogus", "x.csv"}, "unknown option --bogus"},
        {WESTGARD_STORE, {"runs", "x.db", "--bogus"}, "unknown option --bogus"},
        {WESTGARD_LAB, {"--bogus"}, "unknown option --bogus"},
        {WESTGARD_PLAN, {"power", "--bogus"}, "unknown option --bogus"},
        {WESTGARD_CONNECT, {"--bogus"}, "unknown option --bogus"},
    };
    for (const Refusal& c : cases)
        ExpectOneLineRefusal(c);
}

TEST(RefusalTest, theReadersOfQcFilesRefuseAnInputTheyCannotUseInOneLineNamingItWithStatus2)
{
    TempDir dir;
    const std::string store = dir / "qc.db";
    ASSERT_EQ(RunProgram(WESTGARD_STORE, {"init", store}).Status, 0);
    const std::string text = dir / "text.csv", binary = dir / "binary.dat", missing = dir / "missing.csv";
    WriteFileText(text, "Run,Level,Value\nr1,1,abc\n");
    WriteFileText(binary, std::string("Value\n1\0\x01\x02", 10));
    const std::string png = dir / "chart.png";
    // Each program as it reads a file: the judge and the review's export with fixed targets, the store's import.
    const auto judge = [](const std::string& File) { return std::vector<std::string>{"--mean", "100", "--sd", "3", "--field", "Value", File}; };
    const auto review = [&](const std::string& File) {
        return std::vector<std::string>{"--export-chart", png, "--mean", "100", "--sd", "3", "--field", "Value", File};
    };
    const auto import = [&](const std::string& File) {
        return std::vector<std::string>{"import", store, "--analyte", "Glucose", "--lot", "L1", "--run", "Run", "--level", "Level", File};
    };
    std::vector<Refusal> cases;
    // The judge and the import open their input the one way, and say the same of it.
    const std::string folder = dir.Path().string();
    for (const auto& [file, what] : {std::pair{missing, ": no such file"}, std::pair{folder, ": is a directory"},
                                     std::pair{binary, ": not a database, and not a CSV file either"}}) {
        cases.push_back({WESTGARD_JUDGE, judge(file), file + what});
        cases.push_back({WESTGARD_REVIEW, review(file), file});
        cases.push_back({WESTGARD_STORE, import(file), file + what});
    }
    cases.push_back({WESTGARD_STORE, import(store), store + ": is an SQLite database; import reads CSV files"});
    // The review draws a text value as a gap; the judge and the import cannot judge it.
    cases.push_back({WESTGARD_JUDGE, judge(text), text + ", line 2"});
    cases.push_back({WESTGARD_STORE, import(text), text + ", line 2"});
    for (const Refusal& c : cases)
        ExpectOneLineRefusal(c);
}

} // namespace
