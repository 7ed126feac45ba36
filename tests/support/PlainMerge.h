#pragma once
// The count of one piece by the plain merge from its bytes, the lowest rank first and of equal
// ranks the leftmost, with nothing taken whole or remembered: the reference the tokenizer's tests
// and its benchmark hold it to.

#include "preview/TokenRankTable.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korimado::reference {

inline qint64 plainMergeCount(const TokenRankTable& table, const std::string& piece)
{
    if (table.rank(piece)) return 1;
    std::vector<std::string> parts;
    for (const char c : piece) parts.emplace_back(1, c);
    for (;;) {
        std::size_t at = parts.size();
        std::uint32_t lowest = 0;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            const std::optional<std::uint32_t> r = table.rank(parts[i] + parts[i + 1]);
            if (r && (at == parts.size() || *r < lowest)) {
                lowest = *r;
                at = i;
            }
        }
        if (at == parts.size()) return static_cast<qint64>(parts.size());
        parts[at] += parts[at + 1];
        parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(at) + 1);
    }
}

}  // namespace korimado::reference
