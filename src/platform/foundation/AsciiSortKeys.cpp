/*
 * Writes a collator's own sort keys for ASCII strings from a table that is learned once from that
 * collator. learn asks the collator for the key of each character alone and of each character
 * doubled. From these it marks every character as ignorable, weighed by one primary, a digit
 * weighed by value, or left to the collator, and it records which primary lead bytes are written
 * once across a run. It then hands the characters of ASCII contractions to the collator and keeps
 * the table only if agreesWith finds its keys equal to the collator's, byte for byte. write feeds
 * each weight to Primaries, which writes through a Sink, then adds one secondary level and the
 * terminating zero.
 */
#include "platform/foundation/AsciiSortKeys.h"

#include <unicode/coll.h>
#include <unicode/tblcoll.h>
#include <unicode/ucol.h>
#include <unicode/uniset.h>
#include <unicode/usetiter.h>

#include <vector>

namespace korimado {

namespace {

// Bytes of the collator's key format that the table writes itself.
constexpr uint8_t levelSeparator = 0x01;
constexpr uint8_t compressionLow = 0x03;    // ends a run of one lead byte before a lower one
constexpr uint8_t compressionHigh = 0xff;   // and before a higher one
constexpr uint8_t commonSecondary = 0x05;   // a run of n common secondaries is one byte, 5 + n − 1
constexpr uint8_t commonRunFull = 0x25;     // for each full 33 of them before it
// Worked through write: 40 primaries leave 39 after the decrement, so the key gets one 0x25 and
// then 5 + 6 = 0x0b.
constexpr uint32_t commonRunLength = 33;

// Counts every byte it is given but stores only those that fit, so write can report the full size
// a key needs, as getSortKey does when the buffer is short.
class Sink {
public:
    Sink(uint8_t* buffer, int32_t capacity) : buffer_(buffer), capacity_(capacity) {}
    void put(uint8_t byte)
    {
        if (size_ < capacity_) buffer_[size_] = byte;
        ++size_;
    }
    int32_t size() const { return size_; }

private:
    uint8_t* buffer_;
    int32_t capacity_;
    int32_t size_ = 0;
};

// The primary level, one weight at a time: a run of weights whose lead byte may be compressed
// writes that byte once.
class Primaries {
public:
    // Keeps references to the sink and to the compressibility table, so both must outlive it.
    Primaries(Sink& sink, const std::array<bool, 256>& compressible) : sink_(sink), compressible_(compressible) {}

    // A lead byte is written only when it differs from the last compressible weight's lead. When a
    // run ends, 0x03 or 0xff goes first, depending on whether p sorts below or above that weight.
    // Trailing zero bytes are not written: 0x2a300000 writes 0x2a 0x30.
    void add(uint32_t p)
    {
        // The count of weights sets the length of the secondary level that write appends.
        ++count_;
        const uint32_t lead = p >> 24;
        if (previous_ == 0 || lead != previous_ >> 24) {
            if (previous_ != 0) sink_.put(p < previous_ ? compressionLow : compressionHigh);
            sink_.put(static_cast<uint8_t>(lead));
        }
        // Zero stands for "no run", so after a weight whose lead is not compressible the next lead
        // is always written, with no compression byte before it.
        previous_ = compressible_[lead] ? p : 0;
        if (p & 0xffffff) {
            sink_.put(static_cast<uint8_t>(p >> 16));
            if (p & 0xffff) {
                sink_.put(static_cast<uint8_t>(p >> 8));
                if (p & 0xff) sink_.put(static_cast<uint8_t>(p));
            }
        }
    }
    uint32_t count() const { return count_; }

private:
    Sink& sink_;
    const std::array<bool, 256>& compressible_;
    uint32_t previous_ = 0;
    uint32_t count_ = 0;
};

// A run of decimal digits weighed by its value: leading zeros dropped, small numbers in one
// weight, larger ones as the count of digit pairs and then the pairs, three to a weight.
void addNumber(Primaries& out, uint32_t lead, const uint8_t* digits, int32_t length)
{
    int32_t at = 0;
    do {
        while (at < length - 1 && digits[at] == 0) ++at;
        // Runs longer than 254 digits are cut into segments, and each segment drops its own
        // leading zeros and is weighed as a number of its own.
        const int32_t segment = std::min(length - at, 254);
        const uint8_t* d = digits + at;
        at += segment;
        // Up to seven digits are valued directly. "05" is 5, which is below 74, so it becomes one
        // weight with byte 2 + 5 = 7.
        if (segment <= 7) {
            uint32_t value = d[0];
            for (int32_t i = 1; i < segment; ++i) value = value * 10 + d[i];
            if (value < 74) {
                out.add(lead | ((2 + value) << 16));
                continue;
            }
            // The next 40 × 254 values take two bytes: 100 becomes 26, giving 76 + 0 and then 2 +
            // 26 = 28.
            value -= 74;
            if (value < 40 * 254) {
                out.add(lead | ((76 + value / 254) << 16) | ((2 + value % 254) << 8));
                continue;
            }
            // Values past that take a range byte from 116, then two base-254 digits, the lowest in
            // the last byte.
            value -= 40 * 254;
            if (value < 16 * 254 * 254) {
                uint32_t p = lead | (2 + value % 254);
                value /= 254;
                p |= (2 + value % 254) << 8;
                value /= 254;
                out.add(p | ((116 + value % 254) << 16));
                continue;
            }
        }
        // Longer numbers give a byte counting the digit pairs, then each pair v as 11 + 2v, three
        // bytes to a weight. For "12345678" the count byte is 132, then 35 and 79 fill the first
        // weight, and 123 and 166 fill the second.
        const int32_t pairs = (segment + 1) / 2;
        uint32_t p = lead | (static_cast<uint32_t>(132 - 4 + pairs) << 16);
        // Trailing pairs of zero digits are left out of the bytes, while the pair count written
        // above still includes them.
        int32_t n = segment;
        while (d[n - 1] == 0 && d[n - 2] == 0) n -= 2;
        uint32_t pair;
        int32_t pos;
        // With an odd count the first digit stands alone, so the remaining digits pair up from the
        // end.
        if (n & 1) {
            pair = d[0];
            pos = 1;
        } else {
            pair = d[0] * 10 + d[1];
            pos = 2;
        }
        pair = 11 + 2 * pair;
        // The first weight already holds the count byte at bits 16–23, so its first pair goes at
        // bits 8–15.
        int shift = 8;
        while (pos < n) {
            // A full weight is added, and the next one starts from the lead with room from bit 16
            // down.
            if (shift == 0) {
                out.add(p | pair);
                p = lead;
                shift = 16;
            } else {
                p |= pair << shift;
                shift -= 8;
            }
            pair = 11 + 2 * (d[pos] * 10 + d[pos + 1]);
            pos += 2;
        }
        // The final pair is written one lower, as an even byte, while every earlier pair byte is
        // odd.
        out.add(p | ((pair - 1) << shift));
    } while (at < length);
}

// Tries a 64-byte buffer, then asks again with exactly the size the collator reports. The result
// keeps the terminating zero and is empty when the collator returns zero or less.
std::vector<uint8_t> collatorKey(const icu::Collator& collator, const char16_t* units, int32_t length)
{
    std::vector<uint8_t> key(64);
    const auto* u = reinterpret_cast<const UChar*>(units);
    int32_t n = collator.getSortKey(u, length, key.data(), static_cast<int32_t>(key.size()));
    if (n > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<size_t>(n));
        n = collator.getSortKey(u, length, key.data(), n);
    }
    key.resize(static_cast<size_t>(std::max(n, 0)));
    return key;
}

std::vector<uint8_t> collatorKey(const icu::Collator& collator, std::u16string_view s)
{
    return collatorKey(collator, s.data(), static_cast<int32_t>(s.size()));
}

}  // namespace

// Gives nothing when the collator is not rule-based, when its contractions cannot be read, or when
// the learned table disagrees with the collator's keys.
std::unique_ptr<AsciiSortKeys> AsciiSortKeys::learn(const icu::Collator& collator)
{
    // Only keys that end after the secondary level, with nothing for an empty string.
    if (collatorKey(collator, u"") != std::vector<uint8_t>{levelSeparator, 0}) return nullptr;
    // The rule-based collator is needed below to list its contractions.
    const auto* rules = dynamic_cast<const icu::RuleBasedCollator*>(&collator);
    if (!rules) return nullptr;
    std::unique_ptr<AsciiSortKeys> keys(new AsciiSortKeys);

    UErrorCode status = U_ZERO_ERROR;
    // Numeric ordering counts only when the attribute is read without error.
    const bool numeric = collator.getAttribute(UCOL_NUMERIC_COLLATION, status) == UCOL_ON && U_SUCCESS(status);
    const auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };

    // What each character weighs alone: nothing, or one primary with the common secondary.
    enum Compression : uint8_t { Unknown, Yes, No, Conflict };
    // Indexed by primary lead byte. Value-initialization starts every entry as Unknown.
    std::array<Compression, 256> leads{};
    for (char16_t c = 0; c < 128; ++c) {
        const std::vector<uint8_t> key = collatorKey(collator, std::u16string_view(&c, 1));
        if (key == std::vector<uint8_t>{levelSeparator, 0}) {
            keys->kinds_[c] = Ignorable;
            continue;
        }
        // Only the shape of one to four primary bytes, then 0x01, 0x05, 0 is taken. A key 2a 30 01
        // 05 00 gives bytes = 2, and the size check runs before bytes is used.
        const size_t bytes = key.size() - 3;
        if (key.size() < 4 || bytes > 4 || key[bytes] != levelSeparator || key[bytes + 1] != commonSecondary ||
            key[bytes + 2] != 0)
            continue;
        uint32_t p = 0;
        // Packs the primary bytes from the top down, so 2a 30 becomes 0x2a300000, the form
        // Primaries::add takes.
        for (size_t i = 0; i < 4; ++i) p = (p << 8) | (i < bytes ? key[i] : 0);
        if (p >> 24 <= 2 || p >> 24 == compressionHigh) continue;  // separators and terminators
        keys->kinds_[c] = Weighed;
        keys->primaries_[c] = p;
        if (numeric && isDigit(c)) continue;  // two digits are one number
        // Twice in a row shows whether the lead byte is written once for both.
        const char16_t twice[2] = {c, c};
        const std::vector<uint8_t> both = collatorKey(collator, twice, 2);
        // whole is the primary written twice in full; compressed is the primary followed by the
        // same bytes without their lead.
        std::vector<uint8_t> whole(key.begin(), key.begin() + bytes);
        whole.insert(whole.end(), key.begin(), key.begin() + bytes);
        std::vector<uint8_t> compressed(key.begin(), key.begin() + bytes);
        compressed.insert(compressed.end(), key.begin() + 1, key.begin() + bytes);
        const std::vector<uint8_t> primaries(both.begin(), both.begin() + std::min(both.size(), whole.size()));
        Compression& lead = leads[p >> 24];
        // The doubled key shows No when it begins with whole and then the separator, and Yes when
        // it begins with compressed and then the separator. Yes needs a primary of at least two
        // bytes. Any other shape is Conflict.
        const Compression seen = both.size() > whole.size() && primaries == whole && both[whole.size()] == levelSeparator
                                     ? No
                                 : bytes > 1 && std::equal(compressed.begin(), compressed.end(), both.begin()) &&
                                         both.size() > compressed.size() && both[compressed.size()] == levelSeparator
                                     ? Yes
                                     : Conflict;
        // Every character sharing a lead byte must give the same answer, or that lead becomes
        // Conflict.
        lead = lead == Unknown || lead == seen ? seen : Conflict;
    }
    // A second pass, since a lead's answer is final only once every character has been seen.
    for (char16_t c = 0; c < 128; ++c) {
        if (keys->kinds_[c] != Weighed || (numeric && isDigit(c))) continue;
        const Compression lead = leads[keys->primaries_[c] >> 24];
        if (lead == Conflict) keys->kinds_[c] = ByCollator;
        keys->compressible_[keys->primaries_[c] >> 24] = lead == Yes;
    }

    // Runs of digits weighing by their value: each digit alone is its value in the numbers' lead.
    if (numeric) {
        const uint32_t lead = keys->primaries_[u'0'] & 0xff000000;
        // Digits are keyed by the table only if each digit d weighs lead | (2 + d) << 16, the
        // one-weight form addNumber gives 0 to 9. Otherwise all ten go to the collator.
        bool byValue = lead != 0;
        for (char16_t d = u'0'; d <= u'9'; ++d)
            byValue = byValue && keys->kinds_[d] == Weighed &&
                      keys->primaries_[d] == (lead | (static_cast<uint32_t>(2 + d - u'0') << 16));
        for (char16_t d = u'0'; d <= u'9'; ++d) keys->kinds_[d] = byValue ? Digit : ByCollator;
        keys->numericLead_ = lead;
    }

    // Characters that begin or continue a contraction of ASCII characters weigh only together.
    icu::UnicodeSet contractions;
    // Each character of an all-ASCII contraction goes to the collator, so write never splits a
    // contraction into single weights.
    ucol_getContractionsAndExpansions(rules->toUCollator(), contractions.toUSet(), nullptr, true, &status);
    if (U_FAILURE(status)) return nullptr;
    for (icu::UnicodeSetIterator it(contractions); it.next();) {
        if (!it.isString()) continue;
        const icu::UnicodeString& s = it.getString();
        bool ascii = true;
        for (int32_t i = 0; i < s.length() && ascii; ++i) ascii = s.charAt(i) < 128;
        if (!ascii) continue;
        for (int32_t i = 0; i < s.length(); ++i) keys->kinds_[s.charAt(i)] = ByCollator;
    }
    if (!keys->agreesWith(collator)) return nullptr;
    return keys;
}

// True only if every test string write can key gets the collator's key exactly. Strings write
// refuses with -1 count as agreeing, because the collator keys those itself.
bool AsciiSortKeys::agreesWith(const icu::Collator& collator) const
{
    std::vector<uint8_t> mine(256);
    const auto same = [&](std::u16string_view s) {
        int32_t n = write(QStringView(s.data(), static_cast<qsizetype>(s.size())), mine.data(),
                          static_cast<int32_t>(mine.size()));
        if (n < 0) return true;
        if (n > static_cast<int32_t>(mine.size())) {
            mine.resize(static_cast<size_t>(n));
            n = write(QStringView(s.data(), static_cast<qsizetype>(s.size())), mine.data(), n);
        }
        const std::vector<uint8_t> theirs = collatorKey(collator, s);
        // The four-iterator std::equal also requires the lengths to match, terminator included.
        return std::equal(mine.begin(), mine.begin() + n, theirs.begin(), theirs.end());
    };
    // Pairs, which meet the changes of lead byte: every character beside one of each kind, and
    // every pair of characters whose lead bytes are compressed.
    const char16_t kinds[] = {u'a', u'Z', u'0', u' ', u'\t', u'-', u'~', u'\x01'};
    for (char16_t a = 0; a < 128; ++a) {
        for (char16_t b : kinds) {
            const char16_t pair[2] = {a, b};
            const char16_t reversed[2] = {b, a};
            if (!same(std::u16string_view(pair, 2)) || !same(std::u16string_view(reversed, 2))) return false;
        }
        // Only characters whose lead is compressible are tried beside all 128 characters.
        if (kinds_[a] != Weighed || !compressible_[primaries_[a] >> 24]) continue;
        for (char16_t b = 0; b < 128; ++b) {
            const char16_t pair[2] = {a, b};
            const char16_t reversed[2] = {b, a};
            if (!same(std::u16string_view(pair, 2)) || !same(std::u16string_view(reversed, 2))) return false;
        }
    }
    // Numbers of every length written apart: a power of ten, all nines, and digits after zeros.
    for (size_t n = 1; n <= 256; ++n) {
        const std::u16string nines(n, u'9');
        std::u16string power(n, u'0');
        power[0] = u'1';
        std::u16string led = u"00";
        // For n = 3, led is "00" followed by 3, 0 and 7.
        for (size_t i = 0; i < n; ++i) led += static_cast<char16_t>(u'0' + (i * 7 + n) % 10);
        if (!same(nines) || !same(power) || !same(led) || !same(u"x" + power + u"x")) return false;
    }
    // Longer strings, numbers of every size among them: the same pseudo-random ones each time.
    uint32_t state = 0x2545f491;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    std::u16string s;
    for (int round = 0; round < 3000; ++round) {
        s.clear();
        // The last 100 rounds reach up to 699 units, past the 256-digit limit of write.
        const uint32_t length = next() % (round < 2900 ? 48 : 700);
        const bool digits = next() % 3 == 0;
        for (uint32_t i = 0; i < length; ++i) {
            const uint32_t r = next();
            // In digit strings three units in four are digits, and those with r % 3 == 0 are only
            // 0 or 1, which makes runs of zeros.
            s += digits && r % 4 != 0 ? static_cast<char16_t>(u'0' + (r >> 8) % (r % 3 == 0 ? 2 : 10))
                                      : static_cast<char16_t>((r >> 8) % 128);
        }
        if (!same(s)) return false;
    }
    return true;
}

// Returns -1 at the first character that is not ASCII or that the table leaves to the collator.
// Bytes may already sit in the buffer by then.
int32_t AsciiSortKeys::write(QStringView s, uint8_t* buffer, int32_t capacity) const
{
    Sink sink(buffer, capacity);
    Primaries primaries(sink, compressible_);
    const char16_t* units = s.utf16();
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n;) {
        const char16_t c = units[i];
        if (c >= 128) return -1;
        switch (kinds_[c]) {
        case ByCollator:
            return -1;
        case Ignorable:
            ++i;
            break;
        case Weighed:
            primaries.add(primaries_[c]);
            ++i;
            break;
        case Digit: {
            uint8_t digits[256];
            qsizetype end = i;
            const auto digitAt = [&](qsizetype k) { return static_cast<unsigned>(units[k] - u'0') < 10u; };
            // The unsigned subtraction wraps characters below '0', so one comparison tests both
            // bounds. Runs stop at 256 digits.
            while (end < n && digitAt(end) && end - i < qsizetype(sizeof(digits))) {
                digits[end - i] = static_cast<uint8_t>(units[end] - u'0');
                ++end;
            }
            if (end < n && digitAt(end)) return -1;  // longer runs than this are rare
            addNumber(primaries, numericLead_, digits, static_cast<int32_t>(end - i));
            i = end;
            break;
        }
        }
    }
    // The secondary level is one common weight per primary, folded into run bytes. A string of
    // only ignorable characters gets just 01 00, the empty key learn checked for.
    sink.put(levelSeparator);
    if (uint32_t common = primaries.count()) {
        for (--common; common >= commonRunLength; common -= commonRunLength) sink.put(commonRunFull);
        sink.put(static_cast<uint8_t>(commonSecondary + common));
    }
    // The returned size includes this terminator.
    sink.put(0);
    return sink.size();
}

}  // namespace korimado
