#include "search/ui/FolderPathField.h"

#include "platform/ui/DroppedFiles.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>

namespace korimado {

QString FolderPathField::folderOfDrop(const QMimeData* data)
{
    // One folder is searched: the first item names it.
    const QStringList paths = droppedLocalPaths(data);
    if (paths.isEmpty()) return {};
    const QFileInfo item(paths.first());
    return item.isDir() ? item.absoluteFilePath() : item.absolutePath();
}

bool FolderPathField::isText(const QMimeData* data)
{
    // hasText() is also true for a drag of addresses alone; their text is no path to type in.
    return data && !data->hasUrls() && data->hasText();
}

void FolderPathField::dragEnterEvent(QDragEnterEvent* event)
{
    if (isText(event->mimeData())) {
        QLineEdit::dragEnterEvent(event);
    } else if (!folderOfDrop(event->mimeData()).isEmpty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void FolderPathField::dragMoveEvent(QDragMoveEvent* event)
{
    if (isText(event->mimeData())) {
        QLineEdit::dragMoveEvent(event);
    } else if (!folderOfDrop(event->mimeData()).isEmpty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void FolderPathField::dropEvent(QDropEvent* event)
{
    if (isText(event->mimeData())) {
        QLineEdit::dropEvent(event);
        return;
    }
    const QString folder = folderOfDrop(event->mimeData());
    if (folder.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // One edit the field's undo takes back, as typing the path would be.
    selectAll();
    insert(folder);
    setFocus(Qt::OtherFocusReason);
}

}  // namespace korimado
