/*
 * Line-level editing transforms for the editor: indenting and re-indenting, toggling and removing
 * comments, sorting, reversing, deduplicating, joining and swapping lines, half/full-width
 * conversion, parsing a typed code point and describing characters. Lines are modelled two ways.
 * Line values hold copied strings, built by lines() and put back together by joined(). Span
 * offsets, built by spanAt, forEachSpan and spans, avoid copies and let the large-text paths
 * (sortLines, deduplicateLines, toggleLineComment) write straight into a presized result, often
 * with parts of the text run at once through runInParts. continuesCharacter is checked wherever an
 * edit could split a character from its combining marks.
 */
#include "commands/EditingTransforms.h"

#include "commands/CollatedOrder.h"
#include "commands/ViewSet.h"

#include "platform/foundation/ParallelParts.h"
#include "platform/foundation/MemoryAdvice.h"
#include "platform/text/StringChecks.h"
#include "platform/text/TextBoundaries.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>

#include <QHash>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

namespace korimado {

namespace {

// The line terminators both line models end a line at: LF, CR, NEL, LS and PS. Folding CR LF into
// one ending is left to the callers.
bool isBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

// A valid surrogate pair is joined into one code point; a lone surrogate, or a high surrogate in
// the last unit, comes back as its own unit value.
char32_t scalarAt(QStringView s, qsizetype i)
{
    const char16_t c = s[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, s[i + 1].unicode());
    return c;
}

// True when the unit at i extends the character before it, so that no character ends at i.
bool continuesCharacter(QStringView s, qsizetype i)
{
    // The first unit, and any index at or past the end, always begins a new character.
    if (i <= 0 || i >= s.size()) return false;
    // The low half of a surrogate pair never begins a character.
    if (s[i].isLowSurrogate() && s[i - 1].isHighSurrogate()) return true;
    const char32_t c = scalarAt(s, i);
    if (c < 0x300) return false;  // fast path: nothing below the combining marks extends
    // Extend, ZWJ and SpacingMark are the grapheme break classes that attach to the character
    // before. For example, U+0301 placed after "e" makes this true at the mark's index.
    const int gcb = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
    return gcb == U_GCB_EXTEND || gcb == U_GCB_ZWJ || gcb == U_GCB_SPACING_MARK;
}

// rest starts with marker as whole characters.
bool startsWithMarker(QStringView rest, const QString& marker)
{
    // An empty marker never matches. For marker "//", "//x" matches, but "//" followed by U+0301
    // does not, because the mark changes the marker's last character.
    return !marker.isEmpty() && rest.startsWith(marker) && !continuesCharacter(rest, marker.size());
}

bool isHorizontalSpace(char16_t c)
{
    // Tab or any Zs character, such as U+3000. Line terminators are excluded, so trimming never
    // crosses a line.
    return c == u'\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

QStringView trimmedHorizontal(QStringView s)
{
    // Example: " a b\t" trims to "a b", and the inner space stays.
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && isHorizontalSpace(s[from].unicode())) ++from;
    while (to > from && isHorizontalSpace(s[to - 1].unicode())) --to;
    // A space carrying a combining mark is a character of its own, not white space.
    if (to < s.size() && continuesCharacter(s, to) && to > from) ++to;
    return s.sliced(from, to - from);
}

int clampedWidth(int width)
{
    // Widths of zero or less become 1, so the modulo and division in convertIndentation never
    // divide by zero.
    return std::max(width, 1);
}

std::unique_ptr<icu::RegexPattern> compile(const QString& pattern)
{
    // The pattern is aliased read-only rather than copied. Any parse error gives nullptr, and
    // sortLines then keys on whole lines.
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    const icu::UnicodeString source(false, reinterpret_cast<const UChar*>(pattern.utf16()),
                                    static_cast<int32_t>(pattern.size()));
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(source, 0, parseError, status));
    if (U_FAILURE(status)) return nullptr;
    return compiled;
}

// Where the sort key of a line lies in it: the first match of the pattern (capture group 1 when
// it took part), or the whole content.
TextRange patternKey(icu::RegexMatcher& matcher, QStringView content)
{
    // The whole content is the fallback for no match and for any matcher error.
    const TextRange whole(0, content.size());
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input(false, reinterpret_cast<const UChar*>(content.utf16()),
                                   static_cast<int32_t>(content.size()));
    matcher.reset(input);
    if (!matcher.find(0, status) || U_FAILURE(status)) return whole;
    int group = 0;
    // Group 1 is used only when it exists and took part in the match (start >= 0); otherwise group
    // 0, the whole match. For example, "(\d+)" on "item 42" gives the range 5 to 7.
    if (matcher.groupCount() >= 1 && matcher.start(1, status) >= 0 && U_SUCCESS(status)) group = 1;
    // Reset, so a failed group-1 probe does not also spoil the group-0 lookup.
    status = U_ZERO_ERROR;
    const int32_t start = matcher.start(group, status);
    const int32_t end = matcher.end(group, status);
    if (U_FAILURE(status) || start < 0) return whole;
    // The offsets are UTF-16 indices into content, because the matcher runs over the same units.
    return TextRange::fromBounds(start, end);
}

QString nfc(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    // On any ICU failure the text comes back unchanged rather than half-normalized.
    if (U_FAILURE(status)) return text;
    const icu::UnicodeString source(false, reinterpret_cast<const UChar*>(text.utf16()),
                                    static_cast<int32_t>(text.size()));
    // quickCheck can answer MAYBE; only a definite YES skips the normalize call.
    if (normalizer->quickCheck(source, status) == UNORM_YES && U_SUCCESS(status)) return text;
    status = U_ZERO_ERROR;
    const icu::UnicodeString normalized = normalizer->normalize(source, status);
    if (U_FAILURE(status)) return text;
    return QString(reinterpret_cast<const QChar*>(normalized.getBuffer()), normalized.length());
}

// The BMP units that leave any text they are in normalized: quick check "yes" for NFC and no
// combining class. A line made only of those (kana, ideographs, full-width forms) needs no
// normalizer call.
class InertUnits {
public:
    // Built once, as the static in isNFC: 1024 words of 64 bits, one bit per BMP unit. Surrogates
    // are skipped, so they never count as inert.
    InertUnits()
    {
        for (UChar32 c = 0; c < 0x10000; ++c) {
            if (U16_IS_SURROGATE(c)) continue;
            if (u_getIntPropertyValue(c, UCHAR_NFC_QUICK_CHECK) == UNORM_YES && u_getCombiningClass(c) == 0)
                bits_[static_cast<size_t>(c) >> 6] |= uint64_t{1} << (c & 63);
        }
    }
    // c >> 6 picks the word and c & 63 the bit within it.
    bool contains(char16_t c) const { return (bits_[c >> 6] >> (c & 63)) & 1; }

private:
    uint64_t bits_[0x10000 / 64] = {};
};

bool isNFC(QStringView text)
{
    // Below U+0300 nothing composes or decomposes.
    static const InertUnits inert;
    bool plain = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x300 && !inert.contains(c.unicode())) {
            plain = false;
            break;
        }
    }
    if (plain) return true;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    // Without a normalizer the line is reported as already NFC, so it is used as it stands.
    if (U_FAILURE(status)) return true;
    const icu::UnicodeString source(false, reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
    // A MAYBE answer counts as not NFC, so such a line goes through nfc() and gets a stable key.
    return normalizer->quickCheck(source, status) == UNORM_YES && U_SUCCESS(status);
}

// One line of a text by offsets: no copies, for the transforms that touch every line of a large
// block.
struct Span {
    // Offset of the line's first unit.
    qsizetype start;
    // Offset just before the terminator, equal to end on a final line that has none.
    qsizetype contentEnd;
    // Offset after the terminator, where the next line starts.
    qsizetype end;
    qsizetype contentLength() const { return contentEnd - start; }
};

// The line that begins at start (< text.size()).
Span spanAt(QStringView text, qsizetype start)
{
    const qsizetype n = text.size();
    const auto* p = reinterpret_cast<const char16_t*>(text.utf16());
    qsizetype end = start;
    while (true) {
        // firstPossibleBreak jumps ahead to a candidate position. isBreak confirms it, and
        // non-break candidates are stepped past one unit at a time.
        end = TextBoundaries::firstPossibleBreak(p, end, n);
        if (end >= n || isBreak(p[end])) break;
        ++end;
    }
    qsizetype after = end;
    // CR LF counts as one two-unit ending. A CR in the last unit, or any other break, is one unit.
    if (after < n) after += (p[after] == u'\r' && after + 1 < n && p[after + 1] == u'\n') ? 2 : 1;
    return {start, end, after};
}

// Calls fn(span) for every line, in order, until it returns false.
template <typename Fn>
void forEachSpan(QStringView text, Fn fn)
{
    // An empty text yields no lines, and a text ending in a terminator yields no empty final line.
    // For example, "a\n" is one span, 0, 1, 2.
    for (qsizetype start = 0; start < text.size();) {
        const Span span = spanAt(text, start);
        if (!fn(span)) return;
        start = span.end;
    }
}

// The lines of a text, in order.
struct Spans {
    std::unique_ptr<Span[]> items;
    size_t count = 0;
    size_t size() const { return count; }
    const Span& operator[](size_t i) const { return items[i]; }
    const Span& back() const { return items[count - 1]; }
};

Spans spans(QStringView text)
{
    // A long text in parts at once, cut just after line feeds: every line of a part ends in it.
    const size_t parts = parallelPartCount(static_cast<size_t>(text.size()), size_t(4) << 20, 8);
    std::vector<qsizetype> cuts{0};
    for (size_t k = 1; k < parts; ++k) {
        // The search starts at the later of the even share point and the previous cut, so cuts
        // only increase. Cutting after an LF keeps any CR LF pair whole.
        const qsizetype feed = text.indexOf(u'\n', std::max(cuts.back(), text.size() / qsizetype(parts) * qsizetype(k)));
        // With no further LF, or an LF in the last unit, the cutting stops and the last part takes
        // the rest.
        if (feed < 0 || feed + 1 >= text.size()) break;
        cuts.push_back(feed + 1);
    }
    cuts.push_back(text.size());
    const auto eachSpanOf = [&](size_t part, auto fn) {
        for (qsizetype start = cuts[part]; start < cuts[part + 1];) {
            const Span span = spanAt(text, start);
            fn(span);
            start = span.end;
        }
    };
    // One scan: each part into room of its own, sized for lines of a usual length so that it
    // seldom grows, then all copied into one array.
    struct alignas(64) Found {
        std::unique_ptr<Span[]> items;
        size_t count = 0;
        size_t capacity = 0;
    };
    std::vector<Found> found(cuts.size() - 1);
    runInParts(found.size(), [&](size_t part) {
        Found& mine = found[part];
        // A first guess of one line per 24 units plus 1024 spare. The buffer doubles when it
        // fills.
        mine.capacity = static_cast<size_t>(cuts[part + 1] - cuts[part]) / 24 + 1024;
        mine.items = uninitializedArray<Span>(mine.capacity);
        eachSpanOf(part, [&](const Span& span) {
            if (mine.count == mine.capacity) {
                std::unique_ptr<Span[]> grown = uninitializedArray<Span>(mine.capacity * 2);
                std::copy(mine.items.get(), mine.items.get() + mine.count, grown.get());
                mine.items = std::move(grown);
                mine.capacity *= 2;
            }
            mine.items[mine.count++] = span;
        });
    });
    std::vector<size_t> firsts(found.size() + 1, 0);
    // Prefix sums of the part counts: each part's first index in the joined array, and the total.
    for (size_t part = 0; part < found.size(); ++part) firsts[part + 1] = firsts[part] + found[part].count;
    Spans result{uninitializedArray<Span>(firsts.back()), firsts.back()};
    runInParts(found.size(), [&](size_t part) {
        std::copy(found[part].items.get(), found[part].items.get() + found[part].count, result.items.get() + firsts[part]);
        // Each part's buffer is freed as soon as it has been copied, so peak memory stays near two
        // copies.
        found[part].items.reset();
    });
    return result;
}

QStringView contentOf(QStringView text, const Span& span)
{
    return text.sliced(span.start, span.contentLength());
}

QStringView endingOf(QStringView text, const Span& span)
{
    return text.sliced(span.contentEnd, span.end - span.contentEnd);
}

qsizetype indentationOf(QStringView content)
{
    // Only spaces and tabs count as indentation here, not U+3000 or other Zs characters.
    qsizetype i = 0;
    while (i < content.size() && (content[i] == u' ' || content[i] == u'\t')) ++i;
    // If the last space carries a combining mark, it is given back to the content so the mark
    // keeps its base.
    if (i > 0 && continuesCharacter(content, i)) --i;
    return i;
}

bool isBlankView(QStringView content)
{
    // Empty content counts as blank.
    for (QChar c : content)
        if (!isHorizontalSpace(c.unicode())) return false;
    return true;
}

}  // namespace

std::vector<EditingTransforms::Line> EditingTransforms::lines(const QString& text)
{
    std::vector<Line> result;
    const qsizetype n = text.size();
    // Unlike spanAt, this scans unit by unit, and each Line gets copied strings that the
    // transforms below edit in place.
    const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
    qsizetype start = 0;
    while (start < n) {
        qsizetype end = start;
        while (end < n && !isBreak(p[end])) ++end;
        qsizetype after = end;
        if (after < n) after += (p[after] == u'\r' && after + 1 < n && p[after + 1] == u'\n') ? 2 : 1;
        result.push_back({text.sliced(start, end - start), text.sliced(end, after - end)});
        start = after;
    }
    return result;
}

QString EditingTransforms::joined(const std::vector<Line>& lines)
{
    qsizetype size = 0;
    for (const Line& line : lines) size += line.content.size() + line.ending.size();
    // The total size is reserved once, so the appends below never reallocate.
    QString result = reservedString(size);
    for (const Line& line : lines) {
        result += line.content;
        result += line.ending;
    }
    return result;
}

qsizetype EditingTransforms::indentationLength(const QString& content)
{
    return indentationOf(content);
}

QString EditingTransforms::indent(const QString& text, int width, bool spaces, bool remove)
{
    // For example, with width 4 and remove set, "      x" (six spaces) becomes "  x". Adding puts
    // width spaces or one tab before every line, blank lines included.
    const int w = clampedWidth(width);
    std::vector<Line> all = lines(text);
    for (Line& line : all) {
        QString& c = line.content;
        if (remove) {
            const qsizetype run = indentationLength(c);
            // A leading tab is removed on its own, with none of the spaces after it.
            if (run > 0 && c[0] == u'\t') {
                c.remove(0, 1);
            } else {
                qsizetype count = 0;
                while (count < run && count < w && c[count] == u' ') ++count;
                c.remove(0, count);
            }
        } else {
            c.prepend(spaces ? QString(w, u' ') : QStringLiteral("\t"));
        }
    }
    return joined(all);
}

QString EditingTransforms::convertIndentation(const QString& text, int width, bool toSpaces)
{
    const int w = clampedWidth(width);
    std::vector<Line> all = lines(text);
    for (Line& line : all) {
        const qsizetype run = indentationLength(line.content);
        // Lines with no indentation are left exactly as they were.
        if (run == 0) continue;
        qsizetype column = 0;
        for (qsizetype i = 0; i < run; ++i)
            column = line.content[i] == u'\t' ? column + w - column % w : column + 1;
        const QString replacement =
            toSpaces ? QString(column, u' ') : QString(column / w, u'\t') + QString(column % w, u' ');
        line.content.replace(0, run, replacement);
    }
    return joined(all);
}

QString EditingTransforms::toggleLineComment(const QString& text, const QString& marker)
{
    if (marker.isEmpty()) return text;
    const QStringView view(text);
    // First pass: the text counts as commented only while every non-blank line has the marker
    // after its indentation. The scan stops at the first line that does not, and lineCount counts
    // the lines up to there.
    bool anyCandidate = false;
    bool commented = true;
    qsizetype lineCount = 0;
    forEachSpan(view, [&](const Span& span) {
        ++lineCount;
        const QStringView content = contentOf(view, span);
        if (isBlankView(content)) return true;
        anyCandidate = true;
        commented = startsWithMarker(content.sliced(indentationOf(content)), marker);
        return commented;
    });
    // A text of blank lines only is returned unchanged.
    if (!anyCandidate) return text;
    // Uncommenting only shortens; commenting counted the lines up to the first uncommented one,
    // and the string grows past them as needed.
    QString result = reservedString(text.size() + (commented ? 0 : (lineCount + 1) * (marker.size() + 1)));
    forEachSpan(view, [&](const Span& span) {
        const QStringView content = contentOf(view, span);
        if (isBlankView(content)) {
            // Blank lines are copied untouched whether commenting or uncommenting.
            result += content;
        } else {
            const qsizetype run = indentationOf(content);
            const QStringView rest = content.sliced(run);
            result += content.first(run);
            if (commented) {
                if (startsWithMarker(rest, marker)) {
                    qsizetype skip = marker.size();
                    // One space after the marker also goes, unless that space carries a combining
                    // mark.
                    if (skip < rest.size() && rest[skip] == u' ' && !continuesCharacter(rest, skip + 1)) ++skip;
                    result += rest.sliced(skip);
                } else {
                    result += rest;
                }
            } else {
                // Commenting marks every non-blank line, even ones that already start with the
                // marker. For example, "  x" with "//" becomes "  // x".
                result += marker;
                if (!rest.isEmpty()) result += u' ';
                result += rest;
            }
        }
        result += endingOf(view, span);
        return true;
    });
    return result;
}

QString EditingTransforms::uncomment(const QString& text, const std::optional<QString>& lineMarker,
                                     const std::optional<std::pair<QString, QString>>& block)
{
    // The block form is tried first, and only when the trimmed text both starts with the opener
    // and ends with the closer.
    if (block && !block->first.isEmpty() && !block->second.isEmpty()) {
        const QString trimmed = trimmedOfWhiteSpaceAndNewlines(text);
        const QString& open = block->first;
        const QString& close = block->second;
        if (trimmed.startsWith(open) && trimmed.endsWith(close)) {
            const qsizetype start = text.indexOf(open);
            const qsizetype end = text.lastIndexOf(close);
            if (start >= 0 && end >= 0 && end >= start + open.size()) {
                QString result = text;
                // The closer is removed first, so the opener's offset is still correct for the
                // second removal.
                result.remove(end, close.size());
                result.remove(start, open.size());
                return result;
            }
        }
    }
    if (lineMarker && !lineMarker->isEmpty()) {
        std::vector<Line> all = lines(text);
        for (Line& line : all) {
            QString& c = line.content;
            const qsizetype run = indentationLength(c);
            if (!startsWithMarker(QStringView(c).sliced(run), *lineMarker)) continue;
            // Only lines that carry the marker change, each losing the marker and one following
            // space. Other lines are kept as they are.
            qsizetype remove = lineMarker->size();
            if (run + remove < c.size() && c[run + remove] == u' ' && !continuesCharacter(c, run + remove + 1))
                ++remove;
            c.remove(run, remove);
        }
        return joined(all);
    }
    // Text is returned unchanged when neither the block form nor the line form applies.
    return text;
}

QString EditingTransforms::sortLines(const QString& text, bool ascending, const std::optional<QString>& pattern)
{
    const QStringView view(text);
    const Spans all = spans(view);
    // Fewer than two lines cannot be reordered.
    if (all.size() < 2) return text;

    const std::unique_ptr<icu::RegexPattern> compiled = pattern ? compile(*pattern) : nullptr;
    // The key texts, as offsets into the text: a line's pattern match, found in a few parts at
    // once, each with a matcher of its own.
    std::vector<TextRange> keyRanges;
    if (compiled) {
        keyRanges.resize(all.size());
        const size_t parts = parallelPartCount(all.size(), 100'000, 8);
        runInParts(parts, [&](size_t part) {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(status));
            // If a part cannot make a matcher, that part keys on whole lines.
            if (U_FAILURE(status)) matcher.reset();
            for (size_t i = all.size() * part / parts; i < all.size() * (part + 1) / parts; ++i) {
                const QStringView content = contentOf(view, all[i]);
                const TextRange key = matcher ? patternKey(*matcher, content) : TextRange(0, content.size());
                // Stored as absolute offsets into text, so keyText can slice the view directly.
                keyRanges[i] = TextRange(all[i].start + key.location, key.length);
            }
        });
    }
    const auto keyText = [&](size_t i) {
        return compiled ? view.sliced(keyRanges[i].location, keyRanges[i].length) : contentOf(view, all[i]);
    };
    const size_t count = all.size();
    // collatedOrder keeps lines it cannot tell apart in their original order, so equal keys never
    // swap.
    const std::unique_ptr<uint32_t[]> order =
        collatedOrder(count, [&](uint32_t i) { return keyText(i); }, ascending);
    // The line at position k of the sorted text.
    const auto lineAt = [&](size_t k) -> const Span& { return all[order[k]]; };

    // Used for a line that had no ending, the text's final line, when it moves away from the end.
    // The ending copied is the first one in sorted order, or "\n" if no line has one.
    QStringView firstEnding;
    for (size_t k = 0; k < count; ++k) {
        if (lineAt(k).end > lineAt(k).contentEnd) {
            firstEnding = endingOf(view, lineAt(k));
            break;
        }
    }
    if (firstEnding.isEmpty()) firstEnding = u"\n";
    // The last sorted position always takes the text's own final ending. For example, "b\na" sorts
    // to "a\nb", and still has no trailing newline.
    const QStringView lastEnding = endingOf(view, all.back());
    // Each line with the ending it takes in the sorted text, measured first and then copied into
    // a string of exactly that size.
    const auto endingAt = [&](size_t k) {
        const Span& span = lineAt(k);
        if (k + 1 == count) return lastEnding;
        return span.end > span.contentEnd ? endingOf(view, span) : firstEnding;
    };
    // The lines are gathered from all over the text: a few parts at once, each into its own
    // stretch of the result.
    const size_t parts = parallelPartCount(count, 200'000, 8);
    std::vector<qsizetype> partStarts(parts + 1, 0);
    const auto partBegin = [&](size_t part) { return count * part / parts; };
    // A first pass measures each part, and the prefix sums below turn the sizes into write
    // offsets. The second pass then copies each part into its own stretch with no locking.
    runInParts(parts, [&](size_t part) {
        qsizetype size = 0;
        for (size_t k = partBegin(part); k < partBegin(part + 1); ++k)
            size += lineAt(k).contentLength() + endingAt(k).size();
        partStarts[part + 1] = size;
    });
    for (size_t part = 0; part < parts; ++part) partStarts[part + 1] += partStarts[part];
    QString result = reservedString(partStarts[parts]);
    // Resized to the full length so data() can be written anywhere in it.
    result.resize(partStarts[parts]);
    QChar* const data = result.data();
    runInParts(parts, [&](size_t part) {
        QChar* out = data + partStarts[part];
        const auto put = [&out](QStringView piece) {
            std::memcpy(out, piece.data(), static_cast<size_t>(piece.size()) * sizeof(QChar));
            out += piece.size();
        };
        for (size_t k = partBegin(part); k < partBegin(part + 1); ++k) {
            put(contentOf(view, lineAt(k)));
            put(endingAt(k));
        }
    });
    return result;
}

QString EditingTransforms::reverseLines(const QString& text)
{
    std::vector<Line> all = lines(text);
    const size_t n = all.size();
    // Only contents swap, and endings stay where they were. For example, "a\nb" becomes "b\na",
    // still without a final newline.
    for (size_t i = 0; i < n / 2; ++i) std::swap(all[i].content, all[n - 1 - i].content);
    return joined(all);
}

QString EditingTransforms::deduplicateLines(const QString& text)
{
    const QStringView view(text);
    const Spans all = spans(view);
    const size_t n = all.size();
    // Each line's key (its NFC form when the line is not in it) and hash, made in a few parts at
    // once; only the lookups need to go in order.
    std::vector<QStringView> keys(n);
    std::vector<size_t> hashes(n);
    const size_t parts = parallelPartCount(n, 100'000, 4);
    // A deque never moves strings it already holds, so the views in keys stay valid.
    std::vector<std::deque<QString>> normalized(parts);  // keeps the NFC forms the keys refer to
    runInParts(parts, [&](size_t part) {
        for (size_t i = n * part / parts; i < n * (part + 1) / parts; ++i) {
            QStringView key = contentOf(view, all[i]);
            if (!isNFC(key)) {
                normalized[part].push_back(nfc(key.toString()));
                key = normalized[part].back();
            }
            keys[i] = key;
            // Hashes are taken on the NFC key, so a precomposed é and "e" plus U+0301 count as the
            // same line.
            hashes[i] = qHash(key);
        }
    });
    ViewSet seen(n, [&keys](uint32_t i) { return keys[i]; });
    std::vector<uint32_t> kept;
    kept.reserve(n);
    qsizetype size = 0;
    for (size_t i = 0; i < n; ++i) {
        // Lookups go in line order, so the first occurrence is kept. A later repeat is dropped
        // together with its ending: "a\nb\na" becomes "a\nb\n".
        if (!seen.insert(static_cast<uint32_t>(i), hashes[i]).added) continue;
        kept.push_back(static_cast<uint32_t>(i));
        size += all[i].end - all[i].start;
    }
    // With no repeats, the original string is returned as it is.
    if (kept.size() == n) return text;
    QString result = reservedString(size);
    result.resize(size);
    QChar* out = result.data();
    for (uint32_t i : kept) {
        const qsizetype length = all[i].end - all[i].start;
        std::memcpy(out, view.data() + all[i].start, static_cast<size_t>(length) * sizeof(QChar));
        out += length;
    }
    return result;
}

QString EditingTransforms::joinLines(const QString& text)
{
    const std::vector<Line> all = lines(text);
    // A single line keeps its own spacing.
    if (all.size() < 2) return text;
    QString result = reservedString(text.size());
    for (const Line& line : all) {
        const QStringView trimmed = trimmedHorizontal(line.content);
        // Lines that trim to nothing are dropped. For example, "  a \n\n b\n" becomes "a b\n",
        // ending with the last line's terminator.
        if (trimmed.isEmpty()) continue;
        if (!result.isEmpty()) result += u' ';
        result += trimmed;
    }
    return result + all.back().ending;
}

QString EditingTransforms::swapAdjacentLineBlocks(const QString& first, const QString& second)
{
    std::vector<Line> a = lines(first);
    std::vector<Line> b = lines(second);
    std::vector<QString> endings;
    for (const Line& line : a) endings.push_back(line.ending);
    for (const Line& line : b) endings.push_back(line.ending);
    std::vector<Line> result;
    for (Line& line : b) result.push_back(std::move(line));
    for (Line& line : a) result.push_back(std::move(line));
    // Endings stay by position: the i-th line of the result takes the i-th ending of the original
    // sequence. For example, "x\n" and "y" give "y\nx".
    for (size_t i = 0; i < result.size(); ++i) result[i].ending = endings[i];
    return joined(result);
}

QString EditingTransforms::convertWidth(const QString& text, bool toFull)
{
    QString result = reservedString(text.size());
    result.append(text);
    for (QChar& c : result) {
        const char16_t u = c.unicode();
        if (toFull) {
            // ASCII 0x21 to 0x7E map onto U+FF01 to U+FF5E by adding 0xFEE0, so 'A' (0x41) becomes
            // U+FF21; space maps to U+3000. The work is unit by unit, and every other unit is left
            // alone.
            if (u == 0x20) c = QChar(0x3000);
            else if (u >= 0x21 && u <= 0x7E) c = QChar(static_cast<char16_t>(u + 0xFEE0));
        } else {
            if (u == 0x3000) c = QChar(0x20);
            else if (u >= 0xFF01 && u <= 0xFF5E) c = QChar(static_cast<char16_t>(u - 0xFEE0));
        }
    }
    return result;
}

std::optional<QString> EditingTransforms::scalar(const QString& typed)
{
    // Upper-casing lets "u+" and "0x" prefixes match. Both can appear together, as in "U+0x41".
    QString s = trimmedOfWhiteSpaceAndNewlines(typed).toUpper();
    if (s.startsWith(QLatin1String("U+"))) s.remove(0, 2);
    if (s.startsWith(QLatin1String("0X"))) s.remove(0, 2);
    if (s.isEmpty()) return std::nullopt;
    bool negative = false;
    qsizetype i = 0;
    if (s[0] == u'+' || s[0] == u'-') {
        negative = s[0] == u'-';
        i = 1;
    }
    if (i == s.size()) return std::nullopt;
    quint64 value = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        else return std::nullopt;
        value = value * 16 + static_cast<quint64>(digit);
        // Checked after each digit, so at most 32 bits build up and the multiply never wraps a
        // quint64.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    // "-0" is accepted as zero; any other negative value is rejected.
    if (negative && value != 0) return std::nullopt;
    // Surrogate code points and values above U+10FFFF are not scalars.
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return std::nullopt;
    const char32_t scalar = static_cast<char32_t>(value);
    return QString::fromUcs4(&scalar, 1);
}

QString EditingTransforms::characterDescription(const QString& text)
{
    if (text.isEmpty()) return QStringLiteral("文字が選択されていません。");
    qsizetype characters = 0;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> graphemes(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const icu::UnicodeString source(false, reinterpret_cast<const UChar*>(text.utf16()),
                                    static_cast<int32_t>(text.size()));
    // If the break iterator cannot be made, the grapheme count stays 0 and the other counts are
    // still given.
    if (U_SUCCESS(status)) {
        graphemes->setText(source);
        graphemes->first();
        while (graphemes->next() != icu::BreakIterator::DONE) ++characters;
    }
    const QList<uint> scalars = text.toUcs4();
    QStringList out;
    out << QStringLiteral("書記素: ") + QString::number(characters)
        << QStringLiteral("Unicodeスカラー: ") + QString::number(scalars.size())
        << QStringLiteral("UTF-16単位: ") + QString::number(text.size()) << QString();
    for (uint scalar : scalars) {
        char name[256];
        UErrorCode nameStatus = U_ZERO_ERROR;
        const int32_t length = u_charName(static_cast<UChar32>(scalar), U_UNICODE_CHAR_NAME, name, sizeof name, &nameStatus);
        // A scalar with no name, or a failed lookup, gets the placeholder text instead.
        const QString named = U_SUCCESS(nameStatus) && length > 0 ? QString::fromLatin1(name, length)
                                                                 : QStringLiteral("名称なし");
        // Hex, upper case, at least four digits: 0x41 gives "U+0041  LATIN CAPITAL LETTER A".
        out << QStringLiteral("U+%1  %2").arg(QString::number(scalar, 16).toUpper().rightJustified(4, u'0'), named);
    }
    return out.join(u'\n');
}

}  // namespace korimado
