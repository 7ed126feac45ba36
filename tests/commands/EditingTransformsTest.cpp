/*
 * The pure string transforms of EditingTransforms are tested on their own: line splitting with
 * kept terminators, indentation, comment toggling, sorting, dedupe, width conversion, scalar
 * parsing and character descriptions. Sort tests build their expected order with a stable sort
 * over localizedStandardSortKey byte arrays. The implementation must therefore match that order
 * exactly, ties included, in both directions. The large random tests use fixed seeds and pass the
 * sizes the comments name, so that the work in parts is compared against the plain references.
 */
#include "commands/EditingTransforms.h"

#include "platform/foundation/LocalizedStandardCompare.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

using namespace korimado;
using ET = EditingTransforms;

namespace {

// This builds a QString from UTF-16 units, keeping astral characters and combining marks exact.
QString s(const char16_t* text)
{
    return QString::fromUtf16(text);
}

}  // namespace

TEST(EditingTransforms, LinesKeepEveryTerminatorAndJoinBackExactly)
{
    // A Line is {content, ending}, and "\r\n" is one ending, not two.
    const auto crlf = ET::lines(s(u"a\r\nb"));
    ASSERT_EQ(crlf.size(), 2u);
    EXPECT_EQ(crlf[0], (ET::Line{QStringLiteral("a"), QStringLiteral("\r\n")}));
    EXPECT_EQ(crlf[1], (ET::Line{QStringLiteral("b"), QString()}));
    // A final terminator does not make an empty last line, and empty text gives no lines at all.
    EXPECT_EQ(ET::lines(QStringLiteral("a\n")).size(), 1u) << "no extra empty last line";
    EXPECT_TRUE(ET::lines(QString()).empty());

    // The seven lines are: one (\r), two (\r\n), an empty one (\n), three (U+0085), four (U+2028),
    // five (U+2029), and six with no ending. joined() must rebuild the text exactly.
    const QString mixed = s(u"one\rtwo\r\n\nthree\u0085four\u2028five\u2029six");
    const auto all = ET::lines(mixed);
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(all[0].ending, QStringLiteral("\r"));
    EXPECT_EQ(all[2].content, QString());
    EXPECT_EQ(all[4].ending, s(u"\u2028"));
    EXPECT_EQ(ET::joined(all), mixed);
}

TEST(EditingTransforms, IndentRemovesOneTabOrUpToWidthSpaces)
{
    // With the last flag set, one level is removed: a single tab, else up to width spaces. "
    // x" keeps 2 of its 6 spaces, and "  x" loses both.
    EXPECT_EQ(ET::indent(QStringLiteral("\t  x"), 4, false, true), QStringLiteral("  x"));
    EXPECT_EQ(ET::indent(QStringLiteral("      x"), 4, false, true), QStringLiteral("  x"));
    EXPECT_EQ(ET::indent(QStringLiteral("  x"), 4, false, true), QStringLiteral("x"));
    // With the last flag clear, a level is added: width 0 becomes one space when the third flag is
    // set, and a tab when it is clear.
    EXPECT_EQ(ET::indent(QStringLiteral("a\r\n\r\nb"), 0, true, false), QStringLiteral(" a\r\n \r\n b"))
        << "width at least 1, blank lines too, endings kept";
    EXPECT_EQ(ET::indent(QStringLiteral("a\nb"), 4, false, false), QStringLiteral("\ta\n\tb"));
}

TEST(EditingTransforms, ConvertIndentationMeasuresTabStops)
{
    // Columns follow tab stops: " \t" reaches column 4, so it becomes one tab, or four spaces. "\t
    // \t" reaches 4, then 5, then 8, giving eight spaces.
    EXPECT_EQ(ET::convertIndentation(QStringLiteral(" \tx"), 4, false), QStringLiteral("\tx"));
    EXPECT_EQ(ET::convertIndentation(QStringLiteral(" \tx"), 4, true), QStringLiteral("    x"));
    EXPECT_EQ(ET::convertIndentation(QStringLiteral("\t \tx"), 4, true), QString(8, u' ') + u'x');
    // Six spaces become a tab plus 2 spaces. " \t " reaches 4, then 5, giving a tab and a space.
    EXPECT_EQ(ET::convertIndentation(QStringLiteral("      y\n \t "), 4, false), QStringLiteral("\t  y\n\t "))
        << "a line of blanks only is converted too";
}

TEST(EditingTransforms, ToggleLineCommentNeedsEveryCandidateCommented)
{
    const QString mixed = QStringLiteral("  a\n\n  // b");
    // One uncommented candidate ("  a") is enough to comment every non-blank line, including the
    // already commented "  // b". The blank line is left alone.
    EXPECT_EQ(ET::toggleLineComment(mixed, QStringLiteral("//")), QStringLiteral("  // a\n\n  // // b"));
    // When every candidate is commented, the marker comes off each line together with the one
    // space after it, if there is one.
    EXPECT_EQ(ET::toggleLineComment(QStringLiteral("  // a\n  //b"), QStringLiteral("//")), QStringLiteral("  a\n  b"));
    EXPECT_EQ(ET::toggleLineComment(QStringLiteral("  \n\t"), QStringLiteral("#")), QStringLiteral("  \n\t"))
        << "only blank lines: unchanged";
    EXPECT_EQ(ET::toggleLineComment(QStringLiteral("x\r\ny\r\n"), QStringLiteral("#")), QStringLiteral("# x\r\n# y\r\n"));
    // A line holding only the marker uncomments to an empty string.
    EXPECT_EQ(ET::toggleLineComment(QStringLiteral("#"), QStringLiteral("#")), QString());
    // A marker followed by a combining mark is another character, so the line is not commented.
    EXPECT_EQ(ET::toggleLineComment(s(u"#\u0301x"), QStringLiteral("#")), s(u"# #\u0301x"));
}

TEST(EditingTransforms, UncommentTriesTheBlockThenTheLines)
{
    const std::pair<QString, QString> block{QStringLiteral("/*"), QStringLiteral("*/")};
    // Delimiters are removed, but the spaces inside and around them stay.
    EXPECT_EQ(ET::uncomment(QStringLiteral("  /* x */  "), std::nullopt, block), QStringLiteral("   x   "));
    EXPECT_EQ(ET::uncomment(QStringLiteral("/* a */ b */"), std::nullopt, block), QStringLiteral(" a */ b "));
    // The text as a whole is not one block comment, so line markers are removed. "c", which has
    // none, is kept as it is.
    EXPECT_EQ(ET::uncomment(QStringLiteral("  // a\n//b\nc"), QStringLiteral("//"), block), QStringLiteral("  a\nb\nc"));
    EXPECT_EQ(ET::uncomment(QStringLiteral("/*/"), std::nullopt, block), QStringLiteral("/*/"))
        << "the end delimiter must not overlap the start";
    // With no markers at all, the text comes back unchanged.
    EXPECT_EQ(ET::uncomment(QStringLiteral("x"), std::nullopt, std::nullopt), QStringLiteral("x"));
}

TEST(EditingTransforms, SortIsCaseInsensitiveNumericAndStable)
{
    // Case is ignored and digits compare as numbers: A1 < a2 < b10. A final "\n" stays at the end,
    // and a text without one gets none.
    EXPECT_EQ(ET::sortLines(QStringLiteral("b10\na2\nA1"), true, std::nullopt), QStringLiteral("A1\na2\nb10"));
    EXPECT_EQ(ET::sortLines(QStringLiteral("b\na\n"), true, std::nullopt), QStringLiteral("a\nb\n"));
    EXPECT_EQ(ET::sortLines(QStringLiteral("b\na"), true, std::nullopt), QStringLiteral("a\nb"));
    // In descending numeric order: x100, x10, x9, x2.
    EXPECT_EQ(ET::sortLines(QStringLiteral("x9\nx10\nx100\nx2"), false, std::nullopt), QStringLiteral("x100\nx10\nx9\nx2"));
    EXPECT_EQ(ET::sortLines(QStringLiteral("b\r\na\r\nc"), true, std::nullopt), QStringLiteral("a\r\nb\r\nc"))
        << "endings stay by position, the last without one";

    // Equal keys keep their order, ascending and descending alike.
    const QString tied = QStringLiteral("k2 first\nk1 x\nk2 second\nk1 y");
    // The key is the capture group if there is one, else the whole match. Tied lines keep their
    // input order in both directions; descending does not reverse them.
    EXPECT_EQ(ET::sortLines(tied, true, QStringLiteral("(k\\d)")), QStringLiteral("k1 x\nk1 y\nk2 first\nk2 second"));
    EXPECT_EQ(ET::sortLines(tied, false, QStringLiteral("k\\d")), QStringLiteral("k2 first\nk2 second\nk1 x\nk1 y"));

    // Keys that differ only in case or width compare equal: no order by code units among them.
    const QString cases = QStringLiteral("apple\nApple\nb\napple\nAPPLE\nＡｐｐｌｅ\n");
    // All five apple forms compare equal, so they keep input order. "b" goes after them ascending
    // and before them descending.
    EXPECT_EQ(ET::sortLines(cases, true, std::nullopt), QStringLiteral("apple\nApple\napple\nAPPLE\nＡｐｐｌｅ\nb\n"));
    EXPECT_EQ(ET::sortLines(cases, false, std::nullopt), QStringLiteral("b\napple\nApple\napple\nAPPLE\nＡｐｐｌｅ\n"));
    // The key is the last letter: "z A" sorts first, and "x B" and "y b" tie, keeping their order.
    EXPECT_EQ(ET::sortLines(QStringLiteral("x B\ny b\nz A"), true, QStringLiteral("[a-zA-Z]$")),
              QStringLiteral("z A\nx B\ny b"));
}

TEST(EditingTransforms, SortOfManyLinesMatchesAStableSortByTheLocalizedComparison)
{
    // Long shared beginnings, case and width variants, numbers, repeats and lines longer than a
    // short key buffer: keys that tie in their first bytes or entirely.
    QRandomGenerator random(42);
    // Stems that collate alike, plus an empty one, make many keys tie in their first bytes or
    // completely.
    const QStringList stems = {QStringLiteral("item"), QStringLiteral("Item"), QStringLiteral("ｉｔｅｍ"),
                               QStringLiteral("a very long shared beginning of a line "), QStringLiteral("日本語"),
                               QStringLiteral("e\u0301"), QString()};
    QStringList lines;
    for (int i = 0; i < 3000; ++i) {
        QString line = stems[random.bounded(int(stems.size()))];
        line += QString::number(random.bounded(40));
        // About one line in 50 gets 300 copies of "x" or "y", longer than a short key buffer.
        if (random.bounded(50) == 0) line += QString(300, QChar(u'x' + random.bounded(2)));
        lines << line;
    }
    const QString text = lines.join(u'\n') + u'\n';
    for (const bool ascending : {true, false}) {
        QStringList expected = lines;
        // The collation alone decides: lines it cannot tell apart keep their order.
        std::stable_sort(expected.begin(), expected.end(), [&](const QString& a, const QString& b) {
            const QByteArray x = localizedStandardSortKey(a);
            const QByteArray y = localizedStandardSortKey(b);
            return ascending ? x < y : y < x;
        });
        EXPECT_EQ(ET::sortLines(text, ascending, std::nullopt), expected.join(u'\n') + u'\n') << ascending;
    }

    // Lines equal in every unit keep their order, which their endings show.
    EXPECT_EQ(ET::sortLines(QStringLiteral("b\nx\r\nx\na"), true, std::nullopt), QStringLiteral("a\nb\nx\r\nx"));
    EXPECT_EQ(ET::sortLines(QStringLiteral("x\r\nb\nx\n"), false, std::nullopt), QStringLiteral("x\r\nx\nb\n"));
}

TEST(EditingTransforms, DedupeOfManyLinesKeepsEachFirstOccurrence)
{
    QRandomGenerator random(3);
    QStringList lines;
    // 5000 lines drawn from 1500 values give many repeats.
    for (int i = 0; i < 5000; ++i) lines << QStringLiteral("line %1").arg(random.bounded(1500));
    // Each kept line keeps its own ending; only the last line has none.
    QString expected;
    QSet<QString> seen;
    // In the reference, a line is kept at its first occurrence, with "\n" unless it is the input's
    // last line. A duplicate last line therefore leaves the result ending in "\n".
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (seen.contains(lines[i])) continue;
        seen.insert(lines[i]);
        expected += lines[i] + (i + 1 < lines.size() ? QStringLiteral("\n") : QString());
    }
    EXPECT_EQ(ET::deduplicateLines(lines.join(u'\n')), expected);
}

TEST(EditingTransforms, PatternSortUsesTheFirstGroupAndIgnoresBadPatterns)
{
    const QString text = QStringLiteral("b x10\na x9\nc x100");
    // The captured digits compare as numbers: 9 < 10 < 100.
    EXPECT_EQ(ET::sortLines(text, true, QStringLiteral("x(\\d+)")), QStringLiteral("a x9\nb x10\nc x100"));
    // The invalid pattern "(" falls back to whole lines, which here gives the same order.
    EXPECT_EQ(ET::sortLines(text, true, QStringLiteral("(")), QStringLiteral("a x9\nb x10\nc x100"));
    // "zz" has no digit, so it is keyed as a whole and sorts after "1" and "2".
    EXPECT_EQ(ET::sortLines(QStringLiteral("zz\nb 1\na 2"), true, QStringLiteral("\\d")), QStringLiteral("b 1\na 2\nzz"))
        << "no match sorts by the whole line";
    // The unmatched (z)? falls back to the whole match, "1" or "2".
    EXPECT_EQ(ET::sortLines(QStringLiteral("b 2\na 1"), true, QStringLiteral("(z)?\\d")), QStringLiteral("a 1\nb 2"))
        << "a group that took no part gives the whole match";
}

TEST(EditingTransforms, PatternSortOfManyLinesKeysEachLineByItsOwnMatch)
{
    // Enough lines to be keyed in parts at once; some lines match nowhere, some twice.
    QRandomGenerator random(3);
    QStringList lines;
    // About one line in ten has no " x" and is keyed as a whole. The kind-9 lines have a second "
    // x1", and match() takes the first.
    for (int i = 0; i < 120'000; ++i) {
        const int kind = random.bounded(10);
        QString line = QStringLiteral("row%1").arg(random.bounded(1000));
        if (kind > 0) line += QStringLiteral(" x%1").arg(random.bounded(5000));
        if (kind == 9) line += QStringLiteral(" x1");
        lines << line;
    }
    const QString text = lines.join(u'\n') + u'\n';
    const QRegularExpression expression(QStringLiteral("x(\\d+)"));
    std::vector<std::pair<QByteArray, qsizetype>> keyed;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = expression.match(lines[i]);
        keyed.emplace_back(localizedStandardSortKey(match.hasMatch() ? match.captured(1) : lines[i]), i);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const QStringList out = ET::sortLines(text, true, QStringLiteral("x(\\d+)")).split(u'\n');
    // The trailing "\n" makes split() yield one extra empty element.
    ASSERT_EQ(out.size(), lines.size() + 1);
    // Checking every 101st position keeps the comparison short while spanning the whole output.
    for (qsizetype k = 0; k < lines.size(); k += 101) ASSERT_EQ(out[k], lines[keyed[static_cast<size_t>(k)].second]) << k;
}

TEST(EditingTransforms, ReverseDedupeJoinAndSwap)
{
    EXPECT_EQ(ET::reverseLines(QStringLiteral("a\nb")), QStringLiteral("b\na"));
    // The final terminator stays at the end after the lines are reversed.
    EXPECT_EQ(ET::reverseLines(QStringLiteral("a\nb\n")), QStringLiteral("b\na\n"));
    // The repeated last "a" is dropped, and "b" keeps its "\n".
    EXPECT_EQ(ET::deduplicateLines(QStringLiteral("a\nb\na")), QStringLiteral("a\nb\n"));
    // U+00E9 and e plus U+0301 are canonically equal, so the second line goes with its "\r\n". The
    // last kept line, "x", has no ending.
    EXPECT_EQ(ET::deduplicateLines(s(u"\u00e9\ne\u0301\r\nx")), s(u"\u00e9\nx")) << "canonically equal lines";
    // Lines are trimmed, empty ones dropped, and the rest joined with one space. The final
    // terminator is kept.
    EXPECT_EQ(ET::joinLines(QStringLiteral("  a  \n\n b\n")), QStringLiteral("a b\n"));
    // A single line with no terminator comes back untouched, spaces included.
    EXPECT_EQ(ET::joinLines(QStringLiteral("  a  ")), QStringLiteral("  a  "));
    EXPECT_EQ(ET::swapAdjacentLineBlocks(QStringLiteral("a\n"), QStringLiteral("b")), QStringLiteral("b\na"));
    // Endings stay by position: "a\r\n", "b\r\n", "c\n" become "c\r\n", "a\r\n", "b\n".
    EXPECT_EQ(ET::swapAdjacentLineBlocks(QStringLiteral("a\r\nb\r\n"), QStringLiteral("c\n")), QStringLiteral("c\r\na\r\nb\n"));
}

TEST(EditingTransforms, ConvertWidthTouchesAsciiOnly)
{
    const QString ascii = QStringLiteral("A b!");
    const QString full = s(u"\uFF21\u3000\uFF42\uFF01");
    // Space maps to U+3000 and the other ASCII characters to their U+FF01 to U+FF5E forms, and
    // back again.
    EXPECT_EQ(ET::convertWidth(ascii, true), full);
    EXPECT_EQ(ET::convertWidth(full, false), ascii);
    const QString kana = s(u"\uFF76\uFF9E\u30AB");
    // Halfwidth kana and other non-ASCII text are left alone in both directions.
    EXPECT_EQ(ET::convertWidth(kana, true), kana);
    EXPECT_EQ(ET::convertWidth(kana, false), kana);
    // "~" becomes U+FF5E, and the emoji's surrogate pair is kept as it is.
    EXPECT_EQ(ET::convertWidth(s(u"~\U0001F600"), true), s(u"\uFF5E\U0001F600"));
}

TEST(EditingTransforms, ScalarFromTypedText)
{
    // Accepted forms: hex digits with an optional "u+", "U+", "0x", "U+0x" or "+" prefix, and
    // surrounding whitespace.
    EXPECT_EQ(ET::scalar(QStringLiteral("u+1f600")), s(u"\U0001F600"));
    EXPECT_EQ(ET::scalar(QStringLiteral("  0x41 \n")), QStringLiteral("A"));
    EXPECT_EQ(ET::scalar(QStringLiteral("U+0x41")), QStringLiteral("A"));
    EXPECT_EQ(ET::scalar(QStringLiteral("+41")), QStringLiteral("A"));
    // Refused: surrogates, anything past U+10FFFF, non-hex text, empty input or bare prefixes, a
    // sign, inner spaces, and an overlong number.
    for (const char* bad : {"D800", "DFFF", "110000", "xyz", "", "U+", "+", "-41", "1 2", "100000000000"})
        EXPECT_FALSE(ET::scalar(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST(EditingTransforms, CharacterDescriptionCountsAndNames)
{
    EXPECT_EQ(ET::characterDescription(QString()), QStringLiteral("文字が選択されていません。"));
    // Counts are given as graphemes, scalars and UTF-16 units, then one line per scalar with its
    // code point and Unicode name.
    EXPECT_EQ(ET::characterDescription(s(u"e\u0301")),
              QStringLiteral("書記素: 1\nUnicodeスカラー: 2\nUTF-16単位: 2\n\n"
                             "U+0065  LATIN SMALL LETTER E\nU+0301  COMBINING ACUTE ACCENT"));
    const QString astral = ET::characterDescription(s(u"\U0001F338\u0007"));
    // U+1F338 takes 2 units and U+0007 one, making 3. U+0007 has no name, so it gets the fallback
    // text.
    EXPECT_TRUE(astral.contains(QStringLiteral("UTF-16単位: 3")));
    EXPECT_TRUE(astral.contains(QStringLiteral("U+1F338  CHERRY BLOSSOM")));
    EXPECT_TRUE(astral.endsWith(QStringLiteral("U+0007  名称なし")));
}

// Past a few hundred thousand lines the keys, the sort, the merge and the gathering of the result
// are cut into parts: the result must be the one a plain stable sort by the same keys gives, and
// dedupe must match a plain set, with kana written both composed and decomposed.
TEST(EditingTransforms, LargeSortAndDedupeMatchAPlainReference)
{
    QRandomGenerator random(11);
    // The tails give the same kana composed, decomposed with U+3099, and in halfwidth form, plus
    // "A" and "a".
    const QString tails[] = {s(u" \u304c"), s(u" \u304b\u3099"), s(u" \uff76\uff9e"), QStringLiteral(" A"), QStringLiteral(" a")};
    QStringList lines;
    // Over 4 Mi units, so that the lines are found in parts at once.
    for (int i = 0; i < 520'000; ++i)
        lines << QString::number(random.bounded(90'000)) + tails[random.bounded(5)] + (i % 7 == 0 && i + 1 < 520'000 ? s(u"\r") : QString());
    const QString text = lines.join(u'\n');
    // 4 << 20 is 4,194,304 UTF-16 units.
    ASSERT_GT(text.size(), qsizetype(4) << 20);

    std::vector<std::pair<QByteArray, qsizetype>> keyed;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString content = lines[i];
        // The key comes from the content alone, so "\r" takes no part in the order.
        if (content.endsWith(u'\r')) content.chop(1);
        keyed.emplace_back(localizedStandardSortKey(content), i);
    }
    // Repeated lines, and lines whose keys are equal, keep their order either way, which their
    // endings show.
    for (const bool ascending : {false, true}) {
        // Breaking ties by input index makes std::sort give the stable order.
        std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
            if (a.first != b.first) return ascending ? a.first < b.first : b.first < a.first;
            return a.second < b.second;
        });
        const QStringList out = ET::sortLines(text, ascending, std::nullopt).split(u'\n');
        ASSERT_EQ(out.size(), lines.size());
        for (qsizetype k = 0; k + 1 < out.size(); ++k)
            ASSERT_EQ(out[k], lines[keyed[static_cast<size_t>(k)].second]) << k << " " << ascending;
    }

    QString expected;
    QSet<QString> seen;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString content = lines[i];
        const bool cr = content.endsWith(u'\r');
        if (cr) content.chop(1);
        // NFC makes composed and decomposed kana the same key, while the halfwidth forms stay
        // distinct.
        const QString key = content.normalized(QString::NormalizationForm_C);
        if (seen.contains(key)) continue;
        seen.insert(key);
        expected += lines[i] + (i + 1 < lines.size() ? QStringLiteral("\n") : QString());
    }
    EXPECT_EQ(ET::deduplicateLines(text), expected);
}

// Lines of many kinds in one large text, each sort taking every road at once: ASCII lines keyed
// from the learned table and others by the collator, in one order; buckets of very unequal size
// (a third of the lines collate equal); repeats, empty lines, tabs and control characters.
TEST(EditingTransforms, LargeSortOfMixedLinesMatchesTheCollatorsOrder)
{
    QRandomGenerator random(5);
    const QString pieces[] = {QStringLiteral("item"), QStringLiteral(".TH"), QStringLiteral("\t"), QStringLiteral(" "),
                              QStringLiteral("-"), QStringLiteral("007"), QStringLiteral("12345678901"),
                              s(u"\u0001"), s(u"日本語"), s(u"ｶﾞ"), s(u"e\u0301"), QStringLiteral("ch"), QString()};
    const QString equal[] = {QStringLiteral("apple"), QStringLiteral("Apple"), QStringLiteral("APPLE"), s(u"ａｐｐｌｅ")};
    QStringList lines;
    for (int i = 0; i < 150'000; ++i) {
        // About a third of the lines come from the four apple forms, which all collate equal,
        // making one very large bucket.
        if (random.bounded(3) == 0) {
            lines << equal[random.bounded(4)];
            continue;
        }
        QString line;
        for (int k = random.bounded(6); k > 0; --k) {
            line += pieces[random.bounded(int(std::size(pieces)))];
            if (random.bounded(2)) line += QString::number(random.bounded(300));
        }
        lines << line;
    }
    const QString text = lines.join(u'\n');
    std::vector<QByteArray> keys;
    // Keys are computed once and reused for both directions.
    for (const QString& line : lines) keys.push_back(localizedStandardSortKey(line));
    for (const bool ascending : {true, false}) {
        std::vector<qsizetype> order(static_cast<size_t>(lines.size()));
        for (qsizetype i = 0; i < lines.size(); ++i) order[static_cast<size_t>(i)] = i;
        // Sorting indexes rather than strings keeps each line tied to its key and its input
        // position.
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            const QByteArray& x = keys[static_cast<size_t>(a)];
            const QByteArray& y = keys[static_cast<size_t>(b)];
            return ascending ? x < y : y < x;
        });
        const QStringList out = ET::sortLines(text, ascending, std::nullopt).split(u'\n');
        ASSERT_EQ(out.size(), lines.size());
        for (qsizetype k = 0; k < out.size(); ++k)
            ASSERT_EQ(out[k], lines[order[static_cast<size_t>(k)]]) << k << " " << ascending;
    }
}
