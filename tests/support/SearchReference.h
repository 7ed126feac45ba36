#pragma once

// A slow search written apart from the engine, to hold it to: every candidate stretch of whole
// grapheme clusters is folded as one string with ICU and compared with the folded pattern, word
// characters come from the general categories, and expressions run in ICU with nothing in
// front of them. Shared by the differential test and the plain-search fuzz target.

#include "search/engine/SearchMatch.h"
#include "search/engine/SearchRequest.h"

#include <QList>
#include <QString>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

namespace korimado::reference {

inline icu::UnicodeString icuText(QStringView s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
}

inline QString qtText(const icu::UnicodeString& s)
{
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

struct Folding {
    bool caseless = false;
    bool diacritics = false;
    bool width = false;
    bool literal = false;
};

inline Folding foldingOf(const SearchOptions& o)
{
    const quint64 bits = o.preservedTextualOptionsRawValue.value_or(0) | (o.caseSensitive ? 0 : 1)
        | (o.ignoresDiacriticMarks ? 128 : 0) | (o.ignoresWidth ? 256 : 0) | (o.isLiteralSearch ? 2 : 0);
    return Folding{(bits & 1) != 0, (bits & 128) != 0, (bits & 256) != 0, (bits & 2) != 0};
}

// Width forms to their plain forms, full case folding, non-spacing marks dropped; brought to
// one canonical form unless literal.
inline QString fold(QStringView text, Folding f)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    icu::UnicodeString s = icuText(text);
    const bool canonical = !f.literal;
    auto each = [&s](auto&& step) {
        icu::UnicodeString out;
        for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) step(out, s.char32At(i));
        s = out;
    };
    if (canonical) s = nfd->normalize(s, status);
    if (f.width) {
        each([&](icu::UnicodeString& out, UChar32 c) {
            const int32_t type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
            icu::UnicodeString plain;
            if ((type == U_DT_WIDE || type == U_DT_NARROW) && nfkc->getRawDecomposition(c, plain))
                out.append(plain);
            else
                out.append(c);
        });
        if (canonical) s = nfd->normalize(s, status);
    }
    if (f.caseless) {
        s.foldCase(U_FOLD_CASE_DEFAULT);
        if (canonical) s = nfd->normalize(s, status);
    }
    if (f.diacritics) {
        each([](icu::UnicodeString& out, UChar32 c) {
            if (u_charType(c) != U_NON_SPACING_MARK) out.append(c);
        });
    } else if (canonical) {
        s = nfc->normalize(s, status);
    }
    return qtText(s);
}

inline bool isWordCharacter(UChar32 c, bool unicode)
{
    if (!unicode) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    const uint32_t mask = U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK | U_GC_PC_MASK;
    return (U_GET_GC_MASK(c) & mask) != 0;
}

// Grapheme-cluster boundaries of a whole text, one flag per offset 0..n.
inline std::vector<bool> clusterBoundaries(const QString& text)
{
    std::vector<bool> at(std::size_t(text.size()) + 1, false);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const icu::UnicodeString units = icuText(text);
    it->setText(units);
    for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next()) at[std::size_t(b)] = true;
    return at;
}

// Plain matches in [from, scope end): at each cluster boundary from the cursor on, the shortest stretch of whole clusters that folds to
// the folded pattern; a stretch with a word character beside it is dropped under the whole-word
// test, and the cursor moves past it either way.
inline QList<SearchMatch> plainMatches(const QString& text, const SearchRequest& request, qsizetype from = -1)
{
    const TextRange scope = request.scope.value_or(TextRange(0, text.size()));
    const Folding f = foldingOf(request.options);
    const QString pattern = request.lineEnding ? request.lineEnding->replacing(request.pattern) : request.pattern;
    const QString target = fold(pattern, f);
    QList<SearchMatch> out;
    if (target.isEmpty() || scope.length <= 0) return out;
    const std::vector<bool> boundary = clusterBoundaries(text);
    std::vector<qsizetype> starts;
    for (qsizetype b = 0; b <= text.size(); ++b)
        if (boundary[std::size_t(b)]) starts.push_back(b);
    auto firstScalar = [&](qsizetype at) {
        const icu::UnicodeString units = icuText(QStringView(text).mid(at, 2));
        return units.char32At(0);
    };
    const bool unicode = request.options.usesUnicodeBoundaries;
    auto wordBeside = [&](qsizetype s, qsizetype e) {
        if (s > 0) {
            qsizetype before = s - 1;
            while (!boundary[std::size_t(before)]) --before;
            if (isWordCharacter(firstScalar(before), unicode)) return true;
        }
        return e < text.size() && isWordCharacter(firstScalar(e), unicode);
    };
    qsizetype cursor = std::max(scope.location, from);
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        const qsizetype s = starts[i];
        if (s < cursor) continue;
        if (s >= scope.end()) break;
        // Nor does one that begins with a character folding to nothing (a stray mark, diacritics
        // ignored): the occurrence would begin inside what it stands for.
        const qsizetype lead = s + 1 < text.size() && text[s].isHighSurrogate() && text[s + 1].isLowSurrogate() ? 2 : 1;
        if (fold(QStringView(text).mid(s, lead), f).isEmpty()) continue;
        for (std::size_t j = i + 1; j < starts.size() && starts[j] <= scope.end(); ++j) {
            const qsizetype e = starts[j];
            const QString folded = fold(QStringView(text).mid(s, e - s), f);
            if (folded == target) {
                if (!(request.options.wholeWord && wordBeside(s, e))) {
                    SearchMatch m;
                    m.range = TextRange(s, e - s);
                    out.push_back(m);
                }
                cursor = e;
                break;
            }
            if (folded.size() > 2 * target.size() + 8) break;
        }
    }
    return out;
}

struct ExpressionResult {
    QList<SearchMatch> matches;
    bool compiles = true;
};

// Expression matches: the pattern (fenced for whole words) compiled with the option bits and run
// over the scope's text, groups as ICU gives them; named groups are left out.
inline ExpressionResult expressionMatches(const QString& text, const SearchRequest& request)
{
    const SearchOptions& o = request.options;
    const quint64 bits = o.preservedRegexOptionsRawValue.value_or(0) | (o.usesUnicodeBoundaries ? 64 : 0)
        | (o.isMultiline ? 16 : 0) | (o.caseSensitive ? 0 : 1) | (o.dotMatchesNewline ? 8 : 0);
    uint32_t flags = 0;
    const std::pair<quint64, uint32_t> table[] = {{1, UREGEX_CASE_INSENSITIVE}, {2, UREGEX_COMMENTS}, {8, UREGEX_DOTALL},
                                                  {16, UREGEX_MULTILINE},      {32, UREGEX_UNIX_LINES}, {64, UREGEX_UWORD}};
    for (const auto& [bit, flag] : table)
        if (bits & bit) flags |= flag;
    QString body = request.pattern;
    if (bits & 4) body = QStringLiteral("\\Q") + body + QStringLiteral("\\E");
    if (o.wholeWord)
        body = QStringLiteral("(?<![\\p{L}\\p{M}\\p{N}_])(?:") + body + QStringLiteral(")(?![\\p{L}\\p{M}\\p{N}_])");
    ExpressionResult result;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse{};
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(icuText(body), flags, parse, status));
    if (U_FAILURE(status)) {
        result.compiles = false;
        return result;
    }
    // The scope's text on its own: nothing past its edges can be seen.
    const TextRange scope = request.scope.value_or(TextRange(0, text.size()));
    const qsizetype base = scope.location;
    const icu::UnicodeString units = icuText(QStringView(text).mid(scope.location, scope.length));
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(units, status));
    auto splitsPair = [&units](int32_t at) { return at > 0 && at < units.length() && U16_IS_TRAIL(units[at]) && U16_IS_LEAD(units[at - 1]); };
    while (matcher->find(status) && U_SUCCESS(status)) {
        // Half a surrogate pair is no character to find.
        if (splitsPair(matcher->start(status)) || splitsPair(matcher->end(status))) continue;
        SearchMatch m;
        m.range = TextRange::fromBounds(base + matcher->start(status), base + matcher->end(status));
        for (int32_t g = 1; g <= matcher->groupCount(); ++g) {
            const int32_t s = matcher->start(g, status);
            m.captureRanges.push_back(s < 0 ? TextRange(TextRange::NotFound, 0)
                                            : TextRange::fromBounds(base + s, base + matcher->end(g, status)));
        }
        result.matches.push_back(m);
    }
    return result;
}

}  // namespace korimado::reference
