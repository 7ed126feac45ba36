// A file's bytes looked at block by block, wherever the blocks are cut, are passed over exactly
// when a look at them whole passes over them: FolderBytePrefilter::BlockScan, carrying a cut
// UTF-8 sequence and a literal's overlap from each block to the next, against provesNoHit.
#include "FuzzSupport.h"

#include "search/folder/FolderBytePrefilter.h"

#include <optional>
#include <vector>

using namespace korimado;

namespace {

const FolderBytePrefilter& prefilterFor(std::uint8_t which)
{
    static const std::vector<FolderBytePrefilter> all = [] {
        struct Pattern {
            const char16_t* text;
            SearchMode mode;
            bool caseSensitive;
        };
        std::vector<FolderBytePrefilter> out;
        for (const Pattern& p : {Pattern{u"ab", SearchMode::text, true}, Pattern{u"Ab", SearchMode::text, false},
                                 Pattern{u"\u00e9t\u00e9", SearchMode::text, true},
                                 Pattern{u"(ab|\u3042\u3044)c?", SearchMode::regularExpression, true},
                                 Pattern{u"a", SearchMode::text, true}}) {
            SearchRequest request;
            request.pattern = QString::fromUtf16(p.text);
            request.options.mode = p.mode;
            request.options.caseSensitive = p.caseSensitive;
            request.options.isLiteralSearch = true;
            const std::optional<FolderBytePrefilter> prefilter = FolderBytePrefilter::forRequest(request);
            FUZZ_CHECK(prefilter.has_value());
            out.push_back(*prefilter);
        }
        return out;
    }();
    return all[which % all.size()];
}

// Bytes in which literals, whole and cut sequences, stray continuation bytes, overlong and
// surrogate forms, NUL and ESC are all likely: each input byte picks one piece.
QByteArray fileBytes(const std::uint8_t* data, std::size_t size)
{
    static const char* const pieces[] = {
        "a", "b", "A", "B", "c", "t", "x", "\n", "\xc3\xa9", "\xe3\x81\x82", "\xe3\x81\x84", "\xf0\x9f\x98\x80",
        "\xe3", "\xe3\x81", "\x81", "\x80", "\xc3", "\xf0\x9f", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80",
        "\x1b", "\xef\xbb\xbf", "\xff",
    };
    QByteArray out;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) out.append('\0');
        else out.append(pieces[data[i] % std::size(pieces)]);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    const FolderBytePrefilter& prefilter = prefilterFor(data[0]);
    const qsizetype block = 4 + data[1] % 29;
    const QByteArray bytes = fileBytes(data + 2, size - 2);

    // As the file system reads: each look gets what the last one kept, then new bytes, at most a
    // block in all.
    FolderBytePrefilter::BlockScan scan(prefilter);
    qsizetype kept = 0;
    bool passed = true;
    for (qsizetype end = 0; end < bytes.size();) {
        const qsizetype start = end - kept;
        const qsizetype stop = std::min(bytes.size(), start + block);
        const std::optional<qsizetype> keep = scan.look(QByteArrayView(bytes).sliced(start, stop - start));
        if (!keep) {
            passed = false;
            break;
        }
        FUZZ_CHECK(*keep >= 0 && *keep <= stop - start);
        // Too much to keep for a block this small: the reader gives up and reads the file whole.
        if (*keep >= block) return 0;
        kept = *keep;
        end = stop;
    }
    if (passed) passed = scan.finish();
    FUZZ_CHECK(passed == prefilter.provesNoHit(bytes));
    return 0;
}
