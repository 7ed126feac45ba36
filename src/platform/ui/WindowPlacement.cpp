#include "platform/ui/WindowPlacement.h"

#include "platform/ui/WindowTabGroup.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace korimado {

namespace {

const char* const placedProperty = "korimado.windowPlacement.placed";
const char* const keptProperty = "korimado.windowPlacement.kept";
// How far each new window steps from the one it would cover.
constexpr int cascadeStep = 26;
// Beyond any screen: a coordinate this far out was never a window's.
constexpr int farthest = 1 << 20;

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
    return QMargins(logical(6), logical(34), logical(6), logical(8));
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
        // A tab takes the frame of the window it joins, which stands fitted already.
        if (inTabGroup(window))
            return false;
        // Put back where the window manager had it, frame and all: the guess at a frame not yet
        // drawn would only move it.
        if (window->property(keptProperty).toBool()) {
            window->setProperty(keptProperty, QVariant());
            return false;
        }
        QScreen* screen = QGuiApplication::screenAt(window->geometry().center());
        if (!screen)
            screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return false;
        const QRect area = screen->availableGeometry();
        const QMargins frame = frameOf(window, screen->devicePixelRatio());
        const bool first = !window->property(placedProperty).toBool();
        window->setProperty(placedProperty, true);

        // Inside geometry throughout: before the first map a window's position is where its inside
        // goes, the frame added around it by the window manager.
        const QRect inside = window->geometry();
        const QSize minimum = window->minimumSize().expandedTo(window->minimumSizeHint());
        WindowPlacement::Fitted fitted = WindowPlacement::fit(inside.topLeft(), inside.size(), minimum, frame, area);
        if (first && !window->objectName().isEmpty()) {
            QList<QPoint> taken;
            for (QWidget* other : QApplication::topLevelWidgets())
                if (other != window && other->isVisible() && other->objectName() == window->objectName())
                    taken.append(other->geometry().topLeft());
            const QRect stepped = WindowPlacement::cascade(QRect(fitted.position, fitted.size), taken, fitted.minimumSize,
                                                           area.marginsRemoved(frame));
            fitted.position = stepped.topLeft();
            fitted.size = stepped.size();
        }
        if (fitted.minimumSize != minimum)
            window->setMinimumSize(fitted.minimumSize);
        // A window the window manager places itself is left to it.
        if (window->testAttribute(Qt::WA_Moved) && fitted.position != inside.topLeft())
            window->setGeometry(QRect(fitted.position, fitted.size));
        else if (fitted.size != inside.size())
            window->resize(fitted.size);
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
    const QRect room = available.marginsRemoved(frame);
    Fitted fitted;
    // Always a little smaller than the room: a second window can then stand a step apart.
    const QSize smallest = (room.size() - QSize(2 * cascadeStep, 2 * cascadeStep)).expandedTo(QSize(1, 1));
    fitted.minimumSize = minimumSize.boundedTo(smallest);
    fitted.size = size.boundedTo(room.size()).expandedTo(fitted.minimumSize);
    // The title bar wins over the bottom edge: it is what the user moves the window by.
    fitted.position.setX(std::max(std::min(position.x(), room.right() + 1 - fitted.size.width()), room.left()));
    fitted.position.setY(std::max(std::min(position.y(), room.bottom() + 1 - fitted.size.height()), room.top()));
    return fitted;
}

QRect WindowPlacement::cascade(QRect inside, const QList<QPoint>& taken, const QSize& minimumSize, const QRect& room)
{
    // Nearer than a step counts as the same place: where a frame is drawn around a window not yet
    // shown differs between window managers by a title bar.
    const auto covers = [&taken](const QPoint& at) {
        return std::any_of(taken.begin(), taken.end(), [at](const QPoint& other) {
            return std::abs(other.x() - at.x()) < cascadeStep && std::abs(other.y() - at.y()) < cascadeStep;
        });
    };
    // A window as large as the room gives up some of its size to step.
    const auto placed = [&](const QPoint& at) {
        const QSize size(std::max(minimumSize.width(), std::min(inside.width(), room.right() + 1 - at.x())),
                         std::max(minimumSize.height(), std::min(inside.height(), room.bottom() + 1 - at.y())));
        const QRect rect(at, size);
        return room.contains(rect) ? std::optional<QRect>(rect) : std::nullopt;
    };
    const QRect wanted = inside;
    for (int steps = 0; covers(inside.topLeft()) && steps < 64; ++steps) {
        if (const auto next = placed(inside.topLeft() + QPoint(cascadeStep, cascadeStep))) {
            inside = *next;
            continue;
        }
        // Off the bottom or the right: start again at the room's top.
        const auto again = placed(room.topLeft() + QPoint(cascadeStep * ((steps + 1) % 8), 0));
        if (!again)
            return wanted;  // nowhere else to go
        inside = *again;
    }
    return inside;
}

std::optional<QRect> WindowPlacement::onScreens(const QRect& inside, const QSize& minimumSize, const QMargins& frame,
                                                const QList<QRect>& areas)
{
    const auto near = [](int value) { return value > -farthest && value < farthest; };
    if (areas.isEmpty() || inside.width() <= 0 || inside.height() <= 0 || !near(inside.x()) || !near(inside.y())
        || !near(inside.width()) || !near(inside.height()))
        return std::nullopt;
    // Where the window manager had it, frame and all, on a screen still present: left there.
    for (const QRect& candidate : areas)
        if (candidate.contains(inside) && inside.width() >= minimumSize.width()
            && inside.height() >= minimumSize.height())
            return inside;
    QRect area = areas.constFirst();
    qint64 most = 0;
    for (const QRect& candidate : areas) {
        const QRect common = candidate.intersected(inside);
        const qint64 overlap = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (overlap > most) {
            most = overlap;
            area = candidate;
        }
    }
    const Fitted fitted = fit(inside.topLeft(), inside.size(), minimumSize, frame, area);
    return QRect(fitted.position, fitted.size);
}

QList<QRect> WindowPlacement::screenAreas()
{
    QList<QRect> areas;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) areas.append(primary->availableGeometry());
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != primary) areas.append(screen->availableGeometry());
    return areas;
}

bool WindowPlacement::restore(QWidget* window, const QRect& inside, Qt::WindowStates state)
{
    const qreal ratio = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 1.0;
    const QSize minimum = window->minimumSize().expandedTo(window->minimumSizeHint());
    const std::optional<QRect> placed = onScreens(inside, minimum, frameOf(window, ratio), screenAreas());
    if (!placed) return false;
    window->setGeometry(*placed);
    // Where the user left it, even on top of another window.
    window->setProperty(placedProperty, true);
    state &= Qt::WindowMaximized | Qt::WindowFullScreen;
    window->setProperty(keptProperty, *placed == inside && !state);
    if (state) window->setWindowState(window->windowState() | state);
    return true;
}

}  // namespace korimado
