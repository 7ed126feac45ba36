/*
 * Tests the menu layer. MenuItem turns a key equivalent and a modifier mask into a QKeySequence,
 * and MenuModel keeps an ordered list of items and emits changed. MenuBinder mirrors one main-menu
 * model into a QMenuBar, with separate QActions for each attached window. Triggering an action
 * goes through the ActionDispatcher to the RecordingResponder set as application delegate, which
 * appends "delegate:selector" to the fixture's log. The tests change the model after binding and
 * check three things: every window's menus follow, opening a menu validates its items, and fills
 * and batches hold their work back until the menu is read or the batch ends.
 */
#include "platform/ui/ActionDispatcher.h"
#include "platform/ui/MenuBinder.h"
#include "platform/ui/MenuModel.h"
#include "platform/ui/WindowTracker.h"
#include "RecordingResponder.h"
#include "platform/ui/AccessKeys.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

using namespace korimado;
using korimado::test::RecordingResponder;

namespace {

// Wraps MenuItem::keySequence with Command as the default mask, the same mask a new item gets.
// Command becomes Qt::CTRL in every expectation below.
QKeySequence keys(const QString& key, KeyModifiers modifiers = KeyModifier::Command)
{
    return MenuItem::keySequence(key, modifiers);
}

TEST(MenuItemKeys, KeyEquivalentsMapToShortcuts)
{
    EXPECT_EQ(keys("n"), QKeySequence(Qt::CTRL | Qt::Key_N));
    EXPECT_EQ(keys("n", KeyModifier::Command | KeyModifier::Shift), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    // An upper-case letter means Shift, with or without it in the mask.
    EXPECT_EQ(keys("P"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    EXPECT_EQ(keys("P", KeyModifier::Command | KeyModifier::Shift), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    EXPECT_EQ(keys("o", KeyModifier::Command | KeyModifier::Option), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_O));
    // Control becomes Qt::META, which keeps Qt::CTRL free for Command when both are in the mask.
    EXPECT_EQ(keys("h", KeyModifier::Command | KeyModifier::Control | KeyModifier::Shift),
              QKeySequence(Qt::CTRL | Qt::META | Qt::SHIFT | Qt::Key_H));
    EXPECT_EQ(keys("s", KeyModifier::Command | KeyModifier::Control), QKeySequence(Qt::CTRL | Qt::META | Qt::Key_S));
    // Punctuation maps to its own Qt key, not to the key it shares on a keyboard.
    EXPECT_EQ(keys(","), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(keys("`"), QKeySequence(Qt::CTRL | Qt::Key_QuoteLeft));
    EXPECT_EQ(keys("?"), QKeySequence(Qt::CTRL | Qt::Key_Question));
    EXPECT_EQ(keys("{", KeyModifier::Command | KeyModifier::Shift), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_BraceLeft));
    // A non-ASCII character such as the yen sign maps to its named Qt key.
    EXPECT_EQ(keys(QString(QChar(0xA5))), QKeySequence(Qt::CTRL | Qt::Key_yen));
    EXPECT_EQ(keys("1"), QKeySequence(Qt::CTRL | Qt::Key_1));
    // These characters outside printable text map to the arrow keys, as the expected sequences
    // show.
    EXPECT_EQ(keys(QString(QChar(0xF700)), KeyModifier::Command | KeyModifier::Option),
              QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Up));
    EXPECT_EQ(keys(QString(QChar(0xF701)), KeyModifier::Command | KeyModifier::Option),
              QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Down));
    // An empty mask gives the bare key. A carriage return becomes Return.
    EXPECT_EQ(keys("\r", {}), QKeySequence(Qt::Key_Return));
    // An empty key gives no shortcut, and so does a key of more than one character. The characters
    // are never read as a sequence of keystrokes.
    EXPECT_TRUE(keys("").isEmpty());
    EXPECT_TRUE(keys("ab").isEmpty());
    // A new item's mask is Command.
    MenuItem item("保存", "saveDocument:", "s");
    EXPECT_EQ(item.keySequence(), QKeySequence(Qt::CTRL | Qt::Key_S));
}

// addItem with a title returns a raw pointer to an item the menu holds. The separator counts as an
// item, so select ends up at index 2.
TEST(MenuModel, ItemsAreFoundMovedReplacedAndRemoved)
{
    MenuModel edit("編集");
    MenuItem* undo = edit.addItem("取り消す", "undo:", "z");
    edit.addSeparator();
    auto select = std::make_shared<MenuItem>("選択");
    select->setTag(7401);
    select->setSubmenu(std::make_shared<MenuModel>("選択"));
    edit.addItem(select);

    EXPECT_EQ(edit.numberOfItems(), 3);
    EXPECT_EQ(edit.itemWithTag(7401), select.get());
    EXPECT_EQ(edit.itemWithTag(1), nullptr);
    EXPECT_EQ(edit.itemWithTitle("取り消す"), undo);
    EXPECT_EQ(edit.indexOfItem(select.get()), 2);
    EXPECT_EQ(select->menu(), &edit);
    EXPECT_TRUE(edit.itemAt(1)->isSeparatorItem());
    // Indexes out of range on either side give nullptr, not a failure.
    EXPECT_EQ(edit.itemAt(3), nullptr);
    EXPECT_EQ(edit.itemAt(-1), nullptr);

    // An item lives in one menu at a time.
    MenuModel other("other");
    // Adding select to a second menu takes it out of the first one and moves its menu()
    // back-pointer. edit is left with [undo, separator].
    other.addItem(select);
    EXPECT_EQ(edit.numberOfItems(), 2);
    EXPECT_EQ(edit.indexOfItem(select.get()), -1);
    EXPECT_EQ(select->menu(), &other);

    // Replacing within the same menu accounts for the item leaving its old place.
    auto first = edit.sharedItemAt(0);
    auto redo = std::make_shared<MenuItem>("やり直す", "redo:", "z");
    edit.insertItem(redo, 0);
    edit.replaceItem(2, first);  // the separator's place, once first has moved up
    // Trace: the list is [redo, undo, separator], and index 2 is the separator. undo leaves index
    // 1 and takes the separator's place, which gives [redo, undo].
    ASSERT_EQ(edit.numberOfItems(), 2);
    EXPECT_EQ(edit.itemAt(0), redo.get());
    EXPECT_EQ(edit.itemAt(1), first.get());

    edit.removeItem(redo.get());
    // A removed item loses its back-pointer, so a stale menu() cannot point at a menu that no
    // longer holds it.
    EXPECT_EQ(redo->menu(), nullptr);
    edit.removeItemAt(5);  // out of range: nothing
    EXPECT_EQ(edit.numberOfItems(), 1);
    edit.removeAllItems();
    EXPECT_EQ(edit.numberOfItems(), 0);
    // removeAllItems clears the back-pointer of every item it drops, not just the last one.
    EXPECT_EQ(first->menu(), nullptr);
}

// The tail of the menu after its base items is rebuilt on each refresh. Running the same refresh
// twice must leave one separator and one copy of each title, not two.
TEST(MenuModel, RefreshedTailEndsWithOneSeparatorAndOneCopy)
{
    MenuModel file("ファイル");
    file.addItem("新規", "newDocument:", "n");
    file.addItem("開く…", "openDocument:", "o");
    const int baseCount = file.numberOfItems();
    // Strips everything past baseCount from the end, then adds a separator only when titles are
    // given. An empty list leaves just the base items.
    const auto refresh = [&](const QStringList& titles) {
        while (file.numberOfItems() > baseCount)
            file.removeItemAt(file.numberOfItems() - 1);
        if (titles.isEmpty())
            return;
        file.addSeparator();
        for (const QString& title : titles)
            file.addItem(title, "copyPath:");
    };
    refresh({"ファイルパスをコピー", "プリント…"});
    refresh({"ファイルパスをコピー", "プリント…"});
    // Trace: baseCount is 2. The separator lands at 2 and the two titles at 3 and 4, so there are
    // five items.
    ASSERT_EQ(file.numberOfItems(), baseCount + 3);
    EXPECT_TRUE(file.itemAt(baseCount)->isSeparatorItem());
    EXPECT_EQ(file.itemAt(baseCount + 2)->title(), "プリント…");
    refresh({});
    EXPECT_EQ(file.numberOfItems(), baseCount);
}

// changed fires only for a real change. The second setState(on) and a setTitle to the same title
// emit nothing.
TEST(MenuModel, ChangesAreSignalledOnlyWhenSomethingChanged)
{
    MenuModel menu("表示");
    MenuItem* item = menu.addItem("行番号を表示", "toggleLineNumbers:");
    QList<MenuItem*> seen;
    QObject::connect(&menu, &MenuModel::changed, [&seen](MenuItem* changed) { seen.append(changed); });
    item->setState(MenuItem::State::on);
    item->setState(MenuItem::State::on);
    item->setTitle("行番号を表示");
    menu.addSeparator();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0], item);
    // A structural change such as adding a separator is signalled with nullptr, not with an item.
    EXPECT_EQ(seen[1], nullptr);
}

// Builds main → ファイル with three items, where saveAs carries Command+Shift. The delegate answers
// only three selectors, so revertDocumentToSaved: has no responder.
class MenuBinderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mainMenu = std::make_shared<MenuModel>("main");
        file = std::make_shared<MenuModel>("ファイル");
        auto fileRoot = std::make_shared<MenuItem>("ファイル");
        fileRoot->setSubmenu(file);
        mainMenu->addItem(fileRoot);
        newItem = file->addItem("新規", "newDocument:", "n");
        file->addItem("保存時の状態に戻す…", "revertDocumentToSaved:");
        saveAs = file->addItem("別名で保存…", "saveDocumentAs:", "s");
        saveAs->setKeyEquivalentModifierMask(KeyModifier::Command | KeyModifier::Shift);
        // The main menu is set before the windows are attached, so each window gets a full menu
        // bar when it is attached.
        binder.setMainMenu(mainMenu);
        dispatcher.setApplicationDelegate(&delegate);
        for (auto* window : {&first, &second}) {
            window->resize(300, 200);
            binder.attach(window);
        }
    }

    // Gives the QAction that stands for item in this window's copy of the menus.
    QAction* action(QWidget& window, const MenuItem* item) { return binder.actionFor(&window, item); }

    // The members are built in declaration order. log must come before delegate, and tracker,
    // dispatcher and binder in that order, because each takes the one before it. The windows come
    // last, so they are destroyed before the binder.
    QStringList log;
    RecordingResponder delegate{"delegate", {"newDocument:", "saveDocumentAs:", "copyPath:"}, &log};
    WindowTracker tracker;
    ActionDispatcher dispatcher{tracker};
    MenuBinder binder{dispatcher};
    std::shared_ptr<MenuModel> mainMenu;
    std::shared_ptr<MenuModel> file;
    MenuItem* newItem = nullptr;
    MenuItem* saveAs = nullptr;
    QMainWindow first;
    QMainWindow second;
};

TEST_F(MenuBinderTest, EveryWindowShowsTheMenuWithItsShortcuts)
{
    for (QMainWindow* window : {&first, &second}) {
        QMenuBar* bar = binder.menuBar(window);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(window->menuBar(), bar);
        // The bar is not native, so every window carries a bar of its own. withoutAccessKey strips
        // the access key the binder adds to titles.
        EXPECT_FALSE(bar->isNativeMenuBar());
        ASSERT_EQ(bar->actions().size(), 1);
        EXPECT_EQ(withoutAccessKey(bar->actions()[0]->text()), "ファイル");
        QMenu* menu = binder.menuFor(window, file.get());
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().size(), 3);
        EXPECT_EQ(withoutAccessKey(menu->actions()[0]->text()), "新規");
        EXPECT_EQ(menu->actions()[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
        EXPECT_EQ(menu->actions()[2]->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    }
    // Each window has its own actions, so each window's shortcuts act on that window.
    EXPECT_NE(action(first, newItem), action(second, newItem));
}

TEST_F(MenuBinderTest, ChangesToTheModelReachEveryWindow)
{
    // The literal ampersand must come out escaped as "&&", so it is not read as a mnemonic.
    newItem->setTitle("新規 & 空");
    newItem->setState(MenuItem::State::on);
    saveAs->setHidden(true);
    auto copy = std::make_shared<MenuItem>("ファイルパスをコピー", "copyPath:");
    file->addSeparator();
    file->addItem(copy);
    for (QMainWindow* window : {&first, &second}) {
        QMenu* menu = binder.menuFor(window, file.get());
        ASSERT_EQ(menu->actions().size(), 5);
        EXPECT_TRUE(menu->actions()[0]->text().startsWith("新規 && 空(&"));  // not a mnemonic
        EXPECT_TRUE(menu->actions()[0]->isChecked());
        EXPECT_FALSE(menu->actions()[2]->isVisible());
        EXPECT_TRUE(menu->actions()[3]->isSeparator());
        EXPECT_EQ(withoutAccessKey(menu->actions()[4]->text()), "ファイルパスをコピー");
    }
    file->removeItem(copy.get());
    file->removeItemAt(file->numberOfItems() - 1);
    // Taking out the copy item and the separator before it brings the menu back to its three
    // original actions.
    EXPECT_EQ(binder.menuFor(&second, file.get())->actions().size(), 3);

    // A new submenu replaces the old one under the same item.
    auto replacement = std::make_shared<MenuModel>("ファイル2");
    replacement->addItem("開く…", "openDocument:", "o");
    mainMenu->itemAt(0)->setSubmenu(replacement);
    for (QMainWindow* window : {&first, &second}) {
        // After setSubmenu the old model no longer has a QMenu in any window, and the replacement
        // has one.
        EXPECT_EQ(binder.menuFor(window, file.get()), nullptr);
        QMenu* menu = binder.menuFor(window, replacement.get());
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->actions().size(), 1);
        // The menu bar names a menu by the submenu's title.
        EXPECT_EQ(withoutAccessKey(binder.menuBar(window)->actions()[0]->text()), "ファイル2");
    }
}

// aboutToShow validates every item against the responders. aboutToHide enables the actions again,
// so shortcuts work while the menu is closed.
TEST_F(MenuBinderTest, OpeningAMenuValidatesAndClosingReArmsShortcuts)
{
    QMenu* menu = binder.menuFor(&first, file.get());
    delegate.disabled.insert("saveDocumentAs:");
    Q_EMIT menu->aboutToShow();
    EXPECT_TRUE(action(first, newItem)->isEnabled());
    // Nobody handles revertDocumentToSaved: here: greyed.
    EXPECT_FALSE(menu->actions()[1]->isEnabled());
    EXPECT_FALSE(action(first, saveAs)->isEnabled());
    Q_EMIT menu->aboutToHide();
    // Closed menus keep their actions armed; validation runs again on trigger.
    EXPECT_TRUE(action(first, saveAs)->isEnabled());
    action(first, saveAs)->trigger();
    // The delegate still disables saveDocumentAs:, so this trigger is validated again and sends
    // nothing.
    EXPECT_TRUE(log.isEmpty());
    delegate.disabled.clear();
    action(first, saveAs)->trigger();
    EXPECT_EQ(log, QStringList{"delegate:saveDocumentAs:"});
    // The item is passed as sender, so a responder can tell which menu item invoked it.
    EXPECT_EQ(delegate.lastSender, saveAs);
}

// The responder deletes the very item whose action is running and adds a new one. Dispatch must
// survive this, and the new tail must work.
TEST_F(MenuBinderTest, AnActionMayReplaceTheItemThatSentIt)
{
    // A refresh during dispatch removes and rebuilds the tail the item belongs to.
    class Refresher : public Responder {
    public:
        explicit Refresher(MenuModel& menu) : menu_(menu)
        {
            registerAction("copyPath:", [this](MenuItem*) {
                menu_.removeItemAt(menu_.numberOfItems() - 1);
                menu_.addItem("ファイルパスをコピー", "copyPath:")->setTarget(this);
                ++count;
            });
        }
        int count = 0;

    private:
        MenuModel& menu_;
    };
    Refresher refresher(*file);
    MenuItem* tail = file->addItem("ファイルパスをコピー", "copyPath:");
    tail->setTarget(&refresher);
    action(first, tail)->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(refresher.count, 1);
    // Three base items plus the rebuilt tail make four. The old tail is gone, not duplicated.
    EXPECT_EQ(file->numberOfItems(), 4);
    action(first, file->itemAt(3))->trigger();
    EXPECT_EQ(refresher.count, 2);
    // An item with an explicit target goes to that responder and skips the delegate, so the log
    // stays empty.
    EXPECT_TRUE(log.isEmpty());  // the explicit target, not the delegate
}

TEST_F(MenuBinderTest, ShortcutsReachTheResponders)
{
    first.show();
    first.activateWindow();
    // Key events only reach shortcuts in an active window. Where the platform will not activate
    // one, the test is skipped rather than failed.
    if (!QTest::qWaitForWindowActive(&first))
        GTEST_SKIP() << "this platform does not activate windows";
    QTest::keyClick(&first, Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(&first, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(log, (QStringList{"delegate:newDocument:", "delegate:saveDocumentAs:"}));
}

TEST_F(MenuBinderTest, MenusReplacedInABatchHaveTheirKeysSettledAtItsEnd)
{
    // A menu put before the file menu takes Ctrl+N from it: the first item in menu order holds a
    // key. Its first version goes again inside the batch, and the key moves once more after it.
    std::vector<std::shared_ptr<MenuModel>> kept;
    {
        const MenuBinder::Batch batch(binder);
        {
            const MenuBinder::Batch nested(binder);
            for (const char* title : {"複製", "コピーを作成"}) {
                auto edit = std::make_shared<MenuModel>("編集");
                edit->addItem(title, "copyPath:", "n");
                // kept holds the models so the first edit menu stays alive after its replacement.
                // That lets menuFor be asked about it later.
                kept.push_back(edit);
                // The main menu starts with one item, ファイル. The root is inserted only on the first
                // pass, and the second pass swaps its submenu.
                if (mainMenu->numberOfItems() == 1) {
                    auto root = std::make_shared<MenuItem>("編集");
                    mainMenu->insertItem(root, 0);
                }
                mainMenu->itemAt(0)->setSubmenu(edit);
            }
        }
        newItem->setKeyEquivalent("j");
    }
    // kept.back() is the second edit menu. It holds Ctrl+N, while newItem has moved to Ctrl+J
    // within the same batch.
    const MenuItem* copy = kept.back()->itemAt(0);
    for (QMainWindow* window : {&first, &second}) {
        EXPECT_EQ(action(*window, copy)->shortcuts(), QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_N)});
        EXPECT_EQ(action(*window, newItem)->shortcuts(), QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_J)});
        EXPECT_EQ(action(*window, saveAs)->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
        EXPECT_EQ(binder.menuFor(window, kept.front().get()), nullptr);
    }
    {
        // Given back in the batch, the key is the file menu's again after it.
        const MenuBinder::Batch batch(binder);
        newItem->setKeyEquivalent("n");
        // Removing the edit root in the same batch frees Ctrl+N. newItem has asked for n again, so
        // it gets the key back once the batch ends.
        mainMenu->removeItemAt(0);
    }
    for (QMainWindow* window : {&first, &second})
        EXPECT_EQ(action(*window, newItem)->shortcuts(), QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_N)});
}

// performKeyEquivalent returns true only when a key press matches an item's whole key and that
// item is enabled. It then performs the item's action.
TEST_F(MenuBinderTest, AKeyOfferedToTheMainMenuIsPerformedOnlyByAnEnabledItemThatHoldsIt)
{
    file->addItem("書き出す", "exportDocument:", "w");  // nobody responds: disabled
    const auto offer = [this](QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        const QKeyEvent event(type, key, modifiers);
        return binder.performKeyEquivalent(event, &first);
    };
    EXPECT_TRUE(offer(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(offer(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier)) << "Shift is part of the key";
    EXPECT_FALSE(offer(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier)) << "a disabled item takes no key";
    EXPECT_FALSE(offer(QEvent::KeyPress, Qt::Key_J, Qt::ControlModifier));
    // A key release never counts, even when it matches an item.
    EXPECT_FALSE(offer(QEvent::KeyRelease, Qt::Key_N, Qt::ControlModifier));
    EXPECT_TRUE(offer(QEvent::KeyPress, Qt::Key_N, Qt::ControlModifier));
    // Only the two accepted offers reach the delegate, in the order they were made.
    EXPECT_EQ(log, (QStringList{"delegate:saveDocumentAs:", "delegate:newDocument:"}));
}

TEST_F(MenuBinderTest, TheWindowsMenuListsTheWindowsWhileOpen)
{
    auto windowMenu = std::make_shared<MenuModel>("ウインドウ");
    windowMenu->addItem("最小化", "performMiniaturize:", "m");
    auto root = std::make_shared<MenuItem>("ウインドウ");
    root->setSubmenu(windowMenu);
    mainMenu->addItem(root);
    // Once marked as the windows menu, the model gets a list of the open windows added to its
    // QMenu when it opens.
    binder.setWindowsMenu(windowMenu);
    first.setWindowTitle("一つ目 & 二つ目[*]");
    second.setWindowTitle("二");
    first.show();
    second.show();
    tracker.makeKeyAndOrderFront(&second);
    // first is made key last, so its entry is the checked one.
    tracker.makeKeyAndOrderFront(&first);

    QMenu* menu = binder.menuFor(&first, windowMenu.get());
    ASSERT_NE(menu, nullptr);
    Q_EMIT menu->aboutToShow();
    // One model item, a separator, and one entry per window: four actions.
    ASSERT_EQ(menu->actions().size(), 4);
    EXPECT_TRUE(menu->actions()[1]->isSeparator());
    // The "[*]" placeholder is dropped from the window title, the ampersand is escaped, and an
    // access key is added.
    EXPECT_TRUE(menu->actions()[2]->text().startsWith("一つ目 && 二つ目(&"));
    EXPECT_TRUE(menu->actions()[2]->isChecked());
    EXPECT_FALSE(menu->actions()[3]->isChecked());
    menu->actions()[3]->trigger();
    // Triggering a window's entry makes that window key.
    EXPECT_EQ(tracker.keyWindow(), &second);
    // Opening again lists them afresh, not twice.
    Q_EMIT menu->aboutToShow();
    EXPECT_EQ(menu->actions().size(), 4);
    // A change to the model keeps the list out of the items, in the window no longer key too
    // once it is looked at.
    windowMenu->addItem("拡大／縮小", "performZoom:");
    EXPECT_EQ(binder.menuFor(&first, windowMenu.get()), menu);
    // A model change rebuilds the menu from its items alone. The window list stays out until the
    // menu is opened again.
    EXPECT_EQ(menu->actions().size(), 2);
}

TEST_F(MenuBinderTest, WindowsAreDetachedWhenDestroyed)
{
    auto third = std::make_unique<QMainWindow>();
    binder.attach(third.get());
    EXPECT_NE(binder.menuBar(third.get()), nullptr);
    const QWidget* gone = third.get();
    third.reset();
    // The destroyed window's pointer is only compared here, never dereferenced. It is no longer
    // attached.
    EXPECT_EQ(binder.menuBar(gone), nullptr);
    // Changes after a window is gone touch only the live ones.
    file->addItem("開く…", "openDocument:", "o");
    // Adding to the model after the window is gone reaches the live windows without touching the
    // dead one.
    EXPECT_EQ(binder.menuFor(&first, file.get())->actions().size(), 4);
}

}  // namespace

// A pending fill runs when the items are first read, not when it is set. Only the latest fill set
// is kept.
TEST(MenuModel, AFillWaitsUntilTheItemsAreRead)
{
    MenuModel menu("アウトライン");
    menu.addItem("古い項目", "x:");
    int fills = 0;
    int changes = 0;
    QObject::connect(&menu, &MenuModel::changed, [&changes](MenuItem*) { ++changes; });
    const auto fillWith = [&fills](const QString& title) {
        return [&fills, title](MenuModel& m) {
            ++fills;
            m.setItems({std::make_shared<MenuItem>(title, "y:")});
        };
    };
    menu.setNeedsFill(fillWith("一"));
    menu.setNeedsFill(fillWith("二"));  // replaces the first one
    EXPECT_TRUE(menu.needsFill());
    EXPECT_EQ(fills, 0);
    // Reading the count is what runs the fill. That is why fills goes from 0 to 1 between these
    // two lines.
    EXPECT_EQ(menu.numberOfItems(), 1);
    EXPECT_EQ(fills, 1);
    EXPECT_EQ(menu.itemAt(0)->title(), "二");
    EXPECT_FALSE(menu.needsFill());
    menu.items();
    EXPECT_EQ(fills, 1) << "filled once";
    EXPECT_EQ(changes, 3);

    // Adding to a menu whose fill is pending comes after the fill; replacing everything drops it.
    menu.setNeedsFill(fillWith("三"));
    // With a fill pending, addItem first runs the fill and then appends, so the new item ends up
    // after the filled ones.
    menu.addItem("末尾", "z:");
    EXPECT_EQ(fills, 2);
    EXPECT_EQ(menu.itemAt(0)->title(), "三");
    EXPECT_EQ(menu.itemAt(1)->title(), "末尾");
    menu.setNeedsFill(fillWith("四"));
    // setItems drops the pending fill without running it, so fills stays at 2.
    menu.setItems({std::make_shared<MenuItem>("直接", "w:")});
    EXPECT_EQ(menu.itemAt(0)->title(), "直接");
    EXPECT_EQ(fills, 2);
}

TEST_F(MenuBinderTest, AMenuFilledOnDemandIsBuiltWhenItOpens)
{
    auto outline = std::make_shared<MenuModel>("アウトライン");
    auto root = std::make_shared<MenuItem>("アウトライン");
    root->setSubmenu(outline);
    file->addItem(root);
    int fills = 0;
    outline->setNeedsFill([&fills, this](MenuModel& m) {
        ++fills;
        std::vector<std::shared_ptr<MenuItem>> items;
        for (int i = 0; i < 3; ++i) items.push_back(std::make_shared<MenuItem>(QString::number(i), "newDocument:"));
        m.setItems(std::move(items));
    });
    // Asking for a window's QMenu does not run the fill. The menu stays empty until it is opened.
    QMenu* shown = binder.menuFor(&first, outline.get());
    QMenu* other = binder.menuFor(&second, outline.get());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(fills, 0) << "nobody opened it";
    EXPECT_TRUE(shown->actions().isEmpty());

    Q_EMIT shown->aboutToShow();
    EXPECT_EQ(fills, 1);
    ASSERT_EQ(shown->actions().size(), 3);
    // The binder gives the title "2" an access key made from its own character, which yields
    // "2(&2)".
    EXPECT_EQ(shown->actions()[2]->text(), "2(&2)");
    EXPECT_EQ(binder.menuFor(&second, outline.get()), other);
    // The second window's menu fills from the same model when it is looked up again.
    EXPECT_EQ(other->actions().size(), 3) << "the other window shows the filled menu once looked at";
    Q_EMIT shown->aboutToHide();
    // After aboutToHide the filled items stay armed, so triggering one reaches the delegate.
    shown->actions()[1]->trigger();
    EXPECT_EQ(log, QStringList{"delegate:newDocument:"});
}
