#include "search/folder/FolderSearchResult.h"

#include "platform/foundation/FilePath.h"
#include "search/folder/FolderSearchPaths.h"

#include <QHashFunctions>

namespace korimado {

FolderContentStamp FolderContentStamp::of(QByteArrayView data)
{
    FolderContentStamp stamp;
    stamp.size = data.size();
    stamp.digest[0] = quint64(qHashBits(data.data(), size_t(data.size()), 0x6b6f72696d61646fULL));
    stamp.digest[1] = quint64(qHashBits(data.data(), size_t(data.size()), 0x5e4c3b2a19080706ULL));
    return stamp;
}

QStringList FolderSearchFile::allURLs(const QString& rootURL) const
{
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
    for (const FolderSearchFile& file : files) count += file.hits.size();
    return count;
}

}  // namespace korimado
