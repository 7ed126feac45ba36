#include "support/AppFixture.h"
#include "support/TestSupport.h"
#include "app/WorkspaceCommands.h"
#include "editor/EditorTextView.h"
#include "platform/foundation/UndoManager.h"
#include "platform/text/TextStorage.h"
#include "platform/ui/MenuBinder.h"
#include "platform/ui/ScriptedFilePanels.h"
#include "platform/ui/ToolWindow.h"
#include "platform/ui/WindowTabGroup.h"
#include "scripting/console/WorkspaceScriptConsoleController.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QTabBar>
#include <QTest>
#include <QTimer>

using namespace korimado;

namespace {

class DesktopHabitsTest : public test::AppFixture {
protected:
    test::TempDir dir;
};

// Restores PATH when the test ends, whatever it asserted.
class PathGuard {
public:
    explicit PathGuard(const QString& path) : saved_(qgetenv("PATH")) { qputenv("PATH", path.toLocal8Bit()); }
    ~PathGuard() { qputenv("PATH", saved_); }

private:
    QByteArray saved_;
};

}  // namespace

// A tab shows the unsaved mark its window's title shows, and loses it with the title.
TEST_F(DesktopHabitsTest, TabsShowTheUnsavedMark)
{
    launch();
    EditorWindowController* first = openWindow();
    ASSERT_TRUE(first);
    delegate->newTab(nullptr);
    WindowTabGroup* group = WindowTabGroup::groupOf(first->window());
    ASSERT_TRUE(group);
    ASSERT_EQ(group->count(), 2);
    QTabBar* tabs = group->tabBar(first->window());
    ASSERT_TRUE(tabs);
    const int index = static_cast<int>(group->windows().indexOf(first->window()));
    const QString clean = tabs->tabText(index);
    EXPECT_FALSE(clean.contains(u'*'));

    first->textView()->insertText(QStringLiteral("edited"));
    ASSERT_TRUE(test::spinUntil([&] { return first->window()->isWindowModified(); }));
    EXPECT_EQ(tabs->tabText(index), clean + u'*');
    EXPECT_FALSE(tabs->tabText(1 - index).contains(u'*')) << "the other tab is unchanged";

    first->textView()->undoManager()->undo();
    ASSERT_TRUE(test::spinUntil([&] { return !first->window()->isWindowModified(); }));
    EXPECT_EQ(tabs->tabText(index), clean);
}

// 開く… and 文字コードを指定して開く… start where the front document is: its file's folder, or a
// folder window's own folder; an untitled document leaves the panel where it was.
TEST_F(DesktopHabitsTest, OpenPanelsStartInTheFrontDocumentsFolder)
{
    const QString file = dir.write(QStringLiteral("notes/today.txt"), "text\n");
    const QString folder = QFileInfo(dir.write(QStringLiteral("project/src/a.c"), "int a;\n")).absolutePath();
    launch();
    ScriptedFilePanels panels;
    delegate->documents().setFilePanels(&panels);

    openWindow();
    delegate->documents().openDocument();
    ASSERT_EQ(panels.openPanels().size(), 1);
    EXPECT_TRUE(panels.openPanels().back().directory.isEmpty());

    delegate->openFiles({file});
    EditorWindowController* window = lastController();
    ASSERT_TRUE(window);
    WindowTracker::shared().makeKeyAndOrderFront(window->window());
    delegate->documents().openDocument();
    EXPECT_EQ(panels.openPanels().back().directory, QFileInfo(file).absolutePath());
    delegate->documents().openWithEncoding();
    EXPECT_EQ(panels.openPanels().back().directory, QFileInfo(file).absolutePath());

    delegate->documents().openDocument(folder, true, {});
    EditorWindowController* folderWindow = lastController();
    ASSERT_TRUE(folderWindow);
    WindowTracker::shared().makeKeyAndOrderFront(folderWindow->window());
    delegate->documents().openDocument();
    EXPECT_EQ(panels.openPanels().back().directory, folder);
    delegate->documents().setFilePanels(nullptr);
}

// The script runner console is a tool window of its document window, and closes with Escape and
// with Ctrl+W as the other tool windows do.
TEST_F(DesktopHabitsTest, ScriptConsoleIsAToolWindowClosedByEscapeAndControlW)
{
    EditorWindowController* window = activeWindow();
    if (!window)
        GTEST_SKIP() << "this platform does not activate windows";
    WorkspaceCommands* commands = window->workspaceCommands();
    commands->showScriptConsole(nullptr);
    QWidget* console = commands->scriptConsole()->window();
    ASSERT_TRUE(console);
    EXPECT_EQ(ToolWindow::owner(console), window->window());
    ASSERT_TRUE(QTest::qWaitForWindowActive(console));

    QTest::keyClick(console, Qt::Key_Escape);
    EXPECT_FALSE(console->isVisible()) << "Escape closes it";

    commands->showScriptConsole(nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(console));
    QTest::keyClick(console, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(console->isVisible()) << "Ctrl+W closes it";
    EXPECT_TRUE(window->window()->isVisible()) << "and not the document window";

    commands->showScriptConsole(nullptr);
    ASSERT_TRUE(console->isVisible());
    window->window()->hide();
    EXPECT_FALSE(console->isVisible()) << "hidden with its window";
}

// Both keys of 入力を補完 are shown; F1 help speaks of Linux keys and the command-line client.
TEST_F(DesktopHabitsTest, CompletionShowsBothKeysAndHelpHasLinuxKeys)
{
    EditorWindowController* window = activeWindow();
    if (!window)
        GTEST_SKIP() << "this platform does not activate windows";
    MenuItem* complete = item(QStringLiteral("テキスト"), QStringLiteral("入力を補完"));
    ASSERT_TRUE(complete);
    QAction* action = MenuBinder::shared().actionFor(window->window(), complete);
    ASSERT_TRUE(action);
    const QString shown = action->text().section(u'\t', 1);
    EXPECT_TRUE(shown.contains(QKeySequence(Qt::CTRL | Qt::Key_Space).toString(QKeySequence::NativeText))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QKeySequence(Qt::ALT | Qt::Key_Slash).toString(QKeySequence::NativeText))) << shown.toStdString();
    EXPECT_TRUE(action->shortcuts().contains(QKeySequence(Qt::ALT | Qt::Key_Slash)));

    for (const char* words : {"Ctrl+H", "Ctrl+F", "Alt+/", "F1", "korimado-event"})
        EXPECT_TRUE(WorkspaceCommands::helpText.contains(QString::fromUtf8(words))) << words;
}

// The About panel is wide enough for its title in a bold title-bar font beside the title bar's
// buttons, which a window manager would otherwise cut.
TEST_F(DesktopHabitsTest, AboutPanelFitsItsTitle)
{
    launch();
    delegate->perform(QStringLiteral("orderFrontStandardAboutPanel:"), nullptr);
    QWidget* panel = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle() == QStringLiteral("Korimadoについて")) panel = widget;
    ASSERT_TRUE(panel);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    QFont bold = panel->font();
    bold.setBold(true);
    EXPECT_GE(panel->width(), QFontMetrics(bold).horizontalAdvance(panel->windowTitle()) + 200);
    panel->close();
}

// 共有… hands the file to the mail program (xdg-email --attach), and is not shown where there is
// none.
TEST_F(DesktopHabitsTest, ShareAttachesTheFileInTheMailProgram)
{
    const QString tools = QFileInfo(dir.write(QStringLiteral("bin/xdg-email"), "")).absolutePath();
    const QString record = dir.path() + QStringLiteral("/arguments");
    {
        QFile script(tools + QStringLiteral("/xdg-email"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + ".part' && mv '" + record + ".part' '" + record + "'\n").toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString file = dir.write(QStringLiteral("letter.txt"), "dear\n");
    const QString empty = QFileInfo(dir.write(QStringLiteral("empty/keep"), "")).absolutePath();
    launch({QStringLiteral("korimado"), file});
    delegate->openFiles({file});
    EditorWindowController* window = lastController();
    ASSERT_TRUE(window);
    {
        PathGuard path(tools + QStringLiteral(":/usr/bin:/bin"));
        delegate->refreshCommandMenus(*window);
        MenuItem* share = item(QStringLiteral("ファイル"), QStringLiteral("共有…"));
        ASSERT_TRUE(share);
        EXPECT_FALSE(share->isHidden());
        EXPECT_TRUE(enabled(share));
        window->workspaceCommands()->shareDocument(nullptr);
        ASSERT_TRUE(test::spinUntil([&] { return QFile::exists(record); }));
        QFile written(record);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(written.readAll()), QStringLiteral("--attach\n") + file + u'\n');
        EXPECT_TRUE(alerts.shown().isEmpty());
    }
    {
        // A desktop without a mail program: the helper says so by its status, and so does the alert.
        QFile script(tools + QStringLiteral("/xdg-email"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\necho 'xdg-email: no method available for opening mailto:' >&2\nexit 3\n");
        script.close();
        PathGuard path(tools + QStringLiteral(":/usr/bin:/bin"));
        window->workspaceCommands()->shareDocument(nullptr);
        ASSERT_TRUE(test::spinUntil([&] { return !alerts.shown().isEmpty(); }));
        const Alert& told = alerts.shown().front();
        EXPECT_EQ(told.messageText, WorkspaceCommands::shareFailedMessage);
        EXPECT_EQ(told.informativeText, WorkspaceCommands::shareFailureReason(3));
        EXPECT_TRUE(told.accessoryText.contains(QStringLiteral("no method available"))) << told.accessoryText.toStdString();
        alerts.clear();
    }
    {
        PathGuard path(empty);
        delegate->refreshCommandMenus(*window);
        EXPECT_TRUE(item(QStringLiteral("ファイル"), QStringLiteral("共有…"))->isHidden());
        window->workspaceCommands()->shareDocument(nullptr);  // as a script may
        ASSERT_EQ(alerts.shown().size(), 1);
        EXPECT_EQ(alerts.shown().front().messageText, WorkspaceCommands::shareUnavailableMessage);
    }
}

// Selected text dragged from the editor leaves as a copy for another program: the document and
// the selection stay as they were. A click inside the selection without a drag puts the caret there.
TEST_F(DesktopHabitsTest, SelectedTextDragsOutAsACopy)
{
    EditorWindowController* window = activeWindow();
    if (!window)
        GTEST_SKIP() << "this platform does not activate windows";
    EditorTextView* editor = window->textView();
    editor->insertText(QStringLiteral("alpha beta gamma"));
    editor->setSelectedRange({6, 4});
    QWidget* viewport = editor->viewport();
    const QPoint inside = editor->viewToViewport(editor->insertionPointRect(8).center()).toPoint();
    const QPoint far = inside + QPoint(0, 80);

    QTest::mousePress(viewport, Qt::LeftButton, {}, inside);
    EXPECT_EQ(editor->selectedRange(), TextRange(6, 4)) << "a press on the selection keeps it";
    // Where the platform runs a drag in a loop of its own, the drag ends there.
    QTimer::singleShot(0, editor, [] { QDrag::cancel(); });
    QMouseEvent move(QEvent::MouseMove, QPointF(far), viewport->mapToGlobal(QPointF(far)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    auto* drag = editor->findChild<QDrag*>();
    ASSERT_TRUE(drag) << "a drag started";
    EXPECT_EQ(drag->mimeData()->text(), QStringLiteral("beta"));
    EXPECT_EQ(drag->supportedActions(), Qt::CopyAction);
    EXPECT_EQ(editor->string(), QStringLiteral("alpha beta gamma"));
    EXPECT_EQ(editor->selectedRange(), TextRange(6, 4));

    QTest::mouseRelease(viewport, Qt::LeftButton, {}, far);
    editor->setSelectedRange({6, 4});
    // Away from the first press, so that it is no double click.
    const QPoint other = editor->viewToViewport(editor->insertionPointRect(9).center()).toPoint();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, other);
    EXPECT_EQ(editor->selectedRange(), TextRange(9, 0)) << "a click inside the selection places the caret";
}

// Menu items and the editor's context menu carry access keys, none twice in one menu.
TEST_F(DesktopHabitsTest, MenuItemsCarryAccessKeys)
{
    EditorWindowController* window = activeWindow();
    if (!window)
        GTEST_SKIP() << "this platform does not activate windows";
    QMenuBar* bar = MenuBinder::shared().menuBar(window->window());
    ASSERT_TRUE(bar);
    QStringList withKeys;
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        QSet<QKeySequence> seen;
        for (QAction* action : menu->actions()) {
            if (action->menu()) walk(action->menu());
            const QKeySequence mnemonic = QKeySequence::mnemonic(action->text());
            if (mnemonic.isEmpty() || !action->isVisible()) continue;
            withKeys << action->text().section(u'\t', 0, 0);
            // Past 36 items (the syntax list) keys cannot all differ.
            EXPECT_FALSE(seen.contains(mnemonic) && menu->actions().size() <= 36)
                << menu->title().toStdString() << ": " << action->text().toStdString();
            seen.insert(mnemonic);
        }
    };
    for (QAction* top : bar->actions())
        if (top->menu()) walk(top->menu());
    for (const char* expected : {"開く…(&O)", "保存(&S)", "プリント…(&P)", "コピー(&C)", "ペースト(&P)", "検索…(&F)",
                                 "入力中にスペルを確認(&K)", "Korimadoヘルプ(&H)"})
        EXPECT_TRUE(withKeys.contains(QString::fromUtf8(expected))) << expected;

    const auto context = window->textView()->contextMenu();
    QStringList keys;
    for (const auto& item : context->items())
        if (!item->isSeparatorItem()) keys << QString(item->accessKey());
    EXPECT_EQ(keys, (QStringList{"U", "R", "T", "C", "P", "D", "A"}));
}
