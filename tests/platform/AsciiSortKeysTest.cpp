/*
 * Checks that AsciiSortKeys, learned from an ICU collator, writes for pure-ASCII strings exactly
 * the sort key bytes the collator's own getSortKey writes, and returns -1 for any string holding a
 * non-ASCII character. Random lines of words, long digit runs, control characters and letter pairs
 * that some locales contract are keyed both ways across many locales and collator options. Options
 * it cannot reproduce must make learn return nothing. The small-buffer contract is checked, and so
 * is the agreement between the buffer and QByteArray forms of localizedStandardSortKey.
 */
#include "platform/foundation/AsciiSortKeys.h"
#include "platform/foundation/LocalizedStandardCompare.h"

#include <unicode/coll.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace korimado;

namespace {

// Every test starts from secondary strength with numeric collation on; the options run afterwards,
// so a case can override either, for instance turning numeric collation off or raising the
// strength to tertiary.
std::unique_ptr<icu::Collator> collatorFor(const char* locale, const std::function<void(icu::Collator&)>& options)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale(locale), status));
    EXPECT_TRUE(U_SUCCESS(status) && collator) << locale;
    collator->setStrength(icu::Collator::SECONDARY);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    if (options) options(*collator);
    return collator;
}

std::vector<uint8_t> theirs(const icu::Collator& collator, const std::u16string& s)
{
    std::vector<uint8_t> key(2048);
    // getSortKey returns the length of the whole key, so resizing to it keeps just the key's bytes
    // for the comparison.
    const int32_t n = collator.getSortKey(reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()),
                                          key.data(), static_cast<int32_t>(key.size()));
    key.resize(static_cast<size_t>(n));
    return key;
}

// Lines as they come in text and code: words, numbers with leading zeros and of every length,
// tabs and punctuation, control characters, now and then a Japanese or accented character.
std::u16string randomLine(std::mt19937& random)
{
    static const std::u16string pieces[] = {u"item", u"Item", u"ITEM", u" ", u"\t", u"-", u"_", u".", u"~", u"'",
                                            u"0", u"007", u"1", u"42", u"1000", u"9999999", u"12345678901234567890",
                                            u"\x01", u"\x1f", u"\x7f", u"(", u"#", u"ch", u"aa", u"dzs", u"ll"};
    std::u16string line;
    // From 0 to 11 pieces, so the empty line is among the inputs.
    const int parts = static_cast<int>(random() % 12);
    for (int k = 0; k < parts; ++k) {
        switch (random() % 8) {
        case 0: line += static_cast<char16_t>(random() % 128); break;
        // Runs of up to 299 equal digits test numeric collation far past any fixed-width integer.
        case 1: line += std::u16string(random() % 300, static_cast<char16_t>(u'0' + random() % 10)); break;
        // Both choices are non-ASCII (the second is e with a combining accent), so such lines must
        // come back as -1.
        case 2: line += random() % 4 == 0 ? u"日本語" : u"e\u0301"; break;
        default: line += pieces[random() % std::size(pieces)];
        }
    }
    return line;
}

// Every string either keyed byte for byte as the collator keys it, or left to it.
void expectSameKeys(const char* what, const icu::Collator& collator, const AsciiSortKeys& keys, int rounds)
{
    // A fixed seed makes each run key the same lines, so a reported round number can be replayed.
    std::mt19937 random(7);
    std::vector<uint8_t> mine(4096);
    int written = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::u16string line = randomLine(random);
        const QStringView view(line.data(), static_cast<qsizetype>(line.size()));
        const int32_t n = keys.write(view, mine.data(), static_cast<int32_t>(mine.size()));
        bool ascii = true;
        for (char16_t c : line) ascii = ascii && c < 128;
        if (!ascii) {
            ASSERT_EQ(n, -1) << what << " round " << round;
            continue;
        }
        // An ASCII line may still be refused and left to the collator; only keys actually written
        // are compared byte for byte.
        if (n < 0) continue;
        ++written;
        ASSERT_EQ(std::vector<uint8_t>(mine.begin(), mine.begin() + n), theirs(collator, line)) << what << " round " << round;
    }
    // Guards against a learner that refuses nearly everything: with 4000 rounds, more than 400
    // lines must be keyed apart.
    EXPECT_GT(written, rounds / 10) << what << ": the keys are hardly ever written apart";
}

}  // namespace

TEST(AsciiSortKeys, WritesTheCollatorsOwnKeysInManyLocales)
{
    // Contractions of ASCII letters (cs, da, hu, traditional Spanish), a dotless i (tr), French
    // accents backwards (fr_CA), punctuation ignored (th), scripts reordered (ru, ja).
    for (const char* locale : {"", "en", "ja", "cs", "da", "tr", "fr_CA", "th", "hu", "es@collation=traditional", "ru"}) {
        const auto collator = collatorFor(locale, nullptr);
        // Each listed locale must be learnable at the default options, including those whose
        // contractions or reordering touch ASCII.
        const auto keys = AsciiSortKeys::learn(*collator);
        ASSERT_TRUE(keys) << locale;
        expectSameKeys(locale, *collator, *keys, 4000);
    }
}

TEST(AsciiSortKeys, OtherOptionsAreWrittenTheSameOrLeftToTheCollator)
{
    struct Case {
        const char* what;
        std::function<void(icu::Collator&)> options;
        // Whether learn is expected to succeed for that option; a false case only checks that it
        // refuses.
        bool learned;
    };
    const Case cases[] = {
        {"digits one by one", [](icu::Collator& c) { UErrorCode s = U_ZERO_ERROR; c.setAttribute(UCOL_NUMERIC_COLLATION, UCOL_OFF, s); }, true},
        {"punctuation shifted", [](icu::Collator& c) { UErrorCode s = U_ZERO_ERROR; c.setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_SHIFTED, s); }, true},
        {"secondaries backwards", [](icu::Collator& c) { UErrorCode s = U_ZERO_ERROR; c.setAttribute(UCOL_FRENCH_COLLATION, UCOL_ON, s); }, true},
        {"primary only", [](icu::Collator& c) { c.setStrength(icu::Collator::PRIMARY); }, false},
        {"case apart", [](icu::Collator& c) { c.setStrength(icu::Collator::TERTIARY); }, false},
        {"case level", [](icu::Collator& c) { UErrorCode s = U_ZERO_ERROR; c.setAttribute(UCOL_CASE_LEVEL, UCOL_ON, s); }, false},
    };
    for (const Case& c : cases) {
        const auto collator = collatorFor("", c.options);
        const auto keys = AsciiSortKeys::learn(*collator);
        ASSERT_EQ(bool(keys), c.learned) << c.what;
        if (keys) expectSameKeys(c.what, *collator, *keys, 2000);
    }
}

TEST(AsciiSortKeys, KeepsTheCollatorsContractWithASmallBuffer)
{
    const auto collator = collatorFor("", nullptr);
    const auto keys = AsciiSortKeys::learn(*collator);
    ASSERT_TRUE(keys);
    const std::u16string line = u"a line of 1234 words\twith a tab";
    const std::vector<uint8_t> full = theirs(*collator, line);
    // The buffer is prefilled with 0xee so that any write past the given capacity of 6 shows up in
    // byte 6.
    std::vector<uint8_t> small(8, 0xee);
    const QStringView view(line.data(), static_cast<qsizetype>(line.size()));
    // As with the collator, a too-small capacity still returns the full key length, letting the
    // caller grow the buffer and retry.
    EXPECT_EQ(keys->write(view, small.data(), 6), static_cast<int32_t>(full.size()));
    EXPECT_EQ(std::vector<uint8_t>(small.begin(), small.begin() + 6), std::vector<uint8_t>(full.begin(), full.begin() + 6));
    EXPECT_EQ(small[6], 0xee) << "nothing past the capacity";
    EXPECT_EQ(keys->write(QStringView(), small.data(), 8), 2) << "the empty key";
}

// The keys every sort uses: ASCII lines keyed apart and others by the collator must order as the
// collator's keys order them all.
TEST(AsciiSortKeys, SortKeysOfMixedLinesAreTheCollatorsKeys)
{
    std::mt19937 random(3);
    std::vector<uint8_t> key(8192);
    for (int round = 0; round < 3000; ++round) {
        const std::u16string line = randomLine(random);
        const QString text = QString::fromStdU16String(line);
        const int32_t n = localizedStandardSortKey(QStringView(text), key.data(), static_cast<int32_t>(key.size()));
        ASSERT_GT(n, 0);
        const QByteArray reference = localizedStandardSortKey(text);
        // The buffer form counts one byte more than the QByteArray form holds, so only the first n
        // - 1 bytes are compared.
        ASSERT_EQ(QByteArray(reinterpret_cast<const char*>(key.data()), n - 1), reference) << round;
    }
}
