#include "platform/text/TextEditing.h"

#include "platform/foundation/UndoManager.h"
#include "platform/text/EditHistory.h"
#include "platform/text/TextStorage.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace korimado {

TextRange TextEditing::changedRange(QStringView current, QStringView text)
{
    const qsizetype shorter = std::min(text.size(), current.size());
    qsizetype head = 0;
    while (head < shorter && text[head] == current[head]) ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && text[text.size() - 1 - tail] == current[current.size() - 1 - tail]) ++tail;
    if (head > 0 && current[head - 1].isHighSurrogate()) --head;
    if (tail > 0 && current[current.size() - tail].isLowSurrogate()) --tail;
    return TextRange{head, current.size() - head - tail};
}

bool TextEditing::isValid(qsizetype length, const QVector<TextRange>& ranges, const QStringList& strings)
{
    return ranges.size() == strings.size() && isValid(length, ranges);
}

bool TextEditing::isValid(qsizetype length, const QVector<TextRange>& ranges)
{
    if (ranges.isEmpty()) return false;
    const auto before = [](TextRange a, TextRange b) {
        return a.location != b.location ? a.location < b.location : a.length < b.length;
    };
    QVector<TextRange> sorted = ranges;  // shared, not copied, unless out of order
    if (!std::is_sorted(ranges.cbegin(), ranges.cend(), before)) std::stable_sort(sorted.begin(), sorted.end(), before);
    // Ranges outside the text or overlapping one another would make the recorded undo lie.
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const TextRange r = sorted.at(i);
        if (r.isNotFound() || r.location < 0 || r.length < 0 || r.end() > length) return false;
        if (i > 0 && r.location < sorted.at(i - 1).end()) return false;
    }
    return true;
}

namespace {

// The strings of a replacement: one per range, or one for every range.
struct EachOwn {
    const QStringList& strings;

    qsizetype length(qsizetype k) const { return strings[k].size(); }
    bool approvedBy(EditInitiator& initiator, const QVector<TextRange>& ranges) const
    {
        return initiator.approvesEdit(ranges, strings);
    }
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

template <typename Strings>
TextEditing::Outcome replaceRanges(TextStorage& text, const QVector<TextRange>& ranges, const Strings& strings,
                                   const QString& actionName, const std::optional<QVector<TextRange>>& selectionsAfter,
                                   EditInitiator* initiator)
{
    using Outcome = TextEditing::Outcome;
    if (initiator && initiator->editedStorage() != &text) return Outcome::refused;
    if (initiator ? !initiator->isEditable() : !text.acceptsEdits()) return Outcome::notEditable;
    if (initiator && !strings.approvedBy(*initiator, ranges)) return Outcome::refused;

    // An insertion goes before a replacement that starts where it stands, as isValid orders them.
    const auto before = [](TextRange a, TextRange b) {
        return a.location != b.location ? a.location < b.location : a.length < b.length;
    };
    // Ranges come sorted from a view (a million carets): no order is made for them.
    std::vector<qsizetype> order;
    if (!std::is_sorted(ranges.cbegin(), ranges.cend(), before)) {
        order.resize(static_cast<size_t>(ranges.size()));
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return before(ranges[a], ranges[b]); });
    }
    const auto nth = [&](qsizetype k) { return order.empty() ? k : order[size_t(k)]; };

    QVector<TextRange> after;
    if (selectionsAfter) {
        after = *selectionsAfter;
    } else if (initiator) {
        qsizetype shift = 0;
        for (qsizetype k = 0; k + 1 < ranges.size(); ++k) shift += strings.length(nth(k)) - ranges[nth(k)].length;
        const qsizetype last = nth(ranges.size() - 1);
        after = {TextRange(ranges[last].location + shift + strings.length(last), 0)};
    }

    EditHistory::Announcement announcement;
    announcement.undoManager = text.history().defaultUndoManager();
    announcement.actionName = actionName;
    if (initiator) initiator->prepareAnnouncement(announcement);
    if (selectionsAfter || initiator) announcement.selectionAfter = after;
    // A step of its own, even when other registrations share the event; typing joins its run.
    UndoManager* undo = announcement.undoManager;
    const bool grouped = undo && !announcement.typing;
    const void* owner = announcement.owner;
    if (grouped) undo->beginUndoGrouping();
    text.history().announce(std::move(announcement));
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
    if (!isValid(text.length(), ranges, strings)) return Outcome::refused;
    return replaceRanges(text, ranges, EachOwn{strings}, actionName, selectionsAfter, initiator);
}

TextEditing::Outcome TextEditing::replaceEach(TextStorage& text, const QVector<TextRange>& ranges, const QString& string,
                                              const QString& actionName,
                                              const std::optional<QVector<TextRange>>& selectionsAfter,
                                              EditInitiator* initiator)
{
    if (!isValid(text.length(), ranges)) return Outcome::refused;
    return replaceRanges(text, ranges, OneForAll{string}, actionName, selectionsAfter, initiator);
}

}  // namespace korimado
