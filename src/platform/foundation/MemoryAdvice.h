#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace korimado {

// Tells the system that a freshly allocated buffer of many megabytes is about to be filled, so
// that it is backed by large pages where the system offers them: touching it then costs a few
// page faults instead of one per 4 KiB, which dominates filling such a buffer on virtual machines.
// Only the 2 MiB-aligned interior is advised; the call changes no byte and may do nothing.
void adviseLargeBuffer(void* data, std::size_t bytes);

// Gives back to the system the pages of memory freed in every thread's heap. glibc keeps a freed
// block of many megabytes in the heap it came from (after the first such block it stops mapping
// them apart), so workers that each took a large file would keep them all resident. Costs a walk
// of the free blocks: call it after work on a large buffer, not after every small one.
void releaseFreedMemory();

// An empty string with room for capacity units, its storage advised as above when it is large.
QString reservedString(qsizetype capacity);

// size bytes left as they come, advised as above when they are many: writing a file from small
// pages costs as much again as filling them.
QByteArray uninitializedBytes(qsizetype size);

// count items of a plain type left as they come, advised as above when they are many. A vector's
// resize writes every item on the calling thread, and that thread then takes every page fault:
// here the threads that fill the parts of the array touch their own pages first.
template <typename T>
std::unique_ptr<T[]> uninitializedArray(std::size_t count)
{
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
    std::unique_ptr<T[]> array = std::make_unique_for_overwrite<T[]>(count);
    constexpr std::size_t large = std::size_t(4) << 20;
    if (count * sizeof(T) >= large) adviseLargeBuffer(array.get(), count * sizeof(T));
    return array;
}

// A list of count items of a plain type left as they come (the caller writes every one before it
// is read), advised as above when they are many: for lists filled in parts at once, as
// uninitializedArray.
template <typename T>
QList<T> uninitializedList(qsizetype count)
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    if (count <= 0) return QList<T>();
    QArrayDataPointer<T> d(QTypedArrayData<T>::allocate(count));
    Q_CHECK_PTR(d.data());
    d.size = count;
    constexpr qsizetype large = qsizetype(4) << 20;  // bytes
    if (count * qsizetype(sizeof(T)) >= large) adviseLargeBuffer(d.data(), std::size_t(count) * sizeof(T));
    return QList<T>(std::move(d));
}

// A vector's allocator that leaves items of a plain type as they come when it grows, as
// uninitializedArray does: for vectors whose items are written before they are read, so that
// their fresh pages are first touched by the threads that fill them.
template <typename T>
struct UnclearedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnclearedAllocator<U>;
    };
    UnclearedAllocator() = default;
    template <typename U>
    UnclearedAllocator(const UnclearedAllocator<U>&) noexcept
    {
    }
    template <typename U>
    void construct(U* at) noexcept
    {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args)
    {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

// Makes room for one more item at the end of a list that only grows there. A list of many
// megabytes doubles its room ahead of Qt's growth, and the new room is advised as above before it
// is touched: hundreds of thousands of results otherwise cost a page fault every few dozen.
// QList's own reserve copies every item (for items holding lists, a count taken and dropped each):
// the items are moved instead, into room advised before it is touched.
template <typename T>
void makeRoomAtEnd(QList<T>& list)
{
    static_assert(std::is_nothrow_move_constructible_v<T>);
    constexpr qsizetype large = qsizetype(1) << 20;  // bytes
    const qsizetype size = list.size();
    if (size < list.capacity() || qsizetype(sizeof(T)) * size < large) return;
    QList<T> grown;
    grown.reserve(2 * size);
    adviseLargeBuffer(grown.data(), std::size_t(grown.capacity()) * sizeof(T));
    grown.append(std::move(list));
    list = std::move(grown);
}

// The lists, in order, as one: their items moved, into room advised as above when it is large.
template <typename T>
QList<T> joined(std::vector<QList<T>>& lists)
{
    static_assert(std::is_nothrow_move_constructible_v<T>);
    if (lists.size() == 1) return std::move(lists.front());
    qsizetype total = 0;
    for (const QList<T>& list : lists) total += list.size();
    QList<T> all;
    all.reserve(total);
    if (total > 0) adviseLargeBuffer(all.data(), std::size_t(all.capacity()) * sizeof(T));
    for (QList<T>& list : lists) {
        all.append(std::move(list));
        list = QList<T>();
    }
    return all;
}

}  // namespace korimado
