#pragma once

#include <QByteArray>

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korimado {

// The merge rank of every token's bytes, read from a rank file: one "<Base64> <rank>" line per
// token, LF line ends. An open-addressing table of at most half load holds a 16-byte slot per
// token. A token of up to seven bytes (most of them, and nearly every pair a merge asks about)
// lies in its slot whole, with its rank: a look-up reads one slot line. A longer one's slot holds
// its hash tag and the offset of its record (rank, length, bytes) in a single buffer, which a
// look-up compares only when the tags agree.
class TokenRankTable {
    // A short token's bytes are read as a word in memory order.
    static_assert(std::endian::native == std::endian::little);

public:
    // Throws CountingError::malformedTable on any line that is not Base64, one space and a decimal
    // rank that fits in 32 bits. A repeated byte sequence keeps the later rank.
    static TokenRankTable parse(const QByteArray& file, std::size_t expectedEntries);

    std::optional<std::uint32_t> rank(std::string_view bytes) const { return rank(bytes, hash(bytes)); }
    // With the bytes' hash() already made, as a caller that also keeps counts by piece has.
    std::optional<std::uint32_t> rank(std::string_view bytes, std::uint64_t hashed) const;
    static std::uint64_t hash(std::string_view bytes);

    static constexpr std::size_t longestInline = 7;
    // A short piece's key: its bytes in the low bytes of a word, its length in the top one.
    static std::uint64_t wordKey(std::uint64_t word, std::size_t length)
    {
        return word | (static_cast<std::uint64_t>(length) << 56);
    }
    // The hash() of a short piece, from its key.
    static std::uint64_t mixed(std::uint64_t key)
    {
        key ^= key >> 29;
        key *= 0xbf58476d1ce4e5b9ULL;
        return key ^ (key >> 32);
    }
    // The rank of the `length` (1 to longestInline) bytes in the low bytes of `word`, the rest
    // zero, or `none` (above every rank): what merging a word asks most, without hashing bytes
    // one by one. Two slots are read before anything is decided: whether a candidate is a token
    // is a coin toss the processor cannot learn, and a lost guess costs more than the read.
    std::uint64_t shortRankOr(std::uint64_t word, std::size_t length, std::uint64_t none) const
    {
        const std::uint64_t key = wordKey(word, length);
        const std::uint64_t hashed = mixed(key);
        if (!mayHold(hashed)) return none;
        for (std::uint64_t i = hashed & mask_;; i = (i + 2) & mask_) {
            const Slot& a = slots_[i];
            const Slot& b = slots_[(i + 1) & mask_];
            const std::uint64_t found = a.inlined == key ? a.value : b.inlined == key ? b.value : none;
            // Past an empty slot no entry of this key can lie.
            if (found != none || a.isEmpty() || b.isEmpty()) return found;
        }
    }
    // Starts reading the slot rank() reads first for bytes of this hash(), without waiting for it.
    void prefetch(std::uint64_t hashed) const { __builtin_prefetch(&slots_[hashed & mask_]); }
    // Starts reading the slot shortRankOr() reads first for these bytes, without waiting for it.
    void prefetchShort(std::uint64_t word, std::size_t length) const
    {
        __builtin_prefetch(&slots_[mixed(wordKey(word, length)) & mask_]);
    }
    // The rank of two bytes, or `none`, from a dense table that merging a word keeps in the cache.
    std::uint64_t pairRankOr(unsigned char first, unsigned char second, std::uint64_t none) const
    {
        const std::uint32_t r = pairs_[first << 8 | second];
        if (r != noPair || !pairRankedNoPair_) return r != noPair ? r : none;
        const char bytes[] = {static_cast<char>(first), static_cast<char>(second)};
        const std::optional<std::uint32_t> ranked = rank(std::string_view(bytes, 2));
        return ranked ? *ranked : none;
    }
    // One bit per token, by its hash's top bits, small enough to stay in the processor's cache:
    // most strings a merge asks about are no token, and are mostly told so here, without a slot
    // read megabytes away.
    bool mayHold(std::uint64_t hashed) const
    {
        const std::uint64_t bit = hashed >> (64 - filterBits);
        return (filter_[bit / 64] >> (bit % 64)) & 1;
    }
    std::size_t size() const { return entries_; }
    // Calls f(bytes, rank) for every token, in no order: the short ones from their slots, the
    // long ones from their records in the order they lie. Read through their slots, each record
    // was a miss of the processor's caches.
    template <typename F>
    void forEach(F&& f) const
    {
        for (const Slot& slot : slots_) {
            if (slot.inlined == 0) continue;
            char room[8];
            f(slotBytes(slot, room), slot.value);
        }
        for (std::size_t at = 0; at < bytes_.size();) {
            const Record r = recordAt(static_cast<std::uint32_t>(at));
            f(r.bytes, r.rank);
            at = static_cast<std::size_t>(r.bytes.data() + r.bytes.size() - bytes_.data());
        }
    }
    bool hasEverySingleByte() const;

private:
    struct Slot {
        std::uint64_t inlined;  // a short token's bytes with its length in the top byte; 0: none
        std::uint32_t tag;      // a long token's hash's high half, never 0; 0 with no bytes: empty
        std::uint32_t value;    // a short token's rank, a long one's record offset in bytes_
        bool isEmpty() const { return inlined == 0 && tag == 0; }
    };
    struct Record {
        std::uint32_t rank;
        std::string_view bytes;
    };

    void reserve(std::size_t entries);
    void insert(std::string_view bytes, std::uint32_t rank);
    // A short token's slot key: its bytes and its length, never 0.
    static std::uint64_t inlineKey(std::string_view bytes)
    {
        std::uint64_t key = 0;
        std::memcpy(&key, bytes.data(), bytes.size());
        return key | (static_cast<std::uint64_t>(bytes.size()) << 56);
    }
    std::string_view slotBytes(const Slot& slot, char (&room)[8]) const;
    void grow();
    static std::uint32_t tagOf(std::uint64_t hashed) { return static_cast<std::uint32_t>(hashed >> 32) | 1u; }
    Record recordAt(std::uint32_t offset) const;

    static constexpr unsigned filterBits = 21;
    void addToFilter(std::uint64_t hashed)
    {
        const std::uint64_t bit = hashed >> (64 - filterBits);
        filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
    std::vector<std::uint64_t> filter_ = std::vector<std::uint64_t>((std::size_t{1} << filterBits) / 64, 0);
    static constexpr std::uint32_t noPair = UINT32_MAX;
    std::string bytes_;
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> pairs_ = std::vector<std::uint32_t>(65536, noPair);
    bool pairRankedNoPair_ = false;  // then noPair in pairs_ may also be a pair's rank
    std::size_t entries_ = 0;
    std::uint64_t mask_ = 0;
};

}  // namespace korimado
