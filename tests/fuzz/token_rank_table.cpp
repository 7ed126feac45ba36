// The token rank file reader: a file it accepts has at most one entry per line, and every entry
// it holds answers a lookup of its own bytes (a pair's also from the pairs' table); anything else is refused with the
// one error.
#include "FuzzSupport.h"

#include "preview/LocalTokenizer.h"
#include "preview/TokenRankTable.h"

#include <cstring>

using namespace korimado;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray file = fuzz::bytes(data, size);
    try {
        const TokenRankTable table = TokenRankTable::parse(file, 16);
        FUZZ_CHECK(table.size() <= static_cast<std::size_t>(file.count('\n') + 1));
        for (const QByteArray& line : file.split('\n')) {
            const qsizetype space = line.indexOf(' ');
            if (space <= 0) continue;
            const QByteArray token = QByteArray::fromBase64(line.left(space));
            const std::optional<std::uint32_t> rank =
                table.rank(std::string_view(token.constData(), static_cast<std::size_t>(token.size())));
            FUZZ_CHECK(rank);
            const std::uint64_t none = std::uint64_t{1} << 32;
            if (token.size() == 2)
                FUZZ_CHECK(
                    table.pairRankOr(static_cast<unsigned char>(token[0]), static_cast<unsigned char>(token[1]), none)
                    == *rank);
            if (token.size() <= 7) {
                std::uint64_t word = 0;
                std::memcpy(&word, token.constData(), static_cast<std::size_t>(token.size()));
                FUZZ_CHECK(table.shortRankOr(word, static_cast<std::size_t>(token.size()), none) == *rank);
            }
        }
    } catch (const CountingError&) {
    }
    return 0;
}
