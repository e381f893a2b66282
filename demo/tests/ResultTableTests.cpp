// The result table in-process: where it lands, its fields and indexes, the
// fill, the simulated values against a plain model of the generator, the
// two error dialogs with the end of the program, and a locked file.
#include "PageDamage.h"
#include "ResultTableSupport.h"
#include "uCreateDB.h"

#include "rules/UWGardRu.h"
#include "core/Dialogs.h"
#include "core/System.h"
#include "data/DataSource.h"
#include "data/Table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string KnownFirstTen = "132,132,145,135,136,142,137,134,137,138";
// The complete message of the opening dialog, so tests compare it for equality.
const std::string OpenFailure = "Could not open the table <C:\\temp\\Result>.";
// Only the beginning of the creation dialog's message: further text follows it directly, so tests
// compare it as a prefix.
const std::string CreateFailure = "Could not create the table <C:\\temp\\Result>. Check if the BDE settings are correct.";

// The generator restated plainly: the seed after Draws draws from 0, and one draw.
std::uint32_t ModelSeedAfter(int Draws)
{
    // Unsigned arithmetic wraps modulo 2^32, as the generator needs. From 0 the seeds run 1, then
    // 134775814, and so on; zero draws leave 0.
    std::uint32_t seed = 0;
    for (int i = 0; i < Draws; ++i)
        seed = seed * 134775813u + 1u;
    return seed;
}

// Advances Seed once, scales it to a whole number k in [0, range) and adds k to Mean - 4 * SD. For
// mean 140 and deviation 2 the range is 16 and the base 132. The first seed, 1, gives 1 * 16 >> 32
// = 0 and so 132; the second, 134775814, gives 2156413024 >> 32 = 0 and 132 again. The highest k
// is 15, hence 147.
Extended ModelValue(std::uint32_t& Seed, Extended Mean, Extended SD)
{
    // A range beyond Int64 truncates to its lowest value, whose low 32 bits are 0.
    const Extended whole = 8 * SD;
    // The lower bound is one below Int64's lowest value, since anything above that bound still
    // truncates into range. The check comes before the cast because converting a value out of
    // range is undefined in C++.
    const bool fits = whole < 0x1p63L && whole > -0x1p63L - 1;
    // A negative whole number turns into a large unsigned range: -1 becomes 4294967295.
    const auto range = fits ? static_cast<std::uint32_t>(static_cast<std::int64_t>(whole)) : 0u;
    Seed = Seed * 134775813u + 1u;
    // The product of two 32-bit numbers fits into 64 bits. The result is then read as signed, so
    // with a range above 2^31 k can be negative.
    const auto k = static_cast<std::int32_t>(static_cast<std::uint32_t>((std::uint64_t{Seed} * range) >> 32));
    return k + (Mean - 4 * SD);
}

// The separator goes in only once text holds something, so empty parts at the front leave no
// separator behind.
std::string Joined(const std::vector<std::string>& Parts, char Separator = ',')
{
    std::string text;
    for (const std::string& part : Parts)
        text += (text.empty() ? "" : std::string(1, Separator)) + part;
    return text;
}

const char* RequiredText(bool Required)
{
    return Required ? "required" : "optional";
}

// --- RandomValue

struct ValueCase {
    // Becomes the last part of the test's name, so it must be unique within its suite and hold
    // only letters, digits and underscores.
    const char* Name;
    Extended Mean;
    Extended SD;
    Extended Lowest;  // every value lies in [Lowest, Highest]
    Extended Highest; // every value minus Lowest is a whole number
};

// GoogleTest finds this overload by the argument's type and prints the name in place of the raw
// bytes of the case.
void PrintTo(const ValueCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class RandomValueTest : public ::testing::TestWithParam<ValueCase> {
protected:
    // RandSeed is global and keeps its value from one test to the next. The models start from 0,
    // so the real generator must as well.
    void SetUp() override { RandSeed = 0; }
};

TEST_P(RandomValueTest, followsTheGeneratorWithinItsRange)
{
    const ValueCase& c = GetParam();
    std::uint32_t modelSeed = 0;
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE("draw " + std::to_string(i + 1));
        const Extended value = RandomValue(c.Mean, c.SD);
        // modelSeed and RandSeed advance side by side from 0, so the first difference ends the
        // test at the draw where the two part.
        ASSERT_EQ(value, ModelValue(modelSeed, c.Mean, c.SD));
        EXPECT_GE(value, c.Lowest);
        EXPECT_LE(value, c.Highest);
        // Lowest differs from the base Mean - 4 * SD by a whole number or not at all, so the
        // distance has no fraction even where the values themselves have one, as with 139.6.
        EXPECT_EQ(value - c.Lowest, std::trunc(value - c.Lowest));
    }
    EXPECT_EQ(RandSeed, ModelSeedAfter(100)) << "the seed advances once per value";
}

// These are the limits of k once it is read as a signed number; the cases with a small negative
// deviation add their base to them.
constexpr Extended Int32Min = std::numeric_limits<std::int32_t>::min();
constexpr Extended Int32Max = std::numeric_limits<std::int32_t>::max();

// The range is 8 * SD cut to a whole number. A deviation of 0.1 gives 0.8 and so 0, which leaves
// just the base 140 - 0.4. A deviation of 2.5 gives 20, so k runs from 0 to 19 and the values from
// 130 to 149. With -0.125 the range is -1, read as 4294967295, so k can reach the whole signed
// 32-bit span above the base 140.5. The huge deviations leave Int64 and end with range 0.
INSTANTIATE_TEST_SUITE_P(Ranges, RandomValueTest,
    ::testing::Values(
        ValueCase{"mean140_sd2", 140, 2, 132, 147},
        ValueCase{"sd0_gives_the_mean", 140, 0, 140, 140},
        ValueCase{"small_positive_sd_gives_mean_minus_4sd", 140, 0.1L, 140 - 0.4L, 140 - 0.4L},
        ValueCase{"small_negative_sd_gives_mean_minus_4sd", 140, -0.1L, 140 + 0.4L, 140 + 0.4L},
        ValueCase{"sd2_5_spans_twenty_steps", 140, 2.5L, 130, 149},
        ValueCase{"sd_minus_0_125_reads_range_unsigned", 140, -0.125L, Int32Min + 140.5L, Int32Max + 140.5L},
        ValueCase{"sd_minus_2_reads_range_unsigned", 140, -2, Int32Min + 148, Int32Max + 148},
        ValueCase{"huge_sd_gives_mean_minus_4sd", 140, 1e30L, 140 - 4e30L, 140 - 4e30L},
        ValueCase{"huge_negative_sd_gives_mean_plus_4sd", 140, -1e30L, 140 + 4e30L, 140 + 4e30L}),
    [](const auto& row) { return std::string(row.param.Name); });

// Checks against fixed numbers, independent of ModelValue, so a mistake shared by the model and
// the generator would still show.
TEST(RandomValue, firstTenForMean140Sd2AreTheKnownOnes)
{
    RandSeed = 0;
    std::vector<std::string> values;
    for (int i = 0; i < 10; ++i)
        values.push_back(FloatToStr(RandomValue(140, 2)));
    EXPECT_EQ(Joined(values), KnownFirstTen);
}

// --- the table

class ResultTableTest : public ::testing::Test {
protected:
    void SetUp() override { RandSeed = 0; }

    // Hides the class TempDir within the fixtures, so a test that needs the class has to write
    // ::TempDir.
    std::string TempDir() const { return Home.TempFolder(); }
    std::string FileName() const { return TempDir() + "/Result.db"; }

    // "Item|IntDateTime|Value" of every record in browse order, the date-time left out.
    std::string ItemsAndValues()
    {
        std::vector<std::string> rows;
        for (Table.First(); !Table.Eof(); Table.Next())
            rows.push_back(Table.FieldByName("Item").AsString() + "|" + Table.FieldByName("Value").AsString());
        return Joined(rows);
    }

    // Leaves the records in the order the table browses them, so comparing with a sorted list also
    // checks that order.
    std::vector<std::int64_t> Items()
    {
        std::vector<std::int64_t> items;
        for (Table.First(); !Table.Eof(); Table.Next())
            items.push_back(Table.FieldByName("Item").AsInteger());
        return items;
    }

    // Sets all three fields, since Item and IntDateTime are required. The Value of -1 lies outside
    // the 132 to 147 that a fill with mean 140 and deviation 2 can produce.
    void AddRecord(std::int64_t Item)
    {
        Table.Insert();
        Table.FieldByName("Item").SetAsInteger(Item);
        Table.FieldByName("IntDateTime").SetAsDateTime(EncodeDateTime(2001, 2, 3, 4, 5, 6, 7));
        Table.FieldByName("Value").SetAsFloat(-1);
        Table.Post();
    }

    // Members are destroyed in reverse order, so Table goes before the directory that holds its
    // file is removed. The state directory is also in place before Table is constructed.
    StateHome Home;
    TTable Table{nullptr};
};

TEST_F(ResultTableTest, opensAFreshTableAtTheUsersDriveC)
{
    ASSERT_FALSE(FileExists("C:\\temp\\Result.db"));
    EXPECT_TRUE(OpenResultTable(Table));
    EXPECT_TRUE(Table.Active());
    EXPECT_EQ(Table.TableName(), "C:\\temp\\Result");
    EXPECT_EQ(Table.FileName(), FileName());
    EXPECT_TRUE(FileExists("C:\\temp\\Result.db"));
    EXPECT_EQ(Table.RecordCount(), 0);

    struct stat info {};
    ASSERT_EQ(::stat(TempDir().c_str(), &info), 0);
    // The mask leaves only the permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "the directory for C:\\temp is the user's alone";
}

TEST_F(ResultTableTest, aTableOpenOnAnotherNameIsClosedAndMoved)
{
    Table.SetTableName("C:\\temp\\Other");
    // This table has no field "Value", so finding that field after the call shows that the field
    // list was replaced along with the name.
    Table.FieldDefs().Add("Other", ftString, 10, false);
    Table.CreateTable();
    Table.Open();
    ASSERT_TRUE(OpenResultTable(Table));
    EXPECT_EQ(Table.TableName(), "C:\\temp\\Result");
    EXPECT_TRUE(Table.Active());
    EXPECT_NE(Table.FindField("Value"), nullptr);
}

TEST_F(ResultTableTest, createsThreeFieldsAndTwoIndexes)
{
    ASSERT_TRUE(OpenResultTable(Table));
    std::vector<std::string> fields;
    for (int i = 0; i < Table.FieldCount(); ++i) {
        const TField& field = Table.Fields(i);
        fields.push_back(field.FieldName() + ":" + FieldTypeName(field.DataType()) + ":" + std::to_string(field.Size())
                         + ":" + RequiredText(field.Required()));
    }
    // Each entry reads name, type, size and whether the field is required.
    EXPECT_EQ(Joined(fields), "Item:Integer:0:required,IntDateTime:DateTime:0:required,Value:Float:0:optional");
    std::vector<std::string> indexes;
    for (const TIndexDef& index : Table.IndexDefs())
        indexes.push_back("<" + index.Name + ">:" + index.Fields + ":" + std::to_string(index.Options));
    // The primary index has no name, hence the empty brackets in front of Item.
    EXPECT_EQ(Joined(indexes), "<>:Item:" + std::to_string(ixPrimary | ixUnique) + ",<ixDateTime>:IntDateTime;Item:0");

    // The second half asks SQLite directly, so it tests what the file holds and not what Table
    // reports about itself.
    SqliteConnection file(FileName());
    EXPECT_EQ(file.Rows("SELECT name, \"notnull\", pk FROM pragma_table_info('Result')"),
              "Item|1|1,IntDateTime|1|0,Value|0|0");
    // Origin 'c' selects indexes made by CREATE INDEX and leaves out those SQLite makes by itself
    // for a key.
    EXPECT_EQ(file.Rows("SELECT name, \"unique\" FROM pragma_index_list('Result') WHERE origin = 'c'"), "ixDateTime|0");
    // The order of the columns matters in an index, so they are sorted by their position in it.
    EXPECT_EQ(file.Rows("SELECT name FROM pragma_index_info('ixDateTime') ORDER BY seqno"), "IntDateTime,Item");
}

TEST_F(ResultTableTest, fillsTheKnownHundredOnceAndKeepsThem)
{
    ASSERT_TRUE(OpenResultTable(Table));
    // Together with the reading after the fill this brackets every date-time written. The
    // comparisons below are on text and rely on ISO forms sorting as the moments do.
    const std::string before = DateTimeToIso(Now());
    FillResultTable(Table, 140, 2);
    const std::string after = DateTimeToIso(Now());
    ASSERT_EQ(Table.RecordCount(), 100);
    EXPECT_EQ(RandSeed, ModelSeedAfter(100));

    std::uint32_t modelSeed = 0;
    std::vector<std::string> expected;
    for (int item = 1; item <= 100; ++item)
        expected.push_back(std::to_string(item) + "|" + FloatToStr(ModelValue(modelSeed, 140, 2)));
    // Kept for the end of the test, where the reopened table must show the same records.
    const std::string written = ItemsAndValues();
    EXPECT_EQ(written, Joined(expected));
    // Cuts the text just before item 11, which leaves the first ten records and the comma after
    // them.
    EXPECT_EQ(written.substr(0, written.find("11|")),
              "1|132,2|132,3|145,4|135,5|136,6|142,7|137,8|134,9|137,10|138,");

    // Starting from the moment before the fill lets a single comparison check both the lower limit
    // and the rising order.
    std::string previous = before;
    for (Table.First(); !Table.Eof(); Table.Next()) {
        const std::string stamp = DateTimeToIso(Table.FieldByName("IntDateTime").AsDateTime());
        EXPECT_LE(previous, stamp) << "date-times follow the order of insertion";
        EXPECT_LE(stamp, after);
        previous = stamp;
    }

    // A second fill that drew values without storing them would leave the record count right, so
    // the seed is checked too.
    const std::uint32_t seedAfterFill = RandSeed;
    FillResultTable(Table, 140, 2);
    EXPECT_EQ(Table.RecordCount(), 100) << "a second fill adds nothing";
    EXPECT_EQ(RandSeed, seedAfterFill) << "and draws no value";

    ASSERT_TRUE(OpenResultTable(Table)) << "reopening an open table";
    EXPECT_EQ(ItemsAndValues(), written) << "everything posted is on disk";
}

TEST_F(ResultTableTest, dropRemovesTheFileAndItsCompanions)
{
    ASSERT_TRUE(OpenResultTable(Table));
    FillResultTable(Table, 140, 2);
    DropResultTable(Table);
    EXPECT_FALSE(Table.Active());
    EXPECT_FALSE(FileExists("C:\\temp\\Result.db"));
    // The empty suffix stands for the table file itself. SQLite makes the next three beside a
    // database, depending on its journal mode.
    for (const char* suffix : {"", "-wal", "-shm", "-journal", "-lock"})
        EXPECT_FALSE(PathExists(FileName() + suffix)) << suffix;

    ASSERT_TRUE(OpenResultTable(Table)) << "the next start creates it again";
    EXPECT_EQ(Table.RecordCount(), 0);
}

TEST_F(ResultTableTest, aTableFileGoneBeforeTheDropCountsAsDeleted)
{
    ASSERT_TRUE(OpenResultTable(Table));
    FillResultTable(Table, 140, 2);
    // The lock file is left in place on purpose: the drop still has to remove it, although the
    // table is already gone.
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(FileName() + suffix);
    EXPECT_NO_THROW(DropResultTable(Table));
    EXPECT_FALSE(Table.Active());
    EXPECT_FALSE(PathExists(FileName() + "-lock"));
}

// The first drop happens while other is open on the same file, so only Table's own use may end.
// The file goes with the second drop, when nobody uses it any more.
TEST_F(ResultTableTest, aDropLeavesTheTableToAnotherTableObjectStillUsingIt)
{
    ASSERT_TRUE(OpenResultTable(Table));
    FillResultTable(Table, 140, 2);
    TTable other(nullptr);
    ASSERT_TRUE(OpenResultTable(other));
    // The table already holds its hundred records, so this fill leaves the count at 100.
    FillResultTable(other, 140, 2);
    DropResultTable(Table);
    EXPECT_TRUE(FileExists("C:\\temp\\Result.db"));
    EXPECT_EQ(other.RecordCount(), 100);
    DropResultTable(other);
    EXPECT_FALSE(PathExists(FileName()));
}

TEST_F(ResultTableTest, aStateHomeReachedThroughLinksHoldsTheTable)
{
    ::TempDir disk;
    fs::create_directories(disk / "home/state");
    fs::create_directory_symlink(disk / "home", disk / "linked-home");
    // Resolves every link in the path, including any above the temporary directory, because the
    // expected file names are the resolved ones.
    const std::string real = fs::canonical(disk / "home").string();
    const struct {
        const char* name;
        std::string stateHome; // empty: unset, so the home's .local/state counts
        std::string file;
    } cases[] = {
        {"linked_state_home", disk / "linked-home/state", real + "/state/westgard-demo/drive_c/temp/Result.db"},
        {"linked_home", "", real + "/.local/state/westgard-demo/drive_c/temp/Result.db"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // HOME leads through the link in both cases, but in the first XDG_STATE_HOME is set and
        // takes precedence.
        ScopedEnvironment home("HOME", (disk / "linked-home").c_str());
        ScopedEnvironment state("XDG_STATE_HOME", c.stateHome.empty() ? nullptr : c.stateHome.c_str());
        ASSERT_TRUE(OpenResultTable(Table));
        FillResultTable(Table, 140, 2);
        // The name reported is the real path, with linked-home resolved to home.
        EXPECT_EQ(Table.FileName(), c.file);
        EXPECT_EQ(Table.RecordCount(), 100);
        DropResultTable(Table);
        EXPECT_FALSE(PathExists(c.file));
    }
}

TEST_F(ResultTableTest, aLockedFileFailsTheFillAfterABoundedWaitAndStaysSound)
{
    // A short timeout keeps the test quick: the fill below is bound to run into the lock and wait
    // it out.
    Table.SetBusyTimeout(50);
    ASSERT_TRUE(OpenResultTable(Table));
    {
        SqliteConnection other(FileName());
        // BEGIN IMMEDIATE takes the write lock at once, without writing anything. Reading stays
        // possible, so the record count can still be checked while the lock is held.
        ASSERT_EQ(other.Exec("BEGIN IMMEDIATE"), SQLITE_OK);
        try {
            FillResultTable(Table, 140, 2);
            ADD_FAILURE() << "the fill went through a held write lock";
        } catch (const EDatabaseError& error) {
            // The low byte is SQLite's primary result code. An extended code such as
            // SQLITE_BUSY_SNAPSHOT, 517, is reduced to SQLITE_BUSY, 5.
            EXPECT_EQ(error.ErrorCode() & 0xff, SQLITE_BUSY) << error.what();
        }
        EXPECT_EQ(Table.State(), dsBrowse) << "the failed insertion is cancelled";
        EXPECT_EQ(Table.RecordCount(), 0);
        ASSERT_EQ(other.Exec("ROLLBACK"), SQLITE_OK);
    }
    EXPECT_EQ(IntegrityOf(FileName()), "ok");
    FillResultTable(Table, 140, 2);
    EXPECT_EQ(Table.RecordCount(), 100) << "the released file takes the fill";
}

// --- filling a table that holds records already

struct PriorRecords {
    const char* Name;
    std::vector<std::int64_t> Items; // what the table holds before the fill
    // Counts only records that stay in the table; one refused for its key is not included.
    int Posted;                      // how many of Items 1.. the fill stores
    bool KeyViolation;               // the fill ends with the key-violation error
};

void PrintTo(const PriorRecords& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

// ResultTableTest is already a test fixture, so only the parameter interface is added; deriving
// from TestWithParam as well would bring in the Test base twice.
class FillOverRecordsTest : public ResultTableTest, public ::testing::WithParamInterface<PriorRecords> {};

// Both ends are included; a First above Last gives an empty list.
std::vector<std::int64_t> Range(std::int64_t First, std::int64_t Last)
{
    std::vector<std::int64_t> items;
    for (std::int64_t i = First; i <= Last; ++i)
        items.push_back(i);
    return items;
}

TEST_P(FillOverRecordsTest, addsWhatFitsAndKeepsWhatWasThere)
{
    const PriorRecords& c = GetParam();
    ASSERT_TRUE(OpenResultTable(Table));
    for (std::int64_t item : c.Items)
        AddRecord(item);

    // Starts the count of draws here, after the prior records are in place.
    RandSeed = 0;
    bool violated = false;
    try {
        FillResultTable(Table, 140, 2);
    } catch (const EDatabaseError& error) {
        violated = true;
        // The full extended code is compared, so a different broken constraint, such as a missing
        // required value, would not pass.
        EXPECT_EQ(error.ErrorCode(), SQLITE_CONSTRAINT_PRIMARYKEY) << error.what();
    }
    EXPECT_EQ(violated, c.KeyViolation);
    EXPECT_EQ(Table.State(), dsBrowse);
    // The refused record had its value drawn before it failed. With items 3 and 150 present, items
    // 1 and 2 are stored and item 3 fails, which makes three draws for two records.
    const int draws = c.Posted + (c.KeyViolation ? 1 : 0);
    EXPECT_EQ(RandSeed, ModelSeedAfter(draws)) << "one value drawn per record tried";

    // The records stored before a key violation stay in the table; the fill does not take them
    // back.
    std::vector<std::int64_t> expected = c.Items;
    for (std::int64_t item = 1; item <= c.Posted; ++item)
        expected.push_back(item);
    // The table browses by Item, so the prior and the added items are merged into one rising list.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Items(), expected);
    ASSERT_TRUE(OpenResultTable(Table));
    EXPECT_EQ(Items(), expected) << "after reopening";
}

// The number of records decides whether a fill starts, not which items they are: 101 to 200
// collide with nothing, yet nothing is added. Four records outside 1 to 100 do not stop it, and
// the table ends with 104. Where a fill does start, the first item already present ends it.
INSTANTIATE_TEST_SUITE_P(Prior, FillOverRecordsTest,
    ::testing::Values(
        PriorRecords{"none", {}, 100, false},
        PriorRecords{"items_outside_1_to_100", {-5, 0, 101, 250}, 100, false},
        PriorRecords{"holds_item_1", {1}, 0, true},
        PriorRecords{"holds_item_3", {3, 150}, 2, true},
        PriorRecords{"holds_100_records", Range(101, 200), 0, false},
        PriorRecords{"holds_150_records", Range(1, 150), 0, false}),
    [](const auto& row) { return std::string(row.param.Name); });

// --- the error dialogs and the end of the program

// A table bound as the main window binds it: a data source with the
// rule-check component on "Value".
class DialogTest : public ResultTableTest {
protected:
    void SetUp() override
    {
        // This override replaces the base version, so the reset of RandSeed has to be called for.
        ResultTableTest::SetUp();
        // The child is then a plain fork that carries on with this test's objects. The
        // "threadsafe" style would run the test again from its start in the child, with another
        // state directory, and the record would not be where the parent looks for it.
        GTEST_FLAG_SET(death_test_style, "fast");
        Source.SetDataSet(&Table);
        Rules.SetDataSource(&Source);
        Rules.SetDataField("Value");
        Rules.SetMeanValue(140);
        Rules.SetStandardDeviation(2);
    }

    // Runs OpenResultTable in a child process whose dialogs are recorded and
    // expects the child to end with status 1 inside it. Returns the dialog
    // as "<type>|<buttons>|<help>|<message>", one line per dialog shown.
    // Unprivileged: a child of root first becomes an ordinary user, the owner
    // of the state directory, so that file rights apply to it.
    std::string DialogOfFailedOpen(bool Unprivileged = false)
    {
        // The child's memory is lost when it ends, so its dialogs come back through a file. It
        // lies in the state directory, which the child still owns after giving up root's rights.
        const std::string record = Home.Path() + "/dialogs.txt";
        // If OpenResultTable returns, the child ends with status 0 and the expectation fails. A
        // failure in BecomeOwnerOf gives status 2, so it cannot pass for the expected end either.
        // The empty pattern accepts any text on standard error.
        EXPECT_EXIT(
            {
                if (Unprivileged && ::geteuid() == 0)
                    BecomeOwnerOf(Home.Path(), NobodyId);
                SetDialogService([record](const std::string& Message, TMsgDlgType Type, TMsgDlgButtons Buttons,
                                          long HelpCtx) {
                    // Opened for appending, so a second dialog adds a line and does not hide the
                    // first.
                    if (std::FILE* out = std::fopen(record.c_str(), "a")) {
                        std::fprintf(out, "%s|%u|%ld|%s\n", Type == mtError ? "mtError" : "other", Buttons, HelpCtx,
                                     Message.c_str());
                        std::fclose(out);
                    }
                    return mrOk;
                });
                OpenResultTable(Table);
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), "");
        // When no dialog was shown there is no file, and the result is empty.
        return ReadWholeFile(record);
    }

    // Gives the recorded form without the closing line break, so it also serves as a prefix where
    // more text follows the message.
    static std::string ErrorDialog(const std::string& Message)
    {
        return "mtError|" + std::to_string(mbOK) + "|0|" + Message;
    }

    // Makes a table at the result table's place with the given fields.
    void MakeTable(const std::vector<std::pair<std::string, TFieldType>>& Fields)
    {
        // A local object keeps the fixture's Table untouched, so Table meets the file for the
        // first time in the child.
        TTable other(nullptr);
        other.SetTableName("C:\\temp\\Result");
        for (const auto& [name, type] : Fields)
            other.FieldDefs().Add(name, type, 0, false);
        other.CreateTable();
    }

    // Members of a derived class are destroyed before those of its base, so Rules and Source are
    // gone before the Table they are bound to.
    TDataSource Source{nullptr};
    TDBWestGardRules Rules{nullptr};
};

TEST_F(DialogTest, aCopyThatKeepsTheTableReservedTooLongEndsTheStartInTheDialog)
{
    TTable other(nullptr);
    other.SetTableName("C:\\temp\\Result");
    // The parent holds the reservation while the child tries to open the table, so the two compete
    // as separate processes.
    other.Reserve();
    Table.SetBusyTimeout(50);
    const std::string dialog = DialogOfFailedOpen();
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix.
    EXPECT_EQ(dialog.rfind(ErrorDialog(CreateFailure), 0), 0u) << dialog;
    EXPECT_NE(dialog.find("reserved by another program"), std::string::npos) << dialog;
    // Neither the reservation nor the failed start may leave a table file.
    EXPECT_FALSE(PathExists(FileName()));
}

// Declared early because the two types need each other: the case takes the fixture as an argument,
// and the fixture takes the case as its parameter.
class UnopenableFileTest;

// What lies at the table's place before the start; the opening dialog follows.
struct UnopenableFile {
    const char* Name;
    std::function<void(UnopenableFileTest&)> Plant;
};

void PrintTo(const UnopenableFile& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

// The using declarations make these protected members public, since the planting functions are
// free functions outside the class.
class UnopenableFileTest : public DialogTest, public ::testing::WithParamInterface<UnopenableFile> {
public:
    using DialogTest::FileName;
    using DialogTest::MakeTable;
    using DialogTest::TempDir;
};

TEST_P(UnopenableFileTest, showsTheOpeningDialogEndsAndLeavesTheFile)
{
    // An ASSERT inside Plant only leaves Plant itself; this wrapper stops the test as well.
    ASSERT_NO_FATAL_FAILURE(GetParam().Plant(*this));
    ASSERT_TRUE(PathExists(FileName()));
    // The type of the entry itself is kept, so a link replaced by a regular file would be noticed.
    const fs::file_type type = fs::symlink_status(FileName()).type();
    // is_regular_file follows links, so for a link to a table the bytes of its target are
    // compared. A FIFO counts as empty and is never read, since opening it for reading would wait
    // for a writer.
    const auto content = [this] { return fs::is_regular_file(FileName()) ? ReadWholeFile(FileName()) : ""; };
    const std::string bytes = content();

    // Equality with a single line break at the end also proves that exactly one dialog was shown.
    EXPECT_EQ(DialogOfFailedOpen(), ErrorDialog(OpenFailure) + "\n");
    EXPECT_EQ(fs::symlink_status(FileName()).type(), type);
    EXPECT_EQ(content(), bytes) << "the file is left byte for byte";
}

void PlantFile(UnopenableFileTest& Test, const std::string& Content)
{
    fs::create_directories(Test.TempDir());
    WriteWholeFile(Test.FileName(), Content);
}

// A real table of 100 records, cut off after its first page.
void PlantTruncatedTable(UnopenableFileTest& Test)
{
    {
        TTable table(nullptr);
        ASSERT_TRUE(OpenResultTable(table));
        FillResultTable(table, 140, 2);
        table.Close();
    }
    // The database header at the start of the file survives, so it still looks like a database
    // while the pages it refers to are missing.
    fs::resize_file(Test.FileName(), 1024);
}

// A real table of 100 records whose first leaf page claims four cells more than it holds.
void PlantDamagedTablePage(UnopenableFileTest& Test)
{
    {
        TTable table(nullptr);
        ASSERT_TRUE(OpenResultTable(table));
        FillResultTable(table, 140, 2);
        table.Close();
    }
    // Runs after the block has closed and destroyed the table, so no open connection sees the file
    // change.
    DamageFirstLeaf(Test.FileName(), "Result", page_damage::RaiseCellCount);
}

void PlantRandomBytes(UnopenableFileTest& Test)
{
    // The fixed seed gives the same bytes on every run, since the standard defines the output of
    // mt19937.
    std::mt19937 generator(20240601);
    std::string bytes(8192, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator() & 0xff);
    PlantFile(Test, bytes);
}

// A link to a sound table elsewhere: it must be neither opened nor replaced.
void PlantLinkToTable(UnopenableFileTest& Test)
{
    const std::string elsewhere = Test.TempDir() + "/Elsewhere.db";
    Test.MakeTable({{"Item", ftInteger}, {"IntDateTime", ftDateTime}, {"Value", ftFloat}});
    // The table is made at its usual place and then moved, because MakeTable knows only that
    // place.
    fs::rename(Test.FileName(), elsewhere);
    fs::create_symlink(elsewhere, Test.FileName());
}

void PlantFifo(UnopenableFileTest& Test)
{
    fs::create_directories(Test.TempDir());
    ASSERT_EQ(::mkfifo(Test.FileName().c_str(), 0600), 0);
}

void PlantDanglingLink(UnopenableFileTest& Test)
{
    fs::create_directories(Test.TempDir());
    // The target is never created. PathExists still reports the link, because it does not follow
    // it.
    fs::create_symlink(Test.TempDir() + "/Nowhere.db", Test.FileName());
}

// The cases range from files that are no database to sound ones whose fields do not fit. SQLite
// itself takes a file of zero length for an empty database, so that case needs a refusal beyond
// SQLite's own opening.
INSTANTIATE_TEST_SUITE_P(Planted, UnopenableFileTest,
    ::testing::Values(
        UnopenableFile{"text", [](UnopenableFileTest& test) { PlantFile(test, "Item;Value\n1;140\n"); }},
        UnopenableFile{"zero_length", [](UnopenableFileTest& test) { PlantFile(test, ""); }},
        UnopenableFile{"truncated_table", PlantTruncatedTable},
        UnopenableFile{"damaged_table_page", PlantDamagedTablePage},
        UnopenableFile{"random_bytes", PlantRandomBytes},
        UnopenableFile{"value_is_an_integer_field",
                       [](UnopenableFileTest& test) {
                           test.MakeTable({{"Item", ftInteger}, {"IntDateTime", ftDateTime}, {"Value", ftInteger}});
                       }},
        UnopenableFile{"value_is_missing",
                       [](UnopenableFileTest& test) { test.MakeTable({{"Item", ftInteger}, {"IntDateTime", ftDateTime}}); }},
        UnopenableFile{"link_to_a_table", PlantLinkToTable},
        UnopenableFile{"dangling_link", PlantDanglingLink},
        UnopenableFile{"fifo", PlantFifo}),
    [](const auto& row) { return std::string(row.param.Name); });

// What stands in the way of C:\temp; the creation dialog follows.
struct UnwritablePlace {
    const char* Name;
    // Runs before the table is opened; nothing exists below the state directory yet, so each
    // function makes the parent directories it needs.
    std::function<void(const std::string& DriveDir, const std::string& TempDir)> Block;
    bool NeedsRights; // root passes every rights check: the open runs as an ordinary user
};

void PrintTo(const UnwritablePlace& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class UnwritablePlaceTest : public DialogTest, public ::testing::WithParamInterface<UnwritablePlace> {};

TEST_P(UnwritablePlaceTest, showsTheCreationDialogWithTheEnginesTextAndLeavesNoFile)
{
    const UnwritablePlace& c = GetParam();
    // The parent of the temp directory is the one that stands for the drive, drive_c.
    const std::string driveDir = fs::path(TempDir()).parent_path().string();
    c.Block(driveDir, TempDir());

    const std::string dialog = DialogOfFailedOpen(c.NeedsRights);
    const std::string expected = ErrorDialog(CreateFailure);
    // Has to stop the test on failure, because the substr below throws when the dialog is shorter
    // than the expected beginning.
    ASSERT_EQ(dialog.rfind(expected, 0), 0u) << dialog;
    const std::string engineText = dialog.substr(expected.size());
    // The recorded line break counts as one character, so more than one means that there is some
    // text.
    EXPECT_GT(engineText.size(), 1u) << "the engine's own text follows directly";
    EXPECT_NE(engineText.front(), ' ');
    // Each dialog is recorded with one line break, so this also shows that the engine's text has
    // none of its own.
    EXPECT_EQ(std::count(dialog.begin(), dialog.end(), '\n'), 1) << "one dialog";
    EXPECT_FALSE(FileExists("C:\\temp\\Result.db"));
    // One case puts a directory at this path and it may stay, so the check is for a regular file
    // and not for any entry.
    EXPECT_FALSE(fs::is_regular_file(FileName()));
}

void MakeFile(const std::string& Path)
{
    fs::create_directories(fs::path(Path).parent_path());
    WriteWholeFile(Path, "in the way\n");
}

INSTANTIATE_TEST_SUITE_P(Blocked, UnwritablePlaceTest,
    ::testing::Values(
        UnwritablePlace{"file_in_place_of_temp", [](const std::string&, const std::string& temp) { MakeFile(temp); }, false},
        UnwritablePlace{"file_in_place_of_drive", [](const std::string& drive, const std::string&) { MakeFile(drive); },
                        false},
        UnwritablePlace{"link_in_place_of_the_tree",
                        [](const std::string& drive, const std::string&) {
                            // The tree is the westgard-demo directory above drive_c. Links above
                            // it, in the home or the state home, are accepted; from the tree
                            // downwards they are refused, even when, as here, they lead to a
                            // usable directory.
                            const fs::path tree = fs::path(drive).parent_path();
                            fs::create_directories(tree.string() + "-elsewhere");
                            fs::create_directory_symlink(tree.string() + "-elsewhere", tree);
                        },
                        false},
        UnwritablePlace{"link_in_place_of_temp",
                        [](const std::string& drive, const std::string& temp) {
                            fs::create_directories(drive + "/elsewhere");
                            // The link leads to a real directory below the same drive, so it is
                            // refused for being a link and not for a missing target.
                            fs::create_directory_symlink(drive + "/elsewhere", temp);
                        },
                        false},
        UnwritablePlace{"directory_in_place_of_the_file",
                        [](const std::string&, const std::string& temp) { fs::create_directories(temp + "/Result.db"); },
                        false},
        UnwritablePlace{"temp_not_writable",
                        [](const std::string&, const std::string& temp) {
                            fs::create_directories(temp);
                            // The owner may list and enter the directory but create nothing in it,
                            // so the table file cannot be made.
                            fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_exec);
                        },
                        true},
        UnwritablePlace{"drive_not_writable",
                        [](const std::string& drive, const std::string&) {
                            fs::create_directories(drive);
                            // The same rights one level higher: here the temp directory itself
                            // cannot be created.
                            fs::permissions(drive, fs::perms::owner_read | fs::perms::owner_exec);
                        },
                        true}),
    [](const auto& row) { return std::string(row.param.Name); });

} // namespace
