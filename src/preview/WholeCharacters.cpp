#include "preview/WholeCharacters.h"

#include "preview/TokenRankTable.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

namespace korimado {

namespace {

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }
bool isThreeByteLead(unsigned char b) { return (b & 0xF0) == 0xE0; }

// A token that joins `part` bytes at one end of a character (1 to 3) to the byte beside them.
// `key` holds `part` and the bits of the character those bytes fix.
struct Joining {
    std::uint32_t key;
    std::uint8_t neighbour;
    std::uint32_t rank;
    bool operator<(const Joining& other) const { return key < other.key; }
};

std::uint32_t keyOf(std::size_t part, std::uint32_t bits) { return static_cast<std::uint32_t>(part) << 16 | bits; }

}  // namespace

WholeCharacters::WholeCharacters(const TokenRankTable& ranks) : entries_(0x10000, never)
{
    std::vector<Joining> before;  // tokens ending in the byte before and the character's first bytes
    std::vector<Joining> after;   // tokens starting with the character's last bytes and the byte after
    std::vector<std::pair<char32_t, std::uint32_t>> characters;
    ranks.forEach([&](std::string_view token, std::uint32_t rank) {
        const auto* b = reinterpret_cast<const unsigned char*>(token.data());
        const std::size_t n = token.size();
        if (n == 3 && isThreeByteLead(b[0]) && isContinuation(b[1]) && isContinuation(b[2])) {
            characters.emplace_back((b[0] & 0x0Fu) << 12 | (b[1] & 0x3Fu) << 6 | (b[2] & 0x3Fu), rank);
        }
        for (std::size_t part = 1; part <= 3 && part < n; ++part) {
            // The byte before a character ends the one before it: never a lead.
            const unsigned char* p = b + n - part;
            if (isThreeByteLead(p[0]) && std::all_of(p + 1, p + part, isContinuation) && b[n - part - 1] < 0xC0) {
                std::uint32_t bits = p[0] & 0x0Fu;
                for (std::size_t i = 1; i < part; ++i) bits = bits << 6 | (p[i] & 0x3Fu);
                before.push_back({keyOf(part, bits), b[n - part - 1], rank});
            }
            // The byte after a character starts the next one: never a continuation.
            const bool last = part == 3 ? isThreeByteLead(b[0]) && isContinuation(b[1]) && isContinuation(b[2])
                                        : std::all_of(b, b + part, isContinuation);
            if (last && !isContinuation(b[part])) {
                std::uint32_t bits = part == 3 ? b[0] & 0x0Fu : 0;
                for (std::size_t i = part == 3 ? 1 : 0; i < part; ++i) bits = bits << 6 | (b[i] & 0x3Fu);
                after.push_back({keyOf(part, bits), b[part], rank});
            }
        }
    });
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());

    for (const auto& [c, own] : characters) {
        if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) continue;
        const char u[] = {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                          static_cast<char>(0x80 | (c & 0x3F))};
        const std::optional<std::uint32_t> front = ranks.rank(std::string_view(u, 2));
        const std::optional<std::uint32_t> back = ranks.rank(std::string_view(u + 1, 2));
        // Its bytes never meet, or nothing says which pair meets first.
        if (!front && !back) continue;
        if (front && back && *front == *back) continue;
        const std::uint32_t first = front && back ? std::min(*front, *back) : front ? *front : *back;
        const std::uint32_t highest = std::max(first, own);
        Neighbours n;
        const auto mark = [highest](const std::vector<Joining>& joins, std::uint32_t key, std::bitset<256>& bytes) {
            auto [from, to] = std::equal_range(joins.begin(), joins.end(), Joining{key, 0, 0});
            for (; from != to; ++from) {
                if (from->rank <= highest) bytes.set(from->neighbour);
            }
        };
        mark(before, keyOf(1, c >> 12), n.before);
        mark(before, keyOf(2, c >> 6), n.before);
        mark(before, keyOf(3, c), n.before);
        mark(after, keyOf(1, c & 0x3F), n.after);
        mark(after, keyOf(2, c & 0xFFF), n.after);
        mark(after, keyOf(3, c), n.after);
        if (n.before.none() && n.after.none()) {
            entries_[c] = always;
        } else if (neighbours_.size() + firstNeighbours <= std::numeric_limits<std::uint16_t>::max()) {
            entries_[c] = static_cast<std::uint16_t>(firstNeighbours + neighbours_.size());
            neighbours_.push_back(n);
        }
    }
}

}  // namespace korimado
