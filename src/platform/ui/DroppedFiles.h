#pragma once

#include <QStringList>

class QMimeData;

namespace korimado {

// The local files and folders a drag carries, in its order; none for anything else (text, web
// addresses, paths that no longer exist).
QStringList droppedLocalPaths(const QMimeData* data);

}  // namespace korimado
