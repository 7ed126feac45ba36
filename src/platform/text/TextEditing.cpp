/*
 * Checks and applies replacements of several ranges as one undo step. check reads a range list
 * once and gives one of three answers: already ascending and apart (sorted), valid only once
 * sorted (unsorted), or unusable (refused). replace and replaceEach run check, then hand
 * replaceRanges a strategy: EachOwn for one string per range, OneForAll for one string shared by
 * all. replaceRanges consults the initiator, works out the selection after, and announces the step
 * to the edit history inside an undo grouping. It then applies every range in one storage
 * transaction, withdraws the announcement and tells the initiator.
 */
#include "platform/text/TextEditing.h"

#include "platform/foundation/ParallelParts.h"
#include "platform/foundation/UndoManager.h"
#include "platform/text/EditHistory.h"
#include "platform/text/TextStorage.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace korimado {

// head counts the common prefix and tail the common suffix. For current "abcd" and text "abXd",
// head is 2 and tail 1, which gives the range {2, 1}.
TextRange TextEditing::changedRange(QStringView current, QStringView text)
{
    const qsizetype shorter = std::min(text.size(), current.size());
    qsizetype head = 0;
    while (head < shorter && text[head] == current[head]) ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && text[text.size() - 1 - tail] == current[current.size() - 1 - tail]) ++tail;
    // A head ending just after a high surrogate is backed off by one, so the range starts at the
    // pair.
    if (head > 0 && current[head - 1].isHighSurrogate()) --head;
    // A kept tail that starts with a low surrogate gives that unit back to the range, so the pair
    // stays whole inside it.
    if (tail > 0 && current[current.size() - tail].isLowSurrogate()) --tail;
    return TextRange{head, current.size() - head - tail};
}

bool TextEditing::isValid(qsizetype length, const QVector<TextRange>& ranges, const QStringList& strings)
{
    return ranges.size() == strings.size() && isValid(length, ranges);
}

namespace {

// Orders by location, then by length, so an insertion (length 0) sorts before a replacement
// starting at the same place.
bool before(TextRange a, TextRange b)
{
    return a.location != b.location ? a.location < b.location : a.length < b.length;
}

bool inText(TextRange r, qsizetype length)
{
    // A not-found range is rejected before its bounds are read. Every other range must lie within
    // 0 to length, ends included.
    return !r.isNotFound() && r.location >= 0 && r.length >= 0 && r.end() <= length;
}

// sorted means the list can be used as given; unsorted means it is valid but needs an order to be
// applied in.
enum class Check { refused, sorted, unsorted };

// One read of the list for what the door asks of it, in parts at once for a million carets.
Check check(qsizetype length, const QVector<TextRange>& ranges)
{
    if (ranges.isEmpty()) return Check::refused;
    // Fast path, with no copy. Every range must lie in the text, and each range must start at or
    // after the end of the one before it without sorting before it. Two insertions at the same
    // place pass; a replacement followed by an insertion at its start does not.
    if (holdsThroughout(
            ranges.constData(), std::size_t(ranges.size()), [length](TextRange r) { return inText(r, length); },
            [](TextRange a, TextRange b) { return !before(b, a) && b.location >= a.end(); }))
        return Check::sorted;
    // A list already in order that failed the fast path has a range outside the text or an
    // overlap, and sorting cannot change either, so it is refused without a copy.
    if (std::is_sorted(ranges.cbegin(), ranges.cend(), before)) return Check::refused;
    // The copy is sorted; the caller's list keeps its order for the edit, which sorts indices
    // instead.
    QVector<TextRange> sorted = ranges;
    std::stable_sort(sorted.begin(), sorted.end(), before);
    // Ranges outside the text or overlapping one another would make the recorded undo lie.
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const TextRange r = sorted.at(i);
        if (!inText(r, length)) return Check::refused;
        // Ranges that only touch, the next starting where the previous ends, are allowed.
        if (i > 0 && r.location < sorted.at(i - 1).end()) return Check::refused;
    }
    return Check::unsorted;
}

}  // namespace

bool TextEditing::isValid(qsizetype length, const QVector<TextRange>& ranges)
{
    return check(length, ranges) != Check::refused;
}

namespace {

// The strings of a replacement: one per range, or one for every range.
struct EachOwn {
    // The caller's list, held by reference; it lives only for the one replace call.
    const QStringList& strings;

    qsizetype length(qsizetype k) const { return strings[k].size(); }
    bool approvedBy(EditInitiator& initiator, const QVector<TextRange>& ranges) const
    {
        return initiator.approvesEdit(ranges, strings);
    }
    // An empty order means the ranges are already ascending and are passed on as they are.
    // Otherwise ranges and strings are gathered in that order, so each string stays with its
    // range.
    void apply(TextStorage& text, const QVector<TextRange>& ranges, const std::vector<qsizetype>& order) const
    {
        if (order.empty()) {
            text.replaceCharacters(ranges, strings);
            return;
        }
        QVector<TextRange> sortedRanges;
        QStringList sortedStrings;
        sortedRanges.reserve(ranges.size());
        sortedStrings.reserve(strings.size());
        for (qsizetype k : order) {
            sortedRanges.append(ranges[k]);
            sortedStrings.append(strings[k]);
        }
        text.replaceCharacters(sortedRanges, sortedStrings);
    }
};

// The one string is handed to replaceEach a single time, so no copy per range is made.
struct OneForAll {
    const QString& string;

    qsizetype length(qsizetype) const { return string.size(); }
    bool approvedBy(EditInitiator& initiator, const QVector<TextRange>& ranges) const
    {
        return initiator.approvesReplacingEach(ranges, string);
    }
    void apply(TextStorage& text, const QVector<TextRange>& ranges, const std::vector<qsizetype>& order) const
    {
        if (order.empty()) {
            text.replaceEach(ranges, string);
            return;
        }
        QVector<TextRange> sortedRanges;
        sortedRanges.reserve(ranges.size());
        for (qsizetype k : order) sortedRanges.append(ranges[k]);
        text.replaceEach(sortedRanges, string);
    }
};

// Strings is EachOwn or OneForAll: each supplies length, approvedBy and apply.
template <typename Strings>
TextEditing::Outcome replaceRanges(TextStorage& text, const QVector<TextRange>& ranges, bool sorted,
                                   const Strings& strings, const QString& actionName,
                                   const std::optional<QVector<TextRange>>& selectionsAfter, EditInitiator* initiator)
{
    using Outcome = TextEditing::Outcome;
    // An initiator working on some other storage cannot edit this one.
    if (initiator && initiator->editedStorage() != &text) return Outcome::refused;
    // Editability is asked of the initiator when there is one; otherwise the storage decides
    // through acceptsEdits.
    if (initiator ? !initiator->isEditable() : !text.acceptsEdits()) return Outcome::notEditable;
    if (initiator && !strings.approvedBy(*initiator, ranges)) return Outcome::refused;

    // An insertion goes before a replacement that starts where it stands, as isValid orders them.
    // Ranges come sorted from a view (a million carets): no order is made for them.
    std::vector<qsizetype> order;
    // Sorting indices instead of ranges leaves the caller's list untouched. The sort is stable, so
    // equal ranges keep the caller's order.
    if (!sorted) {
        order.resize(static_cast<size_t>(ranges.size()));
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return before(ranges[a], ranges[b]); });
    }
    // Maps the k-th range in ascending order to its index in the caller's list.
    const auto nth = [&](qsizetype k) { return order.empty() ? k : order[size_t(k)]; };

    QVector<TextRange> after;
    if (selectionsAfter) {
        after = *selectionsAfter;
    } else if (initiator) {
        qsizetype shift = 0;
        // shift adds up the change in length of every range before the last one, so the caret
        // lands after the last replacement's new text. For ranges {2,1} and {10,3} with "xy" and
        // "z", shift is 1 and the caret goes to 10 + 1 + 1 = 12.
        for (qsizetype k = 0; k + 1 < ranges.size(); ++k) shift += strings.length(nth(k)) - ranges[nth(k)].length;
        const qsizetype last = nth(ranges.size() - 1);
        after = {TextRange(ranges[last].location + shift + strings.length(last), 0)};
    }

    EditHistory::Announcement announcement;
    announcement.undoManager = text.history().defaultUndoManager();
    announcement.actionName = actionName;
    if (initiator) initiator->prepareAnnouncement(announcement);
    // Without a given selection or an initiator, the announcement keeps its default selection
    // after.
    if (selectionsAfter || initiator) announcement.selectionAfter = after;
    // A step of its own, even when other registrations share the event; typing joins its run.
    UndoManager* undo = announcement.undoManager;
    const bool grouped = undo && !announcement.typing;
    // Read before the announcement is moved into the history, since it is needed afterwards for
    // withdraw.
    const void* owner = announcement.owner;
    if (grouped) undo->beginUndoGrouping();
    text.history().announce(std::move(announcement));
    // The initiator hears of the selection before the text changes, and again through editDidApply
    // after it.
    if (initiator) initiator->editWillApply(after);

    // All ranges at once, in ascending order.
    text.beginEditing();
    strings.apply(text, ranges, order);
    text.endEditing();
    text.history().withdraw(owner);  // nothing changed, so nobody took it
    if (grouped) undo->endUndoGrouping();
    if (initiator) initiator->editDidApply(after);
    return Outcome::replaced;
}

}  // namespace

TextEditing::Outcome TextEditing::replace(TextStorage& text, const QVector<TextRange>& ranges, const QStringList& strings,
                                          const QString& actionName,
                                          const std::optional<QVector<TextRange>>& selectionsAfter,
                                          EditInitiator* initiator)
{
    // Mismatched counts are refused before the ranges are read.
    const Check checked = ranges.size() == strings.size() ? check(text.length(), ranges) : Check::refused;
    if (checked == Check::refused) return Outcome::refused;
    return replaceRanges(text, ranges, checked == Check::sorted, EachOwn{strings}, actionName, selectionsAfter,
                         initiator);
}

TextEditing::Outcome TextEditing::replaceEach(TextStorage& text, const QVector<TextRange>& ranges, const QString& string,
                                              const QString& actionName,
                                              const std::optional<QVector<TextRange>>& selectionsAfter,
                                              EditInitiator* initiator)
{
    const Check checked = check(text.length(), ranges);
    if (checked == Check::refused) return Outcome::refused;
    return replaceRanges(text, ranges, checked == Check::sorted, OneForAll{string}, actionName, selectionsAfter,
                         initiator);
}

}  // namespace korimado
