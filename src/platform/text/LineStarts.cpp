#include "platform/text/LineStarts.h"

#include "platform/foundation/ParallelParts.h"
#include "platform/text/TextBoundaries.h"
#include "platform/text/TextStorage.h"

#include <algorithm>
#include <span>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace korimado {

LineStarts::LineStarts()
{
    rebuild(QStringView());
}

LineStarts::LineStarts(QStringView text)
{
    rebuild(text);
}

qsizetype LineStarts::start(qsizetype line) const
{
    if (line <= 0) return 0;
    if (line >= count()) return length_;
    const qsizetype raw = entry(line);
    return line >= stepLine_ ? raw + stepBy_ : raw;
}

qsizetype LineStarts::lineAt(qsizetype offset) const
{
    // The last line whose start is not after offset.
    qsizetype lo = 0;
    qsizetype hi = count() - 1;
    while (lo < hi) {
        const qsizetype mid = lo + (hi - lo + 1) / 2;
        if (start(mid) <= offset) lo = mid;
        else hi = mid - 1;
    }
    return lo;
}

TextRange LineStarts::range(qsizetype line) const
{
    if (line < 0 || line >= count()) return {TextRange::NotFound, 0};
    return TextRange::fromBounds(start(line), start(line + 1));
}

std::vector<qsizetype> LineStarts::starts() const
{
    std::vector<qsizetype> all(static_cast<size_t>(count()));
    for (qsizetype i = 0; i < count(); ++i) all[static_cast<size_t>(i)] = start(i);
    return all;
}

namespace {

template <typename Out>
void scanInto(QStringView units, qsizetype base, Out& out)
{
    const char16_t* p = units.utf16();
    const qsizetype n = units.size();
    qsizetype i = 0;
    while (true) {
        i = TextBoundaries::firstPossibleBreak(p, i, n);
        if (i >= n) return;
        const char16_t u = p[i];
        if (TextBoundaries::isLineBreak(u)) {
            if (u == 0x0D && i + 1 < n && p[i + 1] == 0x0A) ++i;
            out.push_back(base + i + 1);
        }
        ++i;
    }
}

}  // namespace

void LineStarts::scan(QStringView units, qsizetype base, std::vector<qsizetype>& out)
{
    scanInto(units, base, out);
}

void LineStarts::rebuild(QStringView text)
{
    ++rebuilds_;
    length_ = text.size();
    starts_.clear();
    gapStart_ = 0;
    gapSize_ = 0;
    const size_t parts = parallelPartCount(static_cast<size_t>(length_), size_t(8) << 20, 8);
    if (parts == 1) {
        // Roughly one line per 40 units in ordinary text; avoids most regrowth on large files.
        starts_.reserve(static_cast<size_t>(length_ / 40 + 1));
        starts_.push_back(0);
        scanInto(text, 0, starts_);
    } else {
        // A large text is scanned in parts at once. A part that ends in the CR of a CR LF counts a
        // break there; the next part counts the LF's: only the second is kept.
        std::vector<qsizetype> bounds(parts + 1);
        for (size_t k = 0; k <= parts; ++k) bounds[k] = length_ * qsizetype(k) / qsizetype(parts);
        std::vector<std::vector<qsizetype>> found(parts);
        runInParts(parts, [&](size_t k) {
            found[k].reserve(static_cast<size_t>((bounds[k + 1] - bounds[k]) / 40 + 1));
            scan(text.sliced(bounds[k], bounds[k + 1] - bounds[k]), bounds[k], found[k]);
        });
        size_t total = 1;
        for (const auto& each : found) total += each.size();
        starts_.reserve(total);
        starts_.push_back(0);
        for (size_t k = 0; k < parts; ++k) {
            std::vector<qsizetype>& each = found[k];
            const qsizetype cut = bounds[k + 1];
            if (!each.empty() && each.back() == cut && cut < length_ && text[cut - 1] == u'\r' && text[cut] == u'\n')
                each.pop_back();
            starts_.insert(starts_.end(), each.begin(), each.end());
        }
    }
    stepLine_ = count();
    stepBy_ = 0;
    lastRescannedUnits_ = length_;
}

void LineStarts::rebuild(const TextStorage& storage)
{
    ++rebuilds_;
    length_ = storage.length();
    starts_.clear();
    gapStart_ = 0;
    gapSize_ = 0;
    starts_.reserve(static_cast<size_t>(length_ / 40 + 1));
    starts_.push_back(0);
    bool pendingCR = false;  // the previous chunk ended in a CR
    storage.forEachChunk({0, length_}, [this, &pendingCR](QStringView chunk, qsizetype base) {
        if (pendingCR && !chunk.isEmpty() && chunk.front() == QChar(0x0A)) {
            // A CR LF split between two chunks is one break: the line starts after the LF.
            ++starts_.back();
            chunk = chunk.mid(1);
            ++base;
        }
        scanInto(chunk, base, starts_);
        pendingCR = !chunk.isEmpty() && chunk.back() == QChar(0x0D);
        return true;
    });
    stepLine_ = count();
    stepBy_ = 0;
    lastRescannedUnits_ = length_;
}

void LineStarts::settleStep(qsizetype from, qsizetype to, qsizetype by)
{
    if (by == 0 || from >= to) return;
    lastSettledStarts_ += to - from;
    qsizetype* s = starts_.data();
    for (qsizetype i = from; i < std::min(to, gapStart_); ++i) s[i] += by;
    for (qsizetype i = std::max(from, gapStart_); i < to; ++i) s[i + gapSize_] += by;
}

void LineStarts::moveGap(qsizetype line)
{
    qsizetype* s = starts_.data();
    if (line < gapStart_) {
        std::copy_backward(s + line, s + gapStart_, s + gapStart_ + gapSize_);
    } else if (line > gapStart_) {
        std::copy(s + gapStart_ + gapSize_, s + line + gapSize_, s + gapStart_);
    }
    gapStart_ = line;
}

void LineStarts::ensureGap(qsizetype size)
{
    if (gapSize_ >= size) return;
    // Room for this edit and many more like it, so that growing stays rare.
    const qsizetype lines = count();
    const qsizetype gap = std::max<qsizetype>({size, 1024, lines / 16});
    Table grown(static_cast<size_t>(lines + gap));
    std::copy(starts_.begin(), starts_.begin() + gapStart_, grown.begin());
    std::copy(starts_.begin() + gapStart_ + gapSize_, starts_.end(), grown.begin() + gapStart_ + gap);
    starts_ = std::move(grown);
    gapSize_ = gap;
}

void LineStarts::collect(QStringView window, qsizetype windowStart, qsizetype from, qsizetype to, qsizetype least,
                         std::vector<qsizetype>& out)
{
    // A start follows each break but the CR of a CR LF, which the next unit decides.
    const char16_t* p = window.utf16();
    // A few units (a key at each of many carets) are looked at one by one.
    const bool few = to - from < 32;
    for (qsizetype i = few ? from : TextBoundaries::firstPossibleBreak(p, from, to); i < to;
         i = few ? i + 1 : TextBoundaries::firstPossibleBreak(p, i + 1, to)) {
        const char16_t c = p[i];
        if (!TextBoundaries::isLineBreak(c)) continue;
        if (c == 0x0D && i + 1 < window.size() && p[i + 1] == 0x0A) continue;  // the LF ends it
        if (windowStart + i + 1 >= least) out.push_back(windowStart + i + 1);
    }
}

qsizetype LineStarts::firstNotBefore(qsizetype value, qsizetype from) const
{
    // Edits made in order search just past the one before: gallop from there, then halve.
    qsizetype lo = std::max<qsizetype>(from, 0);
    qsizetype hi = count();
    for (qsizetype step = 1; lo + step < hi; step *= 2) {
        if (start(lo + step) >= value) {
            hi = lo + step;
            break;
        }
        lo += step;
    }
    while (lo < hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        if (start(mid) < value) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

void LineStarts::update(const TextStorage& storage, TextRange editedRange, qsizetype delta)
{
    ++updates_;
    const qsizetype newLength = storage.length();
    const qsizetype loc = editedRange.location;
    const qsizetype editEnd = editedRange.end();
    const qsizetype oldEnd = editEnd - delta;
    if (loc < 0 || editedRange.length < 0 || editEnd > newLength || oldEnd < loc || oldEnd > length_
        || length_ + delta != newLength) {
        rebuild(storage);  // cannot describe an edit of the text the table holds
        return;
    }
    lastSettledStarts_ = 0;
    const qsizetype w0 = std::max<qsizetype>(loc - 1, 0);
    const qsizetype w1 = std::min(editEnd + 1, newLength);
    const QString window = storage.substring({w0, w1 - w0});
    replaceStarts(loc, oldEnd, editEnd, window, w0, 1);
    length_ = newLength;
}

namespace {

// Tables of at least this many lines are written anew in parts at once, when edits are all over
// them: one pass costs some 10-20 ns a line, starting the parts some tenths of a millisecond.
constexpr size_t PartedLines = size_t(1) << 17;

// A run of pieces that touch one another, as one edit: a start between them is decided by both.
// Pieces apart (the matches of a search) are read as they are, not copied.
struct Edit {
    qsizetype location = 0;
    qsizetype oldEnd = 0;
    qsizetype newLength = 0;
    bool clean = false;  // known to touch no line start
    size_t next = 0;     // the piece after the run

    qsizetype delta() const { return newLength - (oldEnd - location); }
};

Edit editAt(const std::vector<TextChange>& changes, const char* plain, size_t k)
{
    const TextChange& c = changes[k];
    Edit e{c.location, c.oldEnd(), c.newLength, plain && plain[k], k + 1};
    for (; e.next < changes.size() && changes[e.next].location == e.oldEnd; ++e.next) {
        const TextChange& more = changes[e.next];
        e.oldEnd = more.oldEnd();
        e.newLength += more.newLength;
        e.clean = e.clean && plain && plain[e.next];
    }
    return e;
}

// Within a text of length units, and not before the end of the piece before.
bool isSound(const std::vector<TextChange>& changes, size_t k, qsizetype length)
{
    const TextChange& c = changes[k];
    return c.location >= 0 && c.oldLength >= 0 && c.newLength >= 0 && c.oldEnd() <= length
           && (k == 0 || c.location >= changes[k - 1].oldEnd());
}

// Where a part of the pass puts its starts.
struct Writer {
    qsizetype* at;
    qsizetype* end;  // past the room counted for the part: more is a fault, not written
    void push(qsizetype start)
    {
        if (at < end) *at = start;
        ++at;
    }
    void append(const std::vector<qsizetype>& starts)
    {
        for (const qsizetype start : starts) push(start);
    }
};
template <typename Table>
struct Appender {
    Table& to;
    void push(qsizetype start) { to.push_back(start); }
    void append(const std::vector<qsizetype>& starts) { to.insert(to.end(), starts.begin(), starts.end()); }
};

}  // namespace

// Part p takes old lines [fromLine[p], fromLine[p + 1]) and the pieces [firstChange[p],
// firstChange[p + 1]): those handled, in one pass, after line fromLine[p] - 1 and up to the part's
// last line (the last part: to the end). An edit is handled before the first start past its old end.
struct LineStarts::Pass {
    const TextChanges& made;
    const std::vector<TextChange>& changes;
    const char* plain;
    qsizetype oldLength;
    qsizetype newLength;
    const UnitReaders& readers;
    std::vector<qsizetype> fromLine;
    std::vector<size_t> firstChange;

    // Where piece k stands in the new text less where it stood.
    qsizetype shiftAt(size_t k) const { return k < changes.size() ? made.newLocation(qsizetype(k)) - changes[k].location : made.delta(); }

    // The new starts an edit now at [location, editEnd) makes, read through a reader of the part's own.
    struct Reader {
        const Pass& pass;
        Units units;  // made when first needed
        QStringView read;  // units from readStart on, as units() last gave them
        qsizetype readStart = 0;
        qsizetype rescanned = 0;
        std::vector<qsizetype> found;

        bool scan(qsizetype location, qsizetype editEnd)
        {
            found.clear();
            const qsizetype w0 = std::max<qsizetype>(location - 1, 0);
            const qsizetype w1 = std::min(editEnd + 1, pass.newLength);
            if (location < 0 || editEnd < location || editEnd > pass.newLength) return false;
            if (w0 < readStart || w1 > readStart + read.size()) {
                if (!units) units = pass.readers();
                read = units(w0, w1);
                readStart = w0;
            }
            const QStringView window = read.sliced(w0 - readStart, w1 - w0);
            collect(window, w0, 0, editEnd - w0, std::max<qsizetype>(location, 1), found);
            rescanned += window.size();
            return true;
        }
    };
};

qsizetype LineStarts::countPart(const Pass& pass, size_t p, bool& sound) const
{
    // Only the edits not marked plain are looked at: the starts their scans find, less the old
    // starts of this part they reach (an edit the next part handles may reach its first lines).
    const std::vector<TextChange>& changes = pass.changes;
    const char* const plain = pass.plain;
    const size_t n = changes.size();
    const qsizetype from = pass.fromLine[p];
    const qsizetype to = pass.fromLine[p + 1];
    const size_t first = pass.firstChange[p];
    const size_t end = pass.firstChange[p + 1];
    Pass::Reader reader{pass, {}, {}, 0, 0, {}};
    qsizetype total = to - from;
    qsizetype line = from;
    const auto reach = [&](const Edit& e) {
        const qsizetype reachFrom = firstNotBefore(std::max<qsizetype>(e.location, 1), line);
        line = firstNotBefore(e.oldEnd + 1, reachFrom);
        total -= std::max<qsizetype>(std::min(line, to) - std::max(reachFrom, from), 0);
    };
    for (size_t k = first; k < end;) {
        k = size_t(std::find(plain + k, plain + end, char(0)) - plain);
        if (k >= end) break;
        // From the first piece not marked plain: those before it in its run reach and make no start.
        const Edit e = editAt(changes, plain, k);
        for (size_t j = k; j < e.next; ++j) sound = sound && isSound(changes, j, pass.oldLength);
        if (!sound) return 0;
        reach(e);
        const qsizetype location = e.location + pass.shiftAt(k);
        sound = reader.scan(location, location + e.newLength);
        total += static_cast<qsizetype>(reader.found.size());
        k = e.next;
    }
    // The next part's first edit is handled there, but may reach back into this part's lines.
    if (end < n) {
        const Edit e = editAt(changes, plain, end);
        for (size_t j = end; j < e.next; ++j) sound = sound && isSound(changes, j, pass.oldLength);
        if (sound && !e.clean) reach(e);
    }
    return total;
}

template <typename Out>
bool LineStarts::passPart(const Pass& pass, size_t p, Out& out, qsizetype& rescanned) const
{
    const std::vector<TextChange>& changes = pass.changes;
    const char* const plain = pass.plain;
    const size_t n = changes.size();
    const size_t end = pass.firstChange[p + 1];
    size_t k = pass.firstChange[p];
    qsizetype shift = pass.shiftAt(k);
    bool sound = true;
    // The edit at k, pieces that touch it joined to it; next is the piece after them. Kept in
    // plain locals: this loop runs for every start of the table.
    qsizetype location = 0;
    qsizetype oldEnd = 0;
    qsizetype newLength = 0;
    bool clean = false;
    size_t next = k;
    const auto load = [&] {
        const TextChange& c = changes[k];
        location = c.location;
        oldEnd = c.location + c.oldLength;
        newLength = c.newLength;
        clean = plain && plain[k];
        sound = sound && isSound(changes, k, pass.oldLength);
        for (next = k + 1; next < n && changes[next].location == oldEnd; ++next) {
            oldEnd = changes[next].oldEnd();
            newLength += changes[next].newLength;
            clean = clean && plain && plain[next];
            sound = sound && isSound(changes, next, pass.oldLength);
        }
    };
    if (k < n) load();
    Pass::Reader reader{pass, {}, {}, 0, 0, {}};
    const auto handle = [&] {
        if (!clean) {
            sound = sound && reader.scan(location + shift, location + shift + newLength);
            out.append(reader.found);
        }
        shift += newLength - (oldEnd - location);
        k = next;
        if (k < n) load();
    };
    forEachStart(pass.fromLine[p], pass.fromLine[p + 1], [&](qsizetype, qsizetype s) {
        while (k < end && oldEnd < s) handle();
        // The starts an edit reaches are those its scan finds again; that edit may be the next part's.
        if (k < n && s >= location) return;
        out.push(s + shift);
    });
    while (k < end) handle();
    rescanned += reader.rescanned;
    return sound;
}

void LineStarts::update(const TextStorage& storage, const TextChanges& made, const std::vector<char>* plain,
                        const UnitReaders& readers)
{
    ++updates_;
    const std::vector<TextChange>& changes = made.changes();
    const qsizetype newLength = storage.length();
    const size_t n = changes.size();
    const qsizetype lines = count();
    if ((plain && plain->size() != n) || length_ + made.delta() != newLength) {
        rebuild(storage);  // cannot describe an edit of the text the table holds
        return;
    }
    lastSettledStarts_ = 0;
    lastRescannedUnits_ = 0;
    if (n * 32 < size_t(lines)) {
        // Few edits among many lines: each settles only what lies between it and the one before.
        for (size_t k = 0; k < n; ++k) {
            if (!isSound(changes, k, length_)) {
                rebuild(storage);
                return;
            }
        }
        const Units units = readers();
        qsizetype shift = 0;
        qsizetype from = 1;
        qsizetype settled = 0;
        qsizetype rescanned = 0;
        for (size_t k = 0; k < n;) {
            const Edit e = editAt(changes, plain ? plain->data() : nullptr, k);
            const qsizetype loc = e.location + shift;
            const qsizetype editEnd = loc + e.newLength;
            const qsizetype lengthNow = length_ + e.delta();
            const qsizetype w0 = std::max<qsizetype>(loc - 1, 0);
            // Later edits lie past the unit after this one: the units here are as they end up.
            const qsizetype w1 = std::min(editEnd + 1, lengthNow);
            const QStringView window = units(w0, w1).first(w1 - w0);
            from = replaceStarts(loc, loc + (e.oldEnd - e.location), editEnd, window, w0, from);
            length_ = lengthNow;
            shift += e.delta();
            settled += lastSettledStarts_;
            rescanned += lastRescannedUnits_;
            k = e.next;
        }
        lastSettledStarts_ = settled;
        lastRescannedUnits_ = rescanned;
        return;
    }

    // Edits all over the text: one pass through the table into a new one, written over the table
    // before the last such pass rather than into fresh memory. A large table is cut by old line
    // into parts done at once, each finding its first piece by a binary search.
    // Parts count their starts by the changes marked plain: without the marks the pass stays one.
    const size_t parts = plain ? parallelPartCount(size_t(lines), PartedLines, 8) : 1;
    Pass pass{made, changes, plain ? plain->data() : nullptr, length_, newLength, readers, {}, {}};
    pass.fromLine.resize(parts + 1);
    pass.firstChange.resize(parts + 1);
    pass.fromLine[0] = 1;
    pass.fromLine[parts] = lines;
    pass.firstChange[parts] = n;
    for (size_t p = 1; p < parts; ++p) {
        const qsizetype line = 1 + (lines - 1) * qsizetype(p) / qsizetype(parts);
        const qsizetype before = start(line - 1);
        size_t k = static_cast<size_t>(
            std::partition_point(changes.begin(), changes.end(), [&](const TextChange& c) { return c.oldEnd() < before; })
            - changes.begin());
        while (k > 0 && k < n && changes[k].location == changes[k - 1].oldEnd()) --k;  // from the run's first piece
        pass.fromLine[p] = line;
        pass.firstChange[p] = std::max(k, pass.firstChange[p - 1]);
    }
    Table next = std::move(spare_);
    qsizetype rescanned = 0;
    bool sound = true;
    if (parts == 1) {
        next.clear();
        next.reserve(size_t(lines) + n / 8 + 16);
        next.push_back(0);
        Appender<Table> out{next};
        sound = passPart(pass, 0, out, rescanned);
    } else {
        // Each part counts its starts first, then writes them in place; a part that writes other
        // than it counted (a change marked plain that is not) leaves the table to a rebuild.
        std::vector<qsizetype> counts(parts);
        std::vector<char> sounds(parts, 1);
        runInParts(parts, [&](size_t p) {
            bool ok = true;
            counts[p] = countPart(pass, p, ok);
            sounds[p] = ok;
        });
        std::vector<qsizetype> at(parts + 1);
        at[0] = 1;
        for (size_t p = 0; p < parts; ++p) {
            sound = sound && sounds[p] && counts[p] >= 0;
            at[p + 1] = at[p] + std::max<qsizetype>(counts[p], 0);
        }
        const size_t total = size_t(at[parts]);
        if (sound) {
            if (next.capacity() < total) {
                next = Table();
                next.reserve(total + total / 16);
            }
            next.resize(total);
            next[0] = 0;
            std::vector<qsizetype> read(parts);
            runInParts(parts, [&](size_t p) {
                Writer out{next.data() + at[p], next.data() + at[p + 1]};
                sounds[p] = passPart(pass, p, out, read[p]) && out.at == out.end;
            });
            for (size_t p = 0; p < parts; ++p) {
                sound = sound && sounds[p];
                rescanned += read[p];
            }
        }
    }
    if (!sound) {
        spare_ = std::move(next);
        rebuild(storage);
        return;
    }
    spare_ = std::move(starts_);
    starts_ = std::move(next);
    gapStart_ = 0;
    gapSize_ = 0;
    stepLine_ = count();
    stepBy_ = 0;
    length_ = newLength;
    lastSettledStarts_ = lines;
    lastRescannedUnits_ = rescanned;
}

// Only starts the edit can have touched are looked at again: those from its location to its old
// end. A start before it keeps the units on both sides of it; one after it only moves.
qsizetype LineStarts::replaceStarts(qsizetype loc, qsizetype oldEnd, qsizetype editEnd, QStringView window,
                                    qsizetype w0, qsizetype fromLine)
{
    const qsizetype delta = (editEnd - loc) - (oldEnd - loc);
    // A start at s exists where unit s - 1 is a break that is not the CR of a CR LF: look at the
    // units from just before the edit to just after it.
    run_.clear();
    lastSettledStarts_ = 0;
    const qsizetype scanEnd = editEnd - w0;
    // A large edit (a whole text sorted or replaced) is looked at in parts at once.
    const size_t parts = parallelPartCount(static_cast<size_t>(scanEnd), size_t(8) << 20, 8);
    if (parts < 2) {
        collect(window, w0, 0, scanEnd, loc, run_);
    } else {
        std::vector<std::vector<qsizetype>> found(parts);
        runInParts(parts, [&](size_t k) {
            collect(window, w0, scanEnd * qsizetype(k) / qsizetype(parts), scanEnd * qsizetype(k + 1) / qsizetype(parts),
                    loc, found[k]);
        });
        size_t total = 0;
        for (const auto& each : found) total += each.size();
        run_.reserve(total);
        for (const auto& each : found) run_.insert(run_.end(), each.begin(), each.end());
    }
    lastRescannedUnits_ = window.size();

    // The old starts in [loc, oldEnd] go (the first line's start always stays).
    const qsizetype first = firstNotBefore(std::max<qsizetype>(loc, 1), std::max<qsizetype>(fromLine, 1));
    const qsizetype tail = firstNotBefore(oldEnd + 1, first);
    // Everything from tail on moves by delta: fold that into the pending step.
    if (stepBy_ == 0) {
        // Nothing pending: the step begins here.
        stepLine_ = tail;
        stepBy_ = delta;
    } else if (stepLine_ <= tail) {
        settleStep(stepLine_, tail, stepBy_);
        stepLine_ = tail;
        stepBy_ += delta;
    } else if (stepLine_ - tail <= count() - stepLine_) {
        // The step comes back to the edit, and the starts it passes keep only what they had: the
        // next edit nearby, before or after, is cheap again.
        settleStep(tail, stepLine_, -stepBy_);
        stepLine_ = tail;
        stepBy_ += delta;
    } else {
        // Fewer starts lie past the pending step than between the edit and it (all of them, on
        // the first keystroke near the top of a text just read): settle those instead.
        settleStep(stepLine_, count(), stepBy_);
        stepLine_ = tail;
        stepBy_ = delta;
    }

    const qsizetype removed = tail - first;
    const qsizetype inserted = static_cast<qsizetype>(run_.size());
    if (inserted == removed) {
        for (qsizetype i = 0; i < inserted; ++i) entry(first + i) = run_[static_cast<size_t>(i)];
    } else {
        // The entries of the edited lines go into the gap, the new ones come out of it.
        moveGap(first);
        gapSize_ += removed;
        ensureGap(inserted);
        std::copy(run_.begin(), run_.end(), starts_.begin() + gapStart_);
        gapStart_ += inserted;
        gapSize_ -= inserted;
    }
    stepLine_ += inserted - removed;
    if (stepLine_ >= count()) {
        stepLine_ = count();
        stepBy_ = 0;
    }
    return first + inserted;
}

}  // namespace korimado
