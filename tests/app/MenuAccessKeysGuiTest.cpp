#include "support/AppFixture.h"
#include "support/TestSupport.h"
#include "editor/EditorTextView.h"
#include "editor/SpellingUnderlines.h"
#include "filetree/FileTreeView.h"
#include "platform/ui/MenuBinder.h"
#include "platform/ui/QtAlertPresenter.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QWidgetAction>

#include <algorithm>
#include <functional>

using namespace korimado;

namespace {

// Letters and digits: a menu with more items than these shares keys, as it cannot help.
constexpr int distinctKeys = 36;

// What is wrong with the access keys of one menu's shown items: an item without one, or two
// items with one key.
QStringList accessKeyFaults(const QString& path, const QList<QAction*>& actions, const QSet<QAction*>& notes = {})
{
    QStringList faults;
    QHash<QKeySequence, QString> seen;
    int keyed = 0;
    for (QAction* action : actions)
        keyed += action->isVisible() && !action->isSeparator() && !qobject_cast<QWidgetAction*>(action);
    for (QAction* action : actions) {
        // A long run of items is a list that finds its rows by typing.
        if (!action->isVisible() || action->isSeparator() || qobject_cast<QWidgetAction*>(action)) continue;
        if (notes.contains(action)) continue;
        const QString title = action->text().section(u'\t', 0, 0);
        const QKeySequence key = QKeySequence::mnemonic(action->text());
        if (key.isEmpty()) {
            faults << path + " → " + title + ": no access key";
            continue;
        }
        if (seen.contains(key) && keyed <= distinctKeys)
            faults << path + " → " + title + ": shares its key with " + seen.value(key);
        seen.insert(key, title);
    }
    return faults;
}

class MenuAccessKeysTest : public test::AppFixture {
protected:
    // Every menu and submenu of the window's bar, each filled as it is when it opens.
    QStringList barFaults(QWidget* window)
    {
        QStringList faults;
        std::function<void(QMenu*, const QString&)> walk = [&](QMenu* menu, const QString& path) {
            Q_EMIT menu->aboutToShow();
            const QList<QAction*> actions = menu->actions();
            faults << accessKeyFaults(path, actions, notesIn(window));
            for (QAction* action : actions)
                if (action->menu() && action->isVisible())
                    walk(action->menu(), path + " → " + action->text().section(u'\t', 0, 0));
            Q_EMIT menu->aboutToHide();
        };
        QMenuBar* bar = MenuBinder::shared().menuBar(window);
        if (!bar) return {"no menu bar"};
        faults << accessKeyFaults("メニューバー", bar->actions());
        for (QAction* top : bar->actions())
            if (top->menu()) walk(top->menu(), top->text());
        return faults;
    }

    // Keys named twice in one menu: the second item would quietly get another one.
    static QStringList namedKeyClashes(const MenuModel& menu, const QString& path)
    {
        QStringList faults;
        QHash<QChar, QString> named;
        for (const auto& each : menu.items()) {
            if (each->submenu()) faults << namedKeyClashes(*each->submenu(), path + " → " + each->title());
            const QChar key = each->accessKey().toUpper();
            if (key.isNull()) continue;
            if (named.contains(key))
                faults << path + " → " + each->title() + ": names " + key + " as " + named.value(key) + " does";
            named.insert(key, each->title());
        }
        return faults;
    }

    // Items that only tell something (「アウトライン項目はありません」): nothing to pick.
    QSet<QAction*> notesIn(QWidget* window) const
    {
        QSet<QAction*> notes;
        std::function<void(const MenuModel&)> walk = [&](const MenuModel& menu) {
            for (const auto& each : menu.items()) {
                if (each->submenu()) walk(*each->submenu());
                else if (!each->isSeparatorItem() && each->action().isEmpty())
                    if (QAction* action = MenuBinder::shared().actionFor(window, each.get())) notes.insert(action);
            }
        };
        walk(*delegate->mainMenu());
        return notes;
    }

    // The faults of the menu a context-menu event on widget pops up.
    static QStringList popUpFaults(QWidget* widget, const QString& path, const QPoint& at = {4, 4})
    {
        QStringList faults{path + ": no menu popped up"};
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            faults = accessKeyFaults(path, menu->actions());
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Keyboard, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &event);
        return faults;
    }

    test::TempDir dir;
};

// Every item of every menu, of the text's context menu (with spelling guesses) and of the
// sidebar's carries an access key, none twice in one menu: a new item is held to it as it comes.
TEST_F(MenuAccessKeysTest, EveryMenuItemCarriesItsOwnAccessKey)
{
    launch();
    // The submenus filled from what there is: recent files, the outline, the window list.
    const QString notes = dir.write("notes.md", "# One\n\ntext\n\n## Two\n\nHelo wrld\n");
    delegate->documents().noteNewRecentDocumentURL(dir.write("old.txt", "old\n"));
    openWindow();
    Document* opened = nullptr;
    delegate->documents().openDocument(notes, true, [&](Document* document, bool, auto) { opened = document; });
    ASSERT_TRUE(opened);
    EditorWindowController* window = lastController();
    ASSERT_TRUE(window);
    WindowTracker::shared().makeKeyAndOrderFront(window->window());
    delegate->refreshCommandMenus(*window);
    MenuItem* outlineItem = item("書式", "アウトライン");
    ASSERT_TRUE(outlineItem && outlineItem->submenu());
    ASSERT_TRUE(test::spinUntil([&] {
        delegate->refreshCommandMenus(*window);
        const auto& entries = item("書式", "アウトライン")->submenu()->items();
        return std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e->title().endsWith("Two"); });
    }));

    QStringList faults = barFaults(window->window());
    faults << namedKeyClashes(*delegate->mainMenu(), "メニューバー");

    EditorTextView* editor = window->textView();
    faults << popUpFaults(editor->viewport(), "テキストのメニュー");
    if (SpellingUnderlines::isAvailable()) {
        EditorOptions options = editor->options();
        options.checksSpelling = true;
        editor->apply(options);
        editor->setSelectedRange({editor->string().indexOf("Helo") + 2, 0});
        ASSERT_TRUE(test::spinUntil(
            [&] { return editor->spelling().misspelledWordAt(editor->selectedRange().location).has_value(); }));
        faults << popUpFaults(editor->viewport(), "スペルの候補のあるテキストのメニュー");
    }
    editor->setEditable(false);
    faults << popUpFaults(editor->viewport(), "読み出し専用のテキストのメニュー");
    editor->setEditable(true);

    if (FileTreeView* tree = window->fileTree()) {
        QMenu* menu = tree->contextMenu();
        Q_EMIT menu->aboutToShow();
        faults << accessKeyFaults("サイドバーのメニュー", menu->actions());
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
}

// Alert buttons carry access keys, whatever their titles, none twice.
TEST(AlertAccessKeys, EveryButtonOfAnAlertCarriesItsOwnAccessKey)
{
    QtAlertPresenter presenter;
    const QList<QStringList> questions{
        {},
        {"保存", "キャンセル", "保存しない"},
        {"復元", "あとで", "破棄"},
        {"置き換える", "キャンセル"},
        {"ゴミ箱に入れる", "キャンセル"},
        {"閉じる"},
        {"続ける", "続行", "継続"},  // none with a key of its own: each still gets one
    };
    for (const QStringList& buttons : questions) {
        QStringList faults{buttons.join(", ") + ": no alert showed"};
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            QList<QAction*> actions;
            for (QAbstractButton* button : box->buttons()) actions << new QAction(button->text(), box);
            faults = accessKeyFaults(buttons.join(", "), actions);
            box->reject();
        });
        presenter.runModal(Alert{"質問", {}, buttons});
        EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
    }
}

}  // namespace
