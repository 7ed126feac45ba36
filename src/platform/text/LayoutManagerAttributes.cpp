/*
 * Keeps, for each owner, a sorted list of non-overlapping attribute runs over the text, and turns
 * each change to those lists into dropped segment layouts and a repaint request. Adding merges the
 * new attributes into the runs already there. Setting replaces an owner's whole list and repaints
 * only the span between the unchanged head and tail. Removing cuts runs at the range bounds and
 * erases the ones inside. The mutators clamp ranges to the storage length and, when something
 * changed, end in temporaryAttributesChanged. moveTemporaryAttributes shifts runs through an edit
 * and asks for no repaint.
 */
#include "platform/text/LayoutManager.h"

#include "platform/text/LayoutManagerParagraph.h"

#include <algorithm>
#include <limits>

namespace korimado {

// MARK: Temporary attributes

namespace {

// Cuts runs so that none crosses [start, end) and returns the index range of those inside.
template <typename Runs>
std::pair<size_t, size_t> isolate(Runs& runs, qsizetype start, qsizetype end)
{
    // splitAt finds the first run whose end lies after at, and cuts that run in two if it starts
    // before at; for example [0,10) split at 4 becomes [0,4) and [4,10). A point on a run boundary
    // or in a gap cuts nothing. Both searches rely on the runs being sorted and not overlapping.
    auto splitAt = [&](qsizetype at) {
        auto it = std::upper_bound(runs.begin(), runs.end(), at, [](qsizetype x, const auto& r) { return x < r.end; });
        if (it != runs.end() && it->start < at) {
            auto copy = *it;
            it->end = at;
            copy.start = at;
            runs.insert(it + 1, copy);
        }
    };
    splitAt(start);
    splitAt(end);
    // After both cuts no run straddles start or end, so first is the first run inside the range
    // and last is the first run starting at or after end; isolating [4,6) in [0,10) leaves
    // [0,4),[4,6),[6,10) and returns {1,2}.
    auto first = std::lower_bound(runs.begin(), runs.end(), start, [](const auto& r, qsizetype x) { return r.start < x; });
    auto last = std::lower_bound(first, runs.end(), end, [](const auto& r, qsizetype x) { return r.start < x; });
    return {static_cast<size_t>(first - runs.begin()), static_cast<size_t>(last - runs.begin())};
}

}  // namespace

std::vector<LayoutManager::Run>& LayoutManager::runsOf(Owner owner)
{
    // Linear search by owner; an unknown owner gets an empty list, which is why the read-only and
    // removing methods do their own find_if instead of calling this.
    auto entry = std::find_if(temporaryAttributes_.begin(), temporaryAttributes_.end(), [&](const auto& e) { return e.first == owner; });
    if (entry == temporaryAttributes_.end()) {
        temporaryAttributes_.emplace_back(owner, std::vector<Run>());
        entry = temporaryAttributes_.end() - 1;
    }
    return entry->second;
}

void LayoutManager::mergeRun(std::vector<Run>& runs, const TemporaryAttributes& attributes, TextRange r)
{
    // The fast path appends when the range starts at or after the last run's end. Neighbouring
    // runs with equal attributes are not joined.
    if (runs.empty() || runs.back().end <= r.location) {
        runs.push_back({r.location, r.end(), attributes});  // the usual case: ranges added in order
        return;
    }
    // The range overlaps or precedes stored runs: cut them so the range's runs can be rewritten as
    // one span.
    auto [first, last] = isolate(runs, r.location, r.end());
    // Merge into the runs already there, then fill the gaps between them.
    std::vector<Run> merged;
    qsizetype pos = r.location;
    // Gaps between the stored runs get a new run with the added attributes; stored runs keep their
    // own values except for the fields the added attributes set. Adding a blue background over
    // [0,6) to a red-foreground run [2,4) gives [0,2) blue, [2,4) red on blue, [4,6) blue.
    for (size_t i = first; i < last; ++i) {
        Run run = runs[i];
        if (run.start > pos) merged.push_back({pos, run.start, attributes});
        if (attributes.foreground) run.attributes.foreground = attributes.foreground;
        if (attributes.background) run.attributes.background = attributes.background;
        if (attributes.font) run.attributes.font = attributes.font;
        if (attributes.underline) run.attributes.underline = attributes.underline;
        merged.push_back(run);
        pos = run.end;
    }
    if (pos < r.end()) merged.push_back({pos, r.end(), attributes});
    // Swap the isolated span for the merged runs at the same index, which keeps the list sorted.
    runs.erase(runs.begin() + static_cast<qsizetype>(first), runs.begin() + static_cast<qsizetype>(last));
    runs.insert(runs.begin() + static_cast<qsizetype>(first), merged.begin(), merged.end());
}

// Only the segments that show the range lose their layout: a long paragraph keeps the rest of
// its layout and its heights, so colouring a few screens never lays out the whole line again.
void LayoutManager::temporaryAttributesChanged(TextRange range)
{
    // The paragraphs holding the range's first and end positions bound the work.
    const qsizetype p0 = paragraphIndex(range.location);
    const qsizetype p1 = paragraphIndex(range.end());
    // Only cached paragraphs hold layouts to drop; an uncached one picks up the runs when it is
    // laid out.
    for (auto it = cache_.lower_bound(p0); it != cache_.end() && it->first <= p1; ++it) {
        std::vector<Segment>& segments = it->second->segments;
        const qsizetype base = paragraphStart(it->first);
        // Segment offsets are relative to the paragraph start, so base is added back; a segment
        // ending exactly at range.location keeps its layout.
        auto segment = std::partition_point(segments.begin(), segments.end(),
                                            [&](const Segment& s) { return base + s.end() <= range.location; });
        for (; segment != segments.end() && base + segment->start < range.end(); ++segment) segment->layout.reset();
    }
    // The repaint covers the full container width from the top of p0 to the bottom of p1.
    Q_EMIT needsDisplay(QRectF(0, paragraphTop(p0), containerWidth(), paragraphTop(p1) - paragraphTop(p0) + rowsOfParagraph(p1) * rowHeight_));
}

void LayoutManager::addTemporaryAttributes(Owner owner, const TemporaryAttributes& attributes, TextRange range)
{
    // A range that clamps to empty stores nothing and requests no repaint.
    const TextRange r = range.clamped(storage_.length());
    if (r.isEmpty()) return;
    mergeRun(runsOf(owner), attributes, r);
    temporaryAttributesChanged(r);
}

void LayoutManager::addTemporaryAttributes(Owner owner, const std::vector<TemporaryAttributeRange>& ranges)
{
    // The owner's list is fetched only once a non-empty range shows up, so a batch of empty ranges
    // adds no entry. start and end gather the union of all ranges for a single repaint.
    std::vector<Run>* runs = nullptr;
    qsizetype start = std::numeric_limits<qsizetype>::max();
    qsizetype end = 0;
    for (const TemporaryAttributeRange& added : ranges) {
        const TextRange r = added.range.clamped(storage_.length());
        if (r.isEmpty()) continue;
        if (!runs) runs = &runsOf(owner);
        mergeRun(*runs, added.attributes, r);
        start = std::min(start, r.location);
        end = std::max(end, r.end());
    }
    // The repaint spans from the lowest start to the highest end, covering any untouched text
    // between the ranges.
    if (runs) temporaryAttributesChanged(TextRange::fromBounds(start, end));
}

void LayoutManager::setTemporaryAttributes(Owner owner, const std::vector<TemporaryAttributeRange>& ranges)
{
    // The new list is built apart from the stored one; mergeRun accepts the ranges in any order.
    std::vector<Run> fresh;
    for (const TemporaryAttributeRange& added : ranges) {
        const TextRange r = added.range.clamped(storage_.length());
        if (!r.isEmpty()) mergeRun(fresh, added.attributes, r);
    }
    // runsOf creates the owner's entry even when the new list is empty.
    std::vector<Run>& runs = runsOf(owner);
    const auto same = [](const Run& a, const Run& b) { return a.start == b.start && a.end == b.end && a.attributes == b.attributes; };
    // Colouring a screen again after a keystroke mostly gives the runs it had, moved with the edit:
    // what lies between the common head and tail is what changed.
    size_t head = 0;
    while (head < runs.size() && head < fresh.size() && same(runs[head], fresh[head])) ++head;
    // tail only counts runs not already in the common head, so the two never overlap and the size
    // differences cannot go below zero. Old A B C against new A X C gives head 1 and tail 1,
    // leaving B and X as the changed middle.
    size_t tail = 0;
    while (tail < runs.size() - head && tail < fresh.size() - head
           && same(runs[runs.size() - 1 - tail], fresh[fresh.size() - 1 - tail]))
        ++tail;
    qsizetype start = std::numeric_limits<qsizetype>::max();
    qsizetype end = 0;
    // Bounds are taken over the changed middle of both the old and the new list, so colour that
    // went away is repainted as well as colour that came. Identical lists leave start above end
    // and no repaint happens.
    for (const std::vector<Run>* list : {&runs, &fresh}) {
        for (size_t i = head; i + tail < list->size(); ++i) {
            start = std::min(start, (*list)[i].start);
            end = std::max(end, (*list)[i].end);
        }
    }
    runs = std::move(fresh);
    if (start < end) temporaryAttributesChanged(TextRange::fromBounds(start, end));
}

// Runs that reach beyond the range are cut at its bounds, so only their part inside it is erased.
void LayoutManager::removeTemporaryAttributes(Owner owner, TextRange range)
{
    auto entry = std::find_if(temporaryAttributes_.begin(), temporaryAttributes_.end(), [&](const auto& e) { return e.first == owner; });
    if (entry == temporaryAttributes_.end()) return;
    const TextRange r = range.clamped(storage_.length());
    if (r.isEmpty()) return;
    auto [first, last] = isolate(entry->second, r.location, r.end());
    // No run lay inside the range, so nothing is repainted.
    if (first == last) return;
    entry->second.erase(entry->second.begin() + static_cast<qsizetype>(first), entry->second.begin() + static_cast<qsizetype>(last));
    temporaryAttributesChanged(r);
}

void LayoutManager::removeTemporaryAttributes(Owner owner)
{
    auto entry = std::find_if(temporaryAttributes_.begin(), temporaryAttributes_.end(), [&](const auto& e) { return e.first == owner; });
    if (entry == temporaryAttributes_.end()) return;
    // The runs are moved out before the entry is erased; being sorted, the first start and last
    // end bound them all.
    const std::vector<Run> runs = std::move(entry->second);
    temporaryAttributes_.erase(entry);
    if (!runs.empty()) temporaryAttributesChanged(TextRange::fromBounds(runs.front().start, runs.back().end));
}

// Read-only: an unknown owner means fn is never called. The range is not clamped here.
void LayoutManager::enumerateTemporaryAttributes(Owner owner, TextRange range,
                                                 const std::function<void(TextRange, const TemporaryAttributes&)>& fn) const
{
    auto entry = std::find_if(temporaryAttributes_.begin(), temporaryAttributes_.end(), [&](const auto& e) { return e.first == owner; });
    if (entry == temporaryAttributes_.end()) return;
    const auto& runs = entry->second;
    // Starts at the first run ending after range.location; fn receives only the part of each run
    // inside the range.
    auto it = std::upper_bound(runs.begin(), runs.end(), range.location, [](qsizetype at, const Run& r) { return at < r.end; });
    for (; it != runs.end() && it->start < range.end(); ++it) {
        const TextRange part = TextRange::fromBounds(it->start, it->end).intersected(range);
        if (!part.isEmpty()) fn(part, it->attributes);
    }
}

// Runs after an edited piece move with it; runs inside replaced text shrink or vanish; text typed
// inside a run takes the run's attributes.
void LayoutManager::moveTemporaryAttributes(const TextStorageEdit& edit)
{
    const qsizetype loc = edit.editedRange.location;
    for (auto& [owner, runs] : temporaryAttributes_) {
        // Runs ending at or before the edit's location lie wholly in text the edit does not move,
        // so they are skipped.
        auto it = std::upper_bound(runs.begin(), runs.end(), loc, [](qsizetype at, const Run& r) { return at < r.end; });
        // Text inserted inside a run takes its colour; text inserted at either end does not.
        for (; it != runs.end(); ++it) {
            // The start maps with After bias and the end with Before bias, so text inserted at
            // either end stays outside the run while text inserted inside grows it. For example,
            // inserting 3 units at 7 turns run [5,10) into [5,13), and inserting them at 5 turns
            // it into [8,13).
            it->start = edit.mapPosition(it->start, InsertionBias::After);
            it->end = edit.mapPosition(it->end, InsertionBias::Before);
            // A run swallowed by replaced text can map its start past its end; it is collapsed
            // here and removed below.
            if (it->start > it->end) it->start = it->end;
        }
        // remove_if scans the whole list and drops every run left empty.
        runs.erase(std::remove_if(runs.begin(), runs.end(), [](const Run& r) { return r.end <= r.start; }), runs.end());
    }
}

}  // namespace korimado
