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

    // Where a window's inside goes (position and size) and the smallest size it may take, for its
    // frame drawn by the window manager to lie in available.
    struct Fitted {
        QPoint position;
        QSize size;
        QSize minimumSize;
    };
    static Fitted fit(const QPoint& position, const QSize& size, const QSize& minimumSize, const QMargins& frame,
                      const QRect& available);
    // Where the inside of a new window goes when others of its kind stand at the taken positions,
    // in room; one as large as the room is made smaller (not below its minimum) to step.
    static QRect cascade(QRect inside, const QList<QPoint>& taken, const QSize& minimumSize, const QRect& room);
};

}  // namespace korimado
