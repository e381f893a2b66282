// The real westgard-review program exporting a chart with no display at all:
// started with an environment that names no display and no Qt platform, it
// writes a PNG of the asked size and ends with status 0, or ends with status
// 2 and one clear line on bad input, leaving the input as it was. Without
// --export-chart it has no window to show there, and says so.
#include "QcFiles.h"

#include "FileText.h"
#include "ProgramRun.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct ProgramRun {
    int Status = -1;
    std::string Out;
    std::string Errors;
};

// Runs the program with Arguments in a bare environment: a home and
// configuration of its own, no DISPLAY, WAYLAND_DISPLAY, XDG_RUNTIME_DIR or QT_QPA_PLATFORM.
ProgramRun RunProgram(const TempDir& Dir, const std::vector<std::string>& Arguments,
                      const std::vector<std::string>& Environment = {}, const char* Program = WESTGARD_REVIEW,
                      std::optional<std::string> Input = std::nullopt)
{
    ProgramRunOptions options;
    options.Input = std::move(Input);
    options.OwnEnvironment = true;
    options.Environment = {"HOME=" + Dir.Path().string(), "XDG_CONFIG_HOME=" + (Dir / "config"), "PATH=/usr/bin:/bin"};
    options.Environment.insert(options.Environment.end(), Environment.begin(), Environment.end());
    const ProgramOutcome outcome = ::RunProgram(Program, Arguments, options);
    return {outcome.Status, outcome.Out, outcome.Err};
}

// Width and height from a PNG file's header; {0, 0} when it is none.
std::pair<int, int> PngSize(const std::string& Path)
{
    const std::string bytes = ReadFileText(Path);
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    auto big = [&](std::size_t At) {
        return (static_cast<unsigned char>(bytes[At]) << 24) | (static_cast<unsigned char>(bytes[At + 1]) << 16)
               | (static_cast<unsigned char>(bytes[At + 2]) << 8) | static_cast<unsigned char>(bytes[At + 3]);
    };
    return {big(16), big(20)};
}

std::vector<std::optional<double>> Values(int Count)
{
    std::vector<std::optional<double>> values;
    for (int i = 0; i < Count; ++i)
        values.push_back(140 + (i % 5) - 2 + (i == 30 ? 9 : 0));
    return values;
}

TEST(HeadlessExportTest, writesAPngOfTheAskedSizeWithoutADisplay)
{
    TempDir dir;
    const std::string input = dir / "qc.db";
    WriteQcTable(input, Values(100));
    const std::string before = ReadFileText(input);
    struct Case {
        std::vector<std::string> Options;
        int Width, Height;
    };
    for (const Case& c : {Case{{"--size", "800x400", "--mean", "140", "--sd", "2"}, 800, 400},
                          Case{{"--baseline", "20"}, 1200, 600}}) {
        SCOPED_TRACE(c.Options.front());
        const std::string png = dir / "chart.png";
        fs::remove(png);
        std::vector<std::string> arguments{"--export-chart", png};
        arguments.insert(arguments.end(), c.Options.begin(), c.Options.end());
        arguments.push_back(input);
        const ProgramRun run = RunProgram(dir, arguments);
        EXPECT_EQ(run.Status, 0) << run.Errors;
        EXPECT_EQ(run.Errors, "");
        EXPECT_NE(run.Out.find("Records: 100 |"), std::string::npos) << run.Out;
        EXPECT_EQ(PngSize(png), std::make_pair(c.Width, c.Height));
    }
    EXPECT_EQ(ReadFileText(input), before);
    EXPECT_FALSE(fs::exists(dir / "config")) << "an export stores no settings";
}

// The export reads what westgard-judge reads: the same values as an SQLite table, as CSV in each
// dialect and on standard input, give the same judgement and the same verdicts.
TEST(HeadlessExportTest, aCsvFileInAnyDialectAndStandardInputAreJudgedAsTheDatabaseIs)
{
    TempDir dir;
    const std::vector<std::optional<double>> values = Values(60);
    WriteQcTable(dir / "qc.db", values);
    std::string comma = "Item,Value\n", semicolon = "Item;Value\n", tab = "Item\tValue\n";
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string number = std::to_string(static_cast<int>(*values[i])) + ".5";
        comma += std::to_string(i + 1) + "," + number + "\n";
        semicolon += std::to_string(i + 1) + ";" + number.substr(0, number.size() - 2) + ",5\r\n";
        tab += std::to_string(i + 1) + "\t" + number + "\n";
    }
    RunSql(dir / "qc.db", "UPDATE Result SET Value = Value + 0.5");
    for (const auto& [name, text] : {std::pair("comma.csv", comma), std::pair("semicolon.csv", semicolon), std::pair("tab.tsv", tab)})
        std::ofstream(dir / name, std::ios::binary) << text;

    const auto judged = [&](const std::string& File, std::optional<std::string> Input = std::nullopt) {
        const ProgramRun run = RunProgram(dir, {"--export-chart", dir / "chart.svg", "--baseline", "20", "--export-csv",
                                                dir / "results.csv", File}, {}, WESTGARD_REVIEW, std::move(Input));
        EXPECT_EQ(run.Status, 0) << File << ": " << run.Errors;
        const std::string svg = ReadFileText(dir / "chart.svg");
        EXPECT_EQ(svg.find("table Result") != std::string::npos, File == dir / "qc.db") << File;
        // The summary without its first lines, which name what was written for which table.
        return run.Out.substr(run.Out.find("Mean ")) + ReadFileText(dir / "results.csv");
    };
    const std::string expected = judged(dir / "qc.db");
    EXPECT_NE(expected.find("Rejects: 1"), std::string::npos) << expected;
    for (const char* name : {"comma.csv", "semicolon.csv", "tab.tsv"})
        EXPECT_EQ(judged(dir / name), expected) << name;
    EXPECT_EQ(judged("-", semicolon), expected) << "standard input";
}

// With --level every level is drawn, judged by the published defaults for the number of levels
// found; each level's line names it and counts its own records and verdicts only.
// A chart alone of a CSV file reads the two columns it draws as they stream by; standard input is
// read whole, as a dataset. Both draw the same chart and print the same summary, also where the
// stream cannot tell and the file is read again whole.
TEST(HeadlessExportTest, aCsvChartReadAsItStreamsIsTheChartOfTheWholeFile)
{
    TempDir dir;
    const auto rows = [](const std::function<std::string(int)>& Row, int Count = 40) {
        std::string text;
        for (int i = 0; i < Count; ++i)
            text += Row(i);
        return text;
    };
    const auto day = [](int I) { return "2025-01-" + std::string(I + 1 < 10 ? "0" : "") + std::to_string(I + 1); };
    const auto value = [](int I) { return std::to_string(140 + (I % 5) - 2 + (I == 30 ? 9 : 0)); };
    const struct {
        const char* Name;
        std::string Text;
    } cases[] = {
        {"isoDates", "Date,Value\n" + rows([&](int I) { return day(I % 31) + (I < 31 ? "" : " 12:00") + "," + value(I) + "\n"; })},
        {"dayFirstAndDecimalCommas", "Run;Datum;Value\n" + rows([&](int I) {
             return std::to_string(I) + ";" + day(I % 28).substr(8, 2) + "." + (I < 28 ? "02" : "03") + ".2025;" + value(I) + ",5\n";
         })},
        {"noDates", "Item,value\n" + rows([&](int I) { return std::to_string(I + 1) + "," + value(I) + "\n"; })},
        {"emptyValues", "Date,Value\n" + rows([&](int I) { return day(I % 28) + "," + (I % 7 == 3 ? "" : value(I)) + "\n"; }, 28)},
        {"textInValue", "Date,Value,Other\n" + rows([&](int I) { return day(I % 28) + "," + (I == 5 ? "n/a" : value(I)) + "," + value(I) + "\n"; }, 28)},
        {"datesOutOfOrder", "Date,Value\n" + rows([&](int I) { return day((I * 7) % 28) + "," + value(I) + "\n"; }, 28)},
        {"firstDatesEndInText", "A,B,Value\n" + rows([&](int I) { return (I == 27 ? std::string("late") : day(I)) + "," + day(I) + "," + value(I) + "\n"; }, 28)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::ofstream(dir / "qc.csv", std::ios::binary) << c.Text;
        const std::vector<std::string> options{"--mean", "140", "--sd", "2"};
        const auto exported = [&](const std::string& Svg, const std::string& Input, std::optional<std::string> Text) {
            std::vector<std::string> arguments{"--export-chart", dir / Svg};
            arguments.insert(arguments.end(), options.begin(), options.end());
            arguments.push_back(Input);
            const ProgramRun run = RunProgram(dir, arguments, {}, WESTGARD_REVIEW, std::move(Text));
            EXPECT_EQ(run.Status, 0) << run.Errors;
            return run.Out.substr(run.Out.find('\n') + 1);
        };
        const std::string streamed = exported("file.svg", dir / "qc.csv", std::nullopt);
        const std::string whole = exported("input.svg", "-", c.Text);
        EXPECT_EQ(streamed, whole);
        std::string file = ReadFileText(dir / "file.svg");
        for (std::size_t at = file.find("qc.csv, field"); at != std::string::npos; at = file.find("qc.csv, field"))
            file.replace(at, 6, "-");
        EXPECT_EQ(file, ReadFileText(dir / "input.svg"));
    }
}

TEST(HeadlessExportTest, everyLevelIsDrawnWithItsOwnCountsAndTheDefaultsOfTheLevelCount)
{
    TempDir dir;
    const std::string input = dir / "qc.db";
    WriteQcTable(input, Values(60)); // record 31 lies 4.5 SD high
    struct Case {
        const char* Name;
        const char* Level; // SQL for each record's level
        const char* Rules;
        std::vector<std::string> Lines; // in the title block
    };
    for (const Case& c : {Case{"three", "1 + (Item - 1) % 3", "reject 1-3s,R-4s,2of3-2s,3-1s,6x; warn 1-2s",
                               {"Level 1: 20 records in 20 runs; Mean 140, SD 2 (fixed); rejects 1, warnings 0",
                                "Level 2: 20 records in 20 runs; Mean 140, SD 2 (fixed); rejects 0, warnings 0",
                                "Level 3: 20 records in 20 runs; Mean 140, SD 2 (fixed); rejects 0, warnings 0",
                                "Runs: 60 | Rejected runs: 1 | Warned runs: 0"}},
                          Case{"two", "CASE WHEN Item > 30 THEN 'high' ELSE 'low' END", "reject 1-3s,2-2s,R-4s,4-1s,10x; warn 1-2s",
                               {"Level low: 30 records in 30 runs; Mean 140, SD 2 (fixed); rejects 0, warnings 0",
                                "Level high: 30 records in 30 runs; Mean 140, SD 2 (fixed); rejects 1, warnings 0"}},
                          Case{"one", "'A'", "reject 1-3s,2-2s,R-4s,4-1s,10x; warn 1-2s",
                               {"Level A: 60 records in 60 runs; Mean 140, SD 2 (fixed); rejects 1, warnings 0"}}}) {
        SCOPED_TRACE(c.Name);
        RunSql(input, std::string("ALTER TABLE Result ADD COLUMN Level TEXT; UPDATE Result SET Level = ") + c.Level);
        const std::string svg = dir / "chart.svg";
        const ProgramRun run = RunProgram(dir, {"--export-chart", svg, "--mean", "140", "--sd", "2", "--run", "Item",
                                                "--level", "Level", input});
        ASSERT_EQ(run.Status, 0) << run.Errors;
        EXPECT_NE(run.Out.find(c.Rules), std::string::npos) << run.Out;
        EXPECT_NE(run.Out.find("the chart shows each level"), std::string::npos) << run.Out;
        const std::string text = ReadFileText(svg);
        for (const std::string& line : c.Lines)
            EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text.substr(0, 1200);
        RunSql(input, "ALTER TABLE Result DROP COLUMN Level");
    }
    const ProgramRun component = RunProgram(dir, {"--export-chart", dir / "chart.png", "--mean", "140", "--sd", "2", "--definitions",
                                                  "component", "--level", "Item", input});
    EXPECT_EQ(component.Status, 2);
    EXPECT_NE(component.Errors.find("--level: the component definitions judge one series"), std::string::npos) << component.Errors;
}

// --targets reads the file westgard-judge reads, with its meaning: each level's target by its
// name (or its number: "2.0" is level 2), one target for a series without levels, and a level
// without a target refused.
TEST(HeadlessExportTest, aTargetsFileGivesEachLevelItsTargetAsForTheJudge)
{
    TempDir dir;
    const std::string input = dir / "qc.db";
    WriteQcTable(input, Values(60));
    RunSql(input, "ALTER TABLE Result ADD COLUMN Level TEXT; UPDATE Result SET Level = 1 + Item % 2;"
                  "UPDATE Result SET Value = Value + 160 WHERE Level = '2'");
    const auto targets = [&](const std::string& Text) {
        std::ofstream(dir / "targets.csv") << Text;
        return dir / "targets.csv";
    };
    const std::string svg = dir / "chart.svg";
    const ProgramRun run = RunProgram(dir, {"--export-chart", svg, "--targets", targets("level;mean;sd\n2.0;300;2\n1;140;2,5\n"),
                                            "--level", "Level", input});
    ASSERT_EQ(run.Status, 0) << run.Errors;
    const std::string text = ReadFileText(svg);
    for (const std::string& line : {"Level 1: 30 records; Mean 140, SD 2.5 (from " + dir / "targets.csv" + ")",
                                    "Level 2: 30 records; Mean 300, SD 2 (from " + dir / "targets.csv" + ")"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_NE(run.Out.find("Levels: 1 at 140 +- 2.5, 2 at 300 +- 2;"), std::string::npos) << run.Out;

    struct Bad {
        const char* Targets;
        bool Levels;
        const char* Message;
    };
    for (const Bad& c : {Bad{"level,mean,sd\n1,140,2\n", true, "Level 2 has no target in"},
                         Bad{"level,mean,sd\n1,140,2\n2,300,2\n", false, "has 2 levels; name the level field of the data with --level"},
                         Bad{"level,mean,sd\n1,140,0\n", true, "the SD of level \"1\" is 0, not greater than 0"},
                         Bad{"level,mean\n1,140\n", true, "no field \"sd\" in the header"}}) {
        SCOPED_TRACE(c.Targets);
        std::vector<std::string> arguments{"--export-chart", svg, "--targets", targets(c.Targets), input};
        if (c.Levels)
            arguments.insert(arguments.begin(), {"--level", "Level"});
        const ProgramRun refused = RunProgram(dir, arguments);
        EXPECT_EQ(refused.Status, 2);
        EXPECT_NE(refused.Errors.find(c.Message), std::string::npos) << refused.Errors;
        EXPECT_EQ(std::count(refused.Errors.begin(), refused.Errors.end(), '\n'), 1) << refused.Errors;
    }
    const ProgramRun one = RunProgram(dir, {"--export-chart", svg, "--targets", targets("level,mean,sd\nany,141,2\n"), input});
    EXPECT_NE(one.Out.find("Mean 141, SD 2 from " + dir / "targets.csv"), std::string::npos) << one.Out;
}

// Dates written day first, as a lab in Germany writes them ("17.03.2025"), are read by the reader
// westgard-judge --order and the store read with: the chart's x is time, in a CSV file and in a
// database's text column alike.
TEST(HeadlessExportTest, datesWrittenDayFirstMakeATimeAxis)
{
    TempDir dir;
    std::string csv = "Date;Value\n";
    for (int day = 1; day <= 28; ++day)
        csv += (day < 10 ? "0" : "") + std::to_string(day) + ".02.2025;" + std::to_string(139 + day % 3) + "\n";
    std::ofstream(dir / "qc.csv") << csv;
    RunSql(dir / "qc.db", "CREATE TABLE Result (Item INTEGER PRIMARY KEY, Date TEXT, Value REAL);"
                          "WITH RECURSIVE d(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM d WHERE n < 28) "
                          "INSERT INTO Result SELECT n, printf('%02d.02.2025', n), 139 + n % 3 FROM d;");
    for (const char* input : {"qc.csv", "qc.db"}) {
        SCOPED_TRACE(input);
        const std::string svg = dir / "chart.svg";
        const ProgramRun run = RunProgram(dir, {"--export-chart", svg, "--mean", "140", "--sd", "2", dir / input});
        ASSERT_EQ(run.Status, 0) << run.Errors;
        const std::string text = ReadFileText(svg);
        const std::size_t period = text.find("Period: ");
        ASSERT_NE(period, std::string::npos);
        const std::string line = text.substr(period, text.find('<', period) - period);
        EXPECT_NE(line.find(" to "), std::string::npos) << line << ": the first and the last day";
        EXPECT_NE(line.find("28 records"), std::string::npos) << line;
    }
    // A day that does not exist leaves the column text, and x the record.
    RunSql(dir / "qc.db", "UPDATE Result SET Date = '30.02.2025' WHERE Item = 28");
    const ProgramRun run = RunProgram(dir, {"--export-chart", dir / "chart.svg", "--mean", "140", "--sd", "2", dir / "qc.db"});
    ASSERT_EQ(run.Status, 0) << run.Errors;
    EXPECT_NE(ReadFileText(dir / "chart.svg").find("Period: 28 records"), std::string::npos);
}

// A file of three tables is refused as westgard-judge refuses it, naming the tables; --table picks one.
TEST(HeadlessExportTest, aFileOfSeveralTablesIsRefusedAsTheJudgeRefusesItNamingThem)
{
    TempDir dir;
    const std::string input = dir / "three.db";
    for (const char* table : {"Glucose", "Cholesterol", "Urea"})
        WriteQcTable(input, Values(30), table);
    const std::string before = ReadFileText(input);
    const ProgramRun review = RunProgram(dir, {"--export-chart", dir / "chart.png", "--mean", "140", "--sd", "2", input});
    const ProgramRun judge = RunProgram(dir, {"--mean", "140", "--sd", "2", input}, {}, WESTGARD_JUDGE);
    EXPECT_EQ(review.Status, 2);
    EXPECT_EQ(judge.Status, 2);
    const std::string refusal = input + ": has several tables, choose one with --table: Cholesterol, Glucose, Urea";
    EXPECT_EQ(review.Errors, "westgard-review: " + refusal + "\n");
    EXPECT_EQ(judge.Errors.substr(0, judge.Errors.find('\n')).find("westgard-judge: " + refusal), 0u) << judge.Errors;
    EXPECT_FALSE(fs::exists(dir / "chart.png"));
    EXPECT_EQ(ReadFileText(input), before);

    const ProgramRun chosen = RunProgram(dir, {"--export-chart", dir / "chart.png", "--mean", "140", "--sd", "2", "--table", "Urea", input});
    EXPECT_EQ(chosen.Status, 0) << chosen.Errors;
    EXPECT_NE(chosen.Out.find("for table 'Urea'"), std::string::npos) << chosen.Out;
}

TEST(HeadlessExportTest, theFormatFollowsTheExtensionWithATitleBlockAndTextKeptAsText)
{
    TempDir dir;
    const std::string input = dir / "qc.db";
    WriteQcTable(input, Values(60));
    struct Case {
        const char* Name;
        const char* Magic; // how the file begins
        bool Text;         // the title block is text in the file
    };
    for (const Case& c : {Case{"chart.png", "\x89PNG", false}, Case{"chart.JPG", "\xff\xd8\xff", false},
                          Case{"chart.jpeg", "\xff\xd8\xff", false}, Case{"chart.svg", "<?xml", true},
                          Case{"chart.pdf", "%PDF-", false}}) {
        SCOPED_TRACE(c.Name);
        const std::string target = dir / c.Name;
        const ProgramRun run = RunProgram(dir, {"--export-chart", target, "--mean", "140", "--sd", "2", input});
        ASSERT_EQ(run.Status, 0) << run.Errors;
        const std::string bytes = ReadFileText(target);
        EXPECT_EQ(bytes.compare(0, std::strlen(c.Magic), c.Magic), 0);
        if (c.Text) {
            for (const char* part : {"Period: 60 records", "Mean 140, SD 2 (fixed)", "table Result", "reject 1-3s"})
                EXPECT_NE(bytes.find(part), std::string::npos) << part;
        }
    }
    // The PDF keeps its text as text: its fonts are embedded, not its glyphs as pictures.
    EXPECT_NE(ReadFileText(dir / "chart.pdf").find("/FontDescriptor"), std::string::npos);

    const ProgramRun refused = RunProgram(dir, {"--export-chart", dir / "chart.gif", "--mean", "140", "--sd", "2", input});
    EXPECT_EQ(refused.Status, 2);
    EXPECT_EQ(refused.Errors, "westgard-review: Cannot write '" + (dir / "chart.gif")
                                  + "': this program writes only .png, .jpg, .jpeg, .svg or .pdf files here\n");
    EXPECT_FALSE(fs::exists(dir / "chart.gif"));
}

TEST(HeadlessExportTest, judgesByThePublishedRulesOnTheRunsNamedOrAsTheComponent)
{
    TempDir dir;
    const std::string input = dir / "qc.db";
    // Records 21 and 22 lie beyond +2 and -2 SD in one run: R-4s by the published rules.
    std::vector<std::optional<double>> values(40, 140.0);
    values[20] = 144.6;
    values[21] = 135.4;
    WriteQcTable(input, values);
    RunSql(input, "ALTER TABLE Result ADD COLUMN Run TEXT; UPDATE Result SET Run = 'R' || ((Item + 1) / 2);");
    struct Case {
        std::vector<std::string> Options;
        const char* Printed;
    };
    for (const Case& c : {Case{{"--run", "Run"},
                               "Published rules, runs by Run; reject 1-3s,2-2s,R-4s,4-1s,10x; warn 1-2s\n"
                               "Records: 40 | Runs: 20 | Failures by run: 1-2s 1, 1-3s 0, 2-2s 0, R-4s 1, 4-1s 0, 10x 0"
                               " | Rejected runs: 1 | Warned runs: 0\n"},
                          Case{{},
                               "Published rules; reject 1-3s,2-2s,R-4s,4-1s,10x; warn 1-2s\n"
                               "Records: 40 | Failures: 1-2s 2, 1-3s 0, 2-2s 0, R-4s 0, 4-1s 0, 10x 0 | Rejects: 0 | Warnings: 2\n"},
                          Case{{"--definitions", "component", "--run", "Run"},
                               "Rules as the component, run size 20; reject 1-3s,2-2s,R-4s,4-1s,10x; warn 1-2s\n"
                               "Records: 40 | Failures: 1-2s 2, 1-3s 0, 2-2s 0, R-4s 1, 4-1s 0, 10x 0 | Rejects: 1 | Warnings: 1\n"}}) {
        SCOPED_TRACE(c.Options.empty() ? "defaults" : c.Options.front());
        std::vector<std::string> arguments{"--export-chart", dir / "chart.png", "--mean", "140", "--sd", "2"};
        arguments.insert(arguments.end(), c.Options.begin(), c.Options.end());
        arguments.push_back(input);
        const ProgramRun run = RunProgram(dir, arguments);
        EXPECT_EQ(run.Status, 0) << run.Errors;
        const std::size_t rules = run.Out.find("\nPublished rules") != std::string::npos ? run.Out.find("\nPublished rules")
                                                                                        : run.Out.find("\nRules as");
        ASSERT_NE(rules, std::string::npos) << run.Out;
        EXPECT_EQ(run.Out.substr(rules + 1), c.Printed);
    }

    // The counts by run are westgard-judge's, for runs of two results and of three (a rule that
    // fails for a run counts once, however many of its results took part).
    for (const char* runs : {"'R' || ((Item + 1) / 2)", "'R' || ((Item + 2) / 3)"}) {
        SCOPED_TRACE(runs);
        RunSql(input, std::string("UPDATE Result SET Run = ") + runs);
        const ProgramRun review = RunProgram(dir, {"--export-chart", dir / "chart.png", "--mean", "140", "--sd", "2", "--run", "Run", input});
        const ProgramRun judge = RunProgram(dir, {"--mean", "140", "--sd", "2", "--run", "Run", input}, {}, WESTGARD_JUDGE);
        ASSERT_EQ(review.Status, 0) << review.Errors;
        ASSERT_LT(judge.Status, 2) << judge.Errors;
        // What follows Label up to the next " | " or the line's end.
        const auto after = [](const std::string& Text, const std::string& Label) {
            const std::size_t at = Text.find(Label);
            if (at == std::string::npos)
                return std::string("(no ") + Label + ")";
            const std::size_t from = at + Label.size();
            return Text.substr(from, std::min(Text.find(" |", from), Text.find('\n', from)) - from);
        };
        EXPECT_EQ(after(review.Out, "Failures by run: "), after(judge.Errors, "failures per rule: ")) << review.Out << judge.Errors;
        EXPECT_EQ("runs judged: " + after(review.Out, "| Runs: ") + " (" + after(review.Out, "| Rejected runs: ") + " rejected, "
                      + after(review.Out, "| Warned runs: ") + " with warnings only), results: 40",
                  judge.Errors.substr(0, judge.Errors.find('\n')))
            << judge.Errors;
    }
}

TEST(HeadlessExportTest, theReviewAndTheJudgeReadTheirOptionsAlike)
{
    TempDir dir;
    const std::string input = dir / "qc.db";
    WriteQcTable(input, Values(40));
    // The first line of each program's refusal, without the program's name and the judge's hint.
    const auto refusal = [](const ProgramRun& Run, const std::string& Program) {
        std::string line = Run.Errors.substr(0, Run.Errors.find('\n'));
        if (line.starts_with(Program + ": "))
            line.erase(0, Program.size() + 2);
        if (const std::size_t hint = line.find(" (see " + Program + " --help)"); hint != std::string::npos)
            line.erase(hint);
        return line;
    };
    const struct {
        std::vector<std::string> options;
        const char* refusal;
    } cases[] = {
        {{"--mean", "140", "--sd", "0"}, "--sd: 0 is not greater than 0"},
        {{"--mean=140", "--sd=two"}, "--sd: \"two\" is not a number"},
        {{"--mean", "140"}, "--mean and --sd go together"},
        {{"--baseline=1"}, "--baseline: 1 is not from 2 to 2147483647"},
        {{"--rules", "1-3s,5x", "--mean", "140", "--sd", "2"},
         "--rules: unknown rule '5x' (known: 1-2s, 1-2.5s, 1-3s, 1-3.5s, 2-2s, R-4s, 2of3-2s, 3-1s, 4-1s, 6x, 7T, 8x, 9x, 10x, 12x, or 1-6)"},
        {{"--definitions=textbook", "--mean", "140", "--sd", "2"}, "--definitions: \"textbook\" is neither published nor component"},
        {{"--colour", "red"}, "unknown option --colour"},
        {{"--help=yes"}, "--help takes no value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        std::vector<std::string> arguments = c.options;
        arguments.push_back(input);
        std::vector<std::string> exporting{"--export-csv", dir / "results.csv"};
        exporting.insert(exporting.end(), arguments.begin(), arguments.end());
        const ProgramRun review = RunProgram(dir, exporting);
        const ProgramRun judge = RunProgram(dir, arguments, {}, WESTGARD_JUDGE);
        EXPECT_EQ(review.Status, 2);
        EXPECT_EQ(judge.Status, 2);
        EXPECT_EQ(refusal(review, "westgard-review"), c.refusal);
        EXPECT_EQ(refusal(judge, "westgard-judge"), c.refusal);
    }
    // --name=value is --name value in both.
    const ProgramRun review = RunProgram(dir, {"--export-csv=" + (dir / "results.csv"), "--mean=140", "--sd=2", "--definitions=component", input});
    EXPECT_EQ(review.Status, 0) << review.Errors;
    const ProgramRun judge = RunProgram(dir, {"--mean=140", "--sd=2", "--definitions=component", input}, {}, WESTGARD_JUDGE);
    EXPECT_LT(judge.Status, 2) << judge.Errors;
    EXPECT_EQ(ReadFileText(dir / "results.csv"), judge.Out) << "and the same results";
}

TEST(HeadlessExportTest, judgesByTheDefinitionsRulesAndRunSizeGivenAndWritesTheResults)
{
    TempDir dir;
    const std::string input = dir / "qc.db";
    // Four results at +1.5 SD: 4-1s as published; the component's 4-1s wants five beyond 1 SD.
    // Published is the default, as in the window.
    std::vector<std::optional<double>> values(20, 140.0);
    for (int i = 10; i < 14; ++i)
        values[static_cast<std::size_t>(i)] = 143;
    values[5] = 145; // beyond +2 SD: 1-2s
    WriteQcTable(input, values);
    struct Case {
        std::vector<std::string> Options;
        const char* Rules;   // the line the summary names the settings with
        const char* Row14;   // the results' line of record 14
        const char* Status;  // a part of the status line
    };
    const Case cases[] = {
        {{"--definitions", "component"}, "Rules as the component, run size 20; reject 1-3s,2-2s,R-4s,4-1s,10x; warn 1-2s",
         "14,143,accept,\n", "Rejects: 0 | Warnings: 1"},
        {{}, "Published rules; reject 1-3s,2-2s,R-4s,4-1s,10x; warn 1-2s", "14,143,reject,4-1s\n",
         "4-1s 1, 10x 0 | Rejects: 1 | Warnings: 1"},
        {{"--rules", "1-3s", "--warn", "4-1s,7T"}, "Published rules; reject 1-3s; warn 4-1s,7T", "14,143,warn,4-1s\n",
         "Failures: 1-3s 0, 4-1s 1, 7T 0 | Rejects: 0 | Warnings: 1"},
        {{"--definitions", "component", "--rules", "2,3", "--run-size", "5"},
         "Rules as the component, run size 5; reject 1-3s,2-2s; warn 1-2s", "14,143,accept,\n", "Rejects: 0 | Warnings: 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Rules);
        const std::string csv = dir / "results.csv";
        std::vector<std::string> arguments{"--export-csv", csv, "--mean", "140", "--sd", "2"};
        arguments.insert(arguments.end(), c.Options.begin(), c.Options.end());
        arguments.push_back(input);
        const ProgramRun run = RunProgram(dir, arguments);
        ASSERT_EQ(run.Status, 0) << run.Errors;
        EXPECT_NE(run.Out.find(std::string(c.Rules) + "\n"), std::string::npos) << run.Out;
        EXPECT_NE(run.Out.find(c.Status), std::string::npos) << run.Out;
        const std::string results = ReadFileText(csv);
        EXPECT_EQ(results.rfind("key,value,verdict,rules\n", 0), 0u);
        EXPECT_NE(results.find(c.Row14), std::string::npos) << results;
    }
    EXPECT_FALSE(fs::exists(dir / "chart.png")) << "only the results were asked for";
}

TEST(HeadlessExportTest, numbersAreReadAndWrittenWithAPointUnderACommaLocale)
{
    TempDir dir;
    // de_DE compiled into the test's own directory, so that no installed locale is needed.
    const std::string locales = dir / "locales";
    std::filesystem::create_directory(locales);
    const std::string command = "localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 && !fs::exists(locales + "/de_DE.UTF-8"))
        GTEST_SKIP() << "localedef cannot make de_DE.UTF-8 here";
    const std::string input = dir / "qc.db";
    WriteQcTable(input, Values(40));
    const ProgramRun run = RunProgram(dir, {"--export-chart", dir / "chart.png", "--mean", "140.5", "--sd", "2.25", input},
                                      {"LOCPATH=" + locales, "LANG=de_DE.UTF-8", "LC_ALL=de_DE.UTF-8"});
    EXPECT_EQ(run.Status, 0) << run.Errors;
    EXPECT_NE(run.Out.find("Mean 140.5, SD 2.25\n"), std::string::npos) << run.Out;
    EXPECT_EQ(PngSize(dir / "chart.png"), std::make_pair(1200, 600));
}

TEST(HeadlessExportTest, withoutADisplayTheWindowIsRefusedWithStatus2AndAHint)
{
    TempDir dir;
    const std::string input = dir / "qc.db";
    WriteQcTable(input, Values(10));
    const ProgramRun run = RunProgram(dir, {input});
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Errors,
              "westgard-review: no display: DISPLAY is not set, and the window needs an X11 or Wayland display; "
              "--export-chart renders the chart without one\n");
}

TEST(HeadlessExportTest, neverReplacesTheFileUnderReviewNorWhatIsNoRegularFile)
{
    TempDir dir;
    const std::string input = dir / "qc.db";
    WriteQcTable(input, Values(40));
    const std::string before = ReadFileText(input);
    fs::create_symlink(input, dir / "link.png");
    fs::create_hard_link(input, dir / "hard.png");
    ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    // A device node of its own (that of /dev/null), where the rights allow one.
    const bool device = ::mknod((dir / "device.png").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
    struct Case {
        std::string Target;
        const char* Message;
    };
    const std::string reviewed = "it is '" + fs::canonical(input).string() + "', which this program reads";
    std::vector<Case> cases{{input, reviewed.c_str()},
                            {dir / "link.png", reviewed.c_str()},
                            {dir / "hard.png", reviewed.c_str()},
                            {dir / "fifo.png", "it is a FIFO"}};
    if (device)
        cases.push_back({dir / "device.png", "it is a device"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Target);
        struct stat was {};
        ASSERT_EQ(::lstat(c.Target.c_str(), &was), 0);
        const ProgramRun run = RunProgram(dir, {"--export-chart", c.Target, "--mean", "140", "--sd", "2", input});
        EXPECT_EQ(run.Status, 2);
        EXPECT_EQ(run.Errors, "westgard-review: Cannot write '" + c.Target + "': " + c.Message + "\n");
        struct stat is {};
        ASSERT_EQ(::lstat(c.Target.c_str(), &is), 0);
        EXPECT_EQ(is.st_ino, was.st_ino) << "the target is left in place";
        EXPECT_EQ(is.st_mode & S_IFMT, was.st_mode & S_IFMT);
        EXPECT_EQ(ReadFileText(input), before);
    }
}

struct BadCase {
    const char* Name;
    std::function<void(const std::string& Path)> Make; // the input file at Path, if any
    std::vector<std::string> Options;                  // besides --export-chart and the file
    const char* Message;
    bool Locked = false;
};

void PrintTo(const BadCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class HeadlessBadInputTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(HeadlessBadInputTest, endsWithStatus2AndOneClearLineLeavingTheInputAsItWas)
{
    const BadCase& c = GetParam();
    TempDir dir;
    fs::create_directory(dir / "in");
    const std::string input = dir / "in/qc.db";
    c.Make(input);
    const std::string before = Snapshot(dir.Path() / "in");
    const std::string png = dir / "chart.png";
    std::vector<std::string> arguments{"--export-chart", png};
    arguments.insert(arguments.end(), c.Options.begin(), c.Options.end());
    arguments.push_back(input);
    ProgramRun run;
    {
        std::optional<LockHolder> lock;
        if (c.Locked)
            lock.emplace(input);
        run = RunProgram(dir, arguments);
    }
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Errors.rfind("westgard-review: ", 0), 0u) << run.Errors;
    EXPECT_NE(run.Errors.find(c.Message), std::string::npos) << run.Errors;
    EXPECT_FALSE(fs::exists(png));
    EXPECT_EQ(Snapshot(dir.Path() / "in"), before);
}

const auto goodFile = [](const std::string& Path) { WriteQcTable(Path, Values(40)); };

INSTANTIATE_TEST_SUITE_P(
    Review, HeadlessBadInputTest,
    ::testing::Values(
        BadCase{"missingFile", [](const std::string&) {}, {"--mean", "140", "--sd", "2"}, "No such file"},
        BadCase{"neitherDatabaseNorCsv", [](const std::string& p) { std::ofstream(p) << std::string("\x01\0\x02", 3); },
                {"--baseline", "20"}, "not a database, and not a CSV file either"},
        BadCase{"csvOfTextOnly", [](const std::string& p) { std::ofstream(p) << "Lot;Note\nA;high\n"; },
                {"--baseline", "20"}, "has no float field"},
        BadCase{"csvRecordCut", [](const std::string& p) { std::ofstream(p) << "Item,Value\n1,140\n2\n"; },
                {"--baseline", "20"}, "line 3"},
        BadCase{"csvNamedTable", [](const std::string& p) { std::ofstream(p) << "Value\n140\n141\n"; },
                {"--table", "Result", "--mean", "140", "--sd", "2"}, "is a CSV file, which has no tables"},
        BadCase{"emptyTable", [](const std::string& p) { WriteQcTable(p, {}); }, {"--baseline", "20"}, "is empty"},
        BadCase{"noFloatField",
                [](const std::string& p) { RunSql(p, "CREATE TABLE Result (Item INTEGER PRIMARY KEY, Note TEXT); INSERT INTO Result VALUES (1, 'x');"); },
                {"--mean", "140", "--sd", "2"}, "has no table with a float field"},
        BadCase{"locked", goodFile, {"--mean", "140", "--sd", "2"}, "is locked by another program", true},
        BadCase{"noSuchTable", goodFile, {"--table", "Other", "--baseline", "20"}, "has no table 'Other'"},
        BadCase{"noSuchField", goodFile, {"--field", "Level", "--baseline", "20"}, "has no float field 'Level'"},
        BadCase{"baselineOfOneValue", [](const std::string& p) { WriteQcTable(p, Values(1)); }, {"--baseline", "20"},
                "The baseline needs at least 2 values"},
        BadCase{"baselineOverInfinity",
                [](const std::string& p) {
                    WriteQcTable(p, Values(40));
                    RunSql(p, "UPDATE Result SET Value = -1e999 WHERE Item = 3");
                },
                {"--baseline", "20"}, "The first 20 values give no finite mean and SD"},
        BadCase{"noMeanNorBaseline", goodFile, {}, "needs --mean and --sd, --baseline, or --targets"},
        BadCase{"targetsAndBaseline", goodFile, {"--targets", "t.csv", "--baseline", "20"},
                "--targets, --mean/--sd and --baseline exclude each other"},
        BadCase{"meanAndBaseline", goodFile, {"--mean", "140", "--sd", "2", "--baseline", "20"}, "not both"},
        BadCase{"meanWithoutSd", goodFile, {"--mean", "140"}, "--mean and --sd go together"},
        BadCase{"sdNotANumber", goodFile, {"--mean", "140", "--sd", "two"}, "--sd: \"two\" is not a number"},
        BadCase{"sdZero", goodFile, {"--mean", "140", "--sd", "0"}, "--sd: 0 is not greater than 0"},
        BadCase{"noSuchLevelField", goodFile, {"--level", "Control", "--baseline", "20"},
                "has no field 'Control' to name the levels"},
        BadCase{"noSuchRunField", goodFile, {"--run", "Batch", "--baseline", "20"}, "has no field 'Batch' to name the runs"},
        BadCase{"sizeWithoutHeight", goodFile, {"--size", "800", "--baseline", "20"}, "--size needs WIDTHxHEIGHT"},
        BadCase{"unknownOption", goodFile, {"--colour", "red", "--baseline", "20"}, "unknown option --colour"},
        BadCase{"unknownRule", goodFile, {"--rules", "1-3s,5x", "--baseline", "20"}, "--rules: unknown rule '5x'"},
        BadCase{"ruleBothRejectAndWarn", goodFile, {"--rules", "1-3s", "--warn", "1-3s,1-2s", "--baseline", "20"},
                "--rules and --warn both name 1-3s"},
        BadCase{"publishedRuleAsComponent", goodFile,
                {"--definitions", "component", "--rules", "2of3-2s", "--baseline", "20"},
                "2of3-2s: not a rule of the component definitions"},
        BadCase{"unknownDefinitions", goodFile, {"--definitions", "textbook", "--baseline", "20"},
                "--definitions: \"textbook\" is neither published nor component"},
        BadCase{"runSizePublished", goodFile, {"--run-size", "3", "--baseline", "20"},
                "--run-size applies to the component definitions"},
        BadCase{"runSizeZero", goodFile, {"--definitions", "component", "--run-size", "0", "--baseline", "20"},
                "--run-size: 0 is not from 1 to 2147483647"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
