#include "syntax/SyntaxOutlineList.h"

#include <algorithm>

namespace korimado {

void SyntaxOutlineList::assign(std::vector<SyntaxOutlineEntry> entries)
{
    entries_ = std::move(entries);
    shiftFrom_ = 0;
    shift_ = 0;
}

qsizetype SyntaxOutlineList::locationAt(std::size_t index) const
{
    return entries_[index].range.location + (index >= shiftFrom_ ? shift_ : 0);
}

std::size_t SyntaxOutlineList::firstAtOrAfter(qsizetype location) const
{
    std::size_t low = 0;
    std::size_t high = entries_.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (locationAt(middle) < location) low = middle + 1;
        else high = middle;
    }
    return low;
}

void SyntaxOutlineList::move(std::size_t from, std::size_t to, qsizetype by) const
{
    if (by == 0) return;
    for (std::size_t i = from; i < to; ++i) entries_[i].range.location += by;
}

void SyntaxOutlineList::textEdited(qsizetype editStart, qsizetype oldEnd, qsizetype changeInLength)
{
    if (entries_.empty()) return;
    // Those inside the replaced text first, while the shift owed still reads their places.
    const std::size_t inside = firstAtOrAfter(editStart);
    const std::size_t after = firstAtOrAfter(oldEnd);
    for (std::size_t i = inside; i < after; ++i) entries_[i].range.location = editStart - (i >= shiftFrom_ ? shift_ : 0);
    // From here on, entries from `after` owe the old shift plus this change, and only those
    // between the two starting points are settled now.
    if (after >= shiftFrom_) {
        move(shiftFrom_, after, shift_);
    } else {
        move(after, shiftFrom_, -shift_);
    }
    shiftFrom_ = after;
    shift_ += changeInLength;
}

const std::vector<SyntaxOutlineEntry>& SyntaxOutlineList::entries() const
{
    move(shiftFrom_, entries_.size(), shift_);
    shiftFrom_ = entries_.size();
    shift_ = 0;
    return entries_;
}

std::optional<qsizetype> SyntaxOutlineList::firstLocation() const
{
    if (entries_.empty()) return std::nullopt;
    return locationAt(0);
}

std::optional<qsizetype> SyntaxOutlineList::lastLocation() const
{
    if (entries_.empty()) return std::nullopt;
    return locationAt(entries_.size() - 1);
}

}  // namespace korimado
