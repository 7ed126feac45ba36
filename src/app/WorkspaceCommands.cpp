/*
 * The commands of one editor window. A table maps selector-like action names to member functions,
 * and the constructor registers each of them. Three builders return File, View and Window menu
 * items that target this object and carry access keys and the current toggle states. validate
 * enables file items only for a saved document, tab items only for two or more tabs, and merging
 * only for more than one window. Actions reach the document, the window, user defaults, the
 * clipboard, the printer and an external mail helper through controller_. Most return early when
 * controller_ is null. Toggles write settings, then refresh the menus so their check marks follow.
 */
#include "app/WorkspaceCommands.h"

#include "app/ApplicationDelegate.h"
#include "app/TextPrinter.h"
#include "document/KoriDocument.h"
#include "editor/EditorTextView.h"
#include "platform/ui/AccessKeys.h"
#include "platform/ui/AlertPresenter.h"
#include "platform/ui/FileManagerReveal.h"
#include "platform/ui/MenuModel.h"
#include "platform/ui/ToolWindow.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/WindowActions.h"
#include "platform/ui/WindowTabGroup.h"
#include "platform/ui/WindowTracker.h"
#include "scripting/console/WorkspaceScriptConsoleController.h"
#include "settings/EditorPreferences.h"
#include "settings/EditorSettingsKeys.h"
#include "settings/EditorSettingsSnapshot.h"
#include "preferences/SettingsWindowController.h"
#include "window/EditorWindowController.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPageSetupDialog>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

namespace korimado {

// Shown read-only and selectable by showHelp.
const QString WorkspaceCommands::helpText = QStringLiteral(
    "ファイル\n"
    "サイドバーで新規ファイルとフォルダの作成、名前変更、移動、ファイルマネージャでの表示、パスのコピーができます。"
    "移動は既存項目を上書きしません。ゴミ箱への移動は確認後だけ実行します。\n"
    "\n"
    "編集と表示\n"
    "Ctrl+1で編集、Ctrl+2で左右表示、Ctrl+3でプレビューへ切り替えます。行番号、不可視文字、ページガイド、スペル確認は"
    "「表示」メニューまたは設定で変更できます。\n"
    "\n"
    "検索とキー\n"
    "Ctrl+Fで検索、Ctrl+Hで検索と置換、Ctrl+Gで次を、Ctrl+Shift+Gで前を検索します。"
    "入力の補完はCtrl+SpaceまたはAlt+/、タブの切り替えはCtrl+TabまたはCtrl+PageDown、このヘルプはF1です。\n"
    "\n"
    "文書\n"
    "文書情報は文字数、行数、文字コード、改行コード、保存サイズを表示します。"
    "文書の警告は混在改行、保存できない文字、制御文字、行末空白を確認します。\n"
    "\n"
    "スクリプト\n"
    "コンソールは、利用者が選び「実行」を押したローカルスクリプトだけを実行します。自動実行はしません。"
    "端末やほかのプログラムからは、korimado-eventコマンドで実行中のKorimadoを操作できます。");

namespace {

using Action = void (WorkspaceCommands::*)(MenuItem*);

struct ActionEntry {
    const char* name;
    Action action;
};

// A menu item's action string must equal one of these names exactly, trailing colon included, to
// reach its member function.
constexpr ActionEntry kActions[] = {
    {"newWindow:", &WorkspaceCommands::newWindow},
    {"newTab:", &WorkspaceCommands::newTab},
    {"showInFinder:", &WorkspaceCommands::showInFinder},
    {"copyPath:", &WorkspaceCommands::copyPath},
    {"shareDocument:", &WorkspaceCommands::shareDocument},
    {"reloadFromDisk:", &WorkspaceCommands::reloadFromDisk},
    {"exportSettings:", &WorkspaceCommands::exportSettings},
    {"importSettings:", &WorkspaceCommands::importSettings},
    {"pageSetup:", &WorkspaceCommands::pageSetup},
    {"printDocument:", &WorkspaceCommands::printDocument},
    {"showDocumentInfo:", &WorkspaceCommands::showDocumentInfo},
    {"showWarnings:", &WorkspaceCommands::showWarnings},
    {"showHelp:", &WorkspaceCommands::showHelp},
    {"toggleLineNumbers:", &WorkspaceCommands::toggleLineNumbers},
    {"toggleStatusBar:", &WorkspaceCommands::toggleStatusBar},
    {"toggleInvisibles:", &WorkspaceCommands::toggleInvisibles},
    {"togglePageGuide:", &WorkspaceCommands::togglePageGuide},
    {"toggleSpelling:", &WorkspaceCommands::toggleSpelling},
    {"toggleTabBar:", &WorkspaceCommands::toggleTabBar},
    {"selectPreviousTab:", &WorkspaceCommands::selectPreviousTab},
    {"selectNextTab:", &WorkspaceCommands::selectNextTab},
    {"moveTabToNewWindow:", &WorkspaceCommands::moveTabToNewWindow},
    {"mergeAllWindows:", &WorkspaceCommands::mergeAllWindows},
    {"toggleKeepOnTop:", &WorkspaceCommands::toggleKeepOnTop},
    {"showScriptConsole:", &WorkspaceCommands::showScriptConsole},
};

// Targeting this object sends the item's action here directly, not along the responder chain.
std::shared_ptr<MenuItem> makeItem(Responder* target, const QString& title, const QString& action,
                                   const QString& key = {})
{
    auto item = std::make_shared<MenuItem>(title, action, key);
    item->setTarget(target);
    return item;
}

std::shared_ptr<MenuItem> makeToggle(Responder* target, const QString& title, const QString& action, bool on)
{
    auto item = makeItem(target, title, action);
    item->setState(on ? MenuItem::State::on : MenuItem::State::off);
    return item;
}

// Sheets are window-modal dialogs; without a window the dialog blocks the whole application.
void openAsSheet(QDialog& dialog, QWidget* window)
{
    // A dialog with a parent blocks only that window. Without one, it blocks the whole
    // application.
    dialog.setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // open() returns at once, so the caller goes on while the dialog is up and no result is read
    // here.
    dialog.open();
}

}  // namespace

WorkspaceCommands::WorkspaceCommands(EditorWindowController& controller) : controller_(&controller)
{
    for (const ActionEntry& entry : kActions) {
        const Action action = entry.action;
        // The lambda holds the member pointer and calls it on this, passing the sender through.
        registerAction(QString::fromLatin1(entry.name), [this, action](MenuItem* sender) { (this->*action)(sender); });
    }
}

WorkspaceCommands::~WorkspaceCommands()
{
    delete helpDialog_;
}

EditorWindowController* WorkspaceCommands::controller() const
{
    return controller_;
}

KoriDocument* WorkspaceCommands::document() const
{
    return controller_ ? controller_->document() : nullptr;
}

std::optional<QString> WorkspaceCommands::fileURL() const
{
    KoriDocument* doc = document();
    // An unsaved document has an empty fileURL and counts as having no file. Actions then show the
    // unsaved-file message, and validate disables the items.
    if (!doc || doc->fileURL().isEmpty())
        return std::nullopt;
    return doc->fileURL();
}

// MARK: menu items

std::vector<std::shared_ptr<MenuItem>> WorkspaceCommands::fileMenuItems()
{
    auto pageSetupItem = makeItem(this, QStringLiteral("ページ設定…"), QStringLiteral("pageSetup:"), QStringLiteral("P"));
    pageSetupItem->setAccessKey(u'U');
    auto shareItem = makeItem(this, QStringLiteral("共有…"), QStringLiteral("shareDocument:"));
    // Hidden when xdg-email is not found on the search path. This is checked each time the menu is
    // built.
    shareItem->setHidden(mailProgram().isEmpty());
    shareItem->setAccessKey(u'E');
    auto printItem = makeItem(this, QStringLiteral("プリント…"), QStringLiteral("printDocument:"), QStringLiteral("p"));
    printItem->setAccessKey(u'P');
    const auto keyed = [](std::shared_ptr<MenuItem> item, QChar key) {
        item->setAccessKey(key);
        return item;
    };
    return {
        keyed(makeItem(this, QStringLiteral("ファイルマネージャで表示"), QStringLiteral("showInFinder:")), u'M'),
        keyed(makeItem(this, QStringLiteral("ファイルパスをコピー"), QStringLiteral("copyPath:")), u'H'),
        shareItem,
        MenuItem::separator(),
        keyed(makeItem(this, QStringLiteral("ディスクから再読み込み…"), QStringLiteral("reloadFromDisk:")), u'D'),
        MenuItem::separator(),
        keyed(makeItem(this, QStringLiteral("設定を書き出す…"), QStringLiteral("exportSettings:")), u'X'),
        keyed(makeItem(this, QStringLiteral("設定を読み込む…"), QStringLiteral("importSettings:")), u'I'),
        MenuItem::separator(),
        pageSetupItem,
        printItem,
    };
}

std::vector<std::shared_ptr<MenuItem>> WorkspaceCommands::viewMenuItems()
{
    const EditorSettingsSnapshot settings(UserDefaults::standard());
    std::vector<std::shared_ptr<MenuItem>> items{
        makeItem(this, QStringLiteral("文書情報…"), QStringLiteral("showDocumentInfo:")),
        makeItem(this, QStringLiteral("文書の警告…"), QStringLiteral("showWarnings:")),
        MenuItem::separator(),
        makeToggle(this, QStringLiteral("行番号を表示"), QStringLiteral("toggleLineNumbers:"), settings.lineNumbers),
        makeToggle(this, QStringLiteral("ステータスを表示"), QStringLiteral("toggleStatusBar:"), settings.statusBar),
        makeToggle(this, QStringLiteral("不可視文字を表示"), QStringLiteral("toggleInvisibles:"), settings.invisibles),
        makeToggle(this, QStringLiteral("ページガイドを表示"), QStringLiteral("togglePageGuide:"), settings.showPageGuide),
        makeToggle(this, QStringLiteral("入力中にスペルを確認"), QStringLiteral("toggleSpelling:"), settings.spelling),
    };
    // Index 0 is document information, 3 line numbers, 6 the page guide and the last spelling.
    // Items 1, 2, 4 and 5 get no access key here.
    items[0]->setAccessKey(u'I');
    items[3]->setAccessKey(u'L');
    items[6]->setAccessKey(u'G');
    items.back()->setAccessKey(u'K');
    return items;
}

std::vector<std::shared_ptr<MenuItem>> WorkspaceCommands::windowMenuItems()
{
    QWidget* window = controller_ ? controller_->window() : nullptr;
    // The tab-bar toggle shows as on when the window belongs to a tab group.
    const bool tabbed = window && WindowTabGroup::tabbedWindows(window).has_value();
    const bool onTop = window && WindowActions::level(window) == WindowActions::floatingLevel;
    const KeyModifiers commandShift = KeyModifier::Command | KeyModifier::Shift;
    auto previous = makeItem(this, QStringLiteral("前のタブを選択"), QStringLiteral("selectPreviousTab:"), QStringLiteral("{"));
    previous->setKeyEquivalentModifierMask(commandShift);
    auto next = makeItem(this, QStringLiteral("次のタブを選択"), QStringLiteral("selectNextTab:"), QStringLiteral("}"));
    next->setKeyEquivalentModifierMask(commandShift);
    // The keys Linux programs move between tabs with. X sends Ctrl+Shift+Tab as Backtab.
    previous->addAlternateKeyEquivalent(QStringLiteral("\t"), commandShift);
    previous->addAlternateKeyEquivalent(QString(QChar(0x19)), commandShift);
    previous->addAlternateKeyEquivalent(QString(QChar(0xF72C)), KeyModifier::Command);
    next->addAlternateKeyEquivalent(QStringLiteral("\t"), KeyModifier::Command);
    next->addAlternateKeyEquivalent(QString(QChar(0xF72D)), KeyModifier::Command);
    std::vector<std::shared_ptr<MenuItem>> items{
        makeToggle(this, QStringLiteral("タブバーを表示"), QStringLiteral("toggleTabBar:"), tabbed),
        previous,
        next,
        makeItem(this, QStringLiteral("タブを新しいウインドウへ移動"), QStringLiteral("moveTabToNewWindow:")),
        makeItem(this, QStringLiteral("すべてのウインドウを結合"), QStringLiteral("mergeAllWindows:")),
        MenuItem::separator(),
        makeToggle(this, QStringLiteral("常に手前に表示"), QStringLiteral("toggleKeepOnTop:"), onTop),
        makeItem(this, QStringLiteral("スクリプト実行コンソール…"), QStringLiteral("showScriptConsole:")),
    };
    // The keys line up with items index by index. The 0 at the separator's position means no key
    // is set.
    const char16_t keys[] = {u'B', u'P', u'N', u'W', u'G', 0, u'T', u'S'};
    for (size_t i = 0; i < items.size(); ++i)
        if (keys[i]) items[i]->setAccessKey(QChar(keys[i]));
    return items;
}

// MARK: actions

void WorkspaceCommands::newWindow(MenuItem* sender)
{
    if (ApplicationDelegate* delegate = ApplicationDelegate::shared())
        delegate->newWindow(sender);
}

void WorkspaceCommands::newTab(MenuItem* sender)
{
    if (ApplicationDelegate* delegate = ApplicationDelegate::shared())
        delegate->newTab(sender);
}

void WorkspaceCommands::showInFinder(MenuItem*)
{
    const auto file = fileURL();
    if (!file) {
        presentUnsavedFileMessage();
        return;
    }
    FileManagerReveal::reveal(*file);
}

void WorkspaceCommands::copyPath(MenuItem*)
{
    const auto file = fileURL();
    if (!file) {
        presentUnsavedFileMessage();
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(*file);
}

void WorkspaceCommands::shareDocument(MenuItem*)
{
    // Sharing needs a saved file to attach and a window to parent any failure alert.
    if (!fileURL() || !controller_ || !controller_->window()) {
        presentUnsavedFileMessage();
        return;
    }
    const QString program = mailProgram();
    // Sent anyway (by a script) where the item is hidden.
    if (program.isEmpty()) {
        if (AlertPresenter* alerts = AlertPresenter::shared())
            alerts->runModal(Alert{shareUnavailableMessage, {}, {QStringLiteral("OK")}, Alert::Style::informational});
        return;
    }
    // The desktop may have no mail program behind it: its answer comes when it ends, and a
    // failure is told with its reason rather than passing for a share. No parent: a helper still
    // waiting on the mail program when we quit is left running, never killed with its draft.
    auto* mail = new QProcess;
    mail->setProcessChannelMode(QProcess::SeparateChannels);
    const QPointer<QWidget> window = controller_->window();
    // Told once, after the helper has been let go: the alert runs an event loop of its own.
    const auto tell = [mail, window](int status) {
        const QString reason = QString::fromLocal8Bit(mail->readAllStandardError()).trimmed();
        mail->disconnect();
        mail->deleteLater();
        if (status == 0) return;
        Alert alert{shareFailedMessage, shareFailureReason(status), {QStringLiteral("OK")}, Alert::Style::warning};
        if (!reason.isEmpty()) alert.accessoryText = reason;
        alert.parent = window;
        if (AlertPresenter* alerts = AlertPresenter::shared()) alerts->runModal(alert);
    };
    QObject::connect(mail, &QProcess::finished, QCoreApplication::instance(), [tell](int code, QProcess::ExitStatus exit) {
        // A crash counts as -1, the same reason text as failing to start.
        tell(exit == QProcess::NormalExit ? code : -1);
    });
    QObject::connect(mail, &QProcess::errorOccurred, QCoreApplication::instance(), [tell](QProcess::ProcessError error) {
        // Only a failed start is told here, because no finished signal follows it. Crashes come
        // through finished.
        if (error == QProcess::FailedToStart) tell(-1);
    });
    // The helper is given --attach and the document's file path.
    mail->start(program, {QStringLiteral("--attach"), *fileURL()});
}

QString WorkspaceCommands::shareFailureReason(int status)
{
    // The exit statuses of the desktop's mail helper.
    switch (status) {
    case 2: return QStringLiteral("共有するファイルが見つかりません。");
    case 3: return QStringLiteral("メールプログラムが見つかりません。メールプログラムをインストールして、既定のアプリケーションに設定してください。");
    case 4: return QStringLiteral("メールプログラムがファイルを受け取れませんでした。");
    case 5: return QStringLiteral("共有するファイルを読む権限がありません。");
    case -1: return QStringLiteral("メールプログラムを呼び出すxdg-emailが途中で終了したか、起動できませんでした。");
    // Example: an exit status of 7 is reported with the number 7 in the message.
    default: return QStringLiteral("xdg-emailが終了状態%1で失敗しました。").arg(status);
    }
}

QString WorkspaceCommands::mailProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
}

void WorkspaceCommands::reloadFromDisk(MenuItem*)
{
    if (!fileURL()) {
        presentUnsavedFileMessage();
        return;
    }
    // The document is non-null here, because fileURL returned a value.
    document()->revertDocumentToSaved();
}

void WorkspaceCommands::exportSettings(MenuItem* sender)
{
    // Both settings actions go to the single settings window controller, and only while this
    // window's controller exists.
    if (controller_)
        SettingsWindowController::shared().exportSettings(sender);
}

void WorkspaceCommands::importSettings(MenuItem* sender)
{
    if (controller_)
        SettingsWindowController::shared().importSettings(sender);
}

QPrinter& WorkspaceCommands::printer()
{
    // Created on first use and kept, so choices made in page setup carry over to printing.
    if (!printer_)
        printer_ = std::make_unique<QPrinter>();
    return *printer_;
}

void WorkspaceCommands::pageSetup(MenuItem*)
{
    if (!controller_ || !controller_->window())
        return;
    // The dialog deletes itself when closed, so nothing keeps it.
    auto* dialog = new QPageSetupDialog(&printer(), controller_->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    openAsSheet(*dialog, controller_->window());
}

void WorkspaceCommands::printDocument(MenuItem*)
{
    if (!controller_)
        return;
    EditorTextView* editor = controller_->activeEditor();
    if (!editor)
        return;
    QPrintDialog dialog(&printer(), controller_->window());
    // Application-modal, and exec blocks until the user answers.
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const EditorOptions options = editor->options();
    // The active editor's lines are printed with its font and tab width, on the printer the dialog
    // just set up.
    TextPrinter(TextPrinter::lines(*editor->textStorage()), options.font, options.tabWidth).print(printer());
}

void WorkspaceCommands::showDocumentInfo(MenuItem*)
{
    if (controller_)
        controller_->showDocumentInspector();
}

void WorkspaceCommands::showWarnings(MenuItem*)
{
    if (controller_)
        controller_->showWarningsInspector();
}

void WorkspaceCommands::showHelp(MenuItem*)
{
    QWidget* window = controller_ ? controller_->window() : nullptr;
    // Only one help dialog exists at a time: a new request replaces the previous one.
    delete helpDialog_;
    auto* dialog = new QDialog(window);
    dialog->setWindowTitle(QStringLiteral("Korimadoヘルプ"));
    auto* layout = new QVBoxLayout(dialog);
    auto* message = new QLabel(QStringLiteral("Korimadoヘルプ"), dialog);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message);
    layout->addWidget(new QLabel(QStringLiteral("主な操作"), dialog));
    auto* text = new QPlainTextEdit(helpText, dialog);
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont font = QGuiApplication::font();
    font.setPointSize(12);
    text->setFont(font);
    text->setFixedSize(560, 340);
    text->document()->setDocumentMargin(8);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(dialog);
    // The button's text is run through dialogButtonTexts, and it closes the dialog through accept.
    buttons->addButton(dialogButtonTexts({QStringLiteral("閉じる")}).first(), QDialogButtonBox::AcceptRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    helpDialog_ = dialog;
    openAsSheet(*dialog, window);
}

void WorkspaceCommands::toggleLineNumbers(MenuItem*)
{
    // Each toggle reads the stored setting fresh and writes its inverse, so the result does not
    // depend on the menu item's own state.
    setPreference(!EditorSettingsSnapshot(UserDefaults::standard()).lineNumbers, EditorSettingsKey::lineNumbers);
}

void WorkspaceCommands::toggleStatusBar(MenuItem*)
{
    setPreference(!EditorSettingsSnapshot(UserDefaults::standard()).statusBar, EditorSettingsKey::statusBar);
}

void WorkspaceCommands::toggleInvisibles(MenuItem*)
{
    setPreference(!EditorSettingsSnapshot(UserDefaults::standard()).invisibles, EditorSettingsKey::invisibles);
}

void WorkspaceCommands::togglePageGuide(MenuItem*)
{
    setPreference(!EditorSettingsSnapshot(UserDefaults::standard()).showPageGuide, EditorSettingsKey::showPageGuide);
}

void WorkspaceCommands::toggleSpelling(MenuItem*)
{
    setPreference(!EditorSettingsSnapshot(UserDefaults::standard()).spelling, EditorSettingsKey::spelling);
}

void WorkspaceCommands::setPreference(bool value, const QString& key)
{
    // A toggle left over from a closed window must not change every other window's settings.
    if (!controller_)
        return;
    // Order matters here. The stored value comes first, so that appearance, other windows reacting
    // to the notification and this window all read the new value, and the menus then show it.
    UserDefaults::standard().setBool(key, value);
    EditorPreferences::applyAppearance();
    NotificationCenter::defaultCenter().post(editorPreferencesChanged);
    controller_->applyEditorPreferences();
    refreshMenus();
}

void WorkspaceCommands::sendWindowAction(const QString& action, MenuItem* sender)
{
    // The window's own action handler performs the tab and window commands, and does nothing when
    // there is no window.
    if (controller_ && controller_->window())
        WindowActions::forWindow(controller_->window())->perform(action, sender);
}

void WorkspaceCommands::toggleTabBar(MenuItem* sender)
{
    sendWindowAction(QStringLiteral("toggleTabBar:"), sender);
    // The tab bar's check mark follows whether the window is now tabbed.
    refreshMenus();
}

void WorkspaceCommands::selectPreviousTab(MenuItem* sender)
{
    sendWindowAction(QStringLiteral("selectPreviousTab:"), sender);
}

void WorkspaceCommands::selectNextTab(MenuItem* sender)
{
    sendWindowAction(QStringLiteral("selectNextTab:"), sender);
}

void WorkspaceCommands::moveTabToNewWindow(MenuItem* sender)
{
    sendWindowAction(QStringLiteral("moveTabToNewWindow:"), sender);
}

void WorkspaceCommands::mergeAllWindows(MenuItem* sender)
{
    sendWindowAction(QStringLiteral("mergeAllWindows:"), sender);
}

void WorkspaceCommands::toggleKeepOnTop(MenuItem*)
{
    if (!controller_ || !controller_->window())
        return;
    QWidget* window = controller_->window();
    const bool floating = WindowActions::level(window) == WindowActions::floatingLevel;
    // Switches between the floating and the normal window level, and the menu's check mark is
    // refreshed to match.
    WindowActions::setLevel(window, floating ? WindowActions::normalLevel : WindowActions::floatingLevel);
    refreshMenus();
}

void WorkspaceCommands::showScriptConsole(MenuItem* sender)
{
    if (!controller_)
        return;
    // Created once per window, with the document's folder as it was at that moment. Later requests
    // reuse it as it is.
    if (!scriptConsole_) {
        std::optional<QString> folder;
        if (const auto file = fileURL())
            folder = QFileInfo(*file).absolutePath();
        scriptConsole_ = std::make_unique<WorkspaceScriptConsoleController>(folder);
    }
    // A tool window of its document window: above it, hidden and shown with it.
    ToolWindow::present(scriptConsole_->window(), controller_->window(), ToolWindow::Lifetime::withOwner);
    scriptConsole_->showWindow(sender);
}

void WorkspaceCommands::refreshMenus()
{
    // The delegate rebuilds the command menus for this window's controller.
    if (ApplicationDelegate* delegate = ApplicationDelegate::shared(); delegate && controller_)
        delegate->refreshCommandMenus(*controller_);
}

void WorkspaceCommands::presentUnsavedFileMessage()
{
    KoriDocument* doc = document();
    // The document's own alert presenter is preferred, then the shared one. When neither exists,
    // nothing is shown.
    AlertPresenter* alerts = doc && doc->alertPresenter() ? doc->alertPresenter() : AlertPresenter::shared();
    if (alerts)
        alerts->runModal(Alert{unsavedFileMessage, unsavedFileInformation, {QStringLiteral("OK")},
                               Alert::Style::warning});
}

// MARK: validation

std::optional<bool> WorkspaceCommands::validate(MenuItem& item)
{
    // With no controller, every item of this handler is disabled.
    if (!controller_)
        return false;
    const QString action = item.action();
    if (action == QLatin1String("showInFinder:") || action == QLatin1String("copyPath:")
        || action == QLatin1String("shareDocument:") || action == QLatin1String("reloadFromDisk:"))
        return fileURL().has_value();
    if (action == QLatin1String("selectPreviousTab:") || action == QLatin1String("selectNextTab:")
        || action == QLatin1String("moveTabToNewWindow:")) {
        QWidget* window = controller_->window();
        const auto tabs = window ? WindowTabGroup::tabbedWindows(window) : std::nullopt;
        // Moving between tabs, or taking one out, needs at least two tabs in the group.
        return tabs && tabs->size() > 1;
    }
    if (action == QLatin1String("mergeAllWindows:")) {
        int windows = 0;
        // Counts the controllers that still have a window. Merging needs more than one.
        for (EditorWindowController* other : EditorWindowController::allControllers())
            if (other->window())
                ++windows;
        return windows > 1;
    }
    // Every other action is enabled, the toggles included.
    return true;
}

}  // namespace korimado
