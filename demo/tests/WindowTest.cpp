// The main window in-process on Qt's offscreen platform: its stored layout and
// bindings, "Execute" pressed with the mouse on records chosen with the keys,
// an edited value, closing, and a table left over from an earlier run.
#include "DialogWatcher.h"
#include "GridHarness.h"
#include "TempDir.h"
#include "core/System.h"
#include "data/DataSource.h"
#include "data/Table.h"
#include "forms/Application.h"
#include "forms/GridDataModel.h"
#include "forms/GridView.h"
#include "rules/UWGardRu.h"
#include "uCreateDB.h"
#include "uMain.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <functional>
#include <utility>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {


class WindowTest : public ::testing::Test {
protected:
    WindowTest() { RandSeed = 0; } // as in a fresh process

    // Application.Initialize and CreateForm as the program does, then shows the window as Run does.
    TFMain& Start()
    {
        App.Initialize();
        App.CreateForm(FMain);
        FMain->Show();
        if (!QTest::qWaitForWindowActive(FMain->Widget()))
            ADD_FAILURE() << "the window did not become active";
        return *FMain;
    }
    GridView& Grid() const { return *FMain->DBGrid1->View(); }
    GridDataModel& Model() const { return *FMain->DBGrid1->Model(); }
    void Key(Qt::Key K, Qt::KeyboardModifiers M = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : &Grid(), K, M);
    }
    // Selects record RecNo (1-based) with Ctrl+Home and Down.
    void SelectWithKeys(int RecNo)
    {
        Key(Qt::Key_Home, Qt::ControlModifier);
        for (int i = 1; i < RecNo; ++i)
            Key(Qt::Key_Down);
    }
    void ClickExecute() { QTest::mouseClick(FMain->Button1->Widget(), Qt::LeftButton); }
    std::vector<std::string> Values() const
    {
        std::vector<std::string> values;
        for (int row = 0; row < Model().rowCount(); ++row)
            values.push_back(Model().data(Model().index(row, ValueColumn)).toString().toStdString());
        return values;
    }
    std::string TableFile() const { return FMain->Table1->FileName(); }

    TempDir State;
    ScopedStateHome Home{State.Path().string()};
    TApplication App{nullptr};
};

TEST_F(WindowTest, createdWithAllComponentsInOrderBoundAndTheTableStillClosed)
{
    App.Initialize();
    App.CreateForm(FMain);
    std::string names;
    for (int i = 0; i < FMain->ComponentCount(); ++i)
        names += (i ? "," : "") + FMain->Components(i)->Name();
    EXPECT_EQ(names, "LMeanValue,LDeviation,DBGrid1,Button1,EMeanValue,EDeviation,DBWestGardRules1,DataSource1,Table1");
    EXPECT_EQ(App.MainForm(), FMain);
    EXPECT_EQ(FMain->Caption(), "Westgard Demo");
    EXPECT_EQ(FMain->DBGrid1->DataSource(), FMain->DataSource1);
    EXPECT_EQ(FMain->DataSource1->DataSet(), FMain->Table1);
    const TDBWestGardRules& rules = *FMain->DBWestGardRules1;
    EXPECT_EQ(rules.DataSource(), FMain->DataSource1);
    EXPECT_EQ(rules.DataField(), "Value");
    EXPECT_EQ(rules.MeanValue(), 140);
    EXPECT_EQ(rules.StandardDeviation(), 2);
    EXPECT_TRUE(rules.AutoCheck());
    EXPECT_EQ(rules.RunSize(), 20);
    EXPECT_FALSE(FMain->Table1->Active());
    EXPECT_EQ(FMain->Table1->TableName(), "");
    EXPECT_FALSE(FMain->Widget()->isVisible());
}

struct Placement {
    const char* Name;
    QRect Bounds;
    int TabOrder;
};

TEST_F(WindowTest, controlsSitWhereTheDescriptionPutsThemAndLabelsFitTheirText)
{
    TFMain& window = Start();
    EXPECT_EQ(window.Widget()->frameGeometry(), QRect(287, 93, 282, 414));
    const std::vector<Placement> placements = {
        {"DBGrid1", {16, 48, 241, 329}, 0},  {"Button1", {184, 16, 75, 25}, 1},
        {"EMeanValue", {16, 24, 73, 21}, 2}, {"EDeviation", {104, 24, 73, 21}, 3},
    };
    for (const Placement& p : placements) {
        SCOPED_TRACE(p.Name);
        auto* control = dynamic_cast<TControl*>(window.FindComponent(p.Name));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->Widget()->geometry(), p.Bounds);
        EXPECT_EQ(control->TabOrder(), p.TabOrder);
    }
    for (TLabel* label : {window.LMeanValue, window.LDeviation}) {
        SCOPED_TRACE(label->Name());
        const QFontMetrics metrics(label->Widget()->font());
        EXPECT_EQ(label->Widget()->geometry(),
                  QRect(label->Left(), 8, metrics.horizontalAdvance(QString::fromStdString(label->Caption())), metrics.height()));
    }
    EXPECT_EQ(window.LMeanValue->Left(), 16);
    EXPECT_EQ(window.LDeviation->Left(), 104);
    EXPECT_EQ(window.LMeanValue->Caption(), "Mean value");
    EXPECT_EQ(window.LDeviation->Caption(), "Deviation");
    EXPECT_EQ(window.Button1->Caption(), "Execute");
    EXPECT_EQ(QFontInfo(window.Widget()->font()).pointSize(), 8);
}

TEST_F(WindowTest, atStartEveryColumnIsInViewWithEachTitleAndValueWhole)
{
    Start();
    QTest::qWait(0);
    ASSERT_EQ(Model().columnCount(), 3);
    EXPECT_EQ(HiddenText(Grid()), "");
}

TEST_F(WindowTest, atStartTheEditsShowMeanAndDeviationAndRefuseTypingAndTheGridHasTheFocus)
{
    TFMain& window = Start();
    EXPECT_EQ(window.Caption(), "Westgard Demo");
    EXPECT_EQ(window.ActiveControl(), window.DBGrid1);
    EXPECT_EQ(Model().rowCount(), 100);
    std::string titles;
    for (int c = 0; c < Model().columnCount(); ++c)
        titles += (c ? "," : "") + Model().headerData(c, Qt::Horizontal).toString().toStdString();
    EXPECT_EQ(titles, "Item,IntDateTime,Value");
    EXPECT_TRUE(fs::exists(TableFile()));
    for (TEdit* edit : {window.EMeanValue, window.EDeviation}) {
        QTest::mouseClick(edit->Widget(), Qt::LeftButton);
        QTest::keyClicks(edit->Widget(), "123");
        QTest::keyClick(edit->Widget(), Qt::Key_Backspace);
    }
    EXPECT_EQ(window.EMeanValue->Text(), "140");
    EXPECT_EQ(window.EDeviation->Text(), "2");
}

struct CheckCase {
    int RecNo;
    std::string Caption;
};

void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << "record " << c.RecNo;
}

class WindowCheckTest : public WindowTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(WindowCheckTest, executeNamesTheFailedRulesAndLeavesTheRecordSelectedWithoutFlicker)
{
    TFMain& window = Start();
    SelectWithKeys(GetParam().RecNo);
    ASSERT_EQ(window.Table1->RecNo(), GetParam().RecNo);
    std::string moves;
    QObject context;
    QObject::connect(Grid().selectionModel(), &QItemSelectionModel::currentRowChanged, &context,
                     [&](const QModelIndex& Current) { moves += "view:" + std::to_string(Current.row()) + ","; });
    QObject::connect(&Model(), &GridDataModel::CurrentRowChanged, &context,
                     [&](int Row) { moves += "row:" + std::to_string(Row) + ","; });
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE("press " + std::to_string(press));
        ClickExecute();
        EXPECT_EQ(window.Caption(), GetParam().Caption);
        EXPECT_EQ(window.Table1->RecNo(), GetParam().RecNo);
        EXPECT_EQ(Grid().currentIndex().row(), GetParam().RecNo - 1);
    }
    EXPECT_EQ(moves, "");
}

INSTANTIATE_TEST_SUITE_P(KnownValues, WindowCheckTest,
                         ::testing::Values(CheckCase{2, "Westgard rule <1,2,3> failed."}, CheckCase{6, ""}),
                         [](const auto& Info) { return "record" + std::to_string(Info.param.RecNo); });

TEST_F(WindowTest, executeJudgesAValueEditedInTheGrid)
{
    TFMain& window = Start();
    SelectWithKeys(6);
    ClickExecute();
    ASSERT_EQ(window.Caption(), "");
    QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {}, Grid().visualRect(Model().index(5, ValueColumn)).center());
    ASSERT_EQ(window.ActiveControl(), window.DBGrid1);
    Key(Qt::Key_F2);
    Key(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "150");
    ClickExecute();
    EXPECT_EQ(window.Caption().rfind("Westgard rule <1,2,", 0), 0u) << window.Caption();
    EXPECT_EQ(window.Table1->RecNo(), 6);
    EXPECT_EQ(window.Table1->FieldByName("Value").AsFloat(), 150.0);
}

TEST_F(WindowTest, aNewRecordLeftEmptyIsDroppedWhenTheFocusLeavesTheGridSoExecuteJudgesTheSelectedOne)
{
    TFMain& window = Start();
    SelectWithKeys(3);
    Key(Qt::Key_Insert);
    ASSERT_EQ(window.Table1->State(), dsInsert);
    Key(Qt::Key_Tab);
    ASSERT_EQ(window.ActiveControl(), window.Button1);
    EXPECT_EQ(window.Table1->State(), dsBrowse);
    Key(Qt::Key_Space);
    EXPECT_EQ(window.Caption(), "Westgard rule <1,4> failed.");
    EXPECT_EQ(window.Table1->RecNo(), 3);
    EXPECT_EQ(window.Table1->RecordCount(), 100);
    EXPECT_EQ(Model().rowCount(), 100);
}

TEST_F(WindowTest, closingDeletesTheTableAndEndsTheApplicationAndTheNextStartFillsTheSameValues)
{
    Start();
    const std::vector<std::string> first = Values();
    const std::string file = TableFile();
    FMain->Close();
    EXPECT_TRUE(App.Terminated());
    EXPECT_FALSE(FMain->Widget()->isVisible());
    const fs::path folder = fs::path(file).parent_path();
    EXPECT_TRUE(fs::is_empty(folder)) << "left in " << folder;

    RandSeed = 0;
    TApplication next(nullptr);
    next.Initialize();
    TFMain* again = nullptr;
    next.CreateForm(again);
    again->Show();
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(again->DBGrid1->Model()->rowCount(), 100);
    std::vector<std::string> second;
    for (int row = 0; row < 100; ++row)
        second.push_back(again->DBGrid1->Model()->data(again->DBGrid1->Model()->index(row, ValueColumn)).toString().toStdString());
    EXPECT_EQ(second, first);
}

TEST_F(WindowTest, aLeftoverTableOfAHundredOrMoreRecordsIsShownAsItIs)
{
    {
        TTable table(nullptr);
        OpenResultTable(table);
        FillResultTable(table, 140, 2);
        table.Insert();
        table.FieldByName("Item").SetAsInteger(101);
        table.FieldByName("IntDateTime").SetAsDateTime(46082.5);
        table.FieldByName("Value").SetAsFloat(999.5);
        table.Post();
        table.Close();
    }
    RandSeed = 0;
    Start();
    EXPECT_EQ(Model().rowCount(), 101);
    EXPECT_EQ(Values().back(), "999.5");
    EXPECT_EQ(RandSeed, 0u);
}

TEST_F(WindowTest, executeWithoutARecordToJudgeReportsNothing)
{
    DialogWatcher dialogs;
    TFMain& window = Start();
    const std::pair<const char*, std::function<void(TTable&)>> cases[] = {
        {"closed table", [](TTable& table) { table.Close(); }},
        {"table without records",
         [](TTable& table) {
             table.Close();
             table.DeleteTable();
             ASSERT_TRUE(OpenResultTable(table));
             ASSERT_EQ(table.RecordCount(), 0);
         }},
    };
    for (const auto& [name, prepare] : cases) {
        SCOPED_TRACE(name);
        prepare(*window.Table1);
        window.SetCaption("before");
        ClickExecute();
        EXPECT_EQ(window.Caption(), "");
        EXPECT_EQ(dialogs.Count(), 0);
        EXPECT_TRUE(window.Widget()->isVisible());
    }
}

TEST_F(WindowTest, aFailureInsideExecuteShowsTheErrorKeepsTheReportedRulesAndRefreshesTheGrid)
{
    DialogWatcher dialogs;
    TFMain& window = Start();
    // Record 2 fails rules 1, 2 and 3. Its Item is changed to record 1's and left
    // pending in the grid: the first move of rule 3's history read posts it, and
    // the post fails.
    QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {}, Grid().visualRect(Model().index(1, 0)).center());
    Key(Qt::Key_F2);
    Key(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "1");
    std::vector<std::pair<int, int>> refreshed; // first and last row of each change the grid was told of
    QObject context;
    QObject::connect(&Model(), &QAbstractItemModel::dataChanged, &context,
                     [&](const QModelIndex& From, const QModelIndex& To) { refreshed.emplace_back(From.row(), To.row()); });
    ClickExecute();
    EXPECT_EQ(dialogs.Seen().rfind(App.Title() + "|error|Key violation: ", 0), 0u) << dialogs.Seen();
    EXPECT_EQ(window.Caption(), "Westgard rule <1,2> failed.") << "rules 1 and 2 were reported before the move";
    ASSERT_FALSE(refreshed.empty());
    EXPECT_EQ(refreshed.back(), std::make_pair(0, 99)) << "the lifted suspension shows every row anew";
    EXPECT_EQ(window.Table1->State(), dsEdit) << "the failed post keeps the edit";
    EXPECT_EQ(window.Table1->RecNo(), 2);
    EXPECT_TRUE(window.Widget()->isVisible());
}

} // namespace
