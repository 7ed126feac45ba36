#include "platform/ui/WindowPlacement.h"

#include "platform/ui/WindowTabGroup.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace korimado {

namespace {

const char* const placedProperty = "korimado.windowPlacement.placed";
// How far each new window steps from the one it would cover.
constexpr int cascadeStep = 26;

// The window manager's frame once it is known; before the first map, room for a common title bar
// and border (given in device pixels: window managers do not scale their decorations with Qt).
QMargins frameOf(const QWidget* window, qreal ratio)
{
    const QRect inside = window->geometry();
    const QRect outside = window->frameGeometry();
    const QMargins known(inside.left() - outside.left(), inside.top() - outside.top(), outside.right() - inside.right(),
                         outside.bottom() - inside.bottom());
    if (!known.isNull())
        return known;
    const auto logical = [ratio](int pixels) { return int(std::ceil(pixels / ratio)); };
    return QMargins(logical(4), logical(34), logical(4), logical(4));
}

bool placesItself(const QWidget* window)
{
    const Qt::WindowType type = window->windowType();
    return type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Desktop
           || type == Qt::SubWindow;
}

bool inTabGroup(const QWidget* window)
{
    const auto tabs = WindowTabGroup::tabbedWindows(window);
    return tabs && tabs->size() > 1;
}

class ScreenFit : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || event->spontaneous() || !watched->isWidgetType())
            return false;
        auto* window = static_cast<QWidget*>(watched);
        if (!window->isWindow() || placesItself(window) || window->isMaximized() || window->isFullScreen())
            return false;
        QScreen* screen = QGuiApplication::screenAt(window->geometry().center());
        if (!screen)
            screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return false;
        const QRect area = screen->availableGeometry();
        const QMargins frame = frameOf(window, screen->devicePixelRatio());
        const bool first = !window->property(placedProperty).toBool();
        window->setProperty(placedProperty, true);

        QPoint position = window->pos();
        if (first && !window->objectName().isEmpty() && !inTabGroup(window)) {
            QList<QPoint> taken;
            for (QWidget* other : QApplication::topLevelWidgets())
                if (other != window && other->isVisible() && other->objectName() == window->objectName())
                    taken.append(other->pos());
            const QSize outer = window->size().grownBy(frame);
            position = WindowPlacement::cascade(position, taken, outer, area);
        }
        const QSize minimum = window->minimumSize().expandedTo(window->minimumSizeHint());
        const WindowPlacement::Fitted fitted = WindowPlacement::fit(position, window->size(), minimum, frame, area);
        if (fitted.minimumSize != minimum)
            window->setMinimumSize(fitted.minimumSize);
        if (fitted.size != window->size())
            window->resize(fitted.size);
        // A window the window manager places itself is left to it.
        if (window->testAttribute(Qt::WA_Moved) && fitted.position != window->pos())
            window->move(fitted.position);
        return false;
    }
};

}  // namespace

void WindowPlacement::centreOnScreen(QWidget* window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!window || !screen)
        return;
    QRect frame(QPoint(), window->size());
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

void WindowPlacement::keepWindowsOnScreen()
{
    static ScreenFit* installed = nullptr;
    if (installed || !qApp)
        return;
    installed = new ScreenFit;
    installed->setParent(qApp);
    qApp->installEventFilter(installed);
}

WindowPlacement::Fitted WindowPlacement::fit(const QPoint& position, const QSize& size, const QSize& minimumSize,
                                             const QMargins& frame, const QRect& available)
{
    const QSize room = available.size().shrunkBy(frame).expandedTo(QSize(1, 1));
    Fitted fitted;
    fitted.minimumSize = minimumSize.boundedTo(room);
    fitted.size = size.boundedTo(room).expandedTo(fitted.minimumSize);
    const QSize outer = fitted.size.grownBy(frame);
    // The title bar wins over the bottom edge: it is what the user moves the window by.
    fitted.position.setX(std::max(std::min(position.x(), available.right() + 1 - outer.width()), available.left()));
    fitted.position.setY(std::max(std::min(position.y(), available.bottom() + 1 - outer.height()), available.top()));
    return fitted;
}

QPoint WindowPlacement::cascade(QPoint position, const QList<QPoint>& taken, const QSize& outerSize,
                                const QRect& available)
{
    for (int steps = 0; taken.contains(position) && steps < 64; ++steps) {
        position += QPoint(cascadeStep, cascadeStep);
        // Off the bottom or the right: start again at the area's corner.
        if (position.x() + outerSize.width() > available.right() + 1
            || position.y() + outerSize.height() > available.bottom() + 1)
            position = available.topLeft() + QPoint(cascadeStep * (steps % 8), 0);
    }
    return position;
}

}  // namespace korimado
