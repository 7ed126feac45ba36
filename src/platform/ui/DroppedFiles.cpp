/*
 * Filters a drop's URLs down to local paths that exist at the moment of the drop, keeping their
 * order.
 */
#include "platform/ui/DroppedFiles.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace korimado {

QStringList droppedLocalPaths(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile())) paths.append(url.toLocalFile());
    return paths;
}

}  // namespace korimado
