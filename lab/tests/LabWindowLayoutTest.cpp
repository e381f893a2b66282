// The bench window's layout on opening, on Qt's offscreen platform: a store
// opened before the window shows is laid out before the first paint with
// the entry's boxes at their full height, not squeezed and grown after it;
// at the window's default size the runs list shows every column of three
// levels, until the user moves the split, which is kept from then on.
#include "LabWindowHarness.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSplitter>

#include <gtest/gtest.h>

namespace {

// A window whose store was opened before it showed, as westgard-lab opens the store named on its command line.
class OpenedThenShown : public ::testing::Test {
protected:
    OpenedThenShown() : Window([this](const std::string&) { return Store.Open(); })
    {
        Window.SetStore(Store.Open(), QString::fromStdString(Store.Location));
    }

    int Levels() const { return static_cast<int>(Window.Entry()->Levels().size()); }

    BenchStore Store;
    LabWindow Window;
};

TEST_F(OpenedThenShown, laysTheEntryOutWhenItShowsWithTheLevelBoxesAtTheirFullHeight)
{
    Window.show();
    // What the first paint shows: the layout as it stands when show returns.
    std::vector<int> shown;
    for (int level = 0; level < Levels(); ++level)
        shown.push_back(Window.Entry()->Box(level)->height());
    ASSERT_EQ(shown.size(), 2u);
    (void)QTest::qWaitForWindowExposed(&Window);
    QApplication::processEvents();
    for (int level = 0; level < Levels(); ++level) {
        const QLineEdit* box = Window.Entry()->Box(level);
        EXPECT_GE(shown[static_cast<std::size_t>(level)], box->minimumSizeHint().height()) << "level " << level + 1 << " squeezed";
        EXPECT_EQ(shown[static_cast<std::size_t>(level)], box->height()) << "level " << level + 1 << " grew after the first paint";
    }
}

// A store of three levels whose runs fill every column: a reject with its rules, one decided.
std::shared_ptr<BenchStore> ThreeLevels()
{
    using namespace std::chrono;
    auto store = std::make_shared<BenchStore>();
    store->SetTargets("Glucose", "L300", {{"1", 5.0, 0.2}, {"2", 15.0, 0.5}, {"3", 25.0, 1.0}});
    const sys_seconds day{sys_days{2026y / November / 1}};
    for (int i = 0; i < 40; ++i)
        store->AddRun(day + hours{8 + 24 * i}, {{"1", 5.1}, {"2", 14.9}, {"3", 25.3}}, "ben", "L300");
    const QcRunRecord rejected = store->AddRun(day + hours{8 + 24 * 40}, {{"1", 5.5}, {"2", 13.75}, {"3", 27.5}}, "ben", "L300");
    store->Decide(rejected, DispositionKind::Reject, "Trend", "Recalibrated");
    store->AddRun(day + hours{8 + 24 * 41}, {{"1", 5.5}, {"2", 13.75}, {"3", 27.5}}, "ben", "L300");
    return store;
}

// A window of the default size on a screen that has room for it, over Store.
class DefaultSize {
public:
    explicit DefaultSize(BenchStore& Store) : Window([&Store](const std::string&) { return Store.Open(); })
    {
        Window.resize(1280, 800);
        Window.SetStore(Store.Open(), QString::fromStdString(Store.Location));
        Window.show();
        (void)QTest::qWaitForWindowExposed(&Window);
    }

    // The list's columns that lie beyond its right edge.
    int ColumnsCut() const
    {
        const QHeaderView* header = Window.RunsView()->horizontalHeader();
        int cut = 0;
        for (int column = 0; column < header->count(); ++column)
            cut += header->sectionViewportPosition(column) + header->sectionSize(column) > Window.RunsView()->viewport()->width() ? 1 : 0;
        return cut;
    }

    LabWindow Window;
};

TEST(LabWindowSplitTest, atTheDefaultSizeTheRunsListShowsEveryColumnUntilTheUserMovesTheSplitWhichIsKept)
{
    const std::shared_ptr<BenchStore> store = ThreeLevels();
    QList<int> moved;
    {
        DefaultSize lab(*store);
        EXPECT_EQ(lab.ColumnsCut(), 0);
        EXPECT_EQ(lab.Window.RunsView()->horizontalScrollBar()->maximum(), 0);
        // The user drags the split a hundred pixels to the left; a reload keeps it there.
        QSplitter* splitter = lab.Window.findChild<QSplitter*>();
        ASSERT_NE(splitter, nullptr);
        QWidget* handle = splitter->handle(1);
        const QPoint middle(handle->width() / 2, handle->height() / 2);
        QTest::mousePress(handle, Qt::LeftButton, {}, middle);
        QTest::mouseMove(handle, middle - QPoint(100, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, middle - QPoint(100, 0));
        moved = splitter->sizes();
        ASSERT_LT(moved.front(), lab.Window.RunsView()->horizontalHeader()->length());
        lab.Window.Reload();
        EXPECT_EQ(splitter->sizes(), moved);
        EXPECT_GT(lab.ColumnsCut(), 0);
    }
    DefaultSize again(*store);
    EXPECT_EQ(again.Window.findChild<QSplitter*>()->sizes(), moved) << "the split the user chose, when the store is shown again";
}

} // namespace
