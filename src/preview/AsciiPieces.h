#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace korimado {

// The pieces of the two pre-tokenizer expressions where a piece and all that decides its end are
// ASCII, read from an AsciiWindow's bytes. Each answers the piece's length, or 0 where a character
// beyond ASCII (or the window's end) may change it: PreTokenizer's full scanner decides there.
class AsciiPieces {
public:
    static std::size_t o200k(const std::uint8_t* p)
    {
        const std::uint8_t f = classes[p[0]];
        if (f & other) return 0;
        // [^\r\n\p{L}\p{N}]?(upper)*(lower)+ or the same with (upper)+(lower)*, then a contraction.
        const std::size_t s = (f & prefix) ? 1 : 0;
        const std::uint8_t g = classes[p[s]];
        if (g & letter) {
            std::size_t e = s;
            while (classes[p[e]] & upper) ++e;
            while (classes[p[e]] & lower) ++e;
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

    static std::size_t cl100k(const std::uint8_t* p)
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
            std::size_t e = s + 1;
            while (classes[p[e]] & letter) ++e;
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
            if (c >= 0x80) f = other;
            else if (c >= 'A' && c <= 'Z') f = upper;
            else if (c >= 'a' && c <= 'z') f = lower;
            else if (c >= '0' && c <= '9') f = digit;
            else if ((c >= 0x09 && c <= 0x0D) || c == ' ') f = space;
            if (c == '\r' || c == '\n') f |= lineBreak;
            if (!(f & (letter | digit | lineBreak | other))) f |= prefix;
            if (!(f & (letter | digit | space | other))) f |= symbol;
            t[static_cast<std::size_t>(c)] = f;
        }
        return t;
    }();
    static constexpr std::size_t undecided = ~std::size_t{0};

    static std::uint8_t folded(std::uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c + 32) : c; }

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
