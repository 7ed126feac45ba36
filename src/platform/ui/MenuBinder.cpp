#include "platform/ui/MenuBinder.h"

#include "platform/ui/AccessKeys.h"
#include "platform/ui/ActionDispatcher.h"
#include "platform/ui/MenuItemList.h"
#include "platform/ui/MenuModel.h"
#include "platform/ui/WindowTabGroup.h"
#include "platform/ui/WindowTracker.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QKeySequence>
#include <QMenuBar>
#include <QWidgetAction>

#include <algorithm>
#include <utility>
#include <vector>

namespace korimado {

namespace {

// Runs of plain items at least this long are shown as one scrolling list.
constexpr size_t listedRunLength = 100;

// An item a list row can stand for: no submenu, key equivalent or separator, and shown.
bool isPlain(const MenuItem& item)
{
    return !item.isSeparatorItem() && !item.hasSubmenu() && !item.isHidden() && item.keySequence().isEmpty();
}

// Closes the open menus, as choosing an item does.
void closeMenus()
{
    for (int i = 0; i < 16; ++i) {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup)
            break;
        popup->hide();
    }
}

}  // namespace

// One menu of the model shown in one window: a QMenu, or the menu bar for the main menu.
class MenuBinder::Bound : public QObject {
public:
    // A pop-up shows key equivalents without taking them: the menu bar's items hold them.
    // Only a live tree follows the model as it changes; the others catch up when used.
    Bound(MenuBinder& binder, QWidget* window, std::shared_ptr<MenuModel> model, QWidget* container, QWidget* bar,
          Bound* parent, bool popup = false, bool live = true)
        : QObject(parent),
          binder_(binder),
          window_(window),
          model_(std::move(model)),
          container_(container),
          bar_(bar),
          parentBound_(parent),
          popup_(popup || (parent && parent->popup_)),
          live_(parent ? parent->live_ : live)
    {
        if (live_)
            following_ = connect(model_.get(), &MenuModel::changed, this, &Bound::modelChanged);
        if (QMenu* qmenu = menu()) {
            connect(qmenu, &QMenu::aboutToShow, this, &Bound::willShow);
            connect(qmenu, &QMenu::aboutToHide, this, &Bound::didHide);
        }
        rebuild();
    }

    ~Bound() override
    {
        // The menu bar belongs to the window; the menus below it belong to us.
        if (parentBound_ && container_)
            container_->deleteLater();
    }

    QMenu* menu() const { return qobject_cast<QMenu*>(container_.data()); }
    const MenuModel* model() const { return model_.get(); }

    QAction* actionFor(const MenuItem* item) const
    {
        for (const Entry& entry : entries_) {
            if (entry.key == item)
                return entry.action;
            if (entry.sub)
                if (QAction* found = entry.sub->actionFor(item))
                    return found;
        }
        return nullptr;
    }

    QMenu* menuFor(const MenuModel* model) const
    {
        for (const Entry& entry : entries_) {
            if (!entry.sub)
                continue;
            if (entry.sub->model() == model)
                return entry.sub->menu();
            if (QMenu* found = entry.sub->menuFor(model))
                return found;
        }
        return nullptr;
    }

    // The keys of the whole menu tree this belongs to, settled now.
    void settleKeys() { syncShortcuts(); }

    // A tree follows the model's changes only while its window is in use: with many windows
    // open, one change would otherwise be redone in each of them.
    void setLive(bool live)
    {
        if (live_ != live) {
            live_ = live;
            if (live)
                following_ = connect(model_.get(), &MenuModel::changed, this, &Bound::modelChanged);
            else
                disconnect(following_);
        }
        for (const Entry& entry : entries_)
            if (entry.sub)
                entry.sub->setLive(live);
    }

    // Rebuilds the menus of the tree whose model changed since they were built.
    void catchUp()
    {
        if (model_->revision() != builtAt_) {
            rebuild();
            builtAt_ = model_->revision();
            if (parentBound_)
                parentBound_->updateSubmenuEntry(this);
        }
        for (const Entry& entry : entries_)
            if (entry.sub)
                entry.sub->catchUp();
    }

    void detachActions()
    {
        if (!container_)
            return;
        for (QAction* action : container_->actions())
            container_->removeAction(action);
    }

private:
    struct Entry {
        std::weak_ptr<MenuItem> item;
        const MenuItem* key = nullptr;
        QPointer<QAction> action;
        Bound* sub = nullptr;
        const MenuModel* subModel = nullptr;
        QKeySequence shortcut;  // the item's own; its action gets it only when it owns it
        QList<QKeySequence> alternates;  // further keys for it, each taken only when no item has it
        MenuItemList* list = nullptr;  // a run of plain items, shown by the action's widget
    };

    bool isBar() const { return parentBound_ == nullptr && !popup_; }

    Bound* root()
    {
        Bound* bound = this;
        while (bound->parentBound_)
            bound = bound->parentBound_;
        return bound;
    }

    // Two actions with one shortcut in a window make Qt fire neither. As on the platform the
    // menus come from, the first item in menu order owns the key; later ones only show it.
    void applyKey(Entry& entry, const MenuItem& item, bool owner)
    {
        QAction* action = entry.action;
        QList<QKeySequence> shortcuts;
        if (owner && !popup_ && !entry.shortcut.isEmpty()) {
            shortcuts.append(entry.shortcut);
            const auto& owners = root()->owners_;
            for (const QKeySequence& alternate : entry.alternates)
                if (owners.value(alternate) == &item)
                    shortcuts.append(alternate);
        }
        QString text = displayTitle(item, nullptr);
        if (item.showsAlternateKeys() && !entry.shortcut.isEmpty()) {
            const QList<QKeySequence> shown = shortcuts.isEmpty() ? QList<QKeySequence>{entry.shortcut} + entry.alternates
                                                                  : shortcuts;
            QStringList keys;
            for (const QKeySequence& key : shown) keys << key.toString(QKeySequence::NativeText);
            text += QLatin1Char('\t') + keys.join(QStringLiteral(", "));
        } else if ((!owner || popup_) && !entry.shortcut.isEmpty()) {
            text += QLatin1Char('\t') + entry.shortcut.toString(QKeySequence::NativeText);
        }
        if (action->text() != text)
            action->setText(text);
        if (action->shortcuts() != shortcuts)
            action->setShortcuts(shortcuts);
    }

    // Every item's own key first, in menu order; then the alternates, on keys nobody holds.
    void assignShortcuts(QHash<QKeySequence, const MenuItem*>& owners, bool alternates)
    {
        for (Entry& entry : entries_) {
            if (entry.sub) {
                entry.sub->assignShortcuts(owners, alternates);
                continue;
            }
            const auto item = entry.item.lock();
            if (!item || !entry.action || item->isSeparatorItem() || entry.shortcut.isEmpty())
                continue;
            if (!alternates) {
                if (!owners.contains(entry.shortcut))
                    owners.insert(entry.shortcut, item.get());
            } else if (owners.value(entry.shortcut) == item.get()) {
                for (const QKeySequence& alternate : entry.alternates)
                    if (!owners.contains(alternate))
                        owners.insert(alternate, item.get());
            }
        }
    }

    void applyKeys()
    {
        for (Entry& entry : entries_) {
            if (entry.sub) {
                entry.sub->applyKeys();
                continue;
            }
            const auto item = entry.item.lock();
            if (!item || !entry.action || item->isSeparatorItem())
                continue;
            applyKey(entry, *item, entry.shortcut.isEmpty() || root()->owners_.value(entry.shortcut) == item.get());
        }
    }

    void syncShortcuts()
    {
        Bound* top = root();
        if (binder_.batchDepth_ > 0) {
            if (!binder_.unsettled_.contains(top)) binder_.unsettled_.append(top);
            return;
        }
        top->owners_.clear();
        top->assignShortcuts(top->owners_, false);
        top->assignShortcuts(top->owners_, true);
        top->applyKeys();
    }

    void rebuild()
    {
        if (!container_)
            return;
        builtAt_ = model_->revision();
        if (model_->needsFill()) {
            // A menu filled on demand is filled when it opens; until then it shows what it had.
            if (!showing_ && !isBar()) {
                stale_ = true;
                return;
            }
            // The fill's change notification reaches the other windows; this one goes on below.
            filling_ = true;
            model_->items();
            filling_ = false;
            builtAt_ = model_->revision();
        }
        stale_ = false;
        ++binder_.builds_;
        QHash<const MenuItem*, size_t> previous;
        std::vector<size_t> previousLists;
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].list)
                previousLists.push_back(i);
            else if (entries_[i].key)
                previous.insert(entries_[i].key, i);
        }
        size_t listsReused = 0;
        std::vector<Entry> next;
        const auto& items = model_->items();
        for (size_t i = 0; i < items.size();) {
            size_t runEnd = i;
            while (!isBar() && runEnd < items.size() && isPlain(*items[runEnd]))
                ++runEnd;
            if (runEnd - i >= listedRunLength) {
                std::vector<std::shared_ptr<MenuItem>> run(items.begin() + static_cast<qsizetype>(i),
                                                           items.begin() + static_cast<qsizetype>(runEnd));
                if (listsReused < previousLists.size()) {
                    Entry& reused = entries_[previousLists[listsReused++]];
                    reused.list->setItems(std::move(run));
                    next.push_back(reused);
                    reused.list = nullptr;
                    reused.action = nullptr;
                } else {
                    next.push_back(listEntry(std::move(run)));
                }
                i = runEnd;
                continue;
            }
            for (const size_t end = std::max(runEnd, i + 1); i < end; ++i) {
                const auto& item = items[i];
                const auto reused = previous.constFind(item.get());
                if (reused != previous.constEnd()) {
                    Entry& old = entries_[reused.value()];
                    if (old.subModel == item->submenu() && old.action) {
                        next.push_back(old);
                        old.key = nullptr;
                        continue;
                    }
                }
                next.push_back(itemEntry(item));
            }
        }
        for (const Entry& stale : entries_) {
            if (!stale.key && !stale.list)
                continue;  // kept
            if (stale.sub)
                stale.sub->deleteLater();
            else if (stale.action)
                stale.action->deleteLater();
        }
        detachActions();
        windowList_.clear();
        entries_ = std::move(next);
        assignAccessKeys();
        index_.clear();
        for (size_t i = 0; i < entries_.size(); ++i) {
            Entry& entry = entries_[i];
            if (entry.key)
                index_.insert(entry.key, i);
            container_->addAction(entry.action);
            update(entry, false);
        }
        syncShortcuts();
    }

    Entry itemEntry(const std::shared_ptr<MenuItem>& item)
    {
        Entry entry{item, item.get(), nullptr, nullptr, item->submenu(), {}, {}, nullptr};
        if (item->hasSubmenu()) {
            auto* qmenu = new QMenu(bar_);
            entry.sub = new Bound(binder_, window_, item->sharedSubmenu(), qmenu, bar_, this);
            entry.action = qmenu->menuAction();
        } else {
            entry.action = new QAction(container_);
            const MenuItem* key = item.get();
            connect(entry.action, &QAction::triggered, this, [this, key] { trigger(key); });
        }
        return entry;
    }

    Entry listEntry(std::vector<std::shared_ptr<MenuItem>> run)
    {
        auto* action = new QWidgetAction(container_);
        auto* list = new MenuItemList;
        list->setItems(std::move(run));
        list->setValidator([this](MenuItem& item) {
            // Enabling an item tells the menu, which must not redraw the list for it.
            const bool wasValidating = validatingRow_;
            validatingRow_ = true;
            const bool enabled = binder_.dispatcher().validateItem(item, window_);
            validatingRow_ = wasValidating;
            return enabled;
        });
        action->setDefaultWidget(list);
        connect(list, &MenuItemList::chosen, this, [this, list](int row) { chooseListed(list, row); });
        Entry entry;
        entry.action = action;
        entry.list = list;
        return entry;
    }

    void chooseListed(MenuItemList* list, int row)
    {
        if (row < 0 || static_cast<size_t>(row) >= list->items().size())
            return;
        // Held: the action may refill this menu.
        const std::shared_ptr<MenuItem> item = list->items()[static_cast<size_t>(row)];
        closeMenus();
        binder_.dispatcher().performItem(*item, window_);
    }

    QString displayTitle(const MenuItem& item, const MenuModel* submenu) const
    {
        // The menu bar names a menu by the submenu's own title, as the platform's menus did.
        const QString title = isBar() && submenu && !submenu->title().isEmpty() ? submenu->title() : item.title();
        return QString(item.indentationLevel() * 4, QLatin1Char(' '))
               + withAccessKey(title, item.accessKey().isNull() ? accessKeys_.value(&item) : item.accessKey());
    }

    // Every item opens with a key of its own while its menu is open: the one it names, else one
    // picked from what is left, so that lists filled at run time (recent files, guesses) have them.
    void assignAccessKeys()
    {
        accessKeys_.clear();
        QStringList titles;
        QList<QChar> given;
        std::vector<const MenuItem*> keyed;
        for (const Entry& entry : entries_) {
            const auto item = entry.item.lock();
            if (!item || item->isSeparatorItem() || entry.list)
                continue;
            keyed.push_back(item.get());
            titles.append(isBar() && entry.sub && !entry.sub->model()->title().isEmpty() ? entry.sub->model()->title()
                                                                                         : item->title());
            given.append(item->accessKey());
        }
        const QList<QChar> keys = pickAccessKeys(titles, given);
        for (size_t i = 0; i < keyed.size(); ++i)
            accessKeys_.insert(keyed[i], keys[static_cast<qsizetype>(i)]);
    }

    bool enabledFor(const MenuItem& item, bool hasSubmenu) const
    {
        if (item.isSeparatorItem())
            return false;
        if (!model_->autoenablesItems() || showing_)
            return item.isEnabled();
        // While the menu is closed actions stay armed for their shortcuts; validation runs on
        // trigger.
        return !item.action().isEmpty() || hasSubmenu;
    }

    // A changed key is settled over the whole menu tree at once, unless the caller does that.
    void update(Entry& entry, bool syncChangedKey = true)
    {
        const auto item = entry.item.lock();
        QAction* action = entry.action;
        if (!item || !action)
            return;
        action->setVisible(!item->isHidden());
        if (item->isSeparatorItem()) {
            action->setSeparator(true);
            return;
        }
        const QString title = displayTitle(*item, entry.sub ? entry.sub->model() : nullptr);
        if (entry.sub) {
            if (QMenu* qmenu = entry.sub->menu())
                qmenu->setTitle(title);
        } else {
            const QKeySequence shortcut = item->keySequence();
            const QList<QKeySequence> alternates = item->alternateKeySequences();
            if (shortcut != entry.shortcut || alternates != entry.alternates) {
                entry.shortcut = shortcut;
                entry.alternates = alternates;
                if (syncChangedKey)
                    syncShortcuts();
            } else {
                applyKey(entry, *item, shortcut.isEmpty() || root()->owners_.value(shortcut) == item.get());
            }
        }
        const bool marked = item->state() != MenuItem::State::off;
        action->setCheckable(marked);
        action->setChecked(marked);
        action->setEnabled(enabledFor(*item, entry.sub != nullptr));
    }

    Entry* entryFor(const MenuItem* item)
    {
        const auto found = index_.constFind(item);
        return found == index_.constEnd() ? nullptr : &entries_[found.value()];
    }

    void modelChanged(MenuItem* item)
    {
        if (filling_)
            return;
        builtAt_ = model_->revision();
        if (!item) {
            rebuild();
            if (parentBound_)
                parentBound_->updateSubmenuEntry(this);
            return;
        }
        Entry* entry = entryFor(item);
        if (!entry) {
            // An item shown in a list.
            if (item->menu() != model_.get() || validatingRow_)
                return;
            if (!isPlain(*item))
                rebuild();
            else
                refreshLists(false);
            return;
        }
        if (entry->subModel != item->submenu())
            rebuild();
        else
            update(*entry);
    }

    void updateSubmenuEntry(const Bound* sub)
    {
        for (Entry& entry : entries_)
            if (entry.sub == sub)
                update(entry);
    }

    void refreshLists(bool revalidate)
    {
        for (Entry& entry : entries_)
            if (entry.list)
                entry.list->refresh(revalidate);
    }

    void willShow()
    {
        showing_ = true;
        // A menu of a window not in use shows what the model holds now; its parents were caught
        // up before it could open.
        if (stale_ || model_->needsFill() || (!live_ && model_->revision() != builtAt_))
            rebuild();
        // Listed rows are validated as they come on screen.
        for (Entry& entry : entries_)
            if (const auto item = entry.item.lock())
                binder_.dispatcher().validateItem(*item, window_);
        refreshLists(true);
        for (Entry& entry : entries_)
            update(entry);
        if (model_.get() == binder_.windowsMenu())
            listWindows();
    }

    void didHide()
    {
        showing_ = false;
        for (Entry& entry : entries_)
            update(entry);
    }

    void trigger(const MenuItem* key)
    {
        Entry* entry = entryFor(key);
        const auto item = entry ? entry->item.lock() : nullptr;
        if (!item)
            return;
        const QPointer<Bound> self(this);
        binder_.dispatcher().performItem(*item, window_);
        // Qt flips a checkable action on its own; the model says what it shows.
        if (self)
            if (Entry* after = entryFor(key))
                update(*after);
    }

    void listWindows()
    {
        for (const auto& action : windowList_)
            if (action) {
                container_->removeAction(action);
                action->deleteLater();
            }
        windowList_.clear();
        WindowTracker& tracker = binder_.dispatcher().tracker();
        QList<QWidget*> windows;
        for (QWidget* window : tracker.orderedWindows())
            if (window->windowType() == Qt::Window && !window->windowTitle().isEmpty()
                && (window->isVisible() || WindowTabGroup::groupOf(window)))
                windows.append(window);
        if (windows.isEmpty())
            return;
        windowList_.append(container_->addAction(QString()));
        windowList_.constLast()->setSeparator(true);
        // The windows take the keys the menu's own items leave.
        QStringList titles;
        QList<QChar> given;
        for (auto it = accessKeys_.cbegin(); it != accessKeys_.cend(); ++it) {
            titles.append(QString());
            given.append(it.value());
        }
        const qsizetype first = titles.size();
        for (QWidget* window : windows)
            titles.append(window->windowTitle().remove(QStringLiteral("[*]")));
        const QList<QChar> keys = pickAccessKeys(titles, given);
        for (qsizetype i = 0; i < windows.size(); ++i) {
            QWidget* window = windows[i];
            QAction* action = container_->addAction(withAccessKey(titles[first + i], keys[first + i]));
            action->setCheckable(true);
            action->setChecked(window == tracker.keyWindow());
            connect(action, &QAction::triggered, this, [&tracker, target = QPointer<QWidget>(window)] {
                if (target)
                    tracker.makeKeyAndOrderFront(target);
            });
            windowList_.append(action);
        }
    }

    MenuBinder& binder_;
    QPointer<QWidget> window_;
    std::shared_ptr<MenuModel> model_;
    QPointer<QWidget> container_;
    QPointer<QWidget> bar_;
    Bound* parentBound_;
    bool popup_ = false;
    std::vector<Entry> entries_;
    QHash<const MenuItem*, size_t> index_;  // entries_ by their item
    QHash<const MenuItem*, QChar> accessKeys_;  // each shown item's, named or picked
    QList<QPointer<QAction>> windowList_;
    bool showing_ = false;
    bool validatingRow_ = false;
    bool stale_ = false;  // the model changed while a fill was pending
    bool filling_ = false;
    bool live_ = true;
    QMetaObject::Connection following_;
    quint64 builtAt_ = 0;  // the model's revision this shows
    QHash<QKeySequence, const MenuItem*> owners_;  // in the root: which item holds each shortcut
};

struct MenuBinder::Binding {
    QPointer<QWidget> window;
    QPointer<QMenuBar> bar;
    QPointer<Bound> root;
    bool live = false;
    quint64 currentAt = 0;  // the latest menu revision a frozen tree was caught up to
};

MenuBinder::MenuBinder(ActionDispatcher& dispatcher, QObject* parent) : QObject(parent), dispatcher_(dispatcher)
{
    if (qApp)
        qApp->installEventFilter(this);
    WindowTracker& tracker = dispatcher_.tracker();
    connect(&tracker, &WindowTracker::keyWindowChanged, this, &MenuBinder::followWindowsInUse);
    connect(&tracker, &WindowTracker::mainWindowChanged, this, &MenuBinder::followWindowsInUse);
}

bool MenuBinder::inUse(const QWidget* window) const
{
    const WindowTracker& tracker = dispatcher_.tracker();
    return window && (window == tracker.keyWindow() || window == tracker.mainWindow());
}

void MenuBinder::followWindowsInUse()
{
    const Batch batch(*this);
    const QList<QPointer<QWidget>> previous = std::exchange(liveWindows_, {});
    const WindowTracker& tracker = dispatcher_.tracker();
    for (QWidget* window : {tracker.keyWindow(), tracker.mainWindow()})
        if (const auto binding = window ? bindings_.value(window) : nullptr)
            setLive(*binding, true);
    for (const QPointer<QWidget>& window : previous)
        if (const auto binding = window ? bindings_.value(window) : nullptr)
            if (!inUse(window))
                setLive(*binding, false);
}

void MenuBinder::setLive(Binding& binding, bool live)
{
    if (live && !liveWindows_.contains(binding.window))
        liveWindows_.append(binding.window);
    if (binding.live == live)
        return;
    binding.live = live;
    if (!binding.root)
        return;
    binding.root->setLive(live);
    if (live)
        binding.root->catchUp();
    else
        binding.currentAt = MenuModel::latestRevision();
}

void MenuBinder::catchUp(const QWidget* window)
{
    const auto binding = window ? bindings_.value(window->window()) : nullptr;
    if (!binding || !binding->root || binding->live || binding->currentAt == MenuModel::latestRevision())
        return;
    const Batch batch(*this);
    binding->root->catchUp();
    binding->currentAt = MenuModel::latestRevision();
}

MenuBinder::~MenuBinder()
{
    for (const auto& binding : std::as_const(bindings_))
        delete binding->root;
}

MenuBinder::Batch::Batch(MenuBinder& binder) : binder_(binder)
{
    ++binder_.batchDepth_;
}

MenuBinder::Batch::~Batch()
{
    if (--binder_.batchDepth_ > 0) return;
    const QList<QPointer<Bound>> unsettled = std::exchange(binder_.unsettled_, {});
    for (const QPointer<Bound>& top : unsettled)
        if (top) top->settleKeys();
}

MenuBinder& MenuBinder::shared()
{
    static auto* binder = new MenuBinder(ActionDispatcher::shared(), qApp);
    return *binder;
}

void MenuBinder::setMainMenu(std::shared_ptr<MenuModel> menu)
{
    mainMenu_ = std::move(menu);
    for (const auto& binding : std::as_const(bindings_)) {
        if (binding->root) {
            binding->root->detachActions();
            binding->root->deleteLater();
        }
        binding->root = nullptr;
        if (mainMenu_ && binding->bar)
            binding->root = new Bound(*this, binding->window, mainMenu_, binding->bar, binding->bar, nullptr, false,
                                      binding->live);
        binding->currentAt = MenuModel::latestRevision();
    }
}

namespace {

MenuItem* itemForKey(const MenuModel& menu, const QKeySequence& key, bool alternates)
{
    if (menu.needsFill() && !menu.fillMayHoldKey(key))
        return nullptr;
    for (const auto& item : menu.items()) {
        if (item->isSeparatorItem() || item->isHidden()) continue;
        if (const MenuModel* submenu = item->submenu()) {
            if (MenuItem* found = itemForKey(*submenu, key, alternates)) return found;
            continue;
        }
        if (item->keyEquivalent().isEmpty()) continue;
        if (alternates ? item->alternateKeySequences().contains(key) : item->keySequence() == key) return item.get();
    }
    return nullptr;
}

}  // namespace

bool MenuBinder::performKeyEquivalent(const QKeyEvent& event, QWidget* window)
{
    if (!mainMenu_ || event.type() != QEvent::KeyPress || event.key() == Qt::Key_unknown) return false;
    const QKeySequence key(event.keyCombination());
    MenuItem* item = itemForKey(*mainMenu_, key, false);
    if (!item) item = itemForKey(*mainMenu_, key, true);
    return item && dispatcher_.performItem(*item, window ? window->window() : nullptr);
}

bool MenuBinder::eventFilter(QObject* watched, QEvent* event)
{
    // A window's shortcuts and menu bar are made current before they can act or be seen: a key
    // can reach a window the tracker has not yet seen become key, a click opens a background
    // window's menu, a tab shown draws its bar.
    if ((event->type() == QEvent::ShortcutOverride && !askingFocus_ && watched->isWidgetType())
        || (event->type() == QEvent::MouseButtonPress && qobject_cast<QMenuBar*>(watched))
        || (event->type() == QEvent::Show && bindings_.contains(watched))) {
        catchUp(static_cast<QWidget*>(watched)->window());
        return false;
    }
    if (event->type() != QEvent::KeyPress || askingFocus_ || !mainMenu_ || !watched->isWidgetType())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Typing never reaches the menus this way: only keys with a modifier other than Shift, and
    // function keys.
    const bool modified = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool function = key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F35;
    if (!modified && !function)
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    QWidget* window = widget->window();
    if (!bindings_.contains(window))
        return false;
    // A widget that claims the key for itself (a field's Ctrl+A) keeps it, as it would from a shortcut.
    QKeyEvent question(QEvent::ShortcutOverride, key->key(), key->modifiers(), key->nativeScanCode(),
                       key->nativeVirtualKey(), key->nativeModifiers(), key->text(), key->isAutoRepeat(),
                       static_cast<ushort>(key->count()));
    question.ignore();
    askingFocus_ = true;
    QCoreApplication::sendEvent(widget, &question);
    askingFocus_ = false;
    if (question.isAccepted())
        return false;
    return performKeyEquivalent(*key, window);
}

QMenuBar* MenuBinder::attach(QWidget* window)
{
    if (!window)
        return nullptr;
    window = window->window();
    if (const auto existing = bindings_.value(window))
        return existing->bar;
    auto* bar = new QMenuBar(window);
    // Every window shows the menu itself; there is no shared menu bar to hand it to.
    bar->setNativeMenuBar(false);
    if (auto* main = qobject_cast<QMainWindow*>(window))
        main->setMenuBar(bar);
    else if (window->layout())
        window->layout()->setMenuBar(bar);
    auto binding = std::make_shared<Binding>();
    binding->window = window;
    binding->bar = bar;
    binding->live = inUse(window);
    if (binding->live)
        liveWindows_.append(window);
    if (mainMenu_)
        binding->root = new Bound(*this, window, mainMenu_, bar, bar, nullptr, false, binding->live);
    binding->currentAt = MenuModel::latestRevision();
    bindings_.insert(window, binding);
    connect(window, &QObject::destroyed, this, [this](QObject* gone) {
        const auto binding = bindings_.take(gone);
        if (binding && binding->root)
            binding->root->deleteLater();
    });
    return bar;
}

void MenuBinder::detach(QWidget* window)
{
    if (!window)
        return;
    const auto binding = bindings_.take(window->window());
    if (!binding)
        return;
    disconnect(window->window(), &QObject::destroyed, this, nullptr);
    if (binding->root) {
        binding->root->detachActions();
        binding->root->deleteLater();
    }
    if (binding->bar)
        binding->bar->deleteLater();
}

void MenuBinder::popUp(std::shared_ptr<MenuModel> menu, QWidget* window, const QPoint& globalPosition)
{
    if (!menu)
        return;
    QMenu shown;
    auto bound = std::make_unique<Bound>(*this, window, std::move(menu), &shown, &shown, nullptr, true);
    shown.exec(globalPosition);
    bound.reset();
}

QMenuBar* MenuBinder::menuBar(const QWidget* window)
{
    catchUp(window);
    const auto binding = window ? bindings_.value(window->window()) : nullptr;
    return binding ? binding->bar : nullptr;
}

QAction* MenuBinder::actionFor(const QWidget* window, const MenuItem* item)
{
    catchUp(window);
    const auto binding = window ? bindings_.value(window->window()) : nullptr;
    return binding && binding->root ? binding->root->actionFor(item) : nullptr;
}

QMenu* MenuBinder::menuFor(const QWidget* window, const MenuModel* menu)
{
    catchUp(window);
    const auto binding = window ? bindings_.value(window->window()) : nullptr;
    return binding && binding->root ? binding->root->menuFor(menu) : nullptr;
}

}  // namespace korimado
