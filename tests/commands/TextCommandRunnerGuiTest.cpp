/*
 * Tests TextCommandRunner, which runs a named text command on a KoriDocument and a set of
 * selections with no editor. Most cases compare it with TextCommands running the same command
 * through an EditorTextView: the text, undo name, selections and the single undo step must all
 * match. The rest check that the first window's editability gates the runner, that commands on a
 * chunked storage never flatten it, how toggling works with block comments only, and how the
 * editor prepares large edits off the main thread and commits or drops them.
 */
#include "commands/TextCommandRunner.h"
#include "commands/TextCommands.h"
#include "document/KoriDocument.h"
#include "editor/EditorTextView.h"
#include "platform/foundation/UndoManager.h"
#include "platform/text/TextStorage.h"
#include "platform/ui/MenuModel.h"
#include "platform/ui/ProgressSheet.h"
#include "support/WindowFixture.h"
#include "syntax/SyntaxLanguage.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace korimado;

namespace {

// One command run: its selector, starting text, selections, and the argument the menu item carries
// as its represented object.
struct Case {
    const char* action;
    QString text;
    std::vector<TextRange> selections;
    QVariant argument = {};
};

// The same command on the same text, from an editor's menu and from a document with no window.
struct BothWays {
    KoriDocument withEditor;
    // The editor shares withEditor's storage, so its edits land in that document.
    EditorTextView editor{withEditor.sharedStorage()};
    TextCommands commands{&editor, withEditor};
    KoriDocument alone;

    // The editor is tied to the document's undo manager and switched to the C syntax, which the
    // runner gets through setLanguage in run.
    BothWays()
    {
        editor.setUndoManager(withEditor.undoManager());
        MenuItem c;
        c.setRepresentedObject(QStringLiteral("c"));
        commands.perform(QStringLiteral("changeSyntax:"), &c);
    }
    void run(const Case& c)
    {
        // Both documents start from the same text with empty undo stacks, so the one-step check
        // below counts only this command.
        for (KoriDocument* document : {&withEditor, &alone}) {
            document->storage().setString(c.text);
            document->undoManager()->removeAllActions();
        }
        editor.setEditingSelections(c.selections, false);
        MenuItem item;
        item.setRepresentedObject(c.argument);
        commands.perform(QString::fromLatin1(c.action), &item);
        // Closing the automatic group finishes the step, so its name can be read and one undo
        // reverts it whole.
        withEditor.undoManager()->closeAutomaticGroup();

        TextCommandRunner runner(alone, c.selections);
        // The runner has no editor to take indentation and language from, so both are set here;
        // the text comparison depends on them matching the editor's.
        runner.setIndentation({4, false});
        runner.setLanguage(SyntaxLanguage::named(QStringLiteral("c")));
        EXPECT_EQ(runner.run(QString::fromLatin1(c.action), c.argument), TextCommandRunner::Outcome::changed);
        alone.undoManager()->closeAutomaticGroup();

        EXPECT_EQ(alone.storage().string(), withEditor.storage().string());
        EXPECT_EQ(alone.undoManager()->undoActionName(), withEditor.undoManager()->undoActionName());
        EXPECT_EQ(alone.undoManager()->undoActionName(), TextCommandRunner::undoName(QString::fromLatin1(c.action)));
        EXPECT_EQ(runner.selections(), editor.normalizedSelectedRanges());
        alone.undoManager()->undo();
        withEditor.undoManager()->undo();
        EXPECT_EQ(alone.storage().string(), c.text);
        EXPECT_EQ(withEditor.storage().string(), c.text);
        // canUndo going false after one undo proves the command made exactly one step.
        EXPECT_FALSE(alone.undoManager()->canUndo()) << "one step";
    }
};

}  // namespace

TEST(TextCommandRunnerTest, CommandsGiveTheSameTextAndUndoFromTheMenuAndWithNoWindow)
{
    BothWays both;
    // Offsets in this text: "delta" is 0 to 5, "  bravo  " 6 to 15, "alpha" 16 to 21 and "bravo"
    // 22 to 27, 28 characters in all.
    const QString lines = QStringLiteral("delta\n  bravo  \nalpha\nbravo\n");
    const Case cases[] = {
        {"shiftRight:", lines, {{0, 9}}},
        {"shiftLeft:", QStringLiteral("\tone\n    two\n"), {{0, 12}}},
        {"convertIndentationToSpaces:", QStringLiteral("\tone\n\t\ttwo\n"), {{0, 0}, {6, 0}}},
        {"toggleComment:", lines, {{2, 0}, {18, 3}}},
        {"blockComment:", lines, {{0, 5}}},
        {"surroundSelection:", lines, {{0, 5}, {18, 5}}, QStringList{QStringLiteral("("), QStringLiteral(")")}},
        {"trimTrailingWhitespace:", lines, {{0, lines.size()}}},
        {"moveLineUp:", lines, {{18, 2}}},
        {"moveLineDown:", lines, {{0, 0}}},
        {"duplicateLine:", lines, {{0, 0}, {18, 1}}},
        {"deleteLine:", lines, {{7, 0}}},
        {"sortLinesAscending:", lines, {{0, lines.size()}}},
        {"reverseLines:", lines, {{0, lines.size()}}},
        {"deleteDuplicateLines:", QStringLiteral("a\nb\na\nb\n"), {{0, 8}}},
        {"joinLines:", lines, {{0, 0}}},
        {"uppercase:", lines, {{0, 0}, {18, 0}}},
        {"capitalize:", QStringLiteral("hello big world"), {{0, 15}}},
        {"fullWidthRoman:", QStringLiteral("ABC 123"), {{0, 7}}},
        {"urlEncode:", QStringLiteral("a b/c"), {{0, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        both.run(c);
    }
}

TEST(TextCommandRunnerTest, WithNoViewTheFirstWindowDecidesWhetherTheDocumentTakesEdits)
{
    test::TempDir dir;
    auto document = test::readFileDocument(dir, QStringLiteral("a.txt"), "b\na\n");
    EditorWindowController& window = test::openDocumentWindow(*document);
    // The window's text view is not editable, so the runner refuses and the text stays as read.
    window.textView()->setEditable(false);
    TextCommandRunner runner(*document, {{0, 4}});
    EXPECT_EQ(runner.run(QStringLiteral("sortLinesAscending:")), TextCommandRunner::Outcome::notEditable);
    EXPECT_EQ(document->storage().string(), QStringLiteral("b\na\n"));
    window.textView()->setEditable(true);
    // The same runner succeeds once the view is editable again, with no new runner needed.
    EXPECT_EQ(runner.run(QStringLiteral("sortLinesAscending:")), TextCommandRunner::Outcome::changed);
    EXPECT_EQ(document->storage().string(), QStringLiteral("a\nb\n"));
    EXPECT_EQ(runner.run(QStringLiteral("noSuchCommand:")), TextCommandRunner::Outcome::unknown);
    // The open window's editor follows the edit it did not make, and undo takes it back.
    EXPECT_TRUE(document->isDocumentEdited());
    document->undoManager()->undo();
    EXPECT_EQ(window.textView()->string(), QStringLiteral("b\na\n"));
}

TEST(TextCommandRunnerTest, ACommandReadsTheLinesItChangesNotTheWholeText)
{
    KoriDocument document;
    QString text;
    // 50,000 lines make the storage split into more than one chunk, which the next line asserts.
    for (int i = 0; i < 50'000; ++i) text += QStringLiteral("line %1\n").arg(i);
    document.storage().setString(text);
    ASSERT_GT(document.storage().chunkCount(), 1);
    const std::uint64_t flattenings = document.storage().flattenings();
    TextCommandRunner runner(document, {{TextRange(text.size() / 2, 20)}});
    for (const char* action : {"duplicateLine:", "uppercase:", "moveLineUp:", "shiftRight:", "joinLines:"})
        EXPECT_EQ(runner.run(QString::fromLatin1(action)), TextCommandRunner::Outcome::changed) << action;
    // The flattening count is unchanged, so no command built the whole text as one string.
    EXPECT_EQ(document.storage().flattenings(), flattenings);
    // Each run is its own step, so the last undo name is the one for joinLines:.
    EXPECT_EQ(document.undoManager()->undoActionName(), QStringLiteral("行を連結"));
}

// With block comments only (HTML), toggling unwraps what it wrapped, spaces around kept; a caret
// has nothing to toggle.
TEST(TextCommandRunnerTest, ToggleCommentWithBlockCommentsOnlyUnwrapsWhatIsWrapped)
{
    const SyntaxLanguage html = SyntaxLanguage::named(QStringLiteral("html"));
    // HTML has a block comment and no non-empty line comment, so toggling has to wrap and unwrap.
    ASSERT_TRUE(html.blockComment);
    ASSERT_FALSE(html.lineComment && !html.lineComment->isEmpty());
    const QString open = html.blockComment->first;
    const QString close = html.blockComment->second;
    KoriDocument document;
    document.storage().setString(QStringLiteral("<p>a</p>\n<p>b</p>\n"));

    TextCommandRunner wrap(document, {{0, 8}});
    wrap.setLanguage(html);
    ASSERT_EQ(wrap.run(QStringLiteral("toggleComment:")), TextCommandRunner::Outcome::changed);
    EXPECT_EQ(document.storage().string(), open + "<p>a</p>" + close + "\n<p>b</p>\n");

    // Starting from the selections the wrap left, the second toggle takes the wrapper away instead
    // of wrapping again.
    TextCommandRunner unwrap(document, wrap.selections());
    unwrap.setLanguage(html);
    ASSERT_EQ(unwrap.run(QStringLiteral("toggleComment:")), TextCommandRunner::Outcome::changed);
    EXPECT_EQ(document.storage().string(), QStringLiteral("<p>a</p>\n<p>b</p>\n")) << "not wrapped twice";
    EXPECT_EQ(unwrap.selections(), (std::vector<TextRange>{{0, 8}}));

    // Wrapped with spaces around, and two selections at once.
    document.storage().setString("  " + open + "x" + close + " \n" + open + "y" + close);
    // second is the offset where the second line's opening marker begins: two spaces, the first
    // wrapped x, then " \n".
    const qsizetype second = 2 + open.size() + 1 + close.size() + 2;
    // The first selection stops before the newline, so the blanks on both sides of its wrapper are
    // inside it but kept in the result.
    TextCommandRunner both(document, {{0, second - 1}, {second, open.size() + 1 + close.size()}});
    both.setLanguage(html);
    ASSERT_EQ(both.run(QStringLiteral("toggleComment:")), TextCommandRunner::Outcome::changed);
    EXPECT_EQ(document.storage().string(), QStringLiteral("  x \ny"));
    // "  x " is 0 to 4 and "y" follows the newline at 5.
    EXPECT_EQ(both.selections(), (std::vector<TextRange>{{0, 4}, {5, 1}}));

    // A caret: nothing inserted, no undo step.
    document.undoManager()->removeAllActions();
    TextCommandRunner caret(document, {{1, 0}});
    caret.setLanguage(html);
    // A caret toggles nothing, so the outcome is unchanged and no undo step appears.
    EXPECT_EQ(caret.run(QStringLiteral("toggleComment:")), TextCommandRunner::Outcome::unchanged);
    EXPECT_EQ(document.storage().string(), QStringLiteral("  x \ny"));
    EXPECT_FALSE(document.undoManager()->canUndo());
}

// On a large text the editor's case, width and sort commands are worked out off the main thread:
// the text is as it was when the command returns, and then becomes what the command gives with no
// window, in one undo step. An edit meanwhile, or キャンセル, drops the result.
TEST(TextCommandRunnerTest, OnALargeTextTheEditIsPreparedOffTheMainThreadAndCommittedOnce)
{
    QString text;
    // The text grows until it passes preparedLength; 7919 spreads the line numbers so sorting
    // moves lines, and the full-width and half-width letters give the width commands work.
    for (int i = 0; text.size() <= TextCommandRunner::preparedLength; ++i)
        text += QStringLiteral("line %1 apple Ｂａｎａｎａ ｶﾀｶﾅ りんご\n").arg((i * 7919) % 100'000);
    BothWays both;
    int beeps = 0;
    both.commands.beep = [&beeps] { ++beeps; };
    UndoManager& undo = *both.withEditor.undoManager();
    // Sets the whole text, clears undo, selects it all and starts the command with no menu item;
    // the unchanged revision and the open preparing sheet show the work is not yet done.
    const auto start = [&](const char* action) {
        both.withEditor.storage().setString(text);
        undo.removeAllActions();
        both.editor.setEditingSelections({TextRange(0, text.size())}, false);
        const std::uint64_t revision = both.withEditor.revision();
        both.commands.perform(QString::fromLatin1(action), nullptr);
        EXPECT_EQ(both.withEditor.revision(), revision) << action << ": nothing done on the main thread yet";
        EXPECT_TRUE(both.commands.preparingSheet()) << action;
    };
    // qWaitFor keeps processing events while it polls, up to 120 seconds, so the prepared result
    // can be committed and the sheet closed.
    const auto settle = [&] { EXPECT_TRUE(QTest::qWaitFor([&] { return !both.commands.preparingSheet(); }, 120'000)); };

    for (const char* action : {"uppercase:", "halfWidth:", "fullWidthRoman:", "sortLinesDescending:"}) {
        SCOPED_TRACE(action);
        start(action);
        settle();
        undo.closeAutomaticGroup();
        // The same command on a no-window document gives the reference result.
        both.alone.storage().setString(text);
        TextCommandRunner runner(both.alone, {TextRange(0, text.size())});
        ASSERT_EQ(runner.run(QString::fromLatin1(action)), TextCommandRunner::Outcome::changed);
        EXPECT_EQ(both.withEditor.storage().string(), both.alone.storage().string());
        EXPECT_EQ(undo.undoActionName(), TextCommandRunner::undoName(QString::fromLatin1(action)));
        undo.undo();
        EXPECT_EQ(both.withEditor.storage().string(), text);
        EXPECT_FALSE(undo.canUndo()) << "one step";
    }
    // No run without interference should beep.
    EXPECT_EQ(beeps, 0);

    // Typed into meanwhile: the typing stays, the command's result goes, with a beep.
    start("uppercase:");
    both.editor.setEditingSelections({TextRange(0, 0)}, false);
    // The edit happens while the command is still being prepared, so its result has to be dropped.
    both.editor.insertText(QStringLiteral("x"));
    settle();
    EXPECT_EQ(both.withEditor.storage().string(), QStringLiteral("x") + text);
    EXPECT_EQ(beeps, 1);

    // キャンセル: nothing follows; the next command is the only step.
    start("uppercase:");
    // Clicking キャンセル closes the sheet at once, without waiting for the preparation.
    both.commands.preparingSheet()->cancelButton()->click();
    EXPECT_FALSE(both.commands.preparingSheet());
    // lowercase: is also prepared off the main thread on this text, so settle waits for it; its
    // step must be the only one on the stack.
    both.commands.perform(QStringLiteral("lowercase:"), nullptr);
    settle();
    undo.closeAutomaticGroup();
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("小文字に変換"));
    undo.undo();
    EXPECT_FALSE(undo.canUndo()) << "the cancelled command made no step";
    EXPECT_EQ(both.withEditor.storage().string(), text);
}
