// Several carets in a document window: what typing, the view's own commands, undo, the other
// editor of a split and replace-all do with them, and how they are drawn.
#include "document/KoriDocument.h"
#include "editor/EditorTextView.h"
#include "platform/foundation/UndoManager.h"
#include "platform/text/LayoutManager.h"
#include "search/ui/FindPanel.h"
#include "search/ui/SearchController.h"
#include "support/WindowFixture.h"
#include "window/EditorWindowController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QScrollBar>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

using namespace korimado;

namespace {

using Ranges = std::vector<TextRange>;

// Fixture shared by the tests: it owns the temporary directory and the document, while `window`
// only points at the controller that `open` shows. Every test calls `open` first, because `undo()`
// dereferences the document that `open` creates.
class SeveralCaretsTest : public ::testing::Test {
protected:
    // Writes `text` as a file in the temporary directory, opens it in a 900×600 window and returns
    // that window's text view. The red caret and white background give `caretDrawnAt` colours it
    // can tell apart.
    EditorTextView& open(const QString& text)
    {
        document = test::readFileDocument(dir, QStringLiteral("文書.txt"), text.toUtf8());
        window = &test::openDocumentWindow(*document);
        window->window()->resize(900, 600);
        window->window()->show();
        EditorTextView& view = *window->textView();
        view.setInsertionPointColor(QColor(255, 0, 0));
        view.setBackgroundColor(Qt::white);
        return view;
    }
    void TearDown() override
    {
        // The controller is not owned here, so its pointer is only cleared, and that happens
        // before the document is released.
        window = nullptr;
        document.reset();
    }

    // Valid only after `open`; before that `document` is null.
    UndoManager& undo() { return *document->undoManager(); }

    static std::string text(const EditorTextView& view) { return view.string().toStdString(); }
    // Turns a character position into a viewport point half a pixel right of that caret's left
    // edge, at its vertical centre, so a click there puts the caret before that character.
    static QPoint at(EditorTextView& view, qsizetype position)
    {
        const QRectF caret = view.insertionPointRect(position);
        return view.viewToViewport(QPointF(caret.left() + 0.5, caret.center().y())).toPoint();
    }
    // A click, then a Ctrl-click for each further caret.
    static void clickCarets(EditorTextView& view, const Ranges& carets)
    {
        // The first plain click replaces any selection; each later click holds Ctrl to add a
        // caret, and every click waits 600 ms before it is sent.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at(view, carets.front().location), 600);
        for (size_t i = 1; i < carets.size(); ++i)
            QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, at(view, carets[i].location), 600);
    }
    void key(EditorTextView& view, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&view, k, modifiers);
        // Closing the automatic group after each key makes the key its own undo step, so
        // `undoActionName` and `undo()` see that key alone and not a merge with the next one.
        undo().closeAutomaticGroup();
    }
    void type(EditorTextView& view, const QString& text)
    {
        QTest::keyClicks(&view, text);
        undo().closeAutomaticGroup();
    }

    // Whether a red caret bar stands at position (within a pixel or two).
    static bool caretDrawnAt(EditorTextView& view, qsizetype position)
    {
        const QImage image = view.viewport()->grab().toImage();
        LayoutManager* layout = view.layoutManager();
        const qsizetype length = view.textLength();
        // At the very end of a text that ends in a newline, the caret sits on the extra empty line
        // fragment, whose rectangle comes from `extraLineFragmentRect` rather than `caretRect`.
        QRectF rect = position < length || !layout->hasExtraLineFragment() ? layout->caretRect(position)
                                                                           : layout->extraLineFragmentRect();
        rect.translate(view.textContainerOrigin());
        const QPointF p = view.viewToViewport(QPointF(rect.left(), rect.center().y()));
        // Samples four pixels from one left of the caret's left edge to two right of it, at mid
        // height, to absorb rounding; a pixel counts only if it is strongly red, which matches the
        // colour set in `open`.
        for (int dx = -1; dx <= 2; ++dx) {
            const QColor c = image.pixelColor(static_cast<int>(p.x()) + dx, static_cast<int>(p.y()));
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80) return true;
        }
        return false;
    }

    test::TempDir dir;
    std::unique_ptr<KoriDocument> document;
    EditorWindowController* window = nullptr;
};

TEST_F(SeveralCaretsTest, TypingBackspaceUndoAndRedoActAtEveryCaret)
{
    EditorTextView& view = open(QStringLiteral("alpha\nbeta\ngamma\n"));
    // In "alpha\nbeta\ngamma\n" these carets are after "al", after "be" (6+2) and after "ga"
    // (11+2).
    clickCarets(view, {{2, 0}, {8, 0}, {13, 0}});
    ASSERT_EQ(view.normalizedSelectedRanges(), (Ranges{{2, 0}, {8, 0}, {13, 0}}));
    EXPECT_EQ(view.selectedRange(), TextRange(2, 0));

    // Each caret moves by the number of insertions at or before it: 2→3, 8→8+2=10, 13→13+3=16.
    type(view, QStringLiteral("X"));
    EXPECT_EQ(text(view), "alXpha\nbeXta\ngaXmma\n");
    EXPECT_EQ(view.normalizedSelectedRanges(), (Ranges{{3, 0}, {10, 0}, {16, 0}}));
    EXPECT_EQ(undo().undoActionName(), "入力");

    key(view, Qt::Key_Backspace);
    EXPECT_EQ(text(view), "alpha\nbeta\ngamma\n");
    EXPECT_EQ(view.normalizedSelectedRanges(), (Ranges{{2, 0}, {8, 0}, {13, 0}}));
    EXPECT_EQ(undo().undoActionName(), "削除");

    undo().undo();
    EXPECT_EQ(text(view), "alXpha\nbeXta\ngaXmma\n");
    EXPECT_EQ(view.normalizedSelectedRanges(), (Ranges{{3, 0}, {10, 0}, {16, 0}})) << "every caret comes back";
    undo().undo();
    EXPECT_EQ(text(view), "alpha\nbeta\ngamma\n");
    EXPECT_EQ(view.normalizedSelectedRanges(), (Ranges{{2, 0}, {8, 0}, {13, 0}}));
    // Undoing both steps returns the document to its unedited state.
    EXPECT_FALSE(document->isDocumentEdited());
    undo().redo();
    EXPECT_EQ(text(view), "alXpha\nbeXta\ngaXmma\n");
    EXPECT_EQ(view.normalizedSelectedRanges(), (Ranges{{3, 0}, {10, 0}, {16, 0}}));

    // A range among the carets is replaced too.
    view.setEditingSelections({{0, 2}, {10, 0}}, false);
    // "al" (0..2) becomes "-", which shortens the text by one; the caret at 10 then gets "-"
    // inserted, giving 10−1+1=10 and a first caret at 1.
    type(view, QStringLiteral("-"));
    EXPECT_EQ(text(view), "-Xpha\nbeX-ta\ngaXmma\n");
    EXPECT_EQ(view.normalizedSelectedRanges(), (Ranges{{1, 0}, {10, 0}}));
}

TEST_F(SeveralCaretsTest, TheViewsOwnCommandsActOnTheFirstCaretOnly)
{
    EditorTextView& view = open(QStringLiteral("one two three"));
    clickCarets(view, {{1, 0}, {5, 0}, {9, 0}});
    // The first caret moves from 1 to 2, and the carets at 5 and 9 are dropped.
    key(view, Qt::Key_Right);
    EXPECT_EQ(view.normalizedSelectedRanges(), (Ranges{{2, 0}}));
    EXPECT_FALSE(caretDrawnAt(view, 5)) << "the other carets are gone, also from the screen";

    view.setEditingSelections({{3, 0}, {7, 0}}, false);
    // Shift+End extends from the first caret 3 to the end of the line at 13, giving {3, 10}; the
    // caret at 7 is dropped.
    key(view, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(view.normalizedSelectedRanges(), (Ranges{{3, 10}}));

    // A step that leaves the first caret where it is keeps the others.
    view.setEditingSelections({{0, 0}, {7, 0}}, false);
    // Left at position 0 cannot move the first caret, so both carets survive.
    key(view, Qt::Key_Left);
    EXPECT_EQ(view.normalizedSelectedRanges(), (Ranges{{0, 0}, {7, 0}}));

    // Paste goes in at the first caret; undo brings every caret back.
    undo().removeAllActions();
    QGuiApplication::clipboard()->setText(QStringLiteral("[]"));
    view.setEditingSelections({{3, 0}, {7, 0}}, false);
    // "[]" goes in at 3, leaving the caret at 5; the caret at 7 is dropped.
    view.paste();
    undo().closeAutomaticGroup();
    EXPECT_EQ(text(view), "one[] two three");
    EXPECT_EQ(view.normalizedSelectedRanges(), (Ranges{{5, 0}}));
    EXPECT_EQ(undo().undoActionName(), "ペースト");
    undo().undo();
    EXPECT_EQ(text(view), "one two three");
    EXPECT_EQ(view.normalizedSelectedRanges(), (Ranges{{3, 0}, {7, 0}}));
    undo().redo();
    EXPECT_EQ(text(view), "one[] two three");
    EXPECT_EQ(view.normalizedSelectedRanges(), (Ranges{{5, 0}}));

    // Several ranges without a caret are the view's own: paste replaces each.
    view.setEditingSelections({{0, 3}, {10, 3}}, false);
    // In "one[] two three", "one" (0..3) and "thr" (10..13) are each replaced by "[]".
    view.paste();
    undo().closeAutomaticGroup();
    EXPECT_EQ(text(view), "[][] two []ee");
}

TEST_F(SeveralCaretsTest, DroppedCaretsStayDroppedAndRangesAmongCaretsAreHighlighted)
{
    EditorTextView& view = open(QStringLiteral("one two three"));
    view.setEditingSelections({{1, 0}, {5, 0}}, false);
    key(view, Qt::Key_Right);
    // Right then Left brings the first caret back to 1, but the caret dropped at 5 is not
    // restored.
    key(view, Qt::Key_Left);
    EXPECT_EQ(view.normalizedSelectedRanges(), (Ranges{{1, 0}})) << "back at the first caret, the others stay gone";
    EXPECT_FALSE(caretDrawnAt(view, 5));

    // Blue pixels over the glyph of "h" (10), in "three".
    auto selectedShown = [&] {
        const QImage image = view.viewport()->grab().toImage();
        // `boundingRect` is in text-container coordinates; adding `textContainerOrigin` gives view
        // coordinates, and `viewToViewport` maps them onto the grabbed image.
        const QRectF glyph =
            view.layoutManager()->boundingRect(TextRange(10, 1)).translated(view.textContainerOrigin());
        const QRect box = QRectF(view.viewToViewport(glyph.topLeft()), glyph.size()).toAlignedRect();
        int blue = 0;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.blue() > 200 && c.red() < 80 && c.green() < 80) ++blue;
            }
        }
        return blue > 0;
    };
    // A pure blue selection colour is what the pixel test looks for.
    view.setSelectedTextBackgroundColor(QColor(0, 0, 255));
    EXPECT_FALSE(selectedShown());
    // {8, 5} covers "three" (8..13), which includes position 10; the caret at 0 comes before it.
    view.setEditingSelections({{0, 0}, {8, 5}}, false);
    EXPECT_TRUE(selectedShown()) << "a range after a caret is shown selected";
}

TEST_F(SeveralCaretsTest, ColumnCaretsTypeAndAreDrawn)
{
    EditorTextView& view = open(QStringLiteral("0123456789\nab\n0123456789\n"));
    view.setEditingSelections({{4, 0}}, false);
    // Line two "ab" is shorter than column 4, so its caret stops at its end (13); line three
    // starts at 14, so its caret lands at 14+4=18.
    view.selectColumnDown();
    view.selectColumnDown();
    ASSERT_EQ(view.normalizedSelectedRanges(), (Ranges{{4, 0}, {13, 0}, {18, 0}}));
    // The column run keeps the x position it started from while it lasts.
    EXPECT_TRUE(view.columnSelectionX().has_value());
    EXPECT_TRUE(caretDrawnAt(view, 13));
    EXPECT_TRUE(caretDrawnAt(view, 18));

    type(view, QStringLiteral("|"));
    // Insertions at 4, 13 and 18 shift the carets to 5, 13+2=15 and 18+3=21.
    EXPECT_EQ(text(view), "0123|456789\nab|\n0123|456789\n");
    EXPECT_EQ(view.normalizedSelectedRanges(), (Ranges{{5, 0}, {15, 0}, {21, 0}}));
    EXPECT_FALSE(view.columnSelectionX().has_value()) << "typing ends the column run";
    EXPECT_TRUE(caretDrawnAt(view, 15));
    EXPECT_TRUE(caretDrawnAt(view, 21));
    EXPECT_FALSE(caretDrawnAt(view, 13)) << "no bar is left where a caret was";

    // A caret on the last, empty line is drawn there.
    view.setEditingSelections({{5, 0}, {27, 0}}, false);
    EXPECT_TRUE(caretDrawnAt(view, 27));
}

TEST_F(SeveralCaretsTest, EditsInTheOtherEditorMoveTheCarets)
{
    EditorTextView& first = open(QStringLiteral("abcdef\nghij\n"));
    // The second editor shows the same document, so `undo()` serves both editors.
    window->openSplitTextView();
    EditorTextView* second = window->secondaryEditor();
    ASSERT_TRUE(second);
    ASSERT_NE(second, &first);

    first.setEditingSelections({{2, 0}, {9, 0}}, false);
    second->setSelectedRange({0, 0});
    // Three characters inserted at 0 push the first editor's carets from 2 and 9 to 5 and 12.
    second->insertText(QStringLiteral("XYZ"));
    undo().closeAutomaticGroup();
    EXPECT_EQ(first.normalizedSelectedRanges(), (Ranges{{5, 0}, {12, 0}}));
    EXPECT_TRUE(caretDrawnAt(first, 12));

    // Typing in the first editor after that still reaches both carets.
    type(first, QStringLiteral("_"));
    EXPECT_EQ(text(first), "XYZab_cdef\ngh_ij\n");
    EXPECT_EQ(first.normalizedSelectedRanges(), (Ranges{{6, 0}, {14, 0}}));

    // An insertion at a caret stays after it; the carets of the other editor are not touched.
    second->setSelectedRange({14, 0});
    second->insertText(QStringLiteral("++"));
    undo().closeAutomaticGroup();
    EXPECT_EQ(first.normalizedSelectedRanges(), (Ranges{{6, 0}, {14, 0}}));

    // Deleting the text between two carets makes them one.
    second->setSelectedRange({6, 8});
    // An empty insert deletes 6..14, which is "cdef\ngh_"; the carets at 6 and 14 both land at 6
    // and merge.
    second->insertText(QString());
    undo().closeAutomaticGroup();
    EXPECT_EQ(text(first), "XYZab_++ij\n");
    EXPECT_EQ(first.normalizedSelectedRanges(), (Ranges{{6, 0}}));

    // Undo in the other editor puts the text back; the first editor keeps one caret.
    undo().undo();
    EXPECT_EQ(text(first), "XYZab_cdef\ngh_++ij\n");
    // Only the count is checked here, not where the single caret sits.
    EXPECT_EQ(first.normalizedSelectedRanges().size(), 1u);
}

// A hundred thousand carets, or selections, cost what the screen shows: a paint lays out the rows
// shown, not every caret's line; a key types at every caret as one step.
TEST_F(SeveralCaretsTest, ManyCaretsCostWhatIsShown)
{
    constexpr qsizetype Lines = 100'000;
    // Because i % 10 is a single digit, every line is exactly 10 characters, so line i starts at
    // i*10.
    constexpr qsizetype Line = 10;  // "the fox N\n"
    QString original;
    original.reserve(Lines * Line);
    for (qsizetype i = 0; i < Lines; ++i) original += QStringLiteral("the fox %1\n").arg(i % 10);
    EditorTextView& view = open(original);
    Ranges carets;
    for (qsizetype i = 0; i < Lines; ++i) carets.push_back({i * Line, 0});
    view.setEditingSelections(carets, false);
    // Scrolling to the middle keeps the rows on screen far from both ends of the text.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);

    LayoutManager& layout = *view.layoutManager();
    // Counts the segment layouts done during `step`, as the difference of the layout manager's
    // counter before and after it.
    const auto layoutsFor = [&](const std::function<void()>& step) {
        const quint64 before = layout.segmentLayoutCount();
        step();
        return layout.segmentLayoutCount() - before;
    };
    const qsizetype shownRows = static_cast<qsizetype>(view.viewport()->height() / layout.rowHeight());
    ASSERT_GT(shownRows, 8);
    // Two extra rows allow for the partly visible rows at the top and bottom.
    const quint64 rows = static_cast<quint64>(shownRows) + 2;
    EXPECT_LE(layoutsFor([&] { view.viewport()->grab(); }), 2 * rows);
    const auto shownLine = [&](qsizetype below) {
        const TextRange shown = layout.glyphRange(view.visibleRect().translated(-view.textContainerOrigin()));
        // The first visible character divided by the characters per line (size/Lines, which is 10
        // before typing) gives the first shown line; `below` steps past the partly visible top
        // row.
        return shown.location / (view.string().size() / Lines) + below;
    };
    const qsizetype line = shownLine(3);
    EXPECT_TRUE(caretDrawnAt(view, line * Line)) << "a caret shown is drawn";
    EXPECT_TRUE(caretDrawnAt(view, (line + shownRows - 6) * Line));
    // Position +4 is mid-line in "the fox N", where no caret stands.
    EXPECT_FALSE(caretDrawnAt(view, line * Line + 4)) << "and nothing beside it";

    QString typed;
    typed.reserve(Lines * (Line + 1));
    for (qsizetype i = 0; i < Lines; ++i) typed += QStringLiteral("xthe fox %1\n").arg(i % 10);
    EXPECT_LE(layoutsFor([&] {
                  type(view, QStringLiteral("x"));
                  view.viewport()->grab();
              }),
              3 * rows)
        << "the key lays out the rows it shows, not the carets' lines";
    EXPECT_TRUE(view.string() == typed);
    const Ranges after = view.normalizedSelectedRanges();
    ASSERT_EQ(after.size(), static_cast<size_t>(Lines));
    EXPECT_EQ(after.front(), TextRange(1, 0));
    // After an "x" at each line start, lines are 11 characters long and caret i sits at i*11+1.
    EXPECT_EQ(after.back(), TextRange((Lines - 1) * (Line + 1) + 1, 0));
    // This is the second-to-last caret.
    EXPECT_TRUE(caretDrawnAt(view, (Lines - 2) * (Line + 1) + 1)) << "the last carets are in view after the key";
    EXPECT_EQ(undo().undoActionName(), "入力");
    undo().undo();
    EXPECT_TRUE(view.string() == original);
    EXPECT_FALSE(undo().canUndo()) << "one step for every caret";

    // Selections: only those shown are highlighted, and each one shown is.
    Ranges words;
    // Each selection covers the word "the" at a line start.
    for (qsizetype i = 0; i < Lines; ++i) words.push_back({i * Line, 3});
    view.setEditingSelections(words, false);
    view.setSelectedTextBackgroundColor(QColor(0, 0, 255));
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 3);
    QImage image;
    // The grabbed image is kept for the `blueOver` checks below.
    EXPECT_LE(layoutsFor([&] { image = view.viewport()->grab().toImage(); }), 2 * rows);
    const auto blueOver = [&](TextRange range) {
        const QRectF glyphs = layout.boundingRect(range).translated(view.textContainerOrigin());
        const QRect box = QRectF(view.viewToViewport(glyphs.topLeft()), glyphs.size()).toAlignedRect();
        int blue = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                blue += image.pixelColor(x, y).blue() > 200 && image.pixelColor(x, y).red() < 80;
        return blue;
    };
    const qsizetype selected = shownLine(2);
    EXPECT_GT(blueOver({selected * Line, 3}), 0);
    EXPECT_GT(blueOver({(selected + shownRows - 6) * Line, 3}), 0);
    // +4 lies between two selected words, on a row that is shown.
    EXPECT_EQ(blueOver({selected * Line + 4, 3}), 0) << "the text between them is not";
}

TEST_F(SeveralCaretsTest, ReplaceAllLeavesTheFirstSelectionMapped)
{
    EditorTextView& view = open(QStringLiteral("a-b-c-d"));
    SearchController& search = window->search();
    search.perform(QStringLiteral("showFind:"), nullptr);
    search.panel()->findField->setText(QStringLiteral("-"));
    // Setting the field's text from code is followed by an explicit `criteriaChanged` so the
    // controller picks up the new search string.
    search.criteriaChanged(search.panel()->findField);
    search.panel()->replaceField->setText(QStringLiteral("=="));
    view.setEditingSelections({{1, 0}, {5, 0}}, false);
    search.perform(QStringLiteral("replaceAll:"), nullptr);
    // Replace-all runs asynchronously: wait up to 5 s for it to finish, then yield once more so
    // pending events are handled before checking.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !search.isRunning(); }, 5000));
    QTest::qWait(1);
    EXPECT_EQ(text(view), "a==b==c==d");
    // The carets at 1 and 5 sit just before the first and third "-"; only the caret at 1 is kept,
    // and it stays at 1 in front of "==".
    EXPECT_EQ(view.normalizedSelectedRanges(), (Ranges{{1, 0}})) << "the first caret stays before the replacement";
    undo().undo();
    EXPECT_EQ(text(view), "a-b-c-d");
    EXPECT_EQ(view.normalizedSelectedRanges(), (Ranges{{1, 0}, {5, 0}})) << "undo brings every caret back";
}

}  // namespace
