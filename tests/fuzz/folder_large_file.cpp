// A file searched as bytes gives what decoding it whole and searching the text gives: the same
// hits (places, lines, columns, the first one's excerpt), line ending and stamp; and it leaves
// to the decoding road exactly the files that are not plain UTF-8.
#include "FuzzSupport.h"

#include "document/TextCodec.h"
#include "search/engine/SearchEngine.h"
#include "search/folder/FolderExcerpts.h"
#include "search/folder/FolderLargeFileSearch.h"
#include "search/folder/FolderSearchPaths.h"

#include <optional>
#include <vector>

using namespace korimado;

namespace {

// Pairs a request with the prefilter built from it, so every run reuses both instead of building
// them again.
struct Prepared {
    SearchRequest request;
    FolderBytePrefilter prefilter;
};

const Prepared& requestFor(std::uint8_t which)
{
    // Built once for the whole fuzz session on first use; each entry is kept only after its
    // prefilter exists and is line-local, otherwise the first run already fails its check.
    static const std::vector<Prepared> all = [] {
        std::vector<Prepared> out;
        const auto add = [&out](const char16_t* pattern, SearchMode mode, void (*adjust)(SearchOptions&)) {
            SearchRequest request;
            request.pattern = QString::fromUtf16(pattern);
            request.options.mode = mode;
            request.options.caseSensitive = true;
            // Literal search follows the mode here, and the third entry's adjuster turns it off
            // again on a text-mode request.
            request.options.isLiteralSearch = mode == SearchMode::text;
            if (adjust) adjust(request.options);
            const std::optional<FolderBytePrefilter> prefilter = FolderBytePrefilter::forRequest(request);
            FUZZ_CHECK(prefilter && prefilter->isLineLocal());
            out.push_back({request, *prefilter});
        };
        add(u"ab", SearchMode::text, nullptr);
        add(u"\u3042\u3044", SearchMode::text, [](SearchOptions& o) {
            o.wholeWord = true;
            o.usesUnicodeBoundaries = true;
        });
        add(u"ab", SearchMode::text, [](SearchOptions& o) {
            o.caseSensitive = false;
            o.isLiteralSearch = false;
            o.wholeWord = true;
        });
        add(u"a[b\u3044]+", SearchMode::regularExpression, nullptr);
        add(u"^ab|ab$", SearchMode::regularExpression, [](SearchOptions& o) { o.isMultiline = true; });
        add(u"\U0001F600b", SearchMode::regularExpression, [](SearchOptions& o) { o.wholeWord = true; });
        return out;
    }();
    // Six entries, so the selector byte is taken modulo six: byte 7 picks the second entry, the
    // whole-word Unicode-boundary literal.
    return all[which % all.size()];
}

// Each input byte picks a piece: the literals, every line break, marks, supplementary planes,
// and bytes that are not plain UTF-8.
QByteArray fileBytes(const std::uint8_t* data, std::size_t size)
{
    // Twenty-three pieces: a nonzero byte picks pieces[byte % 23], so byte 24 gives "b"; a zero
    // byte is handled apart below.
    static const char* const pieces[] = {
        "a", "b", "A", "B", " ", "_", "x", "\n", "\r", "\r\n", "\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9", "\x0b",
        "\xe3\x81\x82", "\xe3\x81\x84", "\xf0\x9f\x98\x80", "\xcc\x81", "\xef\xbb\xbf", "\xe3", "\x80", "\x1b", "\xff",
    };
    QByteArray out;
    for (std::size_t i = 0; i < size; ++i) {
        // A zero byte appends one explicit NUL byte, since appending the C string "\0" would add
        // nothing.
        if (data[i] == 0) out.append('\0');
        else out.append(pieces[data[i] % std::size(pieces)]);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte only selects the request, so an empty input has nothing to search.
    if (size < 1) return 0;
    const Prepared& prepared = requestFor(data[0]);
    const QByteArray bytes = fileBytes(data + 1, size - 1);
    const std::optional<FolderLargeFileSearch::Found> found =
        FolderLargeFileSearch::search(*FolderFileRanges::ofBytes(bytes), prepared.request, prepared.prefilter, nullptr, 1);
    // A three-byte leading mark is cut before the plain UTF-8 test, so a file that starts with it
    // still goes by bytes when the rest qualifies.
    const QByteArrayView body = bytes.startsWith("\xef\xbb\xbf") ? QByteArrayView(bytes).sliced(3) : QByteArrayView(bytes);
    // The byte road answers exactly when the body is plain UTF-8, and declines every other file to
    // the decoding road.
    FUZZ_CHECK(found.has_value() == FolderBytePrefilter::isPlainUtf8(body));
    if (!found) return 0;
    // Line endings stay in the decoded text so its offsets match the byte road's; readLineEndings
    // then reads them from that kept text.
    DecodedText decoded = TextCodec::decodeLeavingLineEndings(bytes);
    FUZZ_CHECK(decoded.format.encoding == TextEncoding::utf8);
    TextCodec::readLineEndings(decoded);
    const SearchResultSet matches = SearchEngine::findAll(decoded.text, prepared.request, 0, nullptr);
    // Line starts are needed only as far as the last match, which is enough to place every hit on
    // its line and column.
    const std::vector<qsizetype> starts =
        FolderSearchPaths::lineStarts(decoded.text, FolderExcerpts::lastLocation(matches.matches));
    // The same last argument, 1, is given to both the byte search and placedHits, so the two hit
    // lists are built alike.
    FUZZ_CHECK(found->hits == FolderExcerpts::placedHits(decoded.text, starts, matches.matches, 1, nullptr));
    FUZZ_CHECK(found->stamp == FolderContentStamp::of(bytes));
    // Format is compared only when something was found; with no hits the byte road's format is not
    // checked.
    if (!found->hits.isEmpty()) FUZZ_CHECK(found->format == decoded.format);
    return 0;
}
