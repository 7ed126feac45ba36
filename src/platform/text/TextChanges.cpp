/*
 * Stores one edit's pieces in old-text coordinates, with prefix sums of their deltas, so
 * mapPosition needs only a binary search and a short walk. composed merges two successive lists of
 * pieces. Builder collects pieces given in current coordinates: it keeps a batch handed in whole
 * untouched while nothing else comes, and otherwise uses a deque grown at either end, with
 * composed for pieces that land among earlier ones.
 */
#include "platform/text/TextChanges.h"

#include "platform/foundation/MemoryAdvice.h"

#include <algorithm>
#include <utility>

namespace korimado {

TextChanges::TextChanges(std::vector<TextChange> changes) : changes_(std::move(changes))
{
    // deltaBefore_[k] sums the deltas of the changes before k, with the total last: for {2,3,1}
    // and {8,0,2} it holds 0, -2, 0.
    deltaBefore_.reserve(changes_.size() + 1);
    adviseLargeBuffer(deltaBefore_.data(), deltaBefore_.capacity() * sizeof(qsizetype));
    qsizetype delta = 0;
    for (const TextChange& change : changes_) {
        deltaBefore_.push_back(delta);
        delta += change.delta();
    }
    deltaBefore_.push_back(delta);
}

qsizetype TextChanges::mapPosition(qsizetype position, InsertionBias bias) const
{
    // Every piece that ends before the position only shifts it.
    const auto first = std::partition_point(changes_.begin(), changes_.end(),
                                            [position](const TextChange& c) { return c.oldEnd() < position; });
    // A piece ending exactly at position is walked, not skipped, so an insertion right after it is
    // still weighed against bias.
    size_t i = static_cast<size_t>(first - changes_.begin());
    qsizetype delta = deltaBefore_.empty() ? 0 : deltaBefore_[i];
    for (; i < changes_.size(); ++i) {
        const TextChange& c = changes_[i];
        if (position < c.location) return position + delta;
        // An insertion at position with bias After falls through to the next test, which shifts
        // position past the inserted text.
        if (position == c.location && (c.oldLength > 0 || bias == InsertionBias::Before)) return position + delta;
        if (position >= c.oldEnd()) {
            delta += c.delta();
            continue;
        }
        // Inside replaced text, the position goes to the end of the new text. Example: for
        // {2,3,1}, position 4 maps to 3 and position 6 maps to 4.
        return c.location + delta + c.newLength;
    }
    return position + delta;
}

qsizetype TextChanges::mapPosition(const TextChange& c, qsizetype position, InsertionBias bias)
{
    if (position < c.location) return position;
    if (position == c.location && (c.oldLength > 0 || bias == InsertionBias::Before)) return position;
    if (position >= c.oldEnd()) return position + c.delta();
    return c.location + c.newLength;
}

bool TextChanges::replaces(qsizetype position) const
{
    const auto it = std::partition_point(changes_.begin(), changes_.end(),
                                         [position](const TextChange& c) { return c.oldEnd() <= position; });
    return it != changes_.end() && it->location < position;
}

// Both lists become intervals of the text in between: what first made and what then replaced.
// Intervals that overlap form one piece; its place in the text before is found by undoing the
// shifts of the pieces of first before it, its new length by adding the shifts then made in it.
std::vector<TextChange> TextChanges::composed(const std::vector<TextChange>& first, const std::vector<TextChange>& then)
{
    struct Interval {
        qsizetype start;
        qsizetype end;
        qsizetype delta;
        bool ofFirst;
    };
    std::vector<Interval> made;
    made.reserve(first.size());
    qsizetype shift = 0;
    for (const TextChange& c : first) {
        if (c.oldLength == 0 && c.newLength == 0) continue;
        // Pieces of first stand in the text in between at their old place plus the shifts before
        // them, spanning their new length; pieces of then already stand there, spanning their old
        // length.
        made.push_back({c.location + shift, c.location + shift + c.newLength, c.delta(), true});
        shift += c.delta();
    }
    std::vector<Interval> replaced;
    replaced.reserve(then.size());
    for (const TextChange& c : then) {
        if (c.oldLength == 0 && c.newLength == 0) continue;
        replaced.push_back({c.location, c.oldEnd(), c.delta(), false});
    }

    size_t i = 0;
    size_t j = 0;
    auto peek = [&]() -> const Interval* {
        const Interval* a = i < made.size() ? &made[i] : nullptr;
        const Interval* b = j < replaced.size() ? &replaced[j] : nullptr;
        if (!a || !b) return a ? a : b;
        // Equal starts take the shorter interval first, so an insertion at a piece's start stays a
        // piece of its own instead of merging into it.
        const bool aFirst = a->start != b->start ? a->start < b->start : a->end <= b->end;
        return aFirst ? a : b;
    };
    auto take = [&](const Interval* interval) {
        if (interval->ofFirst) ++i;
        else ++j;
    };

    std::vector<TextChange> out;
    qsizetype firstShiftBefore = 0;
    while (const Interval* x = peek()) {
        take(x);
        const qsizetype start = x->start;
        qsizetype end = x->end;
        qsizetype firstShift = x->ofFirst ? x->delta : 0;
        qsizetype thenShift = x->ofFirst ? 0 : x->delta;
        while (const Interval* y = peek()) {
            // Only intervals starting inside the group join it; one that starts at its end and
            // merely touches it begins a new piece.
            if (y->start >= end) break;
            take(y);
            end = std::max(end, y->end);
            (y->ofFirst ? firstShift : thenShift) += y->delta;
        }
        // Example: first {2,1,3} makes [2,5) with +2, and then {3,2,0} replaces [3,5) with -2;
        // they overlap, giving {2, 3-2, 3-2} = {2,1,1}.
        const TextChange change{start - firstShiftBefore, end - start - firstShift, end - start + thenShift};
        firstShiftBefore += firstShift;
        if (change.oldLength == 0 && change.newLength == 0) continue;
        if (!out.empty() && out.back().oldLength == 0 && change.oldLength == 0 && out.back().location == change.location) {
            out.back().newLength += change.newLength;
            continue;
        }
        out.push_back(change);
    }
    return out;
}

void TextChanges::Builder::takeBulk()
{
    // At most one of changes_, bulk_ and made_ holds pieces, because batches are kept only by an
    // empty builder, so overwriting changes_ loses nothing.
    if (made_) {
        changes_.assign(made_->changes().begin(), made_->changes().end());
        made_.reset();
        return;
    }
    changes_.assign(bulk_.begin(), bulk_.end());
    bulk_ = {};
}

void TextChanges::Builder::add(TextRange range, qsizetype newLength)
{
    if (range.length == 0 && newLength == 0) return;
    if (!bulk_.empty() || made_) takeBulk();
    const TextChange change{range.location, range.length, newLength};
    const qsizetype before = delta_;
    delta_ += change.delta();
    if (changes_.empty()) {
        changes_.push_back(change);
        return;
    }
    // After every piece so far: its place in the text before is behind their shifts.
    TextChange& last = changes_.back();
    // The old end of last stands at last.oldEnd() + before in the current text, since every
    // earlier piece lies before it. Example: inserting 1 at 5 and then 1 at 6 gives moved {5,0,1},
    // which is joined into {5,0,2}.
    if (range.location >= last.oldEnd() + before) {
        const TextChange moved{range.location - before, range.length, newLength};
        if (moved.oldLength == 0 && last.oldLength == 0 && moved.location == last.location) last.newLength += newLength;
        else changes_.push_back(moved);
        return;
    }
    // Before every piece so far: nothing has moved there.
    TextChange& head = changes_.front();
    if (range.end() <= head.location) {
        // Typing in front of an insertion at the same place, such as inserting 1 at 5 twice, grows
        // head to {5,0,2}.
        if (change.oldLength == 0 && head.oldLength == 0 && change.location == head.location) head.newLength += newLength;
        else changes_.push_front(change);
        return;
    }
    // A piece that lands among earlier ones costs a full composition, linear in the number of
    // pieces so far.
    const std::vector<TextChange> merged = composed(std::vector<TextChange>(changes_.begin(), changes_.end()), {change});
    changes_.assign(merged.begin(), merged.end());
}

void TextChanges::Builder::add(std::vector<TextChange>&& pieces)
{
    // An empty builder keeps the batch as it came and only sums its delta.
    if (isEmpty()) {
        for (const TextChange& piece : pieces) delta_ += piece.delta();
        bulk_ = std::move(pieces);
        return;
    }
    qsizetype shift = 0;
    // The pieces are in the text before the batch, but add() wants the current text, so each one
    // moves by the deltas before it in the batch.
    for (const TextChange& piece : pieces) {
        add(TextRange(piece.location + shift, piece.oldLength), piece.newLength);
        shift += piece.delta();
    }
}

void TextChanges::Builder::add(std::shared_ptr<const TextChanges> pieces)
{
    if (!pieces || pieces->isEmpty()) return;
    // An empty builder shares the made pieces instead of copying them; otherwise they are copied
    // and replayed.
    if (isEmpty()) {
        delta_ = pieces->delta();
        made_ = std::move(pieces);
        return;
    }
    add(std::vector<TextChange>(pieces->changes()));
}

std::shared_ptr<const TextChanges> TextChanges::Builder::takeChanges()
{
    if (made_ && changes_.empty() && bulk_.empty()) {
        delta_ = 0;
        std::shared_ptr<const TextChanges> made = std::move(made_);
        made_.reset();
        // A shared set of one piece is dropped like any single piece; one piece or none returns
        // nullptr, and the builder is emptied either way.
        return made->size() > 1 ? made : nullptr;
    }
    if (size() <= 1) {
        take();
        return nullptr;
    }
    return std::make_shared<const TextChanges>(take());
}

std::vector<TextChange> TextChanges::Builder::take()
{
    if (made_) takeBulk();
    if (!bulk_.empty()) {
        delta_ = 0;
        return std::exchange(bulk_, {});
    }
    std::vector<TextChange> out(changes_.begin(), changes_.end());
    changes_.clear();
    delta_ = 0;
    return out;
}

}  // namespace korimado
