#include "support/AppFixture.h"
#include "editor/EditorTextView.h"
#include "platform/ui/MenuBinder.h"
#include "platform/ui/WindowTabGroup.h"
#include "preview/PreviewWebView.h"

#include <QTest>

using namespace korimado;

namespace {

class TabKeysTest : public test::AppFixture {};

}  // namespace

// Ctrl+Tab / Ctrl+Shift+Tab and Ctrl+PageDown / Ctrl+PageUp go round the tabs of a window's
// group, as the Window menu's next and previous tab items do; the menu keeps its own keys.
TEST_F(TabKeysTest, LinuxTabKeysGoToTheNextAndPreviousTab)
{
    launch();
    EditorWindowController* first = activeWindow();
    if (!first)
        GTEST_SKIP() << "this platform does not activate windows";
    delegate->newTab(nullptr);
    delegate->newTab(nullptr);
    const QList<QWidget*> tabs = *WindowTabGroup::tabbedWindows(first->window());
    ASSERT_EQ(tabs.size(), 3);

    auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QWidget* window = WindowTracker::shared().keyWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, key, modifiers);
        QWidget* now = WindowTracker::shared().keyWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(now));
        EXPECT_EQ(WindowTabGroup::groupOf(now)->selectedWindow(), now);
        return static_cast<int>(tabs.indexOf(now));
    };
    WindowTabGroup::groupOf(tabs[0])->selectWindow(tabs[0]);
    WindowTracker::shared().makeKeyAndOrderFront(tabs[0]);
    ASSERT_TRUE(QTest::qWaitForWindowActive(tabs[0]));

    EXPECT_EQ(press(Qt::Key_Tab, Qt::ControlModifier), 1);
    EXPECT_EQ(press(Qt::Key_PageDown, Qt::ControlModifier), 2);
    EXPECT_EQ(press(Qt::Key_Tab, Qt::ControlModifier), 0) << "round to the first";
    // X delivers Ctrl+Shift+Tab as Backtab with Shift still held.
    EXPECT_EQ(press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier), 2);
    EXPECT_EQ(press(Qt::Key_PageUp, Qt::ControlModifier), 1);
    EXPECT_EQ(press(Qt::Key_BraceLeft, Qt::ControlModifier | Qt::ShiftModifier), 0) << "the menu's own key";
}

// A window alone has no tab to go to: the keys do nothing to it and type nothing.
TEST_F(TabKeysTest, TabKeysInAWindowAloneLeaveTheText)
{
    EditorWindowController* window = activeWindow();
    if (!window)
        GTEST_SKIP() << "this platform does not activate windows";
    EditorTextView* editor = window->textView();
    ASSERT_EQ(QApplication::focusWidget(), editor);
    QTest::keyClick(editor, Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(editor->string(), QString());
    EXPECT_EQ(WindowTracker::shared().keyWindow(), window->window());
}

// The tab a key shows takes the typing at once, in the editor it was left in: the keys that
// follow Ctrl+Tab land in its text.
TEST_F(TabKeysTest, TheTabShownTakesTheTypingInItsEditor)
{
    launch();
    EditorWindowController* first = activeWindow();
    if (!first)
        GTEST_SKIP() << "this platform does not activate windows";
    ASSERT_EQ(QApplication::focusWidget(), first->textView());
    delegate->newTab(nullptr);
    EditorWindowController* second = lastController();
    ASSERT_NE(second, first);
    ASSERT_TRUE(QTest::qWaitForWindowActive(second->window()));

    for (auto [shown, other] : {std::pair{first, second}, std::pair{second, first}, std::pair{first, second}}) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : other->window(), Qt::Key_Tab,
                        Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitForWindowActive(shown->window()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == shown->textView(); }, 2000))
            << "the keys go to " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    }
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));
    EXPECT_EQ(first->textView()->string(), QStringLiteral("typed"));
    EXPECT_EQ(second->textView()->string(), QString());
}

// The preview's engine takes the focus of a tab behind when it renders there: the tab brought up
// again still types into its text.
TEST_F(TabKeysTest, ATabWhosePreviewTookTheFocusBehindTypesIntoItsText)
{
    launch();
    EditorWindowController* first = activeWindow();
    if (!first)
        GTEST_SKIP() << "this platform does not activate windows";
    first->setMode(EditorWindowController::Mode::split);
    ASSERT_NE(first->web(), nullptr);
    delegate->newTab(nullptr);
    EditorWindowController* second = lastController();
    ASSERT_TRUE(QTest::qWaitForWindowActive(second->window()));

    first->web()->setFocus(Qt::OtherFocusReason);  // as the engine does, in the window behind
    ASSERT_EQ(first->window()->focusWidget(), static_cast<QWidget*>(first->web()));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : second->window(), Qt::Key_Tab,
                    Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitForWindowActive(first->window()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == first->textView(); }, 2000));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));
    EXPECT_EQ(first->textView()->string(), QStringLiteral("typed"));
}
