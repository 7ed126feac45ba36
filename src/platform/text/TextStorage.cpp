/*
 * Holds a document's text as a list of chunks. Some chunks are raw views into large adopted
 * strings (backings), and a Fenwick tree over chunk lengths turns a position into a chunk and an
 * offset. replaceCharacters records the old text in the history, changes one chunk in place when
 * it can and otherwise splices chunks, then updates the line index and reports through noteEdit.
 * Reports gather while beginEditing and endEditing are nested; processEditing hands them to the
 * delegate and observers once the depth is back to zero, then runs deferred jobs. A snapshot
 * copies the chunk list and holds the backings, so its views stay valid.
 */
#include "platform/text/TextStorage.h"

#include "platform/foundation/MemoryAdvice.h"
#include "platform/foundation/ParallelParts.h"
#include "platform/text/TextBoundaries.h"
#include "platform/text/TextChunks.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace korimado {

using namespace chunking;

namespace {

// starts[c] is the text position of chunk c. The walk begins at firstChunk and stops at the end of
// r or as soon as fn returns false.
void appendPiecesOf(const std::vector<QString>& chunks, const std::vector<qsizetype>& starts, qsizetype firstChunk,
                    TextRange r, const std::function<bool(QStringView, qsizetype)>& fn)
{
    qsizetype pos = r.location;
    for (size_t c = static_cast<size_t>(firstChunk); c < chunks.size() && pos < r.end(); ++c) {
        const qsizetype chunkStart = starts[c];
        // Only the first chunk can give a nonzero from; after it, pos is each chunk's start.
        const qsizetype from = pos - chunkStart;
        const qsizetype to = std::min<qsizetype>(chunks[c].size(), r.end() - chunkStart);
        // Skips empty chunks.
        if (to <= from) continue;
        if (!fn(QStringView(chunks[c]).mid(from, to - from), pos)) return;
        pos = chunkStart + to;
    }
}

// The pieces of a range as one string of length units. A long one is copied in parts at once:
// filling fresh memory is paid in page faults as much as in copying, and both spread over cores.
QString copiedPieces(qsizetype length, const std::function<void(const std::function<bool(QStringView, qsizetype)>&)>& each)
{
    QString out = reservedString(length);
    const size_t parts = parallelPartCount(static_cast<size_t>(length), size_t(4) << 20, 8);
    // Below two parts the pieces are appended one after another into the reserved string.
    if (parts < 2) {
        each([&](QStringView piece, qsizetype) {
            out.append(piece);
            return true;
        });
        return out;
    }
    std::vector<QStringView> pieces;
    each([&](QStringView piece, qsizetype) {
        pieces.push_back(piece);
        return true;
    });
    // Each part takes the pieces that begin in its share of the result.
    std::vector<qsizetype> offsets(pieces.size() + 1, 0);
    // offsets[k] is where piece k lands in the result. Pieces of 3, 5 and 2 units give 0, 3, 8 and
    // 10.
    for (size_t k = 0; k < pieces.size(); ++k) offsets[k + 1] = offsets[k] + pieces[k].size();
    // The length is set before the parts write straight into data.
    out.resize(offsets.back());
    QChar* const data = out.data();
    runInParts(parts, [&](size_t part) {
        // Part p covers total * p / parts up to total * (p + 1) / parts, so the shares meet
        // without gaps.
        const qsizetype from = offsets.back() * qsizetype(part) / qsizetype(parts);
        const qsizetype to = offsets.back() * qsizetype(part + 1) / qsizetype(parts);
        // The last offset not past from gives the piece that holds from.
        size_t k = size_t(std::upper_bound(offsets.begin(), offsets.end(), from) - offsets.begin()) - 1;
        for (; k < pieces.size() && offsets[k] < to; ++k) {
            // Each piece is copied whole by the one part where it begins, even where it runs past
            // to, so every piece is copied exactly once.
            if (offsets[k] < from) continue;  // begun in the part before
            std::memcpy(data + offsets[k], pieces[k].data(), size_t(pieces[k].size()) * sizeof(QChar));
        }
    });
    return out;
}

}  // namespace

// MARK: TextSnapshot

QChar TextSnapshot::characterAt(qsizetype index) const
{
    // An index outside the text gives a null QChar.
    if (index < 0 || index >= length_) return QChar();
    // The last start not after index is the chunk holding it. Empty chunks share a start with the
    // chunk after them, so they are passed over.
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), index);
    const size_t c = static_cast<size_t>(it - starts_.begin()) - 1;
    return chunks_[c].at(index - starts_[c]);
}

void TextSnapshot::forEachChunk(TextRange range, const std::function<bool(QStringView, qsizetype)>& fn) const
{
    const TextRange r = range.clamped(length_);
    if (r.isEmpty()) return;
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), r.location);
    appendPiecesOf(chunks_, starts_, (it - starts_.begin()) - 1, r, fn);
}

QString TextSnapshot::substring(TextRange range) const
{
    const TextRange r = range.clamped(length_);
    // The whole of a large text is asked for by every reader that scans it (statistics, tokens).
    if (r.location == 0 && r.length == length_) {
        // The whole text is handed back as one string, without copying pieces.
        if (const QString* whole = wholeText()) return *whole;
    }
    // The range goes in unclamped; forEachChunk clamps it again to the same r.
    return copiedPieces(r.length, [&](const auto& fn) { forEachChunk(range, fn); });
}

QString TextSnapshot::string() const
{
    if (const QString* whole = wholeText()) return *whole;
    return copiedPieces(length_, [&](const auto& fn) { forEachChunk(TextRange(0, length_), fn); });
}

const QString* TextSnapshot::wholeText() const
{
    // A view into the storage's text must not outlive the snapshot.
    if (chunks_.size() == 1 && backings_.empty()) return &chunks_.front();
    // Views are never reordered nor repeated: when every chunk views the one text and they add
    // up to it, they are all of it.
    if (backings_.size() == 1 && backings_.front()->size() == length_ && length_ > 0) {
        const QChar* begin = backings_.front()->constData();
        const bool allViews = std::all_of(chunks_.begin(), chunks_.end(), [&](const QString& chunk) {
            return chunk.constData() >= begin && chunk.constData() < begin + length_;
        });
        if (allViews) return backings_.front().get();
    }
    return nullptr;
}

// MARK: TextStorage

TextStorage::TextStorage()
{
    // The storage always has at least one chunk, even when empty; locate and chunkAt rely on
    // chunks_.back() existing.
    chunks_.emplace_back();
    rebuildTree();
}

TextStorage::~TextStorage() = default;

TextStorage::TextStorage(const QString& text) : TextStorage()
{
    adopt(text);
    length_ = text.size();
    rebuildTree();
    lines_.rebuild(text);
}

namespace {

// Below this a copy costs less than what the views would keep alive.
constexpr qsizetype viewsFrom = 256 * TextStorage::TargetChunkSize;

}  // namespace

void TextStorage::adopt(const QString& text)
{
    backings_.clear();
    chunks_.clear();
    // When views are refused, the text is split into owned chunks.
    if (text.size() < viewsFrom || !appendViews(text, 0, text.size(), chunks_)) chunks_ = splitIntoChunks(text);
    if (chunks_.empty()) chunks_.emplace_back();
}

bool TextStorage::appendViews(const QString& text, qsizetype from, qsizetype to, std::vector<QString>& pieces)
{
    // Raw data belongs to the caller and may go before the views do.
    if (to <= from || !const_cast<QString&>(text).data_ptr().d_ptr()) return false;
    // A shallow copy: should the caller change its string later, that detaches the caller's.
    Backing backing{std::make_shared<const QString>(text), 0};
    const QChar* data = backing.text->constData();
    // safeCut looks at the whole string, and the min keeps each cut at or before to.
    const Parts whole{QStringView(text)};
    const qsizetype length = to - from;
    const qsizetype count = (length + TargetChunkSize - 1) / TargetChunkSize;
    const qsizetype size = (length + count - 1) / count;
    pieces.reserve(pieces.size() + static_cast<size_t>(count) + 2);
    qsizetype start = from;
    while (start < to) {
        // The same remainder rule as splitIntoChunks: a last piece up to one unit over size stays
        // whole.
        const qsizetype cut = to - start <= size + 1 ? to : std::min(to, safeCut(whole, start + size));
        pieces.push_back(QString::fromRawData(data + start, cut - start));
        ++backing.chunks;
        start = cut;
    }
    backings_.push_back(std::move(backing));
    return true;
}

// Matches by address against each backing's buffer. An empty chunk views nothing and gives -1.
qsizetype TextStorage::backingOf(const QString& chunk) const
{
    if (chunk.isEmpty()) return -1;
    for (size_t b = 0; b < backings_.size(); ++b) {
        const QChar* begin = backings_[b].text->constData();
        if (chunk.constData() >= begin && chunk.constData() < begin + backings_[b].text->size())
            return static_cast<qsizetype>(b);
    }
    return -1;
}

// Called for a chunk about to be replaced or changed.
void TextStorage::forgetChunk(const QString& chunk)
{
    const qsizetype b = backingOf(chunk);
    if (b < 0) return;
    // The backing is dropped with its last view.
    if (--backings_[static_cast<size_t>(b)].chunks == 0) backings_.erase(backings_.begin() + b);
}

qsizetype TextStorage::viewChunkCount() const
{
    qsizetype count = 0;
    for (const Backing& backing : backings_) count += backing.chunks;
    return count;
}

const QString* TextStorage::wholeBacking() const
{
    // Views are never reordered nor repeated: when they add up to their one text, they are all of it.
    if (backings_.size() != 1) return nullptr;
    const Backing& backing = backings_.front();
    // Every chunk must be a view and together they must cover the backing's whole length.
    if (backing.chunks != chunkCount() || backing.text->size() != length_) return nullptr;
    return backing.text.get();
}

// Built in one pass. Each node i holds the sum of the lowbit(i) chunk lengths ending at chunk i
// (counting from one), and hands that sum up to node i + lowbit(i). For example, node 6 adds its
// two chunks into node 8.
void TextStorage::rebuildTree()
{
    const size_t n = chunks_.size();
    tree_.assign(n + 1, 0);
    for (size_t i = 1; i <= n; ++i) {
        tree_[i] += chunks_[i - 1].size();
        const size_t j = i + (i & (~i + 1));
        if (j <= n) tree_[j] += tree_[i];
    }
}

void TextStorage::addToTree(qsizetype chunk, qsizetype delta)
{
    const size_t n = chunks_.size();
    for (size_t i = static_cast<size_t>(chunk) + 1; i <= n; i += i & (~i + 1))
        tree_[i] += delta;
}

// The length of all chunks before chunk, which is its start position; chunk 0 gives 0.
qsizetype TextStorage::chunkStart(qsizetype chunk) const
{
    qsizetype sum = 0;
    for (size_t i = static_cast<size_t>(chunk); i > 0; i -= i & (~i + 1))
        sum += tree_[i];
    return sum;
}

// Binary descent over the tree: it steps forward while a whole node fits in rest. For chunk sizes
// 4, 4, 4 and position 5: node 2 holds 8, which does not fit; node 1 holds 4, which does, leaving
// rest 1. That gives chunk 1, offset 1. A position on a chunk boundary goes to the next chunk at
// offset 0.
TextStorage::Location TextStorage::locate(qsizetype position) const
{
    const size_t n = chunks_.size();
    size_t step = 1;
    while (step * 2 <= n) step *= 2;
    size_t pos = 0;
    qsizetype rest = position;
    for (; step > 0; step >>= 1) {
        if (pos + step <= n && tree_[pos + step] <= rest) {
            pos += step;
            rest -= tree_[pos];
        }
    }
    // A position at or past the end gives the end of the last chunk.
    if (pos >= n) return {static_cast<qsizetype>(n) - 1, chunks_.back().size()};
    return {static_cast<qsizetype>(pos), rest};
}

QChar TextStorage::characterAt(qsizetype index) const
{
    if (index < 0 || index >= length_) return QChar();
    const Location at = locate(index);
    return chunks_[static_cast<size_t>(at.chunk)].at(at.offset);
}

std::pair<QStringView, qsizetype> TextStorage::chunkAt(qsizetype index) const
{
    // The clamp makes an index at or past the end give the last chunk. The second value is the
    // chunk's start position in the text.
    const qsizetype i = std::clamp<qsizetype>(index, 0, std::max<qsizetype>(length_ - 1, 0));
    const Location at = locate(i);
    return {chunks_[static_cast<size_t>(at.chunk)], i - at.offset};
}

void TextStorage::forEachChunk(TextRange range, const std::function<bool(QStringView, qsizetype)>& fn) const
{
    const TextRange r = range.clamped(length_);
    if (r.isEmpty()) return;
    Location at = locate(r.location);
    qsizetype pos = r.location;
    for (size_t c = static_cast<size_t>(at.chunk); c < chunks_.size() && pos < r.end(); ++c) {
        const QString& chunk = chunks_[c];
        const qsizetype from = at.offset;
        const qsizetype to = std::min<qsizetype>(chunk.size(), from + (r.end() - pos));
        // Only the first chunk starts partway in.
        at.offset = 0;
        if (to <= from) continue;
        if (!fn(QStringView(chunk).mid(from, to - from), pos)) return;
        pos += to - from;
    }
}

QString TextStorage::substring(TextRange range) const
{
    const TextRange r = range.clamped(length_);
    if (r.length == length_ && r.length > 0)
        if (const QString* whole = wholeBacking()) return *whole;  // shared, not copied
    return copiedPieces(r.length, [&](const auto& fn) { forEachChunk(r, fn); });
}

QString TextStorage::string() const
{
    if (chunks_.size() == 1 && backings_.empty()) return chunks_.front();
    if (const QString* whole = wholeBacking()) return *whole;
    // Counts how often the whole text has to be assembled from chunks.
    ++flattenings_;
    return substring(TextRange(0, length_));
}

bool TextStorage::acceptsEdits() const
{
    // With no delegate, the storage accepts edits.
    return !delegate_ || delegate_->textStorageAcceptsEdits(*this);
}

TextSnapshot TextStorage::snapshot() const
{
    TextSnapshot snap;
    snap.chunks_ = chunks_;
    snap.backings_.reserve(backings_.size());
    // Holding the backing strings keeps the snapshot's views valid after the storage drops them.
    for (const Backing& backing : backings_) snap.backings_.push_back(backing.text);
    snap.starts_.reserve(chunks_.size() + 1);
    qsizetype sum = 0;
    for (const QString& chunk : chunks_) {
        snap.starts_.push_back(sum);
        sum += chunk.size();
    }
    // A trailing total lets starts_[c + 1] be read for the last chunk.
    snap.starts_.push_back(sum);
    snap.length_ = length_;
    return snap;
}

void TextStorage::spliceChunks(qsizetype first, qsizetype headLength, qsizetype last, qsizetype tailFrom,
                               const QString& string)
{
    // The kept head and tail are read in place: the chunks they come from may be views.
    const std::vector<Backing> keep = backings_;
    // These copies keep the head and tail data readable after the chunk slots below are cleared.
    const QString firstChunk = chunks_[static_cast<size_t>(first)];
    const QString lastChunk = chunks_[static_cast<size_t>(last)];
    const QStringView head = QStringView(firstChunk).left(headLength);
    const QStringView tail = QStringView(lastChunk).mid(tailFrom);
    // The replaced chunks go before the new ones are made: a large edit then reuses their memory.
    for (qsizetype c = first; c <= last; ++c) {
        forgetChunk(chunks_[static_cast<size_t>(c)]);
        chunks_[static_cast<size_t>(c)] = QString();
    }
    std::vector<QString> pieces;
    // Head and tail become owned chunks of their own around views of the new string. If the views
    // are refused, the three parts are split together.
    if (string.size() >= viewsFrom) {
        // A large new text is viewed, not copied: the history keeps the same string.
        if (!head.isEmpty()) pieces.push_back(head.toString());
        if (!appendViews(string, 0, string.size(), pieces)) pieces = splitIntoChunks(Parts{head, string, tail});
        else if (!tail.isEmpty()) pieces.push_back(tail.toString());
    } else {
        pieces = splitIntoChunks(Parts{head, string, tail});
    }
    const auto begin = chunks_.begin() + first;
    const auto end = chunks_.begin() + last + 1;
    const qsizetype inserted = static_cast<qsizetype>(pieces.size());
    // The new pieces reuse the replaced slots; leftover slots are erased, or any extra pieces are
    // inserted after them.
    if (inserted <= last - first + 1) {
        std::move(pieces.begin(), pieces.end(), begin);
        chunks_.erase(begin + inserted, end);
    } else {
        std::move(pieces.begin(), pieces.begin() + (last - first + 1), begin);
        chunks_.insert(end, std::make_move_iterator(pieces.begin() + (last - first + 1)),
                       std::make_move_iterator(pieces.end()));
    }
    if (chunks_.empty()) chunks_.emplace_back();
    rebuildTree();
    // With several pieces, both ends may be small standalone heads or tails. The last end is
    // merged first, so merging at first cannot shift its index.
    if (inserted > 1 && string.size() >= viewsFrom) {
        // A kept head or tail around views stands alone: join it to its neighbour when small.
        mergeSmallChunk(first + inserted - 1);
        mergeSmallChunk(first);
    } else if (inserted == 1) mergeSmallChunk(first);
    else if (inserted == 0 && first < chunkCount()) mergeSmallChunk(first);
}

// Keeps chunks from shrinking into many tiny pieces after deletions.
void TextStorage::mergeSmallChunk(qsizetype chunk)
{
    // Joins the chunk with the one before it, or with the next when it is the first.
    if (chunks_.size() < 2 || chunk < 0 || chunk >= chunkCount()) return;
    if (chunks_[static_cast<size_t>(chunk)].size() >= MinChunkSize) return;
    const qsizetype first = chunk > 0 ? chunk - 1 : chunk;
    const size_t f = static_cast<size_t>(first);
    QString joined = chunks_[f] + chunks_[f + 1];
    forgetChunk(chunks_[f]);
    forgetChunk(chunks_[f + 1]);
    if (joined.size() <= MaxChunkSize) {
        chunks_[f] = std::move(joined);
        chunks_.erase(chunks_.begin() + first + 1);
    } else {
        // A joined pair too large for one chunk is split near its middle, and both halves are
        // owned strings.
        const qsizetype cut = safeCut(joined, joined.size() / 2);
        chunks_[f] = joined.left(cut);
        chunks_[f + 1] = joined.mid(cut);
    }
    rebuildTree();
}

void TextStorage::replaceCharacters(TextRange range, const QString& string)
{
    const TextRange r = range.clamped(length_);
    if (r.isEmpty() && string.isEmpty()) return;
    // The old text is recorded before anything changes.
    history_->record(r.location, substring(r), string);
    const qsizetype delta = string.size() - r.length;
    const Location a = locate(r.location);
    QString& chunk = chunks_[static_cast<size_t>(a.chunk)];
    // Fast path: the range lies inside one chunk and the result still fits in it.
    if (a.offset + r.length <= chunk.size() && chunk.size() + delta <= MaxChunkSize) {
        // A view is copied first (replace would copy it anyway), while its text is still there.
        if (backingOf(chunk) >= 0) {
            // The view's units are copied while its backing is still counted and alive.
            QString owned(chunk.constData(), chunk.size());
            forgetChunk(chunk);
            chunk = std::move(owned);
        }
        chunk.replace(a.offset, r.length, string);  // detaches only this chunk from snapshots
        addToTree(a.chunk, delta);
        length_ += delta;
        // A chunk that shrank below the minimum is merged with a neighbour.
        if (chunk.size() < MinChunkSize) mergeSmallChunk(a.chunk);
    } else {
        // An empty range ends where it starts.
        const Location b = r.isEmpty() ? a : locate(r.end());
        length_ += delta;
        spliceChunks(a.chunk, a.offset, b.chunk, b.offset, string);
    }
    // The line index sees the new text's range and the change in length.
    lines_.update(*this, TextRange(r.location, string.size()), delta);
    noteEdit(TextStorageEdit::Characters, r, string.size());
}

void TextStorage::setString(const QString& string)
{
    const qsizetype oldLength = length_;
    // Pending history is discarded, since everything is replaced.
    history_->discardPending();
    adopt(string);
    length_ = string.size();
    rebuildTree();
    lines_.rebuild(string);
    // Reported as the whole old text replaced by the new one.
    noteEdit(TextStorageEdit::Characters, TextRange(0, oldLength), string.size());
}

void TextStorage::editedAttributes(TextRange range)
{
    const TextRange r = range.clamped(length_);
    noteEdit(TextStorageEdit::Attributes, r, r.length);
}

void TextStorage::beginEditing()
{
    ++editingDepth_;
}

void TextStorage::endEditing()
{
    // An endEditing without a matching begin is ignored.
    if (editingDepth_ == 0) return;
    if (--editingDepth_ == 0) processEditing();
}

void TextStorage::noteEdit(unsigned mask, TextRange r, qsizetype newLength, std::shared_ptr<const TextChanges> pieces)
{
    const qsizetype delta = newLength - r.length;
    if (mask & TextStorageEdit::Characters) {
        if (pieces) pendingChanges_.add(std::move(pieces));
        else pendingChanges_.add(r, newLength);
    }
    // One revision per transaction that changes characters.
    if ((mask & TextStorageEdit::Characters) && !(hasPendingEdit_ && pending_.editedCharacters())) ++revision_;
    if (!hasPendingEdit_) {
        pending_ = TextStorageEdit{mask, TextRange(r.location, newLength), delta, nullptr};
        hasPendingEdit_ = true;
    } else {
        // Carry the earlier range into the new text, then add this edit's range.
        const TextRange e = pending_.editedRange;
        qsizetype end = e.end();
        if (end >= r.end()) end += delta;
        else if (end > r.location) end = r.location + newLength;
        pending_.editedRange = TextRange::fromBounds(std::min(e.location, r.location),
                                                     std::max(end, r.location + newLength));
        pending_.mask |= mask;
        pending_.changeInLength += delta;
    }
    // Outside a transaction, the report is delivered at once.
    if (editingDepth_ == 0) processEditing();
}

void TextStorage::processEditing()
{
    if (processing_) return;  // an edit made by a callback is delivered after the current round
    processing_ = true;
    while (hasPendingEdit_) {
        TextStorageEdit edit = pending_;
        hasPendingEdit_ = false;
        // The gathered piece changes go out with this report and are cleared for the next one.
        edit.changes = pendingChanges_.takeChanges();
        history_->closeStep();
        if (delegate_) delegate_->textStorageWillProcessEditing(*this, edit);
        // A copy of the list is walked, so observers added or removed by callbacks do not disturb
        // it. The token check skips any removed during the round.
        const std::vector<ObserverEntry> round = observers_;
        for (const ObserverEntry& entry : round) {
            const bool stillThere = std::any_of(observers_.begin(), observers_.end(),
                                                [&](const ObserverEntry& o) { return o.token == entry.token; });
            if (stillThere) entry.fn(*this, edit);
        }
        if (delegate_) delegate_->textStorageDidProcessEditing(*this, edit);
    }
    processing_ = false;
    // Jobs may edit again: each such edit is a round of its own.
    while (!afterProcessing_.empty() && !processing_ && editingDepth_ == 0) {
        std::vector<std::function<void()>> jobs;
        jobs.swap(afterProcessing_);
        for (auto& job : jobs) job();
    }
}

void TextStorage::afterProcessing(std::function<void()> job)
{
    // With nothing being delivered or pending, the job runs immediately.
    if (!processing_ && !hasPendingEdit_) {
        job();
        return;
    }
    afterProcessing_.push_back(std::move(job));
}

TextStorage::ObserverToken TextStorage::addObserver(Observer observer)
{
    // Tokens only count up, so a removed observer's token is not handed out again.
    const ObserverToken token = nextToken_++;
    observers_.push_back({token, std::move(observer)});
    return token;
}

void TextStorage::removeObserver(ObserverToken token)
{
    observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                    [&](const ObserverEntry& o) { return o.token == token; }),
                     observers_.end());
}

}  // namespace korimado
