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

// The lists' items in one sorted array: cut at splitters drawn from a sample into buckets of
// about equal size, each list's items scattered into their buckets, the buckets sorted at once.
// The order must be total for the result to be the one a single sort gives.
template <typename T, typename Less>
std::unique_ptr<T[]> sortedTogether(std::vector<std::vector<T>*>& lists, Less less)
{
    static_assert(std::is_trivially_copyable_v<T>);
    std::vector<size_t> firsts(lists.size() + 1, 0);
    for (size_t l = 0; l < lists.size(); ++l) firsts[l + 1] = firsts[l] + lists[l]->size();
    const size_t count = firsts.back();
    std::unique_ptr<T[]> sorted = uninitializedArray<T>(count);
    const size_t parts = parallelPartCount(count, 100'000, 8);
    if (parts < 2) {
        T* out = sorted.get();
        for (std::vector<T>* list : lists) out = std::copy(list->begin(), list->end(), out);
        std::sort(sorted.get(), sorted.get() + count, less);
        return sorted;
    }
    const auto itemAt = [&](size_t i) -> const T& {
        const size_t l = static_cast<size_t>(std::upper_bound(firsts.begin(), firsts.end(), i) - firsts.begin()) - 1;
        return (*lists[l])[i - firsts[l]];
    };
    // More buckets than threads, which take them in turn: the sample only roughly cuts evenly.
    const size_t buckets = parts * 4;
    std::vector<T> sample;
    const size_t samples = buckets * 64;
    for (size_t k = 0; k < samples; ++k) sample.push_back(itemAt(count * k / samples));
    std::sort(sample.begin(), sample.end(), less);
    std::vector<T> splitters;
    for (size_t b = 1; b < buckets; ++b) splitters.push_back(sample[samples * b / buckets]);

    // Each list's items by bucket: counted, then placed list by list within each bucket.
    std::vector<std::vector<uint8_t>> bucketOf(lists.size());
    std::vector<std::vector<size_t>> counts(lists.size(), std::vector<size_t>(buckets, 0));
    // Each thread counts, and later places, in a copy of its own: the lists' small vectors lie
    // side by side in memory, where the threads' writes would meet.
    runInParts(lists.size(), [&](size_t l) {
        const std::vector<T>& list = *lists[l];
        bucketOf[l].resize(list.size());
        std::vector<size_t> mine(buckets, 0);
        for (size_t i = 0; i < list.size(); ++i) {
            const auto b = std::upper_bound(splitters.begin(), splitters.end(), list[i], less) - splitters.begin();
            bucketOf[l][i] = static_cast<uint8_t>(b);
            ++mine[static_cast<size_t>(b)];
        }
        counts[l] = mine;
    });
    std::vector<size_t> bucketStarts(buckets + 1, 0);
    std::vector<std::vector<size_t>> at(lists.size(), std::vector<size_t>(buckets));
    for (size_t b = 0, next = 0; b < buckets; ++b) {
        bucketStarts[b] = next;
        for (size_t l = 0; l < lists.size(); ++l) {
            at[l][b] = next;
            next += counts[l][b];
        }
        bucketStarts[b + 1] = next;
    }
    runInParts(lists.size(), [&](size_t l) {
        const std::vector<T>& list = *lists[l];
        std::vector<size_t> mine = at[l];
        for (size_t i = 0; i < list.size(); ++i) sorted[mine[bucketOf[l][i]]++] = list[i];
        std::vector<T>().swap(*lists[l]);
    });
    std::atomic<size_t> nextBucket{0};
    runInParts(parts, [&](size_t) {
        for (size_t b = nextBucket++; b < buckets; b = nextBucket++)
            std::sort(sorted.get() + bucketStarts[b], sorted.get() + bucketStarts[b + 1], less);
    });
    return sorted;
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
        // Hashes are taken a few strings ahead, so that their slots are on the way in time.
        constexpr size_t ahead = 4;
        size_t hashes[ahead];
        for (size_t c = nextChunk++; c < chunks; c = nextChunk++) {
            const size_t first = c * chunk;
            const size_t end = std::min(count, (c + 1) * chunk);
            for (size_t i = first; i < std::min(end, first + ahead); ++i) {
                hashes[i % ahead] = qHash(pieceAt(static_cast<uint32_t>(i)));
                seen.prefetch(hashes[i % ahead]);
            }
            for (size_t i = first; i < end; ++i) {
                const QStringView piece = pieceAt(static_cast<uint32_t>(i));
                const size_t hash = hashes[i % ahead];
                if (i + ahead < end) {
                    hashes[i % ahead] = qHash(pieceAt(static_cast<uint32_t>(i + ahead)));
                    seen.prefetch(hashes[i % ahead]);
                }
                const auto entry = seen.insert(static_cast<uint32_t>(i), hash);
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
    // Strings that collate equal keep their order: the first index settles ties between distinct
    // strings here, and their occurrences are put in order below.
    std::vector<std::vector<Record>*> lists;
    size_t distinct = 0;
    for (Found& f : found) {
        lists.push_back(&f.records);
        distinct += f.records.size();
    }
    const std::unique_ptr<Record[]> records =
        ascending ? sortedTogether(lists, [](const Record& a, const Record& b) {
            const int c = compareKeys(a, b);
            return c != 0 ? c < 0 : a.index < b.index;
        })
                  : sortedTogether(lists, [](const Record& a, const Record& b) {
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
