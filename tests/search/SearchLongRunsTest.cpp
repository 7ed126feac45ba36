// Expressions over runs of hundreds of thousands to millions of units: a data URI, a minified
// line, a line of blanks. They find every match, in time linear in the run, and the expression
// as the engine runs it finds exactly what the expression as written finds.
#include "search/engine/LeadingRepetition.h"
#include "search/engine/SearchDeadline.h"
#include "search/engine/SearchEngine.h"
#include "search/engine/SearchEngineError.h"
#include "search/engine/SearchRegex.h"

#include <gtest/gtest.h>

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <random>

using namespace korimado;

namespace {

SearchRequest expression(const QString& pattern)
{
    SearchRequest r;
    r.pattern = pattern;
    r.options.mode = SearchMode::regularExpression;
    r.options.isMultiline = true;
    return r;
}

QList<TextRange> rangesFound(const QString& text, const QString& pattern, const SearchCancellationToken* token = nullptr)
{
    QList<TextRange> out;
    for (const SearchMatch& m : SearchEngine::findAll(text, expression(pattern), 0, token).matches) out.push_back(m.range);
    return out;
}

// What ICU finds with the expression as written, with room enough for any run here.
QList<SearchMatch> asWritten(const QString& text, const QString& expression, uint32_t flags)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse{};
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
        icu::UnicodeString(reinterpret_cast<const UChar*>(expression.utf16()), int32_t(expression.size())), flags, parse, status));
    UText ut = UTEXT_INITIALIZER;
    utext_openUChars(&ut, reinterpret_cast<const UChar*>(text.utf16()), text.size(), &status);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(status));
    matcher->reset(&ut);
    matcher->setStackLimit(0, status);
    QList<SearchMatch> found;
    while (U_SUCCESS(status) && matcher->find(status)) {
        SearchMatch m;
        m.range = TextRange(matcher->start64(status), matcher->end64(status) - matcher->start64(status));
        for (int32_t g = 1; g <= matcher->groupCount(); ++g) {
            const int64_t s = matcher->start64(g, status);
            m.captureRanges.push_back(s < 0 ? TextRange(TextRange::NotFound, 0) : TextRange(s, matcher->end64(g, status) - s));
        }
        found.push_back(m);
    }
    matcher.reset();
    utext_close(&ut);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    return found;
}

}  // namespace

TEST(SearchLongRuns, RunsOfMillionsOfUnitsFindTheirMatches)
{
    const QString as(1'000'000, u'a');
    EXPECT_EQ(rangesFound(as + u'b', QStringLiteral("a+b")), QList<TextRange>{TextRange(0, 1'000'001)});

    const QString uri = QStringLiteral("<img src=\"data:image/png;base64,") + QString(1 << 20, u'Q') + QStringLiteral("\">\n");
    const QList<TextRange> words = rangesFound(uri, QStringLiteral("\\S+"));
    ASSERT_EQ(words.size(), 2);
    EXPECT_EQ(words[1], TextRange(5, uri.size() - 6));

    QString json = QStringLiteral("[");
    while (json.size() < 1'600'000) json += QStringLiteral("{\"k\":1,\"v\":\"x\"},");
    json += QStringLiteral("{}]");
    EXPECT_EQ(rangesFound(json, QStringLiteral("\\S+")), QList<TextRange>{TextRange(0, json.size())});

    const QString blanks(2'000'000, u' ');
    EXPECT_EQ(rangesFound(blanks + u'x', QStringLiteral("\\s+x")), QList<TextRange>{TextRange(0, 2'000'001)});
    EXPECT_EQ(rangesFound(blanks + QStringLiteral("\nx"), QStringLiteral("\\s+x")), QList<TextRange>{TextRange(0, 2'000'002)});
}

// Tried from every blank of the line, the search would take hours (two million starts, each walking
// the rest of the run); in linear time it ends in a fraction of a second, far inside a deadline that a
// loaded machine cannot reach by its slowness alone.
TEST(SearchLongRuns, TrailingBlanksOfAHugeLineAreSearchedInLinearTime)
{
    const QString blanks(2'000'000, u' ');
    const SearchDeadline deadline(60'000);
    EXPECT_TRUE(rangesFound(blanks + QStringLiteral("x\n"), QStringLiteral("[ \\t]+$"), deadline.token()).isEmpty());
    EXPECT_EQ(rangesFound(QStringLiteral("x") + blanks + QStringLiteral("x  \n"), QStringLiteral("[ \\t]+$"), deadline.token()),
              QList<TextRange>{TextRange(2'000'002, 2)});
    EXPECT_TRUE(rangesFound(blanks, QStringLiteral(" +y"), deadline.token()).isEmpty());
    EXPECT_FALSE(deadline.expired());
}

TEST(SearchLongRuns, OnlyARepetitionThatOpensTheExpressionIsFenced)
{
    const auto fenced = [](const char* expression, uint32_t flags = 0) {
        return LeadingRepetition::linearForm(QString::fromUtf8(expression), flags).value_or(QStringLiteral("-"));
    };
    EXPECT_EQ(fenced("[ \\t]+$"), QStringLiteral("(?:\\G|(?<![ \\t]))[ \\t]+$"));
    EXPECT_EQ(fenced("(?i)\\s{2,}?x"), QStringLiteral("(?i)(?:\\G|(?<!\\s))\\s{2,}?x"));
    EXPECT_EQ(fenced(" ++\\p{L}"), QStringLiteral("(?:\\G|(?<! )) ++\\p{L}"));
    EXPECT_EQ(fenced("[[a-z]&&[^aeiou]]+1"), QStringLiteral("(?:\\G|(?<![[a-z]&&[^aeiou]]))[[a-z]&&[^aeiou]]+1"));
    // Nothing after it, a bounded or optional repetition, a group, comments mode, a literal that
    // may fold into two characters: left as they are.
    for (const char* kept : {"a+", "a{2,5}b", "a*b", "a?b", "(a)+b", "(?x)a+b", "[]a]+b", "\\Qa\\E+b", "a+*b"})
        EXPECT_EQ(fenced(kept), QStringLiteral("-")) << kept;
    EXPECT_EQ(fenced("ß+x", UREGEX_CASE_INSENSITIVE), QStringLiteral("-"));
    EXPECT_EQ(fenced("(?i)s+x"), QStringLiteral("-"));
    EXPECT_EQ(fenced("a+b", UREGEX_COMMENTS), QStringLiteral("-"));
}

// The fenced expression against the one written, over texts full of runs, case partners, line
// breaks of every kind and surrogates, on every road of the engine.
TEST(SearchLongRuns, TheFencedExpressionFindsWhatTheWrittenOneFinds)
{
    static const char* const heads[] = {"a", "[ab]", "\\s", "\\S", "\\w", ".", "[^\\n]", "\\h", " ", "\\p{L}", "[a-cß]", "\\d", "k"};
    static const char* const quantifiers[] = {"+", "+?", "++", "{2,}", "{1,}?"};
    static const char* const tails[] = {"$", "b", "a", "x", "\\b", "(b)", "(?<n>a)\\k<n>", "\\n", "a|b", "\\s*$", "(?=b)", "",
                                        "ss", "k", "\\G", "[^a]", "\\1?"};
    static const char16_t* const pieces[] = {u"a", u"aaaa", u"b", u"ab", u" ", u"    ", u"\t", u"\n", u"\r\n", u"\u2028", u"x",
                                             u"\u00DF", u"s", u"S", u"\u017F", u"k", u"K", u"\u212A", u"1", u"\U0001F600", u"é"};
    // Every fence here compiles: the engine runs the fenced form, not the written one.
    for (const char* head : heads) {
        for (const uint32_t flags : {0u, uint32_t(UREGEX_CASE_INSENSITIVE)}) {
            const std::optional<QString> linear = LeadingRepetition::linearForm(QString::fromUtf8(head) + "+b", flags);
            if (!linear) {
                EXPECT_TRUE(flags && (std::string(head) == "a" || std::string(head) == "k")) << head;
                continue;
            }
            UErrorCode status = U_ZERO_ERROR;
            UParseError parse{};
            std::unique_ptr<icu::RegexPattern>(icu::RegexPattern::compile(
                icu::UnicodeString(reinterpret_cast<const UChar*>(linear->utf16()), int32_t(linear->size())), flags, parse, status));
            EXPECT_TRUE(U_SUCCESS(status)) << linear->toStdString() << " " << u_errorName(status);
        }
    }
    std::mt19937 random(56);
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        SearchRequest r = expression(QString::fromUtf8(heads[random() % std::size(heads)])
                                     + QString::fromUtf8(quantifiers[random() % std::size(quantifiers)])
                                     + QString::fromUtf8(tails[random() % std::size(tails)]));
        if (random() % 3 == 0) r.pattern.prepend(QStringLiteral("(?i)"));
        r.options.caseSensitive = random() % 2;
        r.options.dotMatchesNewline = random() % 2;
        r.options.isMultiline = random() % 2;
        QString text;
        for (int k = int(random() % 30); k > 0; --k) text += QString::fromUtf16(pieces[random() % std::size(pieces)]);
        QString written;
        uint32_t flags = 0;
        std::unique_ptr<icu::RegexPattern> pattern;
        try {
            pattern = SearchRegex::compiled(r, &written, &flags);
        } catch (const SearchEngineError&) {
            continue;
        }
        const QList<SearchMatch> expected = asWritten(text, written, flags);
        QList<SearchMatch> found = SearchRegex::matches(text, *pattern, QString(), TextRange(0, text.size()), nullptr, nullptr);
        for (SearchMatch& m : found) m.namedCaptureRanges.clear();
        ASSERT_EQ(found, expected) << written.toStdString() << " flags " << flags << " in " << text.toStdString();
        ++compared;
    }
    EXPECT_GT(compared, 2500);
}
