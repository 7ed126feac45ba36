/*
 * Builds the main menu model. MainMenu::build creates an empty root and appends the top menus left
 * to right: application, File, Edit, the caller's Text and Format items, Find, View, Window and
 * Help. Each builder adds items through add, which gives each item a key mask of Command by
 * default and a target only when one is passed, then sets Alt access letters by item title. The
 * Find commands and the folder search all send MainMenu::searchRelayAction to the delegate, with
 * the real action kept as the item's represented object.
 */
#include "app/MainMenu.h"

#include "platform/ui/Responder.h"

#include <initializer_list>
#include <utility>

namespace korimado {

namespace {

// The default mask for add: an item given a key and no mask gets Command plus that key. Passing
// KeyModifiers() instead gives a bare key with no modifier.
constexpr KeyModifiers command = KeyModifier::Command;
const KeyModifiers commandShift = KeyModifier::Command | KeyModifier::Shift;
const KeyModifiers commandOption = KeyModifier::Command | KeyModifier::Option;

// An empty key leaves the item without a shortcut, though the mask is still set. A null target
// leaves the item with whatever target addItem gave it.
MenuItem* add(MenuModel& menu, const QString& title, const QString& action, const QString& key = {},
              KeyModifiers modifiers = command, Responder* target = nullptr)
{
    MenuItem* item = menu.addItem(title, action, key);
    item->setKeyEquivalentModifierMask(modifiers);
    if (target)
        item->setTarget(target);
    return item;
}

std::shared_ptr<MenuModel> addSubmenu(MenuModel& menu, const QString& title)
{
    // The item gets an empty action string and holds the submenu shared; the returned pointer lets
    // the builder fill the submenu after it is attached.
    auto submenu = std::make_shared<MenuModel>(title);
    MenuItem* item = menu.addItem(title, {});
    item->setSubmenu(submenu);
    return submenu;
}

// The top menus open with Alt and their letter, as in Japanese Linux programs ("ファイル(F)").
std::shared_ptr<MenuModel> addTopMenu(MenuModel& menu, const QString& title, QChar accessKey)
{
    // addSubmenu appends, so the new item is the last one. Reading it back by index is how the
    // access key reaches the item in the parent rather than the submenu.
    auto submenu = addSubmenu(menu, title);
    menu.itemAt(menu.numberOfItems() - 1)->setAccessKey(accessKey);
    return submenu;
}

std::shared_ptr<MenuModel> buildApplicationMenu(MenuModel& main, const MainMenu::Targets& targets)
{
    auto menu = addTopMenu(main, QStringLiteral("Korimado"), u'K');
    add(*menu, QStringLiteral("Korimadoについて"), QStringLiteral("orderFrontStandardAboutPanel:"));
    // Settings is the only item here sent to the delegate; About, Hide and Quit carry just their
    // action.
    add(*menu, QStringLiteral("設定…"), QStringLiteral("showSettings:"), QStringLiteral(","), command, targets.delegate);
    menu->addSeparator();
    // No key: Ctrl+H is replace, as in the other editors here. Other programs' windows are not
    // ours to hide or show, and the desktop has no services to list.
    add(*menu, QStringLiteral("Korimadoを隠す"), QStringLiteral("hide:"));
    menu->addSeparator();
    add(*menu, QStringLiteral("Korimadoを終了"), QStringLiteral("terminate:"), QStringLiteral("q"));
    // setAccessKeys matches by title, so each string here must equal the title given to add
    // exactly, or that item gets no access letter.
    menu->setAccessKeys({{u"Korimadoについて", u'A'}, {u"設定…", u'S'}, {u"Korimadoを隠す", u'H'},
                         {u"Korimadoを終了", u'Q'}});
    return menu;
}

std::shared_ptr<MenuModel> buildFileMenu(MenuModel& main, const MainMenu::Roots& roots,
                                         const MainMenu::Targets& targets)
{
    auto menu = addTopMenu(main, QStringLiteral("ファイル"), u'F');
    add(*menu, QStringLiteral("新規"), QStringLiteral("newDocument:"), QStringLiteral("n"));
    add(*menu, QStringLiteral("新規ウインドウ"), QStringLiteral("newWindow:"), QStringLiteral("n"), commandShift,
        targets.delegate);
    add(*menu, QStringLiteral("新規タブ"), QStringLiteral("newTab:"), QStringLiteral("t"), command, targets.delegate);
    add(*menu, QStringLiteral("開く…"), QStringLiteral("openDocument:"), QStringLiteral("o"));
    // The recent item is the caller's object. Each build gives it a fresh, empty submenu, so
    // whatever listed it before is dropped.
    roots.recent->setSubmenu(std::make_shared<MenuModel>(QStringLiteral("最近使った項目")));
    menu->addItem(roots.recent);
    // Three Open commands share O and differ by modifiers: Command to open, Command+Shift for a
    // folder, and Command+Option for a chosen encoding, the only one sent to the document
    // controller.
    add(*menu, QStringLiteral("文字コードを指定して開く…"), QStringLiteral("openWithEncoding:"), QStringLiteral("o"),
        commandOption, targets.documentController);
    add(*menu, QStringLiteral("フォルダを開く…"), QStringLiteral("openFolder:"), QStringLiteral("o"), commandShift);
    menu->addSeparator();
    add(*menu, QStringLiteral("閉じる"), QStringLiteral("performClose:"), QStringLiteral("w"));
    add(*menu, QStringLiteral("保存"), QStringLiteral("saveDocument:"), QStringLiteral("s"));
    add(*menu, QStringLiteral("別名で保存…"), QStringLiteral("saveDocumentAs:"), QStringLiteral("s"), commandShift);
    add(*menu, QStringLiteral("保存時の状態に戻す…"), QStringLiteral("revertDocumentToSaved:"));
    menu->setAccessKeys({{u"新規", u'N'}, {u"新規ウインドウ", u'W'}, {u"新規タブ", u'T'}, {u"開く…", u'O'},
                           {u"最近使った項目", u'R'}, {u"フォルダを開く…", u'F'}, {u"閉じる", u'C'}, {u"保存", u'S'},
                           {u"別名で保存…", u'A'}, {u"保存時の状態に戻す…", u'V'}, {u"文字コードを指定して開く…", u'K'}});
    return menu;
}

void buildEditMenu(MenuModel& main, const MainMenu::Targets& targets)
{
    auto menu = addTopMenu(main, QStringLiteral("編集"), u'E');
    // Undo and redo are sent to the delegate, which chooses the undo manager to act on, instead of
    // going to the focused view.
    add(*menu, QStringLiteral("取り消す"), QStringLiteral("undo:"), QStringLiteral("z"), command, targets.delegate);
    // Redo has two shortcuts: Command+Shift+Z and Command+Y.
    add(*menu, QStringLiteral("やり直す"), QStringLiteral("redo:"), QStringLiteral("z"), commandShift, targets.delegate)
        ->setAlternateKeyEquivalent(QStringLiteral("y"), command);
    menu->addSeparator();
    add(*menu, QStringLiteral("カット"), QStringLiteral("cut:"), QStringLiteral("x"));
    add(*menu, QStringLiteral("コピー"), QStringLiteral("copy:"), QStringLiteral("c"));
    add(*menu, QStringLiteral("書式付きでコピー"), QStringLiteral("copyWithStyle:"), QStringLiteral("c"), commandShift);
    add(*menu, QStringLiteral("ペースト"), QStringLiteral("paste:"), QStringLiteral("v"));
    // All three modifiers keep plain paste apart from paste on Command+V.
    add(*menu, QStringLiteral("そのままペースト"), QStringLiteral("pasteAsPlainText:"), QStringLiteral("v"),
        KeyModifier::Command | KeyModifier::Option | KeyModifier::Shift);
    add(*menu, QStringLiteral("削除"), QStringLiteral("delete:"));
    // Ctrl+Y is redo here, and few keyboards have a ¥ key: both take Ctrl+Alt, the backslash on
    // the key that types it.
    add(*menu, QStringLiteral("バックスラッシュを入力"), QStringLiteral("inputBackSlash:"), QStringLiteral("\\"), commandOption);
    add(*menu, QStringLiteral("円記号を入力"), QStringLiteral("inputYenMark:"), QStringLiteral("y"), commandOption);
    add(*menu, QStringLiteral("すべて選択"), QStringLiteral("selectAll:"), QStringLiteral("a"));
    // The Select submenu is left empty here. The tag on its item lets it be found by tag rather
    // than by position.
    addSubmenu(*menu, QStringLiteral("選択"));
    menu->itemAt(menu->numberOfItems() - 1)->setTag(MainMenu::selectMenuTag);

    menu->setAccessKeys({{u"取り消す", u'U'}, {u"やり直す", u'R'}, {u"カット", u'T'}, {u"コピー", u'C'},
                           {u"ペースト", u'P'}, {u"削除", u'D'}, {u"すべて選択", u'A'}, {u"書式付きでコピー", u'S'},
                         {u"そのままペースト", u'L'}, {u"バックスラッシュを入力", u'B'}, {u"円記号を入力", u'Y'},
                         {u"選択", u'E'}});

    // The spelling, substitution and speech panels have no counterpart here: their menus are not
    // shown (the spelling setting stays in the View menu and the settings window).
}

void buildFindMenu(MenuModel& main, const MainMenu::Targets& targets)
{
    auto menu = addTopMenu(main, QStringLiteral("検索"), u'S');
    // Each entry becomes an item whose action is the relay, sent to the delegate, so the delegate
    // sees every Find command through one action and reads the real one from the sender's
    // represented object.
    for (const MainMenu::FindCommand& entry : MainMenu::findCommands()) {
        MenuItem* item = add(*menu, entry.title, MainMenu::searchRelayAction, entry.key, entry.modifiers,
                             targets.delegate);
        item->setRepresentedObject(entry.action);
        // Ctrl+H opens the panel at its replace field, as in Linux editors.
        if (entry.action == QStringLiteral("showReplace:")) item->setAlternateKeyEquivalent(QStringLiteral("h"), command);
    }
    // Added after the loop, so it sits last and is an ordinary action that does not go through the
    // relay.
    add(*menu, QStringLiteral("選択範囲へ移動"), QStringLiteral("centerSelectionInVisibleArea:"), QStringLiteral("j"));
    menu->setAccessKeys({{u"検索…", u'F'}, {u"検索と置換…", u'R'}, {u"次を検索", u'N'}, {u"前を検索", u'P'},
                           {u"すべて置換", u'A'}, {u"すべて検索", u'L'}, {u"一致箇所をすべて選択", u'S'},
                         {u"選択範囲を検索文字列に", u'E'}, {u"選択範囲を置換文字列に", u'U'}, {u"置換", u'C'},
                         {u"置換して次を検索", u'D'}, {u"複数条件で置換…", u'M'}, {u"フォルダ内を検索・置換…", u'O'},
                         {u"すべてハイライト", u'H'}, {u"ハイライトを消去", u'K'}, {u"選択範囲へ移動", u'J'}});
}

std::shared_ptr<MenuModel> buildViewMenu(MenuModel& main, const MainMenu::Targets& targets)
{
    auto menu = addTopMenu(main, QStringLiteral("表示"), u'V');
    add(*menu, QStringLiteral("クイックアクション…"), QStringLiteral("showQuickActions:"), QStringLiteral("k"), command,
        targets.delegate);
    // The Super key belongs to the desktop: F9 shows the side panel in Linux editors, the rest
    // take Ctrl+Alt.
    add(*menu, QStringLiteral("サイドバーを表示／隠す"), QStringLiteral("toggleFileTree:"), QString(QChar(0xF70C)),
        KeyModifiers());
    add(*menu, QStringLiteral("ファイルブラウザを表示"), QStringLiteral("showFileBrowser:"), QStringLiteral("1"),
        commandOption);
    // A second route to the same showFolderFind: relay that the Find menu offers on
    // Command+Option+Shift+F, here on Command+Option+2.
    add(*menu, QStringLiteral("フォルダ内検索"), MainMenu::searchRelayAction, QStringLiteral("2"), commandOption,
        targets.delegate)
        ->setRepresentedObject(QStringLiteral("showFolderFind:"));
    // Command with 1, 2 and 3 switches mode. The Command+Option items on 1 and 2 above do not
    // clash with these.
    add(*menu, QStringLiteral("原案"), QStringLiteral("showEdit:"), QStringLiteral("1"));
    add(*menu, QStringLiteral("2カラム"), QStringLiteral("showSplit:"), QStringLiteral("2"));
    add(*menu, QStringLiteral("プレビュー"), QStringLiteral("showPreview:"), QStringLiteral("3"));
    menu->addSeparator();
    add(*menu, QStringLiteral("エディタを分割"), QStringLiteral("openSplitTextView:"));
    add(*menu, QStringLiteral("分割エディタを閉じる"), QStringLiteral("closeSplitTextView:"));
    add(*menu, QStringLiteral("分割の向きを変更"), QStringLiteral("toggleSplitOrientation:"));
    // With at most two editors, next and previous are the same editor.
    add(*menu, QStringLiteral("次のエディタへ移動"), QStringLiteral("focusNextEditor:"), QStringLiteral("`"));
    add(*menu, QStringLiteral("前のエディタへ移動"), QStringLiteral("focusNextEditor:"), QStringLiteral("`"),
        commandShift);
    add(*menu, QStringLiteral("ナビゲーションバーを表示／隠す"), QStringLiteral("toggleNavigationBar:"));
    add(*menu, QStringLiteral("アウトラインを表示"), QStringLiteral("openOutlineMenu:"));
    // Outline stepping uses Command+Option with special key codes, so plain Command on those keys
    // stays free.
    add(*menu, QStringLiteral("前のアウトライン項目"), QStringLiteral("previousOutline:"), QString(QChar(0xF700)),
        commandOption);
    add(*menu, QStringLiteral("次のアウトライン項目"), QStringLiteral("nextOutline:"), QString(QChar(0xF701)),
        commandOption);
    add(*menu, QStringLiteral("インスペクタを表示／隠す"), QStringLiteral("toggleInspector:"), QStringLiteral("i"));
    add(*menu, QStringLiteral("アウトライン一覧"), QStringLiteral("showOutlineInspector:"));
    add(*menu, QStringLiteral("全画面にする"), QStringLiteral("toggleFullScreen:"), QString(QChar(0xF70E)),
        KeyModifiers());
    add(*menu, QStringLiteral("ツールバーを表示／隠す"), QStringLiteral("toggleToolbarShown:"));
    // Items left out of this list, such as the outline and inspector commands, get no access
    // letter.
    menu->setAccessKeys({{u"原案", u'1'}, {u"2カラム", u'2'}, {u"プレビュー", u'3'}, {u"サイドバーを表示／隠す", u'S'},
                           {u"全画面にする", u'F'}, {u"ツールバーを表示／隠す", u'B'}, {u"クイックアクション…", u'Q'},
                         {u"ファイルブラウザを表示", u'W'}, {u"エディタを分割", u'P'}, {u"分割エディタを閉じる", u'X'},
                         {u"分割の向きを変更", u'R'}, {u"次のエディタへ移動", u'N'}, {u"アウトラインを表示", u'O'}});
    return menu;
}

std::shared_ptr<MenuModel> buildWindowMenu(MenuModel& main, const MainMenu::Targets& targets)
{
    auto menu = addTopMenu(main, QStringLiteral("ウインドウ"), u'W');
    add(*menu, QStringLiteral("最小化"), QStringLiteral("performMiniaturize:"), QStringLiteral("m"));
    add(*menu, QStringLiteral("拡大／縮小"), QStringLiteral("performZoom:"));
    add(*menu, QStringLiteral("すべてを手前に移動"), QStringLiteral("arrangeInFront:"));
    // Console appears under Window and again under Help; both items send showConsole: to the
    // delegate.
    add(*menu, QStringLiteral("コンソール"), QStringLiteral("showConsole:"), {}, command, targets.delegate);
    menu->setAccessKeys({{u"最小化", u'M'}, {u"拡大／縮小", u'Z'}, {u"すべてを手前に移動", u'A'}, {u"コンソール", u'C'}});
    return menu;
}

void buildHelpMenu(MenuModel& main, const MainMenu::Targets& targets)
{
    auto menu = addTopMenu(main, QStringLiteral("ヘルプ"), u'H');
    add(*menu, QStringLiteral("Korimadoヘルプ"), QStringLiteral("showHelp:"), QStringLiteral("?"), command,
        targets.delegate)
        ->setAlternateKeyEquivalent(QString(QChar(0xF704)), KeyModifiers());  // F1
    auto scripts = addSubmenu(*menu, QStringLiteral("スクリプト"));
    // The script items go to the scripting guide target, not the delegate.
    add(*scripts, QStringLiteral("スクリプトについて"), QStringLiteral("showGuide:"), {}, command, targets.scriptingGuide);
    add(*scripts, QStringLiteral("用語辞書"), QStringLiteral("showDictionary:"), {}, command,
        targets.scriptingGuide);
    scripts->setAccessKeys({{u"スクリプトについて", u'A'}, {u"用語辞書", u'D'}});
    // Where a script's "write to console" lines are read, beside the scripting help.
    add(*menu, QStringLiteral("コンソール"), QStringLiteral("showConsole:"), {}, command, targets.delegate);
    menu->setAccessKeys({{u"Korimadoヘルプ", u'H'}, {u"スクリプト", u'S'}, {u"コンソール", u'C'}});
}

}  // namespace

// Built once, on the first call, as a function-local static and shared by every later call.
// buildFindMenu walks it in order, so this order is the Find menu's order.
const std::vector<MainMenu::FindCommand>& MainMenu::findCommands()
{
    // Repeated keys stay distinct by modifier. F is used with Command, Command+Option,
    // Command+Shift and all three; G with Command, Command+Shift and Command+Option; H with
    // Command+Shift and with all three, because Command+H is replace's second key.
    static const std::vector<FindCommand> commands{
        {QStringLiteral("検索…"), QStringLiteral("showFind:"), QStringLiteral("f"), command},
        {QStringLiteral("検索と置換…"), QStringLiteral("showReplace:"), QStringLiteral("f"), commandOption},
        {QStringLiteral("次を検索"), QStringLiteral("findNext:"), QStringLiteral("g"), command},
        {QStringLiteral("前を検索"), QStringLiteral("findPrevious:"), QStringLiteral("g"), commandShift},
        {QStringLiteral("すべて検索"), QStringLiteral("findAll:"), QStringLiteral("f"), commandShift},
        {QStringLiteral("一致箇所をすべて選択"), QStringLiteral("selectAllMatches:"), {}, command},
        {QStringLiteral("選択範囲を検索文字列に"), QStringLiteral("useSelectionForFind:"), QStringLiteral("e"), command},
        {QStringLiteral("選択範囲を置換文字列に"), QStringLiteral("useSelectionForReplace:"), QStringLiteral("e"),
         commandShift},
        {QStringLiteral("置換"), QStringLiteral("replace:"), {}, command},
        {QStringLiteral("置換して次を検索"), QStringLiteral("replaceAndFind:"), QStringLiteral("g"), commandOption},
        {QStringLiteral("すべて置換"), QStringLiteral("replaceAll:"), {}, command},
        {QStringLiteral("複数条件で置換…"), QStringLiteral("showBatchReplace:"), {}, command},
        {QStringLiteral("フォルダ内を検索・置換…"), QStringLiteral("showFolderFind:"), QStringLiteral("f"),
         KeyModifier::Command | KeyModifier::Option | KeyModifier::Shift},
        {QStringLiteral("すべてハイライト"), QStringLiteral("highlightAll:"), QStringLiteral("h"), commandShift},
        {QStringLiteral("ハイライトを消去"), QStringLiteral("clearHighlights:"), QStringLiteral("h"),
         KeyModifier::Command | KeyModifier::Option | KeyModifier::Shift},
    };
    return commands;
}

// The Text and Format items are titled, given access letters and inserted between Edit and Find as
// they are; their contents are the caller's. The application, Edit, Find and Help menus are
// reachable only through mainMenu.
MainMenu::Built MainMenu::build(const Roots& roots, const Targets& targets)
{
    Built built;
    built.mainMenu = std::make_shared<MenuModel>(QStringLiteral("Main Menu"));
    MenuModel& main = *built.mainMenu;
    buildApplicationMenu(main, targets);
    // File, View and Window are kept in Built so their items can be found again after the menu is
    // built.
    built.fileMenu = buildFileMenu(main, roots, targets);
    buildEditMenu(main, targets);
    roots.text->setTitle(QStringLiteral("テキスト"));
    roots.text->setAccessKey(u'T');
    main.addItem(roots.text);
    roots.format->setTitle(QStringLiteral("書式"));
    roots.format->setAccessKey(u'O');
    main.addItem(roots.format);
    buildFindMenu(main, targets);
    built.viewMenu = buildViewMenu(main, targets);
    built.windowMenu = buildWindowMenu(main, targets);
    buildHelpMenu(main, targets);
    return built;
}

}  // namespace korimado
