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
    bool mayJoin(char32_t left, std::uint8_t leftLast, char32_t right, std::uint8_t rightLead) const
    {
        if ((left | right) < 0x80) return true;
        const std::uint32_t lastKey = partialKey + leftLast;
        const std::uint32_t leadKey = partialKey + rightLead;
        return test(left, right) || test(left, leadKey) || test(lastKey, right) || test(lastKey, leadKey);
    }

    // The count of a character of three bytes (U+0800 to U+FFFF) merged alone: a run of one
    // character is the most common run of a clause.
    int aloneCount(char32_t c) const { return (alone_[c / 16] >> (2 * (c % 16))) & 3; }

private:
    static constexpr unsigned bits = 18;
    // A side of a token that holds part of a character only, keyed by the byte at the boundary:
    // above every code point.
    static constexpr std::uint32_t partialKey = 0x110000;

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

    std::vector<std::uint32_t> alone_ = std::vector<std::uint32_t>(0x10000 / 16, 0);  // two bits a character
    std::vector<std::uint64_t> bits_ = std::vector<std::uint64_t>((std::size_t{1} << bits) / 64, 0);
};

}  // namespace korimado
