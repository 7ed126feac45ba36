/*
 * Tests the command palette, which the delegate opens through the "showQuickActions:" action. The
 * palette lists menu items as paths of titles joined by QuickActions::separator, narrows them by
 * plain case-insensitive substring as the field's text changes, and runs the selected item in the
 * document window that was key before. Keys typed in the field move the list's selection or close
 * the palette. Each opening starts with an empty field and the first row selected. The redo entry
 * is named for the step that redo would run now.
 */
#include "support/AppFixture.h"

#include "app/QuickActions.h"
#include "commands/TextCommands.h"
#include "editor/EditorTextView.h"
#include "platform/foundation/UndoManager.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using namespace korimado;
using korimado::test::AppFixture;

namespace {

class QuickActionsTest : public AppFixture {
protected:
    QuickActions& palette()
    {
        // Going through the same action selector as the menu returns the delegate's single
        // palette, reopened and reset on every call.
        delegate->perform(QStringLiteral("showQuickActions:"), nullptr);
        return *delegate->quickActions();
    }
    // Setting the text directly is enough to refilter; no key events are needed.
    static void type(QuickActions& quick, const QString& query) { quick.field()->setText(query); }
    // For example, {u"ファイル", u"新規"} gives "ファイル", then the separator, then "新規", which is the form
    // filteredTitles() lists.
    static QString path(std::initializer_list<const char16_t*> titles)
    {
        QStringList parts;
        for (const char16_t* t : titles) parts << QString::fromUtf16(t);
        return parts.join(QuickActions::separator);
    }
};

}  // namespace

TEST_F(QuickActionsTest, WithoutAWindowOnlyFixedEnabledItems)
{
    launch();
    QuickActions& quick = palette();
    // With no document window, text commands are absent and window-only commands such as 検索… are
    // filtered out as disabled.
    const QStringList titles = quick.filteredTitles();
    EXPECT_TRUE(titles.contains(path({u"ファイル", u"新規"})));
    EXPECT_FALSE(titles.contains(path({u"検索", u"検索…"}))) << "disabled without a window";
    for (const QString& title : titles) EXPECT_FALSE(title.startsWith(QStringLiteral("テキスト"))) << title.toStdString();
    quick.window()->hide();
}

TEST_F(QuickActionsTest, FiltersByPlainSubstringAndRunsInTheDocumentWindow)
{
    launch();
    EditorWindowController* window = openWindow();
    ASSERT_NE(window, nullptr);
    EditorTextView* editor = window->textView();
    // Inserts "b\na\n" as an undoable edit, and selects all four characters so the sort acts on
    // both lines.
    editor->replace({{0, 0}}, {QStringLiteral("b\na\n")}, QStringLiteral("入力"), true);
    editor->setSelectedRange({0, 4});

    QuickActions& quick = palette();
    EXPECT_TRUE(quick.filteredTitles().contains(path({u"テキスト", u"行", u"昇順で並べ替え"})));
    type(quick, QStringLiteral("保存"));
    const QStringList saves = quick.filteredTitles();
    EXPECT_TRUE(saves.contains(path({u"ファイル", u"保存"})));
    EXPECT_TRUE(saves.contains(path({u"ファイル", u"別名で保存…"})));
    type(quick, QStringLiteral("korimado"));
    // The lowercase query still finds the item whose title begins with "Korimado".
    ASSERT_FALSE(quick.filteredTitles().isEmpty()) << "case-insensitive";
    EXPECT_TRUE(quick.filteredTitles().first().startsWith(QStringLiteral("Korimado")));
    // A hiragana reading does not match the kanji title 保存.
    type(quick, QStringLiteral("ほぞん"));
    EXPECT_TRUE(quick.filteredTitles().isEmpty()) << "no reading conversion";
    // With nothing listed, running the selection does nothing and the text stays as it was.
    quick.runSelection();  // nothing to run
    EXPECT_EQ(editor->string(), QStringLiteral("b\na\n"));

    type(quick, QStringLiteral("昇順"));
    ASSERT_EQ(quick.filteredTitles().size(), 1);
    EXPECT_EQ(quick.table()->currentRow(), 0);
    // 実行 by its access key, the focus in the field, which takes no letter from it.
    auto* run = quick.window()->findChild<QPushButton*>();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->text(), QStringLiteral("実行(&E)"));
    // Alt+E fires the button through its &E access key; the field must not take the "e" as typed
    // text.
    QTest::keyClick(quick.field(), Qt::Key_E, Qt::AltModifier);
    EXPECT_FALSE(quick.window()->isVisible());
    EXPECT_EQ(editor->string(), QStringLiteral("a\nb\n"));
    // The undo name shows that the sort ran once, in the document window, as one undoable step.
    EXPECT_EQ(window->document()->undoManager()->undoActionName(), QStringLiteral("行を並べ替え"));
    EXPECT_EQ(WindowTracker::shared().keyWindow(), window->window());

    QuickActions& again = palette();
    EXPECT_TRUE(again.field()->text().isEmpty()) << "each opening starts over";
    EXPECT_EQ(again.table()->currentRow(), 0);
    again.window()->hide();
}

TEST_F(QuickActionsTest, ArrowKeysInTheFieldMoveTheSelectionAndEscapeCloses)
{
    launch();
    EditorWindowController* window = openWindow();
    ASSERT_NE(window, nullptr);
    QuickActions& quick = palette();
    // More than three rows are needed so that the moves below are not stopped at either end.
    ASSERT_GT(quick.filteredTitles().size(), 3);
    QLineEdit* field = quick.field();
    EXPECT_EQ(quick.table()->currentRow(), 0);
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(quick.table()->currentRow(), 2);
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(quick.table()->currentRow(), 1);
    QTest::keyClick(field, Qt::Key_Up);
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(quick.table()->currentRow(), 0) << "stops at the first row";
    QTest::keyClick(field, Qt::Key_PageDown);
    // PageDown moves by more than one row.
    EXPECT_GT(quick.table()->currentRow(), 1);
    type(quick, QStringLiteral("昇順"));
    ASSERT_EQ(quick.filteredTitles().size(), 1);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(quick.table()->currentRow(), 0) << "stops at the last row";
    EXPECT_TRUE(field->hasFocus() || !quick.window()->isActiveWindow()) << "the field keeps the focus";

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(quick.window()->isVisible());
    EXPECT_EQ(window->document()->undoManager()->undoActionName(), QString()) << "Escape runs nothing";

    QuickActions& again = palette();
    QTest::keyClick(again.table(), Qt::Key_Escape);
    EXPECT_FALSE(again.window()->isVisible()) << "Escape closes it from the list too";
}

// The redo entry is listed under the step it would redo now, not the one it was named for when
// the menu was last looked at; choosing it redoes that step.
TEST_F(QuickActionsTest, RedoIsNamedForTheStepItRedoesNow)
{
    launch();
    EditorWindowController* window = openWindow();
    ASSERT_NE(window, nullptr);
    EditorTextView* editor = window->textView();
    UndoManager& undo = *window->document()->undoManager();
    const QString text = QStringLiteral("b\na\nb\n");
    editor->replace({{0, 0}}, {text}, QStringLiteral("入力"), true);
    // Selects the whole text, runs the first match for the query, then closes the automatic undo
    // group so that every run is its own undo step and can be undone alone.
    const auto run = [&](const QString& query, const QString& expectedPath) {
        editor->setSelectedRange({0, editor->string().size()});
        QuickActions& quick = palette();
        type(quick, query);
        ASSERT_FALSE(quick.filteredTitles().isEmpty()) << query.toStdString();
        EXPECT_EQ(quick.filteredTitles().first(), expectedPath);
        quick.runSelection();
        undo.closeAutomaticGroup();
    };
    const QString sortPath = path({u"テキスト", u"行", u"昇順で並べ替え"});
    const QString dedupePath = path({u"テキスト", u"行", u"重複行を削除"});
    // The sort, the dedupe and the sort again are each undone, so the step on top of the redo
    // stack is the last sort. section(-1) uses a path's last title as the query.
    for (const QString& step : {sortPath, dedupePath, sortPath}) {
        run(step.section(QuickActions::separator, -1), step);
        undo.undo();
        ASSERT_EQ(editor->string(), text);
    }
    ASSERT_EQ(undo.redoActionName(), QStringLiteral("行を並べ替え"));

    QuickActions& quick = palette();
    type(quick, QStringLiteral("重複行を削除"));
    // Searching for the dedupe finds no redo entry, even though an earlier dedupe was once on top
    // of the redo stack.
    for (const QString& title : quick.filteredTitles())
        EXPECT_FALSE(title.contains(QStringLiteral("やり直す"))) << title.toStdString();
    type(quick, QStringLiteral("やり直す"));
    ASSERT_EQ(quick.filteredTitles().size(), 1);
    EXPECT_EQ(quick.filteredTitles().first(), path({u"編集", u"やり直す（行を並べ替え）"}));
    quick.runSelection();
    // Redoing the sort turns "b\na\nb\n" into "a\nb\nb\n"; a redo of the dedupe would have dropped
    // the second "b".
    EXPECT_EQ(editor->string(), QStringLiteral("a\nb\nb\n")) << "redo re-sorts, as its name says";
}
