/*
 * Answers caret, word and paragraph questions about text that is read only through fetch_. Each
 * query fetches a window around the position and runs one of two per-thread ICU break iterators
 * over it, so the margins bound how far a cluster or word is seen. Paragraph queries instead scan
 * fetched chunks for line-break units, treating CR LF as one break.
 */
#include "platform/text/TextBoundaries.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <bitset>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

namespace korimado {

namespace {

// Units read on each side of pos for grapheme and word queries, and per fetch in paragraph scans.
constexpr qsizetype kGraphemeMargin = 256;
constexpr qsizetype kWordMargin = 4096;
constexpr qsizetype kScanChunk = 4096;

// One iterator of each kind per thread: creating them costs far more than re-targeting them.
icu::BreakIterator* sharedIterator(bool words)
{
    // Made on first use; a failed creation leaves the slot empty, and the next call tries again.
    thread_local std::unique_ptr<icu::BreakIterator> characters;
    thread_local std::unique_ptr<icu::BreakIterator> wordIterator;
    auto& slot = words ? wordIterator : characters;
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        slot.reset(words ? icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status)
                         : icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            slot.reset();
    }
    return slot.get();
}

// Points an iterator at text for the duration of one query; the iterator keeps a shallow clone.
class IteratorScope {
public:
    // The UText wraps text's own UTF-16 buffer without copying, so text must outlive the scope; a
    // failed setText makes the scope false.
    IteratorScope(bool words, const QString& text) : it_(sharedIterator(words))
    {
        if (!it_)
            return;
        UErrorCode status = U_ZERO_ERROR;
        UText* ut = utext_openUChars(&text_, reinterpret_cast<const UChar*>(text.utf16()), text.size(), &status);
        it_->setText(ut, status);
        if (U_FAILURE(status))
            it_ = nullptr;
    }
    ~IteratorScope() { utext_close(&text_); }
    IteratorScope(const IteratorScope&) = delete;
    IteratorScope& operator=(const IteratorScope&) = delete;

    icu::BreakIterator* operator->() const { return it_; }
    explicit operator bool() const { return it_ != nullptr; }

private:
    UText text_ = UTEXT_INITIALIZER;
    icu::BreakIterator* it_;
};

// ICU gives word-like segments (letters, numbers, kana, ideographs) rule statuses at or above
// UBRK_WORD_NONE_LIMIT; spaces and punctuation fall below it.
bool isWordStatus(int32_t status) { return status >= UBRK_WORD_NONE_LIMIT; }

// Segment ends of a word iteration with whether the segment before each end is a word.
struct Segment {
    qsizetype start;
    qsizetype end;
    bool word;
};

std::vector<Segment> wordSegments(const QString& text)
{
    std::vector<Segment> segments;
    IteratorScope it(true, text);
    if (!it)
        return segments;
    qsizetype previous = it->first();
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
        // The rule status after next() describes the segment ending at b. Example: "foo bar" gives
        // [0,3) word, [3,4) not a word, [4,7) word.
        segments.push_back({previous, b, isWordStatus(it->getRuleStatus())});
        previous = b;
    }
    return segments;
}

}  // namespace

bool TextBoundaries::standsAloneBeyondAscii(char16_t u)
{
    // The rules that join units name their classes (extend, prepend, spacing mark, joiner, jamo,
    // regional indicator, CR); every other pair of units is split. Read once from ICU's own
    // tables, so that it agrees with the break iterator.
    static const std::bitset<0x10000> alone = [] {
        std::bitset<0x10000> table;
        for (UChar32 c = 0; c < 0x10000; ++c) {
            if (U_IS_SURROGATE(c) || c == u'\r') continue;
            const auto kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
            table[size_t(c)] = kind == U_GCB_OTHER || kind == U_GCB_CONTROL || kind == U_GCB_LF;
        }
        return table;
    }();
    return alone[u];
}

TextBoundaries::TextBoundaries(qsizetype length, Fetch fetch) : length_(length), fetch_(std::move(fetch)) {}

TextBoundaries::TextBoundaries(const QString& text)
    : length_(text.size()), fetch_([text](qsizetype from, qsizetype to) { return text.mid(from, to - from); })
{
}

TextBoundaries::Window TextBoundaries::window(qsizetype from, qsizetype to) const
{
    from = clamp(from);
    to = clamp(to);
    // Never start a window on the second half of a surrogate pair.
    if (from > 0 && QChar::isLowSurrogate(fetch_(from, from + 1).at(0).unicode()))
        --from;
    return {from, fetch_(from, to)};
}

qsizetype TextBoundaries::previousGrapheme(qsizetype pos) const
{
    pos = clamp(pos);
    if (pos == 0)
        return 0;
    // Two units past pos let ICU see whether pos splits a pair or precedes a mark, which decides
    // whether pos itself is a boundary.
    const Window w = window(pos - kGraphemeMargin, pos + 2);
    IteratorScope it(false, w.text);
    if (!it)
        return pos - 1;
    const int32_t local = static_cast<int32_t>(pos - w.start);
    if (!it->isBoundary(local)) {
        // Inside a cluster: its start. preceding() would align a split pair downwards first.
        if (it->following(local) == icu::BreakIterator::DONE)
            return pos - 1;
        return w.start + it->previous();
    }
    const int32_t r = it->preceding(local);
    return r == icu::BreakIterator::DONE ? w.start : w.start + r;
}

qsizetype TextBoundaries::nextGrapheme(qsizetype pos) const
{
    pos = clamp(pos);
    if (pos >= length_)
        return length_;
    const Window w = window(pos - kGraphemeMargin, pos + kGraphemeMargin);
    IteratorScope it(false, w.text);
    if (!it)
        return pos + 1;
    const int32_t r = it->following(static_cast<int32_t>(pos - w.start));
    // Example: at 0 of an e followed by a combining accent, following() passes both units and 2 is
    // returned.
    return r == icu::BreakIterator::DONE ? w.start + w.text.size() : w.start + r;
}

qsizetype TextBoundaries::graphemeStart(qsizetype pos) const
{
    pos = clamp(pos);
    if (pos == 0 || pos == length_)
        return pos;
    const Window w = window(pos - kGraphemeMargin, pos + kGraphemeMargin);
    IteratorScope it(false, w.text);
    if (!it)
        return pos;
    const int32_t local = static_cast<int32_t>(pos - w.start);
    if (it->isBoundary(local))
        return pos;
    // preceding() would first align an offset inside a surrogate pair downwards.
    if (it->following(local) == icu::BreakIterator::DONE)
        return pos;
    const int32_t r = it->previous();
    return r == icu::BreakIterator::DONE ? w.start : w.start + r;
}

TextRange TextBoundaries::wordRange(qsizetype pos) const
{
    if (length_ == 0)
        return {0, 0};
    pos = clamp(pos);
    // At the end, the last unit's word is taken, so a double click after the text selects its last
    // word.
    if (pos == length_)
        --pos;
    const Window w = window(pos - kWordMargin, pos + kWordMargin);
    const qsizetype local = pos - w.start;
    // Example: in "foo bar", position 5 lies in [4,7), giving {4, 3}; without segments (no
    // iterator), one grapheme is taken.
    for (const Segment& s : wordSegments(w.text)) {
        if (local >= s.start && local < s.end)
            return {w.start + s.start, s.end - s.start};
    }
    return {pos, nextGrapheme(pos) - pos};
}

qsizetype TextBoundaries::previousWordStart(qsizetype pos) const
{
    pos = clamp(pos);
    if (pos == 0)
        return 0;
    // The window ends at pos, so a word running through pos is cut there but keeps its start.
    // Example: "foo bar" at 6 gives 4, and at 4 gives 0.
    const Window w = window(pos - kWordMargin, pos);
    const std::vector<Segment> segments = wordSegments(w.text);
    for (auto s = segments.rbegin(); s != segments.rend(); ++s) {
        if (s->word)
            return w.start + s->start;
    }
    return w.start;
}

qsizetype TextBoundaries::nextWordEnd(qsizetype pos) const
{
    pos = clamp(pos);
    if (pos >= length_)
        return length_;
    // The window starts a little before pos so that the word holding pos is segmented from its
    // real start. Example: "foo bar" at 3 skips the space and gives 7.
    const Window w = window(pos - kGraphemeMargin, pos + kWordMargin);
    const qsizetype local = pos - w.start;
    for (const Segment& s : wordSegments(w.text)) {
        if (s.end > local && s.word)
            return w.start + s.end;
    }
    return w.start + w.text.size();
}

qsizetype TextBoundaries::paragraphStart(qsizetype pos) const
{
    pos = clamp(pos);
    // A position between CR and LF belongs to the paragraph that break ends.
    const bool insideCrLf = pos > 0 && pos < length_ && fetch_(pos - 1, pos + 1) == QStringLiteral("\r\n");
    // Scanning back from the CR would find it as the break before pos; starting below it gives the
    // paragraph that the CR LF ends. Example: "a\r\nb" at 2 gives 0, and at 3 gives 3.
    qsizetype hi = insideCrLf ? pos - 1 : pos;
    while (hi > 0) {
        const qsizetype lo = std::max<qsizetype>(0, hi - kScanChunk);
        const QString chunk = fetch_(lo, hi);
        for (qsizetype i = chunk.size() - 1; i >= 0; --i) {
            if (isLineBreak(chunk.at(i).unicode()))
                return lo + i + 1;
        }
        hi = lo;
    }
    return 0;
}

qsizetype TextBoundaries::paragraphContentsEnd(qsizetype pos) const
{
    pos = clamp(pos);
    // Between CR and LF, the contents end at the CR. A pos that sits on a break itself returns
    // pos.
    if (pos > 0 && pos < length_ && fetch_(pos - 1, pos + 1) == QStringLiteral("\r\n"))
        return pos - 1;
    for (qsizetype lo = pos; lo < length_; lo += kScanChunk) {
        const qsizetype hi = std::min(length_, lo + kScanChunk);
        const QString chunk = fetch_(lo, hi);
        for (qsizetype i = 0; i < chunk.size(); ++i) {
            if (isLineBreak(chunk.at(i).unicode()))
                return lo + i;
        }
    }
    return length_;
}

qsizetype TextBoundaries::paragraphEnd(qsizetype pos) const
{
    const qsizetype contentsEnd = paragraphContentsEnd(pos);
    if (contentsEnd >= length_)
        return length_;
    const QString tail = fetch_(contentsEnd, std::min(length_, contentsEnd + 2));
    // A CR LF counts as one break of two units; any other break is one unit. Example: "a\r\nb" at
    // 0 ends its contents at 1 and its paragraph at 3.
    return contentsEnd + (tail == QStringLiteral("\r\n") ? 2 : 1);
}

TextRange TextBoundaries::paragraphRange(TextRange range) const
{
    const qsizetype start = clamp(range.location);
    // The last unit inside the range, not the range's end, picks the last paragraph: for {0, 3} of
    // "a\r\nb", last is 2, giving {0, 3}, whereas using 3 would pull in b's paragraph. An empty
    // range takes the paragraph at its start.
    const qsizetype last = range.length > 0 ? std::max(start, clamp(range.end()) - 1) : start;
    const qsizetype from = paragraphStart(start);
    return {from, paragraphEnd(last) - from};
}

qsizetype TextBoundaries::firstPossibleBreak(const char16_t* p, qsizetype i, qsizetype n)
{
#if defined(__SSE2__)
    // Tabs and other controls are common in source text: only the breaks themselves stop the scan.
    const __m128i lf = _mm_set1_epi16(0x0A);
    const __m128i cr = _mm_set1_epi16(0x0D);
    const __m128i nel = _mm_set1_epi16(0x85);
    // Masking the lowest bit maps both 0x2028 and 0x2029 onto 0x2028, so one comparison finds LS
    // and PS.
    const __m128i sepMask = _mm_set1_epi16(static_cast<short>(0xFFFE));
    const __m128i sep = _mm_set1_epi16(0x2028);
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i low = _mm_or_si128(_mm_cmpeq_epi16(v, lf), _mm_cmpeq_epi16(v, cr));
        const __m128i hit = _mm_or_si128(_mm_or_si128(low, _mm_cmpeq_epi16(v, nel)),
                                         _mm_cmpeq_epi16(_mm_and_si128(v, sepMask), sep));
        const int mask = _mm_movemask_epi8(hit);
        // movemask sets two bits per 16-bit lane, so halving the lowest set bit's index gives the
        // lane: a break in lane 3 sets bits 6 and 7 and returns i + 3.
        if (mask != 0) return i + (__builtin_ctz(static_cast<unsigned>(mask)) >> 1);
    }
#endif
    for (; i < n; ++i) {
        if (isLineBreak(p[i])) return i;
    }
    return n;
}

}  // namespace korimado
