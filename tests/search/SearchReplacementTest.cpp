/*
 * Checks how a replacement template is expanded for one match and how a replace-all builds its
 * result. The helper expand finds every match of a case-sensitive regular expression with
 * SearchEngine::findAll and hands only the first to SearchEngine::expandedReplacement; the
 * replace-all tests call SearchEngine::replacingAll and check its searched range, rebuilt text,
 * edits, match count and line endings. The last test builds SearchReplacementResult by hand and
 * checks only its mapPosition.
 */
#include "search/engine/SearchEngine.h"
#include "search/engine/SearchEngineError.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using namespace korimado;

namespace {

// Regular-expression options with case kept; unescapes decides whether a backslash before a letter
// gives a control character, so "\t" expands to a tab with it and to "t" without it.
SearchOptions regexOptions(bool unescapes)
{
    SearchOptions o;
    o.mode = SearchMode::regularExpression;
    o.caseSensitive = true;
    o.unescapesReplacementString = unescapes;
    return o;
}

// Expands a template for the first match of pattern in text.
QString expand(const QString& text, const QString& pattern, const QString& replacement, bool unescapes = true)
{
    SearchRequest r;
    r.pattern = pattern;
    r.options = regexOptions(unescapes);
    const SearchResultSet found = SearchEngine::findAll(text, r, 0);
    if (found.matches.isEmpty()) return QStringLiteral("<no match>");
    return SearchEngine::expandedReplacement(replacement, found.matches.first(), text, r.options);
}

}  // namespace

TEST(SearchReplacementTemplate, PlainModeInsertsTheTemplateAsTyped)
{
    // Plain-text mode leaves the template exactly as typed, even with unescaping on: neither "\n"
    // nor "$1" nor "$&" is touched.
    SearchOptions plain;
    plain.mode = SearchMode::text;
    plain.unescapesReplacementString = true;
    SearchMatch match;
    match.range = TextRange(0, 1);
    EXPECT_EQ(SearchEngine::expandedReplacement(QStringLiteral("\\n$1$&"), match, QStringLiteral("a"), plain),
              QStringLiteral("\\n$1$&"));
}

TEST(SearchReplacementTemplate, EscapesAndGroupReferences)
{
    const QString text = QStringLiteral("2024-05-17");
    const QString date = QStringLiteral("(\\d+)-(\\d+)-(\\d+)");
    // Groups may be reordered: groups 1 to 3 of "2024-05-17" are "2024", "05" and "17", so
    // "$3.$2.$1" gives "17.05.2024".
    EXPECT_EQ(expand(text, date, QStringLiteral("$3.$2.$1")), QStringLiteral("17.05.2024"));
    EXPECT_EQ(expand(text, date, QStringLiteral("\\t")), QStringLiteral("\t"));
    // Without unescaping, a backslash is still dropped and the character after it is kept as
    // itself.
    EXPECT_EQ(expand(text, date, QStringLiteral("\\t"), false), QStringLiteral("t"));
    EXPECT_EQ(expand(text, date, QStringLiteral("a\\nb\\r"), true), QStringLiteral("a\nb\r"));
    // A doubled backslash gives one backslash whether or not escapes are unescaped.
    EXPECT_EQ(expand(text, date, QStringLiteral("\\\\"), true), QStringLiteral("\\"));
    EXPECT_EQ(expand(text, date, QStringLiteral("\\\\"), false), QStringLiteral("\\"));
    // An escaped dollar is literal, so "$1" is not read as a reference.
    EXPECT_EQ(expand(text, date, QStringLiteral("\\$1")), QStringLiteral("$1"));
    // A lone backslash at the end has nothing to escape and is kept.
    EXPECT_EQ(expand(text, date, QStringLiteral("end\\")), QStringLiteral("end\\"));
    EXPECT_EQ(expand(text, date, QStringLiteral("$&|$0")), QStringLiteral("2024-05-17|2024-05-17"));
    // A dollar followed by neither a digit nor "&" stays literal; the braced form "${1}" is not
    // read as a reference either.
    EXPECT_EQ(expand(text, date, QStringLiteral("cost$")), QStringLiteral("cost$"));
    EXPECT_EQ(expand(text, date, QStringLiteral("${1}")), QStringLiteral("${1}"));
    EXPECT_EQ(expand(text, date, QStringLiteral("$x$")), QStringLiteral("$x$"));
    EXPECT_EQ(expand(text, date, QStringLiteral("😀$1")), QStringLiteral("😀2024"));
    // A backslash before a character outside the BMP drops and keeps both halves of its surrogate
    // pair together.
    EXPECT_EQ(expand(text, date, QStringLiteral("\\😀")), QStringLiteral("😀"));
}

TEST(SearchReplacementTemplate, DigitsAreReadGreedily)
{
    // One group: $10 is group 10 (missing), never group 1 and a zero.
    EXPECT_EQ(expand(QStringLiteral("ab"), QStringLiteral("(a)b"), QStringLiteral("[$10]")), QStringLiteral("[]"));
    // Leading zeros are part of the number: "$01" is group 1, so "[$01]" gives "[a]".
    EXPECT_EQ(expand(QStringLiteral("ab"), QStringLiteral("(a)b"), QStringLiteral("[$01]")), QStringLiteral("[a]"));
    // A number too large for 64 bits is empty text, and all its digits are used up.
    EXPECT_EQ(expand(QStringLiteral("ab"), QStringLiteral("(a)b"), QStringLiteral("[$99999999999999999999999]x")),
              QStringLiteral("[]x"));
    // A group that took no part is empty.
    EXPECT_EQ(expand(QStringLiteral("b"), QStringLiteral("(a)?b"), QStringLiteral("[$1]")), QStringLiteral("[]"));
}

TEST(SearchReplacementAll, BuildsTheNewTextOfTheSearchedRange)
{
    SearchRequest r;
    r.pattern = QStringLiteral("(\\w)x");
    r.replacement = QStringLiteral("$1\n");
    r.options = regexOptions(true);
    // The document's line ending is applied to breaks in the replacement: "$1\n" becomes "a\r\n"
    // for the first match.
    r.lineEnding = LineEnding::crlf;
    const SearchReplacementResult result = SearchEngine::replacingAll(QStringLiteral("ax bx c"), r);
    // Without a scope the searched range is the whole text, here 0 to 7.
    EXPECT_EQ(result.searchedRange, TextRange(0, 7));
    // The replacement is the whole searched range rebuilt, unmatched text included, not the
    // inserted pieces alone.
    EXPECT_EQ(result.replacement, QStringLiteral("a\r\n b\r\n c"));
    ASSERT_EQ(result.matchCount, 2);
    // Each edit's range is in the original text: "ax" at 0 of length 2 and "bx" at 3 of length 2.
    EXPECT_EQ(result.edits[0], (SearchReplacement{TextRange(0, 2), QStringLiteral("a\r\n")}));
    EXPECT_EQ(result.edits[1], (SearchReplacement{TextRange(3, 2), QStringLiteral("b\r\n")}));

    // With a scope only the scope is rebuilt.
    r.scope = TextRange(3, 4);
    // The scope (3, 4) covers "bx c", so only "bx" matches inside it.
    const SearchReplacementResult scoped = SearchEngine::replacingAll(QStringLiteral("ax bx c"), r);
    EXPECT_EQ(scoped.searchedRange, TextRange(3, 4));
    EXPECT_EQ(scoped.replacement, QStringLiteral("b\r\n c"));

    // No match: the searched text itself.
    SearchRequest none = r;
    none.pattern = QStringLiteral("zz");
    // none is a copy of r and keeps its scope, so the unchanged result is "bx c" and not the whole
    // text.
    const SearchReplacementResult unchanged = SearchEngine::replacingAll(QStringLiteral("ax bx c"), none);
    EXPECT_EQ(unchanged.matchCount, 0);
    EXPECT_EQ(unchanged.replacement, QStringLiteral("bx c"));

    // Plain replacements get the document's breaks too.
    SearchRequest plain;
    // A request with default options, here a plain "-", still has "\n" turned into the document's
    // "\r".
    plain.pattern = QStringLiteral("-");
    plain.replacement = QStringLiteral("\n");
    plain.lineEnding = LineEnding::cr;
    EXPECT_EQ(SearchEngine::replacingAll(QStringLiteral("a-b"), plain).replacement, QStringLiteral("a\rb"));
}

TEST(SearchReplacementAll, ErrorsPassThroughAndNothingPartialIsReturned)
{
    SearchRequest r;
    // An unbalanced "(" cannot compile, which replacingAll reports by throwing
    // invalidRegularExpression.
    r.pattern = QStringLiteral("(");
    r.options = regexOptions(true);
    try {
        SearchEngine::replacingAll(QStringLiteral("a"), r);
        // Reached only when no exception was thrown.
        ADD_FAILURE();
    } catch (const SearchEngineError& e) {
        EXPECT_EQ(e.kind(), SearchEngineError::Kind::invalidRegularExpression);
    }
    auto token = SearchCancellationToken::make();
    // The token is cancelled before the call, so replacingAll must throw instead of returning the
    // matches found so far.
    token->cancel();
    r.pattern = QStringLiteral("a");
    EXPECT_THROW(SearchEngine::replacingAll(QStringLiteral("a"), r, token.get()), SearchEngineError);
}

// Positions carried across a replace-all: inside an edit to the start of its replacement (the end
// with trailing); at the end of a replaced range and after it, moved by what changed before.
TEST(SearchReplacementAll, PositionsMapAcrossTheEdits)
{
    SearchReplacementResult replaced;
    // One edit replaces the three units 2 to 5 with two units, so positions after it move back by
    // one.
    replaced.edits = {{TextRange(2, 3), QStringLiteral("xy")}};
    for (const auto& [position, mapped, trailing] :
         std::vector<std::tuple<qsizetype, qsizetype, qsizetype>>{{0, 0, 0}, {1, 1, 1}, {2, 2, 4}, {3, 2, 4},
                                                                 {4, 2, 4}, {5, 4, 4}, {10, 9, 9}}) {
        EXPECT_EQ(replaced.mapPosition(position, false), mapped) << position;
        EXPECT_EQ(replaced.mapPosition(position, true), trailing) << position;
    }
    SearchReplacementResult inserted;
    // An insertion of "ab" at 5 replaces nothing: 5 stays at 5, or goes to 7 with trailing, and 6
    // moves on by two to 8.
    inserted.edits = {{TextRange(5, 0), QStringLiteral("ab")}};
    EXPECT_EQ(inserted.mapPosition(5, false), 5);
    EXPECT_EQ(inserted.mapPosition(5, true), 7);
    EXPECT_EQ(inserted.mapPosition(6, false), 8);
}
