#include "editor/EditorTextView.h"
#include "editor/SpellingUnderlines.h"
#include "platform/foundation/UndoManager.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/TextStorage.h"
#include "platform/ui/MenuModel.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <memory>

using namespace korimado;

namespace {

class SpellingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SpellingUnderlines::isAvailable()) << "scripts/install-deps installs hunspell-en-us";
        storage = std::make_shared<TextStorage>();
        window.resize(600, 300);
        editor = new EditorTextView(storage, &window);
        editor->setUndoManager(&undo);
        editor->setGeometry(0, 0, 600, 300);
        window.show();
    }

    void setSpelling(bool on)
    {
        EditorOptions options = editor->options();
        options.checksSpelling = on;
        editor->apply(options);
    }

    QStringList underlined() const
    {
        QStringList words;
        for (const TextRange r : editor->spelling().misspelledWords()) words << storage->substring(r);
        return words;
    }

    // Until a check made after now has been drawn.
    bool checked()
    {
        const auto before = editor->spelling().checksApplied();
        return test::spinUntil([&] { return editor->spelling().checksApplied() > before; });
    }

    std::shared_ptr<TextStorage> storage;
    UndoManager undo;
    QWidget window;
    EditorTextView* editor = nullptr;
};

}  // namespace

// Off by default; on, the misspelt words shown are underlined (drawn under them), and off again
// takes every underline away at once.
TEST_F(SpellingTest, UnderlinesMisspeltWordsOnlyWhileOn)
{
    storage->setString(QStringLiteral("Hello wrld, this is a tset of spelling.\n"));
    EXPECT_FALSE(editor->options().checksSpelling);
    EXPECT_TRUE(underlined().isEmpty());

    setSpelling(true);
    ASSERT_TRUE(test::spinUntil([&] { return underlined().size() == 2; }));
    EXPECT_EQ(underlined(), (QStringList{QStringLiteral("wrld"), QStringLiteral("tset")}));
    bool wavy = false;
    editor->layoutManager()->enumerateTemporaryAttributes(
        &editor->spelling(), {0, storage->length()},
        [&](TextRange, const TemporaryAttributes& a) { wavy = wavy || a.underline == SpellingUnderlines::underlineColor; });
    EXPECT_TRUE(wavy);

    setSpelling(false);
    EXPECT_TRUE(underlined().isEmpty());
    EXPECT_FALSE(editor->options().checksSpelling);
}

// The word being typed is left alone; a space after it, or the caret leaving it, gets it checked.
// The underlines follow edits before them.
TEST_F(SpellingTest, FollowsTypingAndEdits)
{
    setSpelling(true);
    editor->setSelectedRange({0, 0});
    editor->insertText(QStringLiteral("Good"));
    editor->insertText(QStringLiteral(" mornin"));
    ASSERT_TRUE(checked());
    EXPECT_TRUE(underlined().isEmpty()) << "mornin may become morning";
    editor->insertText(QStringLiteral(" "));
    ASSERT_TRUE(test::spinUntil([&] { return underlined() == QStringList{QStringLiteral("mornin")}; }));

    editor->insertText(QStringLiteral("Very "), {0, 0});
    EXPECT_EQ(underlined(), QStringList{QStringLiteral("mornin")}) << "moved with the edit at once";
    editor->setSelectedRange({storage->length() - 2, 0});  // into the word, without typing
    ASSERT_TRUE(checked());
    EXPECT_EQ(underlined(), QStringList{QStringLiteral("mornin")});
}

// The context menu offers the guesses for the misspelt word under the caret: it opens at once with
// a placeholder, which the guesses, found in the background, replace in the menu on the screen.
// One replaces the word as one undo step.
TEST_F(SpellingTest, ContextMenuReplacesWithAGuess)
{
    storage->setString(QStringLiteral("Send the lettr today.\n"));
    setSpelling(true);
    ASSERT_TRUE(test::spinUntil([&] { return underlined() == QStringList{QStringLiteral("lettr")}; }));
    editor->setSelectedRange({11, 0});
    const auto menu = editor->contextMenu();
    ASSERT_GT(menu->numberOfItems(), 2);
    EXPECT_EQ(menu->itemAt(0)->title(), EditorTextView::SpellingGuessesPending);
    EXPECT_FALSE(menu->itemAt(0)->isEnabled());
    EXPECT_TRUE(menu->itemAt(1)->isSeparatorItem());

    QStringList shown;
    QTimer::singleShot(0, [&] {
        auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!open) return;
        // Without the access key the menu gives each item ("letter(&L)").
        const auto title = [](const QAction* action) { return action->text().section(u'(', 0, 0); };
        const auto titles = [&] {
            QStringList titles;
            for (const QAction* action : open->actions()) titles << title(action);
            return titles;
        };
        test::spinUntil([&] { return titles().contains(QStringLiteral("letter")); });
        shown = titles();
        open->close();
        for (QAction* action : open->actions())
            if (title(action) == u"letter") action->trigger();
    });
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), QPoint());
    QApplication::sendEvent(editor, &key);
    QApplication::processEvents();
    EXPECT_TRUE(shown.contains(QStringLiteral("letter"))) << shown.join(u'|').toStdString();
    EXPECT_FALSE(shown.contains(EditorTextView::SpellingGuessesPending));
    EXPECT_EQ(storage->string(), QStringLiteral("Send the letter today.\n"));
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("スペルを修正"));
    undo.undo();
    EXPECT_EQ(storage->string(), QStringLiteral("Send the lettr today.\n"));

    // Not on a misspelt word, or with spelling off: the plain menu.
    editor->setSelectedRange({2, 0});
    EXPECT_EQ(editor->contextMenu()->itemAt(0)->action(), QStringLiteral("undo:"));
    setSpelling(false);
    editor->setSelectedRange({11, 0});
    EXPECT_EQ(editor->contextMenu()->itemAt(0)->action(), QStringLiteral("undo:"));
}

// Guesses that arrive for a word no longer under the menu are dropped: a newer menu asked since,
// or the text changed. The checking thread answers in order, so once a later answer is in, the
// earlier one has come and gone.
TEST_F(SpellingTest, StaleGuessesAreDropped)
{
    storage->setString(QStringLiteral("Send the lettr today.\n"));
    setSpelling(true);
    ASSERT_TRUE(test::spinUntil([&] { return underlined() == QStringList{QStringLiteral("lettr")}; }));
    editor->setSelectedRange({11, 0});
    const auto pending = [](const std::shared_ptr<MenuModel>& menu) {
        return menu->itemAt(0)->title() == EditorTextView::SpellingGuessesPending;
    };

    const auto older = editor->contextMenu();
    const auto newer = editor->contextMenu();
    ASSERT_TRUE(test::spinUntil([&] { return !pending(newer); }));
    EXPECT_TRUE(pending(older)) << "an older menu's guesses are not filled in";

    const auto edited = editor->contextMenu();
    editor->insertText(QStringLiteral("Please "), {0, 0});
    ASSERT_TRUE(checked());
    EXPECT_TRUE(pending(edited)) << "guesses for the text before an edit are not offered";
    EXPECT_EQ(storage->string(), QStringLiteral("Please Send the lettr today.\n"));
}
