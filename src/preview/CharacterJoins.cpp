#include "preview/CharacterJoins.h"

#include "preview/TokenRankTable.h"

#include <cstring>
#include <optional>
#include <string_view>

namespace korimado {

namespace {

// The length a byte starts a character of; 0 for a continuation byte or one no character starts with.
std::size_t widthOf(unsigned char b)
{
    return b < 0x80 ? 1 : b < 0xC0 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : 0;
}

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The character of `n` bytes at `b`, or nothing where they are not one whole character.
__attribute__((always_inline)) inline std::optional<char32_t> characterOf(const unsigned char* b, std::size_t n)
{
    if (n == 0 || widthOf(b[0]) != n) return std::nullopt;
    if (n == 1) return b[0];
    char32_t c = b[0] & (0x7Fu >> n);
    for (std::size_t i = 1; i < n; ++i) {
        if (!isContinuation(b[i])) return std::nullopt;
        c = c << 6 | (b[i] & 0x3Fu);
    }
    return c;
}

}  // namespace

CharacterJoins::CharacterJoins(const TokenRankTable& ranks)
{
    ranks.forEach([&](std::string_view token, std::uint32_t) {
        const auto* b = reinterpret_cast<const unsigned char*>(token.data());
        const std::size_t n = token.size();
        if (n == 3 && widthOf(b[0]) == 3) {
            // Marked for now: the counts alone below ask whether a character is a token.
            if (const std::optional<char32_t> c = characterOf(b, 3)) {
                flag(*c, 1);
                return;
            }
        }
        // Most tokens are ASCII words: read as words, they are passed by at once.
        std::uint64_t high = 0;
        std::size_t i = 0;
        for (std::uint64_t word; i + 8 <= n; i += 8) {
            std::memcpy(&word, b + i, sizeof word);
            high |= word;
        }
        for (; i < n; ++i) high |= b[i];
        if ((high & 0x8080808080808080ULL) == 0) return;
        // Every place inside the token where a character of the text may begin.
        for (std::size_t p = 1; p < n; ++p) {
            if (widthOf(b[p]) == 0 || (b[p] < 0x80 && b[p - 1] < 0x80)) continue;
            std::size_t from = p - 1;
            while (from > 0 && widthOf(b[from]) == 0) --from;
            std::size_t to = p + 1;
            while (to < n && widthOf(b[to]) == 0) ++to;
            // A side that holds a whole character is keyed by it, one that holds part of one by
            // the byte at the boundary, which every character it may be part of has there.
            const std::optional<char32_t> left = characterOf(b + from, p - from);
            const std::optional<char32_t> right = characterOf(b + p, to - p);
            set(left ? *left : partialKey + b[p - 1], right ? *right : partialKey + b[p]);
            if (left && !right) flag(*left, joinsPartAfter);
            if (!left && right) flag(*right, joinsPartBefore);
            if (!left && !right) {
                partialLasts_[b[p - 1] / 64] |= std::uint64_t{1} << (b[p - 1] % 64);
                partialLeads_[b[p] / 64] |= std::uint64_t{1} << (b[p] % 64);
            }
        }
    });
    // Three bytes merge to one token if any two of them join first and the whole is a token,
    // else to two; with neither pair a token they stay three.
    for (char32_t c = 0x800; c < 0x10000; ++c) {
        constexpr std::uint64_t none = std::uint64_t{1} << 32;
        const unsigned char u[] = {static_cast<unsigned char>(0xE0 | c >> 12), static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F)),
                                   static_cast<unsigned char>(0x80 | (c & 0x3F))};
        const bool pair = ranks.pairRankOr(u[0], u[1], none) != none || ranks.pairRankOr(u[1], u[2], none) != none;
        const bool token = flags(c) & aloneBits;
        const std::uint32_t count = !pair ? 3 : token ? 1 : 2;
        characters_[c / 8] &= ~(aloneBits << (4 * (c % 8)));
        flag(c, count);
    }
}

}  // namespace korimado
