// The data-aware grid over an in-memory dataset: what it shows, how keys and
// clicks move the dataset's cursor, how it follows the cursor, and editing.
#include "DialogWatcher.h"
#include "GridHarness.h"
#include "MemoryDataSet.h"
#include "data/DataSource.h"
#include "forms/Application.h"
#include "forms/DBGrids.h"
#include "forms/Form.h"
#include "forms/GridDataModel.h"
#include "forms/GridView.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QApplication>
#include <QHeaderView>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Checks the grid from three sides at once: the dataset's cursor, state and stored values, the
// model's cells and indicators, and the view's current row and editor. The harness base gives a
// test body a shown grid over an open dataset, so it can start pressing keys straight away. Keys
// reach the view or its open editor, change the dataset, and the model and view then follow. An
// edit passes through two stages, editor to record and record to dataset, and queued error reports
// need Settle before a test reads them.
class GridTest : public ::testing::Test, public GridHarness {};

TEST_F(GridTest, showsOneColumnPerFieldTitledWithItsNameAndOneRowPerRecord)
{
    // Checks the model's consistency on its signals for as long as it lives, and aborts at the
    // first violation.
    QAbstractItemModelTester tester(&Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(Titles(), "Item,IntDateTime,Value");
    EXPECT_EQ(Model().rowCount(), 100);
    EXPECT_TRUE(View().horizontalHeader()->isVisible());
    EXPECT_TRUE(View().verticalHeader()->isVisible());
    EXPECT_EQ(Indicator(0), QString::fromUtf8("\u25B6"));
    EXPECT_EQ(Indicator(1), QString());
}

TEST_F(GridTest, closingTheDataSetEmptiesTheGridAndOpeningFillsItAgain)
{
    Data->Close();
    EXPECT_EQ(Model().rowCount(), 0);
    EXPECT_EQ(Model().columnCount(), 0);
    Data->Open();
    EXPECT_EQ(Model().rowCount(), 100);
    EXPECT_EQ(Titles(), "Item,IntDateTime,Value");
}

TEST_F(GridTest, aComputedColumnFollowsTheFieldsReadOnlyAndShowsItsCellsAfterAnEdit)
{
    QAbstractItemModelTester tester(&Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    int changes = 0;
    // The function gets the row and the role, and an invalid QVariant leaves a role unanswered.
    // changes stands for an input the model cannot see: row 3 stores 133, so the cell first shows
    // 133 * 2 + 0 = 266.
    Model().AddComputedColumn({"Twice", [this, &changes](int Row, int Role) -> QVariant {
        if (Role != Qt::DisplayRole)
            return {};
        return QString::number(StoredValue(Row) * 2 + changes);
    }});
    EXPECT_EQ(Titles(), "Item,IntDateTime,Value,Twice");
    EXPECT_EQ(Cell(3, 3), "266");
    GoTo(3, 3);
    Key(Qt::Key_F2);
    EXPECT_FALSE(View().Editing());
    EXPECT_FALSE(Model().setData(Model().index(3, 3), "1", Qt::EditRole));

    GoTo(3, ValueColumn);
    Type("150");
    // Leaving the row posts the edit. The function reads the stored value, so 150 * 2 = 300
    // appears after the post.
    Key(Qt::Key_Down);
    EXPECT_EQ(Cell(3, 3), "300");
    QSignalSpy repainted(&Model(), &QAbstractItemModel::dataChanged);
    changes = 1;
    Model().ComputedColumnsChanged();
    ASSERT_EQ(repainted.count(), 1);
    EXPECT_EQ(repainted.first().at(0).toModelIndex().column(), 3);
    EXPECT_EQ(Cell(3, 3), "301");

    // The added column disappears with the fields but its definition is kept, so it returns
    // without a second AddComputedColumn.
    Data->Close();
    EXPECT_EQ(Model().columnCount(), 0);
    Data->Open();
    EXPECT_EQ(Titles(), "Item,IntDateTime,Value,Twice");
}

struct TextCase {
    const char* Name;
    TValue Item;
    TValue DateTime;
    TValue Value;
    QString ValueText;
};

void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.Name;
}

class GridTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(GridTextTest, valuesShowInTheirFieldsDefaultTextForm)
{
    const TextCase& c = GetParam();
    GridHarness grid(1, [c](int) { return std::vector<TValue>{c.Item, c.DateTime, c.Value}; });
    const QLocale locale;
    // The long time format may carry a time zone, which the grid leaves out. The pattern strips a
    // run of t with its parentheses and leading spaces, turning "HH:mm:ss (t)" into "HH:mm:ss".
    QString timeFormat = locale.timeFormat(QLocale::LongFormat).remove(QRegularExpression("\\s*\\(?t+\\)?")).trimmed();
    const QString dateTime = locale.toString(QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9)),
                                             locale.dateFormat(QLocale::ShortFormat) + " " + timeFormat);
    // Index 0 is the variant's null alternative, which shows as an empty cell.
    EXPECT_EQ(grid.Cell(0, ItemColumn), c.Item.index() ? QString::number(std::get<std::int64_t>(c.Item)) : QString());
    EXPECT_EQ(grid.Cell(0, DateColumn), c.DateTime.index() ? dateTime : QString());
    EXPECT_EQ(grid.Cell(0, ValueColumn), c.ValueText);
}

// Days since 1899-12-30 with the time as a fraction of a day: 46082 is 2026-03-01, and 50709 of
// 86400 seconds is 14:05:09.
const TDateTime march1At140509 = 46082.0 + (14 * 3600 + 5 * 60 + 9) / 86400.0;

// Floats show with up to fifteen significant digits, so 0.1 + 0.2, which is stored as
// 0.30000000000000004, appears as 0.3. Text in the Value field passes through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Values, GridTextTest,
    ::testing::Values(TextCase{"wholeFloat", std::int64_t{1}, march1At140509, 140.0, "140"},
                      TextCase{"fraction", std::int64_t{2}, march1At140509, 138.125, "138.125"},
                      TextCase{"fifteenDigits", std::int64_t{3}, march1At140509, 1.0 / 3.0, "0.333333333333333"},
                      TextCase{"sumRoundsToFifteenDigits", std::int64_t{4}, march1At140509, 0.1 + 0.2, "0.3"},
                      TextCase{"large", std::int64_t{5}, march1At140509, 1e20, "1E20"},
                      TextCase{"negative", std::int64_t{-7}, march1At140509, -2.5, "-2.5"},
                      TextCase{"nulls", TValue{}, TValue{}, TValue{}, ""},
                      TextCase{"storedTextIsNoNumber", std::int64_t{8}, march1At140509, std::string("150abc"),
                               "150abc"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(GridStoredTextTest, textInANumberOrDateFieldShowsAsStoredAndMarked)
{
    // Row 0 holds text where a date and a number belong; row 1 holds readable values as the
    // control. Item is a proper integer in both, so it stays unmarked.
    GridHarness grid(2, [](int i) {
        if (i == 0)
            return std::vector<TValue>{std::int64_t{1}, std::string("2024-01-01T10:00:00Z"), std::string("abc")};
        return std::vector<TValue>{std::int64_t{2}, march1At140509, 140.0};
    });
    GridDataModel& model = grid.Model();
    const auto role = [&](int row, int column, int r) { return model.data(model.index(row, column), r); };
    EXPECT_EQ(grid.Cell(0, ValueColumn), "abc");
    EXPECT_EQ(grid.Cell(0, DateColumn), "2024-01-01T10:00:00Z");
    for (int column : {DateColumn, ValueColumn}) {
        SCOPED_TRACE("column " + std::to_string(column));
        EXPECT_EQ(role(0, column, Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
        EXPECT_TRUE(role(0, column, Qt::ToolTipRole).toString().startsWith("Not a ")) << "marked";
        EXPECT_FALSE(role(1, column, Qt::ForegroundRole).isValid()) << "a readable value is not marked";
        EXPECT_FALSE(role(1, column, Qt::ToolTipRole).isValid());
    }
    EXPECT_FALSE(role(0, ItemColumn, Qt::ToolTipRole).isValid());
}

struct MoveCase {
    const char* Name;
    std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> Keys;
    int ExpectedRow;
};

void PrintTo(const MoveCase& c, std::ostream* os)
{
    *os << c.Name;
}

class GridKeyTest : public GridTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(GridKeyTest, navigationKeysMoveTheDataSetAndTheGridFollows)
{
    // Recomputed from the keys as a check on the table: an ExpectedRow that does not match its key
    // list fails below on its own. End and Home count as jumps whatever the modifiers, which holds
    // because the cases pair them with Ctrl.
    int plainIndex = 0; // the cursor restated as a plain index
    for (const auto& [key, modifiers] : GetParam().Keys) {
        Key(key, modifiers);
        if (key == Qt::Key_Down)
            plainIndex = std::min(plainIndex + 1, 99);
        else if (key == Qt::Key_Up)
            plainIndex = std::max(plainIndex - 1, 0);
        else if (key == Qt::Key_End)
            plainIndex = 99;
        else if (key == Qt::Key_Home)
            plainIndex = 0;
    }
    EXPECT_EQ(plainIndex, GetParam().ExpectedRow);
    EXPECT_EQ(Data->CurrentRow(), GetParam().ExpectedRow);
    EXPECT_EQ(ViewRow(), GetParam().ExpectedRow);
    EXPECT_EQ(Model().CurrentRow(), GetParam().ExpectedRow);
    EXPECT_TRUE(RowVisible(GetParam().ExpectedRow));
}

constexpr auto none = Qt::NoModifier;
constexpr auto ctrl = Qt::ControlModifier;

INSTANTIATE_TEST_SUITE_P(
    Keys, GridKeyTest,
    ::testing::Values(MoveCase{"down", {{Qt::Key_Down, none}}, 1},
                      MoveCase{"downDownUp", {{Qt::Key_Down, none}, {Qt::Key_Down, none}, {Qt::Key_Up, none}}, 1},
                      MoveCase{"upAtTheTop", {{Qt::Key_Up, none}}, 0},
                      MoveCase{"ctrlEnd", {{Qt::Key_End, ctrl}}, 99},
                      MoveCase{"ctrlEndThenDown", {{Qt::Key_End, ctrl}, {Qt::Key_Down, none}}, 99},
                      MoveCase{"ctrlEndCtrlHome", {{Qt::Key_End, ctrl}, {Qt::Key_Home, ctrl}}, 0},
                      MoveCase{"ctrlEndUp", {{Qt::Key_End, ctrl}, {Qt::Key_Up, none}}, 98}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(GridTest, pageDownAndPageUpMoveByAPage)
{
    Key(Qt::Key_PageDown);
    const int page = Data->CurrentRow();
    EXPECT_GT(page, 5);
    EXPECT_EQ(ViewRow(), page);
    EXPECT_TRUE(RowVisible(page));
    Key(Qt::Key_PageUp);
    EXPECT_EQ(Data->CurrentRow(), 0);
    EXPECT_EQ(ViewRow(), 0);
}

TEST_F(GridTest, aMouseClickOnARowMovesTheDataSetThere)
{
    // The order goes down, up and down again. The rows are near the top because a click needs its
    // cell inside the viewport.
    for (int row : {5, 2, 9}) {
        SCOPED_TRACE(row);
        QTest::mouseClick(View().viewport(), Qt::LeftButton, {}, View().visualRect(Model().index(row, 1)).center());
        EXPECT_EQ(Data->CurrentRow(), row);
        EXPECT_EQ(Indicator(row), QString::fromUtf8("\u25B6"));
    }
}

TEST_F(GridTest, theGridFollowsACursorMovedElsewhereAndScrollsToIt)
{
    // Record numbers start at 1 and rows at 0, so record 50 is row 49. The targets lie far apart,
    // so that the grid has to scroll.
    for (int recNo : {50, 100, 1, 77}) {
        SCOPED_TRACE(recNo);
        Data->SetRecNo(recNo);
        EXPECT_EQ(ViewRow(), recNo - 1);
        EXPECT_TRUE(RowVisible(recNo - 1));
    }
}

// Flattens what the model and the view told: "row:N" for the model's cursor,
// "view:N" for the view's current row, "data" for a data change, "reset".
class EventLog {
public:
    EventLog(GridDataModel& Model, GridView& View)
    {
        // The connections are direct within one thread, so events are added as they are emitted
        // and the joined text also records their order.
        QObject::connect(&Model, &GridDataModel::CurrentRowChanged, &FContext, [this](int Row) { Add("row:" + std::to_string(Row)); });
        QObject::connect(&Model, &QAbstractItemModel::dataChanged, &FContext, [this] { Add("data"); });
        QObject::connect(&Model, &QAbstractItemModel::modelReset, &FContext, [this] { Add("reset"); });
        QObject::connect(View.selectionModel(), &QItemSelectionModel::currentRowChanged, &FContext,
                         [this](const QModelIndex& Current) { Add("view:" + std::to_string(Current.row())); });
    }
    const std::string& Text() const { return FText; }

private:
    void Add(const std::string& Event) { FText += (FText.empty() ? "" : ",") + Event; }
    QObject FContext;
    std::string FText;
};

TEST_F(GridTest, whileControlsAreDisabledTheGridStaysStillAndThenRefreshesOnce)
{
    Data->SetRecNo(10);
    EventLog log(Model(), View());
    Data->DisableControls();
    // The moves add up to zero: record 10, 5, 2 and back to 10. Enabling therefore reports one
    // data change and no cursor move.
    Data->MoveBy(-5);
    Data->MoveBy(-3);
    Data->MoveBy(8);
    EXPECT_EQ(ViewRow(), 9);
    Data->EnableControls();
    EXPECT_EQ(log.Text(), "data");
    EXPECT_EQ(ViewRow(), 9);
}

TEST_F(GridTest, aNetMoveWhileDisabledShowsOnlyWhereTheCursorEnded)
{
    Data->SetRecNo(10);
    EventLog log(Model(), View());
    Data->DisableControls();
    Data->MoveBy(-5);
    Data->MoveBy(-3);
    Data->EnableControls();
    // Record 10 - 5 - 3 = 2 is row 1; the stop at record 5 stays unreported. The view's new row
    // reaches the log before the model's signal does.
    EXPECT_EQ(log.Text(), "data,view:1,row:1");
}

struct EditCase {
    const char* Name;
    QString Typed;
    double Stored;
};

void PrintTo(const EditCase& c, std::ostream* os)
{
    *os << c.Name;
}

class GridEditTest : public GridTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(GridEditTest, aTypedFloatIsStoredExactly)
{
    GoTo(2, ValueColumn);
    const int writes = Data->Writes();
    Type(GetParam().Typed);
    Key(Qt::Key_Return);
    Settle();
    EXPECT_EQ(Data->State(), dsBrowse);
    EXPECT_EQ(Data->Writes(), writes + 1);
    // The comparison is exact: the fifteen digits used for display must not leak into storage, as
    // the manyDigits case would show.
    EXPECT_EQ(StoredValue(2), GetParam().Stored);
    EXPECT_EQ(Data->CurrentRow(), 2);
}

INSTANTIATE_TEST_SUITE_P(Floats, GridEditTest,
                         ::testing::Values(EditCase{"eighths", "138.125", 138.125},
                                           EditCase{"exponent", "1e3", 1000.0},
                                           EditCase{"manyDigits", "0.1234567890123456789", 0.1234567890123456789},
                                           EditCase{"negative", "-4.75", -4.75}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(GridTest, textThatIsNoNumberIsRefusedWithAClearMessageAndNothingStored)
{
    DialogWatcher dialogs;
    GoTo(2, ValueColumn);
    const double before = StoredValue(2);
    const int writes = Data->Writes();
    Type("abc");
    Key(Qt::Key_Return);
    Settle();
    // Return both closes the editor and tries to store, yet the refusal may be reported just once,
    // and its text has to name both the input and the field.
    EXPECT_EQ(dialogs.Count(), 1);
    EXPECT_NE(dialogs.Seen().find("abc"), std::string::npos) << dialogs.Seen();
    EXPECT_NE(dialogs.Seen().find("Value"), std::string::npos) << dialogs.Seen();
    EXPECT_EQ(Data->State(), dsBrowse);
    EXPECT_EQ(Data->Writes(), writes);
    EXPECT_EQ(StoredValue(2), before);
}

TEST_F(GridTest, anEditedValueIsPostedWhenTheCursorLeavesTheRow)
{
    GoTo(4, ValueColumn);
    Type("150");
    // Shift+Tab moves the text from the editor into the record without posting it, so the dataset
    // stays in dsEdit and the indicator shows "I".
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Data->State(), dsEdit);
    EXPECT_EQ(Indicator(4), "I");
    // Closes the editor opened on the neighbouring cell; the 150 already in the record survives,
    // and Down then posts it.
    Key(Qt::Key_Escape);
    Key(Qt::Key_Down);
    EXPECT_EQ(Data->State(), dsBrowse);
    EXPECT_EQ(Data->CurrentRow(), 5);
    EXPECT_EQ(StoredValue(4), 150.0);
}

TEST_F(GridTest, escapeCancelsAnEditThatWasNotPosted)
{
    GoTo(4, ValueColumn);
    const double before = StoredValue(4);
    Type("150");
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    Key(Qt::Key_Escape); // closes the editor that Shift+Tab opened
    Key(Qt::Key_Escape); // cancels the record
    EXPECT_EQ(Data->State(), dsBrowse);
    EXPECT_EQ(StoredValue(4), before);
}

TEST_F(GridTest, insertAddsARowThatIsStoredWhenPosted)
{
    QAbstractItemModelTester tester(&Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    GoTo(3, ItemColumn);
    Key(Qt::Key_Insert);
    EXPECT_EQ(Data->State(), dsInsert);
    EXPECT_EQ(Model().rowCount(), 101);
    // The pending row sits at the cursor, pushing the old row 3 down, and is marked "*" until it
    // is posted.
    EXPECT_EQ(Indicator(3), "*");
    EXPECT_EQ(Cell(3, ItemColumn), "");
    Type("500");
    // Tab opens the editor on the next cell, so the text can be typed without F2.
    Key(Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), "2026-03-01 10:00:00");
    Key(Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), "139.5");
    Key(Qt::Key_Return);
    Settle();
    EXPECT_EQ(Data->State(), dsBrowse);
    EXPECT_EQ(Data->RecordCount(), 101);
    EXPECT_EQ(Model().rowCount(), 101);
    // After the post the record is the last of 101, row 100, not row 3 where it was typed, and the
    // cursor goes with it.
    EXPECT_EQ(Data->CurrentRow(), 100);
    EXPECT_EQ(Cell(100, ItemColumn), "500");
    EXPECT_EQ(StoredValue(100), 139.5);
    EXPECT_EQ(ViewRow(), 100);
}

// An empty Item means that the key field is left blank; Message is the full text expected in the
// error box.
struct PostFailure {
    const char* Name;
    QString Item;
    std::string Message;
};

void PrintTo(const PostFailure& c, std::ostream* os)
{
    *os << c.Name;
}

class GridPostFailureTest : public GridTest, public ::testing::WithParamInterface<PostFailure> {};

TEST_P(GridPostFailureTest, aFailedPostReachesTheErrorBoxAndStoresNothing)
{
    DialogWatcher dialogs;
    GoTo(0, ItemColumn);
    const int writes = Data->Writes();
    Key(Qt::Key_Insert);
    // Key "1" is typed through the cells in order and collides with the first record. The blank
    // case steps right twice, from column 0 to column 2, so that a value is entered while Item
    // stays null.
    if (!GetParam().Item.isEmpty()) {
        Type(GetParam().Item);
        Key(Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), "2026-03-01 10:00:00");
    } else {
        Key(Qt::Key_Right);
        Key(Qt::Key_Right);
        Type("139");
    }
    Key(Qt::Key_Return);
    Settle();
    EXPECT_EQ(dialogs.Seen(), App.Title() + "|error|" + GetParam().Message + "|OK");
    EXPECT_EQ(Data->Writes(), writes);
    EXPECT_EQ(Data->RecordCount(), 100);
    // A failed post leaves the record in dsInsert, so the user can still correct it; Escape then
    // drops the row and the count returns to 100.
    EXPECT_EQ(Data->State(), dsInsert);
    Key(Qt::Key_Escape);
    EXPECT_EQ(Data->State(), dsBrowse);
    EXPECT_EQ(Model().rowCount(), 100);
}

INSTANTIATE_TEST_SUITE_P(Failures, GridPostFailureTest,
                         ::testing::Values(PostFailure{"keyViolation", "1", "Key violation"},
                                           PostFailure{"emptyRequiredField", "", "Field 'Item' must have a value"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

struct DeleteCase {
    const char* Name;
    QMessageBox::StandardButton Answer;
    int RecordsAfter;
};

void PrintTo(const DeleteCase& c, std::ostream* os)
{
    *os << c.Name;
}

class GridDeleteTest : public GridTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(GridDeleteTest, ctrlDeleteAsksFirst)
{
    DialogWatcher dialogs(GetParam().Answer);
    GoTo(4, ItemColumn);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(dialogs.Seen(), "Bestätigen|question|Delete record?|Yes/No");
    EXPECT_EQ(Data->RecordCount(), GetParam().RecordsAfter);
    EXPECT_EQ(Model().rowCount(), GetParam().RecordsAfter);
    const bool deleted = GetParam().RecordsAfter == 99;
    // Items count from 1, so row 4 holds "5". Once that record is gone, "6" moves up into row 4,
    // and the cursor stays on that row.
    EXPECT_EQ(Cell(4, ItemColumn), deleted ? "6" : "5");
    EXPECT_EQ(ViewRow(), 4);
}

INSTANTIATE_TEST_SUITE_P(Answers, GridDeleteTest,
                         ::testing::Values(DeleteCase{"yesDeletes", QMessageBox::Yes, 99},
                                           DeleteCase{"noKeeps", QMessageBox::No, 100}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

class LargeGridTest : public ::testing::Test, public GridHarness {
protected:
    LargeGridTest() : GridHarness(1'000'000) {}
};

TEST_F(LargeGridTest, aMillionRecordsShowAndCtrlEndReachesTheLast)
{
    EXPECT_EQ(Model().rowCount(), 1'000'000);
    // Paints the widget into a pixmap, so that drawing runs with a million rows instead of being
    // left to a later paint event.
    View().grab();
    Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(Data->CurrentRow(), 999'999);
    EXPECT_EQ(ViewRow(), 999'999);
    EXPECT_TRUE(RowVisible(999'999));
    EXPECT_EQ(Cell(999'999, ItemColumn), "1000000");
    Key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(Data->CurrentRow(), 0);
}

} // namespace
