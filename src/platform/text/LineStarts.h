#pragma once

#include "platform/foundation/MemoryAdvice.h"
#include "platform/text/TextChanges.h"
#include "platform/text/TextRange.h"

#include <QStringView>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace korimado {

class TextStorage;

// Where the lines of a text start, in UTF-16 units: the one line table of a TextStorage, which
// keeps it in step with every character edit before anyone hears of the edit.
//
// Breaks: LF, CR, CR LF (one break), NEL, LS and PS. There is always a line at 0, and a text that
// ends in a break has an empty last line starting at its length.
//
// An edit moves every later start by the change in length. That move is kept pending from a
// "step" line on and settled lazily, only as far as the next edit elsewhere needs: typing at one
// place touches a few entries, not the million after them. Lines made or removed go in and out
// at a gap in the table, which follows the edits: the many pieces of one replacement, made in
// order, move it once across the table.
class LineStarts {
public:
    LineStarts();
    explicit LineStarts(QStringView text);

    qsizetype count() const { return static_cast<qsizetype>(starts_.size()) - gapSize_; }
    // Clamped: start(count()) and beyond is the text's length.
    qsizetype start(qsizetype line) const;
    // The 0-based line holding the unit at offset; offsets past the end give the last line.
    qsizetype lineAt(qsizetype offset) const;
    // The line's units including its break.
    TextRange range(qsizetype line) const;
    qsizetype length() const { return length_; }
    // Calls fn(line, start) for each line of [from, to) in order, reading the table straight
    // through rather than looking each line up.
    template <typename Fn>
    void forEachStart(qsizetype from, qsizetype to, Fn&& fn) const
    {
        from = std::max<qsizetype>(from, 0);
        to = std::min(to, count());
        const qsizetype* s = starts_.data();
        for (qsizetype line = from; line < to;) {
            // A stretch on one side of the gap and of the step line: one offset for all of it.
            qsizetype end = to;
            if (line < gapStart_) end = std::min(end, gapStart_);
            if (line < stepLine_) end = std::min(end, stepLine_);
            const qsizetype* at = s + (line < gapStart_ ? 0 : gapSize_);
            const qsizetype by = line >= stepLine_ ? stepBy_ : 0;
            for (; line < end; ++line) fn(line, line == 0 ? 0 : at[line] + by);
        }
    }
    // Every start, in order (a copy: for tests and tools, not for a keystroke).
    std::vector<qsizetype> starts() const;
    // Units scanned by the last rebuild or update.
    qsizetype lastRescannedUnits() const { return lastRescannedUnits_; }
    // Starts the last update moved by the pending step or its own change in length.
    qsizetype lastSettledStarts() const { return lastSettledStarts_; }
    // Updates and rebuilds so far: a seam for tests, which count them per edit.
    std::uint64_t updates() const { return updates_; }
    std::uint64_t rebuilds() const { return rebuilds_; }

    // Appends the starts made by the breaks inside units, which begin at offset base. A CR that
    // ends units counts alone, whatever follows outside them.
    static void scan(QStringView units, qsizetype base, std::vector<qsizetype>& out);

private:
    friend class TextStorage;
    void rebuild(QStringView text);
    void rebuild(const TextStorage& storage);
    // After one replacement in storage: editedRange is in the new text, delta the change in length.
    void update(const TextStorage& storage, TextRange editedRange, qsizetype delta);
    // The units of the new text from `from` on: at least to - from of them, more where they come
    // at no cost (the rest of a chunk), which the next ranges then read without asking again.
    // Called with ascending ranges.
    using Units = std::function<QStringView(qsizetype from, qsizetype to)>;
    // Makes a fresh reader of the new text: a large table is updated in parts at once, each part
    // reading through a reader of its own.
    using UnitReaders = std::function<Units()>;
    // After several replacements at once, in the old text. plain, when given, marks the changes
    // known to touch no line start (no break before them, in their old text or in their new):
    // those are not read.
    void update(const TextStorage& storage, const TextChanges& changes, const std::vector<char>* plain,
                const UnitReaders& readers);
    // Edits all over the text: the table is written anew in one pass, cut into parts by old line.
    struct Pass;
    // How many starts part p of the pass writes, the changes marked plain taken at their word.
    qsizetype countPart(const Pass& pass, size_t p, bool& sound) const;
    // Part p of the pass: writes its new starts through out and adds the units it read; false
    // where a change is not one of the text the table holds.
    template <typename Out>
    bool passPart(const Pass& pass, size_t p, Out& out, qsizetype& rescanned) const;
    // The table's part of one edit of [location, oldEnd) into [location, editEnd), once every
    // edit before it is in: window holds the new units from windowStart to just after the edit.
    // Returns the line after the edit's own, where the search for the next edit after it begins.
    qsizetype replaceStarts(qsizetype location, qsizetype oldEnd, qsizetype editEnd, QStringView window,
                            qsizetype windowStart, qsizetype fromLine);
    // The first line from `from` on whose start is not before value.
    qsizetype firstNotBefore(qsizetype value, qsizetype from) const;
    // Appends the starts after the breaks among window units [from, to), where a unit at index i
    // stands at windowStart + i; those before `least` are left out.
    static void collect(QStringView window, qsizetype windowStart, qsizetype from, qsizetype to, qsizetype least,
                        std::vector<qsizetype>& out);
    void settleStep(qsizetype from, qsizetype to, qsizetype by);
    // The entry of a line, wherever the gap is.
    qsizetype& entry(qsizetype line) { return starts_[static_cast<size_t>(line < gapStart_ ? line : line + gapSize_)]; }
    qsizetype entry(qsizetype line) const { return starts_[static_cast<size_t>(line < gapStart_ ? line : line + gapSize_)]; }
    void moveGap(qsizetype line);
    void ensureGap(qsizetype size);

    // Entries are written before they are read: grown, the table's fresh pages are first touched
    // by the parts that fill them, not cleared on this thread.
    using Table = std::vector<qsizetype, UnclearedAllocator<qsizetype>>;

    // Physically: the entries before the gap, gapSize_ unused ones, then the rest.
    Table starts_;
    qsizetype gapStart_ = 0;
    qsizetype gapSize_ = 0;
    // Entries from stepLine_ on still lack stepBy_.
    qsizetype stepLine_ = 1;
    qsizetype stepBy_ = 0;
    qsizetype length_ = 0;
    qsizetype lastRescannedUnits_ = 0;
    qsizetype lastSettledStarts_ = 0;
    std::vector<qsizetype> run_;  // scratch of update, kept to avoid an allocation per keystroke
    // The table before the last edit all over the text: the next one is written into it, not into
    // fresh memory, whose pages cost more than the copying.
    Table spare_;
    std::uint64_t updates_ = 0;
    std::uint64_t rebuilds_ = 0;
};

}  // namespace korimado
