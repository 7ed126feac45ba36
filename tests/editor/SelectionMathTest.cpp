#include "editor/SelectionMath.h"
#include "editor/TextReader.h"
#include "platform/text/TextEditing.h"
#include "platform/text/TextStorage.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace korimado {
namespace {

using selection::Replacement;
using Ranges = std::vector<TextRange>;
using List = QVector<TextRange>;

TEST(SelectionMath, NormalizationClampsSortsAndDropsOverlaps)
{
    EXPECT_EQ(selection::normalized({TextRange(TextRange::NotFound, 0)}, 10), Ranges{TextRange(0, 0)});
    EXPECT_EQ(selection::normalized({TextRange(3, 10)}, 5), Ranges{TextRange(3, 2)});
    EXPECT_EQ(selection::normalized({}, 5), Ranges{TextRange(0, 0)});
    EXPECT_EQ(selection::normalized({TextRange(9, 1)}, 5), Ranges{TextRange(5, 0)});
    // Overlapping by a unit is dropped; touching and a caret at a range's edge stay; repeats go.
    EXPECT_EQ(selection::normalized({TextRange(4, 2), TextRange(0, 3), TextRange(2, 3), TextRange(3, 0), TextRange(0, 3)}, 10),
              (Ranges{TextRange(0, 3), TextRange(3, 0), TextRange(4, 2)}));
    EXPECT_EQ(selection::normalized({TextRange(2, 0), TextRange(2, 0), TextRange(2, 2)}, 10),
              (Ranges{TextRange(2, 0), TextRange(2, 2)}));
}

TEST(SelectionMath, ReplacementPairingKeepsTheFirstOfOverlappingRanges)
{
    const QStringList two{"x", "y"};
    auto applied = selection::applicableReplacements({TextRange(0, 2), TextRange(1, 2)}, two, 10);
    EXPECT_EQ(applied, (std::vector<Replacement>{{TextRange(0, 2), "x"}}));

    applied = selection::applicableReplacements({TextRange(4, 0), TextRange(4, 0)}, two, 10);
    EXPECT_EQ(applied, (std::vector<Replacement>{{TextRange(4, 0), "x"}}));

    EXPECT_TRUE(selection::applicableReplacements({TextRange(0, 1), TextRange(3, 1)}, {"x"}, 10).empty());

    // Invalid pairs are dropped silently; equal locations keep the caller's order.
    applied = selection::applicableReplacements(
        {TextRange(8, 3), TextRange(TextRange::NotFound, 0), TextRange(-1, 1), TextRange(5, 0), TextRange(5, 2), TextRange(0, 2)},
        {"a", "b", "c", "d", "e", "f"}, 10);
    EXPECT_EQ(applied, (std::vector<Replacement>{{TextRange(0, 2), "f"}, {TextRange(5, 0), "d"}, {TextRange(5, 2), "e"}}));

    // A caret at the end of a kept range stays.
    applied = selection::applicableReplacements({TextRange(0, 2), TextRange(2, 0)}, two, 10);
    EXPECT_EQ(applied.size(), 2u);
}

TEST(SelectionMath, CaretsFollowTheGrowingText)
{
    const std::vector<Replacement> edits{{TextRange(2, 0), "x"}, {TextRange(5, 0), "x"}};
    EXPECT_EQ(selection::caretsAfter(edits, true), (Ranges{TextRange(3, 0), TextRange(7, 0)}));
    EXPECT_EQ(selection::caretsAfter(edits, false), (Ranges{TextRange(2, 0), TextRange(6, 0)}));
    const std::vector<Replacement> deletions{{TextRange(1, 2), ""}, {TextRange(6, 3), "ab"}};
    EXPECT_EQ(selection::caretsAfter(deletions, true), (Ranges{TextRange(1, 0), TextRange(6, 0)}));
}

// A view's own list is acted on as it is only when the copying roads would give it back
// unchanged: normalized, every pair applied, and the carets after placed alike.
TEST(SelectionMath, AListActedOnAsItIsAgreesWithTheCopyingRoads)
{
    std::vector<List> lists{
        {TextRange(0, 3), TextRange(3, 0), TextRange(4, 2)},
        {TextRange(2, 5), TextRange(4, 0), TextRange(5, 1)},
        {TextRange(2, 0), TextRange(2, 0)},
        {TextRange(2, 0), TextRange(2, 2)},
        {TextRange(2, 2), TextRange(2, 0)},
        {TextRange(0, 3), TextRange(2, 3)},
        {TextRange(TextRange::NotFound, 0), TextRange(1, 0)},
        {TextRange(8, 4)},
        {},
    };
    QRandomGenerator rng(5);
    for (int i = 0; i < 400; ++i) {
        List list;
        qsizetype at = rng.bounded(3);
        for (int n = rng.bounded(1, 6); n > 0; --n) {
            list.append({at, rng.bounded(3)});
            at += rng.bounded(4) - (i % 3 == 0 ? 1 : 0);
        }
        lists.push_back(list);
    }
    const qsizetype length = 10;
    for (const List& list : lists) {
        SCOPED_TRACE(testing::PrintToString(Ranges(list.begin(), list.end())));
        const Ranges ranges(list.begin(), list.end());
        EXPECT_EQ(selection::isNormalized(list, length), !list.isEmpty() && selection::normalized(ranges, length) == ranges);
        const QStringList strings(list.size(), QStringLiteral("ab"));
        const std::vector<Replacement> pairs = selection::applicableReplacements(ranges, strings, length);
        const bool whole = pairs.size() == ranges.size()
                           && std::equal(pairs.begin(), pairs.end(), ranges.begin(),
                                         [](const Replacement& p, TextRange r) { return p.range == r; });
        EXPECT_EQ(selection::areApart(list, length), whole);
        if (!whole) continue;
        for (const bool atEnd : {true, false}) {
            const Ranges carets = selection::caretsAfter(pairs, atEnd);
            EXPECT_EQ(selection::caretsAfter(list, 2, atEnd), List(carets.begin(), carets.end()));
        }
    }
}

TEST(SelectionMath, UniqueLineRanges)
{
    const QString text = "one\ntwo\nthree\nfour";
    const TextReader reader(text);
    // From the start of line 1 to the start of line 3: lines 1 and 2 only.
    EXPECT_EQ(selection::uniqueLineRanges({TextRange(0, 8)}, reader), Ranges{TextRange(0, 8)});
    // Two carets on one line: that line once.
    EXPECT_EQ(selection::uniqueLineRanges({TextRange(5, 0), TextRange(6, 0)}, reader), Ranges{TextRange(4, 4)});
    // Sorted; the last line has no terminator; a range past the end is clamped.
    EXPECT_EQ(selection::uniqueLineRanges({TextRange(16, 40), TextRange(1, 0)}, reader),
              (Ranges{TextRange(0, 4), TextRange(14, 4)}));
    // Overlapping but unequal ranges both stay.
    EXPECT_EQ(selection::uniqueLineRanges({TextRange(0, 5), TextRange(5, 0)}, reader),
              (Ranges{TextRange(0, 8), TextRange(4, 4)}));

    const QString crlf = "a\r\nb\r\n";
    const TextReader crlfReader(crlf);
    EXPECT_EQ(selection::uniqueLineRanges({TextRange(2, 0)}, crlfReader), Ranges{TextRange(0, 3)});
    EXPECT_EQ(selection::uniqueLineRanges({TextRange(6, 0)}, crlfReader), Ranges{TextRange(6, 0)});
}

TEST(SelectionMath, LineBlocksMergeOverlappingLineRanges)
{
    const QString text = "a\nb\nc\nd";
    const TextReader reader(text);
    // Lines 1-2 and 2-3 share line 2: one block; a caret on the adjacent last line keeps its own.
    EXPECT_EQ(selection::lineBlocks({TextRange(0, 3), TextRange(2, 3), TextRange(7, 0)}, reader),
              (Ranges{TextRange(0, 6), TextRange(6, 1)}));
}

TEST(SelectionMath, SplitByLinesLeavesTerminatorsOut)
{
    const QString text = "first\n\nthird\r\nfourth";
    const TextReader reader(text);
    // From the middle of line 1 to the middle of line 3, with an empty line 2.
    EXPECT_EQ(selection::splitByLines({TextRange(2, 8)}, reader),
              (Ranges{TextRange(2, 3), TextRange(6, 0), TextRange(7, 3)}));
    // A whole CR LF line gives its contents; carets stay as they are.
    EXPECT_EQ(selection::splitByLines({TextRange(7, 7), TextRange(16, 0)}, reader),
              (Ranges{TextRange(7, 5), TextRange(16, 0)}));
    // A non-empty line in the middle comes out whole.
    const QString three = "ab\ncd\nef";
    const TextReader threeReader(three);
    EXPECT_EQ(selection::splitByLines({TextRange(1, 6)}, threeReader),
              (Ranges{TextRange(1, 1), TextRange(3, 2), TextRange(6, 1)}));
}

TEST(SelectionMath, DeletionRangesTakeWholeCharacters)
{
    const QString text = QString("ab\r\n") + QString::fromUtf8("😀e\u0301");
    const TextReader reader(text);
    EXPECT_EQ(selection::deletionRanges({TextRange(0, 0), TextRange(4, 0)}, reader, true),
              (List{TextRange(0, 0), TextRange(2, 2)}));
    EXPECT_EQ(selection::deletionRanges({TextRange(6, 0), TextRange(8, 0)}, reader, true),
              (List{TextRange(4, 2), TextRange(6, 2)}));
    EXPECT_EQ(selection::deletionRanges({TextRange(4, 0), TextRange(8, 0), TextRange(1, 1)}, reader, false),
              (List{TextRange(4, 2), TextRange(8, 0), TextRange(1, 1)}));
}

// The characters at plain ASCII, found without the break iterator, are the ones it finds: also
// where a mark, a joiner, a prepended sign or a CR LF joins an ASCII unit to its neighbour.
TEST(SelectionMath, DeletionRangesOverPlainTextAgreeWithTheBreakIterator)
{
    const QString text = QString::fromUtf8("ab\r\ncd\te\u0301f \u0600x y\u200Dz #\uFE0F\u20E3 1\U0001F1EF\U0001F1F5\n\n-\r-");
    const TextReader reader(text);
    const TextBoundaries& boundaries = reader.boundaries();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype start = boundaries.graphemeStart(i);
        ASSERT_EQ(reader.composedCharacterRange(i), TextRange::fromBounds(start, boundaries.nextGrapheme(start))) << i;
    }
    List carets;
    for (qsizetype i = 0; i <= text.size(); ++i) carets.append({i, 0});
    const List deleted = selection::deletionRanges(carets, reader, true);
    EXPECT_EQ(deleted[3], TextRange(2, 2)) << "CR LF";
    EXPECT_EQ(deleted[9], TextRange(7, 2)) << "e and its accent";
}

// Where the quick road must step aside: kana and kanji, emoji joined by joiners and with skin
// tones, flags, marks (also a voicing mark on kana), variation selectors (one beyond the BMP), a
// keycap, CR LF and lone CRs, a pair beyond emoji, a conjunct, Hangul jamo, a joiner between
// letters, and the two kana-block signs that are pictographs.
const QString tricky = QString::fromUtf8(
    "日本語のテキスト、カタカナ。\xF0\x9F\x91\xA8\u200D\xF0\x9F\x91\xA9\u200D\xF0\x9F\x91\xA7 "
    "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"
    "\u270C\uFE0F \xF0\x9F\x87\xAF\xF0\x9F\x87\xB5\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 e\u0301 a\u0308\u0323 か\u3099 葛"
    "\xF3\xA0\x84\x80 #\uFE0F\u20E3\r\n\xF0\xA0\xAE\xB7野家 \u0915\u094D\u0937 \uAC00\u1100\u1161\u11A8 "
    "x\u200Dy\r\r\n\n\t\u3030\u303D");

// The character at i as the break iterator alone finds it.
TextRange clusterAt(const TextBoundaries& boundaries, qsizetype i)
{
    if (i >= boundaries.length()) return TextRange(boundaries.length(), 0);
    const qsizetype start = boundaries.graphemeStart(i);
    return TextRange::fromBounds(start, boundaries.nextGrapheme(start));
}

// Every caret, with a selection now and then, Backspace and Delete at each: the same ranges from
// a string, from the storage's chunks and from the break iterator, at 0, at the end and right
// after every chunk boundary. Texts long enough are read in parts at once.
TEST(SelectionMath, DeletionRangesAgreeWithTheBreakIteratorOverEveryKindOfText)
{
    QString repeated;
    for (int k = 0; repeated.size() < 60000; ++k) repeated += tricky + QString(k % 5, u'a');
    QString japanese;
    while (japanese.size() < 40000) japanese += QString::fromUtf8("カタカナと漢字、ひらがな。\n");
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"tricky", tricky}, {"tricky over chunks", repeated}, {"japanese", japanese}, {"one pair", "\U0001F600"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TextBoundaries boundaries(c.text);
        const TextStorage storage(c.text);
        List carets;
        for (qsizetype i = 0; i <= c.text.size(); ++i)
            carets.append(i % 11 == 5 ? TextRange(i, std::min<qsizetype>(3, c.text.size() - i)) : TextRange(i, 0));
        for (const bool backward : {true, false}) {
            List expected;
            for (TextRange r : carets) {
                if (!r.isEmpty())
                    expected.append(r);
                else if (backward)
                    expected.append(r.location > 0 ? clusterAt(boundaries, r.location - 1) : r);
                else
                    expected.append(clusterAt(boundaries, r.location));
            }
            const TextReader fromString(c.text);
            const TextReader fromStorage(storage);
            ASSERT_EQ(selection::deletionRanges(carets, fromString, backward), expected) << backward;
            ASSERT_EQ(selection::deletionRanges(carets, fromStorage, backward), expected) << backward;
        }
    }
    // The long text does cross chunks inside clusters, where the quick road reads two chunks.
    const TextStorage storage(repeated);
    ASSERT_GT(storage.chunkCount(), 8);
    const TextBoundaries boundaries(repeated);
    int inside = 0;
    for (qsizetype at = storage.chunkAt(0).first.size(); at < repeated.size();
         at = storage.chunkAt(at).second + storage.chunkAt(at).first.size())
        inside += boundaries.isGraphemeBoundary(at) ? 0 : 1;
    EXPECT_GT(inside, 0);
}

// A list of very many is read in parts at once: a fault in any part (its first or last item, or
// on the seam between two parts) is found as in a short list, and the carets after an edit are
// placed as the pairs' own road places them.
TEST(SelectionMath, LongListsAreJudgedAndMovedAsShortOnes)
{
    const qsizetype count = 400'000;
    const qsizetype length = 4 * count + 8;
    List valid;
    for (qsizetype i = 0; i < count; ++i) valid.append(TextRange(4 * i + 1, 1 + i % 3));
    const struct {
        const char* name;
        TextRange (*fault)(const List&, qsizetype);
        bool apart;     // areApart and isNormalized
        bool editable;  // TextEditing::isValid
    } faults[] = {
        {"none", [](const List& l, qsizetype i) { return l[i]; }, true, true},
        {"overlap",
         [](const List& l, qsizetype i) {
             return i + 1 < l.size() ? TextRange(l[i].location, 5) : TextRange(l[i - 1].location, 1);
         },
         false, false},
        {"past the end", [](const List& l, qsizetype i) { return TextRange(l[i].location, 4 * l.size() + 9); }, false,
         false},
        {"not found", [](const List&, qsizetype) { return TextRange(TextRange::NotFound, 0); }, false, false},
        {"out of order",
         [](const List& l, qsizetype i) { return TextRange(i > 0 ? l[i - 1].location - 1 : l[i + 1].location + 3, 0); },
         false, true},
        {"repeated caret", [](const List& l, qsizetype i) { return i > 0 ? TextRange(l[i - 1].location, 0) : l[i]; },
         false, true},
    };
    for (const auto& f : faults) {
        for (const qsizetype at : {qsizetype(0), count / 8, count / 8 + 1, count / 4 - 1, count / 2, count - 1}) {
            SCOPED_TRACE(testing::Message() << f.name << " at " << at);
            List list = valid;
            list[at] = f.fault(valid, at);
            if (std::string(f.name) == "repeated caret" && at > 0) list[at - 1].length = 0;
            const bool apart = f.apart || (std::string(f.name) == "repeated caret" && at == 0);
            EXPECT_EQ(selection::areApart(list, length), apart);
            EXPECT_EQ(selection::isNormalized(list, length), apart);
            EXPECT_EQ(TextEditing::isValid(length, list), f.editable || apart);
        }
    }
    for (const qsizetype stringLength : {0, 1, 2}) {
        std::vector<Replacement> pairs;
        for (TextRange r : valid) pairs.push_back({r, QString(stringLength, u'x')});
        for (const bool atEnd : {true, false}) {
            const Ranges expected = selection::caretsAfter(pairs, atEnd);
            ASSERT_EQ(selection::caretsAfter(valid, stringLength, atEnd), List(expected.begin(), expected.end()))
                << stringLength << atEnd;
        }
    }
}

TEST(SelectionMath, RangesFollowEditsMadeElsewhere)
{
    const auto edit = [](TextRange editedRange, qsizetype delta) {
        return TextStorageEdit{TextStorageEdit::Characters, editedRange, delta, nullptr};
    };
    // Insert 3 units at 4: earlier ranges stay, later ones shift, a caret at the insertion stays.
    EXPECT_EQ(selection::rangesAfterEdit({TextRange(1, 0), TextRange(4, 0), TextRange(6, 2)}, edit(TextRange(4, 3), 3)),
              (Ranges{TextRange(1, 0), TextRange(4, 0), TextRange(9, 2)}));
    // Delete [2, 8): a caret inside moves to the edit's end, a range across it shrinks.
    EXPECT_EQ(selection::rangesAfterEdit({TextRange(5, 0), TextRange(1, 4), TextRange(10, 0)}, edit(TextRange(2, 0), -6)),
              (Ranges{TextRange(1, 1), TextRange(2, 0), TextRange(4, 0)}));
    // Replacing everything collapses every caret to one.
    EXPECT_EQ(selection::rangesAfterEdit({TextRange(3, 0), TextRange(7, 0)}, edit(TextRange(0, 2), -8)),
              (Ranges{TextRange(2, 0)}));
    // Several pieces: a caret between them keeps its text.
    const TextStorageEdit two{TextStorageEdit::Characters, TextRange(0, 19), -4,
                              std::make_shared<const TextChanges>(std::vector<TextChange>{{0, 3, 1}, {20, 3, 1}})};
    EXPECT_EQ(selection::rangesAfterEdit({TextRange(11, 0), TextRange(21, 2)}, two), (Ranges{TextRange(9, 0), TextRange(19, 0)}));
}

TEST(SelectionMath, StorageAndStringReadersAgree)
{
    QString text;
    QRandomGenerator rng(7);
    const char16_t pieces[] = {u'a', u' ', u'\n', u'\r', 0x3042, 0x2028, u'\t', 0x85};
    for (int i = 0; i < 20000; ++i) text.append(QChar(pieces[rng.bounded(8)]));
    const TextStorage storage(text);
    const TextReader fromString(text);
    const TextReader fromStorage(storage);
    for (int i = 0; i < 300; ++i) {
        const qsizetype a = rng.bounded(text.size() + 1);
        const qsizetype b = rng.bounded(text.size() + 1);
        const Ranges ranges{TextRange::fromBounds(std::min(a, b), std::max(a, b)), TextRange(b, 0)};
        ASSERT_EQ(selection::uniqueLineRanges(ranges, fromString), selection::uniqueLineRanges(ranges, fromStorage));
        ASSERT_EQ(selection::splitByLines(ranges, fromString), selection::splitByLines(ranges, fromStorage));
        ASSERT_EQ(fromString.at(a), fromStorage.at(a));
    }
}

}  // namespace
}  // namespace korimado
