#pragma once

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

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

    // Where a window's inside kept from an earlier start goes among the screens now present (their
    // free areas, the primary first): whole on the one it overlaps most, else on the primary, made
    // smaller where it does not fit. None for an inside that cannot have been a window's.
    static std::optional<QRect> onScreens(const QRect& inside, const QSize& minimumSize, const QMargins& frame,
                                          const QList<QRect>& areas);
    // The free areas of the screens now present, the primary first.
    static QList<QRect> screenAreas();
    // Puts a window not yet shown back where it stood, on the screens now present, and keeps new
    // windows from stepping away from it. False, and the window left as it was, for an absurd inside.
    static bool restore(QWidget* window, const QRect& inside, Qt::WindowStates state);
};

}  // namespace korimado
