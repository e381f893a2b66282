// westgard-store as a lab runs it: real processes on an SQLite file and on
// the suite's PostgreSQL cluster, two at once, killed, or with the server
// stopped under them.
#include "ChildProcess.h"
#include "PgOwnCluster.h"
#include "PageDamage.h"
#include "PgTestDatabase.h"
#include "ProgramRun.h"
#include "ShellCommand.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <iterator>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace {

enum class Engine { Sqlite, Postgres };

std::string EngineName(const ::testing::TestParamInfo<Engine>& Info) { return Info.param == Engine::Sqlite ? "Sqlite" : "Postgres"; }

const std::string Store = WESTGARD_STORE;
const std::string Docs = std::string(WESTGARD_SOURCE_DIR) + "/docs";

std::string Lines(const std::string& Text, std::size_t From)
{
    std::istringstream in(Text);
    std::string line, kept;
    for (std::size_t i = 0; std::getline(in, line); ++i)
        if (i >= From)
            kept += line + "\n";
    return kept;
}

std::size_t LineCount(const std::string& Text) { return static_cast<std::size_t>(std::count(Text.begin(), Text.end(), '\n')); }

// A CSV of Runs runs of two levels, named Prefix000001 ..., values around the fixture's targets.
std::string WriteRuns(const std::string& Path, const std::string& Prefix, int Runs, unsigned Seed = 1)
{
    std::mt19937 random(Seed);
    std::normal_distribution<double> noise(0, 1);
    std::ofstream out(Path);
    out << "Run;Level;Value\n";
    char line[64];
    for (int i = 1; i <= Runs; ++i) {
        // A European instrument's file: ';' and decimal commas.
        for (const auto& [level, mean, sd] : {std::tuple{1, 100.0, 3.0}, std::tuple{2, 300.0, 7.0}}) {
            std::snprintf(line, sizeof line, "%s%06d;%d;%.1f\n", Prefix.c_str(), i, level, mean + sd * noise(random));
            *std::strchr(line, '.') = ',';
            out << line;
        }
    }
    return Path;
}

class StoreCommand : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        if (GetParam() == Engine::Postgres) {
            WESTGARD_REQUIRE_POSTGRES();
            FDatabase = std::make_unique<PgTestDatabase>();
            FStore = FDatabase->ConnInfo();
        } else {
            FStore = FDir / "qc.db";
        }
        ASSERT_EQ(Run("init STORE").Status, 0);
        for (const auto& [level, mean, sd] : {std::tuple{"1", "100", "3"}, std::tuple{"2", "300", "7"}})
            ASSERT_EQ(Run(std::string("targets STORE --analyte Glucose --lot L1 --level ") + level + " --mean " + mean + " --sd " + sd).Status,
                      0);
    }
    // The shell command of westgard-store with Arguments, STORE standing for the test's store.
    std::string CommandLine(const std::string& Arguments) const
    {
        std::string arguments = Arguments;
        if (const std::size_t at = arguments.find("STORE"); at != std::string::npos)
            arguments.replace(at, 5, ShellQuoted(FStore));
        return ShellQuoted(Store) + " " + arguments;
    }
    ShellResult Run(const std::string& Arguments) { return RunShell(CommandLine(Arguments)); }
    // westgard-store in a child process of its own.
    std::unique_ptr<ChildProcess> Start(const std::string& Arguments) const
    {
        const std::string command = "exec " + CommandLine(Arguments) + " >/dev/null 2>&1";
        return std::make_unique<ChildProcess>([command] { ::execl("/bin/sh", "sh", "-c", command.c_str(), nullptr); });
    }
    std::string Import(const std::string& File) { return "import STORE --analyte Glucose --lot L1 --run Run --level Level " + ShellQuoted(File); }
    std::size_t StoredRuns() { return LineCount(Run("runs STORE --analyte Glucose").Out) - 1; }
    std::string AuditText() { return Run("audit STORE").Out; }

    TempDir FDir;
    std::unique_ptr<PgTestDatabase> FDatabase;
    std::string FStore;
};

TEST_P(StoreCommand, printsTheRunsAsTheJudgeJudgesTheFile)
{
    const std::string sample = Docs + "/sample-qc.csv";
    ASSERT_EQ(Run(Import(sample) + " --time Run").Status, 0);
    const ShellResult runs = Run("runs STORE --analyte Glucose");
    EXPECT_EQ(runs.Status, 1) << "the sample has rejected runs, none decided";
    const ShellResult judged = RunShell(ShellQuoted(WESTGARD_JUDGE) + " --run Run --level Level --targets " + ShellQuoted(Docs + "/sample-targets.csv") +
                                        " " + ShellQuoted(sample));
    ASSERT_LT(judged.Status, 2) << judged.Err;
    // run,time,instrument,lot,operator,verdict,rules,disposition against run,verdict,rules.
    std::string fromStore;
    std::istringstream in(Lines(runs.Out, 1));
    for (std::string line; std::getline(in, line);) {
        const std::size_t first = line.find(',');
        std::size_t fifth = first;
        for (int i = 0; i < 4; ++i)
            fifth = line.find(',', fifth + 1);
        std::string rest = line.substr(fifth + 1);
        rest.pop_back(); // the comma before the empty disposition
        fromStore += line.substr(0, first) + "," + rest + "\n";
    }
    EXPECT_EQ(fromStore, Lines(judged.Out, 1));
}

TEST(StoreCommandEngines, theSameImportPrintsTheSameRunsOnBothEngines)
{
    WESTGARD_REQUIRE_POSTGRES();
    TempDir dir;
    PgTestDatabase database;
    std::string printed[2];
    const std::string stores[2] = {dir / "qc.db", database.ConnInfo()};
    // The sample with an operator of its own: the same on both engines, whoever imports.
    const std::string sample = dir / "sample.csv";
    {
        std::ifstream in(Docs + "/sample-qc.csv");
        std::ofstream out(sample);
        std::string line;
        for (bool header = true; std::getline(in, line); header = false)
            out << line << (header ? ",Operator\n" : ",ann\n");
    }
    for (int i = 0; i < 2; ++i) {
        const std::string store = ShellQuoted(stores[i]);
        for (const char* step : {"init S", "targets S --analyte Glucose --lot L1 --level 1 --mean 100 --sd 3",
                                 "targets S --analyte Glucose --lot L1 --level 2 --mean 300 --sd 7"}) {
            std::string command = step;
            command.replace(command.find(" S"), 2, " " + store);
            ASSERT_EQ(RunShell(ShellQuoted(Store) + " " + command).Status, 0) << command;
        }
        ASSERT_EQ(RunShell(ShellQuoted(Store) + " import " + store + " --analyte Glucose --lot L1 --run Run --level Level --time Run --operator-column Operator " +
                           ShellQuoted(sample))
                      .Status,
                  0);
        printed[i] = RunShell(ShellQuoted(Store) + " runs " + store + " --analyte Glucose").Out;
    }
    EXPECT_GT(LineCount(printed[0]), 50u);
    EXPECT_EQ(printed[0], printed[1]);
}

TEST_P(StoreCommand, badUsageAndInputAreOneLineAndChangeNothing)
{
    const std::string good = WriteRuns(FDir / "good.csv", "G", 3);
    ASSERT_EQ(Run(Import(good)).Status, 0);
    std::ofstream(FDir / "text.csv") << "Run,Level,Value\nX1,1,101\nX1,2,n/a\n";
    std::ofstream(FDir / "level.csv") << "Run,Level,Value\nX1,1,101\nX2,3,99\n";
    std::ofstream(FDir / "columns.csv") << "Run,Level,Value,Lot,Op,When\n"
                                          "X1,1,101,L1,ann,2025-02-01 08:00\n"
                                          "X2,1,101,L1,bob,2025-02-01 09:00\n"
                                          "X1,2,301,L1,ann,01.02.2025 08:00\n";
    std::ofstream(FDir / "two-operators.csv") << "Run,Level,Value,Op\nX1,1,101,ann\nX2,1,101,bob\nX1,2,301,bob\n";
    std::ofstream(FDir / "two-times.csv") << "Run,Level,Value,When\nX1,1,101,2025-02-01 08:00\nX2,1,101,2025-02-01\nX1,2,301,2025-02-01 09:00\n";
    std::ofstream(FDir / "no-time.csv") << "Run,Level,Value,When\nX1,1,101,\n";
    std::ofstream(FDir / "bad-time.csv") << "Run,Level,Value,When\nX1,1,101,31.02.2025\n";
    std::ofstream(FDir / "two-lots.csv") << "Run,Level,Value,Lot\nX1,1,101,L1\nX1,2,301,L2\n";
    std::ofstream(FDir / "lot-without-targets.csv") << "Run,Level,Value,Lot\nX1,1,101,L1\nX2,1,101,L9\n";
    const std::string columns = "import STORE --analyte Glucose --run Run --level Level ";
    std::ofstream(FDir / "control.csv") << "Run,Level,Value\nX\x1b[2J1,1,101\n";
    std::ofstream(FDir / "bytes.csv") << "Run,Level,Value\nX1,\xff,101\n";
    const std::string runsBefore = Run("runs STORE --analyte Glucose").Out, auditBefore = AuditText();
    const struct {
        const char* Name;
        std::string Arguments;
        const char* Says;
    } cases[] = {
        {"no command", "", "no command"},
        {"unknown command", "drop STORE", "unknown command"},
        {"unknown option", "runs STORE --analyte Glucose --colour red", "--colour"},
        {"option twice", "runs STORE --analyte Glucose --analyte Sodium", "--analyte is given twice"},
        {"value to a flag", "import STORE --analyte Glucose --lot L1 --run Run --level Level --replace=yes " + good, "--replace"},
        {"missing option", "import STORE --analyte Glucose --run Run --level Level " + good, "--lot"},
        {"missing column", "import STORE --analyte Glucose --lot L1 --run Batch --level Level " + good, "Batch"},
        {"text value", Import(FDir / "text.csv"), "n/a"},
        {"level without a target", Import(FDir / "level.csv"), "level 3"},
        {"run stored already", Import(good), "G000001"},
        {"unknown analyte", "runs STORE --analyte Sodium", "Sodium"},
        {"SD of 0", "targets STORE --analyte Glucose --lot L1 --level 1 --mean 100 --sd 0", "--sd"},
        {"mean and baseline", "targets STORE --analyte Glucose --lot L1 --level 1 --mean 100 --baseline 20", "--baseline"},
        {"bad date", "audit STORE --since yesterday", "yesterday"},
        {"unknown role", "user STORE bob --role chief", "--role is bench, supervisor or admin"},
        {"no login", "user STORE --role bench", "user needs one LOGIN"},
        {"too many decimals", "analyte STORE --analyte Glucose --decimals 11", "--decimals"},
        {"no analyte", "analyte STORE --unit mg/dL", "analyte needs --analyte"},
        {"accept and reject", "decide STORE --analyte Glucose G000001 --accept --reject --reason x", "--accept"},
        {"no reason", "decide STORE --analyte Glucose G000001 --accept", "--reason"},
        {"unknown run", "decide STORE --analyte Glucose G999 --accept --reason x", "G999"},
        {"missing file", Import(FDir / "none.csv"), "none.csv"},
        {"restart of an accept", "decide STORE --analyte Glucose G000001 --accept --restart --reason x", "--restart"},
        {"unknown rule", "rules STORE --analyte Glucose --reject 1-3s,5-5s", "5-5s"},
        {"rule twice", "rules STORE --analyte Glucose --reject 1-3s --warn 1-3s", "1-3s"},
        {"rules without rejects", "rules STORE --analyte Glucose --warn 1-2s", "--reject"},
        {"rules from no time", "rules STORE --analyte Glucose --reject 1-3s --from soon", "soon"},
        {"lot and lot column", columns + "--lot L1 --lot-column Lot " + (FDir / "columns.csv"), "--lot-column"},
        {"instrument and instrument column", Import(FDir / "columns.csv") + " --instrument-column Op --instrument A", "--instrument-column"},
        {"missing lot column", columns + "--lot-column Batch " + (FDir / "columns.csv"), "Batch"},
        {"two operators in a run", Import(FDir / "two-operators.csv") + " --operator-column Op",
         "line 4: run \"X1\" has two operators: \"ann\" at line 2 and \"bob\" at line 4"},
        {"two times in a run", Import(FDir / "two-times.csv") + " --time When",
         "line 4: run \"X1\" has two times: \"2025-02-01 08:00\" at line 2 and \"2025-02-01 09:00\" at line 4"},
        {"no time", Import(FDir / "no-time.csv") + " --time When", "line 2: run \"X1\" has no time"},
        {"not a date", Import(FDir / "bad-time.csv") + " --time When", "line 2: the time column When holds \"31.02.2025\""},
        {"two lots in a run", columns + "--lot-column Lot " + (FDir / "two-lots.csv"), "run \"X1\" has two lots"},
        {"a lot without targets", columns + "--lot-column Lot " + (FDir / "lot-without-targets.csv"), "lot L9 has no targets"},
        {"control character in a run name", Import(FDir / "control.csv"), "the run 'X\\x1B[2J1' is not valid UTF-8"},
        {"level of no UTF-8", Import(FDir / "bytes.csv"), "the level '\\xFF' is not valid UTF-8"},
        {"a mapping of both kinds", "map STORE --test GLU --analyte Glucose --control QC-N", "map needs --instrument, --test and --analyte, or"},
        {"a test mapping without its analyte", "map STORE --instrument '*' --test GLU", "map needs --analyte"},
        {"a control mapping without its lot", "map STORE --control QC-N --level 1", "map needs --lot"},
        {"an empty test code", "map STORE --instrument '*' --test '' --analyte Glucose", "--test needs a value"},
        {"an inbox with an argument", "inbox STORE held", "inbox takes no argument after STORE"},
        {"a value to --retry", "inbox STORE --retry=yes", "--retry"},
        {"control character in an analyte", "targets STORE --analyte \"$(printf 'Glu\\tcose')\" --lot L1 --level 1 --mean 100 --sd 3", "Glu\\x09cose"},
        {"status at no time", "status STORE --at soon", "soon"},
        {"status of an unknown analyte", "status STORE --analyte Sodium", "Sodium"},
        {"an interval in weeks", "analyte STORE --analyte Glucose --every 2w", "--every"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const ShellResult result = Run(c.Arguments);
        EXPECT_EQ(result.Status, 2);
        EXPECT_EQ(LineCount(result.Err), 1u) << result.Err;
        EXPECT_NE(result.Err.find(c.Says), std::string::npos) << result.Err;
        EXPECT_EQ(std::count_if(result.Err.begin(), result.Err.end(), [](char b) { return static_cast<unsigned char>(b) < 0x20 && b != '\n'; }), 0)
            << "nothing is written raw";
        EXPECT_EQ(result.Out, "");
    }
    EXPECT_EQ(Run("runs STORE --analyte Glucose").Out, runsBefore);
    EXPECT_EQ(Run("runs STORE --analyte=Glucose").Out, runsBefore) << "--name=value, as the other programs read it";
    EXPECT_EQ(AuditText(), auditBefore);
}

TEST_P(StoreCommand, aRejectThatRestartsQcLeavesTheLookBackAndAnAcceptThatLapsesMakesRunsExitOne)
{
    ASSERT_EQ(Run("rules STORE --analyte Glucose --reject 2-2s --warn 1-2s --from 2000-01-01").Status, 0);
    std::ofstream(FDir / "shift.csv") << "Run,Time,Level,Value\n"
                                         "R1,2026-01-01 08:00,1,107.5\nR1,2026-01-01 08:00,2,300\n"
                                         "R2,2026-01-02 08:00,1,107.5\nR2,2026-01-02 08:00,2,300\n"
                                         "R3,2026-01-03 08:00,1,107.5\nR3,2026-01-03 08:00,2,300\n";
    ASSERT_EQ(Run(Import(FDir / "shift.csv") + " --time Time").Status, 0);
    const auto verdicts = [&] {
        const ShellResult runs = Run("runs STORE --analyte Glucose");
        std::string text = std::to_string(runs.Status) + ":";
        std::istringstream in(Lines(runs.Out, 1));
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> fields(1); // run,time,instrument,lot,operator,verdict,rules,disposition
            bool quoted = false;
            for (const char c : line) {
                if (c == '"')
                    quoted = !quoted;
                else if (c == ',' && !quoted)
                    fields.emplace_back();
                else
                    fields.back() += c;
            }
            fields.resize(8);
            text += " " + fields[0] + "=" + fields[5] + "/" + fields[7];
        }
        return text;
    };
    EXPECT_EQ(verdicts(), "1: R1=warn/ R2=reject/ R3=reject/");
    const ShellResult restart = Run("decide STORE --analyte Glucose R2 --reject --restart --reason Shift --action Recalibrated");
    ASSERT_EQ(restart.Status, 0) << restart.Err;
    EXPECT_NE(restart.Out.find("QC restarts after it"), std::string::npos) << restart.Out;
    EXPECT_EQ(verdicts(), "0: R1=warn/ R2=reject/reject R3=warn/");
    ASSERT_EQ(Run("decide STORE --analyte Glucose R3 --accept --reason Checked").Status, 0);
    EXPECT_EQ(verdicts(), "0: R1=warn/ R2=reject/reject R3=warn/accept");
    // Without the restart R3 looks back at R1 again: a 2-2s reject, and its accept lapses.
    ASSERT_EQ(Run("decide STORE --analyte Glucose R2 --reject --supersede --reason Shift --action Recalibrated").Status, 0);
    EXPECT_EQ(verdicts(), "1: R1=warn/ R2=reject/reject R3=reject/");
    const std::string audit = AuditText();
    EXPECT_NE(audit.find(",added,lapse,"), std::string::npos) << audit;
}

// More runs than a chunk holds, the file sorted by level as per-control
// exports are: every run's level-2 record comes after all level-1 records,
// chunks later. The file is read again whole: the same runs and verdicts as
// the file in run order, stored once.
TEST_P(StoreCommand, aFileSortedByLevelBeyondAChunkIsStoredAsTheSameFileInRunOrder)
{
    constexpr int Runs = 2600;
    std::string byRun = "Run,Time,Level,Value\n", byLevel = byRun, level2;
    for (int i = 0; i < Runs; ++i) {
        char name[16], time[32];
        std::snprintf(name, sizeof name, "R%05d", i);
        std::snprintf(time, sizeof time, "2026-%02d-%02d %02d:00", 1 + i / 240 % 12, 1 + i / 10 % 24, i % 10);
        const std::string one = std::string(name) + "," + time + ",1," + (i % 7 == 3 ? "107" : "100.5") + "\n";
        const std::string two = std::string(name) + "," + time + ",2," + (i % 5 == 1 ? "286" : "301") + "\n";
        byRun += one + two;
        byLevel += one;
        level2 += two;
    }
    byLevel += level2;
    std::string printed[2];
    for (int order = 0; order < 2; ++order) {
        const std::string analyte = order == 0 ? "Glucose" : "Sodium";
        if (order == 1) {
            for (const auto& [level, mean, sd] : {std::tuple{"1", "100", "3"}, std::tuple{"2", "300", "7"}})
                ASSERT_EQ(Run("targets STORE --analyte Sodium --lot L1 --level " + std::string(level) + " --mean " + mean + " --sd " + sd).Status, 0);
        }
        const std::string file = FDir / (analyte + ".csv");
        std::ofstream(file) << (order == 0 ? byRun : byLevel);
        const ShellResult imported = Run("import STORE --analyte " + analyte + " --lot L1 --run Run --level Level --time Time " + ShellQuoted(file));
        ASSERT_EQ(imported.Status, 0) << imported.Err;
        EXPECT_EQ(imported.Out, "stored 2600 runs (5200 results) of " + analyte + ", lot L1\n");
        printed[order] = Run("runs STORE --analyte " + analyte).Out;
    }
    EXPECT_EQ(printed[1], printed[0]);
    EXPECT_NE(printed[0].find(",reject,"), std::string::npos) << "the file has rejects to agree on";
}

TEST_P(StoreCommand, storesEachRunUnderItsOwnLotsTargetsWithItsOperatorAndSkipsEmptyRuns)
{
    for (const auto& [level, mean, sd] : {std::tuple{"1", "110", "3"}, std::tuple{"2", "330", "7"}})
        ASSERT_EQ(Run(std::string("targets STORE --analyte Glucose --lot L2 --level ") + level + " --mean " + mean + " --sd " + sd).Status, 0);
    // Lot L1 two runs at +2.5 SD on level 1, with a lot L2 run between them
    // that is in control under its own targets (and 3 SD out under L1's):
    // 2-2s across L1's own runs only. Run r4 has no result. Shuffled, with --time.
    const std::string file = FDir / "lots.csv";
    std::ofstream(file) << "Run;Level;Value;Lot;Instrument;Operator;When\n"
                           "r3;1;107,5;L1;A1;cy;03.02.2025 08:00\n"
                           "r2;2;330;L2;A2;bo;2025-02-02 08:00\n"
                           "r4;1;;L2;A2;bo;2025-02-04\n"
                           "r1;1;107,5;L1;A1;al;2025-02-01 08:00\n"
                           "r1;2;300;L1;A1;al;2025-02-01 08:00\n"
                           "r2;1;110;L2;A2;bo;02.02.2025 08:00\n"
                           "r3;2;300;L1;A1;cy;2025-02-03T08:00\n";
    const ShellResult imported =
        Run("import STORE --analyte Glucose --lot-column Lot --instrument-column Instrument --operator-column Operator --run Run --level Level --time When " +
            ShellQuoted(file));
    ASSERT_EQ(imported.Status, 0) << imported.Err;
    EXPECT_EQ(imported.Out, "stored 3 runs (6 results) of Glucose, lots L1, L2; 1 empty run skipped\n");
    const ShellResult runs = Run("runs STORE --analyte Glucose");
    EXPECT_EQ(runs.Out, "run,time,instrument,lot,operator,verdict,rules,disposition\n"
                        "r1,2025-02-01 08:00:00,A1,L1,al,warn,1-2s,\n"
                        "r2,2025-02-02 08:00:00,A2,L2,bo,accept,,\n"
                        "r3,2025-02-03 08:00:00,A1,L1,cy,reject,\"1-2s,2-2s\",\n");
    EXPECT_EQ(runs.Status, 1);
    // A decision shows beside its run only; the last runs are the latest in run order.
    ASSERT_EQ(Run("decide STORE --analyte Glucose r1 --accept --reason checked").Status, 0);
    const ShellResult decided = Run("runs STORE --analyte Glucose");
    EXPECT_EQ(decided.Out, "run,time,instrument,lot,operator,verdict,rules,disposition\n"
                           "r1,2025-02-01 08:00:00,A1,L1,al,warn,1-2s,accept\n"
                           "r2,2025-02-02 08:00:00,A2,L2,bo,accept,,\n"
                           "r3,2025-02-03 08:00:00,A1,L1,cy,reject,\"1-2s,2-2s\",\n");
    const ShellResult last = Run("runs STORE --analyte Glucose --last 2");
    EXPECT_EQ(last.Out, "run,time,instrument,lot,operator,verdict,rules,disposition\n"
                        "r2,2025-02-02 08:00:00,A2,L2,bo,accept,,\n"
                        "r3,2025-02-03 08:00:00,A1,L1,cy,reject,\"1-2s,2-2s\",\n");
    EXPECT_EQ(last.Status, 1);
}

TEST_P(StoreCommand, statusSaysWhetherAnAnalytesResultsMayBeReleasedAtEachMoment)
{
    // Glucose every 24 hours on the default instrument: an accepted run, a
    // reject left undecided, a reject decided as one, an accepted run again.
    std::ofstream(FDir / "day.csv") << "Run,Time,Level,Value\n"
                                       "A1,2026-12-01 08:00,1,100\nA1,2026-12-01 08:00,2,300\n"
                                       "R1,2026-12-02 08:00,1,115\nR1,2026-12-02 08:00,2,300\n"
                                       "R2,2026-12-02 09:00,1,116\nR2,2026-12-02 09:00,2,300\n"
                                       "A2,2026-12-02 10:00,1,100\nA2,2026-12-02 10:00,2,300\n";
    ASSERT_EQ(Run(Import(FDir / "day.csv") + " --time Time").Status, 0);
    ASSERT_EQ(Run("decide STORE --analyte Glucose R2 --reject --reason shift --action Recalibrated").Status, 0);
    const ShellResult every = Run("analyte STORE --analyte Glucose --every 24h");
    ASSERT_EQ(every.Status, 0) << every.Err;
    EXPECT_EQ(every.Out, "Glucose: unit (none), 2 decimals, QC every 24h\n");

    const std::string header = "analyte,instrument,lot,last_run,time,verdict,state,since\n";
    const struct {
        const char* Name;
        const char* At;
        const char* Row;
        int Status;
    } cases[] = {
        {"released", "2026-12-01 12:00", "Glucose,default,L1,A1,2026-12-01 08:00:00,accept,released,2026-12-01 08:00:00", 0},
        {"hold after an undecided reject", "2026-12-02 08:30", "Glucose,default,L1,R1,2026-12-02 08:00:00,reject,hold,2026-12-02 08:00:00", 1},
        {"hold after a decided reject", "2026-12-02T09:30", "Glucose,default,L1,R2,2026-12-02 09:00:00,reject,hold,2026-12-02 08:00:00", 1},
        {"released again after an accepted run", "02.12.2026 10:00", "Glucose,default,L1,A2,2026-12-02 10:00:00,accept,released,2026-12-02 10:00:00", 0},
        {"not yet due", "2026-12-03 07:35", "Glucose,default,L1,A2,2026-12-02 10:00:00,accept,released,2026-12-02 10:00:00", 0},
        {"due in the interval's last tenth", "2026-12-03 07:36", "Glucose,default,L1,A2,2026-12-02 10:00:00,accept,due,2026-12-03 07:36:00", 0},
        {"overdue once the interval has passed", "2026-12-03 10:00", "Glucose,default,L1,A2,2026-12-02 10:00:00,accept,overdue,2026-12-03 10:00:00", 1},
        {"no QC before the first run", "2026-11-30", "Glucose,,L1,,,,no-qc,", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const ShellResult status = Run(std::string("status STORE --analyte Glucose --at '") + c.At + "'");
        EXPECT_EQ(status.Status, c.Status) << status.Err;
        EXPECT_EQ(status.Out, header + c.Row + "\n");
    }

    // Without --analyte: every analyte, by instrument; one that has targets and no runs has one row.
    ASSERT_EQ(Run("targets STORE --analyte Sodium --lot N1 --level 1 --mean 140 --sd 2").Status, 0);
    std::ofstream(FDir / "other.csv") << "Run,Time,Level,Value\nB1,2026-12-02 11:00,1,101\nB1,2026-12-02 11:00,2,301\n";
    ASSERT_EQ(Run(Import(FDir / "other.csv") + " --time Time --instrument Cobas-2").Status, 0);
    const ShellResult all = Run("status STORE --at '2026-12-02 12:00'");
    EXPECT_EQ(all.Status, 1) << "sodium has no QC";
    EXPECT_EQ(all.Out, header + "Glucose,Cobas-2,L1,B1,2026-12-02 11:00:00,accept,released,2026-12-02 11:00:00\n"
                                "Glucose,default,L1,A2,2026-12-02 10:00:00,accept,released,2026-12-02 10:00:00\n"
                                "Sodium,,N1,,,,no-qc,\n");
    // Without an interval no row is due or overdue, however long ago the last run was.
    ASSERT_EQ(Run("analyte STORE --analyte Glucose --every none").Status, 0);
    EXPECT_EQ(Run("status STORE --analyte Glucose --at 2027-06-01").Status, 0);

    // A reject released by a decision (an override) releases the analyte again; the streak of released runs goes on.
    std::ofstream(FDir / "override.csv") << "Run,Time,Level,Value\nO1,2026-12-04 08:00,1,115\nO1,2026-12-04 08:00,2,300\n";
    ASSERT_EQ(Run(Import(FDir / "override.csv") + " --time Time").Status, 0);
    EXPECT_EQ(Run("status STORE --analyte Glucose --at '2026-12-04 09:00'").Status, 1);
    ASSERT_EQ(Run("decide STORE --analyte Glucose O1 --accept --reason 'known interference'").Status, 0);
    const ShellResult overridden = Run("status STORE --analyte Glucose --at '2026-12-04 09:00'");
    EXPECT_EQ(overridden.Status, 0);
    EXPECT_NE(overridden.Out.find("\nGlucose,default,L1,O1,2026-12-04 08:00:00,reject,released,2026-12-02 10:00:00\n"), std::string::npos)
        << overridden.Out;
    EXPECT_NE(AuditText().find("QC interval,Glucose,,,,,every: 24h"), std::string::npos) << AuditText();
}

TEST_P(StoreCommand, twoProcessesImportAndDecideAtOnceAndNothingIsLost)
{
    const std::string a = WriteRuns(FDir / "a.csv", "A", 400, 1), b = WriteRuns(FDir / "b.csv", "B", 400, 2);
    {
        const auto first = Start(Import(a)), second = Start(Import(b));
        EXPECT_EQ(first->Wait(std::chrono::seconds(60)), 0);
        EXPECT_EQ(second->Wait(std::chrono::seconds(60)), 0);
    }
    EXPECT_EQ(StoredRuns(), 800u);
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        char run[16];
        std::snprintf(run, sizeof run, "A%06d", round);
        const std::string decide = "decide STORE --analyte Glucose " + std::string(run) + " --reason 'seen at once' --";
        ShellResult results[2];
        std::thread other([&] { results[1] = Run(decide + "reject --action Recalibrated"); });
        results[0] = Run(decide + "accept");
        other.join();
        EXPECT_EQ(std::min(results[0].Status, results[1].Status), 0) << results[0].Err << results[1].Err;
        EXPECT_EQ(std::max(results[0].Status, results[1].Status), 3) << results[0].Err << results[1].Err;
        const std::string& loser = results[0].Status == 3 ? results[0].Err : results[1].Err;
        EXPECT_NE(loser.find("decided already"), std::string::npos) << loser;
    }
    const ShellResult verified = Run("verify STORE");
    EXPECT_EQ(verified.Status, 0) << "one chain of the writers' entries, every run as judged: " << verified.Out;
}

TEST_P(StoreCommand, ofTwoSignaturesOfAMonthMadeAtOnceOneIsStoredAndTheOtherExitsThree)
{
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        const std::string sign = "sign STORE --analyte Glucose --meaning approved --month 2026-0" + std::to_string(round);
        ShellResult results[2];
        std::thread other([&] { results[1] = Run(sign + " --comment other"); });
        results[0] = Run(sign);
        other.join();
        EXPECT_EQ(std::min(results[0].Status, results[1].Status), 0) << results[0].Err << results[1].Err;
        EXPECT_EQ(std::max(results[0].Status, results[1].Status), 3) << results[0].Err << results[1].Err;
        const std::string& loser = results[0].Status == 3 ? results[0].Err : results[1].Err;
        EXPECT_NE(loser.find("was signed approved already"), std::string::npos) << loser;
    }
    const ShellResult verified = Run("verify STORE");
    EXPECT_EQ(verified.Status, 0) << verified.Out;
}

TEST_P(StoreCommand, anImportKilledMidwayLeavesAllOfItOrNone)
{
    const std::string big = WriteRuns(FDir / "big.csv", "K", 60000);
    for (const int delay : {150, 400, 900}) {
        SCOPED_TRACE(delay);
        {
            const auto import = Start(Import(big));
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            import->Kill();
            import->Wait(std::chrono::seconds(30));
        }
        const std::size_t stored = StoredRuns();
        EXPECT_TRUE(stored == 0 || stored == 60000) << stored << " runs stored";
        if (stored)
            break;
    }
    EXPECT_EQ(Run("runs STORE --analyte Glucose --last 1").Status < 2, true) << "the store is usable afterwards";
    EXPECT_EQ(Run("verify STORE").Status, 0) << "and holds";
}

TEST_P(StoreCommand, theAuditTrailCannotBeChangedWithTheEnginesOwnTool)
{
    ASSERT_EQ(Run(Import(WriteRuns(FDir / "a.csv", "A", 3))).Status, 0);
    ASSERT_EQ(Run("decide STORE --analyte Glucose A000001 --accept --reason fine").Status, 0);
    const std::string before = AuditText();
    for (const char* sql : {"UPDATE audit_trail SET reason = 'nothing happened'", "DELETE FROM audit_trail", "UPDATE audit_trail SET user_name = 'someone else' WHERE id = 1"}) {
        SCOPED_TRACE(sql);
        const ShellResult result = GetParam() == Engine::Sqlite
                                       ? RunShell("sqlite3 " + ShellQuoted(FStore) + " " + ShellQuoted(sql))
                                       : RunShell("psql -X -q -v ON_ERROR_STOP=1 " + ShellQuoted(FStore) + " -c " +
                                                  ShellQuoted(std::string("SET search_path = westgard, westgard_audit; ") + sql));
        EXPECT_NE(result.Status, 0);
        EXPECT_NE(result.Err.find("append-only"), std::string::npos) << result.Err;
    }
    if (GetParam() == Engine::Postgres) {
        // Also the owner of the tables, and TRUNCATE: the trail is not theirs.
        const ShellResult owner = RunShell("psql -X -q -v ON_ERROR_STOP=1 " + ShellQuoted(FStore) + " -c " +
                                           ShellQuoted("SET ROLE westgard_admin; TRUNCATE westgard_audit.audit_trail"));
        EXPECT_NE(owner.Status, 0);
        EXPECT_NE(owner.Err.find("permission denied"), std::string::npos) << owner.Err;
    }
    EXPECT_EQ(AuditText(), before);
}

// What verify prints: one line per finding, then the head of the chain.
struct Verified {
    int Status = 0;
    std::string Findings; // the lines before the head
    std::string Head;
};

TEST_P(StoreCommand, verifyFindsAVerdictAndAnAuditEntryRewrittenPastTheStoresTriggers)
{
    ASSERT_EQ(Run(Import(Docs + "/sample-qc.csv") + " --time Run").Status, 0);
    ASSERT_EQ(Run("decide STORE --analyte Glucose 2025-03-20 --reject --reason shift --action recalibrated").Status, 0);
    const auto verify = [&] {
        const ShellResult result = Run("verify STORE");
        Verified verified{result.Status, result.Out, ""};
        const std::size_t head = result.Out.rfind("audit chain head: ");
        if (head != std::string::npos && result.Out.back() == '\n') {
            verified.Findings = result.Out.substr(0, head);
            verified.Head = result.Out.substr(head + 18, result.Out.size() - head - 19);
        }
        return verified;
    };
    const Verified clean = verify();
    EXPECT_EQ(clean.Status, 0) << clean.Findings;
    EXPECT_EQ(clean.Findings, "");
    ASSERT_EQ(clean.Head.size(), 64u);
    EXPECT_EQ(clean.Head.find_first_not_of("0123456789abcdef"), std::string::npos) << clean.Head;

    // Each rewrite as the engine's own tool makes it, by someone who may drop the store's triggers.
    const auto tamper = [&](const std::string& Sqlite, const std::string& Postgres) {
        return GetParam() == Engine::Sqlite ? RunShell("sqlite3 " + ShellQuoted(FStore) + " " + ShellQuoted(Sqlite))
                                            : RunShell("psql -X -q -v ON_ERROR_STOP=1 " + ShellQuoted(FStore) + " -c " + ShellQuoted(Postgres));
    };
    const std::string rejected = "(SELECT min(id) FROM westgard.run WHERE verdict = 'reject' AND disposition_id IS NULL)";
    if (GetParam() == Engine::Sqlite) {
        const ShellResult refused = tamper("UPDATE run SET verdict = 'accept', rules = '' WHERE verdict = 'reject'", "");
        EXPECT_NE(refused.Status, 0) << "the shell cannot chain the audit entry of the change";
        EXPECT_NE(refused.Err.find("westgard_chain"), std::string::npos) << refused.Err;
        const ShellResult entry = tamper("INSERT INTO audit_trail (id, at, user_name, table_name, action, row_key, reason, entry_hash) "
                                         "SELECT max(id) + 1, '2027-01-04 08:00:00.000', 'x', 'run', 'update', '1', 'x', 'x' FROM audit_trail",
                                         "");
        EXPECT_NE(entry.Status, 0) << "nor can it add an entry of its own";
        EXPECT_NE(entry.Err.find("westgard_chained"), std::string::npos) << entry.Err;
        EXPECT_EQ(verify().Head, clean.Head) << "nothing was changed";
    }
    ASSERT_EQ(tamper("DROP TRIGGER run_audit_update; UPDATE run SET verdict = 'accept', rules = '', reject_rules = '' "
                     "WHERE id = (SELECT min(id) FROM run WHERE verdict = 'reject' AND disposition_id IS NULL)",
                     "ALTER TABLE westgard.run DISABLE TRIGGER USER; UPDATE westgard.run SET verdict = 'accept', rules = '', reject_rules = '' "
                     "WHERE id = " + rejected)
                  .Status,
              0);
    const Verified verdict = verify();
    EXPECT_EQ(verdict.Status, 1);
    EXPECT_EQ(verdict.Findings, "run 2025-01-20 of Glucose: stored accept, judged now reject (1-2s,R-4s)\n");

    ASSERT_EQ(tamper("DROP TRIGGER audit_trail_no_update; UPDATE audit_trail SET reason = 'nothing happened' WHERE id = 3",
                     "ALTER TABLE westgard_audit.audit_trail DISABLE TRIGGER audit_trail_append_only; "
                     "UPDATE westgard_audit.audit_trail SET reason = 'nothing happened' WHERE id = 3")
                  .Status,
              0);
    const Verified entry = verify();
    EXPECT_EQ(entry.Status, 1);
    EXPECT_NE(entry.Findings.find("audit entry 3: its hash does not follow from its content and the entry before it\n"), std::string::npos)
        << entry.Findings;
    EXPECT_EQ(entry.Head, clean.Head) << "the head is the last entry's, which no one rewrote";

    EXPECT_EQ(Run("verify STORE extra").Status, 2);
    EXPECT_EQ(RunShell(ShellQuoted(Store) + " verify " + ShellQuoted(FDir / "missing.db")).Status, 2);
}

TEST_P(StoreCommand, verifyFindsAResultChangedDeletedOrAddedPastTheTriggersAfterALeanImport)
{
    // Three imports, one tampered with each way, by someone who may drop or disable the store's triggers.
    struct Case {
        const char* Prefix;
        std::string Sqlite, Postgres, Finding;
    };
    const auto run = [](const char* Prefix, bool Server) {
        return std::string("(SELECT min(id) FROM ") + (Server ? "westgard." : "") + "run WHERE name LIKE '" + Prefix + "%')";
    };
    const std::vector<Case> cases{
        {"A", "DROP TRIGGER result_is_kept; DROP TRIGGER result_audit_update; UPDATE result SET value = value + 0.001 WHERE seq = 1 AND run_id = " + run("A", false),
         "ALTER TABLE westgard.result DISABLE TRIGGER USER; UPDATE westgard.result SET value = value + 0.001 WHERE seq = 1 AND run_id = " + run("A", true),
         "the rows stored for it do not give the hash its entry holds"},
        {"B", "DROP TRIGGER result_audit_delete; DELETE FROM result WHERE seq = 2 AND run_id = " + run("B", false),
         "ALTER TABLE westgard.result DISABLE TRIGGER USER; DELETE FROM westgard.result WHERE seq = 2 AND run_id = " + run("B", true),
         "it stored 3 runs and 6 results, the store holds 3 and 5"},
        {"C", "DROP TRIGGER result_audit_insert; INSERT INTO result (run_id, seq, level, value, target_id, mean, sd, import_id) "
              "SELECT run_id, 3, level, value, target_id, mean, sd, import_id FROM result WHERE seq = 1 AND run_id = " + run("C", false),
         "ALTER TABLE westgard.result DISABLE TRIGGER USER; INSERT INTO westgard.result (run_id, seq, level, value, target_id, mean, sd, import_id) "
         "SELECT run_id, 3, level, value, target_id, mean, sd, import_id FROM westgard.result WHERE seq = 1 AND run_id = " + run("C", true),
         "it stored 3 runs and 6 results, the store holds 3 and 7"},
    };
    std::vector<std::string> files;
    for (const Case& one : cases) {
        files.push_back(WriteRuns(FDir / (std::string(one.Prefix) + ".csv"), one.Prefix, 3));
        ASSERT_EQ(Run(Import(files.back())).Status, 0);
    }
    const ShellResult clean = Run("verify STORE");
    ASSERT_EQ(clean.Status, 0) << clean.Out;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& one = cases[i];
        SCOPED_TRACE(one.Prefix);
        const ShellResult tampered = GetParam() == Engine::Sqlite
                                         ? RunShell("sqlite3 " + ShellQuoted(FStore) + " " + ShellQuoted(one.Sqlite))
                                         : RunShell("psql -X -q -v ON_ERROR_STOP=1 " + ShellQuoted(FStore) + " -c " + ShellQuoted(one.Postgres));
        ASSERT_EQ(tampered.Status, 0) << tampered.Err;
        const ShellResult verified = Run("verify STORE");
        EXPECT_EQ(verified.Status, 1) << verified.Out;
        const std::string import = "import " + std::to_string(i + 1) + " (import of " + files[i] + ", audit entry ";
        const std::size_t at = verified.Out.find(import);
        ASSERT_NE(at, std::string::npos) << verified.Out;
        const std::size_t line = verified.Out.find('\n', at);
        EXPECT_NE(verified.Out.substr(at, line - at).find(one.Finding), std::string::npos) << verified.Out;
    }
}

TEST_P(StoreCommand, aDamagedStoreIsRefused)
{
    if (GetParam() == Engine::Postgres)
        GTEST_SKIP() << "a server's files are its own";
    {
        std::fstream file(FStore, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(0);
        file.write("garbage, not a database", 23);
    }
    for (const char* command : {"runs STORE --analyte Glucose", "init STORE", "audit STORE"}) {
        SCOPED_TRACE(command);
        const ShellResult result = Run(command);
        EXPECT_EQ(result.Status, 2);
        EXPECT_EQ(LineCount(result.Err), 1u) << result.Err;
    }
}

// The names and bytes of everything under Dir.
std::string Snapshot(const std::filesystem::path& Dir)
{
    std::string text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Dir)) {
        text += entry.path().string() + "\n";
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            text += std::string(std::istreambuf_iterator<char>(in), {}) + "\n";
        }
    }
    return text;
}

TEST_P(StoreCommand, keepsAnAnalytesAllowableErrorAndALotLevelsReferenceValue)
{
    const struct {
        const char* Arguments;
        int Status;
        const char* Says;
    } cases[] = {
        {"analyte STORE --analyte Glucose --tea 10", 0, "Glucose: unit (none), 2 decimals, no QC interval, TEa 10 %\n"},
        {"analyte STORE --analyte Glucose --unit mg/dL", 0, "Glucose: unit mg/dL, 2 decimals, no QC interval, TEa 10 %\n"},
        {"analyte STORE --analyte Glucose --tea 0", 2, "--tea needs a percentage above 0"},
        {"targets STORE --analyte Glucose --lot L1 --level 1 --reference 101.5", 0, "Glucose lot L1 level 1: reference value 101.5\n"},
        {"targets STORE --analyte Glucose --lot L2 --level 1 --mean 98 --sd 3 --reference 99", 0,
         "Glucose lot L2 level 1: mean 98, SD 3 (fixed), valid from the beginning\nGlucose lot L2 level 1: reference value 99\n"},
        {"targets STORE --analyte Glucose --lot L1 --level 2 --reference 0", 2, "--reference must not be 0"},
        {"targets STORE --analyte Glucose --lot L1 --level 2 --reference x", 2, "--reference needs a number"},
        {"targets STORE --analyte Glucose --lot L1 --level 2 --reference 300 --from 2026-01-01", 2, "--from goes with a target's"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments);
        const ShellResult result = Run(c.Arguments);
        EXPECT_EQ(result.Status, c.Status) << result.Err;
        if (c.Status == 0)
            EXPECT_EQ(result.Out, c.Says);
        else
            EXPECT_NE(result.Err.find(c.Says), std::string::npos) << result.Err;
    }
    const std::string audit = AuditText();
    EXPECT_NE(audit.find(",added,allowable total error,Glucose,,,,,tea: 10,allowable total error set"), std::string::npos) << audit;
    EXPECT_NE(audit.find(",added,reference value,Glucose,,L1,1,,value: 101.5"), std::string::npos) << audit;
}

TEST(StoreCommandPaths, onlyInitMakesAStoreAndEveryOtherCommandRefusesWhatIsNoneNamingIt)
{
    TempDir dir;
    const std::string csv = WriteRuns(dir / "runs.csv", "R", 2);
    std::ofstream(dir / "empty.db").flush();
    std::ofstream(dir / "text.db") << "not a database\n";
    std::filesystem::create_directory(dir / "folder.db");
    std::filesystem::copy_file(Docs + "/sample-qc.db", dir / "sample.db");
    const std::string before = Snapshot(dir.Path());
    for (const char* name : {"missing.db", "sub/missing.db", "empty.db", "text.db", "folder.db", "sample.db"}) {
        const std::string path = dir / name;
        for (const std::string& arguments :
             {"import " + ShellQuoted(path) + " --analyte Glucose --lot L1 --run Run --level Level " + ShellQuoted(csv),
              "targets " + ShellQuoted(path) + " --analyte Glucose --lot L1 --level 1 --mean 100 --sd 3",
              "runs " + ShellQuoted(path) + " --analyte Glucose", "decide " + ShellQuoted(path) + " --analyte Glucose R000001 --accept --reason x",
              "audit " + ShellQuoted(path)}) {
            SCOPED_TRACE(arguments);
            const ShellResult result = RunShell(ShellQuoted(Store) + " " + arguments);
            EXPECT_EQ(result.Status, 2);
            EXPECT_EQ(LineCount(result.Err), 1u) << result.Err;
            EXPECT_NE(result.Err.find(path), std::string::npos) << "the message names the store: " << result.Err;
            EXPECT_EQ(Snapshot(dir.Path()), before) << "nothing is made or changed";
        }
    }
    EXPECT_EQ(RunShell(ShellQuoted(Store) + " init " + ShellQuoted(dir / "empty.db")).Status, 0) << "init makes an empty file a store";
    EXPECT_EQ(RunShell(ShellQuoted(Store) + " targets " + ShellQuoted(dir / "empty.db") + " --analyte Glucose --lot L1 --level 1 --mean 100 --sd 3").Status, 0);
}

TEST(StoreCommandPaths, anEmptyServerDatabaseIsNoStoreAndIsLeftEmpty)
{
    WESTGARD_REQUIRE_POSTGRES();
    PgTestDatabase database;
    const std::string store = ShellQuoted(database.ConnInfo());
    for (const std::string& arguments :
         {"targets " + store + " --analyte Glucose --lot L1 --level 1 --mean 100 --sd 3", "runs " + store + " --analyte Glucose"}) {
        SCOPED_TRACE(arguments);
        const ShellResult result = RunShell(ShellQuoted(Store) + " " + arguments);
        EXPECT_EQ(result.Status, 2);
        EXPECT_NE(result.Err.find("is not a QC store yet"), std::string::npos) << result.Err;
    }
    const ShellResult tables = RunShell("psql -XAtq " + store + " -c \"SELECT count(*) FROM pg_tables WHERE schemaname NOT IN ('pg_catalog', 'information_schema')\"");
    EXPECT_EQ(tables.Out, "0\n") << tables.Err;
}

// A sound store of Runs two-level glucose runs in Dir, made by the program itself, the one the damage tests spoil copies of.
std::string SoundStore(const TempDir& Dir, int Runs)
{
    const std::string sound = Dir / "sound.db";
    for (const std::string& step : {std::string("init S"), std::string("targets S --analyte Glucose --lot L1 --level 1 --mean 100 --sd 3"),
                                    std::string("targets S --analyte Glucose --lot L1 --level 2 --mean 300 --sd 7"),
                                    "import S --analyte Glucose --lot L1 --run Run --level Level " + ShellQuoted(WriteRuns(Dir / "runs.csv", "R", Runs))}) {
        std::string command = step;
        command.replace(command.find(" S"), 2, " " + ShellQuoted(sound));
        EXPECT_EQ(RunShell(ShellQuoted(Store) + " " + command).Status, 0) << command;
    }
    return sound;
}

// Damage to a page of the run table, its indexes or the result table, as a
// failing disk leaves it: a command that reads the damaged table refuses the
// store (exit 2, one line naming it), never printing or judging against fewer
// runs; runs, which reads no result, prints every run past a damaged result
// table; check lists the damage.
TEST(StoreCommandDamage, aDamagedPageOfATableOrAnIndexIsRefusedNeverReadAsFewerRuns)
{
    TempDir dir;
    const std::string sound = SoundStore(dir, 2000);
    ASSERT_EQ(LineCount(RunShell(ShellQuoted(Store) + " runs " + ShellQuoted(sound) + " --analyte Glucose").Out), 2001u);
    const std::string more = WriteRuns(dir / "more.csv", "M", 3);
    const struct {
        const char* Name;
        void (*Damage)(std::string&);
    } damages[] = {{"lost cells", page_damage::LowerCellCount},
                   {"raised cell count", page_damage::RaiseCellCount},
                   {"zeroed cells", page_damage::ZeroCells},
                   {"zeroed first cells", page_damage::ZeroFirstCells},
                   {"scrambled", page_damage::Scramble}};
    for (const char* structure : {"run", "run_by_time", "sqlite_autoindex_run_1", "result"}) {
        for (const auto& damage : damages) {
            SCOPED_TRACE(std::string(structure) + ", " + damage.Name);
            const std::string damaged = dir / "damaged.db";
            std::filesystem::copy_file(sound, damaged, std::filesystem::copy_options::overwrite_existing);
            DamageFirstLeaf(damaged, structure, damage.Damage);
            std::ifstream in(damaged, std::ios::binary);
            const std::string before(std::istreambuf_iterator<char>(in), {});
            const std::string runs = "runs " + ShellQuoted(damaged) + " --analyte Glucose";
            const bool readByRuns = std::string(structure) != "result";
            if (!readByRuns) {
                const ShellResult result = RunShell(ShellQuoted(Store) + " " + runs);
                EXPECT_NE(result.Status, 2) << result.Err;
                EXPECT_EQ(LineCount(result.Out), 2001u) << result.Err;
            }
            for (const std::string& arguments :
                 {runs, "import " + ShellQuoted(damaged) + " --analyte Glucose --lot L1 --run Run --level Level " + ShellQuoted(more)}) {
                if (!readByRuns && arguments == runs)
                    continue;
                const ShellResult result = RunShell(ShellQuoted(Store) + " " + arguments);
                EXPECT_EQ(result.Status, 2) << arguments << ": " << LineCount(result.Out) << " lines out";
                EXPECT_EQ(result.Out, "");
                EXPECT_EQ(LineCount(result.Err), 1u) << result.Err;
                EXPECT_NE(result.Err.find(damaged + ": the database file is damaged"), std::string::npos) << result.Err;
            }
            std::ifstream after(damaged, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), before) << "the damaged file is left as it was";
            const ShellResult check = RunShell(ShellQuoted(Store) + " check " + ShellQuoted(damaged));
            EXPECT_EQ(check.Status, 1) << check.Err;
            EXPECT_NE(check.Out.find(damaged + ": damaged, "), std::string::npos) << check.Out;
        }
    }
    const ShellResult check = RunShell(ShellQuoted(Store) + " check " + ShellQuoted(sound));
    EXPECT_EQ(check.Status, 0) << check.Err;
    EXPECT_EQ(check.Out, sound + ": no damage found by SQLite's integrity_check of every table and index\n");
}

// The same damage to a store large enough that the run table is checked on a
// second connection while the command reads it: status and runs print
// nothing and refuse the store, and an import writes nothing.
TEST(StoreCommandDamage, aLargeTableCheckedBesideTheReadIsRefusedBeforeAnyOfItIsPrinted)
{
    TempDir dir;
    const std::string sound = SoundStore(dir, 10500);
    ASSERT_EQ(LineCount(RunShell(ShellQuoted(Store) + " runs " + ShellQuoted(sound) + " --analyte Glucose").Out), 10501u);
    ASSERT_EQ(LineCount(RunShell(ShellQuoted(Store) + " status " + ShellQuoted(sound)).Out), 2u);
    const std::string more = WriteRuns(dir / "more.csv", "M", 3);
    const struct {
        const char* Name;
        void (*Damage)(std::string&);
    } damages[] = {{"lost cells", page_damage::LowerCellCount}, {"zeroed cells", page_damage::ZeroCells}, {"scrambled", page_damage::Scramble}};
    for (const char* structure : {"run", "run_by_time", "sqlite_autoindex_run_1"}) {
        for (const auto& damage : damages) {
            SCOPED_TRACE(std::string(structure) + ", " + damage.Name);
            const std::string damaged = dir / "damaged.db";
            std::filesystem::copy_file(sound, damaged, std::filesystem::copy_options::overwrite_existing);
            DamageFirstLeaf(damaged, structure, damage.Damage);
            std::ifstream in(damaged, std::ios::binary);
            const std::string before(std::istreambuf_iterator<char>(in), {});
            for (const std::string& arguments :
                 {"status " + ShellQuoted(damaged), "runs " + ShellQuoted(damaged) + " --analyte Glucose",
                  "import " + ShellQuoted(damaged) + " --analyte Glucose --lot L1 --run Run --level Level " + ShellQuoted(more)}) {
                const ShellResult result = RunShell(ShellQuoted(Store) + " " + arguments);
                EXPECT_EQ(result.Status, 2) << arguments << ": " << LineCount(result.Out) << " lines out";
                EXPECT_EQ(result.Out, "") << arguments;
                EXPECT_EQ(LineCount(result.Err), 1u) << result.Err;
                EXPECT_NE(result.Err.find(damaged + ": the database file is damaged"), std::string::npos) << result.Err;
            }
            std::ifstream after(damaged, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), before) << "the damaged file is left as it was";
        }
    }
}

// Damage to a page of the audit trail: a command that reads or writes the
// trail refuses the store, never chaining onto or printing a shortened trail;
// runs, which reads no entry of it, prints every run.
TEST(StoreCommandDamage, aDamagedAuditTrailIsRefusedByWhatReadsOrWritesIt)
{
    TempDir dir;
    const std::string store = dir / "qc.db";
    for (const std::string& step : {std::string("init S"), std::string("targets S --analyte Glucose --lot L1 --level 1 --mean 100 --sd 3"),
                                    std::string("targets S --analyte Glucose --lot L1 --level 2 --mean 300 --sd 7"),
                                    "import S --analyte Glucose --lot L1 --run Run --level Level " + ShellQuoted(WriteRuns(dir / "runs.csv", "R", 300))}) {
        std::string command = step;
        command.replace(command.find(" S"), 2, " " + ShellQuoted(store));
        ASSERT_EQ(RunShell(ShellQuoted(Store) + " " + command).Status, 0) << command;
    }
    DamageFirstLeaf(store, "audit_trail", page_damage::LowerCellCount);
    EXPECT_EQ(LineCount(RunShell(ShellQuoted(Store) + " runs " + ShellQuoted(store) + " --analyte Glucose").Out), 301u);
    const std::string more = WriteRuns(dir / "more.csv", "M", 3);
    for (const std::string& arguments : {"audit " + ShellQuoted(store), "verify " + ShellQuoted(store),
                                         "import " + ShellQuoted(store) + " --analyte Glucose --lot L1 --run Run --level Level " + ShellQuoted(more)}) {
        const ShellResult result = RunShell(ShellQuoted(Store) + " " + arguments);
        EXPECT_EQ(result.Status, 2) << arguments << ": " << result.Out;
        EXPECT_EQ(LineCount(result.Err), 1u) << result.Err;
        EXPECT_NE(result.Err.find(store + ": the database file is damaged"), std::string::npos) << result.Err;
    }
}

// Stray writes of 16 random bytes anywhere in the file, as a failing disk
// leaves them: runs either refuses the store or prints every run, never fewer.
TEST(StoreCommandDamage, aStrayWriteAnywhereNeverReadsAsFewerRuns)
{
    TempDir dir;
    const std::string sound = SoundStore(dir, 2000);
    std::ifstream in(sound, std::ios::binary);
    const std::string file(std::istreambuf_iterator<char>(in), {});
    std::mt19937 random(24);
    int refused = 0;
    for (int write = 0; write < 100; ++write) {
        const std::size_t at = std::uniform_int_distribution<std::size_t>(100, file.size() - 16)(random);
        std::string damaged = file;
        for (std::size_t i = 0; i < 16; ++i)
            damaged[at + i] = static_cast<char>(random());
        const std::string path = dir / "damaged.db";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
        const ShellResult result = RunShell(ShellQuoted(Store) + " runs " + ShellQuoted(path) + " --analyte Glucose");
        SCOPED_TRACE("16 bytes at " + std::to_string(at));
        if (result.Status == 2) {
            ++refused;
            EXPECT_EQ(result.Out, "");
        } else {
            EXPECT_EQ(LineCount(result.Out), 2001u) << result.Err;
        }
    }
    EXPECT_GT(refused, 0) << "some writes hit what the store reads";
}

TEST(StoreCommandDamage, checkOnAServerUsesAmcheckWhereTheDatabaseHasIt)
{
    WESTGARD_REQUIRE_POSTGRES();
    PgTestDatabase database;
    const std::string store = ShellQuoted(database.ConnInfo());
    ASSERT_EQ(RunShell(ShellQuoted(Store) + " init " + store).Status, 0);
    const ShellResult plain = RunShell(ShellQuoted(Store) + " check " + store);
    EXPECT_EQ(plain.Status, 0) << plain.Err;
    EXPECT_NE(plain.Out.find("amcheck is not installed"), std::string::npos) << plain.Out;
    const ShellResult extension = RunShell("psql -XAtq " + store + " -c 'CREATE EXTENSION amcheck'");
    if (extension.Status != 0)
        GTEST_SKIP() << "amcheck cannot be installed here: " << extension.Err;
    const ShellResult checked = RunShell(ShellQuoted(Store) + " check " + store);
    EXPECT_EQ(checked.Status, 0) << checked.Err << checked.Out;
    EXPECT_NE(checked.Out.find("no damage found by amcheck"), std::string::npos) << checked.Out;
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreCommand, ::testing::Values(Engine::Sqlite, Engine::Postgres), EngineName);

TEST_P(StoreCommand, theAuditNamesWhatEachChangeBelongsToAndEachFieldFromOldToNew)
{
    ASSERT_EQ(Run("analyte STORE --analyte Glucose --unit mmol/L --decimals 1").Status, 0);
    const std::string first = FDir / "a.csv", again = FDir / "b.csv";
    std::ofstream(first) << "Run;Level;Value\nA1;1;115\nA1;2;300\n";
    std::ofstream(again) << "Run;Level;Value\nA1;1;101,5\nA1;2;300\n";
    ASSERT_EQ(Run(Import(first) + " --instrument Cobas").Status, 0);
    const ShellResult decided = Run("decide STORE --analyte Glucose A1 --reject --reason Shift --action Recalibrated --");
    ASSERT_EQ(decided.Status, 0) << decided.Err;
    ASSERT_EQ(Run(Import(again) + " --instrument Cobas --replace").Status, 0);
    ASSERT_EQ(Run("analyte STORE --analyte Glucose --decimals 2").Status, 0) << "what is not given stays";

    const ShellResult audit = Run("audit STORE");
    ASSERT_EQ(audit.Status, 0) << audit.Err;
    // Who and when are the store's ("A1: reject by USER at TIME"); the rest is the same on both engines.
    const std::size_t by = decided.Out.find(" by "), when = decided.Out.find(" at ");
    const std::string user = decided.Out.substr(by + 4, when - by - 4), decidedAt = decided.Out.substr(when + 4, 23);
    std::string table;
    std::istringstream in(audit.Out);
    for (std::string line; std::getline(in, line);) {
        const std::string rest = line.substr(line.find(',', line.find(',') + 1) + 1);
        const std::string what = rest.substr(rest.find(',') + 1, rest.find(',', rest.find(',') + 1) - rest.find(',') - 1);
        if (what == "import") // its hash and time apart
            table += rest.substr(0, rest.find("; rows_hash")) + "\n";
        else if (what != "role" && what != "run" && what != "participant") // a file's roles: a server keeps its own; runs' judgements apart
            table += rest + "\n";
    }
    EXPECT_EQ(audit.Out.find(",added,run,"), std::string::npos) << "an import's runs are its one entry: " << audit.Out;
    EXPECT_NE(audit.Out.find(",changed,run,Glucose,Cobas,L1,,A1,"), std::string::npos) << "a replaced run's judgement is audited: " << audit.Out;
    const std::string decision = "kind: reject; restart: 0; reason: Shift; action: Recalibrated; decided_by: " + user + "; decided_at: " + decidedAt;
    EXPECT_EQ(table, "action,what,analyte,instrument,lot,level,run,change,reason\n"
                     "added,analyte,Glucose,,,,,decimals: 2,target set\n"
                     "added,target,Glucose,,L1,1,,mean: 100; sd: 3; origin: fixed; created_by: " + user + ",target set\n"
                     "added,target,Glucose,,L1,2,,mean: 300; sd: 7; origin: fixed; created_by: " + user + ",target set\n"
                     "changed,analyte,Glucose,,,,,unit: (none) \u2192 mmol/L; decimals: 2 \u2192 1,analyte set up\n"
                     "added,import,,,,,,source: import of " + first + "; runs: 1; results: 2; participants: 2\n"
                     "added,decision,Glucose,Cobas,L1,,A1," + decision + ",Shift\n"
                     "removed,result,Glucose,Cobas,L1,1,A1,value: 115,replaced by import of " + again + "\n"
                     "removed,result,Glucose,Cobas,L1,2,A1,value: 300,replaced by import of " + again + "\n"
                     "dropped,decision,Glucose,Cobas,L1,,A1," + decision + ",replaced by import of " + again + "\n"
                     "added,import,,,,,,source: import of " + again + "; runs: 0; results: 2; participants: 0\n"
                     "changed,analyte,Glucose,,,,,decimals: 1 \u2192 2,analyte set up\n");
    EXPECT_EQ(audit.Out.find("_id"), std::string::npos) << "no internal ids: " << audit.Out;
}

// westgard-store run by a bench and by a supervisor: on a server, logins of
// their own; on a file, the operating system's logins (the child drops root
// for nobody, the bench, or daemon, whom the store's admin made a supervisor).
class StoreCommandPolicy : public StoreCommand {
protected:
    static constexpr uid_t Nobody = 65534, Daemon = 1;

    void SetUp() override
    {
        if (GetParam() == Engine::Sqlite && ::getuid() != 0)
            GTEST_SKIP() << "running as other logins needs root";
        StoreCommand::SetUp();
        if (IsSkipped())
            return;
        if (GetParam() == Engine::Postgres) {
            const std::string suffix = std::to_string(::getpid());
            for (const char* role : {"bench", "supervisor"}) {
                FLogins[role] = std::string(role) + "_cli_" + suffix;
                FDatabase->Admin().Exec("CREATE ROLE " + FLogins[role] + " LOGIN IN ROLE westgard_" + role);
            }
        } else {
            FLogins = {{"bench", "nobody"}, {"supervisor", "daemon"}};
            ASSERT_EQ(Run("user STORE daemon --role supervisor").Status, 0);
            // The other logins write the store and the files beside it.
            std::filesystem::permissions(FDir.Path(), std::filesystem::perms::all);
            for (const char* file : {"qc.db", "qc.db-wal", "qc.db-shm"})
                if (std::filesystem::exists(FDir / file))
                    std::filesystem::permissions(FDir / file, std::filesystem::perms::all & ~std::filesystem::perms::owner_exec &
                                                                  ~std::filesystem::perms::group_exec & ~std::filesystem::perms::others_exec);
        }
    }
    void TearDown() override
    {
        if (FDatabase)
            for (const auto& [role, login] : FLogins)
                try {
                    PgConnection(PgTestDatabase::Server()).Exec("DROP ROLE IF EXISTS " + login);
                } catch (...) {
                }
    }
    // westgard-store with Arguments as Role ("bench", "supervisor"); STORE stands for the store.
    ProgramOutcome As(const std::string& Role, std::vector<std::string> Arguments)
    {
        ProgramRunOptions options;
        for (std::string& argument : Arguments)
            if (argument == "STORE")
                argument = GetParam() == Engine::Postgres ? FStore + " user=" + FLogins.at(Role) : FStore;
        if (GetParam() == Engine::Sqlite)
            options.AsUser = Role == "bench" ? Nobody : Daemon;
        return RunProgram(Store, Arguments, options);
    }
    std::map<std::string, std::string> FLogins;
};

TEST_P(StoreCommandPolicy, aBenchGetsExitFourNamingTheRoleAndASupervisorMayAsTheLibraryHasIt)
{
    const struct {
        const char* Name;
        std::vector<std::string> Before; // done first, allowed (RUN stands for the case's run)
        std::vector<std::string> Do;
        int Bench, Supervisor;
        const char* Says;
    } cases[] = {
        {"a reject without a corrective action", {}, {"decide", "STORE", "--analyte", "Glucose", "RUN", "--reject", "--reason", "shift"}, 2, 2,
         "a reject needs a corrective action"},
        {"an override", {}, {"decide", "STORE", "--analyte", "Glucose", "RUN", "--accept", "--reason", "known interference"}, 4, 0,
         "an override needs a supervisor"},
        {"replacing a decided run",
         {"decide", "STORE", "--analyte", "Glucose", "RUN", "--reject", "--reason", "shift", "--action", "Recalibrated"},
         {"import", "STORE", "--analyte", "Glucose", "--lot", "L1", "--run", "Run", "--level", "Level", "--replace", "FILE"}, 4, 0,
         "which has a decision, needs a supervisor"},
        {"a target", {}, {"targets", "STORE", "--analyte", "Glucose", "--lot", "L1", "--level", "3", "--mean", "5", "--sd", "1"}, 4, 0,
         "setting a target needs a supervisor"},
        {"an analyte's settings", {}, {"analyte", "STORE", "--analyte", "Glucose", "--unit", "mg/dL", "--decimals", "0"}, 4, 0,
         "setting up an analyte needs a supervisor"},
        {"a QC interval", {}, {"analyte", "STORE", "--analyte", "Glucose", "--every", "8h"}, 4, 0, "setting a QC interval needs a supervisor"},
        {"an allowable total error", {}, {"analyte", "STORE", "--analyte", "Glucose", "--tea", "10"}, 4, 0,
         "setting an allowable total error needs a supervisor"},
        {"a reference value", {}, {"targets", "STORE", "--analyte", "Glucose", "--lot", "L1", "--level", "1", "--reference", "101"}, 4, 0,
         "setting a reference value needs a supervisor"},
        {"a test code mapped", {}, {"map", "STORE", "--instrument", "*", "--test", "GLU", "--analyte", "Glucose"}, 4, 0,
         "mapping a test code needs a supervisor"},
        {"a control mapped", {}, {"map", "STORE", "--control", "QC-RUN", "--lot", "L1", "--level", "1"}, 4, 0, "mapping a control needs a supervisor"},
        {"a month's signature", {}, {"sign", "STORE", "--month", "2026-12", "--analyte", "Glucose", "--meaning", "reviewed"}, 4, 0,
         "signing a month needs a supervisor"},
        {"a login's role", {}, {"user", "STORE", "someone", "--role", "supervisor"}, GetParam() == Engine::Sqlite ? 4 : 2,
         GetParam() == Engine::Sqlite ? 4 : 2, GetParam() == Engine::Sqlite ? "needs an admin" : "GRANT westgard_supervisor"},
    };
    int n = 0;
    for (const char* role : {"bench", "supervisor"})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(role) + ": " + c.Name);
            const std::string run = "P" + std::to_string(++n);
            const std::string file = FDir / (run + ".csv");
            std::ofstream(file) << "Run;Level;Value\n" << run << ";1;115\n" << run << ";2;300\n";
            const ProgramOutcome entered = As(role, {"import", "STORE", "--analyte", "Glucose", "--lot", "L1", "--run", "Run", "--level", "Level", file});
            ASSERT_EQ(entered.Status, 0) << entered.Err;
            const auto withRun = [&](std::vector<std::string> Arguments) {
                for (std::string& argument : Arguments)
                    argument = argument == "RUN" ? run : argument == "FILE" ? file : argument == "QC-RUN" ? "QC-" + run : argument;
                return Arguments;
            };
            if (!c.Before.empty()) {
                ASSERT_EQ(As(role, withRun(c.Before)).Status, 0);
            }
            const std::string auditBefore = AuditText();
            const ProgramOutcome done = As(role, withRun(c.Do));
            const int expected = std::string(role) == "bench" ? c.Bench : c.Supervisor;
            EXPECT_EQ(done.Status, expected) << done.Err;
            if (expected == 0)
                continue;
            EXPECT_EQ(LineCount(done.Err), 1u) << done.Err;
            EXPECT_NE(done.Err.find(c.Says), std::string::npos) << done.Err;
            EXPECT_EQ(done.Out, "");
            EXPECT_EQ(AuditText(), auditBefore) << "nothing was changed";
        }
}

TEST_P(StoreCommandPolicy, aMonthIsSignedOncePerMeaningAndASecondSignatureNamesTheFirstUnlessItSupersedes)
{
    const std::vector<std::string> sign{"sign", "STORE", "--month", "2026-12", "--meaning", "approved", "--comment", "all runs reviewed"};
    const std::string auditBefore = AuditText();
    const ProgramOutcome first = As("supervisor", sign);
    ASSERT_EQ(first.Status, 0) << first.Err;
    const std::string signer = FLogins.at("supervisor");
    EXPECT_TRUE(first.Out.starts_with("Glucose 2026-12: approved by " + signer + " at ")) << first.Out;
    const std::string at = first.Out.substr(first.Out.find(" at ") + 4, 23);

    const std::string signedOnce = AuditText();
    const ProgramOutcome second = As("supervisor", sign);
    EXPECT_EQ(second.Status, 3) << second.Err;
    EXPECT_EQ(second.Err, "westgard-store: Glucose 2026-12 was signed approved already by " + signer + " at " + at + "\n");
    EXPECT_EQ(AuditText(), signedOnce) << "nothing was changed";

    std::vector<std::string> again = sign;
    again.push_back("--supersede");
    const ProgramOutcome superseding = As("supervisor", again);
    EXPECT_EQ(superseding.Status, 0) << superseding.Err;
    EXPECT_NE(superseding.Out.find("(supersedes the signature before)"), std::string::npos) << superseding.Out;
    const ProgramOutcome reviewed = As("supervisor", {"sign", "STORE", "--month", "2026-12", "--analyte", "Glucose", "--meaning", "reviewed"});
    EXPECT_EQ(reviewed.Status, 0) << "another meaning is a signature of its own: " << reviewed.Err;

    // Each signature is audited, by its signer, with what it means.
    const std::string audit = Lines(AuditText(), LineCount(auditBefore));
    ASSERT_EQ(LineCount(audit), 3u) << audit;
    std::istringstream entries(audit);
    for (std::string line; std::getline(entries, line);) {
        EXPECT_NE(line.find("," + signer + ",added,month's signature,Glucose,"), std::string::npos) << line;
        EXPECT_NE(line.find("month: 2026-12"), std::string::npos) << line;
    }
    EXPECT_NE(audit.find("meaning: approved; comment: all runs reviewed"), std::string::npos) << audit;
    EXPECT_NE(audit.find("meaning: reviewed"), std::string::npos) << audit;

    for (const auto& [month, says] : {std::pair{"2026-13", "'2026-13' is not a month (2026-12)"}, std::pair{"Dec 2026", "is not a month"}}) {
        const ProgramOutcome bad = As("supervisor", {"sign", "STORE", "--month", month, "--meaning", "approved"});
        EXPECT_EQ(bad.Status, 2) << bad.Err;
        EXPECT_NE(bad.Err.find(says), std::string::npos) << bad.Err;
    }
    const ProgramOutcome meaningless = As("supervisor", {"sign", "STORE", "--month", "2026-12", "--meaning", "read"});
    EXPECT_EQ(meaningless.Status, 2) << meaningless.Err;
    EXPECT_EQ(AuditText(), auditBefore + audit) << "nothing more was changed";
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreCommandPolicy, ::testing::Values(Engine::Sqlite, Engine::Postgres), EngineName);

TEST(StoreCommandServer, aServerStoppedMidImportIsAClearErrorAndNothingHalfWritten)
{
    WESTGARD_REQUIRE_POSTGRES();
    PgOwnCluster cluster;
    TempDir dir;
    const std::string store = ShellQuoted(cluster.ConnInfo());
    for (const char* step : {" init S", " targets S --analyte Glucose --lot L1 --level 1 --mean 100 --sd 3",
                             " targets S --analyte Glucose --lot L1 --level 2 --mean 300 --sd 7"}) {
        std::string command = step;
        command.replace(command.find(" S"), 2, " " + store);
        ASSERT_EQ(RunShell(ShellQuoted(Store) + command).Status, 0) << command;
    }
    const std::string big = WriteRuns(dir / "big.csv", "S", 150000);
    ShellResult import;
    std::thread running([&] {
        import = RunShell(ShellQuoted(Store) + " import " + store + " --analyte Glucose --lot L1 --run Run --level Level " + ShellQuoted(big));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(cluster.Stop(), 0);
    running.join();
    EXPECT_EQ(import.Status, 2) << "the import ended before the server stopped: " << import.Out;
    EXPECT_EQ(LineCount(import.Err), 1u) << import.Err;
    EXPECT_NE(import.Err.find("connection"), std::string::npos) << import.Err;

    ASSERT_EQ(cluster.Resume(), 0);
    const ShellResult runs = RunShell(ShellQuoted(Store) + " runs " + store + " --analyte Glucose");
    EXPECT_EQ(runs.Status, 0) << runs.Err;
    EXPECT_EQ(runs.Out, "run,time,instrument,lot,operator,verdict,rules,disposition\n") << "nothing of the import was stored";
}

} // namespace
