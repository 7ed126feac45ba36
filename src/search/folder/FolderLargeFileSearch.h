#pragma once

#include "document/TextFormat.h"
#include "search/engine/SearchCancellationToken.h"
#include "search/engine/SearchRequest.h"
#include "search/folder/FolderBytePrefilter.h"
#include "search/folder/FolderFileSystem.h"
#include "search/folder/FolderSearchResult.h"

#include <QList>

#include <cstddef>
#include <optional>

namespace korimado {

// A large UTF-8 file searched as bytes, for a request whose matches stay on their lines
// (FolderBytePrefilter::isLineLocal): the file is cut into parts at stamp blocks, searched on
// several threads a block at a time, and only the lines that hold one of the prefilter's literals
// are decoded and searched. Its hits are those of decoding the whole file and searching it, and
// its room is a block and the longest line per thread, not the file.
class FolderLargeFileSearch {
public:
    struct Found {
        QList<FolderSearchHit> hits;  // the first with its excerpt
        TextFormat format;            // line endings read only when there are hits
        FolderContentStamp stamp;
    };

    // None when the bytes are not plain UTF-8 (another encoding, a NUL, an escape byte, a broken
    // sequence), a read fails or the file changed while it was read: the decoding road decides
    // those. parts: how many threads at most (0: as many as the file and the processors are
    // worth). Throws what SearchEngine::findAll throws.
    static std::optional<Found> search(const FolderFileRanges& file, const SearchRequest& request,
                                       const FolderBytePrefilter& prefilter,
                                       const SearchCancellationToken* cancellation, std::size_t parts = 0);
};

}  // namespace korimado
