#pragma once

#include <cstdint>
#include <vector>

namespace korimado {

class TokenRankTable;

// Which adjacent characters some token may hold bytes of both of. Where none can, no merge ever
// crosses the boundary (every part a merge makes is a token), and the bytes on each side merge
// alone in the same order: a long clause of kana and kanji is counted as its short runs. A bit
// table keyed by hash, small enough to stay in the processor's cache; a collision only keeps two
// characters together, which is never wrong.
class CharacterJoins {
public:
    explicit CharacterJoins(const TokenRankTable& ranks);

    // Whether a token of the table may span the boundary between `left` and `right`, whose UTF-8
    // ends in `leftLast` and starts with `rightLead`. Two ASCII characters always may.
    __attribute__((always_inline)) bool mayJoin(char32_t left, std::uint8_t leftLast, char32_t right, std::uint8_t rightLead) const
    {
        if ((left | right) < 0x80) return true;
        if (test(left, right)) return true;
        // Tokens that hold part of a character are few: they are looked for only beside the
        // characters and bytes they may hold.
        const std::uint32_t lastKey = partialKey + leftLast;
        const std::uint32_t leadKey = partialKey + rightLead;
        if ((flags(left) & joinsPartAfter) && test(left, leadKey)) return true;
        if ((flags(right) & joinsPartBefore) && test(lastKey, right)) return true;
        return partialLasts_[leftLast / 64] >> (leftLast % 64) & partialLeads_[rightLead / 64] >> (rightLead % 64) & 1
            && test(lastKey, leadKey);
    }
    // The count of a character of three bytes (U+0800 to U+FFFF) merged alone: a run of one
    // character is the most common run of a clause.
    int aloneCount(char32_t c) const { return flags(c) & aloneBits; }

private:
    static constexpr unsigned bits = 18;
    // A side of a token that holds part of a character only, keyed by the byte at the boundary:
    // above every code point.
    static constexpr std::uint32_t partialKey = 0x110000;

    // By character of the first plane, four bits: its count alone, and whether a token holds it
    // whole with part of the character after it or before it. Outside the first plane, both may.
    static constexpr unsigned aloneBits = 3;
    static constexpr unsigned joinsPartAfter = 4;
    static constexpr unsigned joinsPartBefore = 8;
    unsigned flags(char32_t c) const
    {
        return c < 0x10000 ? (characters_[c / 8] >> (4 * (c % 8))) & 15 : joinsPartAfter | joinsPartBefore;
    }
    void flag(char32_t c, unsigned bits)
    {
        if (c < 0x10000) characters_[c / 8] |= bits << (4 * (c % 8));
    }

    static std::uint64_t slot(std::uint32_t left, std::uint32_t right)
    {
        const std::uint64_t key = static_cast<std::uint64_t>(left) << 22 | right;
        return (key * 0x9e3779b97f4a7c15ULL) >> (64 - bits);
    }
    bool test(std::uint32_t left, std::uint32_t right) const
    {
        const std::uint64_t s = slot(left, right);
        return (bits_[s / 64] >> (s % 64)) & 1;
    }
    void set(std::uint32_t left, std::uint32_t right)
    {
        const std::uint64_t s = slot(left, right);
        bits_[s / 64] |= std::uint64_t{1} << (s % 64);
    }

    std::vector<std::uint32_t> characters_ = std::vector<std::uint32_t>(0x10000 / 8, 0);
    // The bytes at the boundary of tokens that hold part of a character on both sides of it.
    std::uint64_t partialLasts_[4] = {};
    std::uint64_t partialLeads_[4] = {};
    std::vector<std::uint64_t> bits_ = std::vector<std::uint64_t>((std::size_t{1} << bits) / 64, 0);
};

}  // namespace korimado
