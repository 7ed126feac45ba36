#pragma once

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <string_view>

namespace korimado {

// Counts of pieces of eight to fifteen bytes, kept by two words: their first eight bytes and the
// rest with the length in the top byte, so the second word is never 0. One way per slot.
class TwoWordCounts {
public:
    static constexpr std::size_t longest = 15;

    std::optional<qint64> find(std::uint64_t first, std::uint64_t second, std::uint64_t hashed) const
    {
        const Slot& s = slots_[hashed & mask];
        if (s.first == first && (s.second & keyBits) == second) return static_cast<qint64>(s.second >> countShift);
        return std::nullopt;
    }
    void keep(std::uint64_t first, std::uint64_t second, std::uint64_t hashed, qint64 count)
    {
        // Fifteen bytes make at most fifteen tokens: the count fits above the length.
        slots_[hashed & mask] = {first, second | static_cast<std::uint64_t>(count) << countShift};
    }

private:
    static constexpr std::size_t slots = 16384;
    static constexpr std::uint64_t mask = slots - 1;
    static constexpr unsigned countShift = 60;
    static constexpr std::uint64_t keyBits = (std::uint64_t{1} << countShift) - 1;
    struct Slot {
        std::uint64_t first = 0;  // both 0: empty
        std::uint64_t second = 0;
    };
    std::unique_ptr<Slot[]> slots_ = std::make_unique<Slot[]>(slots);
};

// The token counts of short pieces met lately, in tables small enough to stay in the processor's
// cache (128 to 256 KiB each). Real text repeats its words, and a count found here costs no look-up in the rank table,
// whose slots and records are megabytes apart and a cache miss each. A piece is held by its bytes
// (zero-padded words), so a hit is never a different piece. One way per slot: a newer piece
// displaces the older.
class ShortPieceCounts {
    // A key's words are its bytes read in memory order, and a piece is read back from them so.
    static_assert(std::endian::native == std::endian::little);

public:
    static constexpr std::size_t longest = 24;

    // A piece of at most `longest` bytes, padded with zeros.
    struct Key {
        std::uint64_t words[3];
        std::uint32_t length;

        // bytes must be readable `longest` bytes past their start, whatever their length. Read back
        // as words, bytes just written one by one wait for their stores: a hot loop makes its key
        // in registers instead.
        static Key of(const char* bytes, std::size_t length)
        {
            // The mask of each word's bytes that belong to the piece, by the piece's length.
            static constexpr auto masks = [] {
                std::array<std::array<std::uint64_t, 3>, longest + 1> m{};
                for (std::size_t n = 0; n <= longest; ++n) {
                    for (std::size_t i = 0; i < 3; ++i) {
                        const std::size_t valid = n > 8 * i ? std::min<std::size_t>(n - 8 * i, 8) : 0;
                        m[n][i] = valid == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * valid)) - 1;
                    }
                }
                return m;
            }();
            Key key;
            std::memcpy(key.words, bytes, sizeof key.words);
            for (std::size_t i = 0; i < 3; ++i) key.words[i] &= masks[length][i];
            key.length = static_cast<std::uint32_t>(length);
            return key;
        }
        std::uint64_t hash() const
        {
            std::uint64_t h = (words[0] * 0x9e3779b97f4a7c15ULL) ^ (words[1] * 0xc2b2ae3d27d4eb4fULL)
                ^ (words[2] * 0x165667b19e3779f9ULL) ^ length;
            h ^= h >> 29;
            h *= 0xbf58476d1ce4e5b9ULL;
            return h ^ (h >> 32);
        }
    };

    std::optional<qint64> find(const Key& key, std::uint64_t hashed) const
    {
        const Slot& s = slots_[hashed & mask];
        if (s.length == key.length && s.words[0] == key.words[0] && s.words[1] == key.words[1] && s.words[2] == key.words[2]) {
            return s.count;
        }
        return std::nullopt;
    }
    void keep(const Key& key, std::uint64_t hashed, qint64 count)
    {
        // A count past 32 bits is a piece far longer than any held here.
        Slot& s = slots_[hashed & mask];
        std::memcpy(s.words, key.words, sizeof s.words);
        s.length = key.length;
        s.count = static_cast<std::uint32_t>(count);
    }

    // Pieces of eight to fifteen bytes, by their two words (wordsOf).
    static constexpr std::size_t longestInWords = TwoWordCounts::longest;
    std::optional<qint64> findWords(std::uint64_t first, std::uint64_t second, std::uint64_t hashed) const
    {
        return words_.find(first, second, hashed);
    }
    void keepWords(std::uint64_t first, std::uint64_t second, std::uint64_t hashed, qint64 count)
    {
        words_.keep(first, second, hashed, count);
    }
    // Pieces of up to seven bytes, by their TokenRankTable::wordKey, in a table of their own with
    // the count in the key's spare top bits: one word a slot keeps four times as many in the
    // processor's nearer caches, and nearly every piece is asked for here.
    std::optional<qint64> findWord(std::uint64_t key, std::uint64_t hashed) const
    {
        const std::uint64_t s = shortWords_[hashed & shortWordMask];
        if ((s & keyBits) == key) return static_cast<qint64>(s >> countShift);
        return std::nullopt;
    }
    void keepWord(std::uint64_t key, std::uint64_t hashed, qint64 count)
    {
        // A piece of seven bytes has at most seven tokens: the count fits the five spare bits.
        shortWords_[hashed & shortWordMask] = key | static_cast<std::uint64_t>(count) << countShift;
    }
    // The two words of a piece of eight to fifteen bytes; bytes readable sixteen bytes on.
    static std::pair<std::uint64_t, std::uint64_t> wordsOf(const char* bytes, std::size_t length)
    {
        std::uint64_t first;
        std::uint64_t rest;
        std::memcpy(&first, bytes, sizeof first);
        std::memcpy(&rest, bytes + sizeof first, sizeof rest);
        rest &= (std::uint64_t{1} << (8 * (length - sizeof first))) - 1;
        return {first, rest | static_cast<std::uint64_t>(length) << 56};
    }
    // The hash of a piece of eight to fifteen bytes, from its two words.
    static std::uint64_t hashWords(std::uint64_t first, std::uint64_t second)
    {
        std::uint64_t h = (first * 0x9e3779b97f4a7c15ULL) ^ second;
        h ^= h >> 29;
        h *= 0xbf58476d1ce4e5b9ULL;
        return h ^ (h >> 32);
    }

private:
    static constexpr std::size_t slots = 8192;
    static constexpr std::uint64_t mask = slots - 1;
    struct Slot {
        std::uint64_t words[3] = {};
        std::uint32_t length = 0;  // 0: empty; no piece looked up here is empty
        std::uint32_t count = 0;
    };
    static_assert(sizeof(Slot) == 32);

    std::unique_ptr<Slot[]> slots_ = std::make_unique<Slot[]>(slots);
    TwoWordCounts words_;
    // A key's length, at most seven, takes three of its top byte's bits; 0: empty, as no key is.
    static constexpr unsigned countShift = 59;
    static constexpr std::uint64_t keyBits = (std::uint64_t{1} << countShift) - 1;
    static constexpr std::size_t shortWordSlots = 16384;
    static constexpr std::uint64_t shortWordMask = shortWordSlots - 1;
    std::unique_ptr<std::uint64_t[]> shortWords_ = std::make_unique<std::uint64_t[]>(shortWordSlots);
};

}  // namespace korimado
