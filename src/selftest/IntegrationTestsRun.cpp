// The integration suite: one real source document in a real editor window, driven through the
// editor's areas in a fixed order; every edit goes through the document's edit entry or the
// editor's own typing entry, as a user's or a script's would.
#include "selftest/IntegrationTests.h"
#include "selftest/IntegrationRun.h"
#include "scripting/console/ScriptOutputView.h"
#include "scripting/guide/ScriptingGuide.h"

#include "document/KoriDocument.h"
#include "commands/TextCommands.h"
#include "editor/DocumentEditor.h"
#include "editor/EditorHost.h"
#include "platform/text/LayoutManager.h"
#include "platform/ui/MenuModel.h"
#include "settings/EditorSettingsKeys.h"
#include "syntax/SyntaxHighlighter.h"
#include "syntax/SyntaxModel.h"
#include "platform/documents/DocumentController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/text/TextEditing.h"
#include "platform/text/TextStorage.h"
#include "platform/text/TextView.h"
#include "selftest/ScriptEventTests.h"
#include "selftest/SelfTestChecks.h"
#include "selftest/SelfTestDocuments.h"
#include "selftest/SelfTestFrame.h"
#include "selftest/SelfTestWindow.h"
#include "selftest/SuiteAlertWatch.h"
#include "selftest/SuiteAwait.h"
#include "syntax/CotSyntaxCatalog.h"
#include "theme/EditorThemeStore.h"
#include "platform/ui/WindowTracker.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QFile>
#include <QMainWindow>
#include <QPointer>
#include <QSplitter>

namespace korimado {

namespace {

// Refers to the shared fixture text of IntegrationRun: it is written to disk in setUp, restored
// before the later checks and compared against after undo and save.
const QString& fixtureText = IntegrationRun::fixtureText;
const QString reportPath = QStringLiteral("docs/evidence/integration-tests.json");

using SelfTestDocuments::writeWhole;

// Reads a whole file as UTF-8 and returns nullopt if it cannot be opened, which lets the save
// checks tell a failed read from empty contents.
std::optional<QString> readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

}  // namespace

// Replaces the full range 0..length with the new text as one undoable edit through the same
// editing entry a user's edit takes. Callers follow it with resetUndo when an undo must stop at
// this text. It does nothing if no document is open.
void IntegrationRun::setContents(const QString& contents)
{
    if (!document_) return;
    TextStorage& storage = document_->storage();
    TextEditing::replace(storage, {TextRange{0, storage.length()}}, QStringList{contents}, QStringLiteral("内容を設定"));
}

void IntegrationRun::resetUndo()
{
    if (document_ && document_->undoManager()) document_->undoManager()->removeAllActions();
}

// Clears the change count so the document counts as unedited; the save and reload checks depend on
// the document starting clean.
void IntegrationRun::markClean()
{
    if (document_) document_->updateChangeCount(Document::ChangeType::cleared);
}

void IntegrationRun::undo()
{
    if (document_ && document_->undoManager()) document_->undoManager()->undo();
}

// Returns an empty string when no document is open, so text comparisons fail instead of crashing.
QString IntegrationRun::text() const
{
    return document_ ? document_->string() : QString();
}

bool IntegrationRun::canUndo() const
{
    return document_ && document_->undoManager() && document_->undoManager()->canUndo();
}

TextView* IntegrationRun::editor() const
{
    return window_.textView();
}

// Makes the document window key and front, activates it and gives the primary editor first
// responder; this is the state the key-equivalent check in the find panel test waits for.
void IntegrationRun::focusEditor()
{
    if (!window_) return;
    WindowTracker::shared().makeKeyAndOrderFront(window_.window());
    window_.window()->activateWindow();
    window_.makeFirstResponder(editor());
}

QList<TextView*> IntegrationRun::editors() const
{
    return window_.visibleTextViews();
}

// Records a harness problem as a failing check, so it appears in the report like any other
// failure.
void IntegrationRun::harnessError(const QString& description)
{
    checks_.check(QStringLiteral("integration harness: ") + description, false);
}

// The fixture is written before the window is opened, because the window opens that file. Either
// failure is recorded and false tells run to finish at once. The 500 ms pause lets the new window
// settle before the first checks measure it.
SuiteTask<bool> IntegrationRun::setUp()
{
    fixture_ = SelfTestFrame::path(QStringLiteral("tests/fixtures/integration.swift"));
    copy_ = SelfTestFrame::path(QStringLiteral("tests/outputs/integration-copy.swift"));
    QString error;
    if (!writeWhole(fixture_, fixtureText, &error)) {
        harnessError(error);
        co_return false;
    }
    window_ = SelfTestDocuments::openTextWindow(fixture_, &error);
    if (!window_) {
        harnessError(error);
        co_return false;
    }
    document_ = window_.document();
    QMainWindow* window = window_.window();
    window->raise();
    window->activateWindow();
    window_.makeFirstResponder(editor());
    co_await sleepFor(500);
    co_return true;
}

// The workspace must take more than 60% of the central widget's height: with an 800-pixel content
// area it must be taller than 480.
void IntegrationRun::checkBundle()
{
    QMainWindow* window = window_.window();
    QSplitter* workspace = window_.workspaceSplit();
    QWidget* content = window->centralWidget();
    checks_.check(QStringLiteral("editor workspace uses window height"),
                  workspace && content && workspace->height() > 0.6 * content->height());
    checks_.check(QStringLiteral("app icon bundled"), !Bundle::main().path(QStringLiteral("AppIcon"), QStringLiteral("png")).isEmpty());
    checks_.check(QStringLiteral("scripting dictionary bundled"),
                  !Bundle::main().path(QStringLiteral("Korimado"), QStringLiteral("sdef")).isEmpty());
    // More than 69 languages means at least 70, and more than 13 themes means at least 14.
    checks_.check(QStringLiteral("bundled syntax catalog includes 70 formats"), CotSyntaxCatalog::shared().languages().size() > 69);
    checks_.check(QStringLiteral("bundled theme catalog includes 14 themes"),
                  EditorThemeStore::shared().availableThemeNames().size() > 13);

    // setArgument returns the earlier arguments, which are restored afterwards, and
    // preferencesChanged is called both times so later checks see the original theme again. A red
    // component below 0.4 stands for a dark background.
    const DefaultsValue::Dictionary before =
        SelfTestFrame::setArgument(EditorSettingsKey::themeName, QStringLiteral("Classic (Dark)"));
    window_.preferencesChanged();
    const QColor background = editor()->backgroundColor();
    checks_.check(QStringLiteral("theme change applies editor background"), background.isValid() && background.toRgb().redF() < 0.4);
    SelfTestFrame::restoreArguments(before);
    window_.preferencesChanged();
}

SuiteTask<> IntegrationRun::checkHighlightingAndWindow()
{
    TextCommands& commands = *window_.commands();
    // Looks for any attribute with a foreground colour among the highlighter's temporary layout
    // attributes over the first character. The colour lives in the layout, not the storage, which
    // is why the document must still be unedited afterwards.
    const auto coloured = [this, &commands] {
        bool found = false;
        if (LayoutManager* layout = window_.layout())
            layout->enumerateTemporaryAttributes(&commands.syntaxHighlighter(), TextRange{0, 1},
                                                 [&found](TextRange, const TemporaryAttributes& attributes) {
                                                     found = found || attributes.foreground.has_value();
                                                 });
        return found;
    };
    const bool hasColour = co_await poll(30, 50, coloured);
    checks_.check(QStringLiteral("Swift syntax detected"), commands.syntax().language().id == QStringLiteral("swift"));
    checks_.check(QStringLiteral("syntax colors are temporary"), hasColour);
    checks_.check(QStringLiteral("syntax does not dirty document"), !document_->isDocumentEdited());
    checks_.check(QStringLiteral("text menu contains implemented commands"), commands.menu() && commands.menu()->numberOfItems() > 5);
    checks_.check(QStringLiteral("workspace file menu present"),
                  IntegrationTests::fileMenuItemCount && IntegrationTests::fileMenuItemCount(window_.window()) > 0);
    ScriptingGuide& guide = ScriptingGuide::shared();
    guide.showGuide();
    ScriptOutputView* guideText = guide.text();
    checks_.check(QStringLiteral("Japanese scripting guide opens"),
                  guideText && guideText->text().contains(QStringLiteral("正規表現のキャプチャ")));
    guide.showDictionary();
    checks_.check(QStringLiteral("dictionary lists bundled commands"),
                  guideText && guideText->text().contains(QStringLiteral("normalize unicode"))
                      && guideText->text().contains(QStringLiteral("write to console")));
    // Closes the guide and gives activation and focus back to the editor so the restore and
    // navigation-bar checks act on the document window.
    if (QWidget* guideWindow = guide.window()) guideWindow->close();
    window_.window()->activateWindow();
    editor()->setFocus();

    TextView* view = editor();
    view->setSelectedRange(TextRange{4, 5});
    // The state as the next launch finds it: written to the state file and read back from there.
    window_.saveRestorableState();
    UserDefaults& store = SelfTestWindow::restorableStateStore();
    store.synchronize();
    const UserDefaults nextLaunch(store.filePath());
    const std::optional<SelfTestWindow::RestorableState> stored = nextLaunch.dictionary(document_->fileURL());
    // The selection is moved to 0 before restoring, so only the restored state can bring it back
    // to {4, 5}.
    view->setSelectedRange(TextRange{0, 0});
    if (stored) window_.restoreState(*stored);
    checks_.check(QStringLiteral("window state restores selection"), stored && view->selectedRange() == TextRange{4, 5});
    QWidget* bar = window_.navigationBar();
    checks_.check(QStringLiteral("navigation bar is visible"), bar && bar->height() > 20);
    // The bar is toggled twice so it ends visible for the checks that follow.
    window_.toggleNavigationBar();
    checks_.check(QStringLiteral("navigation bar can hide"), window_.isNavigationBarHidden());
    window_.toggleNavigationBar();
}

// The two functions start at 0 and 17, so moving forward from 0 must land past 0, and moving back
// must return to the first function at 0.
SuiteTask<> IntegrationRun::checkOutlineAndCounter()
{
    TextCommands& commands = *window_.commands();
    setContents(QStringLiteral("func first() {}\n\nfunc second() {}\n"));
    // The poll result is not checked: if the outline never fills, the navigation checks below fail
    // instead.
    co_await poll(30, 50, [&commands] { return commands.syntax().outline().size() > 1; });
    TextView* view = editor();
    view->setSelectedRange(TextRange{0, 0});
    window_.navigateOutline(true);
    checks_.check(QStringLiteral("outline navigation moves forward"), view->selectedRange().location > 0);
    window_.navigateOutline(false);
    checks_.check(QStringLiteral("outline navigation moves backward"), view->selectedRange().location == 0);
    window_.showOutlineInspector();
    QTableWidget* table = window_.outlineTable();
    checks_.check(QStringLiteral("persistent outline inspector lists entries"), table && table->rowCount() > 1);

    // " A\n" counts 3 characters in all; clicking the two buttons titled 空白を含む and 改行を含む must
    // bring the count to 1, only the "A".
    setContents(QStringLiteral(" A\n"));
    window_.showAdvancedCounter();
    QPlainTextEdit* counter = window_.inspectionText();
    const auto counts = [counter](const QString& expected) { return counter && counter->toPlainText().contains(expected); };
    const bool live = co_await poll(30, 50, [&] { return counts(QStringLiteral("全文：3文字")); });
    checks_.check(QStringLiteral("advanced counter updates live"), live);
    for (const QString& title : {QStringLiteral("空白を含む"), QStringLiteral("改行を含む")}) {
        // Only the first button with each title is clicked; clicking a second match would switch
        // the option back.
        for (QAbstractButton* button : SelfTestFrame::buttons(window_.window()->centralWidget()))
            if (button->text() == title) {
                button->click();
                break;
            }
    }
    const bool excluded = co_await poll(30, 50, [&] { return counts(QStringLiteral("全文：1文字")); });
    checks_.check(QStringLiteral("advanced counter excludes spaces and newlines"), excluded);
    window_.setMode(SelfTestWindow::Mode::edit);
}

// The fixture is reset, undo cleared and the document marked clean first, so the split-edit undo
// must return to exactly the fixture text.
SuiteTask<> IntegrationRun::checkSplitAndCarets()
{
    window_.makeFirstResponder(editor());
    setContents(fixtureText);
    resetUndo();
    markClean();
    window_.openSplitTextView();
    co_await sleepFor(200);

    const QList<TextView*> views = editors();
    checks_.check(QStringLiteral("split has two text editors"), views.size() == 2);
    const bool two = views.size() == 2;
    checks_.check(QStringLiteral("split editors share storage"), two && views[0]->textStorage() == views[1]->textStorage());
    if (two) {
        TextView* second = views[1];
        window_.makeFirstResponder(second);
        const qsizetype end = second->string().size();
        second->insertText(QStringLiteral("// secondary\n"), TextRange{end, 0});
        // Closes the typing undo group so the following single undo removes the whole inserted
        // line.
        second->breakUndoCoalescing();
        checks_.check(QStringLiteral("split edit reaches shared text"), views[0]->string().endsWith(QStringLiteral("// secondary\n")));
        undo();
        checks_.check(QStringLiteral("split undo restores exact source"), text() == fixtureText);
    }
    window_.closeSplitTextView();
    checks_.check(QStringLiteral("closing split retains primary editor"), editors().size() == 1);

    TextView* view = editor();
    window_.makeFirstResponder(view);
    setContents(QStringLiteral("    a"));
    resetUndo();
    // The caret at 5 is the end of "    a"; the new line must copy the 4-space indent, giving "
    // a\n    ".
    view->setSelectedRange(TextRange{5, 0});
    view->insertNewline();
    view->breakUndoCoalescing();
    checks_.check(QStringLiteral("newline preserves indentation"), text() == QStringLiteral("    a\n    "));
    undo();
    checks_.check(QStringLiteral("auto-indent undo restores source"), text() == QStringLiteral("    a"));

    setContents(QStringLiteral("a\nb"));
    resetUndo();
    DocumentEditor* primary = window_.editors()->primaryEditor();
    // Carets at 1 and 3 are the ends of both lines of "a\nb"; one newline action must give
    // "a\n\nb\n" and undo in one step.
    primary->select({TextRange{1, 0}, TextRange{3, 0}});
    view->insertNewline();
    checks_.check(QStringLiteral("newline applies to every caret"), text() == QStringLiteral("a\n\nb\n"));
    undo();
    checks_.check(QStringLiteral("multi-caret newline undo is atomic"), text() == QStringLiteral("a\nb"));

    primary->select({TextRange{0, text().size()}});
    // Replaces everything through the editor, then clears undo so the undo below stops at "one two
    // three".
    view->insertText(QStringLiteral("one two three"), TextRange{0, text().size()});
    resetUndo();
    // {0, 3} is "one" and {8, 5} is "three"; typing X once must replace both, giving "X two X".
    view->setSelectedRanges({TextRange{0, 3}, TextRange{8, 5}});
    view->insertText(QStringLiteral("X"));
    checks_.check(QStringLiteral("multi-selection inserts at both ranges"), text() == QStringLiteral("X two X"));
    undo();
    checks_.check(QStringLiteral("multi-selection undo is atomic"), text() == QStringLiteral("one two three"));
}

SuiteTask<bool> IntegrationRun::checkSaving()
{
    if (window_ && window_.window()) SelfTestFrame::capture(window_.window(), QStringLiteral("integrated-editor.png"));

    const QString edited = QStringLiteral("let alpha = 12\n// 日本語\nprint(alpha)\n// local change\n");
    setContents(edited);
    ErrorInfo error;
    // saveTo writes a copy: the copy must hold the unsaved edits while the fixture on disk keeps
    // the original text.
    if (!document_->writeSafely(copy_, KoriDocument::plainTextType, Document::SaveOperation::saveTo, &error)) {
        harnessError(error.description);
        co_return false;
    }
    const std::optional<QString> copied = readText(copy_);
    const std::optional<QString> source = readText(fixture_);
    if (!copied || !source) {
        harnessError(QStringLiteral("ファイルを読み込めませんでした。"));
        co_return false;
    }
    checks_.check(QStringLiteral("export copy contains unsaved edits"), *copied == edited);
    checks_.check(QStringLiteral("export copy preserves source baseline"), *source == fixtureText);
    const bool saved = document_->writeSafely(fixture_, KoriDocument::plainTextType, Document::SaveOperation::save, &error);
    checks_.check(QStringLiteral("save after export uses original baseline"), saved && readText(fixture_) == edited);

    // The fixture is changed on disk behind the document; the next save must be refused and leave
    // the external text unchanged.
    QString writeError;
    const QString external = QStringLiteral("// external change\n");
    if (!writeWhole(fixture_, external, &writeError)) {
        harnessError(writeError);
        co_return false;
    }
    const bool overwritten = document_->writeSafely(fixture_, KoriDocument::plainTextType, Document::SaveOperation::save, &error);
    checks_.check(QStringLiteral("external edit blocks overwrite"), !overwritten);
    checks_.check(QStringLiteral("external file remains untouched"), readText(fixture_) == external);

    if (!writeWhole(fixture_, fixtureText, &writeError)) {
        harnessError(writeError);
        co_return false;
    }
    // Restores the fixture and reloads the document from it, then marks it clean so an external
    // change may be reloaded without a prompt.
    if (!document_->readFromURL(fixture_, KoriDocument::plainTextType, &error)) {
        harnessError(error.description);
        co_return false;
    }
    markClean();
    QString updated = fixtureText;
    updated.replace(QStringLiteral("12"), QStringLiteral("13"));
    if (!writeWhole(fixture_, updated, &writeError)) {
        harnessError(writeError);
        co_return false;
    }
    // Passes only once the document shows the externally changed text on its own and is still
    // unedited.
    const auto isUpdated = [this, updated] { return text() == updated; };
    const bool reloaded = co_await poll(40, 50, isUpdated);
    checks_.check(QStringLiteral("clean document reloads external update"), reloaded && !document_->isDocumentEdited());
    // The fixture is restored to the shared text before returning true.
    if (!writeWhole(fixture_, fixtureText, &writeError)) {
        harnessError(writeError);
        co_return false;
    }
    co_return true;
}

// Writes the JSON report and summary, then marks the document clean so ending the program leaves
// no unsaved changes.
void IntegrationRun::finish()
{
    SelfTestFrame::writeReport(reportPath, QJsonObject{{QStringLiteral("checks"), checks_.records()}});
    SelfTestFrame::printLine(checks_.summary(QStringLiteral("Integrated checks ")));
    // The program ends as a user's would, with the window and its (clean) document still open.
    markClean();
    SelfTestFrame::terminate();
}

// Any alert during the run is recorded as a harness failure and ends the suite through finish.
SuiteTask<> IntegrationRun::run()
{
    SuiteAlertWatch::shared().start([this](const QString& alert) {
        harnessError(alert);
        finish();
    });
    // This compiler loses a co_await written inside a condition: await into a local first.
    const bool ready = co_await setUp();
    if (!ready) {
        finish();
        co_return;
    }
    // The checks run strictly one after another in this order, on the same window and document,
    // each starting from the state the one before left.
    checkBundle();
    co_await checkHighlightingAndWindow();
    co_await checkOutlineAndCounter();
    co_await checkColorPanel();
    co_await checkSplitAndCarets();
    co_await checkFindPanel();
    co_await checkBatchReplace();
    checkScripting();
    // The script event checks return their own records, which are added to this suite's report.
    const QJsonArray appleEvents = co_await ScriptEventTests::run(document_.data(), fixture_, SelfTestFrame::workingDirectory());
    checks_.append(appleEvents);
    co_await checkNativeInput();
    // Marked clean and switched to split mode, with a 500 ms pause, before the save checks, which
    // need a clean starting point.
    markClean();
    window_.setMode(SelfTestWindow::Mode::split);
    co_await sleepFor(500);
    co_await checkSaving();
    finish();
}

SuiteTask<> IntegrationTests::run()
{
    // The suite is a local of this coroutine, so it stays alive until the awaited run has fully
    // completed.
    IntegrationRun suite;
    SuiteTask<> whole = suite.run();
    co_await whole;
}

}  // namespace korimado
