#include "search/engine/PlainMatcher.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <random>

using namespace korimado;

namespace {

QList<TextRange> ranges(const QList<SearchMatch>& matches)
{
    QList<TextRange> out;
    for (const SearchMatch& m : matches) out.push_back(m.range);
    return out;
}

// Text search with the options the low bits of a random draw choose.
SearchOptions optionsFrom(int bits)
{
    SearchOptions options;
    options.mode = SearchMode::text;
    options.caseSensitive = !(bits & 1);
    options.ignoresDiacriticMarks = bits & 2;
    options.ignoresWidth = bits & 4;
    options.isLiteralSearch = bits & 8;
    options.wholeWord = bits & 16;
    return options;
}

}  // namespace

// Walking straight to the literal of the pattern folds only the text around it; the matches
// must be the very ones that folding everything finds, whatever stands between.
TEST(PlainMatcherWalk, GoingStraightToTheLiteralFindsWhatFoldingEverythingFinds)
{
    static const char16_t* const pieces[] = {
        u"Korimado", u"korimado", u"KORIMADO", u"K\u0301orimado", u"Ko\u0301rimado", u"\u212Aorimado", u"orimado",
        u"\uFF2B\uFF4F\uFF52\uFF49\uFF4D\uFF41\uFF44\uFF4F", u"\u0301", u"\u3099", u"\u304B", u"\u00DF", u"ss",
        u" ", u"\n", u"\r\n", u"x", u"\U0001F600", u"\U0001F3FD", u"\u1100\u1161", u"mado", u"Kori", u"_",
        u"\u5439\u8F29\u306F\u732B\u3067\u3042\u308B\u3002",
        // Japanese and what folds into it: a composite and its parts, half-width forms, a
        // compatibility ideograph in and beyond the BMP, a case pair that folds to upper case.
        u"\u30D5\u30A1\u30A4\u30EB", u"\u30D6\u30A1\u30A4\u30EB", u"\u30D5\u3099\u30A1\u30A4\u30EB",
        u"\uFF8C\uFF67\uFF72\uFF99", u"\uFF8C\uFF9E", u"\u30EB\u3099", u"\u8C48", u"\uF900", u"\u4E3D",
        u"\U0002F800", u"\u13A0", u"\uAB70", u"\u00C5", u"\u212B", u"A\u030A",
    };
    constexpr int count = int(sizeof pieces / sizeof *pieces);
    static const char16_t* const patterns[] = {u"Korimado", u"orimado", u"Kori mado", u"rima", u"o\u0301r", u"ado\nK",
                                               u"do Ko", u"Korimado_", u"\u30D5\u30A1\u30A4\u30EB",
                                               u"\u30A1\u30A4\u30EB\u540D", u"\u30D6\u30A1", u"\u8C48\u30D5",
                                               u"\u4E3D", u"x\u13A0", u"\u00C5x", u"\u30EB\u5439"};
    std::mt19937 random(42);
    // Long texts (as long as a text must be for the second filter) with the pieces after a
    // stretch of plain Japanese and ASCII.
    QString padding;
    while (padding.size() < (1 << 16) + 2000) padding += QStringLiteral("\u5439\u8F29 the cat, \u540D\u524D\u306F ");
    for (int round = 0; round < 300; ++round) {
        QString text = round % 2 ? QString() : padding.left(padding.size() - qsizetype(random() % 50));
        const int length = 20 + int(random() % 400);
        for (int k = 0; k < length; ++k) {
            // Long stretches without the literal between the pieces that may hold it.
            if (random() % 4 == 0) text += QString(int(random() % 300), QChar(u'\u3042'));
            text += QString::fromUtf16(pieces[random() % count]);
        }
        const QString pattern = QString::fromUtf16(patterns[random() % (sizeof patterns / sizeof *patterns)]);
        const int bits = int(random() % 64);
        const SearchOptions options = optionsFrom(bits);
        const qsizetype from = (bits & 32) ? qsizetype(random() % std::max<qsizetype>(1, text.size() / 64)) : 0;
        const TextRange scope(from, text.size() - from);
        const QList<TextRange> expected =
            ranges(PlainMatcher::matches(text, pattern, scope, options, nullptr, PlainMatcher::Walk::foldingAll));
        const QList<TextRange> actual = ranges(PlainMatcher::matches(text, pattern, scope, options, nullptr));
        if (actual != expected) {
            qsizetype k = 0;
            while (k < actual.size() && k < expected.size() && actual[k] == expected[k]) ++k;
            const TextRange a = k < actual.size() ? actual[k] : TextRange(-1, 0);
            const TextRange e = k < expected.size() ? expected[k] : TextRange(-1, 0);
            FAIL() << "round " << round << " bits " << bits << " pattern " << pattern.toStdString() << " from " << from
                   << " size " << text.size() << " first difference " << k << ": " << a.location << "+" << a.length
                   << " against " << e.location << "+" << e.length << " near "
                   << QStringView(text).mid(std::max<qsizetype>(0, std::min(a.location, e.location) - 10), 30).toString().toStdString();
        }
    }
}

TEST(PlainMatcherWalk, ADroppedMarkBetweenTheCharactersOfThePieceHidesNoMatch)
{
    SearchOptions options;
    options.mode = SearchMode::text;
    options.ignoresDiacriticMarks = true;
    for (const bool literal : {false, true}) {
        options.isLiteralSearch = literal;
        const QString text = QStringLiteral("x 1\u03012 y");
        EXPECT_EQ(ranges(PlainMatcher::matches(text, QStringLiteral("12"), TextRange(0, text.size()), options, nullptr)),
                  (QList<TextRange>{{2, 3}})) << literal;
    }
}

// The start filter passes over punctuation, emoji and the rest of the emoji planes unfolded;
// next to marks, other planes' letters that fold, Greek, the dotless i and ß it must still stop.
TEST(PlainMatcherWalk, TheStartFilterMissesNothingBesideEmojiPunctuationAndOtherPlanes)
{
    static const char16_t* const pieces[] = {
        u"Korimado", u"KORIMADO", u"Ko\u0301rimado", u"\uFF2B\uFF4F\uFF52\uFF49\uFF4D\uFF41\uFF44\uFF4F", u"\u3001",
        u"\u3002", u"\u300C", u"\u3000", u"\u302A", u"\U0001F600", u"\U0001F44D\U0001F3FD", u"\U0001F600\u0301",
        u"\U0001F1EF\U0001F1F5", u"\U00010400", u"\U00010428", u"\U0001D400", u"K\U000E0100o", u"o\U0001D167", u"\u0131",
        u"I", u"\u0130", u"\u00DF", u"SS", u"\u03A3", u"\u03C2", u"\u03C3", u"\u5439\u8F29", u" ", u"\n", u"k", u"o",
    };
    constexpr int count = int(sizeof pieces / sizeof *pieces);
    static const char16_t* const patterns[] = {u"korimado", u"Ko", u"\u0131s", u"Iss", u"\u00DFo", u"\u03C3\u03C2",
                                               u"\U0001F600K", u"o\U0001F600", u"\U00010428k", u"\u3002K", u"do\u3001"};
    std::mt19937 random(7);
    QString padding;
    while (padding.size() < (1 << 16) + 500) padding += QStringLiteral("\u5439\u8F29\u3002 the cat\u3001\U0001F600\U0001F44D ");
    for (int round = 0; round < 160; ++round) {
        QString text = padding.left(padding.size() - qsizetype(random() % 50));
        const int length = 20 + int(random() % 300);
        for (int k = 0; k < length; ++k) text += QString::fromUtf16(pieces[random() % count]);
        const QString pattern = QString::fromUtf16(patterns[random() % (sizeof patterns / sizeof *patterns)]);
        const int bits = int(random() % 16);
        const SearchOptions options = optionsFrom(bits);
        const TextRange scope(0, text.size());
        EXPECT_EQ(ranges(PlainMatcher::matches(text, pattern, scope, options, nullptr)),
                  ranges(PlainMatcher::matches(text, pattern, scope, options, nullptr, PlainMatcher::Walk::foldingAll)))
            << "round " << round << " bits " << bits << " pattern " << pattern.toStdString();
    }
}

TEST(PlainMatcherWalk, AMarkBeyondTheBmpBesideTheFirstCharacterStillStopsTheFilter)
{
    QString text;
    while (text.size() < (1 << 16) + 100) text += QStringLiteral("\u5439\u8F29\u3002\U0001F600 the cat ");
    const qsizetype at = text.size();
    text += QStringLiteral("K\U000E0100orimado \u5439\u8F29 \U0001F600\U0001F44D the end");
    SearchOptions options;
    options.mode = SearchMode::text;
    options.caseSensitive = false;
    options.ignoresDiacriticMarks = true;
    const QList<TextRange> found =
        ranges(PlainMatcher::matches(text, QStringLiteral("korimado"), TextRange(0, text.size()), options, nullptr));
    EXPECT_EQ(found, (QList<TextRange>{{at, 10}}));
}

// A long scope is searched in parts at once, cut after line feeds: the matches must be those of
// one pass, with marks after line feeds, line breaks in the pattern and occurrences the
// whole-word test rejects about the cuts.
TEST(PlainMatcherWalk, AScopeSearchedInPartsFindsWhatOnePassFinds)
{
    static const char16_t* const pieces[] = {
        u"Korimado", u"KORIMADO", u"Ko\u0301rimado", u"\uFF2B\uFF4F\uFF52\uFF49\uFF4D\uFF41\uFF44\uFF4F", u"Korimado_",
        u"\n", u"\n\u0301", u"\r\n", u"\n\u3099", u"do\nKo", u" ", u"\u5439\u8F29\u306F\u732B", u"\U0001F600", u"mado",
    };
    constexpr int count = int(sizeof pieces / sizeof *pieces);
    std::mt19937 random(11);
    QString text;
    text.reserve((qsizetype(1) << 22) + (1 << 20));
    while (text.size() < (qsizetype(1) << 22) + (1 << 19)) {
        const int k = int(random() % (count + 6));
        text += k < count ? QString::fromUtf16(pieces[k]) : QString(int(random() % 200), QChar(u'\u3042'));
    }
    struct Case {
        const char16_t* pattern;
        int bits;  // as optionsFrom reads them
    };
    for (const Case c : {Case{u"korimado", 7}, Case{u"Korimado", 0}, Case{u"korimado", 17}, Case{u"do\nKo", 1},
                         Case{u"\u0301", 0}, Case{u"\u3042\u3042\u3042", 6}}) {
        const QString pattern = QString::fromUtf16(c.pattern);
        const SearchOptions options = optionsFrom(c.bits);
        const TextRange scope(3, text.size() - 5);
        const QList<TextRange> parted = ranges(PlainMatcher::matches(text, pattern, scope, options, nullptr));
        const QList<TextRange> onePass =
            ranges(PlainMatcher::matches(text, pattern, scope, options, nullptr, PlainMatcher::Walk::foldingAll));
        EXPECT_FALSE(onePass.isEmpty()) << pattern.toStdString();
        EXPECT_EQ(parted.size(), onePass.size()) << pattern.toStdString() << " bits " << c.bits;
        EXPECT_TRUE(parted == onePass) << pattern.toStdString() << " bits " << c.bits;
    }

    const TextFolding folding(PlainMatcher::foldingMode(optionsFrom(7)));
    const TextRange scope(0, text.size());
    const std::vector<qsizetype> cuts = PlainMatcher::cuts(text, folding, u"korimado", scope, 8);
    ASSERT_EQ(cuts.size(), 8u);
    EXPECT_EQ(cuts.front(), 0);
    for (std::size_t k = 1; k < cuts.size(); ++k) {
        EXPECT_GT(cuts[k], cuts[k - 1]);
        EXPECT_EQ(text[cuts[k] - 1], QChar(u'\n'));
        EXPECT_NE(text[cuts[k]], QChar(u'\u0301'));
        EXPECT_NE(text[cuts[k]], QChar(u'\u3099'));
    }
    // A pattern that holds a line feed may span any of them: one part.
    EXPECT_EQ(PlainMatcher::cuts(text, folding, u"do\nko", scope, 8).size(), 1u);
}

// The piece a match must show is chosen knowing that no character past the second plane folds
// into another: a new Unicode version that breaks this must widen the look.
TEST(PlainMatcherWalk, NoCharacterPastTheSecondPlaneFoldsIntoAnother)
{
    for (UChar32 c = 0x30000; c <= 0x10FFFF; ++c) {
        ASSERT_FALSE(u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_CASEFOLDED)) << std::hex << c;
        ASSERT_EQ(u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE), U_DT_NONE) << std::hex << c;
    }
}
