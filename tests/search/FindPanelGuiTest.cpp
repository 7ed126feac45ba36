/*
 * GUI tests that drive a real file document and its editor window through the search controller's
 * named actions, as menus and panel buttons would, and check the panel fields, the status line,
 * the selection, undo and the document revision. The fixture opens the window with the text under
 * test and turns beeps into a counter. `run` and `settle` wait for the controller's background
 * queue and then for whatever it posted back to the main thread, so assertions see finished work.
 * Further tests cover stale results, a selection scope kept across typing, refused edits,
 * highlight layers, split editors, and large replacements that stay on the queue.
 */
#include "search/ui/FindPanel.h"
#include "search/ui/SearchController.h"

#include "document/KoriDocument.h"
#include "editor/EditorTextView.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/UndoManager.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/TextStorage.h"
#include "search/ui/SearchResultsModel.h"
#include "support/WindowFixture.h"
#include "support/TestSupport.h"
#include "window/EditorWindowController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

using namespace korimado;

namespace {

// A file document with a window it knows, so that edits take the real road (approval, undo,
// revision, the document's notice to its window).
class FindPanelTest : public ::testing::Test {
protected:
    // Must be called before any other helper, since each one reaches the controller through
    // `window`. The document is read from a file in the temporary directory, so edits go through
    // its approval, undo and revision.
    void open(const QString& text)
    {
        document = test::readFileDocument(dir, QStringLiteral("文書.txt"), text.toUtf8());
        window = &test::openDocumentWindow(*document);
        window->window()->show();
        window->window()->resize(900, 600);
        // Each beep only increments `beeps`, so tests can count refusals and errors without a
        // sound.
        search().beep = [this] { ++beeps; };
    }
    void TearDown() override
    {
        // The pointer is cleared before the document is destroyed, so no helper can use the
        // controller once the document behind it is gone.
        window = nullptr;
        document.reset();
    }

    SearchController& search() { return window->search(); }
    EditorTextView& editor() { return *window->textView(); }
    FindPanel& panel() { return *search().panel(); }
    UndoManager& undo() { return *document->undoManager(); }
    QString text() { return editor().string(); }

    void run(const char* action)
    {
        // A null sender stands for a menu or button invocation. Settling afterwards means the next
        // assertion sees the finished operation, not a search still in flight.
        search().perform(QString::fromLatin1(action), nullptr);
        settle();
    }
    // Waits for the operation in flight and whatever it queued on the main thread.
    void settle()
    {
        // Up to 30 s for the controller's queued job to finish.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !search().isRunning(); }, 30000));
        // One more turn of the event loop delivers the completion the job posted to the main
        // thread, which sets the status and selection.
        QTest::qWait(1);
    }
    void find(const QString& pattern)
    {
        panel().findField->setText(pattern);
        // Reports the change as typing would. This starts the delayed live search, not an
        // immediate one.
        search().criteriaChanged(panel().findField);
    }
    void type(TextRange at, const QString& s)
    {
        editor().setSelectedRange(at);
        editor().insertText(s);
        // Closing the automatic group makes each call its own undo step rather than merging it
        // with the previous edit.
        undo().closeAutomaticGroup();
    }

    test::TempDir dir;
    std::unique_ptr<KoriDocument> document;
    EditorWindowController* window = nullptr;
    int beeps = 0;
};

}  // namespace

TEST_F(FindPanelTest, ShowFindPrefillsFromASelectionAndTheLiveSearchShowsTheCount)
{
    // 猫 stands at offsets 0, 4 and 6. The selection {0, 1} is the first one and becomes the search
    // text.
    open(QStringLiteral("猫と犬と猫\n猫"));
    editor().setSelectedRange({0, 1});
    run("showFind:");
    EXPECT_TRUE(panel().isVisible());
    EXPECT_EQ(panel().parentWidget(), window->window()) << "a tool window of the editor's window";
    EXPECT_TRUE(panel().windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(panel().findField->text(), QStringLiteral("猫"));
    // The live count's status ends with its time in milliseconds, so this waits for the count
    // itself, not just for the panel to open.
    EXPECT_TRUE(QTest::qWaitFor([this] { return search().status().endsWith(QStringLiteral("ミリ秒）")); }, 20000));
    EXPECT_TRUE(search().status().startsWith(QStringLiteral("3件（"))) << search().status().toStdString();
    EXPECT_EQ(search().resultsModel()->rowCount(), 3);
    // The third match runs from 6 to 7, and the result row shows it as start–end.
    EXPECT_EQ(search().resultsModel()->index(2, 1).data().toString(), QStringLiteral("6–7"));

    // A field with text keeps it; a selection with a line break is not taken, except by "use selection".
    editor().setSelectedRange({4, 3});
    run("showFind:");
    EXPECT_EQ(panel().findField->text(), QStringLiteral("猫"));
    panel().findField->clear();
    // With the field empty, the same selection is still not taken because it spans a line break.
    run("showFind:");
    EXPECT_TRUE(panel().findField->text().isEmpty());
    run("useSelectionForFind:");
    EXPECT_EQ(panel().findField->text(), QStringLiteral("猫\n猫"));
    editor().setSelectedRange({1, 0});
    panel().replaceField->setText(QStringLiteral("x"));
    run("useSelectionForReplace:");
    EXPECT_TRUE(panel().replaceField->text().isEmpty()) << "an empty selection empties the replace field";

    // Several quick changes make one search, 0.12 s after the last.
    find(QStringLiteral("犬"));
    find(QStringLiteral("猫"));
    EXPECT_FALSE(search().isRunning()) << "nothing starts before the pause";
    EXPECT_TRUE(QTest::qWaitFor([this] { return search().status().startsWith(QStringLiteral("3件（")); }, 20000));
}

TEST_F(FindPanelTest, NextAndPreviousReportPositionsAndWrapping)
{
    // "ab" occurs at 0, 3 and 6. From the caret at 0, findNext selects 0 first. The fourth
    // findNext wraps back to it, and findPrevious from there wraps to 6.
    open(QStringLiteral("ab ab ab"));
    run("showFind:");
    find(QStringLiteral("ab"));
    editor().setSelectedRange({0, 0});
    run("findNext:");
    EXPECT_EQ(editor().selectedRange(), TextRange(0, 2));
    EXPECT_EQ(search().status(), QStringLiteral("1/3件"));
    run("findNext:");
    run("findNext:");
    EXPECT_EQ(search().status(), QStringLiteral("3/3件"));
    run("findNext:");
    EXPECT_EQ(editor().selectedRange(), TextRange(0, 2));
    EXPECT_EQ(search().status(), QStringLiteral("1/3件、折り返し"));
    run("findPrevious:");
    EXPECT_EQ(editor().selectedRange(), TextRange(6, 2));
    EXPECT_EQ(search().status(), QStringLiteral("3/3件、折り返し"));

    panel().wraps->setChecked(false);
    run("findNext:");
    EXPECT_EQ(search().status(), SearchController::noMatchMessage);
    EXPECT_EQ(editor().selectedRange(), TextRange(6, 2)) << "nothing moves without wrapping";

    // Mode 1 is the regular-expression mode, as the status check below shows. It disables the
    // literal-comparison box and enables multiline.
    panel().modePicker->setCurrentIndex(1);
    EXPECT_FALSE(panel().literalComparison->isEnabled());
    EXPECT_TRUE(panel().multiline->isEnabled());
    EXPECT_TRUE(panel().multiline->isChecked()) << "switching modes keeps the states";
    // An unbalanced group is an invalid expression. Its error reaches the status and beeps once.
    find(QStringLiteral("(ab"));
    run("findNext:");
    EXPECT_TRUE(search().status().contains(QStringLiteral("正規表現"))) << search().status().toStdString();
    EXPECT_EQ(beeps, 1);
}

TEST_F(FindPanelTest, ReplaceThenReplaceAllAreNamedStepsThatUndoWhole)
{
    open(QStringLiteral("一と一と一と一"));
    run("showFind:");
    find(QStringLiteral("一"));
    panel().replaceField->setText(QStringLiteral("二二"));
    // 一 stands at 0, 2, 4 and 6. From a caret at 1, replace: only selects the next match (2, 1)
    // and asks to be run again.
    editor().setSelectedRange({1, 0});
    run("replace:");
    EXPECT_EQ(search().status(), QStringLiteral("置換する一致箇所を選択しました。もう一度実行してください。"));
    EXPECT_EQ(editor().selectedRange(), TextRange(2, 1));
    EXPECT_FALSE(undo().canUndo()) << "nothing replaced yet";

    // Replacing at 2 with a two-unit string shifts the later matches to 5 and 7. The next match is
    // then (5, 1), the second of three.
    run("replaceAndFind:");
    settle();
    EXPECT_EQ(text(), QStringLiteral("一と二二と一と一"));
    EXPECT_EQ(undo().undoActionName(), QStringLiteral("置換"));
    EXPECT_EQ(editor().selectedRange(), TextRange(5, 1)) << "then the following match";
    EXPECT_EQ(search().status(), QStringLiteral("2/3件"));

    run("replaceAll:");
    EXPECT_EQ(text(), QStringLiteral("二二と二二と二二と二二"));
    EXPECT_EQ(search().status(), QStringLiteral("3件を置換しました。"));
    EXPECT_EQ(undo().undoActionName(), QStringLiteral("すべて置換"));
    undo().undo();
    EXPECT_EQ(text(), QStringLiteral("一と二二と一と一")) << "one undo takes back the whole replace-all";

    // Replacing every match by itself changes nothing and says so.
    panel().replaceField->setText(QStringLiteral("一"));
    // Every match is replaced by identical text, so the document must not record a revision.
    const std::uint64_t revision = document->revision();
    run("replaceAll:");
    EXPECT_EQ(search().status(), QStringLiteral("3件が一致しました。本文は変わりません。"));
    EXPECT_EQ(document->revision(), revision);
}

// The selection is carried across Replace All: a start inside a replaced match goes to the start
// of its replacement, an end inside one to its end.
TEST_F(FindPanelTest, ReplaceAllCarriesTheSelectionByTheReplacements)
{
    // "abcd" stands at 3 and 11. The selection {4, 9} covers 4 to 13.
    open(QStringLiteral("xx abcd yy abcd"));
    run("showFind:");
    find(QStringLiteral("abcd"));
    panel().replaceField->setText(QStringLiteral("Z"));
    editor().setSelectedRange({4, 9});  // from inside the first match to inside the second
    run("replaceAll:");
    // In the result the Zs stand at 3 and 8. The start 4 moves to the first Z's start, 3, and the
    // end 13 to the second Z's end, 9, which gives (3, 6).
    EXPECT_EQ(text(), QStringLiteral("xx Z yy Z"));
    EXPECT_EQ(editor().selectedRange(), TextRange(3, 6)) << "from the first Z's start to the second Z's end";
}

TEST_F(FindPanelTest, AResultComputedBeforeAnEditIsDropped)
{
    open(QStringLiteral("abc abc"));
    run("showFind:");
    find(QStringLiteral("abc"));
    run("findAll:");
    ASSERT_EQ(search().resultsModel()->rowCount(), 2);

    // Hold the queue so that the edit lands while the search is in flight.
    std::atomic<bool> release{false};
    // The queue runs jobs in turn, so this spinning job holds findNext behind it until the edit
    // has landed.
    search().queue().async([&release] {
        while (!release.load()) QThread::msleep(1);
    });
    search().perform(QStringLiteral("findNext:"), nullptr);
    type({0, 0}, QStringLiteral("x"));
    release = true;
    settle();
    EXPECT_EQ(search().status(), SearchController::staleMessage);
    // The typed "x" leaves the caret at 1. The stale result selects nothing.
    EXPECT_EQ(editor().selectedRange(), TextRange(1, 0)) << "nothing selected from the old text";

    // Rows of the old text lead nowhere.
    panel().table->setCurrentIndex(search().resultsModel()->index(1, 0));
    EXPECT_EQ(editor().selectedRange(), TextRange(1, 0));
}

TEST_F(FindPanelTest, TheSelectionScopeFollowsTypingBeforeInsideAndAfterIt)
{
    // The scope {4, 5} is "[a a]". The three edits below shift it to 6, grow it to length 6, then
    // leave it alone.
    open(QStringLiteral("a a [a a] a"));
    run("showFind:");
    find(QStringLiteral("a"));
    panel().replaceField->setText(QStringLiteral("b"));
    editor().setSelectedRange({4, 5});
    panel().selectionOnly->click();
    ASSERT_EQ(search().selectionScope(), TextRange(4, 5));

    type({0, 0}, QStringLiteral("xx"));   // before: the scope moves with its text
    type({9, 0}, QStringLiteral("a"));    // inside: it grows
    // Offset 14 is the end of the text, past the scope's end at 12.
    type({14, 0}, QStringLiteral("a"));   // after: it stays
    EXPECT_EQ(text(), QStringLiteral("xxa a [a aa] aa"));
    EXPECT_EQ(search().selectionScope(), TextRange(6, 6));
    editor().setSelectedRange({0, 0});
    run("replaceAll:");
    EXPECT_EQ(text(), QStringLiteral("xxa a [b bb] aa")) << "only what the user chose";
    EXPECT_EQ(search().selectionScope(), TextRange(6, 6));

    // An edit across its edge leaves no scope to trust.
    type({5, 2}, QString());
    EXPECT_FALSE(search().selectionScope());
    EXPECT_EQ(search().status(), SearchController::scopeDroppedMessage);
}

namespace {
struct Refuser : TextViewDelegate {
    // Refuses every change, so each replacement must be reported as refused and leave no undo
    // step.
    bool textViewShouldChangeText(TextView&, const QVector<TextRange>&, const QStringList&) override { return false; }
};
}  // namespace

TEST_F(FindPanelTest, ARefusedOrReadOnlyEditIsNeverReportedAsDone)
{
    open(QStringLiteral("one one"));
    run("showFind:");
    find(QStringLiteral("one"));
    panel().replaceField->setText(QStringLiteral("two"));

    editor().setEditable(false);
    run("replaceAll:");
    EXPECT_EQ(search().status(), SearchController::notEditableMessage);
    EXPECT_EQ(text(), QStringLiteral("one one"));
    editor().setEditable(true);

    TextViewDelegate* owner = editor().delegate();
    Refuser refuser;
    editor().setDelegate(&refuser);
    editor().setUndoManager(document->undoManager());
    run("replaceAll:");
    EXPECT_EQ(search().status(), SearchController::refusedMessage);
    editor().setSelectedRange({0, 3});
    run("replace:");
    EXPECT_EQ(search().status(), SearchController::refusedMessage);
    editor().setDelegate(owner);
    EXPECT_EQ(text(), QStringLiteral("one one"));
    EXPECT_FALSE(undo().canUndo()) << "no empty step named after a refused edit";
}

TEST_F(FindPanelTest, HighlightsAreALayerOfTheirOwn)
{
    open(QStringLiteral("xa xa"));
    LayoutManager& layout = *editor().layoutManager();
    // The address of this static serves only as an owner key, kept apart from the search
    // controller's own highlight owner.
    static const char otherOwner = 0;
    TemporaryAttributes colour;
    colour.background = QColor(Qt::blue);
    // Colours all of "xa xa" under the other owner. Clearing the search highlights must leave this
    // colour in place.
    layout.addTemporaryAttributes(&otherOwner, colour, TextRange(0, 5));

    run("showFind:");
    find(QStringLiteral("a"));
    QTest::mouseClick(panel().button(QStringLiteral("highlightAll:")), Qt::LeftButton);
    settle();
    EXPECT_EQ(search().status(), QStringLiteral("2件を強調表示しました。")) << "the button sends its action";
    int runs = 0;
    layout.enumerateTemporaryAttributes(SearchController::highlightOwner(), {0, 5},
                                        [&](TextRange, const TemporaryAttributes& a) {
                                            ++runs;
                                            EXPECT_EQ(a.background, SearchController::highlightColor());
                                        });
    EXPECT_EQ(runs, 2);
    const std::uint64_t revision = document->revision();
    run("clearHighlights:");
    EXPECT_EQ(search().status(), QStringLiteral("検索の強調表示を解除しました。"));
    runs = 0;
    layout.enumerateTemporaryAttributes(SearchController::highlightOwner(), {0, 5}, [&](TextRange, const TemporaryAttributes&) { ++runs; });
    EXPECT_EQ(runs, 0);
    int others = 0;
    layout.enumerateTemporaryAttributes(&otherOwner, {0, 5}, [&](TextRange, const TemporaryAttributes&) { ++others; });
    EXPECT_EQ(others, 1) << "other owners' colours stay";
    EXPECT_EQ(document->revision(), revision);
    EXPECT_FALSE(undo().canUndo());

    // A pattern of empty matches counts them and colours nothing.
    panel().modePicker->setCurrentIndex(1);
    find(QStringLiteral("q*"));
    run("highlightAll:");
    EXPECT_EQ(search().status(), QStringLiteral("6件を強調表示しました。"));
    runs = 0;
    layout.enumerateTemporaryAttributes(SearchController::highlightOwner(), {0, 5}, [&](TextRange, const TemporaryAttributes&) { ++runs; });
    EXPECT_EQ(runs, 0);
}

TEST_F(FindPanelTest, TheSplitEditorHasItsOwnPanelAndReplacesInTheSharedText)
{
    open(QStringLiteral("左 右 左"));
    window->openSplitTextView();
    EditorTextView* second = window->secondaryEditor();
    ASSERT_TRUE(second);
    // With the second editor focused, `window->search()` returns the secondary controller, as the
    // assertion below checks.
    window->makeFirstResponder(second);
    SearchController& split = window->search();
    ASSERT_EQ(&split, window->secondarySearch());
    split.beep = [] {};
    split.perform(QStringLiteral("showFind:"), nullptr);
    split.panel()->findField->setText(QStringLiteral("左"));
    split.panel()->replaceField->setText(QStringLiteral("上"));
    split.perform(QStringLiteral("highlightAll:"), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !split.isRunning(); }, 30000));
    int runs = 0;
    // {0, 5} covers all of "左 右 左", whose two 左 are coloured in the second editor only.
    second->layoutManager()->enumerateTemporaryAttributes(SearchController::highlightOwner(), {0, 5}, [&](TextRange, const TemporaryAttributes&) { ++runs; });
    EXPECT_EQ(runs, 2);
    runs = 0;
    editor().layoutManager()->enumerateTemporaryAttributes(SearchController::highlightOwner(), {0, 5}, [&](TextRange, const TemporaryAttributes&) { ++runs; });
    EXPECT_EQ(runs, 0) << "the primary editor is not coloured";

    split.perform(QStringLiteral("replaceAll:"), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !split.isRunning(); }, 30000));
    EXPECT_EQ(split.status(), QStringLiteral("2件を置換しました。"));
    EXPECT_EQ(editor().string(), QStringLiteral("上 右 上"));
    EXPECT_EQ(undo().undoActionName(), QStringLiteral("すべて置換"));
    undo().undo();
    // Both editors share one text, so undoing the replacement made in the second editor restores
    // the text in both.
    EXPECT_EQ(second->string(), QStringLiteral("左 右 左"));
}

TEST_F(FindPanelTest, ReplaceAllWithTheSplitOpenKeepsTheOtherCaretAndTheColoursBetweenMatches)
{
    open(QStringLiteral("aaa bbb ccc ddd eee aaa"));
    window->openSplitTextView();
    EditorTextView* second = window->secondaryEditor();
    ASSERT_TRUE(second);
    // The words start at 0, 4, 8, 12, 16 and 20. Offset 11 is the end of "ccc".
    second->setSelectedRange({11, 0});
    static const char tag = 0;
    TemporaryAttributes red;
    red.foreground = Qt::red;
    TemporaryAttributes blue;
    blue.foreground = Qt::blue;
    // Red covers "bbb" (4–7) and blue "ddd" (12–15).
    second->layoutManager()->addTemporaryAttributes(&tag, {{TextRange(4, 3), red}, {TextRange(12, 3), blue}});
    window->makeFirstResponder(&editor());

    run("showFind:");
    find(QStringLiteral("aaa"));
    panel().replaceField->setText(QStringLiteral("X"));
    run("replaceAll:");
    ASSERT_EQ(text(), QStringLiteral("X bbb ccc ddd eee X"));
    // The first "aaa" shrinks to "X", so positions after it move back by 2: the caret goes from 11
    // to 9 and the runs go to 2 and 10.
    EXPECT_EQ(second->selectedRange(), TextRange(9, 0)) << "the caret stays before “ccc”";
    std::vector<std::pair<TextRange, QColor>> runs;
    second->layoutManager()->enumerateTemporaryAttributes(
        &tag, TextRange(0, second->textLength()),
        [&](TextRange range, const TemporaryAttributes& attributes) { runs.push_back({range, *attributes.foreground}); });
    EXPECT_EQ(runs, (std::vector<std::pair<TextRange, QColor>>{{TextRange(2, 3), Qt::red}, {TextRange(10, 3), Qt::blue}}))
        << "the colour runs between the matches keep their text";

    undo().undo();
    EXPECT_EQ(text(), QStringLiteral("aaa bbb ccc ddd eee aaa"));
    EXPECT_EQ(second->selectedRange(), TextRange(11, 0));
    second->insertText(QStringLiteral("!"));
    // After the undo the second caret is back at 11, so the typed "!" follows "ccc".
    EXPECT_EQ(text(), QStringLiteral("aaa bbb ccc! ddd eee aaa")) << "typing in the other editor goes where its caret is";
}

TEST(FindPanelMemory, AReplaceAllOfAHundredThousandMatchesKeepsItsPiecesNotTheText)
{
    // 64 MiB of UTF-16 with 100,000 matches.
    constexpr qsizetype units = 32 * 1024 * 1024;
    constexpr qsizetype matches = 100'000;
    QString text(units, QLatin1Char('.'));
    // 33,554,432 / 100,000 is 335 units per block. Each block starts with "needle" and ends with a
    // line break.
    const qsizetype spacing = units / matches;
    for (qsizetype i = 0; i < matches; ++i) {
        text.replace(i * spacing, 6, QStringLiteral("needle"));
        text[i * spacing + spacing - 1] = QLatin1Char('\n');
    }
    KoriDocument document;
    document.storage().setString(text);
    EditorTextView editor(document.sharedStorage());
    editor.setUndoManager(document.undoManager());
    // No window: the controller works with the editor and document directly.
    SearchController search(&editor, &document, {});
    search.perform(QStringLiteral("showFind:"), nullptr);
    search.panel()->findField->setText(QStringLiteral("needle"));
    search.panel()->replaceField->setText(QStringLiteral("pin"));
    search.perform(QStringLiteral("replaceAll:"), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return search.status().endsWith(QStringLiteral("件を置換しました。")); }, 60000))
        << search.status().toStdString();
    EXPECT_EQ(search.status(), QStringLiteral("100000件を置換しました。"));
    // Each "needle" (6 units) becomes "pin" (3), so the text shrinks by 3 units per match.
    EXPECT_EQ(document.storage().length(), units - 3 * matches);
    EXPECT_EQ(document.storage().history().lastStepPieces(), matches);
    // 9 units per match are the 6 removed plus the 3 inserted. The step holds only these, not a
    // copy of the 64 MiB text.
    EXPECT_EQ(document.storage().history().lastStepUnits(), matches * 9) << "the step holds the edits, not the text";
    document.undoManager()->undo();
    EXPECT_TRUE(document.storage().string() == text);
}

TEST_F(FindPanelTest, NoSearchOrReplacementFlattensTheTextOnTheMainThread)
{
    QString body;
    for (int i = 0; i < 20'000; ++i) body += QStringLiteral("行%1 猫\n").arg(i);
    open(body);
    // An edit: the text as read is no longer current, so a whole-text reader would flatten now.
    type({0, 0}, QStringLiteral("x"));
    const TextStorage& storage = document->storage();
    // The count of flattenings before the searches. It must be unchanged after them, so every
    // operation read the text off the main thread.
    const std::uint64_t flattenings = storage.flattenings();

    run("showFind:");
    find(QStringLiteral("猫"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return search().status().endsWith(QStringLiteral("ミリ秒）")); }, 20000));
    EXPECT_TRUE(search().status().startsWith(QStringLiteral("20000件（"))) << search().status().toStdString();
    run("findNext:");
    EXPECT_EQ(search().status(), QStringLiteral("1/20000件"));
    run("replace:");
    // The replace field is still empty here, so replace: deletes the first 猫. replaceAll then
    // replaces the other 19,999.
    EXPECT_EQ(search().status(), QStringLiteral("1件を置換しました。"));
    panel().replaceField->setText(QStringLiteral("犬"));
    run("replaceAll:");
    EXPECT_EQ(search().status(), QStringLiteral("19999件を置換しました。"));
    EXPECT_EQ(storage.flattenings(), flattenings) << "each operation flattens on the panel's queue";
    // The first line lost its 猫 to the empty replacement, which leaves "x行0 " followed by the line
    // break and the next line's 行.
    EXPECT_EQ(storage.substring({0, 6}), QStringLiteral("x行0 \n行"));
}
