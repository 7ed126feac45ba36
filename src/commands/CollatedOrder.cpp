#include "commands/CollatedOrder.h"

#include "commands/ViewSet.h"
#include "platform/foundation/LocalizedStandardCompare.h"
#include "platform/foundation/MemoryAdvice.h"
#include "platform/foundation/ParallelParts.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <type_traits>
#include <vector>

namespace korimado {

namespace {

// One distinct string with its collation key: the key's first sixteen bytes in the record, so
// most comparisons stay inside the array, the rest in blocks that never move. Its repeats are
// chained from index through nextCopy, in the order given.
struct Record {
    uint64_t prefix[2];
    const uint8_t* rest;  // the key's bytes after the first sixteen, when it has more
    uint32_t length;      // of the whole key, without its terminator
    uint32_t index;       // of the string's first occurrence
    uint32_t copies;      // occurrences, this one included
    uint32_t last;        // index of the last occurrence met so far
};

int compareKeys(const Record& x, const Record& y)
{
    if (x.prefix[0] != y.prefix[0]) return x.prefix[0] < y.prefix[0] ? -1 : 1;
    if (x.prefix[1] != y.prefix[1]) return x.prefix[1] < y.prefix[1] ? -1 : 1;
    const uint32_t common = std::min(x.length, y.length);
    const int c = common > sizeof(x.prefix) ? std::memcmp(x.rest, y.rest, common - sizeof(x.prefix)) : 0;
    if (c != 0) return c;
    return x.length == y.length ? 0 : (x.length < y.length ? -1 : 1);
}

class KeyArena {
public:
    const uint8_t* keep(const uint8_t* bytes, size_t n)
    {
        constexpr size_t blockSize = 4 << 20;
        if (blocks_.empty() || used_ + n > capacity_) {
            capacity_ = std::max(blockSize, n);
            blocks_.push_back(uninitializedArray<uint8_t>(capacity_));
            used_ = 0;
        }
        uint8_t* at = blocks_.back().get() + used_;
        std::memcpy(at, bytes, n);
        used_ += n;
        return at;
    }

private:
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    size_t capacity_ = 0;
    size_t used_ = 0;
};

Record keyed(QStringView piece, uint32_t index, std::vector<uint8_t>& scratch, KeyArena& arena)
{
    int32_t length = localizedStandardSortKey(piece, scratch.data(), static_cast<int32_t>(scratch.size()));
    if (length > static_cast<int32_t>(scratch.size())) {
        scratch.resize(static_cast<size_t>(length));
        length = localizedStandardSortKey(piece, scratch.data(), length);
    }
    Record r;
    r.length = static_cast<uint32_t>(std::max(length - 1, 0));
    r.index = index;
    r.copies = 1;
    r.last = index;
    for (uint32_t half = 0; half < 2; ++half) {
        uint64_t prefix = 0;
        for (uint32_t k = 8 * half; k < 8 * half + 8; ++k) prefix = (prefix << 8) | (k < r.length ? scratch[k] : 0);
        r.prefix[half] = prefix;
    }
    r.rest = r.length > sizeof(r.prefix) ? arena.keep(scratch.data() + sizeof(r.prefix), r.length - sizeof(r.prefix)) : nullptr;
    return r;
}

// How many of a's items are among the first k of the merge of sorted a and b, where a's go first
// on ties (as std::merge takes them).
template <typename T, typename Less>
size_t mergeSplit(const T* a, size_t na, const T* b, size_t nb, size_t k, Less& less)
{
    size_t lo = k > nb ? k - nb : 0;
    size_t hi = std::min(k, na);
    while (lo < hi) {
        const size_t i = lo + (hi - lo) / 2;
        if (!less(b[k - i - 1], a[i]))
            lo = i + 1;
        else
            hi = i;
    }
    return lo;
}

// Sorts a large array in a few parts at once, then merges them. The order must be total for the
// result to be the one a single sort gives.
template <typename T, typename Less>
void sortInParts(T* items, size_t count, Less less)
{
    const size_t parts = parallelPartCount(count, 100'000, 8);
    if (parts < 2) {
        std::sort(items, items + count, less);
        return;
    }
    std::vector<size_t> bounds(parts + 1);
    for (size_t p = 0; p <= parts; ++p) bounds[p] = count * p / parts;
    runInParts(parts, [&](size_t p) { std::sort(items + bounds[p], items + bounds[p + 1], less); });
    // Neighbouring runs merged pairwise into a second buffer and back. Every thread works in each
    // round: a merge is cut where its share of the output begins, wherever that falls in its runs.
    static_assert(std::is_trivially_copyable_v<T>);
    const std::unique_ptr<T[]> spare = uninitializedArray<T>(count);
    T* from = items;
    T* to = spare.get();
    for (size_t width = 1; width < parts; width *= 2) {
        runInParts(parts, [&](size_t i) {
            const size_t first = i / (2 * width) * (2 * width);
            const size_t middle = std::min(parts, first + width);
            const size_t last = std::min(parts, first + 2 * width);
            const T* a = from + bounds[first];
            const T* b = from + bounds[middle];
            const size_t na = bounds[middle] - bounds[first];
            const size_t nb = bounds[last] - bounds[middle];
            const size_t share = i - first;
            const size_t k0 = (na + nb) * share / (last - first);
            const size_t k1 = (na + nb) * (share + 1) / (last - first);
            const size_t i0 = mergeSplit(a, na, b, nb, k0, less);
            const size_t i1 = mergeSplit(a, na, b, nb, k1, less);
            std::merge(a + i0, a + i1, b + (k0 - i0), b + (k1 - i1), to + bounds[first] + k0, less);
        });
        std::swap(from, to);
    }
    if (from != items)
        runInParts(parts, [&](size_t p) { std::copy(from + bounds[p], from + bounds[p + 1], items + bounds[p]); });
}

}  // namespace

std::unique_ptr<uint32_t[]> collatedOrder(size_t count, const std::function<QStringView(uint32_t)>& pieceAt,
                                          bool ascending)
{
    // Each distinct string is keyed once. Strings cost by their length and repeats almost
    // nothing, so the threads take small runs of indices in turn rather than a fixed share each;
    // a thread's runs come in increasing order, which keeps every chain of repeats in order.
    const size_t workers = parallelPartCount(count, 100'000, 8);
    const size_t chunk = std::max<size_t>(4096, count / (workers * 16) + 1);
    const size_t chunks = (count + chunk - 1) / chunk;
    std::atomic<size_t> nextChunk{0};
    const std::unique_ptr<uint32_t[]> nextCopy = uninitializedArray<uint32_t>(count);
    // What each thread finds, on cache lines of its own: the threads write to them all the time.
    struct alignas(64) Found {
        std::vector<Record> records;
        KeyArena arena;
    };
    std::vector<Found> found(workers);
    runInParts(workers, [&](size_t w) {
        std::vector<Record>& mine = found[w].records;
        mine.reserve(count / workers + chunk);
        std::vector<uint8_t> scratch(256);
        // Sized for the thread's share, so that it seldom grows.
        ViewSet seen(count / workers + chunk, [&pieceAt](uint32_t i) { return pieceAt(i); });
        for (size_t c = nextChunk++; c < chunks; c = nextChunk++) {
            for (size_t i = c * chunk; i < std::min(count, (c + 1) * chunk); ++i) {
                const QStringView piece = pieceAt(static_cast<uint32_t>(i));
                const auto entry = seen.insert(static_cast<uint32_t>(i), qHash(piece));
                if (!entry.added) {
                    Record& r = mine[*entry.payload];
                    nextCopy[r.last] = static_cast<uint32_t>(i);
                    r.last = static_cast<uint32_t>(i);
                    ++r.copies;
                    continue;
                }
                *entry.payload = static_cast<uint32_t>(mine.size());
                mine.push_back(keyed(piece, static_cast<uint32_t>(i), scratch, found[w].arena));
            }
        }
    });
    std::vector<size_t> firsts(workers + 1, 0);
    for (size_t w = 0; w < workers; ++w) firsts[w + 1] = firsts[w] + found[w].records.size();
    const size_t distinct = firsts[workers];
    const std::unique_ptr<Record[]> records = uninitializedArray<Record>(distinct);
    runInParts(workers, [&](size_t w) {
        std::copy(found[w].records.begin(), found[w].records.end(), records.get() + firsts[w]);
        std::vector<Record>().swap(found[w].records);
    });

    // Strings that collate equal keep their order: the first index settles ties between distinct
    // strings here, and their occurrences are put in order below.
    if (ascending)
        sortInParts(records.get(), distinct, [](const Record& a, const Record& b) {
            const int c = compareKeys(a, b);
            return c != 0 ? c < 0 : a.index < b.index;
        });
    else
        sortInParts(records.get(), distinct, [](const Record& a, const Record& b) {
            const int c = compareKeys(a, b);
            return c != 0 ? c > 0 : a.index < b.index;
        });

    // Each record's occurrences from its place in the order on; a run of records whose keys are
    // equal takes all their occurrences sorted by index, and belongs to the part it begins in.
    std::vector<size_t> starts(distinct + 1, 0);
    for (size_t j = 0; j < distinct; ++j) starts[j + 1] = starts[j] + records[j].copies;
    std::unique_ptr<uint32_t[]> order = uninitializedArray<uint32_t>(count);
    const auto sameKey = [&](size_t j) { return compareKeys(records[j - 1], records[j]) == 0; };
    const size_t parts = parallelPartCount(distinct, 50'000, 8);
    runInParts(parts, [&](size_t part) {
        size_t j = distinct * part / parts;
        const size_t end = distinct * (part + 1) / parts;
        while (j > 0 && j < end && sameKey(j)) ++j;
        while (j < end) {
            size_t runEnd = j + 1;
            while (runEnd < distinct && sameKey(runEnd)) ++runEnd;
            uint32_t* out = order.get() + starts[j];
            for (size_t q = j; q < runEnd; ++q) {
                uint32_t at = records[q].index;
                *out++ = at;
                for (uint32_t copy = 1; copy < records[q].copies; ++copy) *out++ = at = nextCopy[at];
            }
            if (runEnd - j > 1) std::sort(order.get() + starts[j], out);
            j = runEnd;
        }
    });
    return order;
}

}  // namespace korimado
