/*
 * Implements menu items and the menus that hold them as a tree of shared objects. Each item setter
 * stores a new value only when it differs and then tells its owning menu through the menu's
 * changed signal. A menu owns its items by shared pointer and keeps each item's back pointer in
 * step, so an item sits in at most one menu and joining another takes it out of the first. Every
 * change to any menu draws a new number from one counter, so a revision compares against all
 * others. A menu can defer its items: a stored filler runs when the items are settled, recording
 * the keys it produced so a later key can be ruled out without filling again.
 */
#include "platform/ui/MenuModel.h"

#include <algorithm>

namespace korimado {

namespace {

// Private-use characters the menus use for keys without a printable character.
int functionKey(char16_t c)
{
    // Maps the private-use and control characters to Qt keys; any other character gives 0, so the
    // caller falls back to letters and code points.
    switch (c) {
    case 0xF700: return Qt::Key_Up;
    case 0xF701: return Qt::Key_Down;
    case 0xF702: return Qt::Key_Left;
    case 0xF703: return Qt::Key_Right;
    case 0xF728: return Qt::Key_Delete;
    case 0xF729: return Qt::Key_Home;
    case 0xF72B: return Qt::Key_End;
    case 0xF72C: return Qt::Key_PageUp;
    case 0xF72D: return Qt::Key_PageDown;
    case u'\r':
    case u'\n': return Qt::Key_Return;
    case u'\t': return Qt::Key_Tab;
    case 0x19: return Qt::Key_Backtab;
    case 0x1B: return Qt::Key_Escape;
    case 0x08:
    case 0x7F: return Qt::Key_Backspace;
    case u' ': return Qt::Key_Space;
    default: break;
    }
    // The function keys are one contiguous range, so the offset picks the key, e.g. 0xF706 gives
    // Key_F1 + 2, which is Key_F3.
    if (c >= 0xF704 && c <= 0xF722)  // F1 to F35
        return Qt::Key_F1 + (c - 0xF704);
    return 0;
}

}  // namespace

// MARK: MenuItem

MenuItem::MenuItem(const QString& title, const QString& action, const QString& keyEquivalent)
    : title_(title), action_(action), keyEquivalent_(keyEquivalent)
{
}

MenuItem::~MenuItem() = default;

// A separator is disabled from the start, so it is never chosen as an action.
std::shared_ptr<MenuItem> MenuItem::separator()
{
    auto item = std::make_shared<MenuItem>();
    item->separator_ = true;
    item->enabled_ = false;
    return item;
}

QKeySequence MenuItem::keySequence(const QString& key, KeyModifiers modifiers)
{
    // Only one character is accepted, as one UTF-16 unit or a surrogate pair; an empty or longer
    // key such as "ab" gives an empty sequence.
    if (key.size() != 1 && !(key.size() == 2 && key.at(0).isHighSurrogate()))
        return {};
    const char32_t c = key.toUcs4().value(0);
    // Characters outside the basic plane skip the table, which holds only 16-bit values.
    int code = c <= 0xFFFF ? functionKey(static_cast<char16_t>(c)) : 0;
    bool shift = modifiers.testFlag(KeyModifier::Shift);
    if (code == 0) {
        // Example: "s" with Command gives Key_S | CTRL, while "S" with Command gives Key_S | CTRL
        // | SHIFT through the next branch.
        if (c >= U'a' && c <= U'z') {
            code = Qt::Key_A + static_cast<int>(c - U'a');
        } else if (c >= U'A' && c <= U'Z') {
            code = Qt::Key_A + static_cast<int>(c - U'A');
            shift = true;  // an upper-case key equivalent means Shift
        } else {
            // Qt names other keys by their upper-case code point.
            code = static_cast<int>(QChar::toUpper(c));
        }
    }
    int combined = code;
    // Command maps to Ctrl, Option to Alt and Control to Meta.
    if (modifiers.testFlag(KeyModifier::Command))
        combined |= Qt::CTRL;
    if (modifiers.testFlag(KeyModifier::Option))
        combined |= Qt::ALT;
    if (modifiers.testFlag(KeyModifier::Control))
        combined |= Qt::META;
    if (shift)
        combined |= Qt::SHIFT;
    return QKeySequence(combined);
}

// The result holds the unshifted form of the primary key, then each alternate that makes a
// sequence followed by its own unshifted form; the primary sequence itself is not included.
QList<QKeySequence> MenuItem::alternateKeySequences() const
{
    QList<QKeySequence> keys = alternateKeySequences(keyEquivalent_, modifiers_);
    for (const auto& [key, modifiers] : alternates_) {
        const QKeySequence second = keySequence(key, modifiers);
        if (second.isEmpty()) continue;
        keys.append(second);
        keys.append(alternateKeySequences(key, modifiers));
    }
    return keys;
}

// Replaces every alternate with this one; an identical single alternate sends no change.
void MenuItem::setAlternateKeyEquivalent(const QString& key, KeyModifiers modifiers)
{
    const std::vector<std::pair<QString, KeyModifiers>> one{{key, modifiers}};
    if (alternates_ == one)
        return;
    alternates_ = one;
    changed();
}

void MenuItem::setShowsAlternateKeys(bool shows)
{
    if (showsAlternateKeys_ == shows)
        return;
    showsAlternateKeys_ = shows;
    changed();
}

// Unlike the setter, this appends even a duplicate and always reports a change.
void MenuItem::addAlternateKeyEquivalent(const QString& key, KeyModifiers modifiers)
{
    alternates_.emplace_back(key, modifiers);
    changed();
}

// Example: "?" with Command and Shift also answers to Command+"?" without Shift. No Shift, a
// longer key or a symbol outside the list gives an empty list.
QList<QKeySequence> MenuItem::alternateKeySequences(const QString& key, KeyModifiers modifiers)
{
    // The symbols that need Shift on the usual layouts.
    static const QString shifted = QStringLiteral("~!@#$%^&*()_+{}|:\"<>?");
    if (!modifiers.testFlag(KeyModifier::Shift) || key.size() != 1 || !shifted.contains(key.at(0)))
        return {};
    const QKeySequence unshifted = keySequence(key, modifiers & ~KeyModifiers(KeyModifier::Shift));
    return unshifted.isEmpty() ? QList<QKeySequence>() : QList<QKeySequence>{unshifted};
}

// An item in no menu changes silently; a menu that adds it later announces its items anyway.
void MenuItem::changed()
{
    if (menu_)
        Q_EMIT menu_->changed(this);
}

void MenuItem::setAccessKey(QChar key)
{
    if (accessKey_ == key)
        return;
    accessKey_ = key;
    changed();
}

void MenuItem::setTitle(const QString& title)
{
    if (title_ == title)
        return;
    title_ = title;
    changed();
}

void MenuItem::setAction(const QString& action)
{
    if (action_ == action)
        return;
    action_ = action;
    changed();
}

void MenuItem::setKeyEquivalent(const QString& key)
{
    if (keyEquivalent_ == key)
        return;
    keyEquivalent_ = key;
    changed();
}

void MenuItem::setKeyEquivalentModifierMask(KeyModifiers mask)
{
    if (modifiers_ == mask)
        return;
    modifiers_ = mask;
    changed();
}

// The target is not part of what a menu shows, so setting it sends no change.
void MenuItem::setTarget(Responder* target)
{
    target_ = ResponderRef(target);
}

void MenuItem::setState(State state)
{
    if (state_ == state)
        return;
    state_ = state;
    changed();
}

void MenuItem::setEnabled(bool enabled)
{
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    changed();
}

void MenuItem::setIndentationLevel(int level)
{
    // Levels are kept between 0 and 15, e.g. 20 is stored as 15 and -1 as 0.
    level = std::clamp(level, 0, 15);
    if (indentationLevel_ == level)
        return;
    indentationLevel_ = level;
    changed();
}

void MenuItem::setHidden(bool hidden)
{
    if (hidden_ == hidden)
        return;
    hidden_ = hidden;
    changed();
}

void MenuItem::setSubmenu(std::shared_ptr<MenuModel> submenu)
{
    if (submenu_ == submenu)
        return;
    submenu_ = std::move(submenu);
    changed();
}

// MARK: MenuModel

namespace {

// A single counter shared by every menu, with no locking.
quint64 latestMenuRevision = 0;  // menus live on the main thread

}  // namespace

// Each new menu starts at a revision no other menu has had.
MenuModel::MenuModel(const QString& title) : title_(title), revision_(++latestMenuRevision)
{
    // Connected first, so every follower of a change already sees the new count.
    connect(this, &MenuModel::changed, this, [this] { revision_ = ++latestMenuRevision; });
}

quint64 MenuModel::latestRevision()
{
    return latestMenuRevision;
}

MenuModel::~MenuModel()
{
    // Items can outlive the menu through other references, so their back pointers must not be left
    // pointing at it.
    for (const auto& item : items_)
        item->menu_ = nullptr;
}

void MenuModel::setTitle(const QString& title)
{
    if (title_ == title)
        return;
    title_ = title;
    Q_EMIT changed(nullptr);
}

MenuItem* MenuModel::itemAt(int index) const
{
    return sharedItemAt(index).get();
}

std::shared_ptr<MenuItem> MenuModel::sharedItemAt(int index) const
{
    // An index out of range gives null rather than failing.
    if (index < 0 || index >= numberOfItems())
        return nullptr;
    return items_[static_cast<size_t>(index)];
}

int MenuModel::indexOfItem(const MenuItem* item) const
{
    const auto& all = items();
    const auto it = std::find_if(all.begin(), all.end(), [item](const auto& i) { return i.get() == item; });
    return it == all.end() ? -1 : static_cast<int>(it - all.begin());
}

MenuItem* MenuModel::itemWithTag(int tag) const
{
    for (const auto& item : items())
        if (item->tag() == tag)
            return item.get();
    return nullptr;
}

MenuItem* MenuModel::itemWithTitle(const QString& title) const
{
    for (const auto& item : items())
        if (item->title() == title)
            return item.get();
    return nullptr;
}

void MenuModel::setAccessKeys(std::initializer_list<std::pair<const char16_t*, char16_t>> keys)
{
    // Titles with no matching item are skipped; where titles repeat, the first item gets the key.
    for (const auto& [title, key] : keys)
        if (MenuItem* item = itemWithTitle(QString::fromUtf16(title)))
            item->setAccessKey(QChar(key));
}

MenuItem* MenuModel::addItem(std::shared_ptr<MenuItem> item)
{
    return insertItem(std::move(item), numberOfItems());
}

MenuItem* MenuModel::addItem(const QString& title, const QString& action, const QString& keyEquivalent)
{
    return addItem(std::make_shared<MenuItem>(title, action, keyEquivalent));
}

MenuItem* MenuModel::addSeparator()
{
    return addItem(MenuItem::separator());
}

// Takes the item out of whatever menu holds it and tells that menu; its back pointer is cleared
// even if the menu's list no longer has it.
void MenuModel::detach(MenuItem& item)
{
    if (!item.menu_)
        return;
    MenuModel* owner = item.menu_;
    const int index = owner->indexOfItem(&item);
    item.menu_ = nullptr;
    if (index >= 0) {
        // Keep the item alive while it moves: the menu may hold its only reference.
        const auto keep = owner->items_[static_cast<size_t>(index)];
        owner->items_.erase(owner->items_.begin() + index);
        Q_EMIT owner->changed(nullptr);
    }
}

MenuItem* MenuModel::insertItem(std::shared_ptr<MenuItem> item, int index)
{
    if (!item)
        return nullptr;
    // An item already in this menu is removed first, so inserting it again moves it.
    detach(*item);
    // Clamped after the removal, so -3 puts the item first and any index past the end appends it.
    index = std::clamp(index, 0, numberOfItems());
    item->menu_ = this;
    items_.insert(items_.begin() + index, item);
    Q_EMIT changed(nullptr);
    return item.get();
}

void MenuModel::replaceItem(int index, std::shared_ptr<MenuItem> item)
{
    if (!item || index < 0 || index >= numberOfItems())
        return;
    if (items_[static_cast<size_t>(index)] == item)
        return;
    // Removing the item from an earlier place shifts later items left; e.g. an item at 1 replacing
    // index 3 lands at 2 after the removal.
    const int previous = item->menu_ == this ? indexOfItem(item.get()) : -1;
    detach(*item);
    if (previous >= 0 && previous < index)
        --index;
    // The displaced item leaves this menu; it can be freed when the assignment below drops the
    // last reference.
    items_[static_cast<size_t>(index)]->menu_ = nullptr;
    item->menu_ = this;
    items_[static_cast<size_t>(index)] = std::move(item);
    Q_EMIT changed(nullptr);
}

void MenuModel::removeItem(const MenuItem* item)
{
    removeItemAt(indexOfItem(item));
}

void MenuModel::removeItemAt(int index)
{
    if (index < 0 || index >= numberOfItems())
        return;
    const auto keep = items_[static_cast<size_t>(index)];
    keep->menu_ = nullptr;
    items_.erase(items_.begin() + index);
    Q_EMIT changed(nullptr);
}

void MenuModel::removeAllItems()
{
    // Dropping the pending fill means a later settle will not overwrite these changes.
    pendingFill_ = nullptr;
    if (items_.empty())
        return;
    // Moved out first so the items stay alive while their back pointers are cleared.
    const auto keep = std::move(items_);
    items_.clear();
    for (const auto& item : keep)
        item->menu_ = nullptr;
    Q_EMIT changed(nullptr);
}

void MenuModel::setItems(std::vector<std::shared_ptr<MenuItem>> items)
{
    pendingFill_ = nullptr;
    const auto previous = std::move(items_);
    items_.clear();
    for (const auto& item : previous)
        item->menu_ = nullptr;
    std::vector<std::shared_ptr<MenuItem>> next;
    next.reserve(items.size());
    for (auto& item : items) {
        // An item listed twice stays at its first place.
        if (!item || item->menu_ == this)
            continue;
        // An item from another menu is taken out of it, and that menu is told.
        detach(*item);
        item->menu_ = this;
        next.push_back(std::move(item));
    }
    items_ = std::move(next);
    // Going from empty to empty sends nothing.
    if (!previous.empty() || !items_.empty())
        Q_EMIT changed(nullptr);
}

void MenuModel::setNeedsFill(Filler fill)
{
    // A filler set earlier and not yet run is replaced.
    pendingFill_ = std::move(fill);
    // Shown menus follow now; hidden ones wait until they open.
    Q_EMIT changed(nullptr);
}

void MenuModel::settle() const
{
    if (!pendingFill_)
        return;
    // Reading the items of a menu is what fills it: the object itself is never const.
    auto* self = const_cast<MenuModel*>(this);
    // Cleared before running, so a fill that reads this menu's items does not run itself again.
    const Filler fill = std::move(self->pendingFill_);
    self->pendingFill_ = nullptr;
    fill(*self);
    self->filledOnce_ = true;
    self->keysOfLastFill_.clear();
    // Only items that can be triggered by a key are recorded; separators and submenu holders are
    // skipped.
    for (const auto& item : items_) {
        if (item->isSeparatorItem() || item->hasSubmenu() || item->keyEquivalent().isEmpty())
            continue;
        self->keysOfLastFill_.append(item->keySequence());
        self->keysOfLastFill_.append(item->alternateKeySequences());
    }
}

bool MenuModel::fillMayHoldKey(const QKeySequence& key) const
{
    // A menu never filled may hold any key; after a fill, only keys recorded at the last fill
    // count.
    return !filledOnce_ || keysOfLastFill_.contains(key);
}

}  // namespace korimado
