#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

namespace korimado {

// The ranks of byte strings of up to fifteen bytes that merging asked about lately and the rank
// table's filter did not rule out, found or not, in a table small enough to stay in the processor's
// cache. Merging a clause of kana and kanji asks about the same pairs of characters again and
// again, and each look-up in the rank table is megabytes away. One way per slot: a newer string
// displaces the older. A string is held by all its bytes and its length, so a hit is never
// another string.
class RecentRanks {
    static_assert(std::endian::native == std::endian::little);

public:
    static constexpr std::size_t longest = 15;

    // `first` holds the first eight bytes, `second` the rest with the length in its top byte, both
    // zero past the string; `hashed` is any good hash of them.
    // The rank kept for the string, or `unknown`.
    std::uint64_t find(std::uint64_t first, std::uint64_t second, std::uint64_t hashed) const
    {
        const Slot& s = slots_[hashed & mask];
        return s.first == first && s.second == second ? s.rank : unknown;
    }
    void keep(std::uint64_t first, std::uint64_t second, std::uint64_t hashed, std::uint64_t rank)
    {
        slots_[hashed & mask] = {first, second, rank};
    }

    static constexpr std::uint64_t unknown = ~std::uint64_t{0};

private:
    static constexpr std::size_t slots = 16384;
    static constexpr std::uint64_t mask = slots - 1;
    struct Slot {
        std::uint64_t first = 0;
        std::uint64_t second = 0;  // 0 only in an empty slot: every string kept has a length
        std::uint64_t rank = unknown;
    };
    std::unique_ptr<Slot[]> slots_ = std::make_unique<Slot[]>(slots);
};

}  // namespace korimado
