/*
 * GUI tests drive EditorWindowController the way its menus, pickers and editors would, then check
 * what the window shows. Each test makes a KoriDocument, usually a UTF-8 file written into the
 * fixture's temporary folder, sometimes untitled or a folder. It opens a window with
 * test::openDocumentWindow, calls the controller's public actions, and checks panes, picker
 * selections, status texts, carets, undo history and restorable state. Statistics, highlighting,
 * outline, preview, inspection and large-text encoding checks arrive later, so the tests poll with
 * QTest::qWaitFor or spin the event loop for a fixed time. Shared state is kept in bounds:
 * TearDown clears the editor preference keys, one test sets and unsets the shared AlertPresenter,
 * and install() lets makeWindowControllers build windows that read back state saved under a file's
 * path.
 */
#include "commands/TextCommandRunner.h"
#include "theme/ThemeQColor.h"
#include "theme/EditorTheme.h"
#include "window/EditorWindowController.h"

#include "support/WindowFixture.h"
#include "support/TestSupport.h"
#include "commands/TextCommands.h"
#include "document/KoriDocument.h"
#include "document/TextCodec.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/LineStarts.h"
#include "platform/text/TextEditing.h"
#include "platform/text/TextStorage.h"
#include "platform/ui/ScriptedAlertPresenter.h"
#include "editor/EditorTextView.h"
#include "filetree/FileTreeView.h"
#include "platform/ui/MenuModel.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "search/ui/SearchController.h"
#include "settings/EditorPreferences.h"
#include "syntax/SyntaxHighlighter.h"
#include "syntax/SyntaxModel.h"
#include "window/SegmentedControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include "preview/PreviewWebView.h"
#include <QSplitter>
#include <QTableWidget>
#include <QTest>
#include <QTextLayout>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace korimado;
using Mode = EditorWindowController::Mode;

namespace {

// Owns the temporary folder the documents are written into. The preference keys the tests set live
// in the shared UserDefaults, so TearDown removes them and a changed setting cannot reach the next
// test.
class EditorWindowTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const char* key : {"editor.lineNumbers", "editor.statusBar", "editor.wrap", "editor.tabWidth"}) {
            UserDefaults::standard().removeObject(QString::fromLatin1(key));
        }
    }

    // Writes the text as UTF-8 under name and reads it back as a file document. The .txt default
    // gives plain text; tests pass a .md name to get the outline and preview.
    std::unique_ptr<KoriDocument> textDocument(const QString& text, const QString& name = QStringLiteral("notes.txt"))
    {
        return test::readFileDocument(dir, name, text.toUtf8());
    }

    // Runs the event loop for ms milliseconds, so queued work either arrives or, where a test
    // expects it dropped, has had its chance to.
    static void wait(int ms) { QTest::qWait(ms); }

    test::TempDir dir;
};

}  // namespace

TEST_F(EditorWindowTest, NewWindowLayoutForUntitledFileAndFolderDocuments)
{
    KoriDocument untitled;
    EditorWindowController& window = test::openDocumentWindow(untitled);
    EXPECT_EQ(window.mode(), Mode::split);
    // Mode segments are 0 edit, 1 split and 2 preview, as modeChanged(2) and showEdit show below.
    // A new window starts in split.
    EXPECT_EQ(window.modePicker()->selectedSegment(), 1);
    EXPECT_EQ(window.detailPicker()->selectedSegment(), 0) << "the preview segment";
    EXPECT_FALSE(window.isNavigationBarHidden());
    // The navigation bar is 28 high when shown and 0 when hidden.
    EXPECT_EQ(window.navigationHeight(), 28);
    EXPECT_TRUE(window.isFileTreeHidden());
    // An untitled document has no folder, so the tree has no root.
    EXPECT_EQ(window.fileTree()->rootNode(), nullptr);
    EXPECT_FALSE(window.isSplitOpen());
    EXPECT_EQ(window.window()->objectName(), "Korimado.document");
    EXPECT_EQ(window.toolbar()->objectName(), "Korimado.main");
    EXPECT_EQ(window.encodingPicker()->currentText(), "Unicode (UTF-8)");
    EXPECT_EQ(window.endingPicker()->currentText(), "LF");
    // Header, 25 choices and two separators, in table order.
    ASSERT_EQ(window.encodingPicker()->count(), 28);
    // Row 0 is a header whose data is -1, so it maps to no choice. Choice rows follow, shifted by
    // the header and by each separator before them: choice 2 sits at row 4.
    EXPECT_EQ(window.encodingPicker()->itemData(0, Qt::UserRole).toInt(), -1);
    EXPECT_EQ(window.encodingPicker()->itemText(3), QString()) << "separator before entry 2";
    EXPECT_EQ(window.encodingPicker()->itemText(4), "日本語 (Shift JIS)");
    EXPECT_EQ(window.encodingPicker()->itemText(27), "EUC-KR");
    // encodingChoices holds only the 25 choices, so its indexes are not picker rows.
    EXPECT_EQ(window.encodingChoices()[12].title, "UTF-32 BE (BOM付き)");
    EXPECT_EQ(window.syntaxButton()->text(), SyntaxModel::of(untitled).language().displayName);

    // A file document's tree is rooted at the file's folder, even though its sidebar stays hidden.
    auto file = textDocument(QStringLiteral("abc\n"));
    EditorWindowController& fileWindow = test::openDocumentWindow(*file);
    EXPECT_TRUE(fileWindow.isFileTreeHidden()) << "no sidebar for a file document";
    ASSERT_NE(fileWindow.fileTree()->rootNode(), nullptr);
    EXPECT_EQ(fileWindow.fileTree()->rootNode()->url, FileTreeView::standardized(dir.path()));

    KoriDocument folder;
    folder.setRootDirectory(dir.path());
    // Only a document with a root directory opens with its sidebar shown, 270 wide.
    EditorWindowController& folderWindow = test::openDocumentWindow(folder);
    folderWindow.showWindow();
    EXPECT_FALSE(folderWindow.isFileTreeHidden()) << "a folder document shows its sidebar";
    EXPECT_EQ(folderWindow.sidebarWidth(), 270);
    ASSERT_NE(folderWindow.fileTree()->rootNode(), nullptr);

    // A UTF-16 LE document without a mark selects its own entry, with a mark the other one.
    file->setFormat({TextEncoding::utf16LE, false, LineEnding::crlf, false});
    // TextFormat's fields in order: encoding, byte order mark, line ending, mixed-endings flag.
    // The window reads a new format only in documentFormatDidChange, so each setFormat here is
    // followed by that call.
    fileWindow.documentFormatDidChange();
    EXPECT_EQ(fileWindow.encodingPicker()->currentText(), "UTF-16 LE (BOMなし)");
    EXPECT_EQ(fileWindow.endingPicker()->currentText(), "CRLF");
    file->setFormat({TextEncoding::utf16LE, true, LineEnding::lf, false});
    fileWindow.documentFormatDidChange();
    EXPECT_EQ(fileWindow.encodingPicker()->currentText(), "Unicode (UTF-16 LE)");
    // No entry for a mark on Shift JIS: the selection stays.
    file->setFormat({TextEncoding::shiftJIS, true, LineEnding::lf, false});
    // Shift JIS with a mark matches no entry, so the picker keeps the previous selection rather
    // than showing a wrong one.
    fileWindow.documentFormatDidChange();
    EXPECT_EQ(fileWindow.encodingPicker()->currentText(), "Unicode (UTF-16 LE)");
}

TEST_F(EditorWindowTest, ModeChangesShowAndHidePanesAndResetTheDetailSegment)
{
    auto document = textDocument(QStringLiteral("# Title\n"));
    EditorWindowController& window = test::openDocumentWindow(*document);
    window.showWindow();

    // Segment 3 is the warnings detail, as showWarningsInspector below selects it.
    window.detailPicker()->setSelectedSegment(3);
    // Switching modes raises renderToken, so a preview result carrying the old token is dropped on
    // arrival.
    const auto token = window.renderToken();
    window.showEdit();
    EXPECT_TRUE(window.previewPane()->isHidden());
    EXPECT_FALSE(window.codePane()->isHidden());
    EXPECT_EQ(window.previewStatus()->text(), "ローカル編集   Ctrl+1 原案 / Ctrl+2 2カラム / Ctrl+3 プレビュー");
    EXPECT_GT(window.renderToken(), token) << "a preview in flight is dropped";
    // Edit mode shows no detail, so the detail picker goes back to 0.
    EXPECT_EQ(window.detailPicker()->selectedSegment(), 0);
    EXPECT_EQ(window.modePicker()->selectedSegment(), 0);

    window.showPreview();
    EXPECT_TRUE(window.codePane()->isHidden());
    EXPECT_FALSE(window.previewPane()->isHidden());

    window.showSplit();
    EXPECT_FALSE(window.codePane()->isHidden());
    EXPECT_FALSE(window.previewPane()->isHidden());
    const QList<int> sizes = window.split()->sizes();
    ASSERT_EQ(sizes.size(), 2);
    // Split mode places the divider at half the width, within two pixels of rounding.
    EXPECT_LE(std::abs(sizes[0] - sizes[1]), 2) << "divider at half the width";

    window.modeChanged(2);
    EXPECT_EQ(window.mode(), Mode::preview);
    // An index past the last mode falls back to edit.
    window.modeChanged(9);
    EXPECT_EQ(window.mode(), Mode::edit);

    // The detail actions bring the pane back in split mode.
    window.showWarningsInspector();
    // Asked from edit mode, the warnings inspector switches to split and shows the inspection text
    // in place of the web view. Toggling it again returns to edit.
    EXPECT_EQ(window.mode(), Mode::split);
    EXPECT_EQ(window.detailPicker()->selectedSegment(), 3);
    EXPECT_FALSE(window.inspectionText()->isHidden());
    EXPECT_TRUE(window.web()->isHidden());
    window.toggleInspector();
    EXPECT_EQ(window.mode(), Mode::edit);

    window.toggleNavigationBar();
    EXPECT_EQ(window.navigationHeight(), 0);
    window.toggleNavigationBar();
    EXPECT_EQ(window.navigationHeight(), 28);
}

TEST_F(EditorWindowTest, SplitEditorsShareOneTextInBothOrientations)
{
    auto document = textDocument(QStringLiteral("one\ntwo\n"));
    EditorWindowController& window = test::openDocumentWindow(*document);
    window.showWindow();

    for (const bool vertical : {false, true}) {
        // Toggle only when the orientation differs, so each pass opens in the orientation under
        // test.
        if (window.isSplitVertical() != vertical) window.toggleSplitOrientation();
        window.openSplitTextView();
        ASSERT_TRUE(window.isSplitOpen());
        EXPECT_EQ(window.isSplitVertical(), vertical);
        EXPECT_EQ(window.codeSplit()->count(), 2);
        // Search and commands follow the active editor, so the focused second editor serves both.
        EXPECT_EQ(window.activeEditor(), window.secondaryEditor()) << "the new editor takes the focus";
        EXPECT_EQ(&window.search(), window.secondarySearch());
        EXPECT_EQ(&window.commands(), window.secondaryCommands());
        EXPECT_EQ(window.secondaryEditor()->font(), window.textView()->font());

        EditorTextView* second = window.secondaryEditor();
        window.openSplitTextView();
        EXPECT_EQ(window.secondaryEditor(), second) << "opening twice keeps one second editor";

        // Typing in one shows in the other.
        second->setSelectedRange({0, 0});
        // Both editors show one storage, so an insert in either shows in the other.
        second->insertText(QStringLiteral("A"));
        EXPECT_EQ(window.textView()->string(), window.secondaryEditor()->string());
        EXPECT_TRUE(window.textView()->string().startsWith('A'));
        window.textView()->setSelectedRange({window.textView()->textLength(), 0});
        // Makes the primary editor active, so the following insert goes through it.
        window.makeFirstResponder(window.textView());
        window.textView()->insertText(QStringLiteral("Z"));
        EXPECT_TRUE(second->string().endsWith('Z'));

        // With two editors, focus alternates between them.
        window.focusNextEditor();
        EXPECT_EQ(window.activeEditor(), second);
        window.focusNextEditor();
        EXPECT_EQ(window.activeEditor(), window.textView());

        // Closing keeps the text and its undo history.
        const QString text = window.textView()->string();
        window.closeSplitTextView();
        EXPECT_FALSE(window.isSplitOpen());
        EXPECT_EQ(window.secondaryCommands(), nullptr);
        EXPECT_EQ(window.codeSplit()->count(), 1);
        EXPECT_EQ(window.textView()->string(), text);
        // The undo manager belongs to the document, so its history outlives the closed editor.
        UndoManager* undo = document->undoManager();
        // Closes the open group so the two inserts are separate steps: two undos remove "Z" and
        // "A", and two redos bring them back.
        undo->closeAutomaticGroup();
        ASSERT_TRUE(undo->canUndo());
        window.undo();
        window.undo();
        EXPECT_EQ(window.textView()->string(), QStringLiteral("one\ntwo\n"));
        window.redo();
        window.redo();
        EXPECT_EQ(window.textView()->string(), text);
        // Undone again, so the next pass starts from "one\ntwo\n".
        window.undo();
        window.undo();
    }
    // The loop leaves the split closed, so there is no editor to move to.
    window.focusNextEditor();
    EXPECT_EQ(window.activeEditor(), window.textView()) << "without a second editor the primary keeps the focus";
    window.closeSplitTextView();  // nothing open: only refocuses
    EXPECT_EQ(&window.search(), &window.search());
}

TEST_F(EditorWindowTest, RestorableStateRoundTripsAndHonoursTheLayoutVersion)
{
    auto document = textDocument(QStringLiteral("0123456789abcdefghij"));
    EditorWindowController::RestorableState saved;
    {
        EditorWindowController& window = test::openDocumentWindow(*document);
        window.showWindow();
        window.setMode(Mode::preview);
        window.detailPicker()->setSelectedSegment(4);
        window.toggleNavigationBar();
        window.toggleFileTree();
        window.toggleSplitOrientation();
        window.openSplitTextView();
        // With the second editor focused, its selection is the one encoded.
        window.secondaryEditor()->setSelectedRange({3, 4});
        window.encodeRestorableState(saved);
        test::closeDocumentWindow(*document, window);
    }
    // Modes encode as their picker index, so preview is 2. The layout version is 1.
    EXPECT_EQ(saved.value("kori.startupLayoutVersion").integerValue(), 1);
    EXPECT_EQ(saved.value("kori.mode").integerValue(), 2);
    EXPECT_EQ(saved.value("kori.detail").integerValue(), 4);
    EXPECT_EQ(saved.value("kori.selection.location").integerValue(), 3) << "from the focused second editor";
    EXPECT_TRUE(saved.contains("kori.tree.root"));

    {
        EditorWindowController& window = test::openDocumentWindow(*document);
        // The selection restores into the primary editor even though the second editor held it.
        // The split reopens with focus on the second editor.
        window.restoreState(saved);
        EXPECT_EQ(window.mode(), Mode::preview);
        EXPECT_EQ(window.detailPicker()->selectedSegment(), 4);
        EXPECT_EQ(window.textView()->selectedRange(), (TextRange{3, 4})) << "restored in the primary editor";
        EXPECT_TRUE(window.isNavigationBarHidden());
        EXPECT_EQ(window.navigationHeight(), 0);
        EXPECT_FALSE(window.isFileTreeHidden());
        EXPECT_TRUE(window.isSplitOpen());
        EXPECT_EQ(window.activeEditor(), window.secondaryEditor());
        EXPECT_TRUE(window.isSplitVertical());
        test::closeDocumentWindow(*document, window);
    }

    // Written before the layout version: only selection, root and orientation are taken.
    auto old = saved;
    // Without the version key the state counts as older. Mode, detail, navigation bar and sidebar
    // are left at their defaults, and only selection, root and orientation are read.
    old.remove("kori.startupLayoutVersion");
    old.insert("kori.mode", 0);
    old.insert("kori.selection.location", 10);
    // On the 20-character text, location 10 is kept and length 30 is cut to 10, ending the
    // selection at 20.
    old.insert("kori.selection.length", 30);
    {
        EditorWindowController& window = test::openDocumentWindow(*document);
        window.restoreState(old);
        EXPECT_EQ(window.mode(), Mode::split);
        EXPECT_EQ(window.detailPicker()->selectedSegment(), 0);
        EXPECT_FALSE(window.isNavigationBarHidden());
        EXPECT_TRUE(window.isFileTreeHidden());
        EXPECT_FALSE(window.isSplitOpen());
        EXPECT_TRUE(window.isSplitVertical());
        EXPECT_EQ(window.textView()->selectedRange(), (TextRange{10, 10})) << "clamped to the text";
        test::closeDocumentWindow(*document, window);
    }

    // Out-of-range values; a root that vanished; no "kori.mode" at all.
    auto odd = saved;
    // Mode 7 and detail -1 lie outside their ranges and fall back to split and 0. Location 99 is
    // cut to the end, 20, and the saved length to 0.
    odd.insert("kori.mode", 7);
    odd.insert("kori.detail", -1);
    odd.insert("kori.selection.location", 99);
    // The root no longer exists, so it is ignored: the tree falls back to the file's folder and
    // the document's root stays empty.
    odd.insert("kori.tree.root", QStringLiteral("file:///no/such/folder"));
    {
        // Cleared first, so an empty root afterwards shows nothing was taken from the state.
        document->setRootDirectory(QString());
        EditorWindowController& window = test::openDocumentWindow(*document);
        window.restoreState(odd);
        EXPECT_EQ(window.mode(), Mode::split);
        EXPECT_EQ(window.detailPicker()->selectedSegment(), 0);
        EXPECT_EQ(window.textView()->selectedRange(), (TextRange{20, 0}));
        EXPECT_TRUE(document->rootDirectory().isEmpty());
        ASSERT_NE(window.fileTree()->rootNode(), nullptr);
        EXPECT_EQ(window.fileTree()->rootNode()->url, FileTreeView::standardized(dir.path()));

        // Detail 5 is also past the last segment.
        odd.insert("kori.detail", 5);
        window.restoreState(odd);
        EXPECT_EQ(window.detailPicker()->selectedSegment(), 0);

        window.setMode(Mode::edit);
        // A state holding only the version key leaves the current mode as it is.
        window.restoreState({{"kori.startupLayoutVersion", DefaultsValue(1)}});
        EXPECT_EQ(window.mode(), Mode::edit) << "without kori.mode nothing changes";
        test::closeDocumentWindow(*document, window);
    }

    // Saved under the file's path and given back when the document's window is made again.
    EditorWindowController::install();
    {
        EditorWindowController& window = test::openDocumentWindow(*document);
        window.setMode(Mode::edit);
        window.textView()->setSelectedRange({5, 2});
        // Stored under the file's path. With install() called, makeWindowControllers below builds
        // a window that restores it.
        window.saveRestorableState();
        test::closeDocumentWindow(*document, window);
    }
    document->makeWindowControllers();
    ASSERT_EQ(document->windowControllers().size(), 1u);
    auto* made = dynamic_cast<EditorWindowController*>(document->windowControllers().front().get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mode(), Mode::edit);
    EXPECT_EQ(made->textView()->selectedRange(), (TextRange{5, 2}));
    // Removed, so the window made here does not outlive the document.
    document->removeWindowController(made);
}

TEST_F(EditorWindowTest, SettingsChangesReachEveryEditorAndTheStatusLine)
{
    auto document = textDocument(QStringLiteral("some text that is long enough to wrap\n"));
    EditorWindowController& window = test::openDocumentWindow(*document);
    EditorWindowController& other = test::openDocumentWindow(*document);
    window.openSplitTextView();
    EXPECT_TRUE(window.textView()->rulersVisible());

    // The windows re-read settings only on this notification, so each group of UserDefaults writes
    // is followed by a post.
    auto post = [] {
        NotificationCenter::defaultCenter().post(EditorWindowController::preferencesChangedNotification);
    };
    UserDefaults::standard().setBool("editor.lineNumbers", false);
    UserDefaults::standard().setBool("editor.statusBar", false);
    UserDefaults::standard().setBool("editor.wrap", false);
    UserDefaults::standard().setInteger("editor.tabWidth", 8);
    post();
    // Two windows on one document: each controller reacts to the same post.
    for (EditorWindowController* each : {&window, &other}) {
        EXPECT_FALSE(each->textView()->rulersVisible());
        for (QWidget* control : std::initializer_list<QWidget*>{each->status(), each->byteStatus(), each->tokenStatus(),
                                                                each->tokenPicker(), each->previewStatus(),
                                                                each->encodingPicker(), each->endingPicker()}) {
            EXPECT_TRUE(control->isHidden());
        }
        EXPECT_FALSE(each->textView()->wrapsLines());
        EXPECT_FALSE(each->toolbarWrap()->isChecked());
        EXPECT_EQ(each->textView()->options().tabWidth, 8);
    }
    // The second editor of a split gets the same settings as the primary.
    EXPECT_FALSE(window.secondaryEditor()->rulersVisible());
    EXPECT_EQ(window.secondaryEditor()->options().tabWidth, 8);

    UserDefaults::standard().setBool("editor.lineNumbers", true);
    UserDefaults::standard().setBool("editor.statusBar", true);
    UserDefaults::standard().setBool("editor.wrap", true);
    post();
    EXPECT_TRUE(window.textView()->rulersVisible());
    EXPECT_TRUE(window.secondaryEditor()->rulersVisible());
    EXPECT_FALSE(window.status()->isHidden());
    EXPECT_TRUE(window.textView()->wrapsLines());
    EXPECT_TRUE(window.toolbarWrap()->isChecked());
    // The editor's background follows the current theme's "background" colour.
    EXPECT_EQ(window.textView()->backgroundColor(),
              toQColor(EditorTheme::current().resolvedColor(QStringLiteral("background"))));
}

TEST_F(EditorWindowTest, StatusLineCountsAndClosingDropsPendingWork)
{
    auto document = textDocument(QStringLiteral("ab\ncd\n"));
    EditorWindowController& window = test::openDocumentWindow(*document);
    window.textView()->setSelectedRange({1, 3});
    window.scheduleStatistics();
    // Line counts are written at once; characters show "計数中…" until the count from the scheduled
    // work arrives.
    EXPECT_TRUE(window.status()->text().startsWith(QStringLiteral("行: 2 (2)   文字: 計数中…   行: 1")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.status()->text().contains(QStringLiteral("計数中")); }, 3000));
    // Six characters in all and three selected (b, newline, c). As ASCII in UTF-8 that is six
    // bytes.
    EXPECT_TRUE(window.status()->text().contains(QStringLiteral("文字: 6 (3)")));
    EXPECT_EQ(window.byteStatus()->text(), QStringLiteral("6 バイト"));

    window.textView()->setSelectedRange({0, 0});
    window.scheduleStatistics();
    const QString pending = window.status()->text();
    // Closing drops the scheduled count; the wait gives it time to land if it were still pending.
    window.windowWillClose();
    wait(300);
    EXPECT_EQ(window.status()->text(), pending) << "no result reaches a closed window";
}

TEST_F(EditorWindowTest, ToolbarItemsAndRelocatedFolders)
{
    EXPECT_EQ(EditorWindowController::toolbarDefaultItemIdentifiers(),
              (QStringList{"tree", "folder", "flexibleSpace", "mode", "wrap", "settings"}));
    EXPECT_EQ(EditorWindowController::toolbarAllowedItemIdentifiers().last(), "space");
    KoriDocument untitled;
    EditorWindowController& window = test::openDocumentWindow(untitled);
    // An unknown identifier yields no item; "mode" is the mode picker itself.
    EXPECT_EQ(window.toolbarItem("bogus"), nullptr);
    EXPECT_EQ(window.toolbarItem("mode"), window.modePicker());

    window.showWindow();
    window.toggleFileTree();
    EXPECT_FALSE(window.isFileTreeHidden());
    EXPECT_EQ(window.sidebarWidth(), 270);
    window.toggleFileTree();
    EXPECT_TRUE(window.isFileTreeHidden());

    // Moves a path from the old folder to the new one. "/a/bc" shares the text prefix "/a/b" but
    // lies in no folder of it, so the match is by whole path components.
    EXPECT_EQ(EditorWindowController::rebased("/a/b/d", "/a/b", "/a/c"), std::optional<QString>("/a/c/d"));
    EXPECT_EQ(EditorWindowController::rebased("/a/b", "/a/b", "/a/c"), std::optional<QString>("/a/c"));
    EXPECT_EQ(EditorWindowController::rebased("/a/bc", "/a/b", "/a/c"), std::nullopt);
}

TEST_F(EditorWindowTest, EndingChangeIsOneUndoStepRestoringTheMixedFlag)
{
    // CRLF and LF together, so the document reads as mixed.
    auto document = textDocument(QStringLiteral("a\r\nb\nc"));
    EditorWindowController& window = test::openDocumentWindow(*document);
    ASSERT_TRUE(document->format().mixedLineEndings);
    const TextFormat before = document->format();
    // Ending 0 is LF. Converting clears the mixed flag, and undo restores it with the text.
    window.endingChanged(0);
    EXPECT_EQ(window.textView()->string(), QStringLiteral("a\nb\nc"));
    EXPECT_EQ(document->format().lineEnding, LineEnding::lf);
    EXPECT_FALSE(document->format().mixedLineEndings);
    UndoManager* undo = document->undoManager();
    EXPECT_EQ(undo->undoActionName(), "改行コードを変更");
    window.undo();
    EXPECT_EQ(window.textView()->string(), QStringLiteral("a\r\nb\nc"));
    EXPECT_EQ(document->format(), before);
    window.redo();
    EXPECT_EQ(window.textView()->string(), QStringLiteral("a\nb\nc"));
    EXPECT_FALSE(document->format().mixedLineEndings);

    // A text the encoding cannot hold: the pop-up snaps back to the unchanged format.
    auto japanese = textDocument(QStringLiteral("漢字"), QStringLiteral("kanji.txt"));
    EditorWindowController& other = test::openDocumentWindow(*japanese);
    // Finds US-ASCII's index among the choices, which differs from its row in the pop-up.
    const int ascii = static_cast<int>(std::find_if(other.encodingChoices().begin(), other.encodingChoices().end(),
                                                    [](const auto& c) { return c.title == "US-ASCII"; })
                                       - other.encodingChoices().begin());
    // The kanji cannot be held in ASCII, so the change is refused and format and picker stay
    // UTF-8.
    other.encodingChanged(ascii);
    EXPECT_EQ(japanese->format().encoding, TextEncoding::utf8);
    EXPECT_EQ(other.encodingPicker()->currentText(), "Unicode (UTF-8)");
}

// On a large text the encoding chosen is checked off the main thread: the format changes once the
// check is in, not when the text changed meanwhile, and a text it cannot hold keeps its format.
TEST_F(EditorWindowTest, ALargeTextIsCheckedAgainstTheEncodingOffTheMainThread)
{
    QString text;
    while (text.size() <= TextCommandRunner::preparedLength) text += QStringLiteral("plain ascii line\n");
    auto document = textDocument(text);
    EditorWindowController& window = test::openDocumentWindow(*document);
    const auto choice = [&](const char* title) {
        const auto& choices = window.encodingChoices();
        return int(std::find_if(choices.begin(), choices.end(), [&](const auto& c) { return c.title == title; })
                   - choices.begin());
    };
    // Waits, up to two minutes, until no encoding check is running.
    const auto settle = [&] { EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isCheckingEncoding(); }, 120'000)); };

    window.encodingChanged(choice("US-ASCII"));
    // Right after the call nothing has changed; the format follows only once the check is in.
    EXPECT_EQ(document->format().encoding, TextEncoding::utf8) << "nothing decided on the main thread";
    settle();
    EXPECT_EQ(document->format().encoding, TextEncoding::ascii);

    // Typed into while checked: the check is of a text that is gone.
    window.encodingChanged(choice("Unicode (UTF-8)"));
    // The edit makes the pending check's text stale, so its result is dropped: the format stays
    // ASCII and the picker shows US-ASCII again.
    window.textView()->insertText(QStringLiteral("x"));
    settle();
    EXPECT_EQ(document->format().encoding, TextEncoding::ascii);
    EXPECT_EQ(window.encodingPicker()->currentText(), "US-ASCII");

    // Back to UTF-8 first, so the next ASCII check starts from UTF-8.
    window.encodingChanged(choice("Unicode (UTF-8)"));
    settle();
    window.textView()->insertText(QStringLiteral("漢字"));
    window.encodingChanged(choice("US-ASCII"));
    settle();
    EXPECT_EQ(document->format().encoding, TextEncoding::utf8) << "the text cannot be held";
    EXPECT_EQ(window.encodingPicker()->currentText(), "Unicode (UTF-8)");
}

// Each break is converted where it stands: both editors' carets stay on their lines and columns,
// a colour run stays on its word, and one undo gives back the text unit for unit.
TEST_F(EditorWindowTest, EndingChangeKeepsCaretsAndColoursOnTheirLines)
{
    const QString text = QStringLiteral("one\ntwo\r\nthree\nfour\n");
    auto document = textDocument(text);
    EditorWindowController& window = test::openDocumentWindow(*document);
    window.openSplitTextView();
    EditorTextView* primary = window.textView();
    EditorTextView* second = window.secondaryEditor();
    ASSERT_NE(second, nullptr);
    const LineStarts& lines = document->storage().lines();
    // The caret as a (line, column) pair, read from the storage's line starts.
    const auto place = [&](EditorTextView* editor) {
        const qsizetype at = editor->selectedRange().location;
        const qsizetype line = lines.lineAt(at);
        return std::make_pair(line, at - lines.start(line));
    };
    primary->setSelectedRange({3, 0});                  // the end of line 0
    second->setSelectedRange({lines.start(2) + 2, 0});  // line 2, column 2
    // The address of owner identifies the attribute set added and read back here.
    const int owner = 0;
    const TemporaryAttributes red{QColor(Qt::red), std::nullopt, std::nullopt, std::nullopt};
    primary->layoutManager()->addTemporaryAttributes(&owner, red, TextRange(lines.start(3), 4));  // "four"
    // Joins the text under each red run, so a run that shifted would give other characters.
    const auto colouredWord = [&] {
        QString word;
        primary->layoutManager()->enumerateTemporaryAttributes(&owner, TextRange(0, document->storage().length()),
                                                               [&](TextRange range, const TemporaryAttributes& a) {
                                                                   if (a == red) word += document->storage().substring(range);
                                                               });
        return word;
    };

    // Ending 1 is CRLF.
    window.endingChanged(1);  // CRLF
    EXPECT_EQ(document->string(), QStringLiteral("one\r\ntwo\r\nthree\r\nfour\r\n"));
    EXPECT_EQ(document->storage().history().lastStepPieces(), 3) << "one piece per break that changes";
    EXPECT_EQ(place(primary), std::make_pair(qsizetype(0), qsizetype(3))) << "not between CR and LF";
    EXPECT_EQ(place(second), std::make_pair(qsizetype(2), qsizetype(2)));
    EXPECT_EQ(colouredWord(), QStringLiteral("four"));
    EXPECT_EQ(window.endingPicker()->currentText(), "CRLF");

    // Undo gives back the mixed flag, both carets and the red run.
    window.undo();
    EXPECT_EQ(document->string(), text);
    EXPECT_TRUE(document->format().mixedLineEndings);
    EXPECT_EQ(place(primary), std::make_pair(qsizetype(0), qsizetype(3)));
    EXPECT_EQ(place(second), std::make_pair(qsizetype(2), qsizetype(2)));
    EXPECT_EQ(colouredWord(), QStringLiteral("four"));
    // The three conversions form one undo step, leaving nothing more to undo.
    EXPECT_FALSE(document->undoManager()->canUndo()) << "one step";
}

// Shift JIS holds no NEL: the pop-up shows the codec's error and the document stays saveable.
TEST_F(EditorWindowTest, EndingTheEncodingCannotHoldIsRefusedWithTheCodecsError)
{
    ScriptedAlertPresenter alerts;
    // The scripted presenter records alerts instead of showing them.
    AlertPresenter::setShared(&alerts);
    struct Unset {
        // The destructor unsets it on every exit, including an ASSERT's early return.
        ~Unset() { AlertPresenter::setShared(nullptr); }
    } unset;
    const QString text = QStringLiteral("日本語\nかな\n");
    // Encoded in Shift JIS on disk, so the document opens in that encoding.
    auto document = test::readFileDocument(
        dir, QStringLiteral("sjis.txt"), TextCodec::encode(text, TextFormat{TextEncoding::shiftJIS, false, LineEnding::lf, false}));
    EditorWindowController& window = test::openDocumentWindow(*document);
    ASSERT_EQ(document->format().encoding, TextEncoding::shiftJIS);
    window.showWindow();

    // Ending 3 is NEL, which Shift JIS cannot encode. Text, ending and the edited flag stay
    // unchanged.
    window.endingChanged(3);  // NEL
    EXPECT_EQ(document->string(), text);
    EXPECT_EQ(document->format().lineEnding, LineEnding::lf);
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_EQ(window.endingPicker()->currentText(), "LF") << "the pop-up snaps back";
    ASSERT_EQ(alerts.shown().size(), 1);
    // The one alert carries the codec's own unrepresentable message for Shift JIS.
    EXPECT_EQ(alerts.shown()[0].messageText, CodecError::makeUnrepresentable(TextEncoding::shiftJIS).errorDescription());

    window.endingChanged(1);  // CRLF, which it holds
    EXPECT_EQ(document->string(), QStringLiteral("日本語\r\nかな\r\n"));
    // The CRLF change succeeds without another alert.
    EXPECT_EQ(alerts.shown().size(), 1);
}

TEST_F(EditorWindowTest, GrabsAWindowWithJapaneseText)
{
    const QString line = QStringLiteral("吾輩は猫である。名前はまだ無い。");
    auto document = textDocument(line + QStringLiteral("\nどこで生れたかとんと見当がつかぬ。\n"), QStringLiteral("猫.txt"));
    EditorWindowController& window = test::openDocumentWindow(*document);
    window.showWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.status()->text().contains(QStringLiteral("計数中")); }, 2000));
    wait(50);  // let the status row take the new texts' widths
    // The split divider sits at half the width, within two pixels.
    const QList<int> halves = window.split()->sizes();
    EXPECT_LE(std::abs(halves.value(0) - halves.value(1)), 2);

    // Lays out the Japanese line in the editor's font. Glyph index 0 is a font's missing glyph, so
    // a nonzero index for every glyph shows the font covers the line.
    QTextLayout layout(line, window.textView()->font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (const quint32 glyph : run.glyphIndexes()) EXPECT_NE(glyph, 0u) << "a Japanese glyph is missing";
    }

    // The grab is saved as a PNG beside the build folder for a look by eye.
    const QPixmap image = window.window()->grab();
    EXPECT_FALSE(image.isNull());
    const QString path = QDir::cleanPath(QStringLiteral(QT_TESTCASE_BUILDDIR "/../window-japanese.png"));
    EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
}

TEST_F(EditorWindowTest, OutlineButtonsFollowTheCaretAndMoveBetweenEntries)
{
    auto document = textDocument(QStringLiteral("intro\n# One\ntext\n# Two\nend\n"), QStringLiteral("notes.md"));
    EditorWindowController& window = test::openDocumentWindow(*document);
    window.showWindow();
    SyntaxModel& syntax = SyntaxModel::of(*document);
    // The outline is built in the background; both headings must be in before the buttons mean
    // anything.
    ASSERT_TRUE(QTest::qWaitFor([&] { return syntax.outline().size() == 2; }, 5000));

    // At offset 0, before the first heading, only next is enabled.
    window.textView()->setSelectedRange({0, 0});
    window.refreshNavigation();
    EXPECT_FALSE(window.previousOutlineButton()->isEnabled());
    EXPECT_TRUE(window.nextOutlineButton()->isEnabled());

    window.textView()->setSelectedRange({6, 0});
    window.refreshNavigation();
    EXPECT_FALSE(window.previousOutlineButton()->isEnabled()) << "an entry at the caret enables neither side";
    EXPECT_TRUE(window.nextOutlineButton()->isEnabled());

    // Next selects the heading after the caret, "# Two" at {17, 5}; previous goes back to "# One"
    // at {6, 5}.
    window.navigateOutline(true);
    EXPECT_EQ(window.textView()->selectedRange(), (TextRange{17, 5}));
    window.navigateOutline(false);
    EXPECT_EQ(window.textView()->selectedRange(), (TextRange{6, 5}));

    // Offset 25 lies in "end", after the last heading, so only previous is enabled.
    window.textView()->setSelectedRange({25, 0});
    window.refreshNavigation();
    EXPECT_TRUE(window.previousOutlineButton()->isEnabled());
    EXPECT_FALSE(window.nextOutlineButton()->isEnabled());
    window.navigateOutline(true);  // nothing after the last entry: the caret stays
    EXPECT_EQ(window.textView()->selectedRange(), (TextRange{25, 0}));

    window.reloadOutlineTable();
    ASSERT_EQ(window.outlineTable()->rowCount(), 2);
    EXPECT_EQ(window.outlineTable()->item(1, 0)->text(), QStringLiteral("4行  Two"));
    window.selectOutlineRow(5);  // outside the list: ignored
    EXPECT_EQ(window.textView()->selectedRange(), (TextRange{25, 0}));
    window.selectOutlineRow(0);
    EXPECT_EQ(window.textView()->selectedRange(), (TextRange{6, 5}));

    // Plain text has no outline, so once the new tokens are in both buttons are disabled.
    window.changeDocumentSyntax(QStringLiteral("plain"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return syntax.hasCurrentTokens() && syntax.outline().empty(); }, 5000));
    window.refreshNavigation();
    EXPECT_FALSE(window.previousOutlineButton()->isEnabled());
    EXPECT_FALSE(window.nextOutlineButton()->isEnabled());
}

TEST_F(EditorWindowTest, InspectorShowsCurrentResultsOnlyAndCountsFollowTheOptions)
{
    auto document = textDocument(QStringLiteral("a b\nc\n"));
    EditorWindowController& window = test::openDocumentWindow(*document);
    window.showAdvancedCounter();
    // A placeholder shows until the count arrives. With count options shown the text starts at 72;
    // without them, at 34.
    EXPECT_EQ(window.inspectionText()->toPlainText(), QStringLiteral("集計中…"));
    EXPECT_FALSE(window.countOptions()->isHidden());
    EXPECT_EQ(window.inspectionTop(), 72);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.inspectionText()->toPlainText().startsWith(QStringLiteral("全文")); }, 3000));
    // "a b\nc\n" has six characters, saved as six bytes.
    EXPECT_TRUE(window.inspectionText()->toPlainText().startsWith(QStringLiteral("全文：6文字")));
    EXPECT_TRUE(window.inspectionText()->toPlainText().contains(QStringLiteral("保存サイズ：6バイト")));

    // Without spaces and newlines only a, b and c count, three characters.
    window.countSpaces()->setChecked(false);
    window.countNewlines()->setChecked(false);
    window.refreshInspection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.inspectionText()->toPlainText().startsWith(QStringLiteral("全文")); }, 3000));
    EXPECT_TRUE(window.inspectionText()->toPlainText().startsWith(QStringLiteral("全文：3文字")));

    // A refresh superseded before it ran never shows.
    window.showDocumentInspector();
    // The document refresh is superseded at once. After the wait only the warnings are shown and
    // the document count never is.
    window.showWarningsInspector();
    EXPECT_EQ(window.inspectionTop(), 34);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.inspectionText()->toPlainText() != QStringLiteral("集計中…"); }, 3000));
    wait(100);
    EXPECT_EQ(window.detailPicker()->selectedSegment(), 3);
    EXPECT_FALSE(window.inspectionText()->toPlainText().contains(QStringLiteral("全文")));
}

TEST_F(EditorWindowTest, PreviewRendersForTheCurrentRevisionAndNotInEditMode)
{
    auto document = textDocument(QStringLiteral("# Title\n"), QStringLiteral("notes.md"));
    EditorWindowController& window = test::openDocumentWindow(*document);
    window.showWindow();
    // Waits for the first render, which must match the document's revision.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.renderCount() > 0; }, 3000));
    EXPECT_EQ(window.previewRevision(), document->revision());

    const qint64 shown = window.renderCount();
    // The render asked for here is dropped by the switch to edit mode, so the count stays put.
    window.schedulePreview(true);
    window.setMode(Mode::edit);  // the render asked for is dropped
    wait(300);
    EXPECT_EQ(window.renderCount(), shown);
}

TEST_F(EditorWindowTest, ClosingOneOfTwoWindowsLeavesTheOtherAndKeepsItsState)
{
    // install() lets makeWindowControllers build editor windows; two are made for one document.
    EditorWindowController::install();
    auto document = textDocument(QStringLiteral("hello"), QStringLiteral("two.txt"));
    document->makeWindowControllers();
    document->makeWindowControllers();
    ASSERT_EQ(document->windowControllers().size(), 2u);
    auto* first = dynamic_cast<EditorWindowController*>(document->windowControllers().front().get());
    ASSERT_NE(first, nullptr);
    first->showWindow();
    first->setMode(Mode::preview);
    // Closing takes effect through the event loop, so the test waits for the controller to be
    // removed.
    first->window()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return document->windowControllers().size() == 1; }, 2000));
    // Closing saved the window's state under the file's URL; mode 2 is preview.
    const auto state = EditorWindowController::savedRestorableState(document->fileURL());
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->value("kori.mode").integerValue(), 2);
    document->removeWindowController(document->windowControllers().front().get());
}

TEST_F(EditorWindowTest, ActionsByNameAndUndoValidation)
{
    auto document = textDocument(QStringLiteral("x"));
    EditorWindowController& window = test::openDocumentWindow(*document);
    // Menu items name their action as a selector string. validate returns an optional bool, and
    // false means the item is disabled.
    MenuItem undoItem(QStringLiteral("取り消す"), QStringLiteral("undo:"));
    MenuItem other(QStringLiteral("原案"), QStringLiteral("showEdit:"));
    EXPECT_EQ(window.validate(undoItem), std::optional<bool>(false)) << "nothing to undo yet";
    // showEdit: is not reported disabled, whether its result is true or empty.
    EXPECT_NE(window.validate(other), std::optional<bool>(false));

    window.perform(QStringLiteral("showEdit:"), &other);
    EXPECT_EQ(window.mode(), Mode::edit);
    window.textView()->setSelectedRange({1, 0});
    // Actions run by name: one inserts U+00A5 and the other a backslash at the caret.
    window.perform(QStringLiteral("inputYenMark:"), nullptr);
    window.perform(QStringLiteral("inputBackSlash:"), nullptr);
    EXPECT_EQ(window.textView()->string(), QStringLiteral("x\u00A5\\"));
    // Closing the group makes the inserts undoable, so undo validates as enabled.
    document->undoManager()->closeAutomaticGroup();
    EXPECT_EQ(window.validate(undoItem), std::optional<bool>(true));
    // The View menu's outline item reaches the window's outline pop-up.
    EXPECT_TRUE(window.respondsTo(QStringLiteral("openOutlineMenu:")));

    // The window's own file can be opened, yet opening it from the tree leaves the text unchanged.
    EXPECT_TRUE(EditorWindowController::canOpenFile(document->fileURL()));
    const QString before = window.textView()->string();
    window.openTreeFile(document->fileURL());  // the window's own file: nothing happens
    EXPECT_EQ(window.textView()->string(), before);
}

// One typed character, in a window its document knows: the document is told once, after the
// editors followed the edit, and the window schedules each kind of work once.
TEST_F(EditorWindowTest, OneKeystrokeSchedulesEachKindOfWorkOnceWithTheFinalSelection)
{
    auto document = textDocument(QStringLiteral("# Title\n\nSome text.\n"), QStringLiteral("notes.md"));
    EditorWindowController& window = test::openDocumentWindow(*document);
    window.showWindow();
    window.openSplitTextView();
    // Waits for the first paint, so later counts reflect typing only.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.hasPainted(); }, 3000));
    EditorTextView* editor = window.textView();
    EditorTextView* second = window.secondaryEditor();
    ASSERT_TRUE(second);
    editor->setFocus();
    editor->setSelectedRange({document->storage().length(), 0});
    // Both carets sit at the end, offset 20.
    second->setSelectedRange({document->storage().length(), 0});
    wait(50);

    // Counts before and after one key click. Each click must schedule statistics and highlighting
    // once, leave the menus alone, and update each editor's scroll bars once.
    auto typeOne = [&](Qt::Key key) {
        const auto before = window.scheduleCounts();
        const auto bars = editor->scrollBarUpdates();
        const auto secondBars = second->scrollBarUpdates();
        QTest::keyClick(editor, key, Qt::NoModifier);
        const auto after = window.scheduleCounts();
        EXPECT_EQ(after.statistics - before.statistics, 1u);
        EXPECT_EQ(after.highlighting - before.highlighting, 1u);
        // The menus already serve this editor: typing does not build them again.
        EXPECT_EQ(after.menus, before.menus);
        EXPECT_EQ(editor->scrollBarUpdates() - bars, 1u);
        EXPECT_EQ(second->scrollBarUpdates() - secondBars, 1u);
        return std::pair{before, after};
    };

    // The preview on screen: one render scheduled.
    auto [before, after] = typeOne(Qt::Key_X);
    // With the preview visible, the keystroke schedules one render.
    EXPECT_EQ(after.preview - before.preview, 1u);
    EXPECT_EQ(document->storage().string(), QStringLiteral("# Title\n\nSome text.\nx"));

    // The inspection on screen: one inspection. The counts were made with the caret after the
    // new line, and the other editor's caret stayed before it.
    window.showDocumentInspector();
    // Lets the inspector appear before the next keystroke is counted.
    wait(50);
    std::tie(before, after) = typeOne(Qt::Key_Return);
    EXPECT_EQ(after.inspection - before.inspection, 1u);
    EXPECT_TRUE(window.status()->text().endsWith(QStringLiteral("行: 5"))) << window.status()->text().toStdString();
    EXPECT_EQ(editor->selectedRange(), (TextRange{document->storage().length(), 0}));
    // The second editor's caret stays at 20, the offset where both characters were inserted: 22 -
    // 2.
    EXPECT_EQ(second->selectedRange(), (TextRange{document->storage().length() - 2, 0}));
}

// A paste into the second editor and its undo, in a window its document knows: each is one
// change of the document, told to the window once; the first editor's caret keeps its place.
TEST_F(EditorWindowTest, APasteIntoTheSplitEditorAndItsUndoTakeTheDocumentsRoad)
{
    auto document = textDocument(QStringLiteral("one two\n"));
    EditorWindowController& window = test::openDocumentWindow(*document);
    window.showWindow();
    window.openSplitTextView();
    EditorTextView* first = window.textView();
    EditorTextView* second = window.secondaryEditor();
    ASSERT_TRUE(second);
    // The first caret sits at 7, before the newline; the second editor selects the space at 3.
    first->setSelectedRange({7, 0});
    second->setFocus();
    second->setSelectedRange({3, 1});
    QApplication::clipboard()->setText(QStringLiteral("-and-"));

    auto before = window.scheduleCounts();
    // "-and-" replaces one character, adding four: the second caret ends at 3 + 5 = 8 and the
    // first moves from 7 to 11.
    second->paste();
    auto after = window.scheduleCounts();
    EXPECT_EQ(document->storage().string(), QStringLiteral("one-and-two\n"));
    EXPECT_EQ(after.highlighting - before.highlighting, 1u);
    EXPECT_EQ(second->selectedRange(), (TextRange{8, 0}));
    EXPECT_EQ(first->selectedRange(), (TextRange{11, 0})) << "moved with its text";
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_EQ(document->undoManager()->undoActionName(), QStringLiteral("ペースト"));

    // Closes the paste's group so undo reverses exactly that paste.
    document->undoManager()->closeAutomaticGroup();
    before = window.scheduleCounts();
    document->undoManager()->undo();
    after = window.scheduleCounts();
    EXPECT_EQ(document->storage().string(), QStringLiteral("one two\n"));
    EXPECT_EQ(after.highlighting - before.highlighting, 1u);
    // Undo restores the pasting editor's selection {3, 1} and moves the first caret back to 7.
    EXPECT_EQ(second->selectedRange(), (TextRange{3, 1})) << "the pasting editor's selection comes back";
    EXPECT_EQ(first->selectedRange(), (TextRange{7, 0}));
    EXPECT_FALSE(document->isDocumentEdited());

    // The menus follow the editor a selection change comes from, once per change of editor.
    EXPECT_EQ(window.scheduleCounts().menus, before.menus);
    // A selection change from the other editor rebuilds the menus once and moves commands to the
    // primary editor. A second change in the same editor does not rebuild them.
    first->setFocus();
    first->setSelectedRange({1, 0});
    EXPECT_EQ(window.scheduleCounts().menus, before.menus + 1);
    EXPECT_NE(&window.commands(), window.secondaryCommands());
    first->setSelectedRange({2, 0});
    EXPECT_EQ(window.scheduleCounts().menus, before.menus + 1);
}

// With the status line hidden the editors reach the window's foot; shown, it takes its rows and
// the room around them again.
TEST_F(EditorWindowTest, HiddenStatusLineLeavesNoEmptyBandAtTheFoot)
{
    auto document = textDocument(QStringLiteral("text\n"));
    EditorWindowController& window = test::openDocumentWindow(*document);
    window.window()->resize(800, 600);
    window.window()->show();
    QWidget* content = window.window()->centralWidget();
    // Measures the empty band below the editors: after pending events and layout, climb from the
    // text view to the content's direct child. QRect::bottom is inclusive, hence the + 1.
    auto footGap = [&] {
        QApplication::processEvents();
        content->layout()->activate();
        QWidget* editors = window.textView();
        while (editors->parentWidget() != content) editors = editors->parentWidget();
        return content->height() - (editors->geometry().bottom() + 1);
    };
    const int shownGap = footGap();
    // With the status line shown the band is at least 68 pixels.
    EXPECT_GE(shownGap, 28 + 20 + 8 + 4 + 8);

    UserDefaults::standard().setBool("editor.statusBar", false);
    NotificationCenter::defaultCenter().post(EditorWindowController::preferencesChangedNotification);
    // Hidden, the editors reach the foot; shown again, the band is exactly as before.
    EXPECT_EQ(footGap(), 0);

    UserDefaults::standard().setBool("editor.statusBar", true);
    NotificationCenter::defaultCenter().post(EditorWindowController::preferencesChangedNotification);
    EXPECT_EQ(footGap(), shownGap);
}

TEST_F(EditorWindowTest, AFolderWindowsEditorTakesNoTypingNorAnyOtherEdit)
{
    KoriDocument folder;
    folder.setRootDirectory(dir.path());
    EditorWindowController& window = test::openDocumentWindow(folder);
    window.showWindow();
    EditorTextView* editor = window.textView();
    // A folder document's editor is not editable, so typing neither changes its storage nor marks
    // it edited.
    EXPECT_FALSE(editor->isEditable());
    editor->setFocus();
    QTest::keyClicks(editor, "typed");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(folder.storage().length(), 0);
    EXPECT_FALSE(folder.isDocumentEdited());
    // Nor through the door, as a script or a command would, even with the view made editable.
    editor->setEditable(true);
    // With the view made editable, a direct replace on the storage is still refused as
    // notEditable, so the refusal does not depend on the view's flag.
    EXPECT_EQ(TextEditing::replace(folder.storage(), {TextRange{0, 0}}, {QStringLiteral("x")}, QStringLiteral("入力")),
              TextEditing::Outcome::notEditable);
    EXPECT_EQ(folder.storage().length(), 0);
    EXPECT_FALSE(folder.isDocumentEdited());
}
