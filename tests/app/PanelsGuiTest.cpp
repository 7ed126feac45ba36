/*
 * Checks that the program's floating panels act as tool windows of the document window that opens
 * them. The fixture lists six panels, each a name plus a function that opens it through the
 * window's search controller or the app delegate and returns its top-level widget. The first three
 * belong to one document window and the rest are shared by the whole program. The tests open each
 * panel from the active editor window, then check its parent, placement and Escape handling, what
 * survives closing the window, and how tab keys behave in the settings window. Tests that need an
 * active window skip on platforms that do not activate windows.
 */
#include "support/AppFixture.h"

#include "app/QuickActions.h"
#include "preferences/SettingsWindowController.h"
#include "scripting/console/ScriptConsole.h"
#include "search/ui/BatchReplaceWindowController.h"
#include "search/ui/FindPanel.h"
#include "search/ui/FolderFindWindowController.h"
#include "search/ui/SearchController.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QPointer>
#include <QTest>
#include <QWindow>

#include <functional>

using namespace korimado;

namespace {

class PanelsTest : public test::AppFixture {
protected:
    struct Panel {
        const char* name;
        std::function<QWidget*()> open;  // opens it, returns its window
    };

    // The panels a document window opens, and those the whole program shares.
    std::vector<Panel> panels(EditorWindowController* window)
    {
        // This runs a search action by its selector name on this window's search controller, with
        // no sender. The panel lambdas copy it, and with it the window pointer, so they still work
        // after panels() returns.
        const auto find = [window](const char* action) {
            window->search().perform(QString::fromLatin1(action), nullptr);
        };
        // The order is relied on: the closing test treats entries 0 to 2 as the window's own
        // panels and every later entry as shared, by index.
        return {
            {"find panel", [=] { find("showFind:"); return static_cast<QWidget*>(window->search().panel()); }},
            {"multi-rule window",
             [=] { find("showBatchReplace:"); return static_cast<QWidget*>(window->search().batchController()); }},
            {"folder window",
             [=] { find("showFolderFind:"); return static_cast<QWidget*>(window->search().folderController()); }},
            {"palette", [this] { delegate->showQuickActions(nullptr); return delegate->quickActions()->window(); }},
            {"console", [this] { delegate->showConsole(nullptr); return ScriptConsole::shared().window(); }},
            {"settings window",
             [this] { delegate->showSettings(nullptr); return SettingsWindowController::shared().window(); }},
        };
    }
};

// Every panel stays above the window it works for, goes with it, opens over it and closes with
// Escape pressed wherever the user's keys are in it.
TEST_F(PanelsTest, EachPanelIsAToolWindowOfItsEditorWindowAndClosesWithEscape)
{
    EditorWindowController* window = activeWindow();
    if (!window)
        GTEST_SKIP() << "this platform does not activate windows";
    QWidget* editorWindow = window->window();
    for (const Panel& panel : panels(window)) {
        SCOPED_TRACE(panel.name);
        // The editor window is made key again before each panel opens, because the previous panel
        // may have taken it. The parent and transient-parent checks below expect this window.
        WindowTracker::shared().makeKeyAndOrderFront(editorWindow);
        QWidget* shown = panel.open();
        ASSERT_TRUE(shown);
        EXPECT_TRUE(shown->isVisible());
        EXPECT_EQ(shown->windowType(), Qt::Tool);
        EXPECT_EQ(shown->parentWidget(), editorWindow);
        ASSERT_TRUE(shown->windowHandle());
        EXPECT_EQ(shown->windowHandle()->transientParent(), editorWindow->windowHandle());
        // Only the panel's frame centre must lie inside the editor window's frame; the panel may
        // stick out past its edges.
        EXPECT_TRUE(editorWindow->frameGeometry().contains(shown->frameGeometry().center()))
            << "opens over its window";

        // Escape goes to the panel's focused child when it has one, so the panel must close from
        // wherever the keys are, not only from its top level.
        QWidget* keys = shown->focusWidget() ? shown->focusWidget() : shown;
        QTest::keyClick(keys, Qt::Key_Escape);
        EXPECT_FALSE(shown->isVisible()) << "Escape closes it";
    }
}

// Closing the document window takes its own panels along; the shared ones stay for the next window.
TEST_F(PanelsTest, ClosingTheWindowTakesItsPanelsAndLeavesTheSharedOnes)
{
    EditorWindowController* window = activeWindow();
    if (!window)
        GTEST_SKIP() << "this platform does not activate windows";
    std::vector<QPointer<QWidget>> shown;
    for (const Panel& panel : panels(window)) {
        WindowTracker::shared().makeKeyAndOrderFront(window->window());
        shown.emplace_back(panel.open());
    }
    QPointer<QWidget> editorWindow = window->window();
    window->document()->close();
    // Processing events and then flushing DeferredDelete destroys anything closed with
    // deleteLater, so QPointer entries for destroyed panels read null below.
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // An own panel passes if it was destroyed or merely hidden.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(shown[i].isNull() || !shown[i]->isVisible()) << i;
    for (size_t i = 3; i < shown.size(); ++i) {
        ASSERT_FALSE(shown[i].isNull()) << i;
        EXPECT_FALSE(shown[i]->isVisible()) << i;
        // Shared panels must lose their parent only when the editor window itself was destroyed;
        // if it still exists, no parent is demanded.
        if (editorWindow.isNull()) {
            EXPECT_EQ(shown[i]->parentWidget(), nullptr) << i;
        }
    }

    // The next window takes them.
    EditorWindowController* next = activeWindow();
    ASSERT_TRUE(next);
    // Reopening the palette from the next active window checks that a shared panel re-attaches to
    // whichever window is current.
    delegate->showQuickActions(nullptr);
    EXPECT_EQ(delegate->quickActions()->window()->parentWidget(), next->window());
}

// The settings window's tab keys turn its pages; the document's tabs behind it stay as they are.
TEST_F(PanelsTest, TabKeysInTheSettingsWindowTurnItsPages)
{
    EditorWindowController* first = activeWindow();
    if (!first)
        GTEST_SKIP() << "this platform does not activate windows";
    delegate->newTab(nullptr);
    EditorWindowController* second = lastController();
    ASSERT_NE(second, first);
    delegate->refreshCommandMenus(*second);
    ASSERT_TRUE(QTest::qWaitForWindowActive(second->window()));
    delegate->showSettings(nullptr);
    SettingsWindowController& settings = SettingsWindowController::shared();
    QWidget* shown = settings.window();
    ASSERT_TRUE(shown && shown->isVisible());
    shown->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shown));
    QTabWidget* tabs = settings.tabView();
    const int count = tabs->count();
    ASSERT_GE(count, 3);
    tabs->setCurrentIndex(0);
    // The key window is recorded after the settings window is active; every press below must leave
    // it unchanged, which shows the keys were not taken as document-tab switching.
    QWidget* keyWindow = WindowTracker::shared().keyWindow();

    struct Press {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int page;
    };
    // The expected pages are traced in order. With count 5: Ctrl+Tab goes 0→1, PageDown 1→2,
    // PageUp 2→1, then Backtab 1→0 and 0→4 (wrapping), and the last Ctrl+Tab wraps 4→0.
    const Press presses[] = {
        {Qt::Key_Tab, Qt::ControlModifier, 1},
        {Qt::Key_PageDown, Qt::ControlModifier, 2},
        {Qt::Key_PageUp, Qt::ControlModifier, 1},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 0},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, count - 1},  // round to the last
        {Qt::Key_Tab, Qt::ControlModifier, 0},
    };
    for (const Press& press : presses) {
        QWidget* focus = shown->focusWidget() ? shown->focusWidget() : shown;
        QTest::keyClick(focus, press.key, press.modifiers);
        EXPECT_EQ(tabs->currentIndex(), press.page) << QKeySequence(press.key | press.modifiers).toString().toStdString();
        EXPECT_TRUE(shown->isVisible());
        EXPECT_EQ(WindowTracker::shared().keyWindow(), keyWindow) << "the document's tab stays";
    }
}

}  // namespace
