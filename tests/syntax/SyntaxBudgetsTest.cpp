/*
 * Checks the time limits of parsing with regular expressions. A rule that ICU compiles too slowly
 * is refused, and the refusal is remembered for later parses. Backtracking across many rules
 * shares one budget and marks the result truncated. The outline ignores empty matches, stops at
 * the token limit and is kept whole when the colouring runs out of time.
 */
#include "SyntaxTestSupport.h"

#include "syntax/SyntaxParser.h"
#include "syntax/SyntaxRegex.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace korimado;
using namespace korimado::test;

namespace {

using K = SyntaxTokenKind;
using Clock = std::chrono::steady_clock;

// Case-insensitive property classes make ICU's compiler slow: this one takes seconds.
QString slowToCompile()
{
    // 6000 \p{L} classes inside one non-capturing group.
    return "(?:" + QString("\\p{L}").repeated(6000) + ")";
}

}  // namespace

TEST(SyntaxBudgets, AnExpressionThatCompilesTooSlowlyIsRefusedOnce)
{
    const SyntaxLanguage language = customLanguage({{slowToCompile(), K::string, true, false}, {"\\bok\\b", K::keyword, false, false}});
    auto started = Clock::now();
    const SyntaxParser::Result first = SyntaxParser::parse("ok then", language);
    // The first parse is bounded by the compile budget plus slack, and the keyword rule still
    // colours "ok": the refused rule drops only itself.
    EXPECT_LT(Clock::now() - started, SyntaxRegex::compileBudget + std::chrono::seconds(2)) << "the parse does not wait for the compiler";
    EXPECT_EQ(describe("ok then", first.tokens), QStringList({"keyword:ok"}));

    started = Clock::now();
    const SyntaxParser::Result second = SyntaxParser::parse("then ok", language);
    // Under the budget alone, so the slow expression is not handed to the compiler again.
    EXPECT_LT(Clock::now() - started, SyntaxRegex::compileBudget) << "the refusal is remembered";
    EXPECT_EQ(describe("then ok", second.tokens), QStringList({"keyword:ok"}));
}

TEST(SyntaxBudgets, OneBudgetForTheWholeParseNotOnePerRule)
{
    // 40 letters followed by "!" make "(a|aa)+$" try every split of the letters into ones and twos
    // before failing, a count that grows exponentially with the length.
    const QString text = QString(40, 'a') + "!";
    std::vector<SyntaxRegexRule> rules;
    // The "x%1" branch makes each of the 20 patterns distinct, so each one is a separate rule.
    for (int i = 0; i < 20; ++i) rules.push_back({QString("(a|aa)+$|x%1").arg(i), K::string, false, false});
    const auto started = Clock::now();
    const SyntaxParser::Result result = SyntaxParser::parse(text, customLanguage(rules));
    EXPECT_LT(Clock::now() - started, SyntaxRegex::untrustedBudget + std::chrono::seconds(3));
    EXPECT_TRUE(result.truncated);
}

TEST(SyntaxBudgets, OutlineSkipsEmptyMatchesAndStopsAtTheTokenLimit)
{
    const QString text = QString("word ").repeated(100);
    const SyntaxLanguage empty = customLanguage({}, {{"x*", "X", false, "value"}});
    // "x*" matches the empty string at every position; no entry is made from one.
    EXPECT_TRUE(SyntaxParser::outline(text, empty).empty()) << "an expression matching nothing gives no entries";

    const SyntaxLanguage everyWord = customLanguage({{"\\bword\\b", K::keyword, false, false}}, {{"\\w+", "$0", false, "value"}});
    // A token limit of 20 caps the 100-word outline at 20 entries and flags it; at 1000 all 100
    // entries come through.
    const SyntaxParser::Result capped = SyntaxParser::parse(text, everyWord, 20);
    EXPECT_EQ(capped.outline.size(), 20u);
    EXPECT_TRUE(capped.outlineTruncated);
    const SyntaxParser::Result whole = SyntaxParser::parse(text, everyWord, 1000);
    EXPECT_EQ(whole.outline.size(), 100u);
    EXPECT_FALSE(whole.outlineTruncated);
}

// A package that lists its words one rule each spends the colouring's whole budget on a large
// text; the outline of that text must not pay for it.
TEST(SyntaxBudgets, ASlowColouringLeavesTheWholeOutline)
{
    std::vector<SyntaxRegexRule> rules;
    // arg(i, 4, 10, '0') pads to four digits, so rule 7 is "\bword0007\b", one keyword rule for
    // each of 3000 words.
    for (int i = 0; i < 3000; ++i) rules.push_back({QString("\\bword%1\\b").arg(i, 4, 10, QChar('0')), K::keyword, true, false});
    const SyntaxLanguage language = customLanguage(rules, {{"^func (\\w+)", "$1", false, "function"}});
    QString text;
    // Each function block is about 40 characters, so 200 KiB holds more than 2000 of them; i %
    // 3000 keeps every word inside the rule set.
    for (int i = 0; text.size() < 200 * 1024; ++i)
        text += QString("func f%1\n    let x = word%2 + y\n    return x\n").arg(i).arg(i % 3000, 4, 10, QChar('0'));
    const qsizetype functions = text.count(QStringLiteral("func "));
    ASSERT_GE(functions, 2000);

    const SyntaxParser::Result result = SyntaxParser::parse(text, language);
    EXPECT_TRUE(result.truncated) << "the colouring ran out of time, as it does under load";
    EXPECT_EQ(qsizetype(result.outline.size()), functions);
    EXPECT_FALSE(result.outlineTruncated);
    ASSERT_FALSE(result.outline.empty());
    // The last title proves the outline reached the end of the text, not just the right count.
    EXPECT_EQ(result.outline.back().title, QString("f%1").arg(functions - 1));
}
