/*
 * Tests the spell checker in two layers: the static checkableWords split, which needs no
 * dictionary and decides which stretches of text count as words at all, and a checker built for
 * one language, which reports misspelt ranges, guesses and single-word correctness. The helper
 * turns returned ranges back into substrings so expectations read as plain word lists.
 */
#include "platform/text/SpellChecker.h"

#include <gtest/gtest.h>

using namespace korimado;

namespace {

QStringList words(const QString& text)
{
    QStringList out;
    // Each range is a location and length into the same text, so mid recovers the words in the
    // order they were returned.
    for (const TextRange r : SpellChecker::checkableWords(text)) out << text.mid(r.location, r.length);
    return out;
}

}  // namespace

// Prose words are checked; names in code, numbers and other scripts are not a dictionary's business.
TEST(SpellCheckerTest, ChecksProseWordsOnly)
{
    EXPECT_EQ(words(QStringLiteral("Don't stop, naïve café.")), (QStringList{QStringLiteral("Don't"), QStringLiteral("stop"), QStringLiteral("naïve"), QStringLiteral("café")}));
    EXPECT_EQ(words(QStringLiteral("it’s 'quoted' words'")), (QStringList{QStringLiteral("it’s"), QStringLiteral("quoted"), QStringLiteral("words")}));
    // Only the last word survives: mixed case, an underscore, digits, all capitals and a lone
    // letter each drop a word.
    EXPECT_EQ(words(QStringLiteral("camelCase snake_case abc123 HTTP x Korimado")), QStringList{QStringLiteral("Korimado")});
    // Japanese sets English words without spaces: kana, kanji and the long-vowel mark end a word.
    struct Case {
        const char16_t* text;
        QStringList expected;
    };
    const Case japanese[] = {
        {u"これはrecieveです", {QStringLiteral("recieve")}},
        {u"日本語のtextと英語", {QStringLiteral("text")}},
        {u"日本語の text と英語", {QStringLiteral("text")}},
        {u"カタカナwordｶﾀｶﾅ", {QStringLiteral("word")}},
        {u"データーcheckー", {QStringLiteral("check")}},
        {u"漢字abc123かな", {}},
        {u"ΩmegaとКириллица", {}},
    };
    // The streamed text names the failing case, since the compared lists alone would not show
    // which input gave them.
    for (const Case& c : japanese) EXPECT_EQ(words(QString::fromUtf16(c.text)), c.expected) << QString::fromUtf16(c.text).toStdString();
    // An empty string gives no words at all.
    EXPECT_TRUE(words(QString()).isEmpty());
}

// With the system's American English dictionary: misspelt words found where they stand, with guesses.
TEST(SpellCheckerTest, FindsMisspeltWordsAndGuesses)
{
    const SpellChecker checker(QStringLiteral("en_US"));
    ASSERT_TRUE(checker.isAvailable()) << "scripts/install-deps installs hunspell-en-us";
    EXPECT_EQ(checker.language(), QStringLiteral("en_US"));
    const QString text = QStringLiteral("This sentnce has one mistak, and plain words don't count.\n");
    const std::vector<TextRange> wrong = checker.misspelledWords(text);
    QStringList found;
    for (const TextRange r : wrong) found << text.mid(r.location, r.length);
    // On a wrong count the found words are joined with spaces so the failure shows them; "don't"
    // must not be among them.
    ASSERT_EQ(wrong.size(), 2u) << found.join(u' ').toStdString();
    EXPECT_EQ(text.mid(wrong[0].location, wrong[0].length), QStringLiteral("sentnce"));
    EXPECT_EQ(text.mid(wrong[1].location, wrong[1].length), QStringLiteral("mistak"));
    EXPECT_TRUE(checker.guesses(QStringLiteral("sentnce")).contains(QStringLiteral("sentence")));
    EXPECT_TRUE(checker.isCorrect(QStringLiteral("sentence")));

    const SpellChecker unknown(QStringLiteral("xx_NOWHERE"));
    // Even a made-up language code must still give a usable checker, as the message states.
    EXPECT_TRUE(unknown.isAvailable()) << "an unknown language falls back to the locale's or English";
}
