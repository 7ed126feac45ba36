/*
 * Line and selection commands are checked here through their CommandEdit results: parallel lists
 * of ranges and replacement strings, and for selection commands an optional list of new
 * selections. applied() plays an edit on a copy of the text, so most tests compare whole texts
 * rather than ranges. TextReader wraps the text for every command. The tests cover its substring
 * clamping, and the fact that a command covering the whole text sees that text's own storage.
 * Offsets are UTF-16 units throughout, so surrogate pairs count as two.
 */
#include "commands/LineEdits.h"
#include "commands/SelectionEdits.h"
#include "editor/TextReader.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace korimado;

namespace {

// This builds a QString from a UTF-16 literal, so astral characters and combining marks in u""
// literals keep their exact code units.
QString s(const char16_t* text)
{
    return QString::fromUtf16(text);
}

// The text after applying an edit (non-overlapping ranges) back to front.
QString applied(QString text, const CommandEdit& edit)
{
    // Edits are replayed from the last range down, so each replacement leaves the offsets of
    // earlier ranges valid. This holds only for ranges sorted ascending, not overlapping, and
    // matched index for index with strings.
    for (size_t i = edit.ranges.size(); i-- > 0;)
        text.replace(edit.ranges[i].location, edit.ranges[i].length, edit.strings[static_cast<qsizetype>(i)]);
    return text;
}

}  // namespace

TEST(LineEdits, DuplicateWithAndWithoutAFinalTerminator)
{
    // Without a final terminator, the given terminator joins the two copies. With one, the text's
    // own "\n" is reused and the argument is not used. Empty text yields just the terminator.
    EXPECT_EQ(LineEdits::duplicate(QStringLiteral("abc"), QStringLiteral("\n")), QStringLiteral("abc\nabc"));
    EXPECT_EQ(LineEdits::duplicate(QStringLiteral("abc\n"), QStringLiteral("\r\n")), QStringLiteral("abc\nabc\n"));
    EXPECT_EQ(LineEdits::duplicate(QString(), QStringLiteral("\r\n")), QStringLiteral("\r\n"));
}

TEST(LineEdits, JoinExtendsACaretsBlockByTheNextLine)
{
    const QString text = QStringLiteral("a\nb\nc");
    // With the flag set, {0, 2} ("a\n") grows by the next line to {0, 4}. With it clear, the block
    // stays as given.
    EXPECT_EQ(LineEdits::blocksToJoin(TextReader(text), {{0, 2}}, true), std::vector<TextRange>({{0, 4}}));
    EXPECT_EQ(LineEdits::blocksToJoin(TextReader(text), {{0, 2}}, false), std::vector<TextRange>({{0, 2}}));
    // The block {4, 1} is "c", the last line, which has no next line to take.
    EXPECT_EQ(LineEdits::blocksToJoin(TextReader(text), {{4, 1}}, true), std::vector<TextRange>({{4, 1}})) << "last line";
    EXPECT_EQ(LineEdits::blocksToJoin(TextReader(text), {{0, 2}, {4, 1}}, true), std::vector<TextRange>({{0, 4}, {4, 1}}))
        << "only the first block grows";
}

// A command on every line of a large text gets the text itself, not a copy of tens of megabytes;
// a part of it is its own string.
TEST(LineEdits, TheWholeTextReachesATransformUncopied)
{
    const QString text = QStringLiteral("b\r\n\U00020BB7a\nc");
    const TextReader reader(text);
    const CommandEdit whole = LineEdits::transformBlocks(reader, {{0, text.size()}}, [&](const QString& block) {
        // Equal constData pointers show the block is the text's own storage. Returning it
        // unchanged makes the single string equal the text.
        EXPECT_EQ(block.constData(), text.constData());
        return block;
    });
    EXPECT_EQ(whole.strings, QStringList{text});
    // Offsets 3 and 4 hold the surrogate pair of U+20BB7 and offset 5 holds "a". "b\r\n" fills 0
    // to 2.
    EXPECT_EQ(reader.substring({3, 3}), QStringLiteral("\U00020BB7a"));
    // The range {6, 100} is cut to the two units that remain.
    EXPECT_EQ(reader.substring({6, 100}), QStringLiteral("\nc")) << "clamped to the text";
}

TEST(LineEdits, ShuffleKeepsTheTerminatorPattern)
{
    // A fixed seed makes the 20 permutations the same on every run.
    QRandomGenerator random(7);
    for (int i = 0; i < 20; ++i) {
        const QString shuffled = LineEdits::shuffle(QStringLiteral("x\ny\r\nz"), random);
        ASSERT_EQ(shuffled.size(), 6);
        // Whatever order the letters take, "\n" stays at 1 and "\r\n" at 3 to 4. The letters at 0,
        // 2 and 5 must be a permutation of xyz.
        EXPECT_EQ(shuffled.mid(1, 1), QStringLiteral("\n"));
        EXPECT_EQ(shuffled.mid(3, 2), QStringLiteral("\r\n"));
        QString letters = QString(shuffled[0]) + shuffled[2] + shuffled[5];
        std::sort(letters.begin(), letters.end());
        EXPECT_EQ(letters, QStringLiteral("xyz"));
    }
}

TEST(LineEdits, MoveSkipsBlocksAtTheEdgesAndKeepsEndings)
{
    const QString text = QStringLiteral("one\ntwo\nthree");
    // Moving the first line up, or the last line down, yields an empty edit.
    EXPECT_TRUE(LineEdits::moveUp(TextReader(text), {{0, 4}}).isEmpty());
    EXPECT_TRUE(LineEdits::moveDown(TextReader(text), {{8, 5}}).isEmpty());
    // "two\n" at {4, 4} swaps with the unterminated "three". The moved line ends up last without
    // its "\n", and "three" gains one.
    EXPECT_EQ(applied(text, LineEdits::moveDown(TextReader(text), {{4, 4}})), QStringLiteral("one\nthree\ntwo"));
    const CommandEdit up = LineEdits::moveUp(TextReader(text), {{8, 5}});
    // A single range covering both lines, "two\nthree", is replaced with the swapped pair.
    EXPECT_EQ(up.ranges, std::vector<TextRange>({{4, 9}}));
    EXPECT_EQ(applied(text, up), QStringLiteral("one\nthree\ntwo"));
    const QString crlf = QStringLiteral("a\r\nb\r\nc\r\n");
    // {3, 3} is "b\r\n". Each line keeps a "\r\n" ending after the swap.
    EXPECT_EQ(applied(crlf, LineEdits::moveUp(TextReader(crlf), {{3, 3}})), QStringLiteral("b\r\na\r\nc\r\n"));
}

TEST(LineEdits, TrimCommentAndShiftEveryLine)
{
    EXPECT_EQ(LineEdits::trimTrailingWhitespace(QStringLiteral("a \t\nb  ")), QStringLiteral("a\nb"));
    // U+3000 is whitespace but is kept; only spaces and tabs are trimmed.
    EXPECT_EQ(LineEdits::trimTrailingWhitespace(s(u"a\u3000 \r\n")), s(u"a\u3000\r\n")) << "only spaces and tabs";
    // The marker and a space go after each line's indent. An empty line gets the marker and a
    // space too.
    EXPECT_EQ(LineEdits::inlineComment(QStringLiteral("  a\n\nb"), QStringLiteral("//")),
              QStringLiteral("  // a\n// \n// b"));
    // With the flag set, four spaces go before every line, the empty middle line included. Nothing
    // is added after the final "\n".
    EXPECT_EQ(LineEdits::shiftRight(QStringLiteral("a\n\nb\n"), 4, true), QStringLiteral("    a\n    \n    b\n"));
    // Width 0 still inserts one space, and width 4 with the flag clear inserts one tab, keeping
    // "\r\n".
    EXPECT_EQ(LineEdits::shiftRight(QStringLiteral("a"), 0, true), QStringLiteral(" a"));
    EXPECT_EQ(LineEdits::shiftRight(QStringLiteral("a\r\nb"), 4, false), QStringLiteral("\ta\r\n\tb"));
}

TEST(SelectionEdits, SurroundReselectsEachTextInside)
{
    const QString text = QStringLiteral("x yz");
    // The new selections cover each text inside its quotes. "yz" moves from 2 to 5: 2 for the
    // first pair of quotes plus 1 for its own opening quote.
    const auto result = SelectionEdits::surround(TextReader(text), {{0, 1}, {2, 2}}, QStringLiteral("'"), QStringLiteral("'"));
    EXPECT_EQ(applied(text, result.edit), QStringLiteral("'x' 'yz'"));
    ASSERT_TRUE(result.selections.has_value());
    EXPECT_EQ(*result.selections, std::vector<TextRange>({{1, 1}, {5, 2}}));
    // With an empty suffix only "<b>" goes in at 1, and the caret lands after it at 4.
    const auto prefixOnly = SelectionEdits::surround(TextReader(text), {{1, 0}}, QStringLiteral("<b>"), QString());
    EXPECT_EQ(applied(text, prefixOnly.edit), QStringLiteral("x<b> yz"));
    EXPECT_EQ(*prefixOnly.selections, std::vector<TextRange>({{4, 0}}));
}

TEST(SelectionEdits, SnippetPlaceholdersAndCarets)
{
    const QString text = QStringLiteral("ab cd");
    // Each selection's text replaces ${selection}. With no ${cursor} in the snippet, selections
    // stays empty.
    const auto wrapped = SelectionEdits::insertSnippet(TextReader(text), {{0, 2}, {3, 2}}, QStringLiteral("[${selection}]"));
    EXPECT_EQ(applied(text, wrapped.edit), QStringLiteral("[ab] [cd]"));
    EXPECT_FALSE(wrapped.selections.has_value()) << "no mark: the carets at the ends stand";

    // Only the first ${cursor} places the caret, at 1. Every other mark is removed without a
    // trace.
    const auto twice = SelectionEdits::insertSnippet(TextReader(QString()), {{0, 0}}, QStringLiteral("a${cursor}b${cursor}c"));
    EXPECT_EQ(twice.edit.strings, QStringList{QStringLiteral("abc")});
    EXPECT_EQ(*twice.selections, std::vector<TextRange>({{1, 0}}));

    // The selected text's own "${cursor}" becomes the mark: selection goes in first.
    const QString marked = QStringLiteral("x${cursor}y");
    // The selected text is substituted first, so its own ${cursor} becomes the mark. Removing it
    // gives "(xy)" with the caret at 2.
    const auto inherited = SelectionEdits::insertSnippet(TextReader(marked), {{0, marked.size()}}, QStringLiteral("(${selection})"));
    EXPECT_EQ(inherited.edit.strings, QStringList{QStringLiteral("(xy)")});
    EXPECT_EQ(*inherited.selections, std::vector<TextRange>({{2, 0}}));

    // Carets after an emoji and after a combining sequence, with a shift from the first selection.
    const QString body = s(u"\U0001F600e\u0301${cursor}!");
    // The inserted body is 5 units: U+1F600 is 2, "e" plus U+0301 is 2, "!" is 1. The first caret
    // is 0 + 4. The second starts at 3, shifts by 5 - 2 for the first replacement, then moves 4
    // more.
    const auto emoji = SelectionEdits::insertSnippet(TextReader(text), {{0, 2}, {3, 0}}, body);
    EXPECT_EQ(emoji.edit.strings[0], s(u"\U0001F600e\u0301!"));
    EXPECT_EQ(*emoji.selections, std::vector<TextRange>({{4, 0}, {3 + (5 - 2) + 4, 0}}));
    // A mark between a letter and its combining accent puts the caret after the whole character.
    const auto split = SelectionEdits::insertSnippet(TextReader(QString()), {{0, 0}}, s(u"e${cursor}\u0301x"));
    EXPECT_EQ(*split.selections, std::vector<TextRange>({{2, 0}}));
}

TEST(SelectionEdits, ConversionRangesTakeWordsOnlyWhenAllAreCarets)
{
    const QString text = QStringLiteral("alpha beta gamma");
    // Because every selection is a caret, each becomes its word. The caret at 16, the text's end,
    // takes "gamma" at {11, 5}.
    EXPECT_EQ(SelectionEdits::conversionRanges(TextReader(text), {{2, 0}, {6, 0}, {16, 0}}),
              std::vector<TextRange>({{0, 5}, {6, 4}, {11, 5}}));
    // One selection is not empty, so all ranges come back as given, the caret included.
    EXPECT_EQ(SelectionEdits::conversionRanges(TextReader(text), {{1, 0}, {6, 2}}), std::vector<TextRange>({{1, 0}, {6, 2}}));
}

TEST(SelectionEdits, LineTargetsAndBeeps)
{
    const QString abc = QStringLiteral("a\nb\nc");
    const auto at = [](const QString& text, qint64 n) {
        const auto t = SelectionEdits::lineTarget(TextReader(text), n);
        return std::make_pair(t.offset, t.beep);
    };
    EXPECT_EQ(at(abc, 3), std::make_pair(qsizetype{4}, false));
    EXPECT_EQ(at(abc, 4), std::make_pair(qsizetype{5}, false));
    EXPECT_EQ(at(abc, 5), std::make_pair(qsizetype{5}, true));
    const QString ended = QStringLiteral("a\nb\n");
    EXPECT_EQ(at(ended, 3), std::make_pair(qsizetype{4}, false));
    EXPECT_EQ(at(ended, 4), std::make_pair(qsizetype{4}, true));
    EXPECT_EQ(at(abc, 0), std::make_pair(qsizetype{0}, false));
    EXPECT_EQ(at(abc, -3), std::make_pair(qsizetype{0}, false));
    EXPECT_EQ(at(QStringLiteral("a\r\nb"), 2), std::make_pair(qsizetype{3}, false));
}

TEST(SelectionEdits, InspectionTakesTheWholeCharacterAtACaret)
{
    const QString text = s(u"e\u0301\U0001F338");
    // At a caret, the whole grapheme is taken: "e" plus U+0301 at 0, the surrogate pair at 2,
    // nothing at the end (4). A non-empty range returns the selected text as is.
    EXPECT_EQ(SelectionEdits::inspectionSubject(text, {0, 0}), s(u"e\u0301"));
    EXPECT_EQ(SelectionEdits::inspectionSubject(text, {2, 0}), s(u"\U0001F338"));
    EXPECT_EQ(SelectionEdits::inspectionSubject(text, {4, 0}), QString());
    EXPECT_EQ(SelectionEdits::inspectionSubject(text, {0, 4}), text);
}
