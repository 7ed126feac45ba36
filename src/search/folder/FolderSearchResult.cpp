/*
 * Computes content stamps: the byte count plus two qHashBits digests under different seeds, taken
 * per 256 KiB block. Over one block, the digests are then taken again over the arrays of block
 * digests. A single block's stamp is its own digests, so of() and a caller combining blocks read
 * apart through ofBlocks give equal stamps for equal bytes. Also builds a found file's URLs and
 * display names, and counts a result's hits.
 */
#include "search/folder/FolderSearchResult.h"

#include "platform/foundation/FilePath.h"
#include "search/folder/FolderSearchPaths.h"

#include <QHashFunctions>

#include <algorithm>

namespace korimado {

namespace {

// Two seeds make the two digests independent; changing either changes every stamp.
constexpr size_t firstSeed = 0x6b6f72696d61646fULL;
constexpr size_t secondSeed = 0x5e4c3b2a19080706ULL;

}  // namespace

void FolderContentStamp::digestBlock(QByteArrayView block, quint64& first, quint64& second)
{
    first = quint64(qHashBits(block.data(), size_t(block.size()), firstSeed));
    second = quint64(qHashBits(block.data(), size_t(block.size()), secondSeed));
}

FolderContentStamp FolderContentStamp::ofBlocks(qint64 size, const std::vector<quint64>& first,
                                                const std::vector<quint64>& second)
{
    FolderContentStamp stamp;
    stamp.size = size;
    // One block: its digests stand as they are, exactly as of() produces for small data.
    if (first.size() == 1) {
        stamp.digest[0] = first.front();
        stamp.digest[1] = second.front();
        return stamp;
    }
    // Hashed over the digest arrays' raw bytes, so block order matters.
    stamp.digest[0] = quint64(qHashBits(first.data(), first.size() * sizeof(quint64), firstSeed));
    stamp.digest[1] = quint64(qHashBits(second.data(), second.size() * sizeof(quint64), secondSeed));
    return stamp;
}

FolderContentStamp FolderContentStamp::of(QByteArrayView data)
{
    // At least one block, so empty data still gets digests of an empty slice. 614,400 bytes makes
    // 3 blocks, the last of 90,112 bytes.
    const qsizetype blocks = std::max<qsizetype>(1, (data.size() + blockBytes - 1) / blockBytes);
    std::vector<quint64> first(static_cast<size_t>(blocks), 0);
    std::vector<quint64> second(static_cast<size_t>(blocks), 0);
    for (qsizetype k = 0; k < blocks; ++k)
        digestBlock(data.sliced(k * blockBytes, std::min(blockBytes, data.size() - k * blockBytes)), first[size_t(k)],
                    second[size_t(k)]);
    return ofBlocks(data.size(), first, second);
}

QStringList FolderSearchFile::allURLs(const QString& rootURL) const
{
    // url comes first; each other name is joined to the standardised root and standardised again.
    QStringList urls{standardizedPath(url)};
    const QString root = standardizedPath(rootURL);
    for (const QString& name : otherNames) urls.push_back(standardizedPath(FolderSearchPaths::childPath(root, name)));
    return urls;
}

QString FolderSearchFile::namesForDisplay() const
{
    if (otherNames.isEmpty()) return relativePath;
    return relativePath + QStringLiteral("（同じファイルの別名: ") + otherNames.join(QStringLiteral("、")) + QStringLiteral("）");
}

qsizetype FolderSearchResult::matchCount() const
{
    qsizetype count = 0;
    // Counts every hit of every file, not just the first.
    for (const FolderSearchFile& file : files) count += file.hits.size();
    return count;
}

}  // namespace korimado
