/*
 * Groups top-level windows as tabs of one frame. Only the selected member is shown, and each
 * member carries a tab strip listing all members. A process-wide registry maps each window to its
 * group; the group filters its windows' title, show, close and hide events and drops a window
 * through its destroyed signal. Tabbing mode and identifier are dynamic properties, and
 * "preferred" windows join the key window's group on their first show. A group ends once one
 * window is left, unless its tab bar was requested.
 */
#include "platform/ui/WindowTabGroup.h"

#include "platform/ui/WindowTracker.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QMainWindow>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>

namespace korimado {

namespace {

constexpr const char* modeProperty = "_korimado_tabbingMode";
constexpr const char* identifierProperty = "_korimado_tabbingIdentifier";
// How far a tab moved to a window of its own is set off from the frame it leaves.
constexpr int moveOffset = 24;

QHash<const QWidget*, WindowTabGroup*>& registry()
{
    // Window to its group; a window absent here belongs to no group.
    static QHash<const QWidget*, WindowTabGroup*> groups;
    return groups;
}

bool canBeTabbed(const QWidget* window)
{
    if (!window || !window->isWindow())
        return false;
    switch (window->windowType()) {
    case Qt::Window:
    // Only plain top-level windows can be tabs; dialogs, tools and popups never can, whatever
    // their mode.
    case Qt::Widget: return WindowTabGroup::tabbingMode(window) != WindowTabGroup::TabbingMode::disallowed;
    default: return false;
    }
}

// Joins a window whose mode is "preferred" to the key window's tabs when it is first shown.
class PreferredTabbing : public QObject {
public:
    static PreferredTabbing& shared()
    {
        static auto* instance = new PreferredTabbing(qApp);
        return *instance;
    }

    void watch(QWidget* window)
    {
        // Removing first keeps a single copy of the filter however often watch is called.
        window->removeEventFilter(this);
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || event->spontaneous() || !watched->isWidgetType())
            return false;
        auto* window = static_cast<QWidget*>(watched);
        // One-shot: the filter leaves the window at its first programmatic show, whether or not it
        // joins a group.
        window->removeEventFilter(this);
        if (WindowTabGroup::tabbingMode(window) != WindowTabGroup::TabbingMode::preferred
            || WindowTabGroup::groupOf(window))
            return false;
        QWidget* host = WindowTracker::shared().keyWindow();
        // Falls back to the main window when the key window is missing, hidden or the window
        // itself. The host must also be tabbable and share the window's identifier.
        if (!host || host == window || !host->isVisible())
            host = WindowTracker::shared().mainWindow();
        if (!host || host == window || !host->isVisible() || !canBeTabbed(host)
            || WindowTabGroup::tabbingIdentifier(host) != WindowTabGroup::tabbingIdentifier(window))
            return false;
        // Not inside the show event itself: the group hides and moves windows.
        QTimer::singleShot(0, window, [window, host = QPointer<QWidget>(host)] {
            // Runs only if the host still exists. The window is the timer's context, so nothing
            // runs once it is gone.
            if (host && WindowTabGroup::addTabbedWindow(host, window, WindowTabGroup::Ordering::above, true))
                WindowTracker::shared().makeKeyAndOrderFront(window);
        });
        return false;
    }

private:
    using QObject::QObject;
};

}  // namespace

// MARK: per-window entry points

WindowTabGroup* WindowTabGroup::groupOf(const QWidget* window)
{
    return registry().value(window, nullptr);
}

std::optional<QList<QWidget*>> WindowTabGroup::tabbedWindows(const QWidget* window)
{
    if (WindowTabGroup* group = groupOf(window))
        return group->windows();
    // nullopt, not an empty list, for a window in no group.
    return std::nullopt;
}

bool WindowTabGroup::addTabbedWindow(QWidget* window, QWidget* other, Ordering ordered, bool showOther)
{
    if (!window || !other || window == other || !canBeTabbed(window) || !canBeTabbed(other))
        return false;
    WindowTabGroup* group = groupOf(window);
    if (!group)
        group = makeGroup(window);
    if (WindowTabGroup* previous = groupOf(other)) {
        // Already in this group, the window leaves only the list and keeps its registry entry,
        // filter and connection, so insertWindow merely moves it. From another group it leaves
        // fully, and that group's neighbour takes its place.
        if (previous == group)
            group->windows_.removeAll(QPointer<QWidget>(other));
        else
            previous->removeWindow(other, true);
    }
    const int anchor = static_cast<int>(group->windows_.indexOf(QPointer<QWidget>(window)));
    // "above" puts the new tab just after window and "below" just before it. With [A, B, C] and
    // window B at 1, above inserts at 2, giving [A, B, X, C].
    group->insertWindow(other, ordered == Ordering::above ? anchor + 1 : anchor);
    if (showOther)
        group->selectWindow(other);
    else if (group->selected_ != other)
        group->hideQuietly(other);
    group->syncStrips();
    Q_EMIT group->windowsChanged();
    return true;
}

void WindowTabGroup::selectNextTab(QWidget* window)
{
    if (WindowTabGroup* group = groupOf(window))
        group->showAdjacent(window, 1);
}

void WindowTabGroup::selectPreviousTab(QWidget* window)
{
    if (WindowTabGroup* group = groupOf(window))
        group->showAdjacent(window, -1);
}

void WindowTabGroup::moveTabToNewWindow(QWidget* window)
{
    WindowTabGroup* group = groupOf(window);
    if (!group || group->count() < 2)
        return;
    // The frame comes from the selected tab, the one on screen, because hidden tabs keep the
    // geometry they had when hidden.
    const QRect frame = (group->selected_ ? group->selected_.data() : window)->geometry();
    // Removing with showNeighbour lets the next tab take over the frame before this window moves
    // off it by the offset.
    group->removeWindow(window, true);
    window->setGeometry(frame.translated(moveOffset, moveOffset));
    WindowTracker::shared().makeKeyAndOrderFront(window);
}

void WindowTabGroup::mergeAllWindows(QWidget* window)
{
    if (!canBeTabbed(window))
        return;
    const QString identifier = tabbingIdentifier(window);
    QWidget* last = window;
    // Each new member goes after the one added before it, keeping the order of
    // QApplication::topLevelWidgets.
    if (WindowTabGroup* group = groupOf(window))
        last = group->windows().constLast();
    for (QWidget* candidate : QApplication::topLevelWidgets()) {
        if (candidate == window || !canBeTabbed(candidate) || tabbingIdentifier(candidate) != identifier)
            continue;
        const WindowTabGroup* current = groupOf(candidate);
        // groupOf(window) is asked on every pass, since the first successful add may create the
        // group.
        if (current && current == groupOf(window))
            continue;
        // Hidden windows join only if they are already tabs of some group.
        if (!candidate->isVisible() && !current)
            continue;
        if (addTabbedWindow(last, candidate, Ordering::above))
            last = candidate;
    }
    WindowTracker::shared().makeKeyAndOrderFront(window);
}

void WindowTabGroup::toggleTabBar(QWidget* window)
{
    if (!canBeTabbed(window))
        return;
    WindowTabGroup* group = groupOf(window);
    if (!group) {
        group = makeGroup(window);
        // A lone window gets a group only to show its bar; tabBarRequested_ keeps dissolveIfAlone
        // from ending it.
        group->tabBarRequested_ = true;
        group->syncStrips();
        Q_EMIT group->windowsChanged();
        return;
    }
    if (group->count() > 1)
        return;
    // Flips the request; once it is off, dissolveIfAlone ends the group and removes the strip.
    group->tabBarRequested_ = !group->tabBarRequested_;
    group->dissolveIfAlone();
}

bool WindowTabGroup::isTabBarVisible(const QWidget* window)
{
    const WindowTabGroup* group = groupOf(window);
    return group && group->isTabBarShown();
}

void WindowTabGroup::setTabbingMode(QWidget* window, TabbingMode mode)
{
    if (!window)
        return;
    window->setProperty(modeProperty, static_cast<int>(mode));
    // Disallowing takes the window out of its group at once. Preferred acts only at a later show,
    // so setting it on a visible window joins nothing.
    if (mode == TabbingMode::disallowed) {
        if (WindowTabGroup* group = groupOf(window))
            group->removeWindow(window, true);
    } else if (mode == TabbingMode::preferred && !window->isVisible()) {
        PreferredTabbing::shared().watch(window);
    }
}

WindowTabGroup::TabbingMode WindowTabGroup::tabbingMode(const QWidget* window)
{
    const QVariant value = window ? window->property(modeProperty) : QVariant();
    return value.isValid() ? static_cast<TabbingMode>(value.toInt()) : TabbingMode::automatic;
}

void WindowTabGroup::setTabbingIdentifier(QWidget* window, const QString& identifier)
{
    if (window)
        window->setProperty(identifierProperty, identifier);
}

QString WindowTabGroup::tabbingIdentifier(const QWidget* window)
{
    if (!window)
        return {};
    const QVariant value = window->property(identifierProperty);
    // Without an identifier, windows tab together by their class name as the meta-object reports
    // it.
    return value.isValid() ? value.toString() : QString::fromLatin1(window->metaObject()->className());
}

// MARK: the group

WindowTabGroup::WindowTabGroup() = default;

WindowTabGroup::~WindowTabGroup() = default;

WindowTabGroup* WindowTabGroup::makeGroup(QWidget* first)
{
    // The group has no QObject parent; it deletes itself with deleteLater when it dissolves.
    auto* group = new WindowTabGroup;
    group->insertWindow(first, 0);
    group->selected_ = first;
    return group;
}

QList<QWidget*> WindowTabGroup::windows() const
{
    QList<QWidget*> list;
    for (const auto& window : windows_)
        if (window)
            list.append(window);
    return list;
}

QTabBar* WindowTabGroup::tabBar(const QWidget* window) const
{
    return strips_.value(window).tabs;
}

void WindowTabGroup::insertWindow(QWidget* window, int index)
{
    index = std::clamp(index, 0, static_cast<int>(windows_.size()));
    windows_.insert(index, window);
    // A window moved within its own group is already registered here; connecting again would run
    // the destroyed handler twice.
    if (registry().value(window) == this)
        return;
    registry().insert(window, this);
    window->installEventFilter(this);
    connect(window, &QObject::destroyed, this, [this, window](QObject*) {
        // The window is half destroyed (its pointers may not read null yet): forget it
        // without touching it.
        registry().remove(window);
        strips_.remove(window);
        windows_.removeIf([window](const QPointer<QWidget>& member) { return !member || member.data() == window; });
        if (selected_.data() == window)
            selected_ = nullptr;
        // With no previous selection there is no frame to copy, so the first remaining tab shows
        // where it stood.
        if (!selected_ && !windows_.isEmpty())
            selectWindow(windows_.constFirst());
        syncStrips();
        Q_EMIT windowsChanged();
        dissolveIfAlone();
    });
}

void WindowTabGroup::removeWindow(QWidget* window, bool showNeighbour)
{
    const int index = static_cast<int>(windows_.indexOf(QPointer<QWidget>(window)));
    if (index < 0)
        return;
    // Frame, selection and key state are read before the window leaves the list, because the
    // neighbour takes them over.
    const QRect frame = window->geometry();
    const bool wasSelected = selected_ == window;
    const bool wasKey = WindowTracker::shared().keyWindow() == window;
    windows_.removeAt(index);
    registry().remove(window);
    window->removeEventFilter(this);
    disconnect(window, &QObject::destroyed, this, nullptr);
    removeStrip(window);
    if (wasSelected) {
        selected_ = nullptr;
        if (!windows_.isEmpty()) {
            // The neighbour is the tab that slides into the freed index, or the new last one:
            // removing C at index 2 from [A, B, C] picks B.
            QWidget* neighbour = windows_.value(std::min(index, static_cast<int>(windows_.size()) - 1));
            if (showNeighbour) {
                neighbour->setGeometry(frame);
                selectWindow(neighbour);
                if (wasKey)
                    WindowTracker::shared().makeKeyAndOrderFront(neighbour);
            } else {
                selected_ = neighbour;
            }
        }
    }
    syncStrips();
    Q_EMIT windowsChanged();
    dissolveIfAlone();
}

void WindowTabGroup::dissolveIfAlone()
{
    // A group lives on with two windows, or with one while its tab bar is requested.
    if (windows_.size() > 1 || (tabBarRequested_ && !windows_.isEmpty()))
        return;
    for (const auto& window : windows_) {
        if (!window)
            continue;
        registry().remove(window);
        window->removeEventFilter(this);
        disconnect(window, &QObject::destroyed, this, nullptr);
        removeStrip(window);
    }
    windows_.clear();
    Q_EMIT windowsChanged();
    // deleteLater rather than delete, because this may run inside the group's own slots or event
    // filter.
    deleteLater();
}

void WindowTabGroup::selectWindow(QWidget* window)
{
    if (!window || !windows_.contains(QPointer<QWidget>(window)))
        return;
    QWidget* previous = selected_;
    if (previous == window) {
        syncStrips();
        return;
    }
    // switching_ keeps the group's own filter from reacting to the shows and hides below.
    switching_ = true;
    // The chosen tab takes the frame and maximised state of the one on screen, so switching tabs
    // looks like one window.
    if (previous && previous->isVisible()) {
        window->setGeometry(previous->geometry());
        if (previous->isMaximized())
            window->setWindowState(window->windowState() | Qt::WindowMaximized);
    }
    selected_ = window;
    // Shown before the others are hidden, so the group's place on screen is not left without a
    // window.
    window->show();
    window->raise();
    for (const auto& other : windows_)
        if (other && other != window && other->isVisible())
            other->hide();
    switching_ = false;
    syncStrips();
}

void WindowTabGroup::hideQuietly(QWidget* window)
{
    switching_ = true;
    window->hide();
    switching_ = false;
}

void WindowTabGroup::showAdjacent(QWidget* window, int step)
{
    const int count = static_cast<int>(windows_.size());
    const int index = static_cast<int>(windows_.indexOf(QPointer<QWidget>(window)));
    if (count < 2 || index < 0)
        return;
    // The index wraps both ways: from 0 with step -1 among three tabs, ((0 - 1) % 3 + 3) % 3 is 2.
    QWidget* next = windows_.value(((index + step) % count + count) % count);
    if (next)
        WindowTracker::shared().makeKeyAndOrderFront(next);
}

bool WindowTabGroup::eventFilter(QObject* watched, QEvent* event)
{
    // Events during a switch, and spontaneous ones from the window system, are ignored; only the
    // program's own shows, hides and closes count.
    if (switching_ || !watched->isWidgetType() || event->spontaneous())
        return false;
    auto* window = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::WindowTitleChange:
    case QEvent::ModifiedChange: syncStrips(); break;
    case QEvent::Show:
        // Code that shows a background tab selects it.
        if (window != selected_)
            QTimer::singleShot(0, this, [this, window = QPointer<QWidget>(window)] {
                if (window && window->isVisible() && window != selected_)
                    selectWindow(window);
            });
        break;
    case QEvent::Close:
        // A background tab shows itself before closing, so that a question it asks is seen
        // and its hiding takes it out of the group.
        if (window != selected_)
            selectWindow(window);
        break;
    case QEvent::Hide:
        // A tab closed or ordered out leaves the group.
        QTimer::singleShot(0, this, [this, window = QPointer<QWidget>(window)] {
            // Only the selected tab leaves; background tabs hidden by selectWindow or hideQuietly
            // stay. The later check also covers a window shown again, or moved out of the group,
            // in the meantime.
            if (window && !window->isVisible() && groupOf(window) == this && window == selected_)
                removeWindow(window, true);
        });
        break;
    default: break;
    }
    return false;
}

void WindowTabGroup::addStrip(QWidget* window)
{
    if (strips_.contains(window))
        return;
    // Each member has its own tab bar listing every member, since only one of them is on screen at
    // a time.
    auto* tabs = new QTabBar;
    tabs->setObjectName(QStringLiteral("windowTabBar"));
    tabs->setDocumentMode(true);
    tabs->setExpanding(true);
    tabs->setTabsClosable(true);
    tabs->setFocusPolicy(Qt::NoFocus);
    QWidget* container = tabs;
    if (auto* main = qobject_cast<QMainWindow*>(window)) {
        auto* bar = new QToolBar(main);
        bar->setObjectName(QStringLiteral("windowTabStrip"));
        bar->setMovable(false);
        bar->setFloatable(false);
        // Keeps the strip's toolbar out of the main window's toolbar menu.
        bar->toggleViewAction()->setVisible(false);
        bar->addWidget(tabs);
        bool hasTopToolBar = false;
        for (QToolBar* other : main->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
            hasTopToolBar = hasTopToolBar || (other != bar && main->toolBarArea(other) == Qt::TopToolBarArea);
        // A break puts the strip on its own row after any toolbar already at the top.
        if (hasTopToolBar)
            main->addToolBarBreak(Qt::TopToolBarArea);
        main->addToolBar(Qt::TopToolBarArea, bar);
        container = bar;
    } else if (auto* box = qobject_cast<QBoxLayout*>(window->layout())) {
        tabs->setParent(window);
        box->insertWidget(0, tabs);
    } else {
        tabs->setParent(window);
    }
    connect(tabs, &QTabBar::tabBarClicked, this, [this](int index) {
        // Tab indices match windows_, because syncStrips keeps every strip in that order.
        if (QWidget* target = windows_.value(index))
            WindowTracker::shared().makeKeyAndOrderFront(target);
    });
    connect(tabs, &QTabBar::tabCloseRequested, this, [this](int index) {
        // Closing goes through the window's own close, whose Close and Hide handling takes it out
        // of the group.
        if (QWidget* target = windows_.value(index))
            target->close();
    });
    strips_.insert(window, Strip{container, tabs});
}

void WindowTabGroup::removeStrip(QWidget* window)
{
    const Strip strip = strips_.take(window);
    if (!strip.container)
        return;
    if (auto* main = qobject_cast<QMainWindow*>(window))
        if (auto* bar = qobject_cast<QToolBar*>(strip.container.data()))
            main->removeToolBarBreak(bar);
    strip.container->deleteLater();
    strip.container->hide();
}

void WindowTabGroup::syncStrips()
{
    const bool shown = isTabBarShown();
    const int selectedIndex = static_cast<int>(windows_.indexOf(selected_));
    for (const auto& window : windows_) {
        if (!window)
            continue;
        addStrip(window);
        const Strip& strip = strips_[window];
        if (!strip.tabs)
            continue;
        // Signals are blocked, so rebuilding the tabs and setting the current one fires no
        // handler.
        const QSignalBlocker blocker(strip.tabs);
        while (strip.tabs->count() > windows_.size())
            strip.tabs->removeTab(strip.tabs->count() - 1);
        for (int i = 0; i < windows_.size(); ++i) {
            // The unsaved mark the title bar shows.
            QString title = windows_[i] ? windows_[i]->windowTitle() : QString();
            // "Notes[*]" shows as "Notes*" while modified and as "Notes" otherwise.
            title.replace(QStringLiteral("[*]"), windows_[i] && windows_[i]->isWindowModified() ? QStringLiteral("*") : QString());
            if (i < strip.tabs->count())
                strip.tabs->setTabText(i, title);
            else
                strip.tabs->addTab(title);
        }
        strip.tabs->setCurrentIndex(selectedIndex);
        strip.container->setVisible(shown);
    }
}

}  // namespace korimado
