#pragma once

#include "search/engine/SearchRequest.h"
#include "search/folder/FolderFileSystem.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <vector>

namespace korimado {

// The folder search's first look at a file's bytes: a file that the codec would read as UTF-8
// (well-formed, no NUL, no escape byte that could make it ISO-2022-JP) and that holds none of the
// literals every match must show cannot have a hit, nor a reason to be skipped, so it need not be
// decoded at all. Everything else takes the whole road.
class FolderBytePrefilter {
public:
    class BlockScan;

    // None when the request proves no literal (or its expression does not compile: the search
    // reports that itself).
    static std::optional<FolderBytePrefilter> forRequest(const SearchRequest& request);

    // True when data certainly has no hit and decodes as UTF-8.
    bool provesNoHit(QByteArrayView data) const;

    // Where one of the literals first occurs in data at or after from; -1 when none does.
    qsizetype find(QByteArrayView data, qsizetype from) const;
    // Every match of the request stays on one line (a line ends at LF, CR, CR LF, NEL, LS or PS)
    // and is found there whatever stands before or after that line.
    bool isLineLocal() const { return lineLocal_; }

    // True for bytes the codec refuses at sight: a NUL without a byte-order mark (binaries,
    // compressed pages), so that the search need not make it throw.
    static bool isRefusedByCodec(QByteArrayView data);

    // Well-formed UTF-8 (shortest forms, no surrogates, nothing past U+10FFFF) without a NUL or
    // ESC byte.
    static bool isPlainUtf8(QByteArrayView data);

private:
    bool containsLiteral(QByteArrayView data) const;

    std::vector<QByteArray> literals_;  // UTF-8; lower case when compared in either ASCII case
    bool asciiCaseInsensitive_ = false;
    bool lineLocal_ = false;
};

// provesNoHit for a file that comes block by block, with bounded room: each look keeps the bytes
// of a UTF-8 sequence cut at the block's edge, and enough for a literal that straddles it.
class FolderBytePrefilter::BlockScan final : public FolderBlockScan {
public:
    explicit BlockScan(const FolderBytePrefilter& prefilter);
    // None once a literal, or a byte the codec would not read as plain UTF-8, is seen.
    std::optional<qsizetype> look(QByteArrayView bytes) override;
    // True when the file did not end inside a sequence: then it certainly has no hit.
    bool finish() override;

private:
    const FolderBytePrefilter& prefilter_;
    qsizetype overlap_ = 0;  // the longest literal's bytes but one
    qsizetype kept_ = 0;     // the bytes the last look kept
    qsizetype pending_ = 0;  // of those, the last ones: a sequence not yet whole
    qint64 seen_ = 0;
};

}  // namespace korimado
