#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korimado {

// The distinct strings among many given by index, by open addressing over their hashes, each
// with a number of the caller's. keyAt(index) gives a string (anything comparable with ==). Sized
// for the count expected; it doubles when it is half full, without hashing any string again.
template <typename KeyAt>
class ViewSet {
public:
    ViewSet(size_t expected, KeyAt keyAt) : keyAt_(keyAt)
    {
        size_t size = 1024;
        while (size < expected * 2) size *= 2;
        slots_.resize(size);
    }

    struct Entry {
        uint32_t first;     // the index of the first string inserted that equals this one
        uint32_t* payload;  // the caller's number for it; valid until the next insert
        bool added;         // first is the index just given
    };

    // Asks for the slot a string of this hash starts its search at, ahead of its insert.
    void prefetch(size_t hash) const
    {
        __builtin_prefetch(&slots_[static_cast<uint32_t>(hash) & (slots_.size() - 1)]);
    }

    Entry insert(uint32_t index, size_t hash)
    {
        if ((used_ + 1) * 2 > slots_.size()) grow();
        const uint32_t h = static_cast<uint32_t>(hash);
        const size_t mask = slots_.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.index == 0) {
                slot = {h, index + 1, 0};
                ++used_;
                return {index, &slot.payload, true};
            }
            if (slot.hash == h && keyAt_(slot.index - 1) == keyAt_(index)) return {slot.index - 1, &slot.payload, false};
        }
    }

private:
    struct Slot {
        uint32_t hash = 0;
        uint32_t index = 0;  // of the string, plus one; 0 for an empty slot
        uint32_t payload = 0;
    };

    void grow()
    {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.index == 0) continue;
            size_t i = slot.hash & mask;
            while (slots_[i].index != 0) i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    KeyAt keyAt_;
    std::vector<Slot> slots_;
    size_t used_ = 0;
};

}  // namespace korimado
