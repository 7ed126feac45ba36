#include "window/FileDropTarget.h"

#include "platform/documents/DocumentController.h"
#include "platform/ui/DroppedFiles.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QWidget>

namespace korimado {

FileDropTarget::FileDropTarget(QWidget* window, std::function<bool(const QPoint&)> refuses)
    : QObject(window), window_(window), refuses_(std::move(refuses))
{
    window->setAcceptDrops(true);
    // Every part of the window: a part that takes drops of its own (the preview's web view)
    // would otherwise accept the files and open nothing.
    qApp->installEventFilter(this);
}

namespace {

// The preview shows pages: it takes no text, and a drop it accepted would do nothing.
bool inPreview(const QWidget* widget)
{
    for (; widget && !widget->isWindow(); widget = widget->parentWidget())
        if (widget->inherits("QWebEngineView")) return true;
    return false;
}

}  // namespace

bool FileDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) || !window_
        || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != window_) return false;
    // Text is for the part under it to take; files are the window's wherever they land.
    const bool files = !droppedLocalPaths(static_cast<QDropEvent*>(event)->mimeData()).isEmpty();
    if (!files && widget != window_ && !inPreview(widget)) return false;
    const auto at = [widget, this](const QDropEvent* drop) {
        return widget->mapTo(window_.data(), drop->position().toPoint());
    };
    switch (type) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!files || (refuses_ && refuses_(at(drag)))) {
            drag->ignore();
        } else {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList paths = droppedLocalPaths(drop->mimeData());
        DocumentController* documents = DocumentController::shared();
        if (paths.isEmpty() || !documents || (refuses_ && refuses_(at(drop)))) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        for (const QString& path : paths) {
            documents->openDocument(path, true, [documents](Document*, bool, std::optional<ErrorInfo> error) {
                if (error) documents->presentError(*error);
            });
        }
        return true;
    }
    default:
        return false;
    }
}

}  // namespace korimado
