#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace korimado {

// Where windows go on the screen.
class WindowPlacement {
public:
    // Where a window of the program's own (not a panel of a document window) first opens: the
    // middle of the main screen's free area, rather than the screen's corner where a window
    // manager may leave it. A saved frame applied afterwards still wins.
    static void centreOnScreen(QWidget* window);

    // From now on every window shown fits its screen's free area with its title bar, however
    // large it asked to be (a frame saved on a larger screen, a size made for scale 1 shown at
    // scale 2), can be made that small, and a new window does not land exactly on an open one
    // of its kind.
    static void keepWindowsOnScreen();

    // The frame (position of the outer frame, inside size) a window takes in available, given the
    // window manager's frame around it and the smallest size it allows.
    struct Fitted {
        QPoint position;
        QSize size;
        QSize minimumSize;
    };
    static Fitted fit(const QPoint& position, const QSize& size, const QSize& minimumSize, const QMargins& frame,
                      const QRect& available);
    // Where a new window at position goes when others of its kind stand at the taken positions.
    static QPoint cascade(QPoint position, const QList<QPoint>& taken, const QSize& outerSize, const QRect& available);
};

}  // namespace korimado
