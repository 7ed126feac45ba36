#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

namespace korimado {

// How many parts a job of `size` is worth cutting into: one below `threshold`, else one per
// processor, at most `limit`.
std::size_t parallelPartCount(std::size_t size, std::size_t threshold, std::size_t limit);

// Runs part(0) … part(parts − 1) at once, part 0 on the calling thread and each other on a thread
// of its own, and returns when all have ended. A part that cannot get a thread runs on the caller.
// For work of tens of milliseconds or more, cut into independent parts.
void runInParts(std::size_t parts, const std::function<void(std::size_t part)>& part);

// runInParts over [0, count) cut into `parts` pieces of about equal size: piece(part, begin, end).
inline void runOverPieces(std::size_t parts, std::size_t count,
                          const std::function<void(std::size_t part, std::size_t begin, std::size_t end)>& piece)
{
    runInParts(parts, [&](std::size_t k) { piece(k, count * k / parts, count * (k + 1) / parts); });
}

// Whether item(x) holds for each of the count items and pair(a, b) for each two next to each
// other, read in parts at once when there are many (a list of a million selections).
template <typename T, typename Item, typename Pair>
bool holdsThroughout(const T* items, std::size_t count, const Item& item, const Pair& pair)
{
    const auto piece = [&](std::size_t begin, std::size_t end) {
        // A pair is judged only once both its items have passed.
        if (begin > 0 && begin < end && !item(items[begin - 1])) return false;
        for (std::size_t i = begin; i < end; ++i) {
            if (!item(items[i]) || (i > 0 && !pair(items[i - 1], items[i]))) return false;
        }
        return true;
    };
    const std::size_t parts = parallelPartCount(count, std::size_t(1) << 17, 8);
    if (parts < 2) return piece(0, count);
    std::atomic<bool> holds = true;
    runOverPieces(parts, count, [&](std::size_t, std::size_t begin, std::size_t end) {
        if (!piece(begin, end)) holds = false;
    });
    return holds;
}

}  // namespace korimado
