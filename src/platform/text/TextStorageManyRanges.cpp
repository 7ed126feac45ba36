#include "platform/text/TextStorage.h"

#include "platform/foundation/MemoryAdvice.h"
#include "platform/foundation/ParallelParts.h"
#include "platform/text/TextBoundaries.h"
#include "platform/text/TextChunks.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace korimado {

// A replacement of many ranges at once (a key at every caret, a replace-all, their undo): one pass
// over the chunks, built in parts at once when the ranges are all over a large text.

using namespace chunking;

namespace {

// The ranges of a replacement of many, ascending, with each one's new text; the texts are asked
// for once each, in order.
struct RangesAndStrings {
    const QVector<TextRange>& ranges;
    const QStringList& strings;

    qsizetype size() const { return ranges.size(); }
    TextRange range(qsizetype k) const { return ranges[k]; }
    qsizetype stringLength(qsizetype k) const { return strings[k].size(); }
    QStringView string(qsizetype k) { return strings[k]; }
    QString owned(qsizetype k) const { return strings[k]; }
    bool isBreakless(qsizetype k) const { return breakless(strings[k]); }
    // All new texts end to end, when known without joining them.
    QString joined() const { return {}; }
    // Makes string() go on from a later range, unitsBefore units of new text after the first.
    void seek(qsizetype) {}
};

struct RangesAndOneString {
    const QVector<TextRange>& ranges;
    const QString& each;
    const bool eachIsBreakless = breakless(each);  // asked once, not at every range

    qsizetype size() const { return ranges.size(); }
    TextRange range(qsizetype k) const { return ranges[k]; }
    qsizetype stringLength(qsizetype) const { return each.size(); }
    QStringView string(qsizetype) const { return each; }
    QString owned(qsizetype) const { return each; }
    bool isBreakless(qsizetype) const { return eachIsBreakless; }
    QString joined() const { return {}; }
    void seek(qsizetype) {}
};

// Pieces put back: each piece's new text replaced by its old one.
struct PiecesReverted {
    const EditPieces& pieces;
    qsizetype at = 0;  // in the old texts, of the next piece asked for

    qsizetype size() const { return pieces.size(); }
    TextRange range(qsizetype k) const
    {
        const TextChange slot = pieces.slot(k);
        return {slot.location, slot.newLength};
    }
    qsizetype stringLength(qsizetype k) const { return pieces.slot(k).oldLength; }
    QStringView string(qsizetype k)
    {
        const QStringView old = QStringView(pieces.oldTexts).sliced(at, stringLength(k));
        at += old.size();
        return old;
    }
    QString owned(qsizetype k) const { return pieces.oldTexts.mid(0, stringLength(k)); }
    // Of the text string(k) gave last.
    bool isBreakless(qsizetype k) const { return breakless(QStringView(pieces.oldTexts).sliced(at - stringLength(k), stringLength(k))); }
    QString joined() const { return pieces.oldTexts; }
    void seek(qsizetype unitsBefore) { at = unitsBefore; }
};

}  // namespace

bool TextStorage::replaceCharacters(const QVector<TextRange>& ranges, const QStringList& strings)
{
    if (ranges.size() != strings.size()) return false;
    RangesAndStrings source{ranges, strings};
    return replaceMany(source);
}

bool TextStorage::replaceEach(const QVector<TextRange>& ranges, const QString& string)
{
    RangesAndOneString source{ranges, string};
    return replaceMany(source);
}

bool TextStorage::revert(const EditPieces& pieces)
{
    if (!pieces.isAscending()) return false;
    qsizetype units = 0;
    for (qsizetype k = 0; k < pieces.size(); ++k) units += pieces.slot(k).oldLength;
    if (units != pieces.oldTexts.size()) return false;
    PiecesReverted source{pieces};
    return replaceMany(source);
}

struct TextStorage::RebuiltPart {
    // Chunks [firstChunk, endChunk) of the text as it stands, holding ranges [firstRange, endRange).
    size_t firstChunk = 0;
    size_t endChunk = 0;
    qsizetype firstRange = 0;
    qsizetype endRange = 0;
    qsizetype unitsBefore = 0;  // of the new texts of the ranges before firstRange
    std::vector<QString> chunks;
    std::vector<TextChange> changes;
    // Per change: no break before it, in its old text or in its new one (see replaceMany).
    std::vector<char> plain;
    // Leading changes whose unit before lies in the part before: marked plain as though that
    // unit were no break, until the parts are joined and it is known.
    qsizetype changesAfterUnknown = 0;
    RunWriter oldTexts;
    RunWriter newTexts;
    qsizetype shift = 0;
    std::vector<qsizetype> viewsReplaced;  // per backing
};

namespace {

// Below this many ranges one thread builds the text again faster than several start.
constexpr qsizetype rangesPerPart = 16384;

}  // namespace

template <typename Source>
std::vector<TextStorage::RebuiltPart> TextStorage::cutIntoParts(const Source& source,
                                                                const std::vector<qsizetype>& starts) const
{
    const qsizetype n = source.size();
    const size_t count = chunks_.size();
    const size_t wanted = std::min(parallelPartCount(size_t(n), size_t(rangesPerPart), 8), std::max<size_t>(count / 4, 1));
    std::vector<RebuiltPart> parts;
    parts.reserve(wanted);
    size_t chunk = 0;
    qsizetype range = 0;
    // The first range from `from` on that begins at or after position.
    const auto firstFrom = [&](qsizetype from, qsizetype position) {
        qsizetype lo = from;
        qsizetype hi = n;
        while (lo < hi) {
            const qsizetype mid = lo + (hi - lo) / 2;
            if (source.range(mid).location < position) lo = mid + 1;
            else hi = mid;
        }
        return lo;
    };
    const auto addPart = [&](size_t endChunk, qsizetype endRange) {
        RebuiltPart part;
        part.firstChunk = chunk;
        part.endChunk = endChunk;
        part.firstRange = range;
        part.endRange = endRange;
        parts.push_back(std::move(part));
        chunk = endChunk;
        range = endRange;
    };
    for (size_t p = 1; p < wanted; ++p) {
        size_t cut = std::max(chunk + 1, count * p / wanted);
        qsizetype next = 0;
        for (;;) {
            if (cut >= count) break;
            next = firstFrom(range, starts[cut]);
            // A range reaching past the cut moves it to the chunk after the range's end.
            if (next == 0 || source.range(next - 1).end() <= starts[cut]) break;
            cut = size_t(std::lower_bound(starts.begin() + qsizetype(cut), starts.begin() + qsizetype(count),
                                          source.range(next - 1).end())
                         - starts.begin());
        }
        if (cut >= count) break;
        addPart(cut, next);
    }
    addPart(count, n);
    if constexpr (requires { source.pieces; }) {
        // The old texts are read in order: each part starts where the ones before it end.
        qsizetype units = 0;
        size_t p = 0;
        for (qsizetype k = 0; k < n && p < parts.size(); ++k) {
            while (p < parts.size() && parts[p].firstRange == k) parts[p++].unitsBefore = units;
            units += source.stringLength(k);
        }
        for (; p < parts.size(); ++p) parts[p].unitsBefore = units;
    }
    return parts;
}

template <typename Source>
void TextStorage::rebuildPart(Source& source, const std::vector<qsizetype>& starts, RebuiltPart& part)
{
    const size_t end = part.endChunk;
    const qsizetype n = part.endRange;
    part.viewsReplaced.assign(backings_.size(), 0);
    part.chunks.reserve(end - part.firstChunk + 16);
    part.changes.reserve(size_t(n - part.firstRange));
    part.plain.reserve(size_t(n - part.firstRange));
    bool beforeKnown = part.firstChunk == 0;  // at the text's start there is no unit before
    qsizetype k = part.firstRange;
    size_t c = part.firstChunk;
    qsizetype cs = starts[c];
    while (c < end) {
        const qsizetype ce = cs + chunks_[c].size();
        if (k == n || (source.range(k).location >= ce && c + 1 < end)) {
            part.chunks.push_back(std::move(chunks_[c]));
            cs = ce;
            ++c;
            continue;
        }
        // Chunks c…d become one run, read front to back through a cursor.
        size_t d = c;
        qsizetype runEnd = ce;
        size_t at = c;
        qsizetype atStart = cs;
        const auto appendOld = [&](qsizetype from, qsizetype to, RunWriter& out) {
            while (from < to) {
                while (from >= atStart + chunks_[at].size()) atStart += chunks_[at++].size();
                const qsizetype upTo = std::min(to, atStart + chunks_[at].size());
                out.append(QStringView(chunks_[at]).sliced(from - atStart, upTo - from));
                from = upTo;
            }
        };
        RunWriter run;
        run.reserve(ce - cs + 256);
        qsizetype pos = cs;
        while (k < n && (source.range(k).location < runEnd || d + 1 == end)) {
            const TextRange r = source.range(k);
            const QStringView string = source.string(k);
            while (r.end() > runEnd) runEnd += chunks_[++d].size();
            appendOld(pos, r.location, run);
            // Read, not written: a chunk kept as a view of the text as read must not be copied here.
            QChar before;
            if (run.size > 0) before = run.data[run.size - 1];
            else if (!part.chunks.empty() && !part.chunks.back().isEmpty()) before = std::as_const(part.chunks.back()).back();
            else beforeKnown = beforeKnown || !part.chunks.empty();
            bool clean = !TextBoundaries::isLineBreak(before.unicode()) && source.isBreakless(k);
            if (r.length > 0 || !string.isEmpty()) {
                if (r.length > 0) {
                    const qsizetype from = part.oldTexts.size;
                    appendOld(r.location, r.end(), part.oldTexts);
                    clean = clean && breakless(part.oldTexts.from(from));
                }
                // Pieces put back need not be gathered: their new texts are the old texts kept.
                if constexpr (!requires { source.pieces; }) part.newTexts.append(string);
                // Two insertions at one place are one change.
                if (!part.changes.empty() && r.length == 0 && part.changes.back().oldLength == 0
                    && part.changes.back().location == r.location) {
                    part.changes.back().newLength += string.size();
                    part.plain.back() = part.plain.back() && clean;
                } else {
                    part.changes.push_back({r.location, r.length, string.size()});
                    part.plain.push_back(clean);
                }
                if (!beforeKnown) part.changesAfterUnknown = qsizetype(part.changes.size());
            }
            run.append(string);
            part.shift += string.size() - r.length;
            pos = r.end();
            ++k;
            beforeKnown = beforeKnown || run.size > 0;
        }
        appendOld(pos, runEnd, run);
        for (size_t j = c; j <= d; ++j) {
            const qsizetype b = backingOf(chunks_[j]);
            if (b >= 0) ++part.viewsReplaced[size_t(b)];
            chunks_[j] = QString();
        }
        QString built = run.take();
        if (built.size() <= MaxChunkSize) {
            if (!built.isEmpty()) part.chunks.push_back(std::move(built));
        } else {
            for (QString& piece : splitIntoChunks(Parts{QStringView(built)})) part.chunks.push_back(std::move(piece));
        }
        beforeKnown = beforeKnown || !part.chunks.empty();
        cs = runEnd;
        c = d + 1;
    }
}

void TextStorage::joinParts(std::vector<RebuiltPart>& parts, std::vector<QString>& chunks,
                            std::vector<TextChange>& changes, std::vector<char>& plain, QString& oldTexts,
                            QString* newTexts, qsizetype& shift)
{
    for (size_t b = backings_.size(); b-- > 0;) {
        for (const RebuiltPart& part : parts) backings_[b].chunks -= part.viewsReplaced[b];
        if (backings_[b].chunks == 0) backings_.erase(backings_.begin() + qsizetype(b));
    }
    if (parts.size() == 1) {
        RebuiltPart& only = parts.front();
        chunks = std::move(only.chunks);
        changes = std::move(only.changes);
        plain = std::move(only.plain);
        oldTexts = only.oldTexts.take();
        if (newTexts) *newTexts = only.newTexts.take();
        shift = only.shift;
        return;
    }
    size_t chunkCount = 0;
    size_t changeCount = 0;
    qsizetype oldUnits = 0;
    qsizetype newUnits = 0;
    for (const RebuiltPart& part : parts) {
        chunkCount += part.chunks.size();
        changeCount += part.changes.size();
        oldUnits += part.oldTexts.size;
        newUnits += part.newTexts.size;
    }
    chunks.reserve(chunkCount);
    changes.reserve(changeCount);
    adviseLargeBuffer(changes.data(), changes.capacity() * sizeof(TextChange));
    plain.reserve(changeCount);
    oldTexts.reserve(oldUnits);
    if (newTexts) newTexts->reserve(newUnits);
    for (RebuiltPart& part : parts) {
        // The unit before the part's first changes is the last one the parts before it made.
        if (part.changesAfterUnknown > 0) {
            const QChar before = chunks.empty() || chunks.back().isEmpty() ? QChar() : std::as_const(chunks.back()).back();
            if (TextBoundaries::isLineBreak(before.unicode()))
                std::fill_n(part.plain.begin(), part.changesAfterUnknown, char(0));
        }
        std::move(part.chunks.begin(), part.chunks.end(), std::back_inserter(chunks));
        changes.insert(changes.end(), part.changes.begin(), part.changes.end());
        plain.insert(plain.end(), part.plain.begin(), part.plain.end());
        oldTexts.append(part.oldTexts.from(0));
        if (newTexts) newTexts->append(part.newTexts.from(0));
        shift += part.shift;
        part = RebuiltPart();
    }
}

template <typename Source>
bool TextStorage::replaceMany(Source& source)
{
    const qsizetype n = source.size();
    qsizetype changing = 0;
    for (qsizetype k = 0; k < n; ++k) {
        const TextRange r = source.range(k);
        if (r.location < 0 || r.length < 0 || r.end() > length_ || (k > 0 && r.location < source.range(k - 1).end()))
            return false;
        if (r.length > 0 || source.stringLength(k) > 0) ++changing;
    }
    if (changing == 0) return true;
    if (n == 1) {
        replaceCharacters(source.range(0), source.owned(0));
        return true;
    }

    // Every chunk a range reaches is built again once, with all its pieces; the rest are kept.
    // The history's pieces and the edit's changes are gathered on the way. With ranges all over a
    // large text that is most of its chunks, written into fresh memory: parts of the text, cut
    // where no range crosses, are built at once on several threads.
    const std::vector<Backing> keep = backings_;  // the views read here stay valid to the end
    const size_t count = chunks_.size();
    std::vector<qsizetype> starts(count + 1, 0);
    for (size_t c = 0; c < count; ++c) starts[c + 1] = starts[c] + chunks_[c].size();
    std::vector<RebuiltPart> parts = cutIntoParts(source, starts);
    const auto build = [&](size_t p) {
        Source own = source;
        own.seek(parts[p].unitsBefore);
        rebuildPart(own, starts, parts[p]);
    };
    runInParts(parts.size(), build);

    // The parts, in order, as one.
    QString joined = source.joined();
    std::vector<QString> fresh;
    std::vector<TextChange> changes;
    std::vector<char> plain;
    QString oldTexts;
    QString newTexts;
    qsizetype shift = 0;
    joinParts(parts, fresh, changes, plain, oldTexts, joined.isNull() ? &newTexts : nullptr, shift);
    chunks_ = std::move(fresh);
    if (chunks_.empty()) chunks_.emplace_back();
    length_ += shift;
    mergeSmallChunks();
    rebuildTree();

    // One list of the changes for the history and the edit's notice.
    EditPieces pieces;
    const auto made = std::make_shared<const TextChanges>(std::move(changes));
    pieces.atOnce = made;
    pieces.oldTexts = std::move(oldTexts);
    pieces.newTexts = joined.isNull() ? std::move(newTexts) : std::move(joined);
    history_->record(std::move(pieces));
    // A reader per part of the line table's update, each with its own cursor and scratch.
    lines_.update(*this, *made, &plain, [this] {
        return [this, cursor = size_t(0), cursorStart = qsizetype(0),
                scratch = QString()](qsizetype from, qsizetype to) mutable -> QStringView {
            while (cursor + 1 < chunks_.size() && from >= cursorStart + chunks_[cursor].size())
                cursorStart += chunks_[cursor++].size();
            if (to <= cursorStart + chunks_[cursor].size())
                return QStringView(chunks_[cursor]).sliced(from - cursorStart);
            scratch.clear();
            forEachChunk({from, to - from}, [&](QStringView piece, qsizetype) {
                scratch.append(piece);
                return true;
            });
            return scratch;
        };
    });
    const TextChange& first = made->changes().front();
    const TextChange& last = made->changes().back();
    const TextRange span = TextRange::fromBounds(first.location, last.oldEnd());
    noteEdit(TextStorageEdit::Characters, span, span.length + shift, made);
    return true;
}

// Chunks left small by deletions are joined to the one after (or before) them.
void TextStorage::mergeSmallChunks()
{
    if (chunks_.size() < 2) return;
    std::vector<QString> merged;
    merged.reserve(chunks_.size());
    for (QString& chunk : chunks_) {
        if (merged.empty() || (merged.back().size() >= MinChunkSize && chunk.size() >= MinChunkSize)) {
            merged.push_back(std::move(chunk));
            continue;
        }
        QString& before = merged.back();
        QString joined = before + chunk;
        forgetChunk(before);
        forgetChunk(chunk);
        if (joined.size() <= MaxChunkSize) {
            before = std::move(joined);
        } else {
            const qsizetype cut = safeCut(joined, joined.size() / 2);
            before = joined.left(cut);
            merged.push_back(joined.mid(cut));
        }
    }
    chunks_ = std::move(merged);
}

}  // namespace korimado
