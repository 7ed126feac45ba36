/*
 * Tests `LayoutManager` over a `TextStorage` it follows as edits arrive. Its paragraphs are the
 * storage's lines, and what it keeps per paragraph must match a layout made afresh after any edit:
 * wrapped row counts (estimated until laid out, measured after) and cached layouts. Long
 * paragraphs are laid out in segments of `SegmentUnits`, only near what is asked for. Temporary
 * attributes belong to owners, move with edits, never touch the storage, and send `needsDisplay`
 * rects for just what changed. Marked text is laid out in its line without being in the storage.
 * `testFont` fixes a monospace font, so positions can be counted in `averageCharacterWidth`
 * columns.
 */
#include "platform/text/LayoutManager.h"
#include "platform/text/TextStorage.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTextLayout>

#include <chrono>

using namespace korimado;

namespace {

// A fixed-pitch font at a fixed size, so widths in the tests can be counted in columns of
// `averageCharacterWidth`.
QFont testFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(12);
    return font;
}

// Lists the start of each paragraph in order, e.g. {0, 3} for "ab\rcd".
std::vector<qsizetype> startsOf(const LayoutManager& layout)
{
    std::vector<qsizetype> out;
    for (qsizetype i = 0; i < layout.paragraphCount(); ++i) out.push_back(layout.paragraphStart(i));
    return out;
}

}  // namespace

// The paragraphs are the storage's lines; what the layout keeps per paragraph (wrapped heights,
// cached layouts) must follow every edit as if laid out afresh.
TEST(LayoutManagerGuiTest, HeightsAndCachedLayoutsFollowRandomEditsWithEveryBreakKind)
{
    // A fixed seed makes the 300 random edits the same on every run, so a failing step number can
    // be repeated.
    QRandomGenerator rng(11);
    // Pieces mix short text, wide characters, a run long enough to wrap, and break characters of
    // several kinds, including "\r" and "\n" apart and as the two-unit "\r\n".
    const QStringList pieces = {"a", "bc", "\n", "\r", "\r\n", QString(QChar(0x85)), QString(QChar(0x2028)),
                                QString(QChar(0x2029)), "\u3042", "a fairly long run of words to wrap "};
    QString initial;
    for (int i = 0; i < 600; ++i) initial += pieces.at(rng.bounded(int(pieces.size())));
    TextStorage storage(initial);
    LayoutManager layout(storage);
    layout.setFont(testFont());
    layout.setWrapsLines(true);
    layout.setWrapWidth(180);
    const QRectF all(0, 0, 180, 1e9);
    // Collects each fragment's character range and top over the whole height, so two layouts can
    // be compared fragment by fragment.
    auto fragments = [&](LayoutManager& manager) {
        std::vector<std::pair<TextRange, qreal>> out;
        for (const LineFragment& f : manager.lineFragments(all)) out.emplace_back(f.characterRange, f.rect.top());
        return out;
    };
    // Laying out everything first gives each paragraph a cached layout and measured rows, which
    // every edit below can leave stale.
    fragments(layout);  // everything laid out and cached before the edits
    for (int step = 0; step < 300; ++step) {
        // `bounded(n + 1)` gives a location from 0 to the length inclusive, so edits at the very
        // end are drawn too.
        const qsizetype loc = rng.bounded(int(storage.length()) + 1);
        // The length is at most 6 units, or 200 when the step is a multiple of 7, and never more
        // than remains after `loc`. For example, with 1000 units, `loc` 998 and step 14, the bound
        // is min(2, 200) + 1, giving 0 to 2.
        const qsizetype len = rng.bounded(int(std::min<qsizetype>(storage.length() - loc, step % 7 ? 6 : 200)) + 1);
        QString insert;
        // Zero to two pieces: a pure deletion, or an insertion that may add breaks.
        for (int i = rng.bounded(3); i > 0; --i) insert += pieces.at(rng.bounded(int(pieces.size())));
        if (step % 50 == 0) {
            // Every 50th step, two edits in one transaction: a random one and a break at the
            // start. The layout must follow both from a single notification.
            storage.beginEditing();  // several edits, one notification
            storage.replaceCharacters(TextRange(loc, len), insert);
            storage.replaceCharacters(TextRange(0, 0), QStringLiteral("\n"));
            storage.endEditing();
        } else {
            storage.replaceCharacters(TextRange(loc, len), insert);
        }
        // The paragraph count must follow the storage's line count after every edit, not only on
        // the steps compared in full.
        ASSERT_EQ(layout.paragraphCount(), storage.lines().count());
        // Every tenth step, a layout built from nothing must give the same fragments and height as
        // the one kept up to date.
        if (step % 10 == 0) {
            LayoutManager fresh(storage);
            fresh.setFont(testFont());
            fresh.setWrapsLines(true);
            fresh.setWrapWidth(180);
            ASSERT_EQ(fragments(layout), fragments(fresh)) << "step " << step;
            ASSERT_EQ(layout.documentHeight(), fresh.documentHeight()) << "step " << step;
        }
    }
}

TEST(LayoutManagerGuiTest, CrLfJoinsAndSplitsAcrossEdits)
{
    TextStorage storage(QStringLiteral("ab\rcd"));
    LayoutManager layout(storage);
    // A lone CR is a break: "ab\r" is paragraph 0 and "cd" starts at 3.
    EXPECT_EQ(startsOf(layout), (std::vector<qsizetype>{0, 3}));
    storage.replaceCharacters(TextRange(3, 0), QStringLiteral("\n"));  // CR + LF become one break
    // The LF joins the CR before it into one two-unit break, so "cd" now starts at 4. The contents
    // of paragraph 0 exclude the whole break.
    EXPECT_EQ(startsOf(layout), (std::vector<qsizetype>{0, 4}));
    EXPECT_EQ(layout.paragraphContentsRange(0), TextRange(0, 2));
    storage.replaceCharacters(TextRange(3, 0), QStringLiteral("x"));  // split again
    // "x" between CR and LF parts them again. The CR ends "ab\r" at 3, "x\n" runs from 3 to 5, and
    // "cd" starts at 5.
    EXPECT_EQ(startsOf(layout), (std::vector<qsizetype>{0, 3, 5}));
    storage.replaceCharacters(TextRange(3, 1), QString());  // join by deleting between them
    // Deleting the "x" brings CR and LF together again as one break: {0, 4}.
    EXPECT_EQ(startsOf(layout), (std::vector<qsizetype>{0, 4}));
    storage.replaceCharacters(TextRange(0, 0), QStringLiteral("\r"));  // CR before "ab"
    // The new CR at 0 is an empty line of its own, and "ab\r\n" now runs from 1 to 5.
    EXPECT_EQ(startsOf(layout), (std::vector<qsizetype>{0, 1, 5}));
}

TEST(LayoutManagerGuiTest, ExtraLineFragmentOnlyAfterAFinalBreakOrInAnEmptyText)
{
    TextStorage storage;
    LayoutManager layout(storage);
    layout.setFont(testFont());
    // An empty text has no line fragments, only the extra one at the top. Any point maps to index
    // 0.
    EXPECT_TRUE(layout.hasExtraLineFragment());
    EXPECT_EQ(layout.extraLineFragmentRect().top(), 0);
    EXPECT_TRUE(layout.lineFragments(QRectF(0, 0, 500, 500)).empty());
    EXPECT_EQ(layout.characterIndex(QPointF(30, 5)), 0);

    storage.setString(QStringLiteral("abc\ndef"));
    // Without a final break, the two lines are all there is: two fragments, two rows high.
    EXPECT_FALSE(layout.hasExtraLineFragment());
    EXPECT_EQ(layout.lineFragments(QRectF(0, 0, 500, 500)).size(), 2u);
    EXPECT_EQ(layout.documentHeight(), 2 * layout.rowHeight());

    // Appending "\r\n" ends the last line, so an empty line follows at row 2 and the height
    // becomes three rows.
    storage.replaceCharacters(TextRange(7, 0), QStringLiteral("\r\n"));
    ASSERT_TRUE(layout.hasExtraLineFragment());
    EXPECT_EQ(layout.extraLineFragmentRect().top(), 2 * layout.rowHeight());
    EXPECT_EQ(layout.documentHeight(), 3 * layout.rowHeight());
    const auto fragments = layout.lineFragments(QRectF(0, 0, 500, 500));
    ASSERT_EQ(fragments.size(), 2u);
    // "def\r\n" is 5 units from 4, since the two-unit break is counted in its line's fragment.
    EXPECT_EQ(fragments[1].characterRange, TextRange(4, 5));  // the line break belongs to its line
    // A point in the third row, the extra fragment's, maps to the end of the text: 9.
    EXPECT_EQ(layout.characterIndex(QPointF(5, 2.5 * layout.rowHeight())), 9);
    EXPECT_EQ(layout.caretRect(9).top(), 2 * layout.rowHeight());
    // A rect inside the extra row holds no glyph, so the range is empty at the end of the text.
    EXPECT_EQ(layout.glyphRange(QRectF(0, 2 * layout.rowHeight(), 10, 1)), TextRange(9, 0));
}

TEST(LayoutManagerGuiTest, CharacterForPointRoundTripsThroughCaretRects)
{
    // A tab, wide characters and a trailing break. The last paragraph is the empty one after that
    // break, which the loop skips.
    TextStorage storage(QStringLiteral("int main() {\n\treturn 0;\n}\n\u65e5\u672c\u8a9e\u306e\u884c abc\n"));
    LayoutManager layout(storage);
    layout.setFont(testFont());
    // Without wrapping each paragraph is one row, so a caret's top is its paragraph index times
    // the row height.
    for (qsizetype p = 0; p + 1 < layout.paragraphCount(); ++p) {
        const TextRange contents = layout.paragraphContentsRange(p);
        for (qsizetype i = contents.location; i < contents.end(); ++i) {
            const QRectF caret = layout.caretRect(i);
            const QRectF next = layout.caretRect(i + 1);
            EXPECT_EQ(caret.top(), p * layout.rowHeight());
            qreal fraction = -1;
            // A point a quarter of the way across the character's advance must map to that
            // character with a fraction near 0.25. This works for wide characters as well as
            // narrow ones.
            const QPointF quarter(caret.left() + (next.left() - caret.left()) / 4, caret.center().y());
            EXPECT_EQ(layout.characterIndex(quarter, &fraction), i) << "index " << i;
            EXPECT_NEAR(fraction, 0.25, 0.05);
            const QRectF box = layout.boundingRect(TextRange(i, 1));
            EXPECT_NEAR(box.left(), caret.left(), 0.01);
            EXPECT_EQ(layout.lineFragment(i).characterRange.location, layout.paragraphStart(p));
        }
        // Past the end of a line: its line break, at the full fraction.
        qreal fraction = 0;
        // A point far to the right of a line maps to its break, `contents.end()`, with the full
        // fraction 1.0.
        EXPECT_EQ(layout.characterIndex(QPointF(2000, (p + 0.5) * layout.rowHeight()), &fraction), contents.end());
        EXPECT_EQ(fraction, 1.0);
    }
    // Tabs are as wide as the configured number of spaces.
    layout.setTabWidth(8);
    // "int main() {" is 12 units and its "\n" is 12, so the tab is at 13 and caret 14 follows it.
    // Caret 1 is one column in, so the tab should be about eight columns wide.
    EXPECT_NEAR(layout.caretRect(14).left(), 8 * layout.caretRect(1).left(), 0.5);
}

TEST(LayoutManagerGuiTest, TemporaryAttributesMoveWithEditsAndAreRemovedPerOwner)
{
    TextStorage storage(QStringLiteral("0123456789abcdefghij"));
    LayoutManager layout(storage);
    int highlighter = 0, finder = 0;
    TemporaryAttributes red{QColor(Qt::red), std::nullopt, std::nullopt, std::nullopt};
    TemporaryAttributes yellow{std::nullopt, QColor(Qt::yellow), std::nullopt, std::nullopt};
    layout.addTemporaryAttributes(&highlighter, red, TextRange(2, 3));    // 2..5
    layout.addTemporaryAttributes(&highlighter, red, TextRange(10, 4));   // 10..14
    layout.addTemporaryAttributes(&finder, yellow, TextRange(3, 10));     // 3..13
    layout.addTemporaryAttributes(&highlighter, yellow, TextRange(4, 8));  // merges into the runs above
    // Gathers the runs of one owner over the whole text, each with the attributes set on it.
    auto runsOf = [&](LayoutManager::Owner owner) {
        std::vector<std::pair<TextRange, TemporaryAttributes>> out;
        layout.enumerateTemporaryAttributes(owner, TextRange(0, storage.length()),
                                            [&](TextRange r, const TemporaryAttributes& a) { out.emplace_back(r, a); });
        return out;
    };
    auto h = runsOf(&highlighter);
    // The highlighter's runs merge its own red and yellow, where set fields combine: red (2,2),
    // red+yellow (4,1), yellow (5,5), red+yellow (10,2), and red from 12 to 14. The finder's
    // yellow over 3..13 is kept apart as another owner's.
    ASSERT_EQ(h.size(), 5u);
    EXPECT_EQ(h[0].first, TextRange(2, 2));
    EXPECT_EQ(h[1].first, TextRange(4, 1));
    EXPECT_EQ(h[1].second, (TemporaryAttributes{QColor(Qt::red), QColor(Qt::yellow), std::nullopt, std::nullopt}));
    EXPECT_EQ(h[2].first, TextRange(5, 5));
    EXPECT_EQ(h[2].second, yellow);
    EXPECT_EQ(h[3].first, TextRange(10, 2));

    const QString before = storage.string();
    // Three units replace one before every run, so each run moves by 2: the finder's (3,10)
    // becomes (5,10).
    storage.replaceCharacters(TextRange(0, 1), QStringLiteral("XYZ"));  // everything moves by 2
    EXPECT_EQ(runsOf(&finder).front().first, TextRange(5, 10));
    // Two units typed at 8, inside 5..15, make the run 12 long.
    storage.replaceCharacters(TextRange(8, 0), QStringLiteral("++"));  // typed inside a run: it grows
    EXPECT_EQ(runsOf(&finder).front().first, TextRange(5, 12));
    storage.replaceCharacters(TextRange(5, 0), QStringLiteral("<"));  // typed just before it: not coloured
    EXPECT_EQ(runsOf(&finder).front().first, TextRange(6, 12));
    storage.replaceCharacters(TextRange(18, 0), QStringLiteral(">"));  // typed just after it: not coloured
    EXPECT_EQ(runsOf(&finder).front().first, TextRange(6, 12));
    // Deleting the "<" at 5 and the ">" at 17 leaves the run at (5,12). Deleting 0..9 then removes
    // its first 4 units, giving (0,8).
    storage.replaceCharacters(TextRange(5, 1), QString());
    storage.replaceCharacters(TextRange(17, 1), QString());
    storage.replaceCharacters(TextRange(0, 9), QString());  // deletes the start of the run
    EXPECT_EQ(runsOf(&finder).front().first, TextRange(0, 8));
    storage.replaceCharacters(TextRange(0, 8), QString());  // deletes all of it
    EXPECT_TRUE(runsOf(&finder).empty());

    layout.addTemporaryAttributes(&highlighter, red, TextRange(1, 4));
    // Removing 0..2 trims the new red run 1..5 to 2..5. Removing without a range drops every run
    // of the owner.
    layout.removeTemporaryAttributes(&highlighter, TextRange(0, 2));
    ASSERT_EQ(runsOf(&highlighter).size(), 1u);
    EXPECT_EQ(runsOf(&highlighter).front().first, TextRange(2, 3));
    layout.removeTemporaryAttributes(&highlighter);
    EXPECT_TRUE(runsOf(&highlighter).empty());
    EXPECT_NE(storage.string(), before);  // (the edits above were real; the attributes never were)
}

TEST(LayoutManagerGuiTest, TemporaryAttributesDoNotNotifyTheStorage)
{
    TextStorage storage(QStringLiteral("hello world"));
    int notifications = 0;
    // The observer counts every storage notification. Adding attributes and drawing them must send
    // none.
    storage.addObserver([&](TextStorage&, const TextStorageEdit&) { ++notifications; });
    LayoutManager layout(storage);
    int owner = 0;
    layout.addTemporaryAttributes(&owner, TemporaryAttributes{QColor(Qt::blue), std::nullopt, std::nullopt, std::nullopt}, TextRange(0, 5));
    QImage image(200, 50, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // A selection highlight over "world" is drawn with the blue of "hello", so the colour check
    // below must find the attribute, not the selection.
    layout.draw(painter, QRectF(0, 0, 200, 50), QPointF(0, 0), {SelectionHighlight{TextRange(6, 5), QColor(Qt::gray)}});
    painter.end();
    EXPECT_EQ(notifications, 0);
    // Something blue was drawn for the coloured word.
    bool blue = false;
    // Only the left 100 pixels are searched, where "hello" is drawn. A strongly blue, weakly red
    // pixel counts as the attribute's colour.
    for (int y = 0; y < image.height() && !blue; ++y)
        for (int x = 0; x < 100 && !blue; ++x) blue = qBlue(image.pixel(x, y)) > 150 && qRed(image.pixel(x, y)) < 100;
    EXPECT_TRUE(blue);
}

TEST(LayoutManagerGuiTest, WrappedHeightsStartAsEstimatesAndAreCorrectedByLayout)
{
    QString text;
    // Each line is 59 wide characters plus its break: 60 units, and 201 paragraphs counting the
    // empty one after the last break.
    for (int i = 0; i < 200; ++i) text += QStringLiteral("\u3042").repeated(59) + QLatin1Char('\n');  // wide characters
    TextStorage storage(text);
    LayoutManager layout(storage);
    layout.setFont(testFont());
    // The wrap width is 20 average columns, so the estimate is 60 / 20 = 3 rows.
    layout.setWrapWidth(20 * layout.averageCharacterWidth());
    layout.setWrapsLines(true);
    const int estimate = layout.rowsOfParagraph(5);
    EXPECT_EQ(estimate, 3);  // 60 units (with the break) of average width in 20 columns
    const qreal heightBefore = layout.documentHeight();
    // Laying out the first ten rows measures only the paragraphs shown. Wide glyphs are wider than
    // the average column, so those paragraphs take more rows than estimated and the document
    // grows.
    layout.lineFragments(QRectF(0, 0, 1000, 10 * layout.rowHeight()));
    EXPECT_TRUE(layout.isParagraphLaidOut(0));
    EXPECT_GT(layout.rowsOfParagraph(0), estimate);  // full-width characters take more rows
    EXPECT_EQ(layout.rowsOfParagraph(150), estimate);  // not laid out yet
    EXPECT_GT(layout.documentHeight(), heightBefore);
    // Positions below follow the corrected heights.
    const qreal top1 = layout.caretRect(layout.paragraphStart(1)).top();
    // Paragraph 1's top uses paragraph 0's measured rows, not its estimate.
    EXPECT_EQ(top1, layout.rowsOfParagraph(0) * layout.rowHeight());
    const qsizetype inside = layout.paragraphStart(1) + 30;
    // A point one pixel right of a caret's centre inside the wrapped paragraph maps back to that
    // character.
    EXPECT_EQ(layout.characterIndex(layout.caretRect(inside).center() + QPointF(1, 0)), inside);

    // Edits after a wrap keep the table consistent.
    storage.replaceCharacters(TextRange(0, 0), QStringLiteral("x\n"));
    // "x\n" adds one paragraph to the 201: 202.
    EXPECT_EQ(layout.paragraphCount(), 202);
    // The document height must stay the sum of every paragraph's rows times the row height,
    // measured and estimated alike, after the insert shifted them.
    EXPECT_EQ(layout.documentHeight(), [&] {
        qreal h = 0;
        for (qsizetype i = 0; i < layout.paragraphCount(); ++i) h += layout.rowsOfParagraph(i) * layout.rowHeight();
        return h;
    }());
}

// A sort replaces every line at once: the heights, the longest line and the positions after it
// must be those of a layout made afresh, wherever the edit starts and whatever it keeps.
TEST(LayoutManagerGuiTest, AnEditOfThousandsOfLinesLeavesTheHeightsOfAFreshLayout)
{
    QRandomGenerator rng(5);
    QStringList lines;
    // 20000 lines of 0 to 89 copies of one letter per line, so sorting moves lines of many lengths
    // around.
    for (int i = 0; i < 20000; ++i) lines << QString(rng.bounded(90), QChar(u'a' + i % 26));
    TextStorage storage(lines.join(u'\n'));
    LayoutManager layout(storage);
    layout.setFont(testFont());
    layout.setWrapsLines(true);
    layout.setWrapWidth(30 * layout.averageCharacterWidth());
    // Some paragraphs near the top are measured before the edit, so the edit meets both measured
    // and estimated heights.
    layout.lineFragments(QRectF(0, 0, 1000, 40 * layout.rowHeight()));  // some heights measured
    ASSERT_GT(layout.documentHeight(), 0);
    for (const int from : {0, 7}) {
        QStringList sorted = lines.mid(from);
        std::sort(sorted.begin(), sorted.end());
        const qsizetype start = storage.lines().start(from);
        // One edit replaces everything from line `from` to the end with the same lines sorted.
        storage.replaceCharacters(TextRange(start, storage.length() - start), sorted.join(u'\n'));
        // A fresh layout measured over the same screen is the reference for heights, positions and
        // width.
        LayoutManager fresh(storage);
        fresh.setFont(testFont());
        fresh.setWrapsLines(true);
        fresh.setWrapWidth(30 * fresh.averageCharacterWidth());
        fresh.lineFragments(QRectF(0, 0, 1000, 40 * fresh.rowHeight()));
        ASSERT_EQ(layout.paragraphCount(), fresh.paragraphCount());
        // Every 37th paragraph is compared, which spreads the checks over the 20000 without
        // checking each one.
        for (qsizetype p = 0; p < layout.paragraphCount(); p += 37) ASSERT_EQ(layout.rowsOfParagraph(p), fresh.rowsOfParagraph(p)) << p;
        EXPECT_EQ(layout.documentHeight(), fresh.documentHeight()) << from;
        const qsizetype late = storage.lines().start(19000) + 3;
        EXPECT_EQ(layout.caretRect(late), fresh.caretRect(late)) << from;
        // The used width without wrapping is the longest line's. Wrapping is turned back on for
        // the next round.
        layout.setWrapsLines(false);
        fresh.setWrapsLines(false);
        EXPECT_EQ(layout.usedRectForTextContainer().width(), fresh.usedRectForTextContainer().width()) << "the longest line, from " << from;
        layout.setWrapsLines(true);
    }
}

// Millions of lines are counted in parts at once: the longest line and how many have its length
// come out as one count gives them, wherever those lines fall among the parts.
TEST(LayoutManagerGuiTest, TheLongestOfMillionsOfLinesIsCountedInPartsAsInOne)
{
    const qsizetype lineCount = 600'000;
    // Measures the used width of a three-line text whose middle line has `units` units before its
    // break. The short lines around it keep it from being first or last.
    const auto widthOf = [](qsizetype units) {
        TextStorage one(QStringLiteral("ab\n") + QString(units, u'x') + QStringLiteral("\nab"));
        LayoutManager layout(one);
        layout.setFont(testFont());
        layout.setWrapsLines(false);
        return layout.usedRectForTextContainer().width();
    };
    const std::vector<std::pair<const char*, std::vector<qsizetype>>> placements{
        {"the first line", {0}},
        {"the last line", {lineCount - 1}},
        {"two lines in parts apart", {3, lineCount / 2 + 1}},
        {"the first and the last", {0, lineCount - 1}},
    };
    for (const auto& [name, longest] : placements) {
        SCOPED_TRACE(name);
        QStringList lines(lineCount, QStringLiteral("ab"));
        lines[100] = QString(20, u'y');
        // A line's length holds its break: the last line, which has none, is one unit longer.
        const auto unitsOf = [&](qsizetype line) { return line + 1 == lineCount ? 41 : 40; };
        for (const qsizetype line : longest) lines[line] = QString(unitsOf(line), u'x');
        TextStorage storage(lines.join(u'\n'));
        LayoutManager layout(storage);
        layout.setFont(testFont());
        layout.setWrapsLines(false);
        EXPECT_EQ(layout.usedRectForTextContainer().width(), widthOf(40));
        // Each longest line shortened in turn: the width holds until none of them is left.
        for (size_t k = 0; k < longest.size(); ++k) {
            storage.replaceCharacters({storage.lines().start(longest[k]), unitsOf(longest[k])}, QStringLiteral("ab"));
            EXPECT_EQ(layout.usedRectForTextContainer().width(), widthOf(k + 1 == longest.size() ? 20 : 40)) << k;
        }
    }
}

// Wrapped, the rows of millions of paragraphs are estimated in parts at once: each as a layout of
// that paragraph alone estimates it, at the seams between the parts and at the end.
TEST(LayoutManagerGuiTest, RowsOfMillionsOfParagraphsAreEstimatedInPartsAsOneByOne)
{
    QRandomGenerator rng(9);
    const qsizetype lineCount = 600'000;
    QStringList lines;
    // 600000 lines of 0 to 199 units each, most of them wrapping at 30 columns.
    for (qsizetype i = 0; i < lineCount; ++i) lines << QString(rng.bounded(200), u'w');
    TextStorage storage(lines.join(u'\n'));
    const auto wrapped = [](LayoutManager& layout) {
        layout.setFont(testFont());
        layout.setWrapsLines(true);
        layout.setWrapWidth(30 * layout.averageCharacterWidth());
    };
    LayoutManager layout(storage);
    wrapped(layout);
    // The first and last paragraphs, plus three paragraphs at each of the 7 seams: for part 1
    // these are 74999, 75000 and 75001.
    std::vector<qsizetype> asked{0, lineCount - 1};
    for (int part = 1; part < 8; ++part)
        for (const qsizetype near : {-1, 0, 1}) asked.push_back(lineCount * part / 8 + near);
    for (const qsizetype paragraph : asked) {
        // Each asked paragraph alone, with its break when it has one. The last has none, so its
        // units match those it has in the long text.
        TextStorage alone(lines[paragraph] + (paragraph + 1 < lineCount ? QStringLiteral("\n") : QString()));
        LayoutManager one(alone);
        wrapped(one);
        ASSERT_EQ(layout.rowsOfParagraph(paragraph), one.rowsOfParagraph(0)) << paragraph;
    }
}

TEST(LayoutManagerGuiTest, EstimatesStepUpAPastEveryFullRowAtAnyWidth)
{
    QString text;
    // Paragraph `i` is `i` x's plus a break: 1 to 90 units.
    for (int length = 1; length <= 90; ++length) text += QString(length - 1, QLatin1Char('x')) + QLatin1Char('\n');
    TextStorage storage(text);
    LayoutManager layout(storage);
    layout.setFont(testFont());
    layout.setWrapsLines(true);
    const qreal column = layout.averageCharacterWidth();
    // Widths just above and just below whole column counts, and a single column, test the rounding
    // of the estimate.
    for (const qreal columns : {20.0, 20.5, 19.999, 29.0001, 1.0}) {
        layout.setWrapWidth(columns * column);
        for (qsizetype i = 0; i < 90; ++i) {
            const qsizetype units = i + 1;
            // Not one unit more than fits goes on a row: a row more for each part of a row beyond.
            const int expected = std::max(1, static_cast<int>(std::ceil(static_cast<qreal>(units) / columns - 1e-6)));
            ASSERT_EQ(layout.rowsOfParagraph(i), expected) << columns << " columns, " << units << " units";
        }
    }
}

TEST(LayoutManagerGuiTest, AVeryLongParagraphIsLaidOutInSegments)
{
    QString line;
    while (line.size() < 300000) line += QStringLiteral("word ");
    TextStorage storage(line + QStringLiteral("\nnext"));
    LayoutManager layout(storage);
    layout.setFont(testFont());
    // Asking for the caret at 250000 lays out at most the segment around it, not the whole
    // paragraph.
    const QRectF caret = layout.caretRect(250000);
    // A screen 800 pixels wide around the caret, two rows high.
    const auto fragments = layout.lineFragments(QRectF(caret.left() - 200, 0, 800, 2 * layout.rowHeight()));
    // Only the segments near the caret are laid out, not the 37 of the whole paragraph.
    EXPECT_LE(layout.laidOutSegmentCount(0), 3);
    EXPECT_LE(layout.segmentLayoutCount(), 3u);
    ASSERT_FALSE(fragments.empty());
    EXPECT_LE(fragments.size(), 3u);
    bool holds = false;
    // One of the returned fragments must hold the caret's character.
    for (const LineFragment& f : fragments) holds |= f.characterRange.contains(250000);
    EXPECT_TRUE(holds);
    // The paragraph counts as laid out only when all of it is, and here only segments near the
    // caret are.
    EXPECT_FALSE(layout.isParagraphLaidOut(0));
    // One pixel right of the caret's left edge maps back to 250000, so segment positions match the
    // caret's.
    EXPECT_EQ(layout.characterIndex(QPointF(caret.left() + 1, 5)), 250000);
    EXPECT_EQ(layout.paragraphCount(), 2);

    layout.setWrapWidth(600);
    layout.setWrapsLines(true);
    // Wrapped at 600 pixels, a position near the end lies far down, below row 100, and within the
    // wrap width.
    const QRectF wrapped = layout.caretRect(299990);
    EXPECT_GT(wrapped.top(), 100 * layout.rowHeight());
    EXPECT_LE(wrapped.right(), 601);
}

TEST(LayoutManagerGuiTest, JapaneseLinesUseARealFont)
{
    TextStorage storage(QStringLiteral("\u65e5\u672c\u8a9e\u306e\u6587\u7ae0\u3067\u3059\u3002\u30ab\u30bf\u30ab\u30ca"));
    LayoutManager layout(storage);
    layout.setFont(testFont());
    // A plain `QTextLayout` with the layout's font is a probe: glyph index 0 is the font's
    // missing-glyph, so none may appear.
    QTextLayout probe(storage.string(), layout.font());
    probe.beginLayout();
    probe.createLine();
    probe.endLayout();
    for (const QGlyphRun& run : probe.glyphRuns())
        for (quint32 glyph : run.glyphIndexes()) EXPECT_NE(glyph, 0u);
    // Rows stay on the fixed grid although the fallback font is taller.
    EXPECT_EQ(layout.lineFragments(QRectF(0, 0, 500, 100)).front().rect.height(), layout.rowHeight());
    QImage image(400, 60, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    layout.setShowsInvisibleCharacters(true);
    // Drawing with invisible characters shown must run on this text. Nothing is asserted about the
    // pixels.
    layout.draw(painter, QRectF(0, 0, 400, 60), QPointF(0, 0));
}

// A screen far down a long text must show its text, not only the first screen's.
TEST(LayoutManagerGuiTest, DrawsTextAnywhereInALongDocument)
{
    QString text;
    // 3000 lines of sixteen M's each, so any screen's rows are dense with dark pixels.
    for (int i = 0; i < 3000; ++i) text += QStringLiteral("MMMMMMMMMMMMMMMM\n");
    TextStorage storage(text);
    LayoutManager layout(storage);
    layout.setFont(testFont());
    layout.setTextColor(Qt::black);
    // Screens at the top, at row 1500 and at row 2990. Each one is drawn with the painter moved up
    // by its top, so it fills the image from its first row.
    for (const qreal top : {0.0, layout.rowHeight() * 1500, layout.rowHeight() * 2990}) {
        QImage image(300, 120, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            const QRectF exposed(0, top, 300, 120);
            layout.draw(painter, exposed, QPointF(0, -top));
        }
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        // More than 200 dark pixels shows that text was drawn on this screen, not just empty
        // space.
        EXPECT_GT(dark, 200) << "screen at " << top;
    }
}

// Glyphs prepared for a screen are the ones that screen draws, row for row: the same text in the
// same places once the painter is moved back by the distance it was drawn away, and nothing
// from the rows around it, wrapped or not.
TEST(LayoutManagerGuiTest, PreparingGlyphsDrawsTheScreensTextAwayFromIt)
{
    QString text;
    // 400 code lines with wide characters, one paragraph of 80 repeats that wraps, then 40 short
    // lines.
    for (int i = 0; i < 400; ++i) text += QStringLiteral("let value%1 = \"\u65e5\u672c\u8a9e\" // code\n").arg(i);
    text += QStringLiteral("a long paragraph to wrap ").repeated(80) + QStringLiteral("\n");
    for (int i = 0; i < 40; ++i) text += QStringLiteral("tail %1\n").arg(i);
    TextStorage storage(text);
    for (const bool wraps : {false, true}) {
        LayoutManager layout(storage);
        layout.setFont(testFont());
        layout.setTextColor(Qt::black);
        layout.setWrapsLines(wraps);
        layout.setWrapWidth(300);
        const qreal top = layout.rowHeight() * 395.5;
        const QRectF screen(0, top, 300, layout.rowHeight() * 12);
        const QPointF origin(5, -top);
        // Renders one painting into a transparent image 20 rows tall. Equal images then mean equal
        // pixels.
        auto drawn = [&](auto&& paint) {
            QImage image(320, int(layout.rowHeight() * 20), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            paint(painter);
            return image;
        };
        const QImage shown = drawn([&](QPainter& painter) { layout.draw(painter, screen, origin); });
        const QImage prepared = drawn([&](QPainter& painter) {
            // Per the test's comment, `prepareGlyphs` draws away from the screen. Translating by
            // 1e6 - top moves the painter back by that distance, so the result must equal what
            // `draw` shows.
            painter.translate(0, 1e6 - top);
            layout.prepareGlyphs(painter, screen, origin, 0);
        });
        EXPECT_EQ(prepared, shown) << "wrapping " << wraps;
        EXPECT_FALSE(shown == drawn([](QPainter&) {})) << "the screen shows text, wrapping " << wraps;
        const QImage shifted = drawn([&](QPainter& painter) {
            painter.translate(0, 1e6 - top);
            // The last argument shifts the prepared glyphs by half a pixel, which must change the
            // pixels.
            layout.prepareGlyphs(painter, screen, origin, 0.5);
        });
        EXPECT_FALSE(shifted == shown) << "moved by half a pixel, wrapping " << wraps;
    }
}

TEST(LayoutManagerGuiTest, ColouringALongLineLaysOutOnlyTheSegmentsOnScreen)
{
    // About 5 MB of JSON without a line break.
    QString line = QStringLiteral("[");
    // Roughly 5000000 units of JSON-like text with wide characters, with no break, so the whole
    // text is one paragraph of many segments.
    for (int n = 0; line.size() < 5'000'000; ++n)
        line += QStringLiteral("{\"id\":%1,\"name\":\"項目%1\",\"active\":true},").arg(n);
    TextStorage storage(line);
    const qsizetype segmentsInLine = storage.length() / LayoutManager::SegmentUnits;

    for (const bool wraps : {false, true}) {
        SCOPED_TRACE(wraps ? "wrapped" : "unwrapped");
        LayoutManager layout(storage);
        layout.setFont(testFont());
        layout.setWrapWidth(900);
        layout.setWrapsLines(wraps);
        QSignalSpy redraws(&layout, &LayoutManager::needsDisplay);
        // A screen in the middle of the line.
        const QRectF caret = layout.caretRect(storage.length() / 2);
        const QRectF screen(wraps ? 0 : caret.left(), wraps ? caret.top() : 0, 900, 700);
        const TextRange visible = layout.glyphRange(screen);
        ASSERT_TRUE(visible.contains(storage.length() / 2));
        // The segments the screen needed are the bound for every check below.
        const qsizetype laidOut = layout.laidOutSegmentCount(0);
        EXPECT_LE(laidOut, 3) << "of " << segmentsInLine;
        const int rows = layout.rowsOfParagraph(0);

        // A token every few units over the screen and well beyond it, in one batch.
        std::vector<TemporaryAttributeRange> tokens;
        // 8000 units either side of the screen, with a 3-unit token every 5 units, added in one
        // call.
        const TextRange painted = TextRange::fromBounds(visible.location - 8000, visible.end() + 8000);
        for (qsizetype at = painted.location; at + 3 < painted.end(); at += 5)
            tokens.push_back({TextRange(at, 3), TemporaryAttributes{QColor(Qt::red), std::nullopt, std::nullopt, std::nullopt}});
        redraws.clear();
        const quint64 before = layout.segmentLayoutCount();
        // One batch sends one `needsDisplay`, lays nothing out and keeps the paragraph's rows.
        layout.addTemporaryAttributes(&layout, tokens);
        EXPECT_EQ(redraws.count(), 1);
        EXPECT_EQ(layout.segmentLayoutCount(), before) << "adding lays nothing out";
        EXPECT_EQ(layout.rowsOfParagraph(0), rows) << "the line keeps its heights";

        // Drawing the screen again lays out its segments again, and no others.
        QImage image(900, 700, QImage::Format_ARGB32);
        QPainter painter(&image);
        layout.draw(painter, screen, -screen.topLeft());
        painter.end();
        // Drawing again lays out at most the screen's segments. The paragraph keeps no more laid
        // out segments than before.
        EXPECT_LE(layout.segmentLayoutCount() - before, static_cast<quint64>(laidOut));
        EXPECT_LE(layout.laidOutSegmentCount(0), laidOut);
        EXPECT_EQ(layout.glyphRange(screen), visible);
        // The colours reached the layout drawn.
        bool red = false;
        // The red tokens must be found within the drawn range.
        layout.enumerateTemporaryAttributes(&layout, visible, [&](TextRange, const TemporaryAttributes& a) {
            red |= a.foreground == QColor(Qt::red);
        });
        EXPECT_TRUE(red);

        redraws.clear();
        // Removing all of an owner's tokens sends one redraw and leaves the rows as they were.
        layout.removeTemporaryAttributes(&layout);
        EXPECT_EQ(redraws.count(), 1);
        EXPECT_EQ(layout.rowsOfParagraph(0), rows);
    }
}

TEST(LayoutManagerGuiTest, TypingInOneLineOfManyKeepsTheOtherLinesUntouched)
{
    QString text;
    // 200000 short lines that do not wrap at 400 pixels, one row each.
    for (int i = 0; i < 200000; ++i) text += QStringLiteral("line %1\n").arg(i);
    TextStorage storage(text);
    LayoutManager layout(storage);
    layout.setFont(testFont());
    layout.setWrapWidth(400);
    layout.setWrapsLines(true);
    const qreal height = layout.documentHeight();
    const qsizetype tail = layout.paragraphStart(150000);

    // Typing near the top moves every later line; the tree of heights stays right.
    storage.replaceCharacters(TextRange(3, 0), QStringLiteral("xyz"));
    EXPECT_EQ(layout.paragraphStart(150000), tail + 3);
    EXPECT_EQ(layout.paragraphIndex(tail + 3), 150000);
    EXPECT_DOUBLE_EQ(layout.documentHeight(), height);
    // A line long enough to wrap: only its own rows change.
    storage.replaceCharacters(TextRange(layout.paragraphStart(10), 0), QString(300, QLatin1Char('w')));
    EXPECT_GT(layout.rowsOfParagraph(10), 1);
    EXPECT_DOUBLE_EQ(layout.documentHeight(), height + (layout.rowsOfParagraph(10) - 1) * layout.rowHeight());
    EXPECT_DOUBLE_EQ(layout.caretRect(layout.paragraphStart(11)).top(),
                     (10 + layout.rowsOfParagraph(10)) * layout.rowHeight());
    LayoutManager fresh(storage);
    fresh.setFont(testFont());
    fresh.setWrapWidth(400);
    fresh.setWrapsLines(true);
    // A fresh layout has the same paragraph starts as the one kept up to date through both edits.
    EXPECT_EQ(startsOf(layout), startsOf(fresh));
}

TEST(LayoutManagerGuiTest, ColouringOneScreenOfALongLineKeepsTheLayoutsOfTheOthers)
{
    QString line;
    // About 2000000 units of JSON-like text as one line.
    for (int n = 0; line.size() < 2'000'000; ++n) line += QStringLiteral("{\"key\":%1,\"value\":\"テキスト\"},").arg(n);
    TextStorage storage(line);
    for (const bool wraps : {false, true}) {
        SCOPED_TRACE(wraps ? "wrapped" : "unwrapped");
        LayoutManager layout(storage);
        layout.setFont(testFont());
        layout.setWrapWidth(900);
        layout.setWrapsLines(wraps);
        QImage image(900, 700, QImage::Format_ARGB32);
        const auto drawAt = [&](const QRectF& screen) {
            QPainter painter(&image);
            layout.draw(painter, screen, -screen.topLeft());
        };
        // The start of the line is drawn first: its rows are then known exactly.
        const QRectF start(0, 0, 900, 700);
        // Drawing the start first measures its rows, so the coloured screen later cannot change
        // the heights drawn there.
        drawAt(start);
        const QRectF caret = layout.caretRect(storage.length() / 2);
        const QRectF middle(wraps ? 0 : caret.left(), wraps ? caret.top() : 0, 900, 700);
        drawAt(middle);
        const TextRange shown = layout.glyphRange(middle);
        const int rows = layout.rowsOfParagraph(0);

        // Colouring exactly the middle screen's range.
        layout.addTemporaryAttributes(&layout, {{shown, TemporaryAttributes{QColor(Qt::blue), std::nullopt, std::nullopt, std::nullopt}}});
        EXPECT_EQ(layout.rowsOfParagraph(0), rows) << "heights laid out before stay";
        const quint64 before = layout.segmentLayoutCount();
        // The start is drawn with no new segment layout, since its colours did not change.
        drawAt(start);
        EXPECT_EQ(layout.segmentLayoutCount(), before) << "the start of the line was not coloured: its layout stays";
        drawAt(middle);
        // The middle screen's segments are laid out again to take the new colour.
        EXPECT_GT(layout.segmentLayoutCount(), before) << "the coloured screen is laid out again";
        layout.removeTemporaryAttributes(&layout);
        const quint64 afterRemoval = layout.segmentLayoutCount();
        drawAt(start);
        // Removing the colour leaves the start's cached layout in place.
        EXPECT_EQ(layout.segmentLayoutCount(), afterRemoval);
    }
}

// A composition stands in its line without being part of the text: what follows it moves on (and
// wraps), and every position the layout reports maps back to the text.
TEST(LayoutManagerGuiTest, ACompositionIsLaidOutInItsLineAndMapsBackToTheText)
{
    TextStorage storage(QStringLiteral("abc def\nghi"));
    LayoutManager layout(storage);
    layout.setFont(testFont());
    const qreal w = layout.averageCharacterWidth();
    const qreal row = layout.rowHeight();
    const std::uint64_t revision = storage.revision();

    // "XYZ" stands at 2, between "ab" and "c", while the storage keeps its text and revision.
    layout.setMarkedText(QStringLiteral("XYZ"), {2});
    EXPECT_NEAR(layout.caretRect(2).left(), 2 * w, 0.5) << "a caret at the composition stands before it";
    // Caret 3 follows "c": "ab", the three composed characters and "c" put it at column 6.
    // `markedCaretRect(2, 3)`, after the third composed character, is at column 5.
    EXPECT_NEAR(layout.caretRect(3).left(), 6 * w, 0.5);
    EXPECT_NEAR(layout.markedCaretRect(2, 3).left(), 5 * w, 0.5);
    EXPECT_NEAR(layout.caretRect(9).left(), 1 * w, 0.5) << "the next line stays";
    // "d", text index 4, stands at column 7 behind the composition, so 7.5 columns maps to 4.
    EXPECT_EQ(layout.characterIndex(QPointF(7.5 * w, row / 2)), 4);
    EXPECT_EQ(layout.characterIndex(QPointF(3.5 * w, row / 2)), 2) << "inside the composition: its place";
    EXPECT_NEAR(layout.boundingRect(TextRange(2, 1)).left(), 5 * w, 0.5);
    std::vector<LineFragment> fragments = layout.lineFragments(QRectF(0, 0, 1000, 1000));
    ASSERT_EQ(fragments.size(), 2u);
    // The first fragment covers "abc def" and its break, 8 units, and is used 10 columns wide: 7
    // characters plus 3 composed ones.
    EXPECT_EQ(fragments[0].characterRange, TextRange(0, 8));
    EXPECT_NEAR(fragments[0].usedRect.width(), 10 * w, 0.5);
    EXPECT_EQ(storage.revision(), revision);

    // Several carets: the composition at each, in one line.
    layout.setMarkedText(QStringLiteral("XYZ"), {5, 1});
    EXPECT_EQ(layout.markedLocations(), (std::vector<qsizetype>{1, 5}));
    EXPECT_NEAR(layout.caretRect(6).left(), 12 * w, 0.5);
    EXPECT_EQ(layout.characterIndex(QPointF(9.5 * w, row / 2)), 5) << "in the second composition";
    EXPECT_EQ(layout.characterIndex(QPointF(12.5 * w, row / 2)), 6);

    // It follows edits before it.
    storage.replaceCharacters(TextRange(0, 0), QStringLiteral("__"));
    EXPECT_EQ(layout.markedLocations(), (std::vector<qsizetype>{3, 7}));
    EXPECT_NEAR(layout.caretRect(8).left(), 14 * w, 0.5);
    layout.clearMarkedText();
    EXPECT_NEAR(layout.caretRect(8).left(), 8 * w, 0.5);

    // With wrapping it wraps with its line.
    layout.setWrapsLines(true);
    // At 12 columns, "__abc def" and its break, 10 units, fit in one row.
    layout.setWrapWidth(12 * w);
    layout.lineFragments(QRectF(0, 0, 1000, 1000));
    EXPECT_EQ(layout.rowsOfParagraph(0), 1);
    layout.setMarkedText(QString(20, QChar(u'x')), {4});
    layout.lineFragments(QRectF(0, 0, 1000, 1000));
    EXPECT_GE(layout.rowsOfParagraph(0), 3);
    EXPECT_GE(layout.caretRect(5).top(), 2 * row);
    EXPECT_GE(layout.caretRect(11).top(), 3 * row) << "the next line moves down";
    layout.clearMarkedText();
    layout.lineFragments(QRectF(0, 0, 1000, 1000));
    EXPECT_EQ(layout.rowsOfParagraph(0), 1);
}

TEST(LayoutManagerGuiTest, ACompositionOnTheEmptyLastLineOrInALongLine)
{
    TextStorage storage(QStringLiteral("abc\n"));
    LayoutManager layout(storage);
    layout.setFont(testFont());
    const qreal w = layout.averageCharacterWidth();
    EXPECT_TRUE(layout.hasExtraLineFragment());
    // A composition at 4, the empty last line after "abc\n", makes that line a real fragment, (4,
    // 0), at row 1.
    layout.setMarkedText(QStringLiteral("あい"), {4});
    EXPECT_FALSE(layout.hasExtraLineFragment()) << "the composition makes the last line a line";
    const std::vector<LineFragment> fragments = layout.lineFragments(QRectF(0, 0, 1000, 1000));
    ASSERT_EQ(fragments.size(), 2u);
    EXPECT_EQ(fragments[1].characterRange, TextRange(4, 0));
    // The caret after both composed characters is more than two columns in, so the composition is
    // laid out wider than two narrow columns.
    EXPECT_GT(layout.markedCaretRect(4, 2).left(), 2 * w);
    EXPECT_EQ(layout.markedCaretRect(4, 2).top(), layout.rowHeight());
    layout.clearMarkedText();
    EXPECT_TRUE(layout.hasExtraLineFragment());

    // In a line of several segments each keystroke lays out again only the segment it stands in.
    storage.setString(QString(3 * LayoutManager::SegmentUnits, QChar(u'a')));
    layout.lineFragments(QRectF(-1e7, 0, 2e7, 100));
    const qsizetype segments = layout.laidOutSegmentCount(0);
    ASSERT_GE(segments, 3);
    const quint64 before = layout.segmentLayoutCount();
    // 100 units into the second segment, away from its edges.
    const qsizetype middle = LayoutManager::SegmentUnits + 100;
    const qreal x = layout.caretRect(middle + 10).left();
    for (int keystroke = 1; keystroke <= 3; ++keystroke) {
        // Each keystroke's longer composition pushes caret `middle + 10` one column further, and
        // lays out again only the segment holding it: 3 keystrokes, 3 layouts.
        layout.setMarkedText(QString(keystroke, QChar(u'k')), {middle});
        EXPECT_NEAR(layout.caretRect(middle + 10).left(), x + keystroke * w, 0.5);
    }
    EXPECT_EQ(layout.segmentLayoutCount() - before, 3u);
    EXPECT_EQ(layout.laidOutSegmentCount(0), segments);
}

// A keystroke asks for its own rows to be drawn again; only a change of rows moves the rest.
TEST(LayoutManagerGuiTest, AnEditAsksToRedrawItsRowsOrEverythingBelowWhenRowsMove)
{
    QString text;
    // One hundred lines of about 15 units each. At 12 columns they wrap to two rows, and one more
    // unit still keeps two.
    for (int i = 0; i < 100; ++i) text += QStringLiteral("line %1 of text\n").arg(i);
    for (const bool wraps : {false, true}) {
        SCOPED_TRACE(wraps ? "wrapped" : "unwrapped");
        TextStorage storage(text);
        LayoutManager layout(storage);
        layout.setFont(testFont());
        layout.setWrapWidth(12 * layout.averageCharacterWidth());
        layout.setWrapsLines(wraps);
        layout.lineFragments(QRectF(0, 0, 1000, 30 * layout.rowHeight()));  // on screen: laid out
        // A view's request for its caret's rows must not change what the edits below report.
        layout.paragraphsRect(0, 0);  // as a view asks for its caret's rows
        const qreal row = layout.rowHeight();
        QSignalSpy redraws(&layout, &LayoutManager::needsDisplay);
        QSignalSpy changes(&layout, &LayoutManager::layoutChanged);

        storage.replaceCharacters(TextRange(layout.paragraphStart(5) + 2, 0), QStringLiteral("x"));
        ASSERT_EQ(redraws.size(), 1);
        EXPECT_EQ(changes.size(), 0);
        const QRectF rows = redraws.takeFirst().at(0).toRectF();
        EXPECT_EQ(rows, layout.paragraphsRect(5, 5));
        EXPECT_DOUBLE_EQ(rows.height(), layout.rowsOfParagraph(5) * row);

        // A break at the start of paragraph 7 adds a paragraph, so the rows below move. One
        // `layoutChanged` and one redraw run from paragraph 6's top to the end of the document.
        storage.replaceCharacters(TextRange(layout.paragraphStart(7), 0), QStringLiteral("\n"));
        ASSERT_EQ(redraws.size(), 1);
        EXPECT_EQ(changes.size(), 1);
        const QRectF below = redraws.takeFirst().at(0).toRectF();
        EXPECT_DOUBLE_EQ(below.top(), layout.paragraphsRect(6, 6).top());
        EXPECT_GE(below.bottom(), layout.documentHeight());
    }
}

// Colouring the same screen again after a keystroke lays out and redraws only what changed colour.
TEST(LayoutManagerGuiTest, SettingColoursAgainRedrawsOnlyWhereTheyDiffer)
{
    QString text;
    for (int i = 0; i < 50; ++i) text += QStringLiteral("int value%1 = %1;\n").arg(i);
    TextStorage storage(text);
    LayoutManager layout(storage);
    layout.setFont(testFont());
    TemporaryAttributes keyword;
    keyword.foreground = QColor(175, 82, 222);
    TemporaryAttributes number;
    number.foreground = QColor(255, 149, 0);
    std::vector<TemporaryAttributeRange> colours;
    // Each line's first three units get the same colour, 50 runs for one owner.
    for (qsizetype i = 0; i < 50; ++i) colours.push_back({TextRange(layout.paragraphStart(i), 3), keyword});
    const int owner = 0;
    layout.setTemporaryAttributes(&owner, colours);
    layout.lineFragments(QRectF(0, 0, 1000, 50 * layout.rowHeight()));
    ASSERT_TRUE(layout.isParagraphLaidOut(3));

    QSignalSpy redraws(&layout, &LayoutManager::needsDisplay);
    // Setting the same 50 runs again sends no redraw and keeps the cached layouts.
    layout.setTemporaryAttributes(&owner, colours);
    EXPECT_EQ(redraws.size(), 0);
    EXPECT_TRUE(layout.isParagraphLaidOut(3));

    colours[20].attributes = number;
    // Only run 20 differs. Only paragraph 20 is redrawn and loses its layout, while paragraph 3
    // keeps its layout.
    layout.setTemporaryAttributes(&owner, colours);
    ASSERT_EQ(redraws.size(), 1);
    EXPECT_EQ(redraws.takeFirst().at(0).toRectF(), layout.paragraphsRect(20, 20));
    EXPECT_TRUE(layout.isParagraphLaidOut(3));
    EXPECT_FALSE(layout.isParagraphLaidOut(20));
    std::vector<std::pair<TextRange, QColor>> seen;
    layout.enumerateTemporaryAttributes(&owner, TextRange(0, storage.length()),
                                        [&](TextRange r, const TemporaryAttributes& a) { seen.emplace_back(r, *a.foreground); });
    // Still 50 runs: run 20 took the new colour and run 21 kept the old one.
    ASSERT_EQ(seen.size(), 50u);
    EXPECT_EQ(seen[20].second, QColor(255, 149, 0));
    EXPECT_EQ(seen[21].second, QColor(175, 82, 222));

    // Fewer colours than before: the ones that went are redrawn too.
    colours.resize(10);
    // Dropping runs 10 to 49 redraws one rect from paragraph 10's top to paragraph 49's bottom,
    // covering every run that went.
    layout.setTemporaryAttributes(&owner, colours);
    ASSERT_EQ(redraws.size(), 1);
    const QRectF gone = redraws.takeFirst().at(0).toRectF();
    EXPECT_DOUBLE_EQ(gone.top(), layout.paragraphsRect(10, 10).top());
    EXPECT_DOUBLE_EQ(gone.bottom(), layout.paragraphsRect(49, 49).bottom());
}
