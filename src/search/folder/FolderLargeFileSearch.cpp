#include "search/folder/FolderLargeFileSearch.h"

#include "document/EncodingConverter.h"
#include "document/LineEnding.h"
#include "platform/foundation/ParallelParts.h"
#include "search/engine/SearchEngine.h"
#include "search/engine/SearchEngineError.h"
#include "search/folder/FolderExcerpts.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korimado {

namespace {

constexpr qsizetype blockBytes = FolderContentStamp::blockBytes;
// Lines with a literal are decoded and searched this many bytes at a time: one search per line
// costs more than the line where the literal is common.
constexpr qsizetype batchBytes = 64 * 1024;
// A file from this size on is searched in parts at once.
constexpr qint64 partedBytes = qint64(4) << 20;

// The end of the first line break that begins at or after from in p[0, n), or -1. A CR as the
// last byte is a break only when nothing follows it (final): an LF may still come.
qsizetype breakEndFrom(const uchar* p, qsizetype from, qsizetype n, bool final)
{
    for (qsizetype i = from; i < n; ++i) {
#if defined(__SSE2__)
        // Past sixteen bytes at a time that begin no break.
        while (i + 16 <= n) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const int special = _mm_movemask_epi8(
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(0x0A)), _mm_cmpeq_epi8(x, _mm_set1_epi8(0x0D))),
                             _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(char(0xC2))),
                                          _mm_cmpeq_epi8(x, _mm_set1_epi8(char(0xE2))))));
            if (special) {
                i += __builtin_ctz(unsigned(special));
                break;
            }
            i += 16;
        }
        if (i >= n) break;
#endif
        switch (p[i]) {
        case 0x0A: return i + 1;
        case 0x0D:
            if (i + 1 < n) return p[i + 1] == 0x0A ? i + 2 : i + 1;
            return final ? i + 1 : -1;
        case 0xC2:
            if (i + 1 >= n) return -1;
            if (p[i + 1] == 0x85) return i + 2;
            break;
        case 0xE2:
            if (i + 2 >= n) return -1;
            if (p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) return i + 3;
            break;
        default: break;
        }
    }
    return -1;
}

// Whether p[i] is the last byte of a line break that is whole in p[0, n).
bool endsBreak(const uchar* p, qsizetype i, qsizetype n, bool final)
{
    switch (p[i]) {
    case 0x0A: return true;
    case 0x0D: return i + 1 < n ? p[i + 1] != 0x0A : final;
    case 0x85: return i >= 1 && p[i - 1] == 0xC2;
    case 0xA8:
    case 0xA9: return i >= 2 && p[i - 1] == 0x80 && p[i - 2] == 0xE2;
    default: return false;
    }
}

// The end of the last line break in p[0, n) that ends after from, or -1.
qsizetype lastBreakEnd(const uchar* p, qsizetype from, qsizetype n, bool final)
{
    for (qsizetype i = n - 1; i >= from; --i) {
        if (endsBreak(p, i, n, final)) return i + 1;
    }
    return -1;
}

// The start of the line holding q, at from or later (from begins a line).
qsizetype lineStartBefore(const uchar* p, qsizetype from, qsizetype q, qsizetype n)
{
    for (qsizetype i = q - 1; i >= from; --i) {
        if (endsBreak(p, i, n, true)) return i + 1;
    }
    return from;
}

// UTF-16 units, line breaks and the kinds of break of plain UTF-8, a line or more at a time.
struct Tally {
    qint64 units = 0;
    qint64 breaks = 0;
    qint64 firstOfKind[LineEnding::count] = {-1, -1, -1, -1, -1, -1};  // file offsets

    // p[0, n) at file offset at begins a line and ends where one begins (or the file ends).
    void add(const uchar* p, qsizetype n, qint64 at)
    {
        qsizetype i = 0;
#if defined(__SSE2__)
        // Trailing bytes and four-byte leads counted lane by lane, summed every 255 rounds, before
        // a lane's count could wrap.
        const __m128i high = _mm_set1_epi8(char(0xC0));
        const __m128i continuation = _mm_set1_epi8(char(0x80));
        const __m128i four = _mm_set1_epi8(char(0xF0));
        const __m128i zero = _mm_setzero_si128();
        while (i + 16 <= n) {
            __m128i trailing = zero;
            __m128i astral = zero;
            const qsizetype rounds = std::min<qsizetype>(255, (n - i) / 16);
            for (qsizetype r = 0; r < rounds; ++r, i += 16) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                trailing = _mm_sub_epi8(trailing, _mm_cmpeq_epi8(_mm_and_si128(x, high), continuation));
                astral = _mm_sub_epi8(astral, _mm_cmpeq_epi8(_mm_and_si128(x, four), four));
                unsigned special = unsigned(_mm_movemask_epi8(_mm_or_si128(
                    _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(0x0A)), _mm_cmpeq_epi8(x, _mm_set1_epi8(0x0D))),
                    _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(char(0xC2))),
                                 _mm_cmpeq_epi8(x, _mm_set1_epi8(char(0xE2)))))));
                while (special) {
                    breakAt(p, i + __builtin_ctz(special), n, at);
                    special &= special - 1;
                }
            }
            const auto total = [](__m128i counts) {
                const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
                return qint64(_mm_cvtsi128_si32(sums)) + qint64(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
            };
            units += rounds * 16 - total(trailing) + total(astral);
        }
#endif
        for (; i < n; ++i) {
            units += ((p[i] & 0xC0) != 0x80) + (p[i] >= 0xF0);
            breakAt(p, i, n, at);
        }
    }

private:
    void breakAt(const uchar* p, qsizetype j, qsizetype n, qint64 at)
    {
        switch (p[j]) {
        case 0x0A: count(j > 0 && p[j - 1] == 0x0D ? LineEnding::crlf : LineEnding::lf, at + j); break;
        case 0x0D:
            if (j + 1 >= n || p[j + 1] != 0x0A) count(LineEnding::cr, at + j);
            break;
        case 0xC2:
            if (j + 1 < n && p[j + 1] == 0x85) count(LineEnding::nel, at + j);
            break;
        case 0xE2:
            if (j + 2 < n && p[j + 1] == 0x80 && (p[j + 2] == 0xA8 || p[j + 2] == 0xA9))
                count(p[j + 2] == 0xA8 ? LineEnding::ls : LineEnding::ps, at + j);
            break;
        default: break;
        }
    }

    void count(LineEnding::Value kind, qint64 offset)
    {
        ++breaks;
        if (firstOfKind[kind] < 0) firstOfKind[kind] = offset;
    }
};

// What one part of the file came to. Its hits stand against the part's first line: locations in
// units from it, lines counted from 0.
struct PartOutcome {
    bool bomSeen = false;
    Tally tally;
    QList<FolderSearchHit> hits;
    std::exception_ptr error;
};

struct Shared {
    const FolderFileRanges& file;
    const SearchRequest& request;
    const FolderBytePrefilter& prefilter;
    const SearchCancellationToken* cancellation;
    std::vector<quint64> firstDigests;
    std::vector<quint64> secondDigests;
    // For the decoding road (not plain UTF-8, a failed read) or an error: every part stops.
    std::atomic<bool> stop{false};
    std::atomic<bool> notPlain{false};
};

// The lines of one part that hold a literal, gathered and searched a batch at a time.
class PartLines {
public:
    PartLines(Shared& shared, PartOutcome& out) : shared_(shared), out_(out) {}

    // Complete lines p[0, n) at file offset at, the first of them a line start. False when the
    // bytes are not plain UTF-8.
    bool take(const uchar* p, qsizetype n, qint64 at)
    {
        if (at == 0 && n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
            // The mark is no part of the text, which is counted from after it.
            out_.bomSeen = true;
            p += 3;
            n -= 3;
            at += 3;
        }
        const QByteArrayView bytes(p, n);
        if (!FolderBytePrefilter::isPlainUtf8(bytes)) return false;
        qsizetype cursor = 0;
        qsizetype q;
        while ((q = shared_.prefilter.find(bytes, cursor)) >= 0) {
            const qsizetype start = lineStartBefore(p, cursor, q, n);
            const qsizetype found = breakEndFrom(p, q, n, true);
            const qsizetype end = found < 0 ? n : found;
            out_.tally.add(p + cursor, start - cursor, at + cursor);
            lines_.push_back({batchUnits_, out_.tally.units, out_.tally.breaks});
            const qint64 before = out_.tally.units;
            out_.tally.add(p + start, end - start, at + start);
            batchUnits_ += qsizetype(out_.tally.units - before);
            batch_.append(reinterpret_cast<const char*>(p + start), end - start);
            cursor = end;
            if (batch_.size() >= batchBytes && !flush()) return false;
        }
        out_.tally.add(p + cursor, n - cursor, at + cursor);
        return true;
    }

    // Searches the lines gathered; false when their bytes do not decode as counted. Throws what
    // SearchEngine::findAll throws.
    bool flush()
    {
        if (lines_.empty()) return true;
        const std::optional<QString> text = EncodingConverter::toText(TextEncoding::utf8, batch_);
        if (!text || text->size() != batchUnits_) return false;
        const SearchResultSet found = SearchEngine::findAll(*text, shared_.request, 0, shared_.cancellation);
        for (const SearchMatch& match : found.matches) {
            const qsizetype location = match.range.location;
            const auto after = std::upper_bound(lines_.begin(), lines_.end(), location,
                                                [](qsizetype l, const Line& line) { return l < line.batchStart; });
            const Line& line = *(after - 1);
            const qsizetype lineEnd = after == lines_.end() ? text->size() : after->batchStart;
            FolderSearchHit hit{TextRange(qsizetype(line.partUnits) + location - line.batchStart, match.range.length),
                                qsizetype(line.partBreaks), location - line.batchStart + 1, QString()};
            if (out_.hits.isEmpty()) hit.excerpt = FolderExcerpts::hitExcerpt(*text, line.batchStart, lineEnd, location);
            out_.hits.push_back(std::move(hit));
        }
        lines_.clear();
        batch_.clear();
        batchUnits_ = 0;
        return true;
    }

private:
    struct Line {
        qsizetype batchStart;  // in the batch's text
        qint64 partUnits;      // before it in the part
        qint64 partBreaks;
    };
    Shared& shared_;
    PartOutcome& out_;
    QByteArray batch_;
    std::vector<Line> lines_;
    qsizetype batchUnits_ = 0;
};

// Whether a line begins at offset at (0 < at < the file's size); none when the read fails.
std::optional<bool> lineBeginsAt(const FolderFileRanges& file, qint64 at)
{
    uchar bytes[4] = {0, 0, 0, 0};
    const qint64 from = std::max<qint64>(0, at - 3);
    const qsizetype want = qsizetype(at + 1 - from);
    if (file.readAt(from, reinterpret_cast<char*>(bytes), want) != want) return std::nullopt;
    const qsizetype last = want - 2;  // the byte before at
    if (bytes[last] == 0x0D) return bytes[last + 1] != 0x0A;
    return endsBreak(bytes, last, want, true);
}

// The lines that begin in [a, b) of the file (both on block edges), read a block at a time: the
// last of them is read on past b to its end. Every block of [a, b) is digested for the stamp.
void searchPart(Shared& shared, qint64 a, qint64 b, PartOutcome& out)
{
    const FolderFileRanges& file = shared.file;
    const qint64 size = file.size();
    PartLines lines(shared, out);
    // Kept by the thread from file to file: a fresh block's pages cost more than reading it.
    thread_local QByteArray kept;
    QByteArray& buffer = kept;
    buffer.clear();
    struct Trim {
        QByteArray& buffer;
        ~Trim()
        {
            if (buffer.capacity() > 2 * blockBytes + 4) buffer = QByteArray();
        }
    } trim{buffer};
    qint64 bufferStart = a;  // the file offset of buffer's first byte
    qint64 readTo = a;
    const auto failed = [&shared] {
        shared.notPlain = true;
        shared.stop = true;
    };
    // Appends the next block; false when the read fails.
    const auto readBlock = [&] {
        const qsizetype old = buffer.size();
        const qsizetype count = qsizetype(std::min<qint64>(blockBytes, size - readTo));
        buffer.resize(old + count);
        if (file.readAt(readTo, buffer.data() + old, count) != count) return false;
        if (readTo < b) {
            const size_t block = size_t(readTo / blockBytes);
            FolderContentStamp::digestBlock(QByteArrayView(buffer).sliced(old, count), shared.firstDigests[size_t(block)],
                                            shared.secondDigests[size_t(block)]);
        }
        readTo += count;
        return true;
    };
    bool skipping = false;  // buffer begins inside a line of the part before
    if (a > 0) {
        const std::optional<bool> begins = lineBeginsAt(file, a);
        if (!begins) return failed();
        if (!*begins) {
            // With the two bytes before: a break cut at a is seen whole.
            skipping = true;
            buffer.resize(2);
            if (file.readAt(a - 2, buffer.data(), 2) != 2) return failed();
            bufferStart = a - 2;
        }
    }
    qsizetype searched = 0;  // buffer's bytes that end no break, bar perhaps a CR or a cut sequence
    while (!shared.stop) {
        if (shared.cancellation && shared.cancellation->isCancelled()) throw SearchEngineError::cancelled();
        if (readTo < size && !readBlock()) return failed();
        const bool final = readTo >= size;
        const auto* p = reinterpret_cast<const uchar*>(buffer.constData());
        qsizetype n = buffer.size();
        qsizetype from = std::max<qsizetype>(0, searched - 2);
        if (skipping) {
            qsizetype end = breakEndFrom(p, from, n, final);
            // A break that ends by a ends a line of the part before.
            while (end >= 0 && bufferStart + end <= a) end = breakEndFrom(p, end, n, final);
            if (end < 0) {
                if (final || readTo >= b) break;  // no line begins in the part
                const qsizetype kept = std::min<qsizetype>(2, n);
                buffer.remove(0, n - kept);
                bufferStart += n - kept;
                searched = kept;
                continue;
            }
            buffer.remove(0, end);
            bufferStart += end;
            skipping = false;
            if (bufferStart >= b) break;
            p = reinterpret_cast<const uchar*>(buffer.constData());
            n = buffer.size();
            from = 0;
        }
        qsizetype cut;
        const bool past = readTo > b;
        if (past) {
            // Only the lines that begin before b: up to the first break that ends at b or later.
            cut = breakEndFrom(p, from, n, final);
            while (cut >= 0 && bufferStart + cut < b) cut = breakEndFrom(p, cut, n, final);
            if (cut < 0 && final) cut = n;
        } else {
            cut = final ? n : lastBreakEnd(p, from, n, final);
        }
        if (cut <= 0) {
            if (final) break;  // an empty file
            searched = n;
            continue;
        }
        if (!lines.take(p, cut, bufferStart)) return failed();
        buffer.remove(0, cut);
        bufferStart += cut;
        searched = buffer.size();
        if (past || final || bufferStart >= b) break;
    }
    if (shared.stop) return;
    // A part inside one long line still digests its blocks.
    buffer.clear();
    while (readTo < b) {
        if (!readBlock()) return failed();
        buffer.clear();
    }
    if (!lines.flush()) failed();
}

}  // namespace

std::optional<FolderLargeFileSearch::Found> FolderLargeFileSearch::search(const FolderFileRanges& file,
                                                                          const SearchRequest& request,
                                                                          const FolderBytePrefilter& prefilter,
                                                                          const SearchCancellationToken* cancellation,
                                                                          std::size_t parts)
{
    const qint64 size = file.size();
    const qint64 blocks = std::max<qint64>(1, (size + blockBytes - 1) / blockBytes);
    // Smaller files are searched on their worker alone: the other workers have files of their own.
    if (parts == 0) parts = parallelPartCount(std::size_t(size), std::size_t(partedBytes), 8);
    parts = std::clamp<std::size_t>(parts, 1, std::size_t(blocks));
    Shared shared{file, request, prefilter, cancellation, std::vector<quint64>(size_t(blocks)),
                  std::vector<quint64>(size_t(blocks))};
    std::vector<PartOutcome> outcomes(parts);
    // No block is read of an empty file; its stamp is still that of its one empty block.
    if (size == 0) FolderContentStamp::digestBlock({}, shared.firstDigests[0], shared.secondDigests[0]);
    runInParts(parts, [&](std::size_t k) {
        const qint64 a = qint64(blocks) * qint64(k) / qint64(parts) * blockBytes;
        const qint64 b = std::min(size, qint64(blocks) * qint64(k + 1) / qint64(parts) * blockBytes);
        try {
            searchPart(shared, a, b, outcomes[k]);
        } catch (...) {
            outcomes[k].error = std::current_exception();
            shared.stop = true;
        }
    });
    for (const PartOutcome& outcome : outcomes) {
        if (outcome.error) std::rethrow_exception(outcome.error);
    }
    if (shared.notPlain || !file.unchanged()) return std::nullopt;

    Found found;
    found.stamp = FolderContentStamp::ofBlocks(size, shared.firstDigests, shared.secondDigests);
    qint64 units = 0;
    qint64 breaks = 0;
    qint64 firstOfKind[LineEnding::count] = {-1, -1, -1, -1, -1, -1};
    for (PartOutcome& outcome : outcomes) {
        for (FolderSearchHit& hit : outcome.hits) {
            hit.range.location += qsizetype(units);
            hit.line += qsizetype(breaks) + 1;
            if (!found.hits.isEmpty()) hit.excerpt.clear();
            found.hits.push_back(std::move(hit));
        }
        units += outcome.tally.units;
        breaks += outcome.tally.breaks;
        found.format.bom = found.format.bom || outcome.bomSeen;
        for (int kind = 0; kind < LineEnding::count; ++kind) {
            const qint64 at = outcome.tally.firstOfKind[kind];
            if (at >= 0 && firstOfKind[kind] < 0) firstOfKind[kind] = at;
        }
    }
    found.format.encoding = TextEncoding::utf8;
    int kinds = 0;
    std::optional<int> first;
    for (int kind = 0; kind < LineEnding::count; ++kind) {
        if (firstOfKind[kind] < 0) continue;
        ++kinds;
        if (!first || firstOfKind[kind] < firstOfKind[*first]) first = kind;
    }
    found.format.lineEnding = first ? LineEnding(LineEnding::Value(*first)) : LineEnding(LineEnding::lf);
    found.format.mixedLineEndings = kinds > 1;
    return found;
}

}  // namespace korimado
