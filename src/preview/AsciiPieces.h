#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korimado {

// The pieces of the two pre-tokenizer expressions where a piece and all that decides its end are
// ASCII, read from an AsciiWindow's bytes. Each answers the piece's length, or 0 where a character
// beyond ASCII (or the window's end) may change it: PreTokenizer's full scanner decides there.
class AsciiPieces {
public:
    [[gnu::always_inline]] static std::size_t o200k(const std::uint8_t* p)
    {
        const std::uint8_t f = classes[p[0]];
        if (f & other) return 0;
        // [^\r\n\p{L}\p{N}]?(upper)*(lower)+ or the same with (upper)+(lower)*, then a contraction.
        const std::size_t s = (f & prefix) ? 1 : 0;
        const std::uint8_t g = classes[p[s]];
        if (g & letter) {
            const std::size_t e = casedWordEnd(p, s);
            if (classes[p[e]] & other) return 0;
            if (p[e] != '\'') return e;
            const std::size_t tail = contraction(p + e + 1);
            if (tail == undecided) return 0;
            return tail > 0 ? e + 1 + tail : e;
        }
        if (g & other) return 0;
        if (f & digit) return digits(p);
        if ((f & symbol) || (p[0] == ' ' && (g & symbol))) return punctuation(p, true);
        return whiteSpace(p);
    }

    [[gnu::always_inline]] static std::size_t cl100k(const std::uint8_t* p)
    {
        const std::uint8_t f = classes[p[0]];
        if (f & other) return 0;
        if (p[0] == '\'') {
            const std::size_t tail = contraction(p + 1);
            if (tail == undecided) return 0;
            if (tail > 0) return 1 + tail;
        }
        // [^\r\n\p{L}\p{N}]?+\p{L}++
        const std::size_t s = (f & prefix) ? 1 : 0;
        const std::uint8_t g = classes[p[s]];
        if (g & letter) {
            const std::size_t e = letterRunEnd(p, s);
            return classes[p[e]] & other ? 0 : e;
        }
        if (g & other) return 0;
        if (f & digit) return digits(p);
        if ((f & symbol) || (p[0] == ' ' && (g & symbol))) return punctuation(p, false);
        return whiteSpace(p);
    }

private:
    // The classes the expressions see in ASCII (their \s is White_Space), and `other` for the
    // bytes that stand for everything else.
    enum : std::uint8_t {
        upper = 1,
        lower = 2,
        digit = 4,
        space = 8,
        lineBreak = 16,
        prefix = 32,  // [^\r\n\p{L}\p{N}]
        symbol = 64,  // [^\s\p{L}\p{N}]
        other = 128,
        letter = upper | lower,
    };
    static constexpr std::array<std::uint8_t, 256> classes = [] {
        std::array<std::uint8_t, 256> t{};
        for (int c = 0; c < 256; ++c) {
            std::uint8_t f = 0;
            if (c >= 0x80)
                f = other;
            else if (c >= 'A' && c <= 'Z')
                f = upper;
            else if (c >= 'a' && c <= 'z')
                f = lower;
            else if (c >= '0' && c <= '9')
                f = digit;
            else if ((c >= 0x09 && c <= 0x0D) || c == ' ')
                f = space;
            if (c == '\r' || c == '\n') f |= lineBreak;
            if (!(f & (letter | digit | lineBreak | other))) f |= prefix;
            if (!(f & (letter | digit | space | other))) f |= symbol;
            t[static_cast<std::size_t>(c)] = f;
        }
        return t;
    }();
    static constexpr std::size_t undecided = ~std::size_t{0};

    // Where the run of capitals and then of small letters from p[s] ends. Sixteen bytes at once
    // where they hold it: words are most pieces, and a loop's exit at a word's end is a guess the
    // processor often loses.
    static std::size_t casedWordEnd(const std::uint8_t* p, std::size_t s)
    {
#if defined(__SSE2__)
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + s));
        const unsigned capitals = inRange(v, 'A', 26);
        const unsigned small = inRange(v, 'a', 26);
        const unsigned head = static_cast<unsigned>(__builtin_ctz(~capitals));
        const unsigned end = head + static_cast<unsigned>(__builtin_ctz(~(small >> head)));
        if (end < 16) return s + end;
#endif
        std::size_t e = s;
        while (classes[p[e]] & upper) ++e;
        while (classes[p[e]] & lower) ++e;
        return e;
    }
    static std::size_t letterRunEnd(const std::uint8_t* p, std::size_t s)
    {
#if defined(__SSE2__)
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + s));
        const unsigned end = static_cast<unsigned>(__builtin_ctz(~(inRange(v, 'A', 26) | inRange(v, 'a', 26))));
        if (end < 16) return s + end;
#endif
        std::size_t e = s;
        while (classes[p[e]] & letter) ++e;
        return e;
    }
#if defined(__SSE2__)
    // The bits of the bytes of v from `low` to `low + count - 1`.
    static unsigned inRange(__m128i v, char low, char count)
    {
        const __m128i shifted = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - low)));
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(0x80 + count)))));
    }
#endif

    static std::uint8_t folded(std::uint8_t c)
    {
        return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c + 32) : c;
    }

    // The length of (?i:s|t|re|ve|m|ll|d) at p, after an apostrophe: 0 for none, `undecided`
    // where a character beyond ASCII decides (U+017F folds to s).
    static std::size_t contraction(const std::uint8_t* p)
    {
        const std::uint8_t a = folded(p[0]);
        if (classes[a] & other) return undecided;
        if (a == 's' || a == 't' || a == 'm' || a == 'd') return 1;
        if (a != 'l' && a != 'v' && a != 'r') return 0;
        const std::uint8_t b = folded(p[1]);
        if (classes[b] & other) return undecided;
        return (a == 'l' && b == 'l') || (a != 'l' && b == 'e') ? 2 : 0;
    }

    // Up to three digits: where fewer, one of another script may follow.
    static std::size_t digits(const std::uint8_t* p)
    {
        std::size_t e = 1;
        while (e < 3 && (classes[p[e]] & digit)) ++e;
        return e < 3 && (classes[p[e]] & other) ? 0 : e;
    }

    //  ?[^\s\p{L}\p{N}]+ and the line breaks (o200k: and slashes) after it.
    static std::size_t punctuation(const std::uint8_t* p, bool slashes)
    {
        std::size_t e = p[0] == ' ' ? 1 : 0;
        while (classes[p[e]] & symbol) ++e;
        if (classes[p[e]] & other) return 0;
        while (p[e] == '\r' || p[e] == '\n' || (slashes && p[e] == '/')) ++e;
        return classes[p[e]] & other ? 0 : e;  // the window may end inside the run
    }

    // A white-space run: up to its last line break, else all but its last, else itself. Where
    // the run meets `other` it may go on, or the text end there ($ and the look-ahead).
    static std::size_t whiteSpace(const std::uint8_t* p)
    {
        std::size_t e = 0;
        std::size_t afterBreak = 0;
        while (classes[p[e]] & space) {
            if (classes[p[e]] & lineBreak) afterBreak = e + 1;
            ++e;
        }
        if (e == 0 || (classes[p[e]] & other)) return 0;
        if (afterBreak > 0) return afterBreak;
        return e >= 2 ? e - 1 : e;
    }
};

}  // namespace korimado
