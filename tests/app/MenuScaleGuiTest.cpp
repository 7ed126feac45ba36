#include "support/AppFixture.h"
#include "editor/EditorTextView.h"
#include "platform/ui/MenuBinder.h"

#include <QTest>

#include <vector>

using namespace korimado;

namespace {

class MenuScaleTest : public test::AppFixture {
protected:
    // Menu builds in any window while one thing is done.
    template <typename Action>
    quint64 buildsDuring(Action&& action)
    {
        const quint64 before = MenuBinder::shared().builds();
        action();
        QApplication::processEvents();
        return MenuBinder::shared().builds() - before;
    }

    bool makeKey(EditorWindowController* window)
    {
        WindowTracker::shared().makeKeyAndOrderFront(window->window());
        window->window()->activateWindow();
        return QTest::qWaitForWindowActive(window->window());
    }

    std::vector<EditorWindowController*> windows;
};

}  // namespace

// Opening a window and going back to another rebuild the menus of those windows alone: with 40
// windows open they cost what they cost with 5.
TEST_F(MenuScaleTest, OpeningAndSwitchingBuildAsManyMenusWhateverTheNumberOfWindows)
{
    launch();
    struct Cost {
        quint64 open = 0;
        quint64 switchBack = 0;
        quint64 returnToNewest = 0;
    };
    auto measureAt = [&](size_t count) {
        // Each window's activation is let through before the next opens, as a user's would be.
        while (windows.size() + 1 < count) {
            windows.push_back(openWindow());
            QApplication::processEvents();
        }
        Cost cost;
        cost.open = buildsDuring([&] { windows.push_back(openWindow()); });
        cost.switchBack = buildsDuring([&] { WindowTracker::shared().makeKeyAndOrderFront(windows.front()->window()); });
        cost.returnToNewest =
            buildsDuring([&] { WindowTracker::shared().makeKeyAndOrderFront(windows.back()->window()); });
        return cost;
    };
    const Cost few = measureAt(5);
    const Cost many = measureAt(40);
    ASSERT_EQ(windows.size(), 40u);
    EXPECT_GT(few.open, 0u) << "a new window builds its own menus";
    EXPECT_EQ(many.open, few.open);
    EXPECT_EQ(many.switchBack, few.switchBack);
    EXPECT_EQ(many.returnToNewest, few.returnToNewest);
}

// A window whose menus were built while another window's commands filled them (its menu bar was
// looked at in the background) takes its keys to its own document once it is in use, and the
// other window keeps its own.
TEST_F(MenuScaleTest, AKeyInAWindowBuiltInTheBackgroundReachesItsOwnDocument)
{
    EditorWindowController* first = activeWindow();
    if (!first)
        GTEST_SKIP() << "this platform does not activate windows";
    first->textView()->insertText(QStringLiteral("alpha"));
    EditorWindowController* second = activeWindow();
    ASSERT_TRUE(second);
    second->textView()->insertText(QStringLiteral("beta"));
    for (int i = 0; i < 3; ++i)
        windows.push_back(openWindow());
    ASSERT_TRUE(makeKey(second));
    ASSERT_TRUE(MenuBinder::shared().menuBar(first->window()));

    const auto duplicateLine = [](EditorWindowController* window) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window->window();
        QTest::keyClick(target, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    };
    ASSERT_TRUE(makeKey(first));
    duplicateLine(first);
    EXPECT_EQ(first->textView()->string(), QStringLiteral("alpha\nalpha"));
    EXPECT_EQ(second->textView()->string(), QStringLiteral("beta"));

    ASSERT_TRUE(makeKey(second));
    duplicateLine(second);
    EXPECT_EQ(second->textView()->string(), QStringLiteral("beta\nbeta"));
    EXPECT_EQ(first->textView()->string(), QStringLiteral("alpha\nalpha"));
}
