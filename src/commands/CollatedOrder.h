#pragma once

#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace korimado {

// The order of many strings by the localized standard comparison, ascending or descending;
// strings it cannot tell apart (repeats, case and width variants) keep the order they were given
// in. pieceAt(i) gives string i and must stay valid until the call returns. Large inputs are
// keyed and sorted on all processors at once.
std::unique_ptr<uint32_t[]> collatedOrder(size_t count, const std::function<QStringView(uint32_t)>& pieceAt,
                                          bool ascending);

}  // namespace korimado
