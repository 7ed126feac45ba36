/*
 * Normalizes lists of text ranges used as selections: it sorts them by location then length,
 * clamps them to a text length, and merges touching or overlapping ones, unless several carets
 * must stay as they are. caretsKept returns its input unchanged when every range lies in the text
 * and the order and joining checks pass. Otherwise it clamps and sorts the ranges and hands them
 * to mergedSelection. selectionsTouching finds the index span of a sorted list that can touch a
 * given range.
 */
#include "platform/text/SelectionRanges.h"

#include "platform/foundation/ParallelParts.h"

#include <algorithm>

namespace korimado {

namespace {

bool lessByLocationThenLength(TextRange a, TextRange b)
{
    // On equal locations the shorter range comes first, so a caret at 5 sorts before [5, 8).
    return a.location != b.location ? a.location < b.location : a.length < b.length;
}

}  // namespace

bool hasCaretAmongSeveral(const QVector<TextRange>& ranges)
{
    return ranges.size() > 1 && std::any_of(ranges.begin(), ranges.end(), [](TextRange r) { return r.isEmpty(); });
}

// Touching or overlapping ranges merge; several selections are never carets.
QVector<TextRange> mergedSelection(QVector<TextRange> sorted)
{
    // An empty list becomes one caret at 0, so the result is never empty.
    if (sorted.isEmpty())
        sorted.append({0, 0});
    if (!std::is_sorted(sorted.cbegin(), sorted.cend(), lessByLocationThenLength))
        std::stable_sort(sorted.begin(), sorted.end(), lessByLocationThenLength);
    QVector<TextRange> merged;
    merged.reserve(sorted.size());
    for (TextRange r : sorted) {
        if (!merged.isEmpty()) {
            const TextRange last = merged.last();
            // [2, 5) and [5, 7) join into [2, 7) because both are non-empty, while a caret at 5
            // after [2, 5) stays apart; identical carets collapse into one.
            if (r == last || r.location < last.end() || (r.location == last.end() && r.length > 0 && last.length > 0)) {
                merged.last() = last.united(r);
                continue;
            }
        }
        merged.append(r);
    }
    if (merged.size() > 1) {
        QVector<TextRange> nonEmpty;
        for (TextRange r : merged) {
            if (r.length > 0)
                nonEmpty.append(r);
        }
        // With several ranges, carets are dropped; if only carets remain, as with carets at 3 and
        // 9, just the caret at 3 is kept.
        merged = nonEmpty.isEmpty() ? QVector<TextRange>{merged.first()} : nonEmpty;
    }
    return merged;
}

// Clamped and sorted; carets among several stay, anything else is merged.
QVector<TextRange> caretsKept(const QVector<TextRange>& ranges, qsizetype length)
{
    // What an edit leaves (a million carets or matches) is kept so already: shared, not copied.
    const auto inText = [length](TextRange r) {
        // Not-found ranges and ranges reaching past length fail here, which forces the clamping
        // path.
        return !r.isNotFound() && r.location >= 0 && r.length >= 0 && r.end() <= length;
    };
    const auto joins = [](TextRange last, TextRange r) {
        return r == last || r.location < last.end() || (r.location == last.end() && r.length > 0 && last.length > 0);
    };
    const TextRange* items = ranges.constData();
    const std::size_t count = std::size_t(ranges.size());
    if (!ranges.isEmpty()
        && holdsThroughout(items, count, inText,
                           [](TextRange a, TextRange b) { return !lessByLocationThenLength(b, a); })
        && (hasCaretAmongSeveral(ranges)
            || holdsThroughout(
                items, count, [](TextRange) { return true; },
                [&joins](TextRange last, TextRange r) { return !joins(last, r); })))
        return ranges;
    QVector<TextRange> sorted(ranges.size());
    TextRange* out = sorted.data();
    for (TextRange r : ranges) {
        // Not-found ranges are dropped rather than clamped.
        if (!r.isNotFound())
            *out++ = r.clamped(length);
    }
    sorted.resize(out - sorted.constData());
    // Selections carried across an edit are sorted already.
    if (!std::is_sorted(sorted.cbegin(), sorted.cend(), lessByLocationThenLength))
        std::stable_sort(sorted.begin(), sorted.end(), lessByLocationThenLength);
    return hasCaretAmongSeveral(sorted) ? sorted : mergedSelection(sorted);
}

std::pair<qsizetype, qsizetype> selectionsTouching(const QVector<TextRange>& sorted, TextRange range, qsizetype longest)
{
    const auto startingFrom = [&](qsizetype location) {
        return std::partition_point(sorted.begin(), sorted.end(), [location](TextRange r) { return r.location < location; })
               - sorted.begin();
    };
    // Starting longest units before the range includes any earlier range that is long enough to
    // reach it; the loop below then skips the ones that do not touch.
    qsizetype first = startingFrom(range.location - std::max<qsizetype>(longest, 0));
    const qsizetype last = std::partition_point(sorted.begin() + first, sorted.end(),
                                                [&](TextRange r) { return r.location <= range.end(); })
                           - sorted.begin();
    while (first < last && !sorted[first].touches(range))
        ++first;
    return {first, last};
}

}  // namespace korimado
