/*
 * Checks the regular-expression prefilter. RegexLiterals::analyse reads a compiled expression and
 * its flags. It reports the literals every match must contain, whether a match can cross a line,
 * and a length bound. SearchRegex::matches must then return exactly the same matches with that
 * analysis as without it. The helpers below build a request, compile it through
 * SearchRegex::compiled and run both roads over the whole text, so most tests compare the
 * prefiltered result with the plain one. Further tests cover scopes, run-time failures,
 * cancellation, UnitScanner's raw search and reuse of prepared expressions across requests and
 * threads.
 */
#include "search/engine/RegexLiterals.h"
#include "search/engine/SearchEngine.h"
#include "search/engine/SearchEngineError.h"
#include "search/engine/SearchRegex.h"
#include "search/engine/UnitScanner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using namespace korimado;

namespace {

// Requests built here differ from the default options only in regular-expression mode and the case
// flag; other options are set on the returned copy.
SearchRequest expression(const QString& pattern, bool caseSensitive = true)
{
    SearchRequest r;
    r.pattern = pattern;
    r.options.mode = SearchMode::regularExpression;
    r.options.caseSensitive = caseSensitive;
    return r;
}

// Analyses the compiled text and flags rather than the raw pattern, so whatever compilation adds
// from the options is seen by the analysis too.
std::optional<RegexLiterals> analysed(const SearchRequest& request)
{
    QString compiled;
    uint32_t flags = 0;
    SearchRegex::compiled(request, &compiled, &flags);
    return RegexLiterals::analyse(compiled, flags);
}

// An empty vector stands both for no analysis and for an analysis with no literal, which the tests
// expecting nothing treat alike.
std::vector<QString> literalsOf(const QString& pattern, bool caseSensitive = true)
{
    const std::optional<RegexLiterals> found = analysed(expression(pattern, caseSensitive));
    return found ? found->literals : std::vector<QString>{};
}

// The matches of the road that looks for literals first, and of the expression run over the
// whole range, for the same compiled expression.
std::pair<QList<SearchMatch>, QList<SearchMatch>> bothRoads(const QString& text, const SearchRequest& request)
{
    QString compiled;
    uint32_t flags = 0;
    const std::unique_ptr<icu::RegexPattern> pattern = SearchRegex::compiled(request, &compiled, &flags);
    const std::optional<RegexLiterals> literals = RegexLiterals::analyse(compiled, flags);
    const TextRange range(0, text.size());
    // Both calls share the compiled pattern and the range, so any difference comes from the
    // literals argument alone; when analyse gives nothing, both calls take the same road.
    return {SearchRegex::matches(text, *pattern, request.pattern, range, literals ? &*literals : nullptr, nullptr),
            SearchRegex::matches(text, *pattern, request.pattern, range, nullptr, nullptr)};
}

// Comparing ranges alone separates a wrong position from a wrong group capture when the full
// comparison fails.
QList<TextRange> rangesOf(const QList<SearchMatch>& matches)
{
    QList<TextRange> out;
    for (const SearchMatch& m : matches) out.push_back(m.range);
    return out;
}

}  // namespace

TEST(RegexLiterals, ProvesTheLiteralsEveryMatchHolds)
{
    // Digit classes yield nothing, so the date keeps only the hyphen. Also, {2} unrolls ab into
    // abab while c+ adds no c.
    EXPECT_EQ(literalsOf(QStringLiteral("(\\d{4})-(\\d{2})-(\\d{2})")), std::vector<QString>{QStringLiteral("-")});
    EXPECT_EQ(literalsOf(QStringLiteral("struct [a-z_]+ \\{")), std::vector<QString>{QStringLiteral("struct ")});
    // In ba(r|z) the inner branches differ after ba, so each top-level branch gives one literal
    // and a match needs only one of them.
    EXPECT_EQ(literalsOf(QStringLiteral("foo|ba(r|z)")),
              (std::vector<QString>{QStringLiteral("foo"), QStringLiteral("ba")}));
    EXPECT_EQ(literalsOf(QStringLiteral("(?:ab){2}c+")), std::vector<QString>{QStringLiteral("abab")});
    EXPECT_EQ(literalsOf(QStringLiteral("\\Qa.b\\E|x\\.y")), (std::vector<QString>{QStringLiteral("a.b"), QStringLiteral("x.y")}));
    EXPECT_EQ(literalsOf(QStringLiteral("\\x{41}\\u0042\\n")), std::vector<QString>{QStringLiteral("AB\n")});
}

TEST(RegexLiterals, OfTwoRequiredLiteralsScansForTheRarer)
{
    // In (a+)+b the required pieces a and b are both one unit long and b is chosen; in e\d+z, z is
    // chosen over e.
    EXPECT_EQ(literalsOf(QStringLiteral("(a+)+b")), std::vector<QString>{QStringLiteral("b")});
    EXPECT_EQ(literalsOf(QStringLiteral("e\\d+z")), std::vector<QString>{QStringLiteral("z")});
    // Length still comes first: a longer literal stops the scan less often than a rare letter.
    EXPECT_EQ(literalsOf(QStringLiteral("the\\s+q")), std::vector<QString>{QStringLiteral("the")});
}

TEST(RegexLiterals, ProvesNothingWhereAMatchMayLackEveryLiteral)
{
    // Each pattern either admits a match with no fixed text (optional part, zero repeats, empty
    // branch, class, lookaround outside the match, backreference) or sets an inline flag. Each
    // must yield an empty list.
    for (const char* pattern : {"\\d+", "a|\\w", "x*", "(abc)?", "a{0,3}", "(?i)abc", "(?=abc)\\w", "(?<=abc)\\w",
                                "[abc]", "\\p{L}+", "(?x)a b", "ab|", "(\\w)\\1"}) {
        EXPECT_TRUE(literalsOf(QString::fromUtf8(pattern)).empty()) << pattern;
    }
}

TEST(RegexLiterals, FoldsCaseOnlyWhereNoOtherCharacterCanStandIn)
{
    // The Kelvin sign folds to k, the long s to s, "ﬀ" to ff: those letters are never scanned
    // for; r, o, m, d and digits are safe.
    EXPECT_FALSE(RegexLiterals::isCaseSafe(u'k'));
    // S is unsafe as well, since it folds to the same s as the long s.
    EXPECT_FALSE(RegexLiterals::isCaseSafe(u'S'));
    EXPECT_FALSE(RegexLiterals::isCaseSafe(u'f'));
    EXPECT_TRUE(RegexLiterals::isCaseSafe(u'r'));
    EXPECT_TRUE(RegexLiterals::isCaseSafe(u'D'));
    EXPECT_TRUE(RegexLiterals::isCaseSafe(u'7'));
    // Folded, the one literal keeps only case-safe letters, so the unsafe k of Korimado is not
    // part of it.
    const std::optional<RegexLiterals> folded = analysed(expression(QStringLiteral("Korimado"), false));
    ASSERT_TRUE(folded);
    EXPECT_TRUE(folded->asciiCaseInsensitive);
    ASSERT_EQ(folded->literals.size(), 1u);
    for (QChar c : folded->literals.front()) EXPECT_TRUE(RegexLiterals::isCaseSafe(c.unicode()));
    // A literal made only of unsafe letters proves nothing under folding.
    EXPECT_TRUE(literalsOf(QStringLiteral("ks"), false).empty());
}

TEST(RegexLiterals, TellsWhetherAMatchCanCrossALine)
{
    // Dot-all comes from the options here, not an inline flag; the analysis is dereferenced
    // unchecked, so every pattern passed must produce one.
    const auto singleLine = [](const char* pattern, bool dotAll = false) {
        SearchRequest r = expression(QString::fromUtf8(pattern));
        r.options.dotMatchesNewline = dotAll;
        return analysed(r)->singleLine;
    };
    EXPECT_TRUE(singleLine("foo.*bar"));
    EXPECT_TRUE(singleLine("foo[a-z\\d]+\\w\\S"));
    EXPECT_TRUE(singleLine("(?<=\\n)foo(?=\\s)"));  // lookaround reads beyond the match only
    EXPECT_FALSE(singleLine("foo.*bar", true));
    EXPECT_FALSE(singleLine("foo\\nbar"));
    // A negated class, \s and a class holding U+000A can each match a line break, so these matches
    // may cross a line.
    EXPECT_FALSE(singleLine("foo[^x]"));
    EXPECT_FALSE(singleLine("foo\\s"));
    EXPECT_FALSE(singleLine("foo[\\x{0a}]"));
    // a\r?\nb is at most four units (a, CR, LF, b); with \s+ there is no bound, so maximumLength
    // holds none.
    EXPECT_EQ(analysed(expression(QStringLiteral("a\\r?\\nb")))->maximumLength, 4);
    EXPECT_FALSE(analysed(expression(QStringLiteral("a\\s+b")))->maximumLength);
}

TEST(RegexPrefilter, FindsWhatTheWholeRunFindsAtTheEdgesOfCandidates)
{
    // The text puts cat at word edges, after x, and at line starts and ends under LF, CRLF and
    // U+2028. This checks each anchor and lookaround where a candidate begins or ends.
    const QString text = QStringLiteral("concat cat\ncat_ cat\r\nxcat\u2028cat\nab\nb\ncab ab");
    for (const char* pattern : {"\\bcat\\b", "(?<=x)cat", "(?<!x)cat", "^cat", "cat$", "(?<=a\\n)b", "b(?=\\nb)",
                                "(?<=\\bc)at", "\\Bcat", "t\\r?\\nc", "t\\s+c", "a.b", "(?m)^cat$"}) {
        for (bool multiline : {false, true}) {
            SearchRequest r = expression(QString::fromUtf8(pattern));
            r.options.isMultiline = multiline;
            // A leading (?m) is moved into the isMultiline option rather than kept inline, so both
            // iterations of the inner loop run it multiline.
            if (QByteArray(pattern).startsWith("(?m)")) {
                r.pattern = r.pattern.mid(4);
                r.options.isMultiline = true;
            }
            std::pair<QList<SearchMatch>, QList<SearchMatch>> both;
            // A failure to compile or run counts as a test failure with the pattern named, and the
            // loop goes on to the next case.
            try {
                both = bothRoads(text, r);
            } catch (const SearchEngineError& e) {
                ADD_FAILURE() << pattern << " multiline " << multiline << ": " << e.errorDescription().toStdString();
                continue;
            }
            const auto& [prefiltered, plain] = both;
            // Ranges come first for a readable message; the whole SearchMatch comparison then also
            // covers groups.
            EXPECT_EQ(rangesOf(prefiltered), rangesOf(plain)) << pattern << " multiline " << multiline;
            EXPECT_EQ(prefiltered, plain) << pattern;
        }
    }
}

TEST(RegexPrefilter, LiteralsAcrossLineBreaksAndFoldedCase)
{
    // Literal parts are split by line breaks, and the text holds the Kelvin sign U+212A and ß
    // beside SS. Under folding, a match may then contain characters its ASCII literal lacks.
    const QString text = QStringLiteral("foo\nbar foo\r\nbar FOO\nBAR fo\no\nbar \u212Aelvin kelvin KELVIN straße STRASSE");
    for (const char* pattern : {"foo\\nbar", "foo\\r?\\nbar", "o\\R", "kelvin", "strasse", "stra(ss|ß)e", "FOO\\nbar"}) {
        for (bool caseSensitive : {true, false}) {
            const SearchRequest r = expression(QString::fromUtf8(pattern), caseSensitive);
            const auto [prefiltered, plain] = bothRoads(text, r);
            EXPECT_EQ(prefiltered, plain) << pattern << " case-sensitive " << caseSensitive;
        }
    }
    // Under folding the Kelvin sign is a k: all three spellings are found.
    EXPECT_EQ(SearchEngine::findAll(text, expression(QStringLiteral("kelvin"), false), 0).matches.size(), 3);
}

TEST(RegexPrefilter, RandomExpressionsAgreeWithTheWholeRun)
{
    // Pieces include an open paren, a lone quantifier and \1, so many joined patterns fail to
    // compile; those rounds are skipped.
    static const char* const pieces[] = {"a", "b", "ab", "k", "s", "ß", "é", "-", " ", "\\b", "(?<=a)", "(?<!b)", "(?=c)",
                                         "^", "$", ".", "\\n", "\\r?\\n", "[a-c]", "[^a]", "\\w", "\\s", "\\d", "*",
                                         "+", "?", "{2}", "{1,3}", "(", "(?:", ")", "|", "\\Q.a\\E", "\\1", "x"};
    static const char16_t* const texts[] = {u"a", u"b", u"c", u"A", u"k", u"\u212A", u"s", u"\u017F", u"\u00DF",
                                            u"\u00E9", u"e\u0301", u"1", u"-", u" ", u"_", u".", u"\n", u"\r\n",
                                            u"\u2028", u"\U0001F600", u"x", u"ab", u"abc"};
    // A fixed seed makes every round reproducible from the pattern and text printed on failure.
    std::mt19937 random(20240517);
    int compared = 0;
    // Each round joins one to eight pieces into a pattern and draws every option, with whole word
    // one time in four. It then builds a text of zero to thirty-nine pieces.
    for (int round = 0; round < 4000; ++round) {
        SearchRequest r = expression(QString());
        for (int k = int(random() % 8) + 1; k > 0; --k) r.pattern += QString::fromUtf8(pieces[random() % std::size(pieces)]);
        r.options.caseSensitive = random() % 2;
        r.options.dotMatchesNewline = random() % 2;
        r.options.isMultiline = random() % 2;
        r.options.wholeWord = random() % 4 == 0;
        QString text;
        for (int k = int(random() % 40); k > 0; --k) text += QString::fromUtf16(texts[random() % std::size(texts)]);
        try {
            const auto [prefiltered, plain] = bothRoads(text, r);
            // ASSERT stops at the first disagreement, so one failing pattern is reported instead
            // of thousands.
            ASSERT_EQ(prefiltered, plain) << r.pattern.toStdString() << " in " << text.toStdString();
            ++compared;
        } catch (const SearchEngineError&) {
        }
    }
    // Guards against a run where nearly every pattern fails to compile and the comparison proves
    // nothing.
    EXPECT_GT(compared, 1000);
}

TEST(RegexPrefilter, AScopeKeepsItsEdgesAsTheTextsEdges)
{
    // Scope TextRange(1, 11), a start and a length, covers the three cats but not the x at 0 or
    // 12.
    const QString text = QStringLiteral("xcat cat catx");
    SearchRequest r = expression(QStringLiteral("\\bcat\\b|(?<=x)cat"));
    r.scope = TextRange(1, 11);  // "cat cat cat"
    const QList<SearchMatch> found = SearchEngine::findAll(text, r, 0).matches;
    // Matches start at 1, 5 and 9: with both x outside the scope, \b holds at the scope's edges
    // and the lookbehind branch finds nothing.
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found[0].range, TextRange(1, 3));  // the x before the scope is not seen
    EXPECT_EQ(found[2].range, TextRange(9, 3));
}

TEST(RegexPrefilter, ARunTimeFailureSaysTheExpressionIsTooComplex)
{
    // Each step of the repetition keeps ten groups: more room than the engine gives a text.
    const QString text(4 << 20, u'a');
    try {
        SearchEngine::findAll(text, expression(QStringLiteral("((((((((((.|\\n))))))))))*")), 0);
        // Where ICU finishes anyway the test is skipped rather than failed, since the limit lies
        // in the library.
        GTEST_SKIP() << "ICU matched without running out of room";
    } catch (const SearchEngineError& e) {
        EXPECT_EQ(e.kind(), SearchEngineError::Kind::expressionTooComplex);
        EXPECT_EQ(e.errorDescription(), QStringLiteral("この正規表現は処理が複雑すぎます。"));
    }
}

TEST(RegexPrefilter, BothRoadsAnswerNoMatchWhereNoLiteralOccurs)
{
    // On its own the expression exhausts ICU's stack on this text; a required literal that is
    // absent proves there is no match, whether the matches may cross lines or not.
    const QString text(4 << 20, u'a');
    // zq never occurs, so the literal scan gives no match without the expression running over four
    // million units.
    EXPECT_TRUE(SearchEngine::findAll(text, expression(QStringLiteral("(.|\\n)*zq")), 0).matches.isEmpty());
    SearchRequest fenced = expression(QStringLiteral("ss(?<n>|)*?abstb"));
    fenced.options.wholeWord = true;
    fenced.options.isMultiline = true;
    // abstb does not occur in sssaabs_, so no match is expected with whole word and multiline set.
    EXPECT_TRUE(SearchEngine::findAll(QStringLiteral("sssaabs_"), fenced, 0).matches.isEmpty());
    // Run over the whole range the expression runs out of room where no match can be: it gives
    // the answer of the road that looks for the literals first, matches or a refusal alike.
    for (const QString& text : {QStringLiteral("sssaabs_"), QStringLiteral("ss ssss\nkab")}) {
        for (const char* pattern : {"ss(?<n>|)*?abstb", "ss(?<n>|)*?k\\Sb"}) {
            fenced.pattern = QString::fromUtf8(pattern);
            QString compiled;
            uint32_t flags = 0;
            const std::unique_ptr<icu::RegexPattern> expression = SearchRegex::compiled(fenced, &compiled, &flags);
            const std::optional<RegexLiterals> literals = RegexLiterals::analyse(compiled, flags);
            ASSERT_TRUE(literals) << pattern;
            const TextRange range(0, text.size());
            // Turns each road into a comparable string: the match count, or the error description
            // when matching throws. A refusal on one road must then be the same refusal on the
            // other.
            const auto outcome = [&](const RegexLiterals* given) {
                try {
                    return QString::number(SearchRegex::matches(text, *expression, fenced.pattern, range, given, nullptr).size());
                } catch (const SearchEngineError& error) {
                    return error.errorDescription();
                }
            };
            EXPECT_EQ(outcome(&*literals), outcome(nullptr)) << pattern << " in " << text.toStdString();
            // For the abstb pattern the whole run must answer zero matches on both texts rather
            // than an error.
            if (fenced.pattern.endsWith(QLatin1String("abstb"))) {
                EXPECT_EQ(outcome(nullptr), QStringLiteral("0"));
            }
        }
    }
}

// A long range is searched line by line in parts at once, cut after line terminators: matches,
// groups and named groups must be those of one run of the expression over the whole range, with
// anchors, lookbehind and word edges beside the cuts and every kind of line terminator.
TEST(RegexPrefilter, ALongRangeSearchedInPartsFindsWhatTheWholeRunFinds)
{
    // Pieces mix dates, hyphens, every line terminator (LF, CRLF, CR, U+2028, U+0085), kanji and a
    // surrogate pair. The cuts after terminators then fall beside the patterns' anchors and
    // lookbehinds.
    static const char16_t* const pieces[] = {u"2024-05-17", u"1999-12-31x", u"-7", u"key-1", u"a-b", u"\n", u"\r\n",
                                             u"\r", u"\u2028", u"\u0085", u"\n-", u"x-", u" ", u"\u5439\u8F29",
                                             u"\U0001F600", u"12-34"};
    std::mt19937 random(5);
    QString text;
    text.reserve((qsizetype(1) << 22) + (1 << 20));
    // Stops once the text passes 4,194,304 + 524,288 units; the reserve allows a further 1 << 20,
    // so the last piece fits without growing.
    while (text.size() < (qsizetype(1) << 22) + (1 << 19)) {
        // k ranges over sixteen pieces plus three, so three draws in nineteen append a run of 0 to
        // 299 hiragana filler.
        const std::size_t k = random() % (std::size(pieces) + 3);
        text += k < std::size(pieces) ? QString::fromUtf16(pieces[k]) : QString(int(random() % 300), QChar(u'\u3042'));
    }
    const char16_t* const patterns[] = {u"(\\d{4})-(\\d{2})-(\\d{2})", u"^-\\d", u"(?<=\\n)-", u"\\bkey-\\d\\b",
                                        u"x-$", u"(?<year>\\d{4})-(?<month>\\d\\d)?"};
    for (const char16_t* source : patterns) {
        for (const bool multiline : {false, true}) {
            SearchRequest r = expression(QString::fromUtf16(source));
            r.options.isMultiline = multiline;
            const std::optional<RegexLiterals> literals = analysed(r);
            // Every pattern must be judged single-line, since only then is the range searched in
            // parts; otherwise the whole run would be compared with itself.
            ASSERT_TRUE(literals && literals->singleLine) << r.pattern.toStdString();
            const auto [parted, whole] = bothRoads(text, r);
            EXPECT_EQ(parted.size(), whole.size()) << r.pattern.toStdString() << " multiline " << multiline;
            EXPECT_TRUE(parted == whole) << r.pattern.toStdString() << " multiline " << multiline;
        }
    }
    // Cancelled before it starts, every part stops.
    const auto token = SearchCancellationToken::make();
    // The token is cancelled before findAll starts, so the search must throw rather than return
    // partial matches.
    token->cancel();
    EXPECT_THROW(SearchEngine::findAll(text, expression(QStringLiteral("(\\d{4})-(\\d{2})")), 0, token.get()),
                 SearchEngineError);
}

TEST(UnitScanner, FindsLiteralsAtEveryAlignment)
{
    // Needles of one, two and ten units, at every start from 0 to 39, test the scanner's ends as
    // well as its body.
    for (const char* needle : {"x", "xy", "abcdefghij"}) {
        const QString literal = QString::fromLatin1(needle);
        const UnitScanner scanner(literal, false);
        for (int at = 0; at < 40; ++at) {
            QString text(50, u'.');
            text.replace(at, literal.size(), literal);
            // The cut leaves the needle as the last units: at 39 with abcdefghij, the text is 49
            // units long.
            text.truncate(std::max<qsizetype>(at + literal.size(), 0));
            const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
            EXPECT_EQ(scanner.find(units, text.size(), 0), at) << needle << " at " << at;
            // From one past the only occurrence nothing remains, so -1 means no hit.
            EXPECT_EQ(scanner.find(units, text.size(), at + 1), -1);
            // Passing the same unit as both values searches for that single unit.
            EXPECT_EQ(UnitScanner::findUnit(units, text.size(), 0, literal[0].unicode(), literal[0].unicode()), at);
        }
    }
    const QString mixed = QStringLiteral("........KoRiMaDo");
    // The second constructor argument decides folding: true finds KoRiMaDo at 8, false finds
    // nothing.
    EXPECT_EQ(UnitScanner(QStringLiteral("korimado"), true).find(reinterpret_cast<const char16_t*>(mixed.utf16()), mixed.size(), 0), 8);
    EXPECT_EQ(UnitScanner(QStringLiteral("korimado"), false).find(reinterpret_cast<const char16_t*>(mixed.utf16()), mixed.size(), 0), -1);
    const QString lines = QStringLiteral("0123456789abc\u2029d");
    // U+2029 counts as a line terminator; ten digits and abc put it at 13.
    EXPECT_EQ(UnitScanner::findLineTerminator(reinterpret_cast<const char16_t*>(lines.utf16()), lines.size(), 0), 13);
}

TEST(RegexPrefilter, AKeptExpressionAnswersForItsOwnOptionsOnly)
{
    // One request over many texts compiles once; a request that differs in what is compiled
    // (case, the word fence, a Boolean the flags hold) never gets another's pattern.
    SearchRequest sensitive = expression(QStringLiteral("Cat"));
    SearchRequest folded = expression(QStringLiteral("Cat"), false);
    SearchRequest word = sensitive;
    word.options.wholeWord = true;
    // Equal requests give equal results; a change in case or whole word, which alters what is
    // compiled, gives a different one.
    const auto first = SearchRegex::prepared(sensitive);
    EXPECT_EQ(SearchRegex::prepared(sensitive), first);
    EXPECT_NE(SearchRegex::prepared(folded), first);
    EXPECT_NE(SearchRegex::prepared(word), first);
    const QString text = QStringLiteral("cat Cat Cats");
    // Cat matches Cat and Cats case-sensitively (2), all three words folded, and only the lone Cat
    // as a whole word.
    EXPECT_EQ(SearchEngine::findAll(text, sensitive, 0).matches.size(), 2);
    EXPECT_EQ(SearchEngine::findAll(text, folded, 0).matches.size(), 3);
    EXPECT_EQ(SearchEngine::findAll(text, word, 0).matches.size(), 1);
    // More expressions than are kept, then the first again: still its own answer.
    for (int i = 0; i < 20; ++i) SearchEngine::findAll(text, expression(QStringLiteral("x%1").arg(i)), 0);
    EXPECT_EQ(SearchEngine::findAll(text, folded, 0).matches.size(), 3);
    // A failure is thrown each time, not kept.
    for (int i = 0; i < 2; ++i)
        EXPECT_THROW(SearchRegex::prepared(expression(QStringLiteral("Cat("))), SearchEngineError);
}

TEST(RegexPrefilter, OneKeptExpressionMatchesOnSeveralThreadsAtOnce)
{
    const SearchRequest request = expression(QStringLiteral("(\\d{4})-(\\d{2})"));
    QString text;
    // Two thousand lines, each with one year-month such as 2024-01, so a correct run finds exactly
    // 2000 matches.
    for (int i = 0; i < 2000; ++i) text += QStringLiteral("line %1 on 2024-%2 end\n").arg(i).arg(i % 12 + 1, 2, 10, QChar(u'0'));
    const QList<SearchMatch> alone = SearchEngine::findAll(text, request, 0).matches;
    ASSERT_EQ(alone.size(), 2000);
    std::vector<std::thread> threads;
    std::atomic<int> agreed{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 20; ++round) {
                // Eight threads each search twenty times with one request; every run must equal
                // the single-threaded ranges, 160 agreements in all.
                if (rangesOf(SearchEngine::findAll(text, request, 0).matches) == rangesOf(alone)) ++agreed;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(agreed.load(), 8 * 20);
}
