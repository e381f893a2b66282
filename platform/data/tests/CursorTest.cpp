// Cursor moves against transitions worked out by hand from the rules of
// MoveBy: a move of 0, a backward move while BOF is set and a forward move
// while EOF is set pass nothing; any other move first clears both flags; a
// move that tries to step back from the first record (or past the last) stops
// on it and sets BOF (or EOF).
#include "data/DataSet.h"

#include "TableFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Where a row starts: how the cursor got there and what that leaves.
struct Start {
    const char* Name;
    int Records;
    std::function<void(TTable&)> Reach;
};

const Start Opened3{"opened, 3 records", 3, [](TTable&) {}};
const Start BackOnFirst3{"moved back to the first of 3", 3, [](TTable& t) {
                             t.Next();
                             t.Prior();
                         }};
const Start Middle3{"on the second of 3", 3, [](TTable& t) { t.Next(); }};
const Start LastByLast3{"Last of 3", 3, [](TTable& t) { t.Last(); }};
const Start MovedToLast3{"moved to the last of 3", 3, [](TTable& t) { t.MoveBy(2); }};
const Start Opened1{"opened, 1 record", 1, [](TTable&) {}};
const Start Empty{"opened, no records", 0, [](TTable&) {}};

struct Transition {
    const Start& From;
    int Distance;
    int Passed; // what MoveBy returns
    int RecNo;
    bool Bof;
    bool Eof;
};

const Transition transitions[] = {
    // From           distance passed recno  bof    eof
    {Opened3, -1, 0, 1, true, false},       // BOF set: nothing passes
    {Opened3, 0, 0, 1, true, false},        // a move of 0 changes nothing
    {Opened3, 1, 1, 2, false, false},       //
    {Opened3, 2, 2, 3, false, false},       // reaches the last without trying past it
    {Opened3, 5, 2, 3, false, true},        // stops on the last
    {BackOnFirst3, -1, 0, 1, true, false},  // tries to step back from the first
    {BackOnFirst3, 0, 0, 1, false, false},  //
    {Middle3, -1, -1, 1, false, false},     // reaches the first without trying past it
    {Middle3, -5, -1, 1, true, false},      // stops on the first
    {Middle3, 1, 1, 3, false, false},       //
    {LastByLast3, 1, 0, 3, false, true},    // EOF set: nothing passes
    {LastByLast3, -1, -1, 2, false, false}, // leaving clears EOF
    {LastByLast3, -9, -2, 1, true, false},  //
    {MovedToLast3, 1, 0, 3, false, true},   // tries to pass the last
    {MovedToLast3, 0, 0, 3, false, false},  //
    {Opened1, 1, 0, 1, false, true},        // the try past the only record clears BOF
    {Opened1, -1, 0, 1, true, false},       //
    {Empty, 1, 0, 0, true, true},           //
    {Empty, -1, 0, 0, true, true},          //
};

std::string Describe(const Transition& t)
{
    return std::string(t.From.Name) + ", MoveBy(" + std::to_string(t.Distance) + ")";
}

class CursorTest : public ::testing::Test, public TableFixture {
protected:
    void OpenAt(const Start& From)
    {
        std::vector<std::optional<double>> values;
        for (int i = 0; i < From.Records; ++i)
            values.push_back(101 + i);
        if (table.Active())
            table.Close();
        OpenWithValues(values);
        From.Reach(table);
    }
    std::string State() const
    {
        return "recno " + std::to_string(table.RecNo()) + (table.Bof() ? " bof" : "") + (table.Eof() ? " eof" : "");
    }
};

} // namespace

TEST_F(CursorTest, MovesFollowTheHandWorkedTransitions)
{
    for (const Transition& t : transitions) {
        SCOPED_TRACE(Describe(t));
        OpenAt(t.From);
        EXPECT_EQ(table.MoveBy(t.Distance), t.Passed);
        EXPECT_EQ(table.RecNo(), t.RecNo);
        EXPECT_EQ(table.Bof(), t.Bof);
        EXPECT_EQ(table.Eof(), t.Eof);
        if (t.RecNo > 0) {
            EXPECT_EQ(table.FieldByName("Value").AsFloat(), 100 + t.RecNo);
        }
    }
}

TEST_F(CursorTest, FirstAndLastSetTheirFlag)
{
    OpenAt(Middle3);
    table.Last();
    EXPECT_EQ(State(), "recno 3 eof");
    table.First();
    EXPECT_EQ(State(), "recno 1 bof");
    OpenAt(Empty);
    table.Last();
    EXPECT_EQ(State(), "recno 0 bof eof");
}

// A history read is a move back, a read and the move that undoes it. With the
// controls disabled it takes the dataset's quiet path; it must end exactly as
// the two moves do, which are taken here one by one with the controls enabled.
TEST_F(CursorTest, HistoryReadsEndAsTheirTwoMovesDo)
{
    const Start* starts[] = {&Opened3, &BackOnFirst3, &Middle3, &LastByLast3, &MovedToLast3, &Opened1, &Empty};
    for (const Start* from : starts) {
        for (int distance = 1; distance <= 3; ++distance) {
            SCOPED_TRACE(std::string(from->Name) + ", " + std::to_string(distance) + " back");
            OpenAt(*from);
            const int moved = table.MoveBy(-distance);
            const bool missing = table.Bof();
            const double value = missing ? -1 : table.FieldByName("Value").AsFloat();
            table.MoveBy(-moved);
            const std::string byMoves = State();

            OpenAt(*from);
            table.DisableControls();
            ASSERT_TRUE(table.ReadsQuietly());
            double read = -1;
            EXPECT_EQ(table.ReadBefore(distance, table.FieldByName("Value"), read), missing);
            EXPECT_EQ(read, value);
            EXPECT_EQ(State(), byMoves);
            table.EnableControls();
        }
    }
}

TEST_F(CursorTest, AHistoryReadOfTheHandWorkedKind)
{
    OpenAt(LastByLast3);
    table.DisableControls();
    double read = -1;
    EXPECT_FALSE(table.ReadBefore(2, table.FieldByName("Value"), read)) << "exactly two records precede";
    EXPECT_EQ(read, 101);
    EXPECT_EQ(State(), "recno 3") << "back on the last record, EOF cleared by the moves";
    read = -1;
    EXPECT_TRUE(table.ReadBefore(3, table.FieldByName("Value"), read));
    EXPECT_EQ(read, -1);
    EXPECT_EQ(State(), "recno 3");
    table.EnableControls();
}
