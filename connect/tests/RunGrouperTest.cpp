// Single results grouped into runs: by analyte, instrument and lot, within
// the window of a run's first result, one message's results together.
#include "connect/RunGrouper.h"

#include <gtest/gtest.h>

namespace {

MappedResult At(const std::string& Time, const std::string& Level, double Value, const std::string& Analyte = "Glucose",
                const std::string& Instrument = "an-1", const std::string& Lot = "L1")
{
    return {.Analyte = Analyte, .Instrument = Instrument, .Lot = Lot, .Level = Level, .Value = Value, .Time = Time, .Operator = ""};
}

std::vector<std::string> TwoLevels(const std::string&, const std::string&) { return {"1", "2"}; }

// A run as "TIME:LEVEL=VALUE,LEVEL=VALUE" and "+" when complete, for short comparisons.
std::vector<std::string> Shown(const std::vector<GroupedRun>& Runs)
{
    std::vector<std::string> shown;
    for (const GroupedRun& run : Runs) {
        std::string text = run.Instrument + "/" + run.Lot + " " + run.Time + ":";
        for (const QcEnteredResult& result : run.Results)
            text += result.Level + "=" + std::to_string(static_cast<int>(result.Value)) + ",";
        shown.push_back(text + (run.Complete ? "+" : ""));
    }
    return shown;
}

using Runs = std::vector<std::string>;

TEST(RunGrouper, OneMessageWithEveryLevelIsOneCompleteRun)
{
    RunGrouper grouper;
    EXPECT_EQ(Shown(grouper.Add({At("2026-12-18 08:00:00", "1", 100), At("2026-12-18 08:01:00", "2", 300)}, TwoLevels, "2026-12-18 08:02:00")),
              (Runs{"an-1/L1 2026-12-18 08:00:00:1=100,2=300,+"}));
    EXPECT_EQ(grouper.OpenRuns(), 0u);
}

TEST(RunGrouper, LevelsInSeparateMessagesJoinWithinTheWindow)
{
    const struct {
        const char* Case;
        double Window;
        std::vector<std::vector<MappedResult>> Messages;
        Runs Done; // what the messages gave, in order
        std::size_t Open;
    } cases[] = {
        {"within the window", 30, {{At("2026-12-18 08:00:00", "1", 100)}, {At("2026-12-18 08:30:00", "2", 300)}},
         {"an-1/L1 2026-12-18 08:00:00:1=100,2=300,+"}, 0},
        {"past the window", 30, {{At("2026-12-18 08:00:00", "1", 100)}, {At("2026-12-18 08:31:00", "2", 300)}},
         {"an-1/L1 2026-12-18 08:00:00:1=100,"}, 1},
        {"a shorter window", 5, {{At("2026-12-18 08:00:00", "1", 100)}, {At("2026-12-18 08:06:00", "2", 300)}},
         {"an-1/L1 2026-12-18 08:00:00:1=100,"}, 1},
        {"the same result again is left out", 30,
         {{At("2026-12-18 08:00:00", "1", 100)}, {At("2026-12-18 08:00:00", "1", 100)}, {At("2026-12-18 08:05:00", "2", 300)}},
         {"an-1/L1 2026-12-18 08:00:00:1=100,2=300,+"}, 0},
        {"a level again starts a run", 30, {{At("2026-12-18 08:00:00", "1", 100)}, {At("2026-12-18 08:05:00", "1", 101)}},
         {"an-1/L1 2026-12-18 08:00:00:1=100,"}, 1},
        {"another instrument", 30, {{At("2026-12-18 08:00:00", "1", 100)}, {At("2026-12-18 08:05:00", "2", 300, "Glucose", "an-2")}},
         {}, 2},
        {"another lot", 30, {{At("2026-12-18 08:00:00", "1", 100)}, {At("2026-12-18 08:05:00", "2", 300, "Glucose", "an-1", "L2")}}, {}, 2},
        {"another analyte", 30, {{At("2026-12-18 08:00:00", "1", 100)}, {At("2026-12-18 08:05:00", "2", 300, "Urea")}}, {}, 2},
        {"one message goes together first, however far apart its times", 30,
         {{At("2026-12-18 08:00:00", "1", 100), At("2026-12-18 09:00:00", "2", 300)}}, {"an-1/L1 2026-12-18 08:00:00:1=100,2=300,+"}, 0},
        {"two runs in one message", 30,
         {{At("2026-12-18 08:00:00", "1", 100), At("2026-12-18 08:00:00", "1", 101), At("2026-12-18 08:00:00", "2", 300)}},
         {"an-1/L1 2026-12-18 08:00:00:1=100,", "an-1/L1 2026-12-18 08:00:00:1=101,2=300,+"}, 0},
    };
    for (const auto& [name, window, messages, done, open] : cases) {
        SCOPED_TRACE(name);
        RunGrouper grouper(window);
        Runs seen;
        for (const auto& message : messages)
            for (const std::string& run : Shown(grouper.Add(message, TwoLevels, message.front().Time)))
                seen.push_back(run);
        EXPECT_EQ(seen, done);
        EXPECT_EQ(grouper.OpenRuns(), open);
    }
}

TEST(RunGrouper, AnOpenRunClosesWithTheLevelsItHasWhenItsWindowEnds)
{
    RunGrouper grouper(30);
    // Results of the day before, received now: the window runs on this machine's clock.
    grouper.Add({At("2026-12-17 08:00:00", "1", 100)}, TwoLevels, "2026-12-18 08:00:00");
    grouper.Add({At("2026-12-17 08:20:00", "1", 100, "Urea")}, TwoLevels, "2026-12-18 08:20:00");
    EXPECT_TRUE(grouper.Expire("2026-12-18 08:30:00").empty());
    EXPECT_EQ(Shown(grouper.Expire("2026-12-18 08:30:01")), (Runs{"an-1/L1 2026-12-17 08:00:00:1=100,"}));
    EXPECT_EQ(grouper.OpenRuns(), 1u);
    EXPECT_EQ(Shown(grouper.TakeAll()), (Runs{"an-1/L1 2026-12-17 08:20:00:1=100,"}));
}

TEST(RunGrouper, ALotWithoutLevelsInTheStoreNeverCompletesARunByItself)
{
    RunGrouper grouper;
    const auto none = [](const std::string&, const std::string&) { return std::vector<std::string>{}; };
    EXPECT_TRUE(grouper.Add({At("2026-12-18 08:00:00", "1", 100)}, none, "2026-12-18 08:00:00").empty());
    EXPECT_EQ(grouper.OpenRuns(), 1u);
}

TEST(RunGrouper, ARunGoesToTheStoreAtItsFirstResultsTimeWithoutANameForTheStoreToNameIt)
{
    const QcNewRun run = NewRunOf({.Analyte = "Glucose", .Instrument = "an-1", .Lot = "L1", .Time = "2026-12-18 08:00:00", .Operator = "",
                                   .Results = {{"1", 100}}, .Complete = true, .Messages = {}});
    EXPECT_EQ(run.Name, "");
    EXPECT_EQ(run.Instrument, "an-1");
    EXPECT_EQ(run.Time, "2026-12-18 08:00:00");
    EXPECT_EQ(run.Lot, "L1");
    ASSERT_EQ(run.Results.size(), 1u);
}

} // namespace
