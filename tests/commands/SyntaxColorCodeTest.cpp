/*
 * Tests finding, parsing and rendering colour codes in hex, rgb() and hsl() notation through the
 * static functions of SyntaxColorCode. find takes a text and a caret or selection and returns the
 * range and format of the code it lands on, over a QString or a TextStorage, and parse turns code
 * text into an RGBA colour with channels from 0 to 1 plus the format it was written in. renderHex,
 * renderRGB, renderHSL and render write a colour back out. render keeps a parsed format, so a code
 * can be read, changed and written in its own notation.
 */
#include "commands/SyntaxColorCode.h"
#include "platform/text/TextStorage.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korimado;
using CC = SyntaxColorCode;
using Format = SyntaxColorFormat;

namespace {

// Compares every channel within 1e-9; the ASSERT on a missing value returns from this helper only,
// so the calling test goes on with its next check.
void expectColor(const std::optional<CC::Parsed>& parsed, double r, double g, double b, double a)
{
    ASSERT_TRUE(parsed.has_value());
    EXPECT_NEAR(parsed->color.red, r, 1e-9);
    EXPECT_NEAR(parsed->color.green, g, 1e-9);
    EXPECT_NEAR(parsed->color.blue, b, 1e-9);
    EXPECT_NEAR(parsed->color.alpha, a, 1e-9);
}

}  // namespace

TEST(SyntaxColorCode, CaretFindsTheShortestTouchingCode)
{
    const QString line = QStringLiteral("color: #abc;");
    // In "color: #abc;" the code spans 7 to 11, so a caret before the '#', inside the digits, or
    // right after the last digit all touch it.
    for (qsizetype caret : {7, 9, 11}) {
        const auto match = CC::find(line, {caret, 0});
        ASSERT_TRUE(match.has_value()) << caret;
        EXPECT_EQ(match->range, TextRange(7, 4));
        EXPECT_EQ(match->format, Format::hex(3, false));
    }
    // Caret 3 sits inside "color", which touches no code.
    EXPECT_FALSE(CC::find(line, {3, 0}).has_value());

    // "rgb(1, 2, 3)" ends at 12 and "#fff" starts there, so caret 12 touches both; the 4-character
    // hex wins over the 12-character rgb code.
    const QString both = QStringLiteral("rgb(1, 2, 3)#fff");
    const auto shorter = CC::find(both, {12, 0});
    ASSERT_TRUE(shorter.has_value());
    EXPECT_EQ(shorter->range, TextRange(12, 4));

    // The search stays on the caret's line, whatever its ending.
    const QString lines = QStringLiteral("#111111\r\nx #222\r\n");
    // "#111111" is 0 to 7, the "\r\n" is 7 and 8, and "#222" starts at 11; caret 11 picks the
    // second line's code and caret 7, before the "\r", still picks the first line's.
    EXPECT_EQ(CC::find(lines, {11, 0})->range, TextRange(11, 4));
    EXPECT_EQ(CC::find(lines, {7, 0})->range, TextRange(0, 7));
    // An empty text has nothing to find, even at caret 0.
    EXPECT_FALSE(CC::find(QString(), {0, 0}).has_value());
    EXPECT_EQ(CC::find(QStringLiteral("#fff"), {4, 0})->range, TextRange(0, 4)) << "caret at the text's end";
}

TEST(SyntaxColorCode, SelectionMustBeACodeApartFromSpaces)
{
    const QString text = QStringLiteral("x  #FF0000 y");
    // Selection 1 to 11 covers "  #FF0000 "; the blanks on both sides are dropped, leaving 3 to
    // 10, and the all-uppercase digits give hex(6, true).
    const auto match = CC::find(text, {1, 10});
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->range, TextRange(3, 7));
    EXPECT_EQ(match->format, Format::hex(6, true));
    // "x  " is not blanks around a code, and a selection is never widened to look for one nearby.
    EXPECT_FALSE(CC::find(text, {0, 3}).has_value()) << "no search around a selection";
    // The text has 12 characters, so a selection of 13 from 0 is rejected rather than clipped.
    EXPECT_FALSE(CC::find(text, {0, 13}).has_value()) << "reaches beyond the text";
    EXPECT_FALSE(CC::find(text, {TextRange::NotFound, 0}).has_value());
    EXPECT_FALSE(CC::find(text, {2, -1}).has_value());
    EXPECT_FALSE(CC::find(text, {1, 2}).has_value()) << "blanks only";
}

TEST(SyntaxColorCode, HexDigitsAndCase)
{
    // Wrong digit counts (5, 7, 9), non-hex letters, a bare '#' and a blank after '#' are all
    // rejected.
    for (const char* bad : {"#12345", "#ggg", "#", "#1234567", "#fffffffff", "# fff"})
        EXPECT_FALSE(CC::parse(QString::fromLatin1(bad)).has_value()) << bad;
    // The second argument of hex() is true only for all-uppercase letters: mixed "Ab1" and
    // letterless "123" both give false, and "ABCD" gives true.
    EXPECT_EQ(CC::parse(QStringLiteral("#Ab1"))->format, Format::hex(3, false));
    EXPECT_EQ(CC::parse(QStringLiteral("#123"))->format, Format::hex(3, false));
    EXPECT_EQ(CC::parse(QStringLiteral("#ABCD"))->format, Format::hex(4, true));
    // In short forms each digit stands for a doubled byte, so the alpha digit 8 reads as 0x88.
    expectColor(CC::parse(QStringLiteral("#f008")), 1, 0, 0, 0x88 / 255.0);
    // Blanks and a newline around the code are ignored by parse.
    expectColor(CC::parse(QStringLiteral(" #11223380\n")), 0x11 / 255.0, 0x22 / 255.0, 0x33 / 255.0, 0x80 / 255.0);
    // U+FF43 is a full-width 'c', so the fourth digit fails the hex check.
    EXPECT_FALSE(CC::parse(QString::fromUtf16(u"#ab\uFF43")).has_value()) << "full-width digits are not hex";
}

TEST(SyntaxColorCode, RgbForms)
{
    // All three channels must be plain numbers or all percentages; mixing them rejects the code.
    EXPECT_FALSE(CC::parse(QStringLiteral("rgb(255, 0%, 0)")).has_value()) << "mixed units";
    EXPECT_FALSE(CC::parse(QStringLiteral("rgb(256, 0, 0)")).has_value());
    EXPECT_FALSE(CC::parse(QStringLiteral("rgb(-1, 0, 0)")).has_value());
    EXPECT_FALSE(CC::parse(QStringLiteral("rgb(nan, 0, 0)")).has_value());
    EXPECT_FALSE(CC::parse(QStringLiteral("rgb(1, 2)")).has_value());
    // The function name must touch its parenthesis.
    EXPECT_FALSE(CC::parse(QStringLiteral("rgb (1, 2, 3)")).has_value()) << "a space before the parenthesis";
    EXPECT_FALSE(CC::parse(QStringLiteral("rgb(255 0 0 /)")).has_value());
    EXPECT_FALSE(CC::parse(QStringLiteral("rgb(0, 0, 0, 2)")).has_value()) << "alpha beyond 1";

    // The rgba name is accepted in upper case, and alpha defaults to 1 when none is written.
    const auto rgba = CC::parse(QStringLiteral("RGBA(0, 0, 0)"));
    expectColor(rgba, 0, 0, 0, 1);
    // For rgb(), the first flag marks percentages and the third marks commas; the second is set
    // here by the rgba name, and in the next cases by a slash alpha.
    EXPECT_EQ(rgba->format, Format::rgb(false, true, true));
    expectColor(CC::parse(QStringLiteral("rgb(1, 2, 3, 0.5)")), 1 / 255.0, 2 / 255.0, 3 / 255.0, 0.5);
    const auto spaced = CC::parse(QStringLiteral("rgb(255 0 0 / 50%)"));
    expectColor(spaced, 1, 0, 0, 0.5);
    EXPECT_EQ(spaced->format, Format::rgb(false, true, false));
    // A slash alpha is accepted after comma-separated channels too, and the format still records
    // commas.
    const auto slashInComma = CC::parse(QStringLiteral("rgb(100%, 50%, 0% / 0.25)"));
    expectColor(slashInComma, 1, 0.5, 0, 0.25);
    EXPECT_EQ(slashInComma->format, Format::rgb(true, true, true));
}

TEST(SyntaxColorCode, HslForms)
{
    // Hue units map to degrees: 0.5turn, 200grad and pi rad are all 180 degrees, which is cyan at
    // full saturation and 50% lightness.
    expectColor(CC::parse(QStringLiteral("hsl(120deg 100% 50%)")), 0, 1, 0, 1);
    expectColor(CC::parse(QStringLiteral("hsl(0.5turn, 100%, 50%)")), 0, 1, 1, 1);
    expectColor(CC::parse(QStringLiteral("hsl(200grad 100% 50%)")), 0, 1, 1, 1);
    expectColor(CC::parse(QStringLiteral("hsl(3.141592653589793rad 100% 50%)")), 0, 1, 1, 1);
    // Hue wraps around, so -120 gives the same colour as 240.
    const auto negative = CC::parse(QStringLiteral("hsl(-120, 100%, 50%)"));
    const auto positive = CC::parse(QStringLiteral("hsl(240, 100%, 50%)"));
    ASSERT_TRUE(negative && positive);
    EXPECT_NEAR(negative->color.blue, positive->color.blue, 1e-9);
    EXPECT_NEAR(negative->color.red, positive->color.red, 1e-9);
    EXPECT_FALSE(CC::parse(QStringLiteral("hsl(120, 100, 50)")).has_value()) << "no percent signs";
    EXPECT_FALSE(CC::parse(QStringLiteral("hsl(inf, 100%, 50%)")).has_value());
    // For hsl(), the first flag comes from the hsla name and the second from commas, false here
    // for the space form.
    EXPECT_EQ(CC::parse(QStringLiteral("hsla(0 0% 0%)"))->format, Format::hsl(true, false));
}

TEST(SyntaxColorCode, RenderingRules)
{
    const SyntaxRGBA white{1, 1, 1, 1};
    // Every byte of white is a doubled digit, so the 3-digit form fits.
    EXPECT_EQ(CC::renderHex(white, 3, false), QStringLiteral("#fff"));
    // Alpha 0.5 rounds to 0x80, which is not a doubled digit, so even a 3-digit request writes all
    // eight digits.
    EXPECT_EQ(CC::renderHex({1, 1, 1, 0.5}, 3, false), QStringLiteral("#ffffff80"));
    // 0.9996 times 255 is about 254.9, which rounds to 255, so the colour counts as opaque and no
    // alpha digits are written.
    EXPECT_EQ(CC::renderHex({1, 1, 1, 0.9996}, 6, true), QStringLiteral("#FFFFFF"));
    EXPECT_EQ(CC::renderHex({1, 0, 0, 1}, 4, true), QStringLiteral("#F00F"));
    // 0x12 is not a doubled digit, so the 3-digit request falls back to six digits.
    EXPECT_EQ(CC::renderHex({0x12 / 255.0, 0, 0, 1}, 3, false), QStringLiteral("#120000"));
    // The second argument caps the decimals; trailing zeros and a bare point are dropped, and
    // -0.01 rounds to "0" with no sign.
    EXPECT_EQ(CC::number(1.0, 3), QStringLiteral("1"));
    EXPECT_EQ(CC::number(12.5, 1), QStringLiteral("12.5"));
    EXPECT_EQ(CC::number(50.0, 1), QStringLiteral("50"));
    EXPECT_EQ(CC::number(-0.01, 1), QStringLiteral("0"));
    // With commas and alpha shown, the name becomes rgba; the space form keeps rgb and puts alpha
    // after a slash.
    EXPECT_EQ(CC::renderRGB({1, 0, 0, 0.5}, false, true, true), QStringLiteral("rgba(255, 0, 0, 0.5)"));
    EXPECT_EQ(CC::renderRGB({1, 0, 0, 0.5}, false, true, false), QStringLiteral("rgb(255 0 0 / 0.5)"));
    EXPECT_EQ(CC::renderRGB({1, 0.5, 0, 1}, true, false, true), QStringLiteral("rgb(100%, 50%, 0%)"));
    EXPECT_EQ(CC::renderHSL({0, 0, 1, 1}, false, false), QStringLiteral("hsl(240 100% 50%)"));
    // Red 1 and blue 0.5 give hue 60 times (0 - 0.5) = -30, written as 330, with lightness (1 + 0)
    // / 2 = 50%.
    EXPECT_EQ(CC::renderHSL({1, 0, 0.5, 1}, false, true), QStringLiteral("hsl(330, 100%, 50%)"));

    // Writing back keeps the notation and shows alpha once the colour is translucent.
    EXPECT_EQ(CC::render({0, 0, 0, 0.5}, Format::rgb(false, false, true)), QStringLiteral("rgba(0, 0, 0, 0.5)"));
    EXPECT_EQ(CC::render({0x22 / 255.0, 0x44 / 255.0, 0x66 / 255.0, 1}, Format::hex(3, false)), QStringLiteral("#246"));
    // A 3-digit hex format grows to four digits when the colour turns translucent and every byte
    // still doubles.
    EXPECT_EQ(CC::render({0x22 / 255.0, 0x44 / 255.0, 0x66 / 255.0, 0x88 / 255.0}, Format::hex(3, false)),
              QStringLiteral("#2468"));
    // Channels are clamped before writing: -1 and NaN become 0 and 2 becomes 1.
    EXPECT_EQ(CC::render({-1, std::nan(""), 2, 1}, Format::hex(6, false)), QStringLiteral("#0000ff"));
}

TEST(SyntaxColorCode, InADocumentOnlyWhatCanHoldTheCodeIsRead)
{
    // Short selections and lines: the same answers as over the text itself.
    const QString small = QStringLiteral("a: #abc;\nb: rgb(1, 2, 3) #fff\n  #FF0000  \n");
    const TextStorage smallStorage(small);
    // Every start position with several selection lengths must give the same answer on TextStorage
    // as on the QString itself.
    for (qsizetype at = 0; at <= small.size(); ++at) {
        for (qsizetype length : {0, 1, 4, 11, 14}) {
            if (at + length > small.size()) continue;
            const auto plain = CC::find(small, {at, length});
            const auto stored = CC::find(smallStorage, {at, length});
            ASSERT_EQ(plain.has_value(), stored.has_value()) << at << " " << length;
            if (plain) {
                EXPECT_EQ(plain->range, stored->range) << at << " " << length;
            }
        }
    }
    // One past the end is rejected on storage as it is on a QString.
    EXPECT_FALSE(CC::find(smallStorage, {0, small.size() + 1}).has_value());

    // A caret on a line of megabytes finds the code it touches, at its place in the text.
    const QString filler = QString(1 << 21, u'x') + u' ';
    const QString longLine = filler + QStringLiteral("#a1b2c3 ") + filler + u'\n';
    const TextStorage longStorage(longLine);
    const qsizetype code = filler.size();
    const auto atCaret = CC::find(longStorage, {code + 3, 0});
    ASSERT_TRUE(atCaret.has_value());
    EXPECT_EQ(atCaret->range, TextRange(code, 7));
    // Caret 10 lies deep inside the x run, which touches no code.
    EXPECT_FALSE(CC::find(longStorage, {10, 0}).has_value());

    // A long selection is a code only when all but the code is white space.
    const QString blanks(3000, u' ');
    const TextStorage padded(QStringLiteral("x") + blanks + QStringLiteral("\n#fff\t") + blanks + QStringLiteral("y"));
    // From 1, the length 6006 covers 3000 blanks, "\n#fff\t" and 3000 more blanks, ending just
    // before 'y'; the code starts at 1 + 3000 + 1 = 3002.
    const auto inBlanks = CC::find(padded, {1, blanks.size() * 2 + 6});
    ASSERT_TRUE(inBlanks.has_value());
    EXPECT_EQ(inBlanks->range, TextRange(blanks.size() + 2, 4));
    EXPECT_FALSE(CC::find(padded, {1, blanks.size()}).has_value()) << "blanks only";
    // A whole line of filler around a code is no code.
    EXPECT_FALSE(CC::find(longStorage, {0, longLine.size()}).has_value()) << "a whole text is no code";
}
