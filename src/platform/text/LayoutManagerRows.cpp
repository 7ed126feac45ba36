// The row index: each paragraph's rows (estimated until laid out) in a Fenwick tree, and the
// geometry that follows from it.

#include "platform/text/LayoutManager.h"

#include "platform/foundation/ParallelParts.h"
#include "platform/text/LayoutManagerParagraph.h"
#include "platform/text/TextStorage.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>

namespace korimado {

using namespace layout_manager_detail;

// MARK: Heights

int LayoutManager::estimateRows(qsizetype units) const
{
    // The epsilon stops an exact fit from rounding up. At 8 px per unit and a 640 px wrap width,
    // 80 units give 1 row and 81 units give 2.
    if (!wrapsLines_ || units == 0) return 1;
    return std::max(1, static_cast<int>(std::ceil(static_cast<qreal>(units) * charWidth_ / wrapWidth_ - 1e-6)));
}

void LayoutManager::resetHeights() const
{
    // Every row count is set to 1, then estimated when wrapping; the Fenwick tree is rebuilt
    // later, when it is next needed.
    heightsDirty_ = false;
    const qsizetype n = paragraphCount();
    rows_.assign(static_cast<size_t>(n), 1);
    if (wrapsLines_) estimateRowsOf(0, n - 1);
    fenwickDirty_ = true;
}

void LayoutManager::estimateRowsOf(qsizetype first, qsizetype last) const
{
    int* rows = rows_.data();
    if (!wrapsLines_) {
        std::fill(rows + first, rows + last + 1, 1);
        return;
    }
    // Most paragraphs fit one row: only longer ones need the estimate.
    qsizetype oneRow = static_cast<qsizetype>(std::clamp<qreal>(wrapWidth_ / charWidth_, 0, qreal(1 << 30)));
    while (estimateRows(oneRow + 1) == 1) ++oneRow;
    while (oneRow > 0 && estimateRows(oneRow) > 1) --oneRow;
    // oneRow is now the longest unit count estimateRows puts on one row, so shorter paragraphs
    // skip the division.
    const LineStarts& lines = storage_.lines();
    // units is the distance between two line starts, so a paragraph's line break counts toward its
    // estimate.
    const auto estimate = [&](qsizetype paragraph, qsizetype units) {
        rows[paragraph] = units > oneRow ? estimateRows(units) : 1;
    };
    const qsizetype n = paragraphCount();
    // Millions of paragraphs (a large file opened, a key at every line) are estimated in parts at once.
    const qsizetype count = std::max<qsizetype>(last - first + 1, 0);
    const size_t parts = parallelPartCount(size_t(count), size_t(1) << 18, 8);
    runInParts(parts, [&](size_t part) {
        // Part bounds split [first, last] evenly, so every paragraph falls in exactly one part.
        const qsizetype from = first + count * qsizetype(part) / qsizetype(parts);
        const qsizetype to = first + count * qsizetype(part + 1) / qsizetype(parts) - 1;
        qsizetype previous = lines.start(from);
        // Each line start after from ends the paragraph before it, which estimates paragraphs from
        // to to; the end is capped at n, so the last paragraph is measured against the text length
        // below.
        lines.forEachStart(from + 1, std::min(to + 2, n), [&](qsizetype line, qsizetype start) {
            estimate(line - 1, start - previous);
            previous = start;
        });
        if (to == n - 1 && n > 0) estimate(n - 1, lines.length() - previous);
    });
}

void LayoutManager::rebuildFenwick() const
{
    ensureHeights();
    const size_t n = rows_.size();
    // The tree is built in linear time: each node adds its total into its parent i + lowbit(i),
    // where ~i + 1 isolates the lowest set bit; node 6 feeds node 8.
    fenwick_.assign(n + 1, 0);
    for (size_t i = 1; i <= n; ++i) {
        fenwick_[i] += rows_[i - 1];
        const size_t j = i + (i & (~i + 1));
        if (j <= n) fenwick_[j] += fenwick_[i];
    }
    fenwickDirty_ = false;
}

void LayoutManager::fenwickAdd(qsizetype paragraph, qsizetype delta)
{
    const size_t n = rows_.size();
    // Adds delta to every node whose span covers the paragraph.
    for (size_t i = static_cast<size_t>(paragraph) + 1; i <= n; i += i & (~i + 1)) fenwick_[i] += delta;
}

void LayoutManager::setRows(qsizetype paragraph, int rows)
{
    ensureHeights();
    int& current = rows_[static_cast<size_t>(paragraph)];
    if (current == rows) return;
    const int delta = rows - current;
    current = rows;
    // A dirty tree is skipped here; it is rebuilt from rows_ when next needed.
    if (!fenwickDirty_) fenwickAdd(paragraph, delta);
    // Told once the current work is done: views must not relayout in the middle of a paint.
    QMetaObject::invokeMethod(this, [this] { Q_EMIT layoutChanged(); }, Qt::QueuedConnection);
}

int LayoutManager::rowsOfParagraph(qsizetype paragraph) const
{
    ensureHeights();
    return rows_[static_cast<size_t>(paragraph)];
}

QRectF LayoutManager::paragraphsRect(qsizetype first, qsizetype last) const
{
    const qsizetype n = paragraphCount();
    first = std::clamp<qsizetype>(first, 0, n - 1);
    last = std::clamp<qsizetype>(last, first, n - 1);
    const qreal top = paragraphTop(first);
    return QRectF(0, top, containerWidth(), paragraphTop(last) - top + rowsOfParagraph(last) * rowHeight_);
}

qsizetype LayoutManager::rowsBefore(qsizetype paragraph) const
{
    // Unwrapped, every paragraph is one row. Otherwise the result is the sum of rows of paragraphs
    // 0 to paragraph - 1.
    if (!wrapsLines_) return paragraph;
    if (fenwickDirty_) rebuildFenwick();
    qsizetype sum = 0;
    for (size_t i = static_cast<size_t>(paragraph); i > 0; i -= i & (~i + 1)) sum += fenwick_[i];
    return sum;
}

qsizetype LayoutManager::paragraphAtRow(qsizetype row) const
{
    const qsizetype n = paragraphCount();
    if (row <= 0) return 0;
    if (!wrapsLines_) return std::min(row, n - 1);
    if (fenwickDirty_) rebuildFenwick();
    // Binary descent finds the largest pos whose prefix sum is at most row, which is the paragraph
    // holding that row. With rows 2,3,1 and row 4, pos ends at 1, the paragraph covering rows 2 to
    // 4.
    size_t step = 1;
    while (step * 2 <= static_cast<size_t>(n)) step *= 2;
    size_t pos = 0;
    qsizetype rest = row;
    for (; step > 0; step >>= 1) {
        if (pos + step <= static_cast<size_t>(n) && fenwick_[pos + step] <= rest) {
            pos += step;
            rest -= fenwick_[pos];
        }
    }
    // A row past the end maps to the last paragraph.
    return std::min<qsizetype>(static_cast<qsizetype>(pos), n - 1);
}

qreal LayoutManager::paragraphTop(qsizetype paragraph) const
{
    return static_cast<qreal>(rowsBefore(paragraph)) * rowHeight_;
}

qreal LayoutManager::documentHeight() const
{
    return static_cast<qreal>(rowsBefore(paragraphCount())) * rowHeight_;
}

qreal LayoutManager::containerWidth() const
{
    return wrapsLines_ ? wrapWidth_ : UnwrappedLineWidth;
}

QRectF LayoutManager::usedRectForTextContainer() const
{
    if (!wrapsLines_ && longestStale_) countLongest();
    // Unwrapped, the width is the larger of the widest measured line and the longest paragraph's
    // estimated width.
    qreal width = wrapsLines_ ? wrapWidth_
                              : std::max(widestLine_, static_cast<qreal>(longestParagraph_) * charWidth_);
    return QRectF(0, 0, width, documentHeight());
}

}  // namespace korimado
