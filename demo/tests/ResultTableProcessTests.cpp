// The result table in real processes: the driver program calls the real
// routines, and these tests check its exit status, what it printed, and the
// file it leaves behind, also after kill -9 and beside a second copy.
#include "ResultTableSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the driver in two ways: RunDriver for a single command up to its exit, and DriverProcess
// for a process that is read, fed or killed while it works. A StateHome gives each scenario its
// own folder, in which the driver leaves Result.db. After the processes have done their part, the
// tests open that file themselves and compare RecordSummary with Summary, which tells a complete
// fill from a partial, doubled or damaged one. The TwoCopies tests use the session command, where
// each line sent brings one line back, so a test can decide which steps overlap.
constexpr int Killed = 128 + SIGKILL;

// "<records>|<lowest Item>|<highest Item>|<set IntDateTime>|<set Value>|<distinct Items>".
std::string RecordSummary(const std::string& FileName)
{
    SqliteConnection file(FileName);
    // count of a column skips NULLs, so a record without its time or value lowers that figure, and
    // the distinct count falls below the total when an Item occurs twice.
    return file.Rows("SELECT count(*), min(Item), max(Item), count(IntDateTime), count(Value), "
                     "count(DISTINCT Item) FROM Result");
}

// The summary of Count whole records numbered 1 to Count.
std::string Summary(int Count)
{
    const std::string n = std::to_string(Count);
    // With Count records, as many distinct whole-number Items, lowest 1 and highest Count, no
    // number can be missing or doubled. Summary(100) is "100|1|100|100|100|100".
    return n + "|1|" + n + "|" + n + "|" + n + "|" + n;
}

// GoogleTest builds a new fixture object for each test, so each one starts with a Home of its own
// and sees no table from another test.
class ResultTableProcessTest : public ::testing::Test {
protected:
    std::string DriveDir() const { return fs::path(Home.TempFolder()).parent_path().string(); }
    std::string FileName() const { return Home.TempFolder() + "/Result.db"; }

    StateHome Home;
};

TEST_F(ResultTableProcessTest, everyFreshProcessDrawsTheKnownFirstTen)
{
    // The second process must print the same ten values as the first, so the sequence may depend
    // neither on the clock nor on anything the first run left behind.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const DriverRun result = RunDriver({"values"}, Home.Path());
        EXPECT_EQ(result.Status, 0) << result.Errors;
        EXPECT_EQ(result.Output, "132 132 145 135 136 142 137 134 137 138\n");
    }
}

TEST_F(ResultTableProcessTest, aStartCreatesAndFillsAndTheNextOneAddsNothing)
{
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const DriverRun result = RunDriver({"fill"}, Home.Path());
        EXPECT_EQ(result.Status, 0) << result.Errors;
        // rfind with position 0 tests for a prefix; the microseconds that follow differ from run
        // to run. The second run must report 100 as well, not 200.
        EXPECT_EQ(result.Output.rfind("records 100\nfill-us ", 0), 0u) << result.Output;
    }
    EXPECT_EQ(IntegrityOf(FileName()), "ok");
    EXPECT_EQ(RecordSummary(FileName()), Summary(100));
    SqliteConnection file(FileName());
    // These are the ten numbers the values command prints, so the fill must draw from the start of
    // the same sequence and store it in Item order.
    EXPECT_EQ(file.Rows("SELECT Value FROM Result WHERE Item <= 10 ORDER BY Item"),
              "132.0,132.0,145.0,135.0,136.0,142.0,137.0,134.0,137.0,138.0");
}

// What the test leaves in the way before the start, and what the program shows.
struct FailedStart {
    const char* Name;
    std::string Blocker;      // a file made there, relative to the directory standing for C:
    std::string Content;      // its content, which must stay as it is
    std::string DialogPrefix; // standard error begins with this
};

void PrintTo(const FailedStart& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class FailedStartTest : public ResultTableProcessTest, public ::testing::WithParamInterface<FailedStart> {};

TEST_P(FailedStartTest, endsWithStatusOneAfterTheDialogAndNeverFills)
{
    const FailedStart& c = GetParam();
    const std::string blocker = DriveDir() + "/" + c.Blocker;
    // Makes temp for the blocker "temp/Result.db", but only the drive directory for the blocker
    // "temp", which has to be a file itself.
    fs::create_directories(fs::path(blocker).parent_path());
    WriteWholeFile(blocker, c.Content);

    const DriverRun result = RunDriver({"fill"}, Home.Path());
    EXPECT_EQ(result.Status, 1);
    EXPECT_EQ(result.Errors.rfind(c.DialogPrefix, 0), 0u) << result.Errors;
    // A single newline means a single line of errors. Together with the prefix check this also
    // covers the case whose prefix stops before the end of the line.
    EXPECT_EQ(std::count(result.Errors.begin(), result.Errors.end(), '\n'), 1) << "one dialog, nothing after it";
    EXPECT_EQ(result.Output, "") << "the fill never ran";
    EXPECT_EQ(ReadWholeFile(blocker), c.Content);
}

// The first case puts a file that is no database where the table belongs, so opening fails; the
// second puts a file where the folder belongs, so creating fails. Each must lead to its own
// dialog. The names become part of the test names, which allow only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Blocked, FailedStartTest,
    ::testing::Values(
        FailedStart{"not_a_table", "temp/Result.db", "not a table\n",
                    "Error: Could not open the table <C:\\temp\\Result>.\n"},
        FailedStart{"file_in_place_of_temp", "temp", "in the way\n",
                    "Error: Could not create the table <C:\\temp\\Result>. Check if the BDE settings are correct."}),
    [](const auto& row) { return std::string(row.param.Name); });

// Kill the fill after a number of posts, paced (the driver pauses after each
// post, so the kill lands between records) or unpaced (it lands anywhere).
struct KillPoint {
    int AfterPosts;
    int PauseMs;
};

TEST_F(ResultTableProcessTest, aKilledFillLeavesTheTableAsItWasAndTheNextStartFillsItCompletely)
{
    // The points lie early, midway and at the very end of the 100 posts. Posts still ahead times
    // the pause gives the time left: {50, 5} leaves 250 ms and {90, 20} exactly 200, while {99, 5}
    // leaves 5 and the unpaced ones 0, so for those either outcome is accepted.
    const std::vector<KillPoint> points{{1, 20}, {2, 20}, {50, 5}, {90, 20}, {99, 5}, {100, 20},
                                        {1, 0},  {10, 0}, {40, 0}, {70, 0}};
    for (const KillPoint& point : points) {
        SCOPED_TRACE("kill after " + std::to_string(point.AfterPosts) + " posts, pause "
                     + std::to_string(point.PauseMs) + " ms");
        // Each kill point gets a fresh home, since the file filled at the end of one round would
        // leave the next driver nothing to fill.
        StateHome home;
        const std::string fileName = home.TempFolder() + "/Result.db";
        int posts = 0;
        int status = -1;
        {
            DriverProcess driver({"fill-report", std::to_string(point.PauseMs)}, home.Path() + "/stderr.txt");
            std::string line;
            // Stops at the wanted post, so the kill follows at once. A driver that ends early
            // makes ReadLine return false, which ends the loop and leaves the count short for the
            // check below.
            while (posts < point.AfterPosts && driver.ReadLine(line))
                posts += line == "posted";
            driver.Kill();
            status = driver.Wait();
        }
        ASSERT_EQ(posts, point.AfterPosts);
        // A killed driver reports 128 + 9 = 137. Status 0 is allowed because a driver may finish
        // before the signal reaches it.
        EXPECT_TRUE(status == Killed || status == 0) << status;

        ASSERT_EQ(IntegrityOf(fileName), "ok");
        // The kill lands before the fill's one commit (nothing is kept) or after it (all is).
        const std::string records = SqliteConnection(fileName).Rows("SELECT count(*) FROM Result");
        if (records != "0") {
            EXPECT_EQ(RecordSummary(fileName), Summary(100)) << "never a part of the fill";
        }
        // With 200 ms or more of paced posts still ahead, the kill surely landed before the commit.
        if ((100 - point.AfterPosts) * point.PauseMs >= 200) {
            EXPECT_EQ(records, "0") << "the fill had not ended";
        }

        // Whether the kill left 0 or 100 records, this start must end at exactly 100: it fills an
        // empty table and adds nothing to a full one.
        const DriverRun next = RunDriver({"fill"}, home.Path());
        EXPECT_EQ(next.Status, 0) << "the next start opens and fills it: " << next.Errors;
        EXPECT_EQ(RecordSummary(fileName), Summary(100));
    }
}

TEST_F(ResultTableProcessTest, twoCopiesFillingOneFileLeaveOneSoundHundred)
{
    // Creating the table first limits this test to two fills competing; the race to create it is
    // tested with sessions further down.
    ASSERT_EQ(RunDriver({"open"}, Home.Path()).Status, 0) << "the table exists before both start";
    std::vector<int> statuses;
    {
        std::vector<std::unique_ptr<DriverProcess>> copies;
        // Both processes are started before either is waited for; waiting inside this loop would
        // run them one after the other.
        for (int copy = 0; copy < 2; ++copy)
            copies.push_back(std::make_unique<DriverProcess>(std::vector<std::string>{"fill"},
                                                             Home.Path() + "/stderr" + std::to_string(copy) + ".txt"));
        for (auto& copy : copies) {
            std::string line;
            while (copy->ReadLine(line)) {
            }
            statuses.push_back(copy->Wait());
        }
    }
    EXPECT_EQ(statuses, (std::vector<int>{0, 0})) << "one copy fills while the other waits, then adds nothing";
    EXPECT_EQ(IntegrityOf(FileName()), "ok");
    EXPECT_EQ(RecordSummary(FileName()), Summary(100));
}

// --- two copies of the program on one table, each a driver session

// The names in a directory, sorted and joined by ','.
std::string Listing(const std::string& Directory)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Directory))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives names in no set order, so they are sorted to compare with a fixed
    // string. An empty directory gives "".
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string& name : names)
        joined += (joined.empty() ? "" : ",") + name;
    return joined;
}

// A driver session, started and ready for commands.
std::unique_ptr<DriverProcess> StartSession(const std::string& ErrorFile, const std::string& Program = DriverPath())
{
    auto session = std::make_unique<DriverProcess>(std::vector<std::string>{"session"}, ErrorFile, Program);
    // Waiting for "ready" means the process is up and about to read commands, so start-up time
    // does not spread the copies apart later. EXPECT is used because GoogleTest's ASSERT macros
    // need a function returning void.
    EXPECT_EQ(session->NextLine(), "ready");
    return session;
}

// Sends every copy its commands before reading any answer, so that the copies
// run them at the same time; returns each copy's answers joined by ','.
std::vector<std::string> AllAtOnce(std::vector<std::unique_ptr<DriverProcess>>& Copies,
                                   const std::vector<std::string>& Commands)
{
    std::string text;
    for (const std::string& command : Commands)
        text += (text.empty() ? "" : "\n") + command;
    for (auto& copy : Copies)
        copy->WriteLine(text);
    std::vector<std::string> answers;
    for (auto& copy : Copies) {
        std::string joined;
        // Reads exactly one answer per command, which keeps later NextLine calls in step. While
        // one copy's answers are read, the others go on working.
        for (std::size_t i = 0; i < Commands.size(); ++i) {
            joined += i ? "," : "";
            joined += copy->NextLine();
        }
        answers.push_back(joined);
    }
    return answers;
}

// Ends each session and returns the exit statuses joined by ','.
std::string EndAll(std::vector<std::unique_ptr<DriverProcess>>& Copies)
{
    std::string statuses;
    for (auto& copy : Copies) {
        // The end of input ends the driver's command loop with status 0. The copies end one after
        // another, so the second is still in its session until the first has exited.
        copy->CloseInput();
        statuses += (statuses.empty() ? "" : ",") + std::to_string(copy->Wait());
    }
    return statuses;
}

std::vector<std::unique_ptr<DriverProcess>> TwoSessions(const StateHome& Home)
{
    std::vector<std::unique_ptr<DriverProcess>> copies;
    for (const char* name : {"first", "second"})
        copies.push_back(StartSession(Home.Path() + "/" + name + "-stderr.txt"));
    return copies;
}

// How two copies interleave changes from run to run, so the racing tests repeat to meet more of
// the possible orders.
constexpr int Rounds = 20;

TEST(TwoCopies, startedTogetherOnAMissingTableOneCreatesAndFillsItAndTheOtherShowsItComplete)
{
    for (int round = 1; round <= Rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        StateHome home;
        // Declared after home, so the sessions are destroyed before it at the end of the round.
        auto copies = TwoSessions(home);
        std::vector<std::string> answers = AllAtOnce(copies, {"open", "fill"});
        // Either copy may win the race, so the answers are sorted first. Only one "opened 0" is
        // accepted: the other copy's open may not return in the gap between creating the table and
        // filling it.
        std::sort(answers.begin(), answers.end());
        EXPECT_EQ(answers, (std::vector<std::string>{"opened 0,filled 100", "opened 100,filled 100"}));
        // No drop is sent, so the table outlives both sessions and can be examined.
        EXPECT_EQ(EndAll(copies), "0,0");
        const std::string fileName = home.TempFolder() + "/Result.db";
        ASSERT_EQ(IntegrityOf(fileName), "ok");
        EXPECT_EQ(RecordSummary(fileName), Summary(100));
        EXPECT_EQ(Listing(home.TempFolder()), "Result.db,Result.db-lock") << "nothing half-made is left";
    }
}

TEST(TwoCopies, closingWhileTheOtherHasTheTableOpenLeavesItToTheLastOne)
{
    StateHome home;
    auto copies = TwoSessions(home);
    DriverProcess& first = *copies[0];
    DriverProcess& second = *copies[1];
    const std::string fileName = home.TempFolder() + "/Result.db";
    first.WriteLine("open\nfill");
    EXPECT_EQ(first.NextLine(), "opened 0");
    EXPECT_EQ(first.NextLine(), "filled 100");
    second.WriteLine("open\nfill");
    EXPECT_EQ(second.NextLine(), "opened 100");
    EXPECT_EQ(second.NextLine(), "filled 100");

    first.WriteLine("drop");
    EXPECT_EQ(first.NextLine(), "dropped");
    first.CloseInput();
    EXPECT_EQ(first.Wait(), 0) << "the first copy ends normally";
    ASSERT_TRUE(fs::exists(fileName)) << "the file stays for the copy still using it";

    // The second copy opened the table before the first dropped it and must still be able to
    // write. Item 101 follows the 100 filled ones, hence "101|101" below.
    second.WriteLine("post 101");
    EXPECT_EQ(second.NextLine(), "posted");
    EXPECT_EQ(SqliteConnection(fileName).Rows("SELECT count(*), max(Item) FROM Result"), "101|101")
        << "the post is in the file every copy sees";
    second.WriteLine("drop");
    EXPECT_EQ(second.NextLine(), "dropped");
    second.CloseInput();
    EXPECT_EQ(second.Wait(), 0);
    // An empty listing means that the lock file beside the table is gone too.
    EXPECT_EQ(Listing(home.TempFolder()), "") << "the last copy to close deleted the table";
}

TEST(TwoCopies, closingTogetherDeletesTheTableOnceAndBothEndNormally)
{
    for (int round = 1; round <= Rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        StateHome home;
        auto copies = TwoSessions(home);
        // The answers are not checked here, but reading them makes sure both copies have finished
        // filling before the drops go out together.
        AllAtOnce(copies, {"open", "fill"});
        EXPECT_EQ(AllAtOnce(copies, {"drop"}), (std::vector<std::string>{"dropped", "dropped"}));
        EXPECT_EQ(EndAll(copies), "0,0");
        EXPECT_EQ(Listing(home.TempFolder()), "");
    }
}

TEST(TwoCopies, aRenamedOrLinkedProgramFindsTheSameTable)
{
    StateHome home;
    // The fill command never drops the table, so 100 records stay behind. The session started
    // through the link must open those; "opened 0" would mean that the program's file name decides
    // where the table is.
    ASSERT_EQ(RunDriver({"fill"}, home.Path()).Status, 0);
    const std::string linked = home.Path() + "/another-name";
    fs::create_symlink(DriverPath(), linked);
    auto session = StartSession(home.Path() + "/stderr.txt", linked);
    session->WriteLine("open");
    EXPECT_EQ(session->NextLine(), "opened 100");
    session->CloseInput();
    EXPECT_EQ(session->Wait(), 0);
}

} // namespace
