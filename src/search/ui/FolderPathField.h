#pragma once

#include <QLineEdit>

class QMimeData;

namespace korimado {

// The folder window's path field. A folder dropped on it becomes its text, a file its folder: a
// path spliced into a half-typed one names no folder. Text is typed in as the field does; other
// drags (web addresses, vanished files) are refused, so that the drag shows it.
class FolderPathField : public QLineEdit {
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

    // The folder a drop of data puts in the field; empty when the drag carries no local item.
    static QString folderOfDrop(const QMimeData* data);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Whether the drag is one the field's own text handling takes.
    static bool isText(const QMimeData* data);
};

}  // namespace korimado
