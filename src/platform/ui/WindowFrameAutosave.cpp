/*
 * Keeps a window's frame in the user defaults under a name and puts it back. setFrameAutosaveName
 * attaches a WindowFrameAutosave child to the window and applies any saved frame. The child's
 * event filter then writes the frame on each move, resize and close while the window is visible. A
 * name belongs to one window at a time through a process-wide map, and a frame read back is moved
 * onto the screens now present.
 */
#include "platform/ui/WindowFrameAutosave.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QStringList>
#include <QWidget>

#include <algorithm>

namespace korimado {

namespace {

QHash<QString, WindowFrameAutosave*>& holders()
{
    // One holder per name across the whole process; the constructor overwrites any earlier entry
    // for its name.
    static QHash<QString, WindowFrameAutosave*> names;
    return names;
}

UserDefaults& store(UserDefaults* defaults)
{
    return defaults ? *defaults : UserDefaults::standard();
}

std::optional<QRect> parseFrame(const QString& text)
{
    // Expects "x y w h" in whole numbers, as saveFrame writes it. "100 50 800 600" gives
    // QRect(100, 50, 800, 600), while a zero width or a fifth number gives nothing.
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}

// A frame saved on a screen that is gone would open the window where nobody can reach it.
std::optional<QRect> constrainToScreens(const QRect& frame)
{
    const QList<QRect> areas = WindowPlacement::screenAreas();
    // With no screen known, the frame is used as it was read.
    if (areas.isEmpty()) return frame;
    return WindowPlacement::onScreens(frame, QSize(0, 0), QMargins(), areas);
}

}  // namespace

WindowFrameAutosave::WindowFrameAutosave(QWidget* window, const QString& name, UserDefaults* defaults)
    : QObject(window), window_(window), name_(name), defaults_(defaults)
{
    setObjectName(QStringLiteral("frameAutosave"));
    holders().insert(name, this);
    window->installEventFilter(this);
}

WindowFrameAutosave::~WindowFrameAutosave()
{
    // Another holder may have taken the name since; its entry is left alone.
    if (holders().value(name_) == this)
        holders().remove(name_);
}

WindowFrameAutosave* WindowFrameAutosave::find(const QWidget* window)
{
    return window ? window->findChild<WindowFrameAutosave*>(QStringLiteral("frameAutosave"), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

bool WindowFrameAutosave::setFrameAutosaveName(QWidget* window, const QString& name, UserDefaults* defaults)
{
    if (!window)
        return false;
    WindowFrameAutosave* current = find(window);
    // The same name again does nothing, not even reapplying the saved frame.
    if (current && current->name_ == name)
        return true;
    if (!name.isEmpty()) {
        WindowFrameAutosave* holder = holders().value(name);
        // A name held by another live window is refused, and the window keeps the name it had.
        if (holder && holder->window_ && holder->window_ != window)
            return false;
    }
    // The old holder goes first; an empty name only clears it.
    delete current;
    if (name.isEmpty())
        return true;
    new WindowFrameAutosave(window, name, defaults);
    // Applied after the holder exists. While the window is still hidden, the Move and Resize
    // events this causes are not written back.
    if (const auto frame = savedFrame(name, defaults))
        window->setGeometry(*frame);
    return true;
}

QString WindowFrameAutosave::frameAutosaveName(const QWidget* window)
{
    const WindowFrameAutosave* autosave = find(window);
    return autosave ? autosave->name_ : QString();
}

QString WindowFrameAutosave::defaultsKey(const QString& name)
{
    return QStringLiteral("WindowFrame ") + name;
}

std::optional<QRect> WindowFrameAutosave::savedFrame(const QString& name, UserDefaults* defaults)
{
    const auto text = store(defaults).string(defaultsKey(name));
    if (!text)
        return std::nullopt;
    const auto frame = parseFrame(*text);
    if (!frame)
        return std::nullopt;
    return constrainToScreens(*frame);
}

void WindowFrameAutosave::saveFrame(const QWidget* window, const QString& name, UserDefaults* defaults)
{
    if (!window || name.isEmpty())
        return;
    // A maximised or full-screen window keeps the frame it returns to.
    const QRect frame = (window->isMaximized() || window->isFullScreen()) ? window->normalGeometry() : window->geometry();
    if (frame.width() <= 0 || frame.height() <= 0)
        return;
    const QString text = QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
    // Writes only on change, so repeated Move events to the same place leave the store untouched.
    if (store(defaults).string(defaultsKey(name)) != text)
        store(defaults).setString(defaultsKey(name), text);
}

bool WindowFrameAutosave::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_)
        return false;
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        // Frames set while hidden (construction, background tabs) are not the user's.
        if (window_->isVisible() && !window_->isMinimized())
            saveFrame(window_, name_, defaults_);
        break;
    case QEvent::Close:
        if (window_->isVisible())
            saveFrame(window_, name_, defaults_);
        break;
    default: break;
    }
    // Never consumes events: the window still moves, resizes and closes as usual.
    return false;
}

}  // namespace korimado
