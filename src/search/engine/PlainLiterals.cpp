#include "search/engine/PlainLiterals.h"

#include "search/engine/PlainMatcher.h"
#include "search/engine/TextFolding.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <mutex>
#include <vector>

namespace korimado {

namespace {

bool isLineBreak(char16_t u)
{
    return u == 0x0A || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Units that, in the folded text, can only have come from themselves: ASCII ones (with case
// folding, from their other ASCII case too) that no character beyond ASCII folds into, and others
// that fold to themselves, begin a segment, are folded into from nothing else and, where the
// folding composes, are no composite.
constexpr char32_t lastFoldingPlaneEnd = 0x30000;

struct SafeTable {
    std::once_flag once;
    std::vector<bool> safe;
};

const std::vector<bool>& safeUnits(FoldingMode mode)
{
    static SafeTable tables[16];
    SafeTable& table = tables[mode.index()];
    std::call_once(table.once, [&] {
        std::vector<bool> produced(0x10000, false);
        const TextFolding folding(mode);
        // No character past the second plane folds into another (a test holds the tables to it).
        for (char32_t c = 0x80; c < lastFoldingPlaneEnd; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            // Beyond the BMP only characters with a mapping can fold into another.
            if (c > 0xFFFF && !u_hasBinaryProperty(UChar32(c), UCHAR_CHANGES_WHEN_CASEFOLDED)
                && u_getIntPropertyValue(UChar32(c), UCHAR_DECOMPOSITION_TYPE) == U_DT_NONE)
                continue;
            char16_t own[2];
            const qsizetype ownLength = c > 0xFFFF ? 2 : 1;
            if (ownLength == 2) {
                own[0] = QChar::highSurrogate(c);
                own[1] = QChar::lowSurrogate(c);
            } else {
                own[0] = char16_t(c);
            }
            const QString folded = folding.fold(QStringView(own, ownLength));
            if (folded == QStringView(own, ownLength)) continue;
            for (QChar u : folded) produced[u.unicode()] = true;
        }
        const icu::Normalizer2* composing = nullptr;
        UErrorCode status = U_ZERO_ERROR;
        if (!mode.literal) composing = icu::Normalizer2::getNFDInstance(status);
        table.safe.assign(0x10000, false);
        for (char32_t u = 0x20; u < 0x10000; ++u) {
            if (u == 0x7F || produced[u]) continue;
            if (u < 0x80) {
                table.safe[u] = true;
                continue;
            }
            if (u >= 0xD800 && u <= 0xDFFF) continue;
            if (u_charType(UChar32(u)) == U_CONTROL_CHAR || isLineBreak(u) || !folding.foldsToItself(u)) continue;
            icu::UnicodeString parts;
            if (composing && composing->getDecomposition(UChar32(u), parts)) continue;
            table.safe[u] = true;
        }
    });
    return table.safe;
}

}  // namespace

std::optional<PlainLiterals> PlainLiterals::forPattern(const QString& pattern, const SearchOptions& options)
{
    const FoldingMode mode = PlainMatcher::foldingMode(options);
    PlainLiterals out;
    const bool folds = mode.caseInsensitive || mode.diacriticInsensitive || mode.widthInsensitive || !mode.literal;
    if (!folds) {
        qsizetype start = 0;
        for (qsizetype i = 0; i <= pattern.size(); ++i) {
            if (i < pattern.size() && !isLineBreak(pattern[i].unicode())) continue;
            if (i - start > out.literal.size()) out.literal = pattern.mid(start, i - start);
            start = i + 1;
        }
        // A lone surrogate at an edge could be half of a pair in the text.
        if (!out.literal.isEmpty() && out.literal.front().isLowSurrogate()) out.literal.remove(0, 1);
        if (!out.literal.isEmpty() && out.literal.back().isHighSurrogate()) out.literal.chop(1);
    } else {
        const std::vector<bool>& safe = safeUnits(mode);
        const QString folded = TextFolding(mode).fold(pattern);
        QString run;
        for (qsizetype i = 0; i <= folded.size(); ++i) {
            const char16_t u = i < folded.size() ? folded[i].unicode() : 0;
            if (i < folded.size() && safe[u]) {
                run += QChar(u);
                continue;
            }
            if (run.size() > out.literal.size()) out.literal = run;
            run.clear();
        }
        out.asciiCaseInsensitive = mode.caseInsensitive;
        // Only ASCII letters are compared in either case; every other unit is its own fold already.
        if (mode.caseInsensitive)
            for (QChar& c : out.literal)
                if (c.unicode() >= u'A' && c.unicode() <= u'Z') c = QChar(c.unicode() | 0x20);
        // With marks dropped, "1\u03012" matches "12": a dropped mark may stand between any two
        // characters of the piece, so only one of them is sure to show as it stands.
        if (mode.diacriticInsensitive) out.literal.truncate(1);
    }
    if (out.literal.isEmpty()) return std::nullopt;
    return out;
}

}  // namespace korimado
