// The bench window's layout on opening, on Qt's offscreen platform: a store
// opened before the window shows is laid out before the first paint with
// the entry's boxes at their full height, not squeezed and grown after it.
#include "LabWindowHarness.h"

#include <QApplication>
#include <QLineEdit>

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

} // namespace
