#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

namespace korimado {

class TokenRankTable;

// The three-byte characters a merge may take as one part from the start, with the count unchanged:
// those whose own bytes merge to one token, where no token that would join a part of the character
// to the byte before or after it ranks at or below the character's own merges. Such a token is
// never made while the character is in parts, and no token that joins the whole character to a
// neighbour is made before the character is whole, so the merges elsewhere come in the same order.
// A kana or kanji is a third of the parts and of the merges it would cost from its bytes.
class WholeCharacters {
public:
    WholeCharacters() = default;
    explicit WholeCharacters(const TokenRankTable& ranks);

    // Whether the character `c` (U+0800 to U+FFFF) is one part between the bytes `before` and
    // `after` of its piece, each -1 at the piece's edge.
    bool whole(char32_t c, int before, int after) const
    {
        const std::uint16_t entry = entries_[c];
        if (entry <= always) return entry == always;
        const Neighbours& n = neighbours_[entry - firstNeighbours];
        return (before < 0 || !n.before.test(static_cast<std::size_t>(before)))
            && (after < 0 || !n.after.test(static_cast<std::size_t>(after)));
    }
    bool any() const { return !entries_.empty(); }

private:
    static constexpr std::uint16_t never = 0;
    static constexpr std::uint16_t always = 1;
    static constexpr std::uint16_t firstNeighbours = 2;
    // The bytes beside the character that some token would join to a part of it first.
    struct Neighbours {
        std::bitset<256> before;
        std::bitset<256> after;
    };
    std::vector<std::uint16_t> entries_;  // by character: never, always, or firstNeighbours + index
    std::vector<Neighbours> neighbours_;
};

}  // namespace korimado
