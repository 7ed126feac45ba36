/*
 * Range arithmetic behind multi-selection editing: it sorts, clamps and de-duplicates selections,
 * pairs ranges with replacement strings, places carets after a multi-range edit, and finds the
 * lines or characters that line commands and deletions act on. caretsAfter adds up size changes in
 * list order, so its input must be sorted and apart, as applicableReplacements returns it. Text is
 * read through a TextReader. Long lists in caretsAfter and deletionRanges may be split into parts
 * run on several threads, each part writing only its own slice of a preallocated result.
 */
#include "editor/SelectionMath.h"

#include "platform/foundation/MemoryAdvice.h"
#include "platform/foundation/ParallelParts.h"
#include "platform/text/TextStorage.h"

#include "editor/TextReader.h"

#include <algorithm>

namespace korimado::selection {

namespace {

bool byLocationThenLength(TextRange a, TextRange b)
{
    return a.location != b.location ? a.location < b.location : a.length < b.length;
}

// Zero when the ranges only touch or either is a caret, so a caret inside a selection does not
// count as overlapping it.
qsizetype overlapLength(TextRange a, TextRange b)
{
    return std::max<qsizetype>(0, std::min(a.end(), b.end()) - std::max(a.location, b.location));
}

// Written as length <= textLength - location rather than location + length <= textLength, so a
// huge length cannot overflow the sum.
bool inText(TextRange r, qsizetype textLength)
{
    return r.location != TextRange::NotFound && r.location >= 0 && r.length >= 0 && r.location <= textLength
           && r.length <= textLength - r.location;
}

template <typename Ranges>
bool apart(const Ranges& ranges)
{
    return std::adjacent_find(ranges.begin(), ranges.end(), [](TextRange a, TextRange b) {
               return b.location < a.end() || b == a || b.location < a.location;
           }) == ranges.end();
}

// Lists of a million selections are worked through in parts at once; fewer are not worth the threads.
std::size_t partsFor(qsizetype count, std::size_t threshold)
{
    return parallelPartCount(std::size_t(count), threshold, 8);
}

}  // namespace

bool isNormalized(const QVector<TextRange>& ranges, qsizetype textLength)
{
    // An empty list is never normalized, matching normalized(), which always returns at least one
    // range.
    if (ranges.isEmpty()) return false;
    return holdsThroughout(
        ranges.constData(), std::size_t(ranges.size()), [textLength](TextRange r) { return inText(r, textLength); },
        [](TextRange a, TextRange b) { return byLocationThenLength(a, b) && overlapLength(a, b) == 0; });
}

bool areApart(const QVector<TextRange>& ranges, qsizetype textLength)
{
    return holdsThroughout(
        ranges.constData(), std::size_t(ranges.size()), [textLength](TextRange r) { return inText(r, textLength); },
        [](TextRange a, TextRange b) { return !(b.location < a.end() || b == a || b.location < a.location); });
}

void sortRanges(std::vector<TextRange>& ranges)
{
    // The check is linear and skips the sort for lists that already arrive in order.
    if (std::is_sorted(ranges.begin(), ranges.end(), byLocationThenLength)) return;
    std::stable_sort(ranges.begin(), ranges.end(), byLocationThenLength);
}

std::vector<TextRange> normalized(const std::vector<TextRange>& ranges, qsizetype textLength)
{
    std::vector<TextRange> sorted;
    sorted.reserve(ranges.size());
    for (TextRange r : ranges) {
        // A range with no location becomes a caret at the start of the text instead of being
        // dropped.
        if (r.location == TextRange::NotFound) sorted.emplace_back(0, 0);
        else sorted.push_back(r.clamped(textLength));
    }
    sortRanges(sorted);

    std::vector<TextRange> kept;
    kept.reserve(sorted.size());
    for (TextRange r : sorted) {
        // Worked example with text length 10: [(4,2),(3,0),(4,2),(5,3)] sorts to
        // (3,0),(4,2),(4,2),(5,3). The second (4,2) overlaps the kept one by 2 and (5,3) overlaps
        // it by 1, so the result is (3,0),(4,2).
        if (!kept.empty() && overlapLength(kept.back(), r) > 0) continue;
        // Sorted input puts any equal kept range among the last ones sharing this location.
        bool repeated = false;
        for (auto it = kept.rbegin(); it != kept.rend() && it->location == r.location; ++it) {
            if (*it == r) {
                repeated = true;
                break;
            }
        }
        if (!repeated) kept.push_back(r);
    }
    // Reached only when the input is empty, since every sorted range that is not dropped lands in
    // kept.
    if (kept.empty()) kept.emplace_back(0, 0);
    return kept;
}

std::vector<Replacement> applicableReplacements(const std::vector<TextRange>& ranges, const QStringList& strings,
                                                qsizetype textLength)
{
    std::vector<Replacement> pairs;
    // A count mismatch yields no pairs at all, so the caller's replace changes nothing.
    if (static_cast<qsizetype>(ranges.size()) != strings.size()) return pairs;
    const auto valid = [textLength](TextRange r) { return inText(r, textLength); };
    // Carets typed at are sorted, apart and in the text: paired once, not copied twice more.
    if (apart(ranges) && std::all_of(ranges.begin(), ranges.end(), valid)) {
        pairs.reserve(ranges.size());
        for (size_t i = 0; i < ranges.size(); ++i) pairs.push_back({ranges[i], strings[static_cast<qsizetype>(i)]});
        return pairs;
    }
    pairs.reserve(ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (valid(ranges[i])) pairs.push_back({ranges[i], strings[static_cast<qsizetype>(i)]});
    }
    // Carets typed at come sorted already: a check costs less than a sort of a million.
    const auto byLocation = [](const Replacement& a, const Replacement& b) { return a.range.location < b.range.location; };
    // The sort compares locations only and is stable, so among ranges at one location the earlier
    // input entry stays first.
    if (!std::is_sorted(pairs.begin(), pairs.end(), byLocation)) std::stable_sort(pairs.begin(), pairs.end(), byLocation);

    std::vector<Replacement> kept;
    kept.reserve(pairs.size());
    for (Replacement& p : pairs) {
        if (!kept.empty()) {
            const TextRange last = kept.back().range;
            // Example: (8,2)→a, (2,3)→b, (3,1)→c sort to b, c, a. Then c is dropped because 3 < 5,
            // leaving (2,3)→b and (8,2)→a. Invalid ranges were already filtered out above.
            if (p.range.location < last.end() || p.range == last) continue;
        }
        kept.push_back(std::move(p));
    }
    return kept;
}

std::vector<TextRange> caretsAfter(const std::vector<Replacement>& replacements, bool atEnd)
{
    std::vector<TextRange> carets;
    carets.reserve(replacements.size());
    qsizetype delta = 0;
    for (const Replacement& r : replacements) {
        const qsizetype location = r.range.location + delta;
        carets.emplace_back(atEnd ? location + r.string.size() : location, 0);
        // Example: (2,3)→"xy" then (8,2)→"abcd" with atEnd gives a caret at 4, then delta -1 moves
        // the second range to 7 and its caret to 11.
        delta += r.string.size() - r.range.length;
    }
    return carets;
}

QVector<TextRange> caretsAfter(const QVector<TextRange>& ranges, qsizetype stringLength, bool atEnd)
{
    // Each part's pages are touched first by the thread that fills it.
    QVector<TextRange> carets = uninitializedList<TextRange>(ranges.size());
    const TextRange* in = ranges.constData();
    TextRange* out = carets.data();
    const auto fill = [&](std::size_t begin, std::size_t end, qsizetype delta) {
        for (std::size_t i = begin; i < end; ++i) {
            const qsizetype location = in[i].location + delta;
            out[i] = TextRange(atEnd ? location + stringLength : location, 0);
            delta += stringLength - in[i].length;
        }
    };
    const std::size_t count = std::size_t(ranges.size());
    const std::size_t parts = partsFor(ranges.size(), std::size_t(1) << 17);
    if (parts < 2) {
        fill(0, count, 0);
        return carets;
    }
    // A part starts after begin strings and the units its earlier parts' ranges took.
    std::vector<qsizetype> taken(parts, 0);
    runOverPieces(parts, count, [&](std::size_t k, std::size_t begin, std::size_t end) {
        qsizetype units = 0;
        for (std::size_t i = begin; i < end; ++i) units += in[i].length;
        taken[k] = units;
    });
    runOverPieces(parts, count, [&](std::size_t k, std::size_t begin, std::size_t end) {
        qsizetype before = 0;
        // The sum over earlier parts costs at most one step per part, which is small next to a
        // part's ranges.
        for (std::size_t j = 0; j < k; ++j) before += taken[j];
        fill(begin, end, qsizetype(begin) * stringLength - before);
    });
    return carets;
}

std::vector<TextRange> uniqueLineRanges(const std::vector<TextRange>& ranges, const TextReader& text)
{
    const qsizetype length = text.length();
    std::vector<TextRange> lines;
    for (TextRange r : ranges) {
        const qsizetype start = std::clamp<qsizetype>(r.location, 0, length);
        // The clamps keep start and last inside the text even for stale or out-of-range input.
        const qsizetype clampedLength = std::clamp<qsizetype>(r.length, 0, length - start);
        // A selection ending at a line start does not take that line: look at its last unit.
        const qsizetype last = clampedLength > 0 ? start + clampedLength - 1 : start;
        const TextRange line = TextRange::fromBounds(text.lineAt(start).start, text.lineAt(last).end);
        // Duplicates are found by a linear search, so only identical spans are merged. Overlapping
        // but different spans stay separate here, and lineBlocks joins them.
        if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
    }
    std::stable_sort(lines.begin(), lines.end(), [](TextRange a, TextRange b) { return a.location < b.location; });
    return lines;
}

std::vector<TextRange> lineBlocks(const std::vector<TextRange>& ranges, const TextReader& text)
{
    std::vector<TextRange> blocks;
    for (TextRange line : uniqueLineRanges(ranges, text)) {
        // The test is strict, so blocks that merely touch stay separate and only overlapping line
        // spans are joined.
        if (!blocks.empty() && line.location < blocks.back().end()) blocks.back() = blocks.back().united(line);
        else blocks.push_back(line);
    }
    return blocks;
}

std::vector<TextRange> splitByLines(const std::vector<TextRange>& ranges, const TextReader& text)
{
    std::vector<TextRange> pieces;
    for (TextRange r : ranges) {
        // A caret passes through unchanged instead of becoming a piece of its line.
        if (r.isEmpty()) {
            pieces.push_back(r);
            continue;
        }
        qsizetype p = r.location;
        bool first = true;
        while (p < r.end()) {
            // The first line is found by position, since the range may start mid-line. Later steps
            // start exactly at a line start p.
            const TextReader::Line line = first ? text.lineAt(p) : text.lineFrom(p);
            first = false;
            const qsizetype from = std::max(p, line.start);
            // Pieces stop at contentsEnd, so line terminators are never part of a piece.
            pieces.push_back(TextRange::fromBounds(from, std::min(line.contentsEnd, r.end())));
            // Stops when a line would not move p forward, so the loop cannot stall.
            if (line.end <= p) break;
            p = line.end;
        }
    }
    return pieces;
}

QVector<TextRange> deletionRanges(const QVector<TextRange>& ranges, const TextReader& text, bool backward)
{
    QVector<TextRange> result = uninitializedList<TextRange>(ranges.size());
    const TextRange* in = ranges.constData();
    TextRange* out = result.data();
    const auto piece = [&](const TextReader& reader, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const TextRange r = in[i];
            // A non-empty selection is deleted as it stands. A caret takes the whole composed
            // character before or after it, or stays empty at the text's start or end, so that
            // caret deletes nothing.
            if (!r.isEmpty()) out[i] = r;
            else if (backward) out[i] = r.location > 0 ? reader.composedCharacterRange(r.location - 1) : r;
            else out[i] = r.location < reader.length() ? reader.composedCharacterRange(r.location) : r;
        }
    };
    const std::size_t count = std::size_t(ranges.size());
    const std::size_t parts = partsFor(ranges.size(), std::size_t(1) << 15);
    if (parts < 2) {
        piece(text, 0, count);
        return result;
    }
    // The text does not change meanwhile; a reader's cache is its own thread's.
    runOverPieces(parts, count, [&](std::size_t k, std::size_t begin, std::size_t end) {
        // Part 0 runs with the caller's reader. Every other part makes its own sibling, so no
        // reader is used by two threads.
        if (k == 0) {
            piece(text, begin, end);
            return;
        }
        const TextReader own = text.sibling();
        piece(own, begin, end);
    });
    return result;
}

std::vector<TextRange> rangesAfterEdit(const std::vector<TextRange>& ranges, const TextStorageEdit& edit)
{
    std::vector<TextRange> moved;
    moved.reserve(ranges.size());
    for (TextRange r : ranges) {
        // Both ends are mapped separately, so a range that holds an edit grows or shrinks with it.
        const TextRange m = TextRange::fromBounds(edit.mapPosition(r.location), edit.mapPosition(r.end()));
        // Ranges that the edit maps onto the same span are kept once, through a linear search over
        // those already moved.
        if (std::find(moved.begin(), moved.end(), m) == moved.end()) moved.push_back(m);
    }
    sortRanges(moved);
    return moved;
}

}  // namespace korimado::selection
