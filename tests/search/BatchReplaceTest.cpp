/*
 * Checks BatchReplaceEngine::apply, which runs a document's enabled rules in order over one text
 * and returns the final text, a replacement count per enabled rule, and one list of edits against
 * the text it was given. Each rule works on the previous rule's output, so the counts describe
 * intermediate text while the edits describe only the net change. Disabled rules are skipped and
 * get no result. An invalid expression, a cancel or a timed-out expression ends the run with an
 * exception instead of a result. Progress callbacks, the line-ending argument and the error
 * messages of BatchReplaceError are checked here as well.
 */
#include "search/batch/BatchReplaceEngine.h"
#include "search/batch/BatchReplaceError.h"
#include "search/engine/SearchEngineError.h"

#include <gtest/gtest.h>

using namespace korimado;

namespace {

// Each rule gets a fresh id, so its entry in ruleResults can be matched to it.
BatchReplaceRule rule(const QString& find, const QString& replacement, bool enabled = true)
{
    BatchReplaceRule r;
    r.id = QUuid::createUuid();
    r.enabled = enabled;
    r.find = find;
    r.replacement = replacement;
    r.options = BatchReplaceRule::standardRuleOptions();
    return r;
}

BatchReplaceDocument document(QList<BatchReplaceRule> rules)
{
    BatchReplaceDocument d;
    d.name = QStringLiteral("規則");
    d.rules = std::move(rules);
    return d;
}

}  // namespace

TEST(BatchReplaceApply, RulesActCumulativelyAndCountOnTheTextTheySaw)
{
    // "ab": a→b gives "bb" with one replacement; b→c then counts two, on the text it saw, giving
    // "cc".
    const BatchReplaceResult result = BatchReplaceEngine::apply(
        document({rule(QStringLiteral("a"), QStringLiteral("b")), rule(QStringLiteral("b"), QStringLiteral("c"))}),
        QStringLiteral("ab"), std::nullopt, nullptr);
    EXPECT_EQ(result.text, QStringLiteral("cc"));
    ASSERT_EQ(result.ruleResults.size(), 2);
    EXPECT_EQ(result.ruleResults[0].replacements, 1);
    EXPECT_EQ(result.ruleResults[1].replacements, 2);
}

TEST(BatchReplaceApply, TheEditsOfEveryRuleBecomeOneListOverTheTextBefore)
{
    // "one two one": "one" becomes "1", then "1 " becomes "", then "two" goes back to "two".
    const QString text = QStringLiteral("one two one three");
    const BatchReplaceResult result = BatchReplaceEngine::apply(
        document({rule(QStringLiteral("one"), QStringLiteral("1")), rule(QStringLiteral("1 "), QString()),
                  rule(QStringLiteral("two"), QStringLiteral("TWO")), rule(QStringLiteral("TWO"), QStringLiteral("two"))}),
        text, std::nullopt, nullptr);
    // "one two one three" → "1 two 1 three" → "two three" → "TWO three" → "two three"; against the
    // original that is only "one " removed at 0 and at 8, each 4 long.
    EXPECT_EQ(result.text, QStringLiteral("two three"));
    const QList<SearchReplacement> expected{{TextRange(0, 4), QString()}, {TextRange(8, 4), QString()}};
    EXPECT_EQ(result.edits, expected) << "a word that came back as it was is no edit";
    QString applied = text;
    // Edits are applied from the last to the first so each earlier range still points at original
    // text.
    for (auto it = result.edits.rbegin(); it != result.edits.rend(); ++it)
        applied.replace(it->originalRange.location, it->originalRange.length, it->replacement);
    EXPECT_EQ(applied, result.text);
}

// Rules that undo one another: the text comes back as it was, so there is nothing to write.
TEST(BatchReplaceApply, RulesWhoseResultIsTheTextMakeNoEdit)
{
    // "ab": a→"" gives "b", then b→"ab" gives "ab" again; two replacements, but the text equals
    // the input, so no edits.
    const BatchReplaceResult result = BatchReplaceEngine::apply(
        document({rule(QStringLiteral("a"), QString()), rule(QStringLiteral("b"), QStringLiteral("ab"))}),
        QStringLiteral("ab"), std::nullopt, nullptr);
    EXPECT_EQ(result.text, QStringLiteral("ab"));
    ASSERT_EQ(result.ruleResults.size(), 2);
    EXPECT_EQ(result.ruleResults[0].replacements + result.ruleResults[1].replacements, 2);
    EXPECT_TRUE(result.edits.isEmpty());
}

TEST(BatchReplaceApply, DisabledRulesArePassedOverUnseen)
{
    // "(" is not a valid expression and throws when run, so the result proves the disabled rule
    // was never run; it also gets no entry in ruleResults.
    BatchReplaceRule broken = rule(QStringLiteral("("), QString(), false);
    broken.options.mode = SearchMode::regularExpression;
    const BatchReplaceRule first = rule(QStringLiteral("x"), QStringLiteral("y"));
    const BatchReplaceRule third = rule(QString(), QStringLiteral("z"));
    const BatchReplaceResult result =
        BatchReplaceEngine::apply(document({first, broken, third}), QStringLiteral("xx"), std::nullopt, nullptr);
    EXPECT_EQ(result.text, QStringLiteral("yy"));
    ASSERT_EQ(result.ruleResults.size(), 2);
    EXPECT_EQ(result.ruleResults[0], (BatchRuleResult{first.id, 2}));
    EXPECT_EQ(result.ruleResults[1], (BatchRuleResult{third.id, 0}));  // an empty find counts 0

    // Only disabled rules, even with a cancelled token: text unchanged, nothing reported.
    auto token = SearchCancellationToken::make();
    token->cancel();
    // No enabled rule runs, so the cancelled token raises nothing and the text comes back
    // unchanged.
    const BatchReplaceResult idle = BatchReplaceEngine::apply(document({broken}), QStringLiteral("t"), std::nullopt, token);
    EXPECT_EQ(idle.text, QStringLiteral("t"));
    EXPECT_TRUE(idle.ruleResults.isEmpty());
    EXPECT_TRUE(BatchReplaceEngine::apply(document({}), QStringLiteral("t"), std::nullopt, token).ruleResults.isEmpty());
}

TEST(BatchReplaceApply, FailuresEndTheRunWithTheSearchError)
{
    BatchReplaceRule broken = rule(QStringLiteral("("), QString());
    broken.options.mode = SearchMode::regularExpression;
    // The first rule succeeds, but the broken second one throws and no result is returned at all.
    try {
        BatchReplaceEngine::apply(document({rule(QStringLiteral("a"), QStringLiteral("b")), broken}), QStringLiteral("a"),
                                  std::nullopt, nullptr);
        ADD_FAILURE();
    } catch (const SearchEngineError& e) {
        EXPECT_EQ(e.kind(), SearchEngineError::Kind::invalidRegularExpression);
    }
    auto token = SearchCancellationToken::make();
    token->cancel();
    try {
        // A token cancelled before the run ends it with cancelled, even though its one rule is
        // valid.
        BatchReplaceEngine::apply(document({rule(QStringLiteral("a"), QStringLiteral("b"))}), QStringLiteral("a"),
                                  std::nullopt, token);
        ADD_FAILURE();
    } catch (const SearchEngineError& e) {
        EXPECT_EQ(e.kind(), SearchEngineError::Kind::cancelled);
    }
}

TEST(BatchReplaceApply, ReplacementsTakeTheDocumentsLineEnding)
{
    const BatchReplaceResult result = BatchReplaceEngine::apply(
        document({rule(QStringLiteral(";"), QStringLiteral("\n"))}), QStringLiteral("a;b"), LineEnding::crlf, nullptr);
    EXPECT_EQ(result.text, QStringLiteral("a\r\nb"));
}

TEST(BatchReplaceError, Messages)
{
    EXPECT_EQ(BatchReplaceError::unsupportedVersion(2).errorDescription(),
              QStringLiteral("この一括置換ファイルの版（2）には対応していません。"));
    EXPECT_EQ(BatchReplaceError::incompatibleCotSettings({2, 4}).errorDescription(),
              QStringLiteral(".cotrpl置換定義では詳細オプションを全条件で共有します。条件2、4の設定をそろえてください。"));
    EXPECT_EQ(BatchReplaceError::invalidCotDefinition(QStringLiteral("理由")).errorDescription(),
              QStringLiteral(".cotrpl置換定義を読み込めません。理由"));
    EXPECT_EQ(BatchReplaceError::invalidTSVLine(3).errorDescription(),
              QStringLiteral("TSVの3行目は「検索文字列、タブ、置換文字列」の形式ではありません。"));
    EXPECT_EQ(BatchReplaceError::lossyTSVExport(1, BatchReplaceError::emptyFindReason).errorDescription(),
              QStringLiteral("条件1はTSVへ情報を失わずに保存できません。検索文字列が空です。"));
}

// Progress counts the enabled rules; a regular-expression rule that backtracks without end is
// stopped by its own limit and says so, and a user's cancel stays a cancel.
TEST(BatchReplaceApply, AnExpressionRunsWithinItsLimitAndProgressCountsEnabledRules)
{
    // The nested quantifier over 28 a's before a "b" fails only after trying a vast number of ways
    // to split them, far past the 200 ms limit.
    BatchReplaceRule runaway = rule(QStringLiteral("(a+)+$"), QStringLiteral("x"));
    runaway.options.mode = SearchMode::regularExpression;
    const QString text = QString(28, u'a') + QStringLiteral("b");
    std::vector<std::pair<qsizetype, qsizetype>> seen;
    BatchRunControl control;
    control.expressionLimitMilliseconds = 200;
    control.progress = [&](qsizetype done, qsizetype enabled) { seen.emplace_back(done, enabled); };

    const BatchReplaceDocument rules = document({rule(QStringLiteral("b"), QStringLiteral("c")),
                                                 rule(QStringLiteral("c"), QStringLiteral("d"), false), runaway});
    try {
        BatchReplaceEngine::apply(rules, text, std::nullopt, nullptr, control);
        FAIL() << "the expression finished within its limit";
    } catch (const BatchExpressionTimedOut& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("検索が制限時間（1秒）を超えたため中止しました。"));
    }
    // One progress call, (1, 2): the first enabled rule finished out of two enabled ones; the
    // disabled rule is not counted, and the timed-out rule reports nothing.
    EXPECT_EQ(seen, (std::vector<std::pair<qsizetype, qsizetype>>{{1, 2}}));

    // Plain rules have no limit to reach, however small.
    control.expressionLimitMilliseconds = 1;
    seen.clear();
    const BatchReplaceResult plain = BatchReplaceEngine::apply(document({rules.rules[0], rule(QStringLiteral("c"), QStringLiteral("d"))}),
                                                               text, std::nullopt, nullptr, control);
    // "a…ab" → "a…ac" → "a…ad"; both rules are plain, so the 1 ms limit never stops them, and
    // progress reports (1, 2) then (2, 2).
    EXPECT_EQ(plain.text, QString(28, u'a') + QStringLiteral("d"));
    EXPECT_EQ(seen, (std::vector<std::pair<qsizetype, qsizetype>>{{1, 2}, {2, 2}}));

    // Cancelled by its user after the first rule: a cancel, not the limit.
    const auto token = SearchCancellationToken::make();
    control.expressionLimitMilliseconds = 60'000;
    // The progress call after the first rule cancels the token, so with a 60 s limit the run ends
    // as a cancel, not a timeout.
    control.progress = [&](qsizetype, qsizetype) { token->cancel(); };
    try {
        BatchReplaceEngine::apply(rules, text, std::nullopt, token, control);
        FAIL() << "the cancel was not seen";
    } catch (const SearchEngineError& e) {
        EXPECT_EQ(e.kind(), SearchEngineError::Kind::cancelled);
    }
}
