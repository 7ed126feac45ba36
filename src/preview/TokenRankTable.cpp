/*
 * Builds the rank table from a rank file and answers look-ups in it. parse() walks the file line
 * by line, decodes each Base64 token and its decimal rank, and insert()s them into an
 * open-addressing table that reserve() sized and grow() doubles before it would pass half load.
 * Tokens of up to seven bytes are kept whole in their slot; a longer one gets a record (rank,
 * length in 7-bit groups, bytes) appended to bytes_, and its slot keeps a tag and the record's
 * offset. insert() also sets the filter bit and the dense pair entry that the header's fast paths
 * read.
 */
#include "preview/TokenRankTable.h"

#include "preview/LocalTokenizer.h"

#include <array>
#include <cstring>

namespace korimado {

namespace {

// Each byte's six-bit Base64 value, or -1 for any byte outside the alphabet, so '=' and bytes past
// 127 fail the sign test.
constexpr std::array<std::int8_t, 256> base64Values = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return values;
}();

// Standard alphabet with padding; anything else is no Base64 text.
bool decodeBase64(std::string_view text, std::string& out)
{
    out.clear();
    if (text.empty() || text.size() % 4 != 0) return false;
    std::size_t padding = 0;
    // Only the last one or two characters count as padding; an '=' anywhere else fails the
    // alphabet look-up and the text is rejected.
    if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t quad = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            // The last `padding` positions of the final quad must be '=' and add zero bits to the
            // quad.
            const bool padded = i + 4 == text.size() && j >= 4 - padding;
            int v = 0;
            if (padded) {
                if (c != '=') return false;
            } else {
                v = base64Values[static_cast<unsigned char>(c)];
                if (v < 0) return false;
            }
            quad = (quad << 6) | static_cast<std::uint32_t>(v);
        }
        // A quad holds 24 bits, its bytes at bits 16, 8 and 0: padding 2 keeps only the first byte
        // of the last quad, padding 1 the first two.
        out.push_back(static_cast<char>(quad >> 16));
        if (!(i + 4 == text.size() && padding == 2)) out.push_back(static_cast<char>((quad >> 8) & 0xFF));
        if (!(i + 4 == text.size() && padding >= 1)) out.push_back(static_cast<char>(quad & 0xFF));
    }
    return true;
}

bool parseRank(std::string_view text, std::uint32_t& rank)
{
    // Ten digits reach every 32-bit value and keep the 64-bit sum below overflow (at most
    // 9999999999); a sign, a space or a trailing CR fails the digit test.
    if (text.empty() || text.size() > 10) return false;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > UINT32_MAX) return false;
    rank = static_cast<std::uint32_t>(value);
    return true;
}

}  // namespace

TokenRankTable TokenRankTable::parse(const QByteArray& file, std::size_t expectedEntries)
{
    TokenRankTable table;
    table.reserve(expectedEntries);
    const std::string_view all(file.constData(), static_cast<std::size_t>(file.size()));
    std::string decoded;
    std::size_t start = 0;
    while (start < all.size()) {
        // A last line with no LF is still read; an empty line, such as after a final LF, is
        // skipped.
        std::size_t end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        const std::string_view line = all.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        // The first space splits token from rank; a second space falls into the rank text and
        // fails parseRank.
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) throw CountingError::malformedTable;
        std::uint32_t rank = 0;
        if (!decodeBase64(line.substr(0, space), decoded) || !parseRank(line.substr(space + 1), rank)) {
            throw CountingError::malformedTable;
        }
        // decoded is reused for every line, so insert() copies the bytes into a slot key or into
        // bytes_.
        table.insert(decoded, rank);
    }
    return table;
}

void TokenRankTable::reserve(std::size_t entries)
{
    static_assert(sizeof(Slot) == 16, "a slot is a quarter of a cache line");
    // Only tokens past seven bytes have records, about a third of a published table's, of about
    // fifteen bytes; pages reserved past the end are never touched.
    bytes_.reserve(entries * 8);
    // A power of two so that mask_ picks a slot, and at least twice the expected entries so
    // parsing stays under half load: 200000 entries give 524288 slots.
    std::size_t slots = 1024;
    while (slots < entries * 2) slots *= 2;
    slots_.assign(slots, Slot{});
    mask_ = slots - 1;
}

std::uint64_t TokenRankTable::hash(std::string_view bytes)
{
    // Eight bytes at a time with a multiply-xorshift mix: pieces are short, and byte-wise hashing
    // was a tenth of a count.
    const auto mix = [](std::uint64_t x) {
        x ^= x >> 32;
        x *= 0xd6e8feb86659fd93ULL;
        x ^= x >> 32;
        return x;
    };
    // A short token's slot is found from its word, as shortRank() finds it.
    if (bytes.size() <= longestInline && !bytes.empty()) return mixed(inlineKey(bytes));
    // Seeding with the length keeps pieces that differ only by trailing zero bytes apart, as the
    // last word is zero-padded.
    std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ (bytes.size() * 0xff51afd7ed558ccdULL);
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    while (n >= 8) {
        std::uint64_t k;
        std::memcpy(&k, p, 8);
        h = mix(h ^ k) * 0x9e3779b97f4a7c15ULL;
        p += 8;
        n -= 8;
    }
    if (n > 0) {
        std::uint64_t k = 0;
        std::memcpy(&k, p, n);
        h = mix(h ^ k) * 0x9e3779b97f4a7c15ULL;
    }
    return mix(h);
}

std::string_view TokenRankTable::slotBytes(const Slot& slot, char (&room)[8]) const
{
    // inlined 0 marks a long token, whose bytes lie in its record; a short one's length sits in
    // the top byte, past the bytes kept in room.
    if (slot.inlined == 0) return recordAt(slot.value).bytes;
    std::memcpy(room, &slot.inlined, sizeof room);
    return {room, static_cast<std::size_t>(slot.inlined >> 56)};
}

void TokenRankTable::grow()
{
    // No hash is stored, so each slot is rehashed from its bytes; keys are already distinct, so
    // each goes to the first empty slot of its probe.
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.isEmpty()) continue;
        char room[8];
        std::uint64_t i = hash(slotBytes(slot, room)) & mask_;
        while (!slots_[i].isEmpty()) i = (i + 1) & mask_;
        slots_[i] = slot;
    }
}

// A record is a 4-byte rank in memory order, then the length in 7-bit groups, low first, the high
// bit set on all but the last: length 300 is 0xAC 0x02.
TokenRankTable::Record TokenRankTable::recordAt(std::uint32_t offset) const
{
    const char* p = bytes_.data() + offset;
    Record r;
    std::memcpy(&r.rank, p, sizeof r.rank);
    p += sizeof r.rank;
    std::size_t length = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*p++);
        length |= static_cast<std::size_t>(byte & 0x7F) << shift;
        if (byte < 0x80) break;
    }
    r.bytes = {p, length};
    return r;
}

void TokenRankTable::insert(std::string_view bytes, std::uint32_t rank)
{
    if (bytes.empty()) return;  // no piece is empty: such a token is never looked up
    // Growing before placing keeps the load at most half, so every probe chain ends at an empty
    // slot.
    if ((entries_ + 1) * 2 > slots_.size()) grow();
    const std::uint64_t h = hash(bytes);
    addToFilter(h);
    std::uint64_t i = h & mask_;
    // A rank equal to noPair cannot be told from no pair in pairs_, so the flag sends pairRankOr()
    // to the full look-up.
    if (bytes.size() == 2) {
        pairs_[static_cast<unsigned char>(bytes[0]) << 8 | static_cast<unsigned char>(bytes[1])] = rank;
        pairRankedNoPair_ = pairRankedNoPair_ || rank == noPair;
    }
    if (bytes.size() <= longestInline) {
        const std::uint64_t key = inlineKey(bytes);
        // A repeated short token gets its rank overwritten in place and is not counted again: the
        // later rank wins.
        for (; !slots_[i].isEmpty(); i = (i + 1) & mask_) {
            if (slots_[i].inlined == key) {
                slots_[i].value = rank;
                return;
            }
        }
        slots_[i] = {key, 0, rank};
        ++entries_;
        return;
    }
    // tagOf() sets the low bit, so a long token's slot never looks empty.
    const std::uint32_t tag = tagOf(h);
    for (; !slots_[i].isEmpty(); i = (i + 1) & mask_) {
        Slot& s = slots_[i];
        // The record is read only when the tags agree; a repeated long token gets the rank inside
        // its record rewritten.
        if (s.inlined == 0 && s.tag == tag && recordAt(s.value).bytes == bytes) {
            std::memcpy(bytes_.data() + s.value, &rank, sizeof rank);
            return;
        }
    }
    // Offsets are 32 bits: a table that big is no rank file.
    if (bytes_.size() + bytes.size() + 16 > UINT32_MAX) throw CountingError::malformedTable;
    slots_[i] = {0, tag, static_cast<std::uint32_t>(bytes_.size())};
    char head[sizeof rank + 10];
    std::memcpy(head, &rank, sizeof rank);
    std::size_t n = sizeof rank;
    for (std::size_t length = bytes.size();; length >>= 7) {
        head[n++] = static_cast<char>(length < 0x80 ? length : (length & 0x7F) | 0x80);
        if (length < 0x80) break;
    }
    bytes_.append(head, n);
    bytes_.append(bytes);
    ++entries_;
}

std::optional<std::uint32_t> TokenRankTable::rank(std::string_view bytes, std::uint64_t hashed) const
{
    // With no slots the mask would index nothing; a clear filter bit means no insert set it, so
    // the bytes are no token.
    if (slots_.empty() || bytes.empty() || !mayHold(hashed)) return std::nullopt;
    if (bytes.size() <= longestInline) {
        const std::uint64_t key = inlineKey(bytes);
        for (std::uint64_t i = hashed & mask_;; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.inlined == key) return s.value;
            if (s.isEmpty()) return std::nullopt;
        }
    }
    const std::uint32_t tag = tagOf(hashed);
    // Half load leaves an empty slot on every probe, which ends a miss.
    for (std::uint64_t i = hashed & mask_;; i = (i + 1) & mask_) {
        const Slot& s = slots_[i];
        if (s.isEmpty()) return std::nullopt;
        if (s.inlined == 0 && s.tag == tag) {
            const Record r = recordAt(s.value);
            if (r.bytes.size() == bytes.size() && std::memcmp(r.bytes.data(), bytes.data(), bytes.size()) == 0) {
                return r.rank;
            }
        }
    }
}

// True only when each of the 256 one-byte strings has a rank.
bool TokenRankTable::hasEverySingleByte() const
{
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        if (!rank(std::string_view(&c, 1))) return false;
    }
    return true;
}

}  // namespace korimado
