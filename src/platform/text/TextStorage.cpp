#include "platform/text/TextStorage.h"

#include "platform/foundation/MemoryAdvice.h"
#include "platform/foundation/ParallelParts.h"
#include "platform/text/TextBoundaries.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <utility>

namespace korimado {

namespace {

// The pieces of one text given as consecutive parts, so that an edit's kept head and tail need
// not be joined with the new string into one more copy first.
class Parts {
public:
    explicit Parts(std::initializer_list<QStringView> parts)
    {
        for (QStringView part : parts) {
            if (part.isEmpty()) continue;
            parts_.push_back(part);
            size_ += part.size();
        }
    }
    qsizetype size() const { return size_; }
    QChar at(qsizetype i) const
    {
        for (QStringView part : parts_) {
            if (i < part.size()) return part[i];
            i -= part.size();
        }
        return {};
    }
    QString slice(qsizetype from, qsizetype to) const
    {
        QString out;
        out.reserve(to - from);
        qsizetype base = 0;
        for (QStringView part : parts_) {
            const qsizetype a = std::max(from, base);
            const qsizetype b = std::min(to, base + part.size());
            if (a < b) out.append(part.sliced(a - base, b - a));
            base += part.size();
        }
        return out;
    }

private:
    std::vector<QStringView> parts_;
    qsizetype size_ = 0;
};

// A string written front to back into memory sized ahead: no check per piece of whether the
// string is shared or has room, which a million small appends would pay for.
struct RunWriter {
    QString text;
    QChar* data = nullptr;
    qsizetype size = 0;

    void reserve(qsizetype units)
    {
        if (units <= text.size()) return;
        text.resize(units);
        data = text.data();
    }
    void append(QStringView units)
    {
        if (size + units.size() > text.size()) reserve(std::max(2 * text.size(), size + units.size()));
        if (!units.isEmpty()) std::memcpy(data + size, units.data(), size_t(units.size()) * sizeof(QChar));
        size += units.size();
    }
    QStringView from(qsizetype start) const { return QStringView(data + start, size - start); }
    QString take()
    {
        text.truncate(size);
        size = 0;
        data = nullptr;
        return std::move(text);
    }
};

// A cut point near target that separates neither a surrogate pair nor a CR LF.
qsizetype safeCut(const Parts& text, qsizetype target)
{
    qsizetype cut = std::clamp<qsizetype>(target, 1, text.size() - 1);
    const QChar before = text.at(cut - 1);
    const QChar after = text.at(cut);
    if ((before.isHighSurrogate() && after.isLowSurrogate()) || (before == u'\r' && after == u'\n'))
        ++cut;
    return cut;
}

qsizetype safeCut(const QString& text, qsizetype target)
{
    return safeCut(Parts{text}, target);
}

// Splits text into pieces of about the target size (one piece when it fits a chunk).
std::vector<QString> splitIntoChunks(const Parts& text)
{
    std::vector<QString> pieces;
    if (text.size() == 0) return pieces;
    if (text.size() <= TextStorage::MaxChunkSize) {
        pieces.push_back(text.slice(0, text.size()));
        return pieces;
    }
    const qsizetype count = (text.size() + TextStorage::TargetChunkSize - 1) / TextStorage::TargetChunkSize;
    const qsizetype size = (text.size() + count - 1) / count;
    pieces.reserve(static_cast<size_t>(count));
    qsizetype start = 0;
    while (start < text.size()) {
        if (text.size() - start <= size + 1) {
            pieces.push_back(text.slice(start, text.size()));
            break;
        }
        const qsizetype cut = safeCut(text, start + size);
        pieces.push_back(text.slice(start, cut));
        start = cut;
    }
    return pieces;
}

std::vector<QString> splitIntoChunks(const QString& text)
{
    if (text.size() <= TextStorage::MaxChunkSize) return text.isEmpty() ? std::vector<QString>{} : std::vector<QString>{text};
    return splitIntoChunks(Parts{text});
}

void appendPiecesOf(const std::vector<QString>& chunks, const std::vector<qsizetype>& starts, qsizetype firstChunk,
                    TextRange r, const std::function<bool(QStringView, qsizetype)>& fn)
{
    qsizetype pos = r.location;
    for (size_t c = static_cast<size_t>(firstChunk); c < chunks.size() && pos < r.end(); ++c) {
        const qsizetype chunkStart = starts[c];
        const qsizetype from = pos - chunkStart;
        const qsizetype to = std::min<qsizetype>(chunks[c].size(), r.end() - chunkStart);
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
    for (size_t k = 0; k < pieces.size(); ++k) offsets[k + 1] = offsets[k] + pieces[k].size();
    out.resize(offsets.back());
    QChar* const data = out.data();
    runInParts(parts, [&](size_t part) {
        const qsizetype from = offsets.back() * qsizetype(part) / qsizetype(parts);
        const qsizetype to = offsets.back() * qsizetype(part + 1) / qsizetype(parts);
        size_t k = size_t(std::upper_bound(offsets.begin(), offsets.end(), from) - offsets.begin()) - 1;
        for (; k < pieces.size() && offsets[k] < to; ++k) {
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
    if (index < 0 || index >= length_) return QChar();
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
        if (const QString* whole = wholeText()) return *whole;
    }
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
    const Parts whole{QStringView(text)};
    const qsizetype length = to - from;
    const qsizetype count = (length + TargetChunkSize - 1) / TargetChunkSize;
    const qsizetype size = (length + count - 1) / count;
    pieces.reserve(pieces.size() + static_cast<size_t>(count) + 2);
    qsizetype start = from;
    while (start < to) {
        const qsizetype cut = to - start <= size + 1 ? to : std::min(to, safeCut(whole, start + size));
        pieces.push_back(QString::fromRawData(data + start, cut - start));
        ++backing.chunks;
        start = cut;
    }
    backings_.push_back(std::move(backing));
    return true;
}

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
    if (backing.chunks != chunkCount() || backing.text->size() != length_) return nullptr;
    return backing.text.get();
}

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

qsizetype TextStorage::chunkStart(qsizetype chunk) const
{
    qsizetype sum = 0;
    for (size_t i = static_cast<size_t>(chunk); i > 0; i -= i & (~i + 1))
        sum += tree_[i];
    return sum;
}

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
    ++flattenings_;
    return substring(TextRange(0, length_));
}

bool TextStorage::acceptsEdits() const
{
    return !delegate_ || delegate_->textStorageAcceptsEdits(*this);
}

TextSnapshot TextStorage::snapshot() const
{
    TextSnapshot snap;
    snap.chunks_ = chunks_;
    snap.backings_.reserve(backings_.size());
    for (const Backing& backing : backings_) snap.backings_.push_back(backing.text);
    snap.starts_.reserve(chunks_.size() + 1);
    qsizetype sum = 0;
    for (const QString& chunk : chunks_) {
        snap.starts_.push_back(sum);
        sum += chunk.size();
    }
    snap.starts_.push_back(sum);
    snap.length_ = length_;
    return snap;
}

void TextStorage::spliceChunks(qsizetype first, qsizetype headLength, qsizetype last, qsizetype tailFrom,
                               const QString& string)
{
    // The kept head and tail are read in place: the chunks they come from may be views.
    const std::vector<Backing> keep = backings_;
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
    history_->record(r.location, substring(r), string);
    const qsizetype delta = string.size() - r.length;
    const Location a = locate(r.location);
    QString& chunk = chunks_[static_cast<size_t>(a.chunk)];
    if (a.offset + r.length <= chunk.size() && chunk.size() + delta <= MaxChunkSize) {
        // A view is copied first (replace would copy it anyway), while its text is still there.
        if (backingOf(chunk) >= 0) {
            QString owned(chunk.constData(), chunk.size());
            forgetChunk(chunk);
            chunk = std::move(owned);
        }
        chunk.replace(a.offset, r.length, string);  // detaches only this chunk from snapshots
        addToTree(a.chunk, delta);
        length_ += delta;
        if (chunk.size() < MinChunkSize) mergeSmallChunk(a.chunk);
    } else {
        const Location b = r.isEmpty() ? a : locate(r.end());
        length_ += delta;
        spliceChunks(a.chunk, a.offset, b.chunk, b.offset, string);
    }
    lines_.update(*this, TextRange(r.location, string.size()), delta);
    noteEdit(TextStorageEdit::Characters, r, string.size());
}

namespace {

bool breakless(QStringView units)
{
    return std::none_of(units.begin(), units.end(), [](QChar c) { return TextBoundaries::isLineBreak(c.unicode()); });
}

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
        RebuiltPart part;
        part.firstChunk = chunk;
        part.endChunk = cut;
        part.firstRange = range;
        part.endRange = next;
        parts.push_back(std::move(part));
        chunk = cut;
        range = next;
    }
    RebuiltPart last;
    last.firstChunk = chunk;
    last.endChunk = count;
    last.firstRange = range;
    last.endRange = n;
    parts.push_back(std::move(last));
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

void TextStorage::setString(const QString& string)
{
    const qsizetype oldLength = length_;
    history_->discardPending();
    adopt(string);
    length_ = string.size();
    rebuildTree();
    lines_.rebuild(string);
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
    if (editingDepth_ == 0) processEditing();
}

void TextStorage::processEditing()
{
    if (processing_) return;  // an edit made by a callback is delivered after the current round
    processing_ = true;
    while (hasPendingEdit_) {
        TextStorageEdit edit = pending_;
        hasPendingEdit_ = false;
        edit.changes = pendingChanges_.takeChanges();
        history_->closeStep();
        if (delegate_) delegate_->textStorageWillProcessEditing(*this, edit);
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
    if (!processing_ && !hasPendingEdit_) {
        job();
        return;
    }
    afterProcessing_.push_back(std::move(job));
}

TextStorage::ObserverToken TextStorage::addObserver(Observer observer)
{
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
