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
    OpenedThenShown()
        : Window([](const std::string&) -> std::unique_ptr<lab::LabStore> { throw lab::StoreError(lab::StoreError::Kind::Other, "no opener"); })
    {
        Window.SetStore(std::make_unique<MemoryLabStore>(), QStringLiteral("memory"));
    }

    int Levels() const { return static_cast<int>(Window.Entry()->Levels().size()); }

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
std::unique_ptr<MemoryLabStore> ThreeLevels()
{
    using namespace std::chrono;
    auto store = std::make_unique<MemoryLabStore>();
    store->FLots = {{"L300", "2027-12-31", {"1", "2", "3"}}};
    store->FTargets = {{"L300", "1", 5.0, 0.2, lab::TargetSource::Fixed, 0, "2026-01-01", ""},
                       {"L300", "2", 15.0, 0.5, lab::TargetSource::Fixed, 0, "2026-01-01", ""},
                       {"L300", "3", 25.0, 1.0, lab::TargetSource::Fixed, 0, "2026-01-01", ""}};
    const sys_seconds day{sys_days{2026y / November / 1}};
    for (int i = 0; i < 40; ++i)
        store->AddRun(day + hours{8 + 24 * i}, {{"1", 5.1}, {"2", 14.9}, {"3", 25.3}});
    store->AddRun(day + hours{8 + 24 * 40}, {{"1", 5.5}, {"2", 13.75}, {"3", 27.5}}).Decision =
        lab::Disposition{lab::DispositionKind::Reject, "Trend", "Recalibrated", "", "ben", day + hours{8 + 24 * 40 + 1}};
    store->AddRun(day + hours{8 + 24 * 41}, {{"1", 5.5}, {"2", 13.75}, {"3", 27.5}});
    return store;
}

// A window of the default size on a screen that has room for it, over Store named Address.
class DefaultSize {
public:
    explicit DefaultSize(const QString& Address)
        : Window([](const std::string&) -> std::unique_ptr<lab::LabStore> { throw lab::StoreError(lab::StoreError::Kind::Other, "no opener"); })
    {
        Window.resize(1280, 800);
        auto store = ThreeLevels();
        store->FName = Address.toStdString();
        Window.SetStore(std::move(store), Address);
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
    const QString address = QStringLiteral("memory-split");
    QList<int> moved;
    {
        DefaultSize lab(address);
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
    DefaultSize again(address);
    EXPECT_EQ(again.Window.findChild<QSplitter*>()->sizes(), moved) << "the split the user chose, when the store is shown again";
}

} // namespace
