/*
 * Lets Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PageDown and Ctrl+PageUp switch the pages of one QTabWidget
 * from any widget in its window. Each instance is a child of its tab widget and filters the whole
 * application's events.
 */
#include "platform/ui/TabPageKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTabWidget>

namespace korimado {

TabPageKeys::TabPageKeys(QTabWidget* tabs) : QObject(tabs), tabs_(tabs)
{
    // An application-wide filter sees the keys before the focused widget and its shortcuts do.
    qApp->installEventFilter(this);
}

void TabPageKeys::install(QTabWidget* tabs)
{
    if (tabs && qApp)
        new TabPageKeys(tabs);
}

int TabPageKeys::turnFor(int key, Qt::KeyboardModifiers modifiers)
{
    // Dropping the keypad flag lets keypad Page keys count too.
    modifiers &= ~Qt::KeypadModifier;
    if (!(modifiers & Qt::ControlModifier) || modifiers & (Qt::AltModifier | Qt::MetaModifier))
        return 0;
    const bool shift = modifiers & Qt::ShiftModifier;
    switch (key) {
    case Qt::Key_Tab: return shift ? -1 : 1;
    case Qt::Key_Backtab: return -1;
    // Shift with Page keys gives 0, leaving those keys to others.
    case Qt::Key_PageDown: return shift ? 0 : 1;
    case Qt::Key_PageUp: return shift ? 0 : -1;
    default: return 0;
    }
}

bool TabPageKeys::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::ShortcutOverride && type != QEvent::KeyPress) || !tabs_ || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != tabs_->window() || !tabs_->isVisible() || tabs_->count() < 2)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const int turn = turnFor(key->key(), key->modifiers());
    if (turn == 0)
        return false;
    // Claimed from the shortcuts, then turned once, whichever widget has the focus.
    event->accept();
    if (type == QEvent::KeyPress)
        tabs_->setCurrentIndex((tabs_->currentIndex() + turn + tabs_->count()) % tabs_->count());
    return true;
}

}  // namespace korimado
