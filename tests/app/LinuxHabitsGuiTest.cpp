#include "support/AppFixture.h"
#include "support/TestSupport.h"
#include "app/MainMenu.h"
#include "editor/EditorTextView.h"
#include "filetree/FileTreeView.h"
#include "platform/ui/ActionDispatcher.h"
#include "platform/ui/MenuBinder.h"
#include "platform/ui/WindowTabGroup.h"

#include <QAction>
#include <QApplication>
#include <QTreeView>
#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>
#include <QUrl>

using namespace korimado;

namespace {

class LinuxHabitsTest : public test::AppFixture {
protected:
    // A drag from a file manager, let go over widget at its middle.
    static bool drop(QWidget* widget, const QStringList& paths)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        data.setText(paths.join(u'\n'));
        const QPoint middle = widget->rect().center();
        QDragEnterEvent enter(middle, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(QPointF(middle), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &dropped);
        return dropped.isAccepted();
    }

    test::TempDir dir;
};

}  // namespace

// Files dropped onto a window open as the File menu's open opens them, a folder as a folder
// window; the editor does not take them as text, and the sidebar refuses them.
TEST_F(LinuxHabitsTest, FilesDroppedOntoAWindowOpen)
{
    launch();
    EditorWindowController* window = openWindow();
    ASSERT_TRUE(window);
    window->window()->show();
    const QString a = dir.write(QStringLiteral("a.txt"), "alpha\n");
    const QString b = dir.write(QStringLiteral("b.txt"), "beta\n");
    const QString folder = dir.write(QStringLiteral("folder/c.txt"), "gamma\n").section(u'/', 0, -2);
    const auto count = [&] { return delegate->documents().documents().size(); };
    const size_t before = count();

    EXPECT_TRUE(drop(window->textView()->viewport(), {a, b}));
    EXPECT_EQ(count(), before + 2);
    EXPECT_EQ(window->textView()->string(), QString()) << "no path typed into the editor";
    QStringList opened;
    for (const auto& document : delegate->documents().documents()) opened << document->fileURL();
    EXPECT_TRUE(opened.contains(a) && opened.contains(b));

    EXPECT_TRUE(drop(window->textView()->viewport(), {folder}));
    EXPECT_EQ(count(), before + 3);
    EXPECT_TRUE(delegate->documents().folderDocument(folder));

    // Dropping a file open already brings its window up; nothing opens twice.
    EXPECT_TRUE(drop(window->textView()->viewport(), {a}));
    EXPECT_EQ(count(), before + 3);

    if (window->isFileTreeHidden()) window->toggleFileTree();
    ASSERT_FALSE(window->isFileTreeHidden());
    QApplication::processEvents();
    EXPECT_FALSE(drop(window->fileTree(), {dir.write(QStringLiteral("d.txt"), "delta\n")}));
    EXPECT_EQ(count(), before + 3);
}

// A part of the window that takes drops of its own, as the preview's web view does: it accepts
// everything and opens nothing.
class GreedyDropArea : public QWidget {
public:
    explicit GreedyDropArea(QWidget* parent) : QWidget(parent) { setAcceptDrops(true); }
    int dropped = 0;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override { event->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override
    {
        ++dropped;
        event->acceptProposedAction();
    }
};

// Files dropped onto any part of the window open, whatever that part would do with a drop.
TEST_F(LinuxHabitsTest, FilesDroppedOntoAPartThatTakesDropsOfItsOwnOpen)
{
    launch();
    EditorWindowController* window = openWindow();
    ASSERT_TRUE(window);
    window->window()->show();
    auto* area = new GreedyDropArea(window->window());
    area->setGeometry(10, 10, 200, 200);
    area->show();
    const auto count = [&] { return delegate->documents().documents().size(); };
    const size_t before = count();
    EXPECT_TRUE(drop(area, {dir.write(QStringLiteral("e.txt"), "epsilon\n")}));
    EXPECT_EQ(count(), before + 1);
    EXPECT_EQ(area->dropped, 0);

    // A drag with nothing the window can open is the part's own.
    QMimeData text;
    text.setText(QStringLiteral("words"));
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent dropped(QPointF(20, 20), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &dropped);
    EXPECT_EQ(area->dropped, 1);
    EXPECT_EQ(count(), before + 1);
}

// Ctrl+H opens the find panel at its replace field; F1 is the help; the hide item has no key.
TEST_F(LinuxHabitsTest, ControlHIsReplaceAndF1IsHelp)
{
    EditorWindowController* window = activeWindow();
    if (!window)
        GTEST_SKIP() << "this platform does not activate windows";
    EXPECT_TRUE(item("Korimado", "Korimadoを隠す")->keySequence().isEmpty());
    EXPECT_FALSE(topMenu("Korimado")->itemWithTitle("ほかを隠す"));
    EXPECT_FALSE(topMenu("Korimado")->itemWithTitle("すべて表示"));
    EXPECT_FALSE(topMenu("Korimado")->itemWithTitle("サービス"));
    for (const char* gone : {"スピーチ", "自動変換", "スペルと文法"}) EXPECT_FALSE(topMenu("編集")->itemWithTitle(gone)) << gone;
    EXPECT_FALSE(topMenu("表示")->itemWithTitle("ツールバーをカスタマイズ…"));

    QTest::keyClick(window->textView(), Qt::Key_H, Qt::ControlModifier);
    QTest::qWait(1);
    EXPECT_TRUE(window->window()->isVisible()) << "Ctrl+H hides nothing";
    EXPECT_FALSE(window->window()->isMinimized());
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    EXPECT_TRUE(qobject_cast<QLineEdit*>(focus));
    EXPECT_EQ(qobject_cast<QLineEdit*>(focus)->placeholderText().isEmpty(), false);

    MenuItem* help = item("ヘルプ", "Korimadoヘルプ");
    ASSERT_TRUE(help);
    QAction* action = MenuBinder::shared().actionFor(window->window(), help);
    ASSERT_TRUE(action);
    EXPECT_TRUE(action->shortcuts().contains(QKeySequence(Qt::Key_F1)));
}

// The top menus show their access keys and open with Alt and the letter.
TEST_F(LinuxHabitsTest, TopMenusOpenWithAltAndTheirLetter)
{
    EditorWindowController* window = activeWindow();
    if (!window)
        GTEST_SKIP() << "this platform does not activate windows";
    QMenuBar* bar = MenuBinder::shared().menuBar(window->window());
    ASSERT_TRUE(bar);
    QStringList titles;
    for (QAction* action : bar->actions()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Korimado(&K)", "ファイル(&F)", "編集(&E)", "テキスト(&T)", "書式(&O)", "検索(&S)",
                                   "表示(&V)", "ウインドウ(&W)", "ヘルプ(&H)"}));
    // No item takes Alt and a letter of the menu bar for itself.
    for (QAction* top : bar->actions()) {
        const QKeySequence mnemonic = QKeySequence::mnemonic(top->text());
        ASSERT_FALSE(mnemonic.isEmpty());
        std::function<void(QMenu*)> walk = [&](QMenu* menu) {
            for (QAction* action : menu->actions()) {
                if (action->menu()) walk(action->menu());
                EXPECT_FALSE(action->shortcuts().contains(mnemonic)) << action->text().toStdString();
            }
        };
        if (top->menu()) walk(top->menu());
    }
}

// Completion keeps Ctrl+Space and answers Alt+/, which no input method takes.
TEST_F(LinuxHabitsTest, CompletionAnswersASecondKey)
{
    EditorWindowController* window = activeWindow();
    if (!window)
        GTEST_SKIP() << "this platform does not activate windows";
    EditorTextView* editor = window->textView();
    editor->insertText(QStringLiteral("completion complete comp"));
    QTest::keyClick(editor, Qt::Key_Slash, Qt::AltModifier);
    auto* list = editor->findChild<QListWidget*>();
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(editor->string(), QStringLiteral("completion complete comp")) << "no slash typed";
}

// Keys reach what they are meant for: the sidebar shown by its command takes them, and gives
// them back to the text as it hides; a tab brought forward types into its text wherever its
// focus was left; the 選択 items act on the editor, as their keys do.
TEST_F(LinuxHabitsTest, KeysReachTheSidebarByItsCommandTheTextAfterATabSwitchAndTheSelectItems)
{
    EditorWindowController* first = activeWindow();
    if (!first)
        GTEST_SKIP() << "this platform does not activate windows";
    EditorTextView* editor = first->textView();
    editor->insertText(QStringLiteral("alpha beta\ngamma"));
    editor->setSelectedRange({7, 0});
    editor->setFocus();
    const auto outlineHasFocus = [](EditorWindowController* window) {
        return test::spinUntil([&] { return QApplication::focusWidget() == window->fileTree()->outline(); });
    };

    if (!first->isFileTreeHidden()) first->toggleFileTree();
    first->toggleFileTree();
    EXPECT_TRUE(outlineHasFocus(first)) << "F9 shows the sidebar with the keys in it";
    first->toggleFileTree();
    EXPECT_TRUE(first->isFileTreeHidden());
    EXPECT_TRUE(test::spinUntil([&] { return editor->hasFocus(); })) << "hidden, it gives the keys back to the text";
    first->showFileBrowser(nullptr);
    EXPECT_TRUE(outlineHasFocus(first)) << "ファイルブラウザを表示 too";
    first->showFileBrowser(nullptr);
    EXPECT_TRUE(outlineHasFocus(first)) << "and again while shown";

    // The select items, validated and chosen as the menu does, reach their editor wherever the
    // window's focus is (here in its menu bar).
    QMenuBar* bar = MenuBinder::shared().menuBar(first->window());
    ASSERT_TRUE(bar);
    editor->setFocus();
    ASSERT_TRUE(test::spinUntil([&] { return editor->hasFocus(); }));
    bar->setFocus(Qt::MenuBarFocusReason);
    ASSERT_TRUE(test::spinUntil([&] { return bar->hasFocus(); }));
    MenuItem* select = item(QStringLiteral("編集"), QStringLiteral("選択"));
    ASSERT_TRUE(select && select->submenu());
    ActionDispatcher& dispatcher = MenuBinder::shared().dispatcher();
    const std::pair<const char*, TextRange> chosen[] = {
        {"単語を選択", {6, 4}}, {"行を選択", {0, 11}}, {"すべてを選択", {0, 16}}};
    for (const auto& [title, range] : chosen) {
        MenuItem* entry = select->submenu()->itemWithTitle(QString::fromUtf8(title));
        ASSERT_TRUE(entry) << title;
        EXPECT_TRUE(dispatcher.validateItem(*entry, first->window())) << title << " is enabled";
        EXPECT_TRUE(dispatcher.performItem(*entry, first->window())) << title;
        EXPECT_EQ(editor->selectedRange(), range) << title;
        editor->setSelectedRange({7, 0});
    }

    // Tabs whose focus was left in their sidebars: brought forward again, each types into its text.
    first->showFileBrowser(nullptr);
    ASSERT_TRUE(outlineHasFocus(first));
    delegate->newTab(nullptr);
    EditorWindowController* second = lastController();
    ASSERT_NE(second, first);
    ASSERT_TRUE(test::spinUntil([&] { return QApplication::activeWindow() == second->window(); }));
    second->showFileBrowser(nullptr);
    ASSERT_TRUE(outlineHasFocus(second));
    WindowTabGroup::selectPreviousTab(second->window());
    ASSERT_TRUE(test::spinUntil([&] { return QApplication::activeWindow() == first->window(); }));
    EXPECT_TRUE(test::spinUntil([&] { return QApplication::focusWidget() == first->activeEditor(); }))
        << "its sidebar had the keys when it went behind";
    WindowTabGroup::selectNextTab(first->window());
    ASSERT_TRUE(test::spinUntil([&] { return QApplication::activeWindow() == second->window(); }));
    EXPECT_TRUE(test::spinUntil([&] { return QApplication::focusWidget() == second->activeEditor(); }));
    EXPECT_FALSE(second->isFileTreeHidden()) << "the sidebar stays shown";
}
