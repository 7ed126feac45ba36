// Another program for the desktop roads to drop on: a small window that takes a drop of text
// through the X server's own drag and drop protocol, as a copy, and writes the text it received
// to a file (replacing what an earlier drop wrote); anything else it refuses.
//
//   desktop_drop_target FILE

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QSaveFile>

#include <cstdio>

namespace {

class DropTarget : public QLabel {
public:
    explicit DropTarget(QString path) : path_(std::move(path))
    {
        setWindowTitle(QStringLiteral("drop-target"));
        setText(QStringLiteral("DROP"));
        setAlignment(Qt::AlignCenter);
        setStyleSheet(QStringLiteral("background: #208040; color: white; font-size: 32px;"));
        setAcceptDrops(true);
        resize(240, 160);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override { answer(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { answer(event); }

    void dropEvent(QDropEvent* event) override
    {
        if (!takes(event)) {
            event->ignore();
            return;
        }
        // Written whole, so that a road polling the file never reads half a drop.
        QSaveFile file(path_);
        if (!file.open(QIODevice::WriteOnly) || file.write(event->mimeData()->text().toUtf8()) < 0 || !file.commit()) {
            std::fprintf(stderr, "desktop_drop_target: cannot write %s\n", qPrintable(path_));
            event->ignore();
            return;
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
        std::printf("received\n");
        std::fflush(stdout);
    }

private:
    // Plain text offered as a copy: a target that asked for a move would let the source cut it.
    static bool takes(const QDropEvent* event)
    {
        return event->mimeData()->hasText() && !event->mimeData()->hasUrls()
               && (event->possibleActions() & Qt::CopyAction);
    }

    static void answer(QDragMoveEvent* event)
    {
        if (!takes(event)) {
            event->ignore();
            return;
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }

    QString path_;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments().mid(1);
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: desktop_drop_target FILE\n");
        return 2;
    }
    DropTarget target(args.first());
    target.show();
    return app.exec();
}
