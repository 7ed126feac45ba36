/*
 * Checks C definition starts against ICU's matching of CDefinitionStarts::pattern over seeded
 * random C-like text. One test requires every match start to appear in CDefinitionStarts::in.
 * Another requires the C outline from SyntaxParser to equal those matches once "if" is dropped and
 * leading spaces are skipped. A hand-written text pins the titles and line numbers of definitions
 * spread over several lines.
 */
#include "SyntaxTestSupport.h"

#include "syntax/CDefinitionStarts.h"
#include "syntax/SyntaxParser.h"

#include <gtest/gtest.h>

#include <unicode/regex.h>

#include <random>

using namespace korimado;
using namespace korimado::test;

namespace {

// Start and end in UTF-16 units of the whole match, plus the text of group 1; the defaulted
// equality lets whole vectors be compared with ASSERT_EQ.
struct Match {
    qsizetype start;
    qsizetype end;
    QString name;
    bool operator==(const Match&) const = default;
};

// Every match of the expression, found the plain way: tried at every position of the text.
std::vector<Match> everyMatch(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString pattern(CDefinitionStarts::pattern);
    std::unique_ptr<icu::RegexMatcher> matcher(new icu::RegexMatcher(pattern, 0, status));
    // This constructor reads the QString's own UTF-16 buffer, so ICU's offsets are QString indices
    // with no conversion.
    const icu::UnicodeString input(false, reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
    matcher->reset(input);
    std::vector<Match> found;
    while (matcher->find(status)) {
        const qsizetype from = matcher->start(1, status);
        // Group 1 holds the name; the shared status collects any compile or match error, which is
        // checked once at the end.
        found.push_back({matcher->start(status), matcher->end(status), text.mid(from, matcher->end(1, status) - from)});
    }
    EXPECT_TRUE(U_SUCCESS(status));
    return found;
}

// C-like text in which every way a definition can be laid out comes up, and most ways of nearly
// being one: each piece is a definition's parts in turn, each part picked from a few, with
// line breaks of every kind between them.
QString cLikeText(int pieces, unsigned seed)
{
    // A fixed seed gives the same text on every run, so a failure is reproduced from the seed in
    // its message.
    std::mt19937 random(seed);
    const auto pick = [&random](std::initializer_list<const char16_t*> choices) {
        // The index is the random value modulo the number of choices; a choice listed twice, as
        // "{" below, comes up twice as often.
        return QString::fromUtf16(choices.begin()[random() % choices.size()]);
    };
    QString text;
    for (int i = 0; i < pieces; ++i) {
        text += pick({u"", u" ", u"\t", u"  ", u"\u00A0"});
        text += pick({u"int", u"static int", u"const char", u"std::vector<T>", u"x = 1", u"if", u"é", u""});
        text += pick({u" ", u"*", u" *", u"&", u"\n", u"\r\n", u"\u2028", u"\t", u" \n", u"\u0085", u"\f"});
        text += pick({u"name", u"f", u"if", u"_x1", u""});
        text += pick({u"", u" ", u"\n", u"\n\n", u"\r\n ", u"\u2029", u"\r"});
        text += pick({u"(", u"(void", u"(int a, char *b", u"(a; b", u"(x\ny", u"(\r", u""});
        text += pick({u")", u"))", u"", u")"});
        text += pick({u"", u" ", u"\n", u" const ", u"const", u" const const ", u"\r\n\r\n"});
        text += pick({u"{", u"{", u";", u"{}", u"}"});
        text += pick({u"\n", u"\r\n", u"\r", u" ", u"\n}\n", u""});
    }
    return text;
}

}  // namespace

TEST(CDefinitionStarts, EveryMatchStartsAtOneOfThem)
{
    // 400 seeds of 200 pieces each; every piece adds one value for each of ten parts, so the text
    // keeps every part's gaps and breaks.
    for (unsigned seed = 1; seed <= 400; ++seed) {
        const QString text = cLikeText(200, seed);
        const std::vector<qsizetype> starts = CDefinitionStarts::in(text);
        // binary_search below only works on sorted starts, so the order is checked first.
        ASSERT_TRUE(std::is_sorted(starts.begin(), starts.end()));
        for (const Match& match : everyMatch(text)) {
            ASSERT_TRUE(std::binary_search(starts.begin(), starts.end(), match.start))
                << "seed " << seed << ": a definition at " << match.start << " (" << match.name.toStdString() << ") was passed over";
        }
    }
}

TEST(CDefinitionStarts, TheOutlineIsTheOneEveryPositionWouldGive)
{
    const SyntaxLanguage& c = builtInLanguage(QStringLiteral("c"));
    int definitions = 0;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        const QString text = cLikeText(300, seed);
        std::vector<Match> expected;
        for (Match match : everyMatch(text)) {
            const QString name = match.name.trimmed();
            // The outline lists no "if", though the expression matches it as a name.
            if (name == QLatin1String("if")) continue;
            while (match.start < match.end && text[match.start].isSpace()) ++match.start;
            expected.push_back({match.start, match.end, name});
        }
        std::vector<Match> outline;
        for (const SyntaxOutlineEntry& entry : SyntaxParser::outline(text, c))
            outline.push_back({entry.range.location, entry.range.end(), entry.title});
        ASSERT_EQ(outline, expected) << "seed " << seed;
        definitions += static_cast<int>(expected.size());
    }
    // Guards against texts so broken that both sides are empty and equal.
    EXPECT_GT(definitions, 100) << "the texts must hold definitions to compare";
}

TEST(CDefinitionStarts, DefinitionsLaidOutOverSeveralLines)
{
    const SyntaxLanguage& c = builtInLanguage(QStringLiteral("c"));
    const QString text = QStringLiteral(
        "static const char *\n"
        "label\n"
        "\r\n"
        "  (int kind) const\r\n"
        "{\r\n"
        "    for (;;) { }\r\n"
        "}\r"
        "int\u2028main (void) {}\n"
        "x = f(a); g(b) {\n");
    const std::vector<SyntaxOutlineEntry> outline = SyntaxParser::outline(text, c);
    ASSERT_EQ(outline.size(), 2u);
    EXPECT_EQ(outline[0].title, QStringLiteral("label"));
    EXPECT_EQ(outline[0].line, 1);
    EXPECT_EQ(outline[1].title, QStringLiteral("main"));
    EXPECT_EQ(outline[1].line, 8);
}
