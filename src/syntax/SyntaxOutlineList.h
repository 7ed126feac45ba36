#pragma once

#include "syntax/SyntaxOutlineEntry.h"

#include <QtGlobal>

#include <cstddef>
#include <optional>
#include <vector>

namespace korimado {

// The outline of the last parse, moved with every edit until the next one replaces it. A large
// file's outline holds a hundred thousand entries: each edit moves only the entries between it and
// the one before, and those after it owe a common shift, settled when the whole list is read.
class SyntaxOutlineList {
public:
    void assign(std::vector<SyntaxOutlineEntry> entries);

    // Characters from editStart to oldEnd were replaced, changing the length by changeInLength.
    // Entries from oldEnd on move with the text after the edit; entries inside the replaced text
    // stand at its start, so that the list stays in text order.
    void textEdited(qsizetype editStart, qsizetype oldEnd, qsizetype changeInLength);

    // Every entry at its place in the text as it stands.
    const std::vector<SyntaxOutlineEntry>& entries() const;
    bool empty() const { return entries_.empty(); }
    // The first and last entries' locations, without settling the list.
    std::optional<qsizetype> firstLocation() const;
    std::optional<qsizetype> lastLocation() const;

private:
    qsizetype locationAt(std::size_t index) const;
    std::size_t firstAtOrAfter(qsizetype location) const;
    void move(std::size_t from, std::size_t to, qsizetype by) const;

    mutable std::vector<SyntaxOutlineEntry> entries_;
    // Entries from shiftFrom_ on are owed shift_.
    mutable std::size_t shiftFrom_ = 0;
    mutable qsizetype shift_ = 0;
};

}  // namespace korimado
