// westgard-plan as a process: its CSV, its reproducibility across threads,
// its refusals, and the OPSpecs chart it writes.
#include "FileText.h"
#include "ProgramRun.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

ProgramOutcome Plan(const std::vector<std::string>& Arguments)
{
    return RunProgram(WESTGARD_PLAN, Arguments);
}

std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> lines;
    std::istringstream in(Text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(PlanCommand, powerWritesOneRowPerSizeWithItsStandardError)
{
    const ProgramOutcome run = Plan({"power", "--rules", "1-3s", "--levels", "1", "--shift", "0:1:0.5", "--runs", "2000"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::vector<std::string> lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 4u) << run.Out;
    EXPECT_EQ(lines[0], "error,size,p_reject,se");
    EXPECT_EQ(lines[1].rfind("SE,0,", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("SE,0.5,", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("SE,1,", 0), 0u) << lines[3];

    const ProgramOutcome random = Plan({"power", "--rules", "1-3s,R-4s", "--warn", "1-2s", "--levels", "2", "--sd-factor", "1:3:1", "--runs", "500"});
    ASSERT_EQ(random.Status, 0) << random.Err;
    const std::vector<std::string> rows = Lines(random.Out);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].rfind("RE,1,", 0), 0u) << rows[1];
    EXPECT_EQ(rows[3].rfind("RE,3,", 0), 0u) << rows[3];
}

TEST(PlanCommand, oneSeedGivesTheSameOutputOnRepeatedRunsAndAnyNumberOfThreads)
{
    const std::vector<std::string> question{"power", "--rules", "1-3s,2-2s,R-4s,4-1s,10x", "--levels", "2", "--shift", "0:3:0.5",
                                            "--runs", "9000", "--seed", "12"};
    std::vector<std::string> withOne = question;
    withOne.insert(withOne.end(), {"--threads", "1"});
    const ProgramOutcome one = Plan(withOne);
    ASSERT_EQ(one.Status, 0) << one.Err;
    for (const char* threads : {"1", "3", "16"}) {
        std::vector<std::string> again = question;
        again.insert(again.end(), {"--threads", threads});
        EXPECT_EQ(Plan(again).Out, one.Out) << threads << " threads";
    }
    EXPECT_EQ(Plan(question).Out, one.Out) << "one thread per core";
    std::vector<std::string> otherSeed = question;
    otherSeed[otherSeed.size() - 1] = "13";
    EXPECT_NE(Plan(otherSeed).Out, one.Out);
}

TEST(PlanCommand, sigmaWritesEachLevelAndTheLowest)
{
    const ProgramOutcome run = Plan({"sigma", "--tea", "10", "--cv", "2,2.5", "--bias", "0,0.5", "--runs", "2000"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::vector<std::string> lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 4u) << run.Out;
    EXPECT_EQ(lines[0], "level,sigma,critical_shift,rules,n,runs_per_event,pfr,ped");
    // Level 1: (10 - 0) / 2 = 5; level 2: (10 - 0.5) / 2.5 = 3.8, the lowest.
    EXPECT_EQ(lines[1].rfind("1,5.00,3.35,1-3s/2-2s/R-4s,2,1,", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("2,3.80,2.15,1-3s/2-2s/R-4s/4-1s/8x,4,2,", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("all,3.80,2.15,1-3s/2-2s/R-4s/4-1s/8x,4,2,", 0), 0u) << lines[3];
}

TEST(PlanCommand, designMarksTheFirstCandidateThatMeetsTheLimits)
{
    const ProgramOutcome run = Plan({"design", "--tea", "10", "--cv", "2", "--levels", "2", "--candidates", "1-3.5s;1-3s/2-2s/R-4s", "--runs", "3000"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err, "sigma 5.00, critical shift 3.35 SD\n");
    const std::vector<std::string> lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 5u) << run.Out;
    EXPECT_EQ(lines[0], "rules,n,pfr,pfr_se,ped,ped_se,meets,chosen");
    // 1-3.5s at N = 2 detects 3.35 SD with 69 % only; the multirule at N = 2 with 95 %.
    EXPECT_EQ(lines[1].rfind("1-3.5s,2,", 0), 0u);
    EXPECT_TRUE(lines[1].ends_with(",no,no")) << lines[1];
    EXPECT_TRUE(lines[3].rfind("1-3s/2-2s/R-4s,2,", 0) == 0 && lines[3].ends_with(",yes,yes")) << lines[3];
}

TEST(PlanCommand, refusesBadInputWithOneLineAndStatus2)
{
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"power", "--rules", "1-3s,5x", "--levels", "2"}, "--rules: unknown rule '5x'"},
        {{"power", "--levels", "2"}, "power needs --rules, the rules that reject"},
        {{"power", "--rules", "1-3s", "--levels", "2", "--shift", "0:1"}, "--shift: \"0:1\" is not FROM:TO:STEP"},
        {{"power", "--rules", "1-3s", "--levels", "2", "--sd-factor", "0.5:2:0.5"}, "--sd-factor: an SD factor is at least 1"},
        {{"power", "--rules", "1-2.5s", "--levels", "1", "--definitions", "component"},
         "the component's definitions have no rule 1-2.5s (only 1-2s, 1-3s, 2-2s, R-4s, 4-1s and 10x)"},
        {{"sigma", "--tea", "0", "--cv", "2"}, "TEa must be above 0 %, not 0"},
        {{"sigma", "--tea", "10", "--cv", "0"}, "CV must be above 0 %, not 0"},
        {{"sigma", "--tea", "10", "--cv", "2", "--bias", "10"}, "|bias| 10 % must be below TEa 10 %"},
        {{"sigma", "--tea", "10", "--cv", "6"}, "sigma 1.6666666666666667 is below 2"},
        {{"sigma", "--tea", "10", "--cv", "2,3,4"}, "--cv: give one value, or one per level (2)"},
        {{"sigma", "--tea", "10", "--cv", "2", "--levels", "4"}, "--levels: 4 is not from 2 to 3"},
        {{"opspecs", "--levels", "2", "--tea", "10", "-o", "chart.jpg"}, "-o 'chart.jpg': name a .pdf, .png or .svg file, not '.jpg'"},
        {{"opspecs", "--levels", "2", "--tea", "10", "--cv", "2", "-o", "chart.pdf"}, "the operating point needs both --cv and --bias"},
        {{"guess"}, "unknown subcommand 'guess'"},
        {{"sigma", "qc.db", "--analyte", "Glucose"}, "no QC store at qc.db"},
        {{"design", "--tea", "10", "--cv", "2", "--definitions", "component"}, "the component's definitions have no rule 1-3.5s"},
    };
    for (const auto& c : cases) {
        const ProgramOutcome run = Plan(c.arguments);
        EXPECT_EQ(run.Status, 2) << c.message;
        EXPECT_NE(run.Err.find(c.message), std::string::npos) << run.Err;
        EXPECT_EQ(Lines(run.Err).size(), 1u) << run.Err;
        EXPECT_EQ(run.Out, "") << c.message;
    }
}

TEST(PlanCommand, opspecsDrawsTheCandidatesWithTheirNamesAndAxisTitles)
{
    TempDir dir;
    const std::string pdf = dir / "opspecs.pdf";
    const ProgramOutcome run = Plan({"opspecs", "--levels", "2", "--tea", "10", "--cv", "1.5", "--bias", "1",
                                     "--candidates", "1-3s;1-3s/2-2s/R-4s/4-1s", "--runs", "1500", "-o", pdf});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(Lines(run.Out).size(), 5u) << run.Out; // a header and each candidate at N = 2 and 4
    const std::string text = dir / "opspecs.txt";
    ASSERT_EQ(RunProgram("/usr/bin/pdftotext", {pdf, text}).Status, 0);
    std::string words = ReadFileText(text);
    for (const char* expected : {"1-3s N=2", "1-3s N=4", "1-3s/2-2s/R-4s/4-1s N=2", "1-3s/2-2s/R-4s/4-1s N=4",
                                 "Allowable imprecision, CV (%)", "Allowable inaccuracy, bias (%)", "TEa 10 %", "Operating point"})
        EXPECT_NE(words.find(expected), std::string::npos) << expected << " in:\n" << words;
}

TEST(PlanCommand, opspecsWritesPngAndSvgAndNothingUnderABadExtension)
{
    TempDir dir;
    for (const char* name : {"chart.png", "chart.svg"}) {
        const ProgramOutcome run = Plan({"opspecs", "--levels", "3", "--tea", "8", "--candidates", "1-3s", "--runs", "500", "-o", dir / name});
        ASSERT_EQ(run.Status, 0) << run.Err;
        EXPECT_GT(std::filesystem::file_size(dir / name), 1000u) << name;
    }
    EXPECT_NE(ReadFileText(dir / "chart.svg").find("1-3s N=3"), std::string::npos);
    const ProgramOutcome bad = Plan({"opspecs", "--levels", "2", "--tea", "10", "--runs", "500", "-o", dir / "chart.PDFX"});
    EXPECT_EQ(bad.Status, 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "chart.PDFX"));
}

// The fields of a CSV line.
std::vector<std::string> Fields(const std::string& Line)
{
    std::vector<std::string> fields;
    std::istringstream in(Line);
    for (std::string field; std::getline(in, field, ',');)
        fields.push_back(field);
    return fields;
}

// The exact figures below are those of a single rule with limit k at N
// results, 1 - (Phi((k - shift) / factor) - Phi((-k - shift) / factor))^N,
// worked out beside the test.
TEST(PlanCommand, powerTakesTheResultsPerLevelAndTheComponentsDefinitionsFromItsOptions)
{
    const struct {
        const char* Name;
        std::vector<std::string> Arguments;
        std::vector<double> Exact; // at each size asked
    } cases[] = {
        // 1-3s, two results of one level: 0.0053923 in control, 0.29214 at a shift of 2 SD.
        {"two results per level", {"--rules", "1-3s", "--levels", "1", "--per-level", "2", "--shift", "0:2:2"}, {0.0053923, 0.29214}},
        {"the component's 1-3s", {"--rules", "1-3s", "--levels", "1", "--per-level", "2", "--shift", "0:2:2", "--definitions", "component"},
         {0.0053923, 0.29214}},
        // 1-3s, one result with its SD doubled: 0.13361.
        {"an SD factor", {"--rules", "1-3s", "--levels", "1", "--sd-factor", "2:2:1"}, {0.13361}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> arguments{"power"};
        arguments.insert(arguments.end(), c.Arguments.begin(), c.Arguments.end());
        arguments.insert(arguments.end(), {"--runs", "40000"});
        const ProgramOutcome run = Plan(arguments);
        ASSERT_EQ(run.Status, 0) << run.Err;
        const std::vector<std::string> lines = Lines(run.Out);
        ASSERT_EQ(lines.size(), c.Exact.size() + 1) << run.Out;
        for (std::size_t i = 0; i < c.Exact.size(); ++i) {
            const std::vector<std::string> row = Fields(lines[i + 1]);
            ASSERT_EQ(row.size(), 4u) << lines[i + 1];
            EXPECT_NEAR(std::stod(row[2]), c.Exact[i], 4 * std::stod(row[3]) + 1e-4) << lines[i + 1];
        }
    }
}

// Each OPSpecs line falls by DeltaSE + 1.65 per % of CV, DeltaSE being the
// shift its Ped reaches 0.90 at: for 1-3s at N = 1, 1 - Phi(3 - d) = 0.90
// gives d = 4.2816; at N = 2, Phi(3 - d)^2 = 0.10 gives d = 3.4783.
TEST(PlanCommand, opspecsWritesEachLinesShiftDetectedAndItsSlope)
{
    TempDir dir;
    const ProgramOutcome run =
        Plan({"opspecs", "--levels", "1", "--tea", "10", "--candidates", "1-3s", "--runs", "20000", "-o", dir / "opspecs.svg"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::vector<std::string> lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 3u) << run.Out;
    EXPECT_EQ(lines[0], "candidate,shift_detected,slope");
    const struct {
        const char* Name;
        double Shift;
    } expected[] = {{"1-3s N=1", 4.2816}, {"1-3s N=2", 3.4783}};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const std::vector<std::string> row = Fields(lines[i + 1]);
        ASSERT_EQ(row.size(), 3u) << lines[i + 1];
        EXPECT_EQ(row[0], expected[i].Name);
        EXPECT_NEAR(std::stod(row[1]), expected[i].Shift, 0.06) << lines[i + 1];
        EXPECT_NEAR(std::stod(row[2]), std::stod(row[1]) + 1.65, 0.011) << lines[i + 1];
    }
}

} // namespace
