#include "search/folder/FolderBytePrefilter.h"

#include "document/TextCodec.h"
#include "search/engine/PlainLiterals.h"
#include "search/engine/RegexLiterals.h"
#include "search/engine/SearchEngineError.h"
#include "search/engine/SearchRegex.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korimado {

namespace {

bool isAsciiLetter(uchar b)
{
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}

bool isContinuation(uchar b)
{
    return (b & 0xC0) == 0x80;
}

// How many of the last bytes begin a sequence that needs more bytes than data holds.
qsizetype unfinishedSequence(QByteArrayView data)
{
    const qsizetype n = data.size();
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, n); ++back) {
        const uchar b = uchar(data[n - back]);
        if (isContinuation(b)) continue;
        const qsizetype needs = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return needs > back ? back : 0;
    }
    return 0;
}

// Where literal first occurs in data (-1: nowhere), comparing ASCII letters in either case when
// folding.
qsizetype findIn(QByteArrayView data, const QByteArray& literal, bool fold)
{
    const qsizetype m = literal.size();
    const qsizetype n = data.size();
    if (m == 0) return 0;
    if (m > n) return -1;
    const auto* text = reinterpret_cast<const uchar*>(data.data());
    const auto* p = reinterpret_cast<const uchar*>(literal.constData());
    if (!fold) {
#if defined(__SSE2__)
        // Its first and last bytes sixteen places at a time: a search's literal rarely has both at
        // the right distance, so few places get a full compare (faster than memmem's two-way walk).
        if (m >= 2) {
            const qsizetype last = m - 1;
            const __m128i first = _mm_set1_epi8(char(p[0]));
            const __m128i lastByte = _mm_set1_epi8(char(p[last]));
            qsizetype i = 0;
            for (; i + last + 16 <= n; i += 16) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + last));
                unsigned bits = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, lastByte))));
                while (bits) {
                    if (std::memcmp(text + i + __builtin_ctz(bits) + 1, p + 1, size_t(m - 2)) == 0) return i + __builtin_ctz(bits);
                    bits &= bits - 1;
                }
            }
            const void* at = ::memmem(text + i, size_t(n - i), p, size_t(m));
            return at ? static_cast<const uchar*>(at) - text : -1;
        }
#endif
        const void* at = ::memmem(text, size_t(n), p, size_t(m));
        return at ? static_cast<const uchar*>(at) - text : -1;
    }
    std::vector<uchar> masks(static_cast<size_t>(m));
    for (qsizetype k = 0; k < m; ++k) masks[size_t(k)] = isAsciiLetter(p[k]) ? 0x20 : 0;
    const auto matchesAt = [&](const uchar* at) {
        for (qsizetype k = 0; k < m; ++k) {
            if (uchar(at[k] | masks[size_t(k)]) != p[k]) return false;
        }
        return true;
    };
    const qsizetype last = m - 1;
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(char(p[0]));
    const __m128i firstMask = _mm_set1_epi8(char(masks[0]));
    const __m128i lastByte = _mm_set1_epi8(char(p[last]));
    const __m128i lastMask = _mm_set1_epi8(char(masks[size_t(last)]));
    for (; i + last + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + last));
        unsigned bits = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, firstMask), first),
                                                                 _mm_cmpeq_epi8(_mm_or_si128(b, lastMask), lastByte))));
        while (bits) {
            if (matchesAt(text + i + __builtin_ctz(bits))) return i + __builtin_ctz(bits);
            bits &= bits - 1;
        }
    }
#endif
    for (; i + m <= n; ++i) {
        if (matchesAt(text + i)) return i;
    }
    return -1;
}

}  // namespace

std::optional<FolderBytePrefilter> FolderBytePrefilter::forRequest(const SearchRequest& request)
{
    if (request.pattern.isEmpty()) return std::nullopt;
    FolderBytePrefilter out;
    if (request.options.mode == SearchMode::regularExpression) {
        std::shared_ptr<const SearchRegex::Prepared> prepared;
        try {
            prepared = SearchRegex::prepared(request);
        } catch (const SearchEngineError&) {
            return std::nullopt;
        }
        const std::optional<RegexLiterals>& found = prepared->literals;
        if (!found) return std::nullopt;
        for (const QString& literal : found->literals) {
            // A lone surrogate of the pattern matches half of a pair, which no UTF-8 byte shows.
            if (!literal.isValidUtf16()) return std::nullopt;
            out.literals_.push_back(literal.toUtf8());
        }
        out.asciiCaseInsensitive_ = found->asciiCaseInsensitive;
        out.lineLocal_ = found->lineLocal;
    } else {
        const std::optional<PlainLiterals> found = PlainLiterals::forPattern(request.pattern, request.options);
        if (!found) return std::nullopt;
        out.literals_.push_back(found->literal.toUtf8());
        out.asciiCaseInsensitive_ = found->asciiCaseInsensitive;
        // A plain match holds what the pattern holds: without a line terminator it stays on its
        // line, and its whole-word test reads one character past each end, a terminator at a line's.
        out.lineLocal_ = std::none_of(request.pattern.begin(), request.pattern.end(),
                                      [](QChar c) { return RegexLiterals::isLineTerminator(c.unicode()); });
    }
    return out;
}

bool FolderBytePrefilter::isPlainUtf8(QByteArrayView data)
{
    const auto* p = reinterpret_cast<const uchar*>(data.data());
    const qsizetype n = data.size();
    qsizetype i = 0;
    while (i < n) {
#if defined(__SSE2__)
        // Runs of ASCII without NUL or ESC, sixteen bytes at a time.
        const __m128i zero = _mm_setzero_si128();
        const __m128i escape = _mm_set1_epi8(0x1B);
        while (i + 16 <= n) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const int special = _mm_movemask_epi8(_mm_or_si128(x, _mm_or_si128(_mm_cmpeq_epi8(x, zero), _mm_cmpeq_epi8(x, escape))));
            if (special) {
                i += __builtin_ctz(unsigned(special));
                break;
            }
            i += 16;
        }
        if (i >= n) break;
#endif
        // Runs of three-byte sequences with no range of their own to check (kana, kanji and most
        // of the BMP) one after another: Japanese text is mostly these.
        while (n - i >= 3) {
            const uchar lead = p[i];
            if (lead < 0xE1 || lead == 0xED || lead > 0xEF) break;
            if (((p[i + 1] & 0xC0) != 0x80) | ((p[i + 2] & 0xC0) != 0x80)) return false;
            i += 3;
        }
        if (i >= n) break;
        const uchar b0 = p[i];
        if (b0 < 0x80) {
            if (b0 == 0 || b0 == 0x1B) return false;
            ++i;
            continue;
        }
        if (b0 < 0xC2) return false;
        if (b0 < 0xE0) {
            if (n - i < 2 || !isContinuation(p[i + 1])) return false;
            i += 2;
        } else if (b0 < 0xF0) {
            if (n - i < 3 || !isContinuation(p[i + 1]) || !isContinuation(p[i + 2])) return false;
            if ((b0 == 0xE0 && p[i + 1] < 0xA0) || (b0 == 0xED && p[i + 1] >= 0xA0)) return false;
            i += 3;
        } else if (b0 < 0xF5) {
            if (n - i < 4 || !isContinuation(p[i + 1]) || !isContinuation(p[i + 2]) || !isContinuation(p[i + 3]))
                return false;
            if ((b0 == 0xF0 && p[i + 1] < 0x90) || (b0 == 0xF4 && p[i + 1] >= 0x90)) return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

bool FolderBytePrefilter::isRefusedByCodec(QByteArrayView data)
{
    for (const char* mark : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF", "\x00\x00\xFE\xFF"}) {
        const QByteArrayView m(mark, mark[0] == 0 ? 4 : qsizetype(std::strlen(mark)));
        if (data.startsWith(m)) return false;
    }
    return !data.isEmpty() && std::memchr(data.data(), 0, size_t(data.size())) != nullptr;
}

bool FolderBytePrefilter::containsLiteral(QByteArrayView data) const
{
    for (const QByteArray& literal : literals_) {
        if (findIn(data, literal, asciiCaseInsensitive_) >= 0) return true;
    }
    return false;
}

qsizetype FolderBytePrefilter::find(QByteArrayView data, qsizetype from) const
{
    qsizetype first = -1;
    for (const QByteArray& literal : literals_) {
        // Only where it could still come before the first found.
        const qsizetype end = first < 0 ? data.size() : std::min(data.size(), first + literal.size() - 1);
        if (end - from < literal.size()) continue;
        const qsizetype at = findIn(data.sliced(from, end - from), literal, asciiCaseInsensitive_);
        if (at >= 0) first = from + at;
    }
    return first;
}

bool FolderBytePrefilter::provesNoHit(QByteArrayView data) const
{
    if (data.size() > TextCodec::maximumFileSize) return false;
    // The literal test first: most files that hold a literal are passed on without validation.
    return !containsLiteral(data) && isPlainUtf8(data);
}

FolderBytePrefilter::BlockScan::BlockScan(const FolderBytePrefilter& prefilter) : prefilter_(prefilter)
{
    for (const QByteArray& literal : prefilter.literals_) overlap_ = std::max(overlap_, literal.size() - 1);
}

std::optional<qsizetype> FolderBytePrefilter::BlockScan::look(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    seen_ += n - kept_;
    if (seen_ > TextCodec::maximumFileSize || prefilter_.containsLiteral(bytes)) return std::nullopt;
    // The bytes kept for a literal were checked already; a sequence left unfinished was not.
    const qsizetype from = kept_ - pending_;
    const qsizetype whole = n - unfinishedSequence(bytes.sliced(from));
    if (!isPlainUtf8(bytes.sliced(from, whole - from))) return std::nullopt;
    pending_ = n - whole;
    kept_ = std::min(n, std::max(pending_, overlap_));
    return kept_;
}

bool FolderBytePrefilter::BlockScan::finish()
{
    return pending_ == 0;
}

}  // namespace korimado
